#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

// The desktop's side of wallpaper mode, as calls a test must be able to
// answer itself: the shell's windows behind the icons, the user's desktop
// settings (wallpaper, background colour, composition) and the notification
// area. The program uses the real calls; a test installs its own object
// (SetDesktopSystem), usually one derived from this class that replaces a few
// calls and keeps the rest real.
class CDesktopSystem
{
public:
    virtual ~CDesktopSystem() = default;

    // ---- The shell's windows ------------------------------------------------
    // The window of class "Progman" titled "Program Manager"; null without one.
    virtual HWND FindProgman();
    // A message to Progman: with a time limit (SMTO_NORMAL) when one is
    // given, else a plain SendMessage.
    virtual void SendToProgman(HWND progman, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs);
    // The next top-level window of the class after the given one in z-order
    // (from the top when none is given); null after the last. A walk over the
    // z-order rather than FindWindowEx, which misses such windows on some
    // systems.
    virtual HWND NextTopLevelWindow(HWND after, const char* className);
    virtual HWND FindChildWindow(HWND parent, const char* className);
    virtual void HideWindow(HWND window);
    // Windows 8 or later (6.2 and up).
    virtual bool IsWindows8OrLater();

    // ---- The user's desktop ---------------------------------------------------
    virtual COLORREF GetBackgroundColour();
    virtual bool SetBackgroundColour(COLORREF colour);
    // The desktop wallpaper's path (empty for none).
    virtual std::string GetWallpaper();
    // Sets the wallpaper for this session and tells every window.
    virtual bool SetWallpaper(const std::string& path);
    // Redraws every window with its background.
    virtual void RepaintDesktop();
    virtual bool IsCompositionEnabled();
    // The composition switch; false when the system has none.
    virtual bool SwitchComposition(bool on);

    // ---- Notification area ---------------------------------------------------------
    virtual bool NotifyIcon(DWORD message, NOTIFYICONDATAA& record);
};

// The system wallpaper mode uses: the one installed, else the real one.
CDesktopSystem& DesktopSystem();
// Installs a replacement (not owned); null puts the real system back.
void SetDesktopSystem(CDesktopSystem* system);

// The current user's registry keys of wallpaper mode. Tests point them at
// keys of their own.
struct WallpaperRegistryLocation
{
    HKEY userHive = HKEY_CURRENT_USER;
    // "WallPaper" (watched) and "WallpaperStyle" (changed while the frames go
    // to the desktop).
    std::string desktopKey = "Control Panel\\Desktop";
    // The autostart value's key (Utils/Autostart.h).
    std::string runKey;
};
WallpaperRegistryLocation& WallpaperRegistry();
