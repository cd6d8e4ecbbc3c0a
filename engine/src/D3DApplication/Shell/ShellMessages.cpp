// The shell's input: which window messages end a screensaver run, the key
// and mouse rules, the hotkeys, the notification-area menu commands, the
// settings-reload message, the developer consoles, and the idle check with
// the close and pause requests of other copies.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include <windowsx.h>

#include <cstdint>
#include <exception>

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Wallpaper/TrayMenu.h"
#include "Graphics/Images/RenderedFrameCopy.h"
#include "Graphics/Images/Screenshot.h"
#include "Scene/Overlays/ObjectInformation.h"
#include "Graphics/Overlays/TuningConsole.h"
#include "Scene/Objects/Cameras/ControlledCamera.h"
#include "Utils/Log.h"

#ifndef WM_DWMCOMPOSITIONCHANGED
#define WM_DWMCOMPOSITIONCHANGED 0x031E
#endif

namespace
{
void* KeyValue(int32_t key)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(key));
}

void LogNewForegroundWindow()
{
    HWND foreground = GetForegroundWindow();
    if (!foreground)
        return;
    char title[2048] = {};
    if (GetWindowTextA(foreground, title, 2047) <= 0)
        return;
    LogPrintf(GetMainLog(), "WM_ACTIVATE received. New foreground window: %s\n", title);
}
}  // namespace

// ---------------------------------------------------------------- window procedure

LRESULT CScreensaverApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pd3dDevice)
        return DefWindowProcA(window, message, wParam, lParam);
    // Closing in the middle of loading would tear the device down under the
    // loader: the request waits for the end of loading.
    if (m_bLoading && message == WM_CLOSE)
    {
        m_bCloseAfterLoading = true;
        return 0;
    }
    if (IsWallpaperShown())
    {
        if (message == WM_DWMCOMPOSITIONCHANGED)
        {
            LogPrintf(GetMainLog(), "WM_DWMCOMPOSITIONCHANGED\n");
            ShowBalloon(TranslateText("Wallpaper has been stopped."), 3);
            m_bActive = false;
            ShowWindow(m_hWnd, SW_HIDE);
            ResetDesktopHost();
        }
        else if (message == WM_COMMAND && HIWORD(wParam) == 0)
        {
            RunMenuCommand(LOWORD(wParam));
            return 0;
        }
        if (HandleShellMessage(window, message, wParam, lParam) == 0)
            return 0;
    }
    if (m_bAttachedToDesktop)
    {
        if (message == WM_DESTROY)
            Close();
    }
    else
    {
        const LRESULT handled = ScreensaverWindowProc(window, message, wParam, lParam);
        if (handled != -1)
            return handled;
    }
    if (m_uReloadMessage != 0 && message == m_uReloadMessage)
    {
        ReadSettings();
        ReadAutostartState();
    }
    return CD3DApplication::WindowProc(window, message, wParam, lParam);
}

// The messages of a window of its own; -1 sends the message on to the frame.
LRESULT CScreensaverApp::ScreensaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        Close();
        break;
    case WM_ACTIVATEAPP:
        if (!wParam && !IsWallpaperShown())
        {
            LogNewForegroundWindow();
            Close();
        }
        break;
    case WM_SETCURSOR:
        if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
            SetCursor(nullptr);
        return 1;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (m_bWallpaperMode)
            break;
        // A developer run (the tuning control's "EnableControl") hands keys
        // to the tuning console and clicks to the object overlay instead.
        if (OnTuningKey(window, message, wParam, lParam))
        {
            OnDeveloperMouse(message, lParam);
            break;
        }
        OnKeyDown(window, message, wParam, lParam);
        break;
    case WM_MOUSEMOVE:
        if (!m_bWallpaperMode)
            OnMouseMove(window, message, wParam, lParam);
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_SCREENSAVE)
            return 0;
        break;
    case WM_USER:
        SetMuted(window, message, wParam, lParam);
        break;
    default:
        break;
    }
    return -1;
}

