#pragma once

// The clock scene is built once per test program: every test reads it.
#include "Clock/ClockBuilder.h"

#include <cstdlib>

namespace SceneGenTest
{
inline SceneGen::BuildOptions Options()
{
    SceneGen::BuildOptions options;
    if (const char* dir = std::getenv("SCENEGEN_FONT_DIR"))
        options.fontDir = dir;
    return options;
}

inline const SceneGen::ClockBuild& Clock()
{
    static const SceneGen::ClockBuild build = SceneGen::BuildClock(Options());
    return build;
}

inline const SceneGen::SceneModel& Scene()
{
    return Clock().scene;
}
}
