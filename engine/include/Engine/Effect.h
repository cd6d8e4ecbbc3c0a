#pragma once

// Public face of the effects library: what code outside it (the scene, the
// clock) includes to draw through materials, texture maps and effects.
#include "Effects/Effect.h"
#include "Effects/EffectManager.h"
#include "Effects/EffectPass.h"
#include "Effects/EffectVariable.h"
#include "Effects/LuaMetaText.h"
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Effects/MetaEffect.h"
#include "Effects/Technique.h"
#include "Graphics/DeviceState/PublishedCameras.h"
#include "Graphics/DeviceState/ShaderLights.h"
#include "Graphics/Images/SceneTextures.h"
#include "Graphics/Images/TexMap.h"
#include "Graphics/Images/TextureLoading.h"
