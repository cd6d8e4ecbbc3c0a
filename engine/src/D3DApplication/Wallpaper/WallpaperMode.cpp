// The shell's wallpaper mode: starting, stopping and restarting the
// wallpaper, the watch for another desktop wallpaper, the autostart value,
// the notification-area icon with its menu and balloon, and putting the
// user's desktop back at the end of the run.
#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Shell/ScreensaverApp.h"
#include "D3DApplication/Wallpaper/DesktopHost.h"
#include "D3DApplication/Wallpaper/DesktopSystem.h"
#include "D3DApplication/Wallpaper/RenderToDesktop.h"
#include "D3DApplication/Wallpaper/TrayMenu.h"
#include "Utils/Autostart.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

namespace
{
constexpr DWORD kModulePathLength = 1023;
constexpr UINT kBalloonSeconds = 3;

std::string ModulePath()
{
    char path[kModulePathLength + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, kModulePathLength);
    return std::string(path, length <= kModulePathLength ? length : 0);
}
}  // namespace

// ---------------------------------------------------------------- start, stop, restart

void CScreensaverApp::StartWallpaper()
{
    const bool composition = DesktopSystem().IsCompositionEnabled();
    LogPrintf(GetMainLog(), "Start wallpaper: composition %s\n", composition ? "Enabled" : "Disabled");
    D3DDISPLAYMODE mode{};
    const D3DDISPLAYMODE& stored = m_Adapters[m_dwAdapter < m_dwNumAdapters ? m_dwAdapter : 0].desktopMode;
    const bool modeChanged = m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(m_dwAdapter, &mode)) &&
                             (mode.Width != stored.Width || mode.Height != stored.Height);
    // The window and the frames were made for the old desktop: a new copy
    // starts from scratch.
    if (modeChanged || (m_bAttachedToDesktop && !composition))
    {
        Restart();
        return;
    }

    m_AppTimer.SetTime(static_cast<float>(m_AppTimer.GetTime()));
    m_bActive = true;
    // A wallpaper the user picked while the clock was stopped is the one the
    // clock now starts over; only a later pick stops it again.
    m_WallpaperWatch.Acknowledge();
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
    {
        // What the user set while the wallpaper was stopped is what comes
        // back at the next stop.
        if (!m_pRenderToDesktop->IsApplied())
            m_pRenderToDesktop->SaveDesktop();
        m_pRenderToDesktop->ApplyBackground();
        m_pRenderToDesktop->ApplyColorKey();
        m_pRenderToDesktop->SwitchCompositionOff();
    }
    else if (m_bAttachedToDesktop)
    {
        ShowWindow(m_hWnd, SW_SHOWNA);
        ResetDesktopHost();
    }
    UnmuteWallpaperSounds();
}

void CScreensaverApp::StopWallpaper()
{
    m_bActive = false;
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
    {
        m_pRenderToDesktop->RestoreDesktop();
        m_pRenderToDesktop->SwitchCompositionBackOn();
    }
    else if (m_bAttachedToDesktop)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        ResetDesktopHost();
    }
    MuteWallpaperSounds();
}

void CScreensaverApp::MuteWallpaperSounds()
{
    // Muting is a toggle: a second stop must not make them audible again.
    if (m_bSoundReady && AreSoundsInWallpaper() && !m_bSoundsMutedByWallpaper)
    {
        ToggleSoundMute();
        m_bSoundsMutedByWallpaper = true;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper() && !m_bMusicMutedByWallpaper)
    {
        ToggleMusicMute();
        m_bMusicMutedByWallpaper = true;
    }
}

void CScreensaverApp::UnmuteWallpaperSounds()
{
    if (m_bSoundReady && AreSoundsInWallpaper() && m_bSoundsMutedByWallpaper)
    {
        ToggleSoundMute();
        m_bSoundsMutedByWallpaper = false;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper() && m_bMusicMutedByWallpaper)
    {
        ToggleMusicMute();
        m_bMusicMutedByWallpaper = false;
    }
}

void CScreensaverApp::Restart()
{
    const std::string command = ProgramAutostartCommand();
    LogPrintf(GetMainLog(), "Restarting %s ... ", command.c_str());
    // The new copy keeps the desktop it finds as the user's: it must find the
    // user's own, not this copy's.
    if (IsWallpaperShown())
        TearDownWallpaper();
    CD3DAppSystem& system = D3DAppSystem();
    const DWORD error = system.StartProcess(command, 0);
    if (error == ERROR_SUCCESS)
    {
        LogPrintf(GetMainLog(), "succeeded\n");
    }
    else
    {
        LogPrintf(GetMainLog(), "failed (%u)\n", static_cast<unsigned>(error));
        system.OpenWithShell(ModulePath(), "/w");
    }
    // The new copy opens the same log file.
    GetMainLog().Close();
    Close();
}

