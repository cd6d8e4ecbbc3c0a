#pragma once

#include <windows.h>

#include <vector>

// Telling a running renderer that the settings changed. The renderer's window
// class is "Direct3D Window", top-level during a screensaver run and a child
// of the desktop's windows while it runs as the wallpaper.

extern const char kReloadMessageName[];
extern const char kRendererWindowClass[];

struct DesktopWindowHandles
{
    HWND programManager = nullptr;
    HWND shellView = nullptr;
    HWND iconListView = nullptr;
    HWND renderer = nullptr;
};

// The program manager, the desktop's shell view and icon list, and the
// renderer's window.
void FindDesktopWindows(DesktopWindowHandles& handles);
// The same walk over the given top-level windows (in z-order) and their
// descendants; the program manager is left alone.
void FindDesktopWindowsAmong(const std::vector<HWND>& topLevelWindows, DesktopWindowHandles& handles);

// Posts "QuorvatekReloadRegInfoMessage" to the renderer's window, or to every
// top-level window when none was found; nothing waits for an answer.
void PostReloadSettingsMessage();
