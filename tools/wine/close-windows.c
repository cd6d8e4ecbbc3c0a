/* Asks a program to end as a user closing its window would: posts WM_CLOSE
 * to every top-level window of the class named on the command line, and
 * says how many it asked. Exit code 0 when it found one, 1 when none. */
#include <windows.h>
#include <stdio.h>

struct Request
{
    const char* className;
    int asked;
};

static BOOL CALLBACK AskToClose(HWND window, LPARAM parameter)
{
    struct Request* request = (struct Request*)parameter;
    char className[256] = "";
    GetClassNameA(window, className, sizeof(className));
    if (strcmp(className, request->className) == 0 && PostMessageA(window, WM_CLOSE, 0, 0))
        ++request->asked;
    return TRUE;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: close-windows CLASS\n");
        return 2;
    }
    struct Request request = {argv[1], 0};
    EnumWindows(AskToClose, (LPARAM)&request);
    if (request.asked == 0)
    {
        printf("No window of the class \"%s\" to close.\n", request.className);
        return 1;
    }
    return 0;
}
