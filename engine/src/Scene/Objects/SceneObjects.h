#pragma once

// The scene-object classes the scene and its culling work with: nodes,
// geometry objects with their meshes, cameras, lights and the light list,
// and the materials meshes draw with.
#include "Effects/Materials/Material.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Light.h"
#include "Scene/Objects/Mesh.h"
#include "Scene/Objects/Object.h"
