/*
 * Passes wallpaper mode's dealings with the shell on to Windows, one thin virtual call each, so
 * that another object can answer in their place. Callers get the object from DesktopSystem(),
 * which asks the slot for the current one each time; a reference kept from before SetDesktopSystem
 * does not follow the change. The class has no fields, and the registry location is a separate
 * static that callers may change through the reference they get.
 */
#include "D3DApplication/Wallpaper/DesktopSystem.h"

#include <dwmapi.h>

#include "Utils/Autostart.h"
#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/SeamSlot.h"

namespace
{

bool HasClass(HWND window, const char* className)
{
    char name[256] = {};
    // A window that has gone away gives length 0 and so counts as no match. The comparison ignores
    // case.
    return GetClassNameA(window, name, sizeof(name)) > 0 && lstrcmpiA(name, className) == 0;
}
}  // namespace

CDesktopSystem& DesktopSystem()
{
    return CSeamSlot<CDesktopSystem>::Current();
}

void SetDesktopSystem(CDesktopSystem* system)
{
    CSeamSlot<CDesktopSystem>::Install(system);
}

WallpaperRegistryLocation& WallpaperRegistry()
{
    static WallpaperRegistryLocation location = [] {
        WallpaperRegistryLocation real;
        real.runKey = kAutostartRunKey;
        return real;
    }();
    return location;
}

HWND CDesktopSystem::FindProgman()
{
    return FindWindowA("Progman", "Program Manager");
}

void CDesktopSystem::SendToProgman(HWND progman, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs)
{
    // Without a limit the call blocks until Progman has handled the message, however long that
    // takes.
    if (timeoutMs == 0)
    {
        SendMessageA(progman, message, wParam, lParam);
        return;
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutA(progman, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &result);
}

HWND CDesktopSystem::NextTopLevelWindow(HWND after, const char* className)
{
    // Passing the last match back in resumes just below it, so repeated calls visit each window of
    // the class while the z-order stays the same.
    HWND window = after ? GetWindow(after, GW_HWNDNEXT) : GetTopWindow(nullptr);
    while (window && !HasClass(window, className))
        window = GetWindow(window, GW_HWNDNEXT);
    return window;
}

HWND CDesktopSystem::FindChildWindow(HWND parent, const char* className)
{
    return FindWindowExA(parent, nullptr, className, nullptr);
}

void CDesktopSystem::HideWindow(HWND window)
{
    ShowWindow(window, SW_HIDE);
}

bool CDesktopSystem::IsWindows8OrLater()
{
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    version.wServicePackMajor = 0;
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    // The fields are compared in order of weight, not one by one: 6.1 fails, 6.2 passes, and 10.0
    // passes although its minor number is below 2.
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

COLORREF CDesktopSystem::GetBackgroundColour()
{
    return GetSysColor(COLOR_BACKGROUND);
}

bool CDesktopSystem::SetBackgroundColour(COLORREF colour)
{
    const int element = COLOR_BACKGROUND;
    return SetSysColors(1, &element, &colour) != FALSE;
}

std::string CDesktopSystem::GetWallpaper()
{
    char path[MAX_PATH] = {};
    if (!SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0))
        return std::string();
    return path;
}

bool CDesktopSystem::SetWallpaper(const std::string& path)
{
    // The system call takes a pointer to writable text, so it gets a copy.
    std::string text = path;
    return SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, text.data(), SPIF_SENDCHANGE) != FALSE;
}

void CDesktopSystem::RepaintDesktop()
{
    InvalidateRect(nullptr, nullptr, TRUE);
}

bool CDesktopSystem::IsCompositionEnabled()
{
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

bool CDesktopSystem::SwitchComposition(bool on)
{
    // Looked up on the first call and kept for the life of the process.
    static const auto compositionSwitch = DynamicCalls::CompositionSwitch();
    return compositionSwitch && SUCCEEDED(compositionSwitch(on ? 1 : 0));
}

bool CDesktopSystem::NotifyIcon(DWORD message, NOTIFYICONDATAA& record)
{
    return Shell_NotifyIconA(message, &record) != FALSE;
}
