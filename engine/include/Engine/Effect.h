#pragma once

// Public face of the effects subsystem: effect variables, passes, techniques,
// effects and meta effects.
#include "Effects/Effect.h"
#include "Effects/EffectPass.h"
#include "Effects/EffectVariable.h"
#include "Effects/MetaEffect.h"
#include "Effects/Technique.h"
