/* Asks a program to end as a user closing its window would: posts WM_CLOSE
 * to every top-level window of the class named on the command line, and
 * says how many it asked. A program that shows only a dialog (a message box,
 * the crash report's dialog) has no such window: its visible dialogs are
 * then closed as their close buttons would close them. Exit code 0 when it
 * found something to close, 1 when nothing. */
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

static BOOL CALLBACK CloseDialog(HWND window, LPARAM parameter)
{
    int* closed = (int*)parameter;
    char className[32] = "", title[256] = "";
    GetClassNameA(window, className, sizeof(className));
    if (strcmp(className, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    GetWindowTextA(window, title, sizeof(title));
    if (PostMessageA(window, WM_CLOSE, 0, 0))
    {
        printf("Closing the dialog \"%s\" as its close button would.\n", title);
        ++*closed;
    }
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
    if (request.asked > 0)
        return 0;
    int closed = 0;
    EnumWindows(CloseDialog, (LPARAM)&closed);
    if (closed > 0)
        return 0;
    printf("No window of the class \"%s\" and no dialog to close.\n", request.className);
    return 1;
}