void CScreensaverApp::Exit()
{
    Close();
}

void CScreensaverApp::ResetDesktopHost()
{
    ResetShellDesktop();
}

// ---------------------------------------------------------------- watch and autostart

bool CScreensaverApp::HasWallpaperChanged()
{
    return m_WallpaperWatch.HasChanged();
}

void CScreensaverApp::CloseWallpaperWatch()
{
    m_WallpaperWatch.Close();
}

std::string CScreensaverApp::ProgramAutostartCommand()
{
    return BuildAutostartCommand(ModulePath());
}

void CScreensaverApp::ReadAutostartState()
{
    const WallpaperRegistryLocation& location = WallpaperRegistry();
    std::string value;
    if (ReadRegistryString(location.userHive, location.runKey.c_str(), kAutostartValueName, value, true) != S_OK)
        return;
    m_bAutostartOn = IsSameAutostartCommand(value, ProgramAutostartCommand());
}

void CScreensaverApp::WriteAutostart()
{
    if (!m_bAutostartWriteRequested)
        return;
    const WallpaperRegistryLocation& location = WallpaperRegistry();
    WriteRegistryString(location.userHive, location.runKey.c_str(), kAutostartValueName,
                        m_bAutostartOn ? ProgramAutostartCommand() : std::string(), true);
}

// A machine where the wallpaper cannot show must not start it, and show its
// error box, at every log-on: the value is written once the wallpaper shows.
void CScreensaverApp::WriteRequestedAutostart()
{
    if (!m_bAutostartSwitch || !IsWallpaperShown())
        return;
    m_bAutostartOn = true;
    m_bAutostartWriteRequested = true;
    WriteAutostart();
    m_bAutostartWriteRequested = false;
}

// ---------------------------------------------------------------- set-up and teardown

void CScreensaverApp::SetUpWallpaperObjects()
{
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
        m_pRenderToDesktop->ApplyBackground();
    ReadAutostartState();
    HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_DEFAULTCOLOR));
    m_TrayIcon.Add(m_hWnd, icon, m_strWallpaperTitle);
    m_WallpaperWatch.Start();
}

void CScreensaverApp::TearDownWallpaper()
{
    if (m_bWallpaperTornDown)
        return;
    m_bWallpaperTornDown = true;
    WriteAutostart();
    m_TrayIcon.Remove();
    if (!m_pRenderToDesktop)
        return;
    if (m_pRenderToDesktop->IsInitialized())
    {
        m_pRenderToDesktop->RestoreDesktop();
        m_pRenderToDesktop->ReleaseRenderers();
    }
    m_pRenderToDesktop->SwitchCompositionBackOn();
}

// ---------------------------------------------------------------- notification area

void CScreensaverApp::ShowBalloon(const std::string& text, UINT seconds)
{
    m_TrayIcon.ShowBalloon(m_strWallpaperTitle, text, seconds);
}

LRESULT CScreensaverApp::HandleShellMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The session ends: the process may be gone once this returns.
    if (message == WM_ENDSESSION)
    {
        if (wParam)
            TearDownWallpaper();
        return -1;
    }
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER)
    {
        if (m_bActive && HasWallpaperChanged())
        {
            StopWallpaper();
            ShowBalloon(TranslateText("Wallpaper has been stopped."), kBalloonSeconds);
        }
        return 0;
    }
    if (message == CTrayIcon::kCallbackMessage)
    {
        if (lParam == WM_RBUTTONUP)
        {
            m_hMenuOwner = window;
            ShowTrayMenu();
        }
        return 0;
    }
    if (m_TrayIcon.IsTaskbarCreated(message))
        m_TrayIcon.Restore();
    return -1;
}

void CScreensaverApp::ShowTrayMenu()
{
    auto request = std::make_unique<TrayMenuRequest>();
    request->owner = m_hMenuOwner;
    request->state.running = m_bActive;
    request->state.soundsShown = m_bSoundsEntryShown;
    request->state.musicShown = m_bMusicEntryShown;
    request->state.soundsOn = AreSoundsInWallpaper();
    request->state.musicOn = IsMusicInWallpaper();
    request->state.autostartOn = m_bAutostartOn;
    TrayMenuTexts& texts = request->texts;
    for (std::string* text : {&texts.start, &texts.stop, &texts.restart, &texts.sounds, &texts.music, &texts.settings,
                              &texts.autostart, &texts.exit})
        *text = TranslateText(*text);
    StartTrayMenuThread(std::move(request));
}
