#pragma once

#include <windows.h>

#include <cstdint>

// What Windows asks of a screensaver file on its command line.
enum class ScreensaverMode
{
    Settings,        // no switch, "/c": the settings dialog
    Preview,         // "/p <window>": the picture in the control panel's box
    Run,             // "/s" and anything unknown: the renderer full-screen
    Nothing,         // "/t"
    ChangePassword,  // "/a <window>"
};

struct ScreensaverCommand
{
    ScreensaverMode mode = ScreensaverMode::Settings;
    // The window handle Windows wrote in decimal after the switch; 0 when
    // the command line gives none.
    int32_t window = 0;

    HWND Window() const { return reinterpret_cast<HWND>(static_cast<intptr_t>(window)); }
};

// Parses the process's whole command line, program name included: the first
// '/' or '-' after the program name selects the mode by the letter after it.
ScreensaverCommand ParseScreensaverCommandLine(const char* commandLine);
