/* Opens a window on the session's display, fills it with one colour and reads
 * the colour back from the screen: exit code 0 only when the window was made
 * and what it drew is on the display. */
#include <windows.h>
#include <stdio.h>

static const COLORREF kColour = RGB(200, 30, 90);

static LRESULT CALLBACK Paint(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(kColour);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int main(void)
{
    WNDCLASSA windowClass = {0};
    windowClass.lpfnWndProc = Paint;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "SessionDrawTest";
    if (!RegisterClassA(&windowClass))
    {
        fprintf(stderr, "draw-window: no window class (%lu)\n", GetLastError());
        return 2;
    }
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "SessionDrawTest", "session draw test", WS_POPUP | WS_VISIBLE, 40, 40,
                                  200, 120, NULL, NULL, windowClass.hInstance, NULL);
    if (!window)
    {
        fprintf(stderr, "draw-window: no window (%lu)\n", GetLastError());
        return 3;
    }
    UpdateWindow(window);
    /* The screen shows the window once the X server has taken its picture:
     * read it back until it does (a busy machine can take seconds). */
    HDC screen = GetDC(NULL);
    COLORREF seen = CLR_INVALID;
    for (int attempt = 0; attempt < 6000 && seen != kColour; ++attempt)
    {
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        GdiFlush();
        seen = GetPixel(screen, 140, 100);
        if (seen != kColour)
            Sleep(20);
    }
    ReleaseDC(NULL, screen);
    DestroyWindow(window);
    if (seen != kColour)
    {
        fprintf(stderr, "draw-window: the screen shows %06lx, not what the window drew\n", (unsigned long)seen);
        return 4;
    }
    printf("draw-window: drawn\n");
    return 0;
}
