#pragma once

// A time source that moves only when the test says so. Header-only: only test
// programs that link the utilities include it, and the test-support library
// stays free of engine code.
#include "Utils/Timer.h"

namespace TestSupport
{
class CSteppedTimer final : public CTimer
{
public:
    double GetTime() override { return time; }
    double GetFrameTime() override { return frameTime; }
    void Step(double seconds) { time += seconds; }

    double time = 0.0;
    double frameTime = 0.0;
};
}  // namespace TestSupport
