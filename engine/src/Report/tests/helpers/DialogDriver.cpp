// Finds dialog 199 of another process and answers it the way a user would:
//   DialogDriver <send|dontsend|escape|close> [timeout ms] [description file]
// Writes the dialog's caption, texts and position to the file first. Exit
// code 0 when the dialog was found and answered, 2 when none appeared in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr int kSend = 202;
constexpr int kDontSend = 200;
constexpr int kText = 201;
constexpr int kDetails = 203;

HWND FindReportDialog()
{
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "#32770", "Error")) != nullptr)
        if (GetDlgItem(window, kSend) && IsWindowVisible(window))
            return window;
    return nullptr;
}

std::string TextOf(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

void Describe(HWND dialog, const char* path)
{
    // Binary: "\n" stays "\n", as the dialog's own texts have it.
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return;
    std::fprintf(out, "caption=%s\n", TextOf(dialog).c_str());
    for (int id : {kSend, kDontSend, kText, kDetails})
        std::fprintf(out, "%d=%s\n", id, TextOf(GetDlgItem(dialog, id)).c_str());
    RECT rect{};
    GetWindowRect(dialog, &rect);
    std::fprintf(out, "rect=%ld,%ld,%ld,%ld\n", rect.left, rect.top, rect.right, rect.bottom);
    std::fprintf(out, "screen=%d,%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    std::fclose(out);
}
}

int main(int argc, char** argv)
{
    const std::string action = argc > 1 ? argv[1] : "";
    const DWORD timeout = argc > 2 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) : 30000;
    const DWORD start = GetTickCount();
    HWND dialog = nullptr;
    while (!(dialog = FindReportDialog()))
    {
        if (GetTickCount() - start > timeout)
            return 2;
        Sleep(50);
    }
    if (argc > 3)
        Describe(dialog, argv[3]);
    if (action == "send")
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kSend, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, kSend)));
    else if (action == "dontsend")
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kDontSend, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, kDontSend)));
    else if (action == "escape")
        PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    else if (action == "close")
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        return 3;
    return 0;
}
