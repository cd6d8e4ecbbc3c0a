/* A stand-in for the renderer: a window of the class the runner closes, a
 * line once it is up, and exit code 6 once asked to close (WM_CLOSE). With
 * "--stays" it ignores that request and runs until it is ended. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int stays;

static LRESULT CALLBACK Window(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
    {
        if (!stays)
            PostQuitMessage(6);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int main(int argc, char** argv)
{
    stays = argc > 1 && strcmp(argv[1], "--stays") == 0;
    WNDCLASSA windowClass = {0};
    windowClass.lpfnWndProc = Window;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "SessionClosableTest";
    if (!RegisterClassA(&windowClass) ||
        !CreateWindowExA(0, "SessionClosableTest", "session close test", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, NULL,
                         NULL, windowClass.hInstance, NULL))
    {
        fprintf(stderr, "closable-window: no window (%lu)\n", GetLastError());
        return 3;
    }
    printf("closable-window: up\n");
    fflush(stdout);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0)
        DispatchMessageA(&message);
    return (int)message.wParam;
}
