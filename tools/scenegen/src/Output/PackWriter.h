#pragma once

// Turns the built scene into the scene pack message and its bytes.
#include "SceneModel.h"

#include <Scene.pb.h>

#include <cstdint>
#include <vector>

namespace SceneGen
{
ScenePack::Scene ToPack(const SceneModel& scene);
// The wire bytes, written deterministically (fields in number order, repeated
// elements in insertion order).
std::vector<uint8_t> SerializePack(const ScenePack::Scene& pack);
}
