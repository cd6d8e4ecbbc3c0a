/* Shows a message box, as the renderer does before it ends on an error, and
 * ends with exit code 10 once the box is answered. The bound (exit code 11)
 * only ends a box that nobody answered. */
#include <windows.h>

static DWORD WINAPI Unanswered(LPVOID unused)
{
    (void)unused;
    Sleep(600000);
    ExitProcess(11);
}

int main(void)
{
    CreateThread(NULL, 0, Unanswered, NULL, 0, NULL);
    MessageBoxA(NULL, "Nothing to attach to.\nThis program will now exit.", "Session test", MB_OK | MB_ICONERROR);
    return 10;
}
