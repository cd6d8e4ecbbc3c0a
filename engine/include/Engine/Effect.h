#pragma once

// Public face of the effects library: what code outside it (the scene, the
// clock) includes to draw through materials, texture maps and effects.
#include "Effects/Effect.h"
#include "Effects/EffectPass.h"
#include "Effects/EffectVariable.h"
#include "Effects/Loading/EffectManager.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Effects/Scripting/LuaMetaText.h"
#include "Effects/Scripting/MetaEffect.h"
#include "Effects/Technique.h"
#include "Graphics/DeviceState/PublishedCameras.h"
#include "Graphics/DeviceState/ShaderLights.h"
#include "Graphics/Images/SceneTextures.h"
#include "Graphics/Images/TexMap.h"
#include "Graphics/Images/TextureLoading.h"
