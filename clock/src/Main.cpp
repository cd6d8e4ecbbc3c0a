// The renderer's entry point: one clock application for the whole run.
#include <windows.h>

#include <memory>
#include <string>

#include "ClockApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    // Large: kept off the stack.
    auto app = std::make_unique<CClockApp>(std::string(commandLine ? commandLine : ""));
    int result = 0;
    if (SUCCEEDED(app->Create(instance)))
        result = app->Run();
    // What the run's own teardown left (all of it after a failed start).
    app->FinishRun();
    app.reset();
    return result;
}
