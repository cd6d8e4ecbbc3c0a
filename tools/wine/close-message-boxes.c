/* For a run on a display nobody sees: a message box or dialog there would
 * wait for a click that never comes. Each one that appears is printed (title
 * and texts) and answered, so that the program goes on and ends with its own
 * exit code: a message box with its default button, as after a click on it,
 * and any other dialog (the crash report's) as its close button would, since
 * nobody chose any of its actions (such as sending a report). Runs until
 * ended. */
#include <windows.h>
#include <stdio.h>

/* The text of a message box is the static control with this id. */
#define MESSAGE_BOX_TEXT_ID 0xFFFF

/* "  title: text", each further line of the text indented the same. */
static void PrintBox(const char* title, const char* text)
{
    printf("  %s: ", title);
    for (; *text; ++text)
    {
        if (*text == '\r')
            continue;
        putchar(*text);
        if (*text == '\n')
            printf("  ");
    }
    putchar('\n');
}

struct Texts
{
    char text[4096];
    size_t length;
};

/* The dialog's static texts, one a line; what does not fit is left out. */
static BOOL CALLBACK CollectStaticText(HWND control, LPARAM parameter)
{
    struct Texts* texts = (struct Texts*)parameter;
    char className[32] = "", text[1024] = "";
    GetClassNameA(control, className, sizeof(className));
    if (_stricmp(className, "Static") != 0 || GetWindowTextA(control, text, sizeof(text)) <= 0)
        return TRUE;
    const size_t room = sizeof(texts->text) - 1 - texts->length;
    const size_t needed = (texts->length ? 1 : 0) + strlen(text);
    if (needed > room)
        return TRUE;
    if (texts->length)
        texts->text[texts->length++] = '\n';
    strcpy(texts->text + texts->length, text);
    texts->length += strlen(text);
    return TRUE;
}

static void AnswerMessageBox(HWND window, const char* title)
{
    char text[4096] = "";
    GetDlgItemTextA(window, MESSAGE_BOX_TEXT_ID, text, sizeof(text));
    printf("A message box on the hidden display, answered with its default button:\n");
    PrintBox(title, text);
    /* The default button is what Enter presses. */
    LRESULT def = SendMessageA(window, DM_GETDEFID, 0, 0);
    WORD button = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(window, button));
}

static void CloseDialog(HWND window, const char* title)
{
    struct Texts texts = {"", 0};
    EnumChildWindows(window, CollectStaticText, (LPARAM)&texts);
    printf("A dialog on the hidden display, closed as its close button would:\n");
    PrintBox(title, texts.text);
    PostMessageA(window, WM_CLOSE, 0, 0);
}

static BOOL CALLBACK Answer(HWND window, LPARAM unused)
{
    char className[32] = "", title[256] = "";
    (void)unused;
    GetClassNameA(window, className, sizeof(className));
    if (strcmp(className, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    GetWindowTextA(window, title, sizeof(title));
    if (GetDlgItem(window, MESSAGE_BOX_TEXT_ID))
        AnswerMessageBox(window, title);
    else
        CloseDialog(window, title);
    fflush(stdout);
    /* Not answered twice while it closes. */
    ShowWindow(window, SW_HIDE);
    return TRUE;
}

int main(void)
{
    for (;;)
    {
        EnumWindows(Answer, 0);
        Sleep(200);
    }
}
