/* Shows a message box, as the renderer does before it ends on an error, and
 * ends with exit code 10 once the box is answered. */
#include <windows.h>

int main(void)
{
    MessageBoxA(NULL, "Nothing to attach to.\nThis program will now exit.", "Session test", MB_OK | MB_ICONERROR);
    return 10;
}
