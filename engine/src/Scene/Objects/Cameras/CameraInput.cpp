/*
 * Forwards each camera input call to its Win32 counterpart and turns BOOL results into bool.
 * CameraInput() looks at g_installed on every call, so a replacement takes effect at the next call
 * and must stay alive until SetCameraInput is given another object or null.
 */
#include "Scene/Objects/Cameras/CameraInput.h"

namespace
{
CCameraInput* g_installed = nullptr;
}

SHORT CCameraInput::KeyState(int virtualKey)
{
    return GetKeyState(virtualKey);
}

bool CCameraInput::CursorPosition(POINT* point)
{
    return GetCursorPos(point) != FALSE;
}

void CCameraInput::MoveCursor(int x, int y)
{
    SetCursorPos(x, y);
}

bool CCameraInput::WindowRect(HWND window, RECT* rect)
{
    return window && GetWindowRect(window, rect) != FALSE;
}

RECT CCameraInput::ScreenRect()
{
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return RECT{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

int CCameraInput::ShowSystemCursor(bool show)
{
    return ShowCursor(show ? TRUE : FALSE);
}

UINT_PTR CCameraInput::StartTimer(UINT milliseconds, TIMERPROC callback)
{
    // Without a window Windows picks the identifier itself, and StopTimer needs that returned
    // value.
    return SetTimer(nullptr, 0, milliseconds, callback);
}

void CCameraInput::StopTimer(UINT_PTR timer)
{
    KillTimer(nullptr, timer);
}

CCameraInput& CameraInput()
{
    static CCameraInput real;
    return g_installed ? *g_installed : real;
}

void SetCameraInput(CCameraInput* input)
{
    g_installed = input;
}
