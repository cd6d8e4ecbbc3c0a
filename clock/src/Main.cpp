// Renderer entry point. Until the screensaver shell and the clock exist it
// runs a stand-in application on the application frame: a window with a
// device that clears and presents frames, fading in, and closes on WM_CLOSE.
#include <windows.h>

#include <string>

#include "StandInApp.h"
#include "Utils/Log.h"
#include "Utils/SystemFunctions.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    char folder[MAX_PATH] = {};
    GetExecutableDirectory(folder, sizeof(folder));
    GetMainLog().Open(std::string(folder) + "Gallowmere.log");
    LogPrintf(GetMainLog(), "Gallowmere starting\n");

    CStandInApp app(commandLine ? commandLine : "");
    if (FAILED(app.Create(instance)))
    {
        LogPrintf(GetMainLog(), "Start-up failed\n");
        return 1;
    }
    const int result = app.Run();
    LogPrintf(GetMainLog(), "Gallowmere exits with %i\n", result);
    return result;
}
