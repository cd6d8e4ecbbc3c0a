#pragma once

// Public face of the effects library: what code outside it (the scene, the
// clock) includes to draw through materials and effects.
#include "Effects/Effect.h"
#include "Effects/EffectManager.h"
#include "Effects/EffectPass.h"
#include "Effects/EffectVariable.h"
#include "Effects/LuaMetaText.h"
#include "Effects/MetaEffect.h"
#include "Effects/Technique.h"
