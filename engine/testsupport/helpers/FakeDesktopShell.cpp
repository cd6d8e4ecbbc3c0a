// A desktop shell of our own for the wallpaper tests: Wine has none. It shows
// the windows the wallpaper looks for and answers the shell's worker-window
// message the way the desktop of Windows 8 and later does:
//
//   before: "Progman" ("Program Manager") > "SHELLDLL_DefView" > "SysListView32"
//   after 0x52C: a top-level "WorkerW" that holds the icon view, directly
//   above a second, empty "WorkerW" (the window behind the icons), both above
//   "Progman".
//
// "/still" leaves the icon view in Progman and makes no worker windows, as a
// shell that does not know the message would; "/delay=N" waits N ms before
// making them, as a shell on a busy machine may.
//
// The test asks it through messages to Progman (FakeDesktopShell.h).
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "../System/FakeDesktopShellProtocol.h"

namespace
{
constexpr UINT kSpawnWorker = 0x52C;

HWND g_progman = nullptr;
HWND g_iconView = nullptr;
HWND g_iconWorker = nullptr;
HWND g_hostWorker = nullptr;
bool g_still = false;
DWORD g_spawnDelayMs = 0;
LRESULT g_spawnRequests = 0;
LRESULT g_resetRequests = 0;

RECT ScreenRect()
{
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

HWND CreateTopLevel(const char* className, const char* title)
{
    const RECT screen = ScreenRect();
    return CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, className, title,
                           WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, screen.right, screen.bottom, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

void SpawnWorkers()
{
    if (g_still || g_iconWorker)
        return;
    Sleep(g_spawnDelayMs);
    g_iconWorker = CreateTopLevel("WorkerW", "");
    SetParent(g_iconView, g_iconWorker);
    g_hostWorker = CreateTopLevel("WorkerW", "");
    // Top to bottom: the icons' worker, the empty worker, Progman.
    SetWindowPos(g_iconWorker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(g_hostWorker, g_iconWorker, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(g_progman, g_hostWorker, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK ProgmanProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case kSpawnWorker:
        ++g_spawnRequests;
        if (lParam == 1)
            ++g_resetRequests;
        SpawnWorkers();
        return 0;
    case FakeDesktopShell::kQuerySpawnRequests:
        return g_spawnRequests;
    case FakeDesktopShell::kQueryResetRequests:
        return g_resetRequests;
    case FakeDesktopShell::kQueryIconWorker:
        return reinterpret_cast<LRESULT>(g_iconWorker);
    case FakeDesktopShell::kQueryHostWorker:
        return reinterpret_cast<LRESULT>(g_hostWorker);
    case FakeDesktopShell::kQueryIconView:
        return reinterpret_cast<LRESULT>(g_iconView);
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    return DefWindowProcA(window, message, wParam, lParam);
}

void Register(const char* className, WNDPROC procedure)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    g_still = commandLine && std::strstr(commandLine, "/still") != nullptr;
    if (const char* delay = commandLine ? std::strstr(commandLine, "/delay=") : nullptr)
        g_spawnDelayMs = static_cast<DWORD>(std::strtoul(delay + 7, nullptr, 10));
    Register("Progman", &ProgmanProc);
    Register("SHELLDLL_DefView", &PlainProc);
    Register("SysListView32", &PlainProc);
    Register("WorkerW", &PlainProc);

    g_progman = CreateTopLevel("Progman", "Program Manager");
    const RECT screen = ScreenRect();
    g_iconView = CreateWindowExA(0, "SHELLDLL_DefView", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                 screen.right, screen.bottom, g_progman, nullptr, GetModuleHandleA(nullptr), nullptr);
    CreateWindowExA(0, "SysListView32", "FolderView", WS_CHILD | WS_VISIBLE, 0, 0, screen.right, screen.bottom,
                    g_iconView, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowPos(g_progman, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