void CScreensaverApp::RunMenuCommand(WORD command)
{
    switch (command)
    {
    case kTrayExit:
        Exit();
        break;
    case kTrayStart:
        StartWallpaper();
        break;
    case kTrayStop:
        StopWallpaper();
        break;
    case kTraySettings:
        // The wallpaper keeps running while the settings dialog is open.
        StartSettingsProgram(0);
        break;
    case kTrayAutostart:
        m_bAutostartOn = !m_bAutostartOn;
        m_bAutostartWriteRequested = true;
        WriteAutostart();
        break;
    case kTrayRestart:
        Restart();
        break;
    case kTraySounds:
        ToggleSoundsInWallpaper();
        break;
    case kTrayMusic:
        ToggleMusicInWallpaper();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- keys and mouse

bool CScreensaverApp::OnKeyDown(HWND /*window*/, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    CD3DAppSystem& system = D3DAppSystem();
    if (!system.IsKeyDown(VK_LCONTROL) && !system.IsKeyDown(VK_RCONTROL))
    {
        for (const Hotkey& hotkey : m_Hotkeys)
        {
            if (static_cast<WPARAM>(hotkey.key) == wParam && static_cast<UINT>(hotkey.message) == message &&
                hotkey.callback && hotkey.callback(hotkey.userValue))
                return true;
        }
    }
    if (IsControlledCameraKey(wParam))
        return true;
    // Until the clock itself is on the screen the user still sees it
    // loading: nothing but another window taking the foreground ends the run.
    if (!IsFadeInShown())
        return true;
    // Print Screen belongs to the system's own screenshot.
    if (message == WM_KEYDOWN && wParam == VK_SNAPSHOT)
        return false;
    if (!IsWallpaperShown())
        Close();
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM lParam)
{
    if (!IsFadeInShown())
        return true;
    if (IntegerSetting("DisableOnMouseActivate") != 0 || IsWallpaperShown())
        return false;
    const int32_t x = GET_X_LPARAM(lParam);
    const int32_t y = GET_Y_LPARAM(lParam);
    if (m_lastMouseX == -1)
        m_lastMouseX = x;
    if (m_lastMouseY == -1)
        m_lastMouseY = y;
    if (x == m_lastMouseX && y == m_lastMouseY)
        return false;
    Close();
    return false;
}

bool CScreensaverApp::OnTuningKey(HWND /*window*/, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    if (*m_Tuning.FindOrCreateNode("EnableControl").UseFirstValue() <= 0.0f)
        return false;
    if (message == WM_KEYDOWN)
    {
        if (wParam == VK_ESCAPE)
        {
            if (m_Tuning.IsModified())
                m_Tuning.Save("values.txt");
            Close();
        }
        if (m_pConsole)
            m_pConsole->OnKeyDown(static_cast<int>(wParam));
    }
    return true;
}

// While the user-steered camera is the scene's, the keys it reads are its.
bool CScreensaverApp::IsControlledCameraKey(WPARAM key)
{
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    CControlledCamera* controlled = CControlledCamera::GetInstance();
    return camera && controlled && camera->GetName() == CControlledCamera::kName && controlled->IsControlKey(key);
}

// F1 back to the pack's first camera from "Camera01" on, F2 to the
// user-steered camera. Nothing calls it.
bool CScreensaverApp::OnCameraKey(HWND /*window*/, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    if (message != WM_KEYDOWN || (wParam != VK_F1 && wParam != VK_F2))
        return false;
    if (!m_pMainScene)
        return true;
    if (wParam == VK_F2)
    {
        m_pMainScene->UseControlledCamera();
        return true;
    }
    const Scene::ObjectMap& objects = m_pMainScene->GetObjects();
    for (auto at = objects.lower_bound("Camera01"); at != objects.end(); ++at)
    {
        if (Camera* camera = m_pMainScene->FindCamera(at->first))
        {
            m_pMainScene->SetCurrentCamera(camera);
            break;
        }
    }
    return true;
}

// A click picks from what the user sees: the scene's current camera.
void CScreensaverApp::UpdateOverlayCamera()
{
    CObjectInformationOverlay* overlay = CObjectInformationOverlay::ExistingInstance();
    if (overlay && m_pMainScene)
        overlay->SetCamera(m_pMainScene->GetCurrentCamera());
}

void CScreensaverApp::OnDeveloperMouse(UINT message, LPARAM lParam)
{
    CObjectInformationOverlay* overlay = CObjectInformationOverlay::ExistingInstance();
    if (!overlay)
        return;
    if (message == WM_LBUTTONDOWN)
    {
        UpdateOverlayCamera();
        overlay->OnMouse(CObjectInformationOverlay::MouseClick, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    }
    else if (message == WM_MBUTTONDOWN)
    {
        overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    }
}

// ---------------------------------------------------------------- hotkeys

void CScreensaverApp::AddHotkey(int32_t key, int32_t /*modifier*/, int32_t message, const std::string& keyText,
                                const std::string& description, std::function<bool(void*)> callback, void* userValue)
{
    m_Hotkeys.push_back(Hotkey{key, message, std::move(callback), keyText, description, userValue});
}

void CScreensaverApp::AddDefaultHotkeys()
{
    const auto add = [this](int32_t key, const char* keyText, const char* description) {
        AddHotkey(key, 0, WM_KEYDOWN, keyText, TranslateText(description),
                  [this](void* value) { return OnHotkey(value); }, KeyValue(key));
    };
    add(VK_F1, "F1", "- Help");
    if (!m_bWidescreenHotkeyOff)
        add('W', "W", "- Widescreen emulation");
    if (!m_bFPSHotkeyOff)
        add('F', "F", "- Show FPS");
    if (!m_bMuteHotkeyOff)
        add('M', "M", "- Mute");
    add('P', "P", "- Take a screenshot to My Pictures");
    if (!m_bWallpaperMode)
        add('S', "S", "- Open settings");
    if (ReadCompanySwitch("EnableVideoRecording").value_or(false))
        add(VK_F9, "F9", "- Start/stop video recording");
}

bool CScreensaverApp::OnHotkey(void* userValue)
{
    switch (static_cast<int32_t>(reinterpret_cast<intptr_t>(userValue)))
    {
    case 'F':
        if (m_bFPSHotkeyOff)
            return false;
        m_iShowFPS = m_iShowFPS == 0 ? 1 : 0;
        m_bShowFPSChanged = true;
        return true;
    case 'M':
        if (m_bMuteHotkeyOff)
            return false;
        ToggleSoundMute();
        if (m_pMusicPlayer)
            ToggleMusicMute();
        return true;
    case 'P':
        TakeScreenshot();
        return true;
    case 'S':
        // Before the clock shows, a key that cannot end the run must not
        // open the settings when something else ends it later.
        if (!IsFadeInShown())
            return true;
        // Not handled, so that the key also ends the screensaver.
        m_bResetAtTeardown = true;
        m_bStartSettingsAfterExit = true;
        return false;
    case 'W':
        return ToggleWidescreen();
    case VK_F1:
        ShowHotkeyHelp();
        return true;
    case VK_F9:
        return true;
    default:
        return false;
    }
}

void CScreensaverApp::TakeScreenshot()
{
    CTimer* timer = m_pGlobalTimer;
    timer->Pause();
    // Where the front buffer reads back black (Wine among others), the picture
    // is the frame drawn once more, as the testing mode keeps its frames. A
    // device that is not ready is not drawn on: that crashes some drivers.
    CRenderedFrameCopy drawnFrame;
    const ScopedFrontBufferReader reader(FrontBufferOrKeptFrame(drawnFrame, [this, &drawnFrame] {
        if (m_pd3dDevice->TestCooperativeLevel() == D3D_OK && SUCCEEDED(RenderFrame()))
            drawnFrame.KeepRenderTarget(m_pd3dDevice);
    }));
    // A picture that cannot be saved must cost the run nothing more than the
    // picture: the clock goes on.
    try
    {
        Screenshot(m_dwAdapter, m_bMultiHead, m_pd3dDevice, m_strProductName.c_str(), nullptr);
    }
    catch (const std::exception& error)
    {
        LogPrintf(GetMainLog(), "Screenshot not saved: %s\n", DescribeScreenshotFailure(error).c_str());
    }
    catch (...)
    {
        LogPrintf(GetMainLog(), "Screenshot not saved\n");
    }
    timer->Resume();
}

bool CScreensaverApp::ToggleWidescreen()
{
    // Not while the tuning overlay is shown, and never when the picture is
    // already letterboxed to the widest target.
    if (m_bWidescreenHotkeyOff || *m_Tuning.GetValuePtr("Tuning.EnableDraw") >= 0.5f || m_bWideTarget)
        return false;
    m_bWidescreenEmulation = !m_bWidescreenEmulation;
    m_fMonitorAspect = m_bWidescreenEmulation ? m_fTargetAspect : GetMonitorAspectRatio();
    SetSceneCameraAspect(m_fMonitorAspect);
    m_bWidescreenChanged = true;
    return true;
}

// ---------------------------------------------------------------- idle check

void CScreensaverApp::IdleCheck()
{
    if (m_Instance.IsCloseRequested())
        Close();
    if (m_bWallpaperMode)
        PauseCheck();
}

// A screensaver pauses a running wallpaper through the pause event; the
// wallpaper resumes once the screensaver's mutex is gone. Checked once a
// second.
void CScreensaverApp::PauseCheck()
{
    const DWORD now = D3DAppSystem().TimeGetTime();
    if (!m_bPauseClockKnown)
    {
        m_bPauseClockKnown = true;
        m_dwLastPauseCheck = now;
        return;
    }
    if (now - m_dwLastPauseCheck < 1000)
        return;

    if (m_bPaused && !m_bActive && !CInstanceControl::IsScreensaverRunning())
    {
        // The paused span must not count as animation time.
        m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
        m_bActive = true;
        UnmuteWallpaperSounds();
        m_bPaused = false;
    }
    if (m_Instance.IsPauseRequested() && m_bActive)
    {
        m_bActive = false;
        MuteWallpaperSounds();
        m_bPaused = true;
    }
    m_dwLastPauseCheck = now;
}
