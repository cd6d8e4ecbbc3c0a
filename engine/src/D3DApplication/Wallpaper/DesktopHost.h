#pragma once

#include <windows.h>

// Where wallpaper mode puts its window: behind the desktop icons, inside the
// shell's own windows.
struct DesktopHost
{
    // The parent of the render window; null when there is none.
    HWND window = nullptr;
    // The host is "Progman" itself: the render window must be a layered
    // child placed under the icon view.
    bool useProgman = false;
};

// The message that makes the shell create its worker windows behind the icons
// (and, with lParam 1, redraw them).
constexpr UINT kShellWorkerMessage = 0x52C;
// How long the search waits for the shell's worker windows.
constexpr DWORD kWorkerPollMs = 5000;

// Finds the host: asks Progman for the worker windows, then waits up to
// kWorkerPollMs for the empty "WorkerW" that follows the one holding the
// icon view. On Windows 8 and later that window is the host; on Windows 7 it
// is hidden and Progman is the host. Without it, or when forced, Progman is
// the host and useProgman is set. No Progman: no host. Waits sleep with the
// timer resolution (the frame's clock and sleep, D3DAppSystem).
DesktopHost FindDesktopHost(bool forceProgman, UINT timerResolution);

// Asks the shell to redraw the windows behind the icons, as after the
// wallpaper left them.
void ResetShellDesktop();
