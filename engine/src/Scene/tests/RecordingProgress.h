#pragma once

// The loading screen's side of a scene load, recorded.
#include "Scene/Scene.h"

#include <cstdint>
#include <utility>
#include <vector>

class RecordingProgress : public Scene::CLoadingProgressHandler
{
public:
    int OnLoadingProgress(uint32_t index, uint32_t total) override
    {
        calls.emplace_back(index, total);
        return 0;
    }

    std::vector<std::pair<uint32_t, uint32_t>> calls;
};
