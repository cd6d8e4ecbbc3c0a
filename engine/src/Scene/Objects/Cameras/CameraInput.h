#pragma once

// The window-system calls of the user-steered cameras: key states, the
// cursor, window and desktop rectangles, and the 20 ms thread timer that
// steers them. The program uses the real calls; a test installs its own
// object (SetCameraInput) and so presses keys and moves the cursor without
// touching the machine's.
#include <windows.h>

class CCameraInput
{
public:
    virtual ~CCameraInput() = default;

    // GetKeyState of this thread: the high bits say down, bit 0 toggled.
    virtual SHORT KeyState(int virtualKey);
    virtual bool CursorPosition(POINT* point);
    virtual void MoveCursor(int x, int y);
    virtual bool WindowRect(HWND window, RECT* rect);
    // The desktop over every monitor.
    virtual RECT ScreenRect();
    // ShowCursor: the display counter after the change.
    virtual int ShowSystemCursor(bool show);
    // A timer without a window on this thread; 0 when none was made.
    virtual UINT_PTR StartTimer(UINT milliseconds, TIMERPROC callback);
    virtual void StopTimer(UINT_PTR timer);
};

// The input the cameras use: the one installed, else the real one.
CCameraInput& CameraInput();
// Installs a replacement (not owned); null puts the real input back.
void SetCameraInput(CCameraInput* input);
