// The renderer's entry point: one clock application for the whole run.
#include <windows.h>

#include <memory>
#include <string>

#include "ClockApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    // Large: kept off the stack.
    auto app = std::make_unique<CClockApp>(commandLine ? commandLine : "");
    if (FAILED(app->Create(instance)))
        return 0;
    return app->Run();
}
