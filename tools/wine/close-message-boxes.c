/* For a run on a display nobody sees: a message box there would wait for a
 * click that never comes. Each message box that appears is printed (title
 * and text) and answered with its default button, so that the program goes
 * on as after a click and ends with its own exit code. Runs until ended. */
#include <windows.h>
#include <stdio.h>

/* The text of a message box is the static control with this id. */
#define MESSAGE_BOX_TEXT_ID 0xFFFF

static BOOL CALLBACK AnswerMessageBox(HWND window, LPARAM unused)
{
    char className[32] = "", title[256] = "", text[4096] = "";
    (void)unused;
    GetClassNameA(window, className, sizeof(className));
    if (strcmp(className, "#32770") != 0 || !IsWindowVisible(window) ||
        !GetDlgItem(window, MESSAGE_BOX_TEXT_ID))
        return TRUE;
    GetWindowTextA(window, title, sizeof(title));
    GetDlgItemTextA(window, MESSAGE_BOX_TEXT_ID, text, sizeof(text));
    printf("A message box on the hidden display, answered with its default button:\n  %s: %s\n", title, text);
    fflush(stdout);
    /* The default button is what Enter presses. */
    LRESULT def = SendMessageA(window, DM_GETDEFID, 0, 0);
    WORD button = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(window, button));
    /* Not answered twice while it closes. */
    ShowWindow(window, SW_HIDE);
    return TRUE;
}

int main(void)
{
    for (;;)
    {
        EnumWindows(AnswerMessageBox, 0);
        Sleep(200);
    }
}
