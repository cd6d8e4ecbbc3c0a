#pragma once

// Wavefront OBJ/MTL export of the scene at its rest pose, for inspection in
// any modelling program: y up, the clock facing +z.
#include "SceneModel.h"

#include <string>

namespace SceneGen
{
void ExportObj(const SceneModel& scene, const std::string& directory);
}
