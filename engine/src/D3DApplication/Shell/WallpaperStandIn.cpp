// Stand-in for wallpaper mode's own parts (placing the window, the desktop
// renderers, the notification-area icon, the autostart value and the
// wallpaper watch) until they are part of the shell: the wallpaper can be
// left through Exit, and nothing else happens.
#include "D3DApplication/Shell/ScreensaverApp.h"

void CScreensaverApp::Exit()
{
    Close();
}

void CScreensaverApp::StartWallpaper() {}

void CScreensaverApp::StopWallpaper() {}

void CScreensaverApp::Restart() {}

bool CScreensaverApp::HasWallpaperChanged()
{
    return false;
}

void CScreensaverApp::ReadAutostartState() {}

void CScreensaverApp::WriteAutostart() {}

void CScreensaverApp::ShowBalloon(const std::string& /*text*/, UINT /*seconds*/) {}

LRESULT CScreensaverApp::HandleShellMessage(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    return 1;
}

void CScreensaverApp::SetUpWallpaperObjects() {}

void CScreensaverApp::ResetDesktopHost() {}

void CScreensaverApp::CloseWallpaperWatch()
{
    if (m_hWallpaperWatchEvent)
        CloseHandle(m_hWallpaperWatchEvent);
    m_hWallpaperWatchEvent = nullptr;
    if (m_hDesktopKey)
        RegCloseKey(m_hDesktopKey);
    m_hDesktopKey = nullptr;
}

void CScreensaverApp::TearDownWallpaper() {}
