/* A stand-in for the renderer: a window of the class the runner closes, a
 * line once it is up, and exit code 6 once asked to close (WM_CLOSE). With
 * "--stays" it ignores that request and runs until it is ended. With
 * "--dialog" it shows only a dialog, as the renderer's crash report does:
 * two texts, "Send" (the default button, exit code 20) and "Don't send"
 * (also what its close button does, exit code 21); the bound (exit code
 * 22) only ends a dialog that nobody answered. Either way it first writes a
 * line to its error output, as Wine's libraries do. */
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

static int RunWindow(void)
{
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

enum
{
    kSend = 100,
    kExitSent = 20,
    kExitNotSent = 21,
    kExitUnanswered = 22
};

static DWORD WINAPI Unanswered(LPVOID unused)
{
    (void)unused;
    Sleep(600000);
    ExitProcess(kExitUnanswered);
}

static INT_PTR CALLBACK Dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)dialog;
    (void)lParam;
    switch (message)
    {
    case WM_INITDIALOG:
        printf("closable-window: up\n");
        fflush(stdout);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kSend || LOWORD(wParam) == IDCANCEL)
        {
            EndDialog(dialog, LOWORD(wParam) == kSend ? kExitSent : kExitNotSent);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

/* An in-memory dialog template: words, each item aligned to a DWORD. */
struct Template
{
    _Alignas(DWORD) WORD words[1024];
    int used;
};

static void Word(struct Template* t, WORD value)
{
    t->words[t->used++] = value;
}

static void Text(struct Template* t, const char* text)
{
    do
        Word(t, (WORD)(unsigned char)*text);
    while (*text++);
}

static void Align(struct Template* t)
{
    if (t->used % 2)
        Word(t, 0);
}

static void Item(struct Template* t, DWORD style, short x, short y, short cx, short cy, WORD id, WORD kind,
                 const char* text)
{
    Align(t);
    DLGITEMTEMPLATE item = {WS_CHILD | WS_VISIBLE | style, 0, x, y, cx, cy, id};
    memcpy(&t->words[t->used], &item, sizeof(item));
    t->used += sizeof(item) / sizeof(WORD);
    Word(t, 0xFFFF);
    Word(t, kind);
    Text(t, text);
    Word(t, 0); /* no creation data */
}

static int RunDialog(void)
{
    static struct Template t;
    DLGTEMPLATE head = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE, 0, 4, 0, 0, 200,
                        80};
    memcpy(t.words, &head, sizeof(head));
    t.used = sizeof(head) / sizeof(WORD);
    Word(&t, 0); /* no menu */
    Word(&t, 0); /* the standard dialog class */
    Text(&t, "Session test report");
    Item(&t, SS_LEFT, 7, 7, 186, 10, 0xFFFE, 0x0082, "The program has met a problem.");
    Item(&t, SS_LEFT, 7, 20, 186, 10, 0xFFFD, 0x0082, "A report can be sent.");
    Item(&t, BS_DEFPUSHBUTTON | WS_TABSTOP, 130, 58, 60, 14, kSend, 0x0080, "Send");
    Item(&t, BS_PUSHBUTTON | WS_TABSTOP, 65, 58, 60, 14, IDCANCEL, 0x0080, "Don't send");
    CreateThread(NULL, 0, Unanswered, NULL, 0, NULL);
    return (int)DialogBoxIndirectParamA(GetModuleHandleA(NULL), (LPCDLGTEMPLATEA)t.words, NULL, Dialog, 0);
}

int main(int argc, char** argv)
{
    stays = argc > 1 && strcmp(argv[1], "--stays") == 0;
    fprintf(stderr, "closable-window: a line on the error output\n");
    fflush(stderr);
    return argc > 1 && strcmp(argv[1], "--dialog") == 0 ? RunDialog() : RunWindow();
}
