/*
 * Looks through the open windows for the desktop's icon list and the renderer, then posts a
 * registered message to the renderer. Top-level windows are first collected into a vector and then
 * walked, so the same walk also serves a list supplied by a caller. The walk fills one shared
 * handle record and stops early once view, list and renderer are known.
 */
#include "ReloadMessage.h"

#include <cstring>

#include "SettingsSystem.h"

const char kReloadMessageName[] = "QuorvatekReloadRegInfoMessage";
const char kRendererWindowClass[] = "Direct3D Window";

namespace
{
bool HasClass(HWND window, const char* className)
{
    // The zeroed buffer makes a failed GetClassNameA compare as an empty name. The comparison is
    // exact, including case.
    char name[1024] = {};
    GetClassNameA(window, name, sizeof(name));
    return std::strcmp(name, className) == 0;
}

BOOL CALLBACK VisitDescendant(HWND window, LPARAM context)
{
    auto& handles = *reinterpret_cast<DesktopWindowHandles*>(context);
    if (HasClass(window, "SysListView32"))
    {
        HWND parent = GetParent(window);
        // A list view counts only directly under the shell view, because other programs use the
        // same list class.
        if (parent && HasClass(parent, "SHELLDLL_DefView"))
        {
            handles.shellView = parent;
            handles.iconListView = window;
            // FALSE ends only this window's child enumeration; VisitTopLevel decides whether to go
            // on to the next top-level window.
            if (handles.renderer)
                return FALSE;
        }
    }
    else if (HasClass(window, kRendererWindowClass))
    {
        handles.renderer = window;
        if (handles.iconListView)
            return FALSE;
    }
    return TRUE;
}

// False ends the walk.
bool VisitTopLevel(HWND window, DesktopWindowHandles& handles)
{
    if (HasClass(window, kRendererWindowClass))
    {
        handles.renderer = window;
        return !(handles.shellView && handles.iconListView);
    }
    EnumChildWindows(window, &VisitDescendant, reinterpret_cast<LPARAM>(&handles));
    return !(handles.shellView && handles.iconListView && handles.renderer);
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM context)
{
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}
}  // namespace

void FindDesktopWindowsAmong(const std::vector<HWND>& topLevelWindows, DesktopWindowHandles& handles)
{
    for (HWND window : topLevelWindows)
        if (!VisitTopLevel(window, handles))
            return;
}

void FindDesktopWindows(DesktopWindowHandles& handles)
{
    handles.programManager = FindWindowA("Progman", nullptr);
    std::vector<HWND> topLevel;
    EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&topLevel));
    FindDesktopWindowsAmong(topLevel, handles);
}

void PostReloadSettingsMessage()
{
    DesktopWindowHandles handles;
    FindDesktopWindows(handles);
    // Registering the same text gives every process in the session the same message number.
    const UINT message = RegisterWindowMessageA(kReloadMessageName);
    SettingsSystem().PostToWindow(handles.renderer ? handles.renderer : HWND_BROADCAST, message, 0, 0);
}
