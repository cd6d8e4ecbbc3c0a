// Window messages, power management, the frame limiter and the error boxes
// (testing mode is in D3DAppTestingMode.cpp).
//
// Index of this file:
//   helpers
//   error boxes
//   window procedure
//   power
#include "D3DApplication/d3dapp.h"

#include <windowsx.h>

#include <cstring>
#include <utility>

#include "D3DApplication/D3DAppSystem.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

// ---------------------------------------------------------------- helpers

namespace
{
// The power timer events are optional: a handle that is null is skipped, so callers can signal
// without checking first.
void SignalIfOpen(HANDLE event)
{
    if (event)
        SetEvent(event);
}

// A text that names the help page or the support address is translated
// whole, address included: the translation table keys it that way, and the
// box then shows the address its translation carries.
struct ErrorText
{
    HRESULT code;
    // When false, the text is shown exactly as written here, without going through TranslateText.
    bool translated;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {E_OUTOFMEMORY, true, "Not enough memory."},
    {D3DAPPERR_NODIRECT3D, false,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
     "installed on your\nsystem"},
    {D3DERR_OUTOFVIDEOMEMORY, true, "Not enough video memory for selected mode."},
    {D3DAPPERR_NOCOMPATIBLEDEVICES, true,
     "Could not find any compatible Direct3D devices.\nPlease refer to https://www.quorvatek.example/help"},
    {D3DAPPERR_NOWINDOWABLEDEVICES, false,
     "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
     "settings to a\n16- or 32-bit display mode and re-run this\nsample."},
    {D3DAPPERR_NOHARDWAREDEVICE, true,
     "No hardware-accelerated Direct3D devices were found.\nPlease refer to https://www.quorvatek.example/help"},
    {D3DAPPERR_HALNOTCOMPATIBLE, false,
     "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator."},
    {D3DAPPERR_NOWINDOWEDHAL, false, "Your Direct3D hardware accelerator cannot\nrender into a window.\n"},
    {D3DAPPERR_NODESKTOPHAL, false,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display settings.\n"},
    {D3DAPPERR_NOHALTHISMODE, false,
     "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
     "current desktop display\nsettings.\n"},
    {D3DAPPERR_NONZEROREFCOUNT, false,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."},
    {D3DAPPERR_MEDIANOTFOUND, false, "Could not load required media."},
    {D3DAPPERR_RESETFAILED, false, "Could not reset the Direct3D device."},
    {D3DAPPERR_NOWALLPAPERHOST, true, "Could not initialize wallpaper mode. Please write us at support@quorvatek.example"},
};

// The exit codes of the boxes that have one of their own; every other box
// that ends a run ends it with kExitRunFailed.
struct ErrorExitCode
{
    HRESULT code;
    UINT exitCode;
};

// Several codes may share an exit code: D3DAPPERR_NOCOMPATIBLEDEVICES and
// D3DAPPERR_NOHARDWAREDEVICE both end as kExitNoUsableAdapter.
const ErrorExitCode kErrorExitCodes[] = {
    {D3DAPPERR_NODIRECT3D, kExitNoDirect3D},
    {D3DAPPERR_NOCOMPATIBLEDEVICES, kExitNoUsableAdapter},
    {D3DAPPERR_NOHARDWAREDEVICE, kExitNoUsableAdapter},
    {D3DERR_OUTOFVIDEOMEMORY, kExitDeviceCreation},
    {E_OUTOFMEMORY, kExitDeviceCreation},
    {D3DAPPERR_NOWALLPAPERHOST, kExitNoWallpaperHost},
};
}  // namespace

// Scans kErrorExitCodes for the code. D3DAPPERR_RESETFAILED, for example, has a text but no entry
// there, so it gives kExitRunFailed.
UINT ExitCodeForError(HRESULT code)
{
    for (const ErrorExitCode& entry : kErrorExitCodes)
    {
        if (entry.code == code)
            return entry.exitCode;
    }
    return kExitRunFailed;
}

// ---------------------------------------------------------------- error boxes

std::string CD3DApplication::ErrorMessageText(HRESULT code)
{
    // The first entry with a matching code wins. A code without an entry falls through to the
    // generic text, which is not translated.
    for (const ErrorText& entry : kErrorTexts)
    {
        if (entry.code == code)
            return entry.translated ? TranslateText(entry.text) : std::string(entry.text);
    }
    return "Generic application error. Enable\ndebug output for detailed information.";
}

// Shows the box, then asks the main window to close, and hands the code back so that a caller can
// return it directly. The call blocks until the user dismisses the box.
HRESULT CD3DApplication::ShowErrorMessage(HRESULT code)
{
    const std::string text = ErrorMessageText(code) + "\n\n" + TranslateText("This screensaver will now exit.");
    LogPrintf(GetMainLog(), "Error box: %s\n", text.c_str());
    // The box ends the run, and the run then ends as a failure.
    NoteFailureExitCode(ExitCodeForError(code));
    D3DAppSystem().ShowMessageBox(text.c_str(), m_strWindowTitle, MB_ICONERROR);
    // Without a window there is nothing to close, and the returned code is all the caller gets.
    // With one, the close is posted rather than sent, so the window is still there when this
    // method returns and is torn down later through CloseSequence.
    if (m_hWnd)
    {
        m_bActive = false;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return code;
}

// ---------------------------------------------------------------- window procedure

LRESULT CD3DApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window attached to the desktop has its own rules and skips everything below, including the
    // input handling that calls OnUserActivity.
    if (m_bAttachedToDesktop)
        return AttachedWindowProc(window, message, wParam, lParam);
    switch (message)
    {
    case WM_SETCURSOR:
        // Returning TRUE ends the cursor processing, so the default procedure can't put the class
        // cursor back. In wallpaper mode, or when the cursor is wanted, it stays as it is.
        if (m_bActive && m_bStarted && !m_bWindowed)
        {
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_NCHITTEST:
        // Full screen, every point counts as client area, so no border or caption can be grabbed.
        if (!m_bWindowed)
            return HTCLIENT;
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnUserActivity(window);
        break;
    case WM_MOUSEMOVE:
    {
        const POINT position{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Windows can send WM_MOUSEMOVE without the mouse having moved, for instance when a window
        // appears under the pointer. So the first position is only remembered, and later ones
        // count as activity only if they differ: 400,300 is stored, a second 400,300 is ignored,
        // and 401,300 calls OnUserActivity.
        if (!m_bMousePositionKnown)
        {
            m_bMousePositionKnown = true;
            m_lastMousePosition = position;
        }
        else if (position.x != m_lastMousePosition.x || position.y != m_lastMousePosition.y)
        {
            m_lastMousePosition = position;
            OnUserActivity(window);
        }
        break;
    }
    case WM_SYSCOMMAND:
        if (wParam == SC_SIZE || wParam == SC_MOVE || wParam == SC_KEYMENU)
        {
            // Full screen, sizing, moving and the keyboard menu are swallowed; a windowed run
            // leaves them to the default procedure.
            if (!m_bWindowed)
                return TRUE;
            break;
        }
        if (wParam == SC_MONITORPOWER)
        {
            LogPrintf(GetMainLog(), "SC_MONITORPOWER received.\n");
            // A negative countdown is what MonitorPowerOffStep takes as the sign to switch off. If
            // the power-off event exists, that step sets the countdown from the event instead. The
            // message still goes on to the default procedure.
            m_fMonitorPowerOffCountdown = -1.0f;
        }
        break;
    case WM_POWERBROADCAST:
        // TRUE agrees to the suspend.
        if (wParam == PBT_APMQUERYSUSPEND)
            return TRUE;
        if (wParam == PBT_APMRESUMESUSPEND)
        {
            OnResumeFromSuspend();
            return TRUE;
        }
        // For this event lParam points to the setting that changed; OnPowerSettingChange checks it
        // before reading.
        if (wParam == PBT_POWERSETTINGCHANGE)
            OnPowerSettingChange(reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam));
        break;
    case WM_CLOSE:
        // CloseSequence destroys the window itself, so the default procedure must not see this
        // message as well.
        return CloseSequence(window);
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Keeps a window attached to the desktop passive: it takes no focus or activation, holds its place
// in the window order and lets the mouse through. Closing works as for any other window.
LRESULT CD3DApplication::AttachedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCPAINT:
        return 0;
    case WM_PAINT:
        // Without this the update region would stay invalid and Windows would keep producing
        // WM_PAINT.
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero tells Windows the background is done, so nothing is painted over the picture.
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_WINDOWPOSCHANGING:
        // The flags are changed in the caller's structure, which is how this message takes an
        // answer; moves and size changes still go through.
        if (lParam)
            reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
    case WM_NCHITTEST:
        // Hands the hit test on to the windows of the same thread that lie underneath.
        return HTTRANSPARENT;
    case WM_CLOSE:
        return CloseSequence(window);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Tears down the run for whichever window got WM_CLOSE, the main one or one made for a monitor.
// The environment goes first, while the window it may depend on still exists; the quit message
// comes last and ends the message loop.
LRESULT CD3DApplication::CloseSequence(HWND window)
{
    DestroyEnvironment();
    // Takes back the screensaver flag that SetupPowerManagement set.
    D3DAppSystem().SystemParameters(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    DestroyWindow(window);
    // The handle is dead after DestroyWindow. Clearing each stored copy keeps later code from
    // using it; ShowErrorMessage, for example, posts no close once m_hWnd is null.
    if (window == m_hWnd)
        m_hWnd = nullptr;
    for (UINT i = 0; i < m_dwNumMonitors; ++i)
    {
        if (m_Monitors[i].window == window)
            m_Monitors[i].window = nullptr;
    }
    // The quit code is zero even after an error; a failure is recorded separately through
    // NoteFailureExitCode.
    PostQuitMessage(0);
    return 0;
}

// ---------------------------------------------------------------- power

void CD3DApplication::SetupPowerManagement(float idleSeconds)
{
    CD3DAppSystem& system = D3DAppSystem();
    // Wallpaper mode only follows the monitor's state and sets up no countdowns. It prefers
    // notifications, which arrive as WM_POWERBROADCAST, and opens the monitor device for
    // CheckMonitorPower to poll only if registering fails.
    if (m_bWallpaperMode)
    {
        m_hPowerNotify = system.RegisterMonitorPowerNotification(m_hWnd);
        LogPrintf(GetMainLog(), m_hPowerNotify ? "Register power setting notifications SUCCESSFUL\n"
                                               : "Register power setting notifications FAILED\n");
        if (!m_hPowerNotify)
        {
            HANDLE device = system.OpenMonitorDevice();
            if (device == INVALID_HANDLE_VALUE)
            {
                LogPrintf(GetMainLog(), "Get monitor device handle FAILED\n");
                // Stored as null because CheckMonitorPower tests the handle against null, and
                // INVALID_HANDLE_VALUE would pass that test.
                m_hMonitorDevice = nullptr;
            }
            else
            {
                LogPrintf(GetMainLog(), "Get monitor device handle SUCCESSFUL\n");
                m_hMonitorDevice = device;
            }
        }
        return;
    }

    system.SystemParameters(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    UINT monitorTimeout = 0;
    // This setting is the fallback value, kept if the power policy below can't be read.
    if (!system.SystemParameters(SPI_GETPOWEROFFTIMEOUT, 0, &monitorTimeout, 0))
        monitorTimeout = 0;
    m_dwMonitorPowerOffTimeout = monitorTimeout;
    // The user has already been idle for a while, so that time is taken off: a timeout of 600
    // seconds with 240 idle leaves 360. If the idle time is longer than the timeout, the countdown
    // starts negative. A timeout of zero gives a countdown of zero.
    m_fMonitorPowerOffCountdown = monitorTimeout ? static_cast<float>(monitorTimeout) - idleSeconds : 0.0f;
    LogPrintf(GetMainLog(), "PM: current idle timeout: %f\n", idleSeconds);
    LogPrintf(GetMainLog(), "PM: MonitorPowerOffTimeOut: %i\n", static_cast<int>(monitorTimeout));
    if (m_hMonitorPowerTimerStopEvent)
        LogPrintf(GetMainLog(), "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrintf(GetMainLog(), "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrintf(GetMainLog(), "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrintf(GetMainLog(), "PM: Found m_hMonitorPowerOffEvent\n");

    POWER_POLICY policy{};
    // The policy knows separate timeouts for mains and battery, so it replaces the value read
    // above. On failure that value stands and the system idle timeout is left as it was.
    if (const DWORD error = system.GetPowerPolicy(policy))
    {
        LogPrintf(GetMainLog(), "PM: GetCurrentPowerPolicies call failed! Error code: %u\n",
                  static_cast<unsigned>(error));
    }
    else
    {
        const USER_POWER_POLICY& user = policy.user;
        LogPrintf(GetMainLog(), "PM: IdleAc.Action: %u\n", static_cast<unsigned>(user.IdleAc.Action));
        LogPrintf(GetMainLog(), "PM: IdleDc.Action: %u\n", static_cast<unsigned>(user.IdleDc.Action));
        LogPrintf(GetMainLog(), "PM: IdleAc.Flags: %u\n", static_cast<unsigned>(user.IdleAc.Flags));
        LogPrintf(GetMainLog(), "PM: IdleDc.Flags: %u\n", static_cast<unsigned>(user.IdleDc.Flags));
        LogPrintf(GetMainLog(), "PM: IdleAc.EventCode: %u\n", static_cast<unsigned>(user.IdleAc.EventCode));
        LogPrintf(GetMainLog(), "PM: IdleDc.EventCode: %u\n", static_cast<unsigned>(user.IdleDc.EventCode));
        LogPrintf(GetMainLog(), "PM: IdleTimeoutAc: %u\n", static_cast<unsigned>(user.IdleTimeoutAc));
        LogPrintf(GetMainLog(), "PM: IdleTimeoutDc: %u\n", static_cast<unsigned>(user.IdleTimeoutDc));
        LogPrintf(GetMainLog(), "PM: VideoTimeoutAc: %u\n", static_cast<unsigned>(user.VideoTimeoutAc));
        LogPrintf(GetMainLog(), "PM: VideoTimeoutDc: %u\n", static_cast<unsigned>(user.VideoTimeoutDc));
        // The mains values are taken first and replaced only when the line status is 0, meaning
        // battery. An unknown status or a failed query therefore keeps them. With 900 seconds on
        // mains and 300 on battery, an unplugged machine uses 300, and 60 seconds already idle
        // leave 240.
        m_dwMonitorPowerOffTimeout = user.VideoTimeoutAc;
        m_dwSystemIdleTimeout = user.IdleTimeoutAc;
        SYSTEM_POWER_STATUS status{};
        if (const DWORD statusError = system.GetPowerStatus(status))
        {
            LogPrintf(GetMainLog(), "PM: GetSystemPowerStatus call failed! Error code: %u\n",
                      static_cast<unsigned>(statusError));
        }
        else
        {
            LogPrintf(GetMainLog(), "PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
            if (status.ACLineStatus == 0)
            {
                m_dwMonitorPowerOffTimeout = user.VideoTimeoutDc;
                m_dwSystemIdleTimeout = user.IdleTimeoutDc;
            }
        }
        m_fMonitorPowerOffCountdown =
            m_dwMonitorPowerOffTimeout ? static_cast<float>(m_dwMonitorPowerOffTimeout) - idleSeconds : 0.0f;
        m_fSystemIdleCountdown = m_dwSystemIdleTimeout ? static_cast<float>(m_dwSystemIdleTimeout) - idleSeconds : 0.0f;
    }

    // Must come after both sources of the timeout, or they would overwrite the zeros. The system
    // idle countdown is not affected.
    if (m_bDisableMonitorSleep)
    {
        m_dwMonitorPowerOffTimeout = 0;
        m_fMonitorPowerOffCountdown = 0.0f;
        LogPrintf(GetMainLog(), "PM: Disabling monitor sleep mode\n");
    }
}

// Decides whether the monitor should go off now and, if so, does it once. When the power-off event
// exists, its state alone sets the countdown; otherwise the countdown falls by the application
// time passed since the last call. A negative result starts the switch-off, which OnUserActivity
// later reverses.
void CD3DApplication::MonitorPowerOffStep()
{
    CD3DAppSystem& system = D3DAppSystem();
    const float now = system.ApplicationTime();
    // The first call has no earlier time to compare with, so it counts zero seconds.
    if (!m_bMonitorStepTimeKnown)
    {
        m_bMonitorStepTimeKnown = true;
        m_fLastMonitorStepTime = now;
    }
    if (m_hMonitorPowerOffEvent)
    {
        // A zero wait only polls the event and doesn't hold up the frame.
        const DWORD wait = WaitForSingleObject(m_hMonitorPowerOffEvent, 0);
        if (wait == WAIT_OBJECT_0)
        {
            m_fMonitorPowerOffCountdown = -1.0f;
            LogPrintf(GetMainLog(), "PM: m_hMonitorPowerOffEvent is signaling\n");
        }
        else if (wait == WAIT_TIMEOUT)
        {
            // Any value that isn't negative would do; it keeps the test below from switching off
            // while the event is unsignaled.
            m_fMonitorPowerOffCountdown = 1.0f;
        }
    }
    else
    {
        m_fMonitorPowerOffCountdown -= now - m_fLastMonitorStepTime;
    }
    m_fLastMonitorStepTime = now;

    if (m_bMonitorTurnedOff || m_fMonitorPowerOffCountdown >= 0.0f)
        return;
    LogPrintf(GetMainLog(), "PM: sending SC_MONITORPOWER\n");
    // The countdown can stay negative on later calls, so this flag is what stops the switch-off
    // from being repeated. OnUserActivity clears it.
    m_bMonitorTurnedOff = true;
    ClearAndPresentBlack();
    SendMessageA(m_hWnd, WM_USER, 1, 0);
    // Both clocks stand still while the monitor is off, so animation time doesn't jump ahead when
    // OnUserActivity starts them again.
    system.StopApplicationTimer();
    m_pGlobalTimer->Pause();
    system.BroadcastMonitorOff();
    m_bActive = false;
    SignalIfOpen(m_hMonitorPowerTimerStopEvent);
    OnMonitorPowerChanged(false);
}

void CD3DApplication::ClearAndPresentBlack()
{
    // Drawing on a lost device crashes under Wine; a lost device shows nothing anyway.
    if (!m_pd3dDevice || m_pd3dDevice->TestCooperativeLevel() != D3D_OK)
        return;
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (m_bMultiHead)
        CopyToOtherMonitors();
    // Presenting goes through the swap chain because the device's own Present takes no flags, and
    // D3DPRESENT_DONOTWAIT is needed here. GetSwapChain adds a reference, released at the end.
    IDirect3DSwapChain9* chain = nullptr;
    if (FAILED(m_pd3dDevice->GetSwapChain(0, &chain)))
        return;
    HRESULT hr;
    for (;;)
    {
        hr = chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT);
        // Only a busy device is worth another try, after a millisecond's pause. Success or any
        // other error, such as a device lost meanwhile, ends the loop.
        if (hr != D3DERR_WASSTILLDRAWING)
            break;
        SleepMilliseconds(1);
    }
    chain->Release();
}

// Counts down to system sleep, then queues the close of the program and suspends the machine. If
// suspending fails it tries to hibernate.
void CD3DApplication::SystemSleepStep()
{
    CD3DAppSystem& system = D3DAppSystem();
    // With the monitor off there is nothing to draw, so the loop is slowed to about two rounds a
    // second.
    if (m_bMonitorTurnedOff)
        SleepMilliseconds(500);
    // The application clock won't do here: MonitorPowerOffStep stops it, while this countdown has
    // to go on with the monitor off.
    const DWORD now = system.TimeGetTime();
    if (!m_bSystemStepTickKnown)
    {
        m_bSystemStepTickKnown = true;
        m_dwLastSystemStepTick = now;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 512 milliseconds, or 0.512 seconds.
    m_fSystemIdleCountdown -= static_cast<float>(static_cast<DWORD>(now - m_dwLastSystemStepTick) * 0.001);
    m_dwLastSystemStepTick = now;
    if (m_fSystemIdleCountdown >= 0.0f)
        return;

    m_bActive = false;
    // Posted, so the close only waits in the queue and the suspend request below goes out first.
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    LogPrintf(GetMainLog(), "PM: executing SetSuspendState\n");
    if (const DWORD error = system.SuspendSystem())
    {
        LogPrintf(GetMainLog(), "PM: SetSuspendState call failed! Error code: %u\n", static_cast<unsigned>(error));
        if (const DWORD hibernateError = system.HibernateSystem())
        {
            LogPrintf(GetMainLog(), "PM: SetSystemPowerState call failed! Error code: %u\n",
                      static_cast<unsigned>(hibernateError));
            // Neither way worked. Zero stands for no timeout, as in SetupPowerManagement, and
            // OnUserActivity will then reload the countdown with zero.
            m_dwSystemIdleTimeout = 0;
        }
    }
}

// Restarts both countdowns at their full timeouts. If MonitorPowerOffStep had switched the monitor
// off, it also undoes that step's state: the active flag, both clocks and the off flag.
void CD3DApplication::OnUserActivity(HWND window)
{
    m_fMonitorPowerOffCountdown = static_cast<float>(m_dwMonitorPowerOffTimeout);
    m_fSystemIdleCountdown = static_cast<float>(m_dwSystemIdleTimeout);
    if (!m_bMonitorTurnedOff)
    {
        SignalIfOpen(m_hMonitorPowerTimerRestartEvent);
        return;
    }
    LogPrintf(GetMainLog(), "PM: monitor power on\n");
    m_bActive = true;
    m_bMonitorTurnedOff = false;
    SendMessageA(window, WM_USER, 0, 0);
    D3DAppSystem().StartApplicationTimer();
    m_pGlobalTimer->Resume();
    SignalIfOpen(m_hMonitorPowerTimerStartEvent);
}

void CD3DApplication::OnPowerSettingChange(const POWERBROADCAST_SETTING* setting)
{
    // Other power settings arrive by the same message. The length check makes sure there are four
    // bytes to copy.
    if (!setting || !IsEqualGUID(setting->PowerSetting, kMonitorPowerOn) || setting->DataLength < sizeof(DWORD))
        return;
    DWORD value = 0;
    std::memcpy(&value, setting->Data, sizeof(value));
    // Acts only on a change, so a repeated value does nothing: 0 while the monitor already counts
    // as off is ignored, as is any value other than 0 and 1.
    if (value == 0 && m_bMonitorOn)
        SetMonitorPowerState(false, "PBT_POWERSETTINGCHANGE received: Monitor Off\n", true);
    else if (value == 1 && !m_bMonitorOn)
        SetMonitorPowerState(true, "PBT_POWERSETTINGCHANGE received: Monitor On\n", true);
}

// The one place where wallpaper mode changes its monitor state. Callers check first that the state
// really differs, which keeps starts and stops of the two clocks paired. OnMonitorPowerChanged is
// called for notifications but not for polled changes.
void CD3DApplication::SetMonitorPowerState(bool on, const char* logLine, bool notify)
{
    LogPrintf(GetMainLog(), "%s", logLine);
    m_bMonitorOn = on;
    if (on)
    {
        D3DAppSystem().StartApplicationTimer();
        m_pGlobalTimer->Resume();
    }
    else
    {
        D3DAppSystem().StopApplicationTimer();
        m_pGlobalTimer->Pause();
    }
    m_bActive = on;
    if (notify)
        OnMonitorPowerChanged(on);
}

void CD3DApplication::CheckMonitorPower()
{
    // Polling is the fallback: it runs only if registering for notifications failed and the
    // monitor device could be opened.
    if (m_hPowerNotify || !m_hMonitorDevice)
        return;
    BOOL on = TRUE;
    // A failed query keeps the last known state.
    if (!D3DAppSystem().GetDevicePowerState(m_hMonitorDevice, on))
        return;
    if (!on && m_bMonitorOn)
        SetMonitorPowerState(false, "GetDevicePowerState: Monitor Off\n", false);
    else if (on && !m_bMonitorOn)
        SetMonitorPowerState(true, "GetDevicePowerState: Monitor On\n", false);
}

// A screensaver run may always draw. Wallpaper mode pauses while the monitor is off or a
// screensaver is running, since its picture can't be seen then.
bool CD3DApplication::IsRenderingAllowed()
{
    if (!m_bWallpaperMode)
        return true;
    if (!m_bMonitorOn)
        return false;
    BOOL running = FALSE;
    // If the query fails, the answer is not used and drawing goes on.
    if (D3DAppSystem().SystemParameters(SPI_GETSCREENSAVERRUNNING, 0, &running, 0) && running)
        return false;
    return true;
}

bool CD3DApplication::IsFrameDue()
{
    return m_frameLimiter.IsFrameDue(m_fFrameRateCap);
}
