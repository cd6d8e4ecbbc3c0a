// The application frame: construction, start-up, teardown and destruction.
// Adapters are in D3DAppAdapters.cpp, monitors, windows and the device in
// D3DAppDevice.cpp, window messages and power management in
// D3DAppMessages.cpp, testing mode in D3DAppTestingMode.cpp, the loop and
// frame drawing in D3DAppLoop.cpp.
#include "D3DApplication/d3dapp.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Wallpaper/RenderToDesktop.h"
#include "Report/CrashCapture.h"
#include "Report/GoogleAnalytics4.h"
#include "Report/UsageIdentity.h"
#include "Graphics/Images/ManagedTexture.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/RenderToTexture.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

// Carries one application object from the command line to an exit code. The constructor reads the
// testing-mode switch and enters the object in CurrentApplication, through which StaticWindowProc
// finds it. CreateAndRun calls Create, which builds in a fixed order (Direct3D object, adapters,
// monitors, window, settings, device), and goes on to Run only when that succeeded; otherwise it
// returns the first failure code noted. DestroyEnvironment takes a running application down
// through its virtual operations, and the destructor frees what is left. Both rely on released
// pointers being set to null, so that nothing is released twice.
CD3DApplication* CurrentApplication = nullptr;
HINSTANCE AppInstanceHandle = nullptr;

namespace
{
const char kSourceName[] = "src\\D3DApplication\\d3dapp";
const char kTestingModeSwitch[] = "/TESTINGMODE=";

// Opens an existing event only and gives null when no process has made one of that name. FALSE
// keeps the handle from being inherited by child processes.
HANDLE OpenManagerEvent(DWORD access, const char* name)
{
    return OpenEventA(access, FALSE, name);
}

// Takes the handle by reference to leave null behind, so a second call on the same member does
// nothing.
void CloseIfOpen(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
}

// "N1,N2,N3": three runs of decimal digits, each a signed 32-bit value.
bool ParseTestingNumbers(const std::string& text, std::array<int, 3>& numbers)
{
    // The numbers are collected in a local array, so a refused text leaves the caller's array as
    // it was. "10,20,30" gives {10, 20, 30}; "10,20" fails in the third round, where a comma is
    // expected but the text has ended.
    std::array<int, 3> parsed{};
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < parsed.size(); ++i)
    {
        if (i > 0)
        {
            if (position == end || *position != ',')
                return false;
            ++position;
        }
        // from_chars would also take a sign: only digits are numbers here.
        if (position == end || *position < '0' || *position > '9')
            return false;
        // A value beyond the int range is reported as an error and not wrapped: 2147483647 is
        // taken, 2147483648 refused. Leading zeros are accepted, so "007" is 7.
        const auto result = std::from_chars(position, end, parsed[i]);
        if (result.ec != std::errc())
            return false;
        position = result.ptr;
    }
    // Text left after the third number refuses the whole value, as in "1,2,3x" or "1,2,3,4".
    if (position != end)
        return false;
    numbers = parsed;
    return true;
}

// The words of a command line: runs of characters between blanks, where a
// double-quoted part (a program path with blanks) stays inside its word.
std::vector<std::string> CommandLineWords(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : commandLine)
    {
        if (c == '"')
        {
            // The quote itself is dropped and only switches the mode, so "C:\My App\a.exe" /w in a
            // command line gives two words, the first with its blank and without quotes. A
            // backslash does not escape a quote.
            quoted = !quoted;
            // Set here as well, so that an empty pair of quotes still counts as a word.
            inWord = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t'))
        {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has an unspecified content, so it must be cleared before the
            // next word is collected.
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    // The last word has no blank behind it to end it. An unclosed quote also ends up here, with
    // everything up to the end of the line in its word.
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// What follows the switch name when the word is the testing-mode switch.
std::optional<std::string> TestingModeValue(const std::string& word)
{
    // sizeof counts the terminating zero too: 14 bytes, of which 13 are the switch name with its
    // equals sign.
    const std::size_t nameLength = sizeof(kTestingModeSwitch) - 1;
    if (word.size() < nameLength || lstrcmpiA(word.substr(0, nameLength).c_str(), kTestingModeSwitch) != 0)
        return std::nullopt;
    // The result may be an empty string, which differs from nullopt: a bare "/TESTINGMODE=" still
    // names the switch, and ParseTestingNumbers then refuses its value.
    return word.substr(nameLength);
}
}  // namespace

LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Without an application object, before its construction or once the destructor has begun,
    // messages get the default handling.
    if (CurrentApplication)
        return CurrentApplication->WindowProc(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

bool HasCommandLineSwitch(const std::string& commandLine, const char* name)
{
    for (const std::string& word : CommandLineWords(commandLine))
    {
        // CommandLineWords has already removed the quotes, so a switch typed inside quotes matches
        // too.
        if (lstrcmpiA(word.c_str(), name) == 0)
            return true;
    }
    return false;
}

bool ParseTestingMode(const std::string& commandLine, std::array<int, 3>& numbers)
{
    for (const std::string& word : CommandLineWords(commandLine))
    {
        const std::optional<std::string> value = TestingModeValue(word);
        // A malformed switch does not end the search: with "/TESTINGMODE=x /TESTINGMODE=1,2,3" the
        // second word supplies the numbers. The first well-formed one wins.
        if (value && ParseTestingNumbers(*value, numbers))
            return true;
    }
    return false;
}

bool NamesTestingMode(const std::string& commandLine)
{
    const std::vector<std::string> words = CommandLineWords(commandLine);
    return std::any_of(words.begin(), words.end(),
                       [](const std::string& word) { return TestingModeValue(word).has_value(); });
}

CD3DApplication::CD3DApplication(const std::string& commandLine)
{
    CurrentApplication = this;
    m_bTestingMode = ParseTestingMode(commandLine, m_testingNumbers);
    // Malformed means that the switch was named but no word of it could be parsed. The constructor
    // only records this; Create turns it into a failure through RefuseMalformedTestingMode.
    m_bTestingModeMalformed = !m_bTestingMode && NamesTestingMode(commandLine);
    if (m_bTestingModeMalformed)
        LogPrintf(GetMainLog(), "Testing mode refused: it needs three numbers that fit 32 bits\n");
    // The global timer must be the fixed-step one before anybody asks for it.
    if (m_bTestingMode)
        EnableFixedStepTime();
    m_pGlobalTimer = GetGlobalTimer();
    m_pFrameTimer = std::make_unique<CMultimediaTimer>();

    // The screensaver manager is an outside process: its events are used when
    // it runs and never created here.
    m_hMonitorPowerTimerStopEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Quorvatek screensaver manager event stop timer");
    m_hMonitorPowerTimerStartEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Quorvatek screensaver manager event start timer");
    m_hMonitorPowerTimerRestartEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Quorvatek screensaver manager event restart timer");
    // This event is opened for waiting only, while the three timer events above are opened for
    // setting and resetting only.
    m_hMonitorPowerOffEvent = OpenManagerEvent(SYNCHRONIZE, "Quorvatek screensaver manager event monitor power off");
}

CD3DApplication::~CD3DApplication()
{
    // Windows destroyed below must not reach a half-destroyed object.
    if (CurrentApplication == this)
        CurrentApplication = nullptr;

    CloseIfOpen(m_hMonitorPowerTimerStopEvent);
    CloseIfOpen(m_hMonitorPowerTimerStartEvent);
    CloseIfOpen(m_hMonitorPowerTimerRestartEvent);
    CloseIfOpen(m_hMonitorPowerOffEvent);
    if (m_hPowerNotify && D3DAppSystem().UnregisterPowerNotification(m_hPowerNotify))
        m_hPowerNotify = nullptr;
    if (m_hMonitorDevice)
    {
        D3DAppSystem().CloseMonitorDevice(m_hMonitorDevice);
        m_hMonitorDevice = nullptr;
    }
    m_pAnalytics.reset();
    m_pFrameTimer.reset();
    // The desktop textures and the shader belong to the device, so they go before it.
    ReleaseDesktopRenderingResources();
    m_pRenderToDesktop.reset();
    m_pSplashRenderTarget.reset();

    // Whatever DestroyEnvironment did not get to (a failed start, testing mode).
    ReleaseAdditionalSwapChains();
    // A device that still exists here is released without ReleaseDeviceResources or
    // DestroyDeviceObjects: the derived part of the object is already gone, so its overrides can
    // no longer be reached.
    if (m_pd3dDevice)
        ReleaseDevice();
    if (m_pD3D)
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
    for (UINT i = 0; i < m_dwNumMonitors; ++i)
    {
        HWND window = m_Monitors[i].window;
        // A monitor entry may hold the main window itself, which is left for the step after the
        // loop. IsWindow skips windows that were already destroyed by other means.
        if (window && window != m_hWnd && IsWindow(window))
            DestroyWindow(window);
        m_Monitors[i].window = nullptr;
    }
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

void CD3DApplication::InternalError(int line)
{
    // Only logs and calls the hook; it does not end the run, so the caller decides how to go on.
    LogPrintf(GetMainLog(), "Error in %s, line %u\n", kSourceName, static_cast<unsigned>(line));
    // The crash hook offers a report of the failed start (the shell fills it).
    if (CrashHook)
        CrashHook();
}

void CD3DApplication::NoteFailureExitCode(UINT code)
{
    // When Create notes 2 for a missing adapter, the later 13 from CreateAndRun does not replace
    // it. 0 stands for no failure and so cannot be noted as one.
    if (m_failureExitCode == 0)
        m_failureExitCode = code;
}

bool CD3DApplication::RefuseMalformedTestingMode()
{
    if (!m_bTestingModeMalformed)
        return false;
    NoteFailureExitCode(kExitBadTestingMode);
    return true;
}

void CD3DApplication::ExitOnStartupFailure(UINT code)
{
    NoteFailureExitCode(code);
    // Tells HandleInitDeviceFailure that the exit was already requested, so a failure inside
    // InitDevice is not reported a second time while the error travels back up.
    m_bStartupExitRequested = true;
    LogPrintf(GetMainLog(), "Start-up failed: exiting with code %u\n", code);
    GetMainLog().SetLineBudget(-1);
    D3DAppSystem().ExitProcess(code);
}

int CD3DApplication::CreateAndRun(HINSTANCE instance)
{
    // Nothing is undone here when Create fails halfway; the destructor releases whatever was made
    // by then.
    if (SUCCEEDED(Create(instance)))
        return Run();
    // Whatever the failure was, the one who started the program learns of it.
    NoteFailureExitCode(kExitStartupFailed);
    LogPrintf(GetMainLog(), "Start-up failed: exiting with code %u\n", m_failureExitCode);
    return static_cast<int>(m_failureExitCode);
}

HRESULT CD3DApplication::Create(HINSTANCE instance)
{
    CD3DAppSystem& system = D3DAppSystem();
    AppInstanceHandle = instance;
    if (RefuseMalformedTestingMode())
        return E_INVALIDARG;

    float idleSeconds = 0.0f;
    DWORD lastInput = 0;
    // On an error the idle time stays 0. Otherwise the unsigned 32-bit difference stays right
    // across a wrap of the tick counter: tick 5 minus last input 4294967291 is 10 ms, or 0.01
    // seconds.
    if (const DWORD error = system.LastInputTick(lastInput))
        LogPrintf(GetMainLog(), "PM: GetLastInputInfo call failed! Error code: %u\n", static_cast<unsigned>(error));
    else
        idleSeconds = static_cast<float>(static_cast<DWORD>(system.TickCount() - lastInput) * 0.001);

    UINT period = 0;
    if (system.MinimumTimerPeriod(period))
    {
        m_timerResolution = period;
        LogPrintf(GetMainLog(), "Multimedia timer resolution: %u\n", period);
    }
    else
    {
        m_timerResolution = 0;
    }

    system.LogSystemInformation();

    m_pD3D = system.CreateDirect3D();
    if (!m_pD3D)
    {
        ShowErrorMessage(D3DAPPERR_NODIRECT3D);
        return E_FAIL;
    }

    const HRESULT enumerated = EnumerateAdapters();
    if (enumerated == D3DAPPERR_NOCOMPATIBLEDEVICES)
    {
        LogPrintf(GetMainLog(), "\nNo hardware-accelerated Direct3D devices");
        // The adapters are listed in the log before m_pD3D is released, because their identifiers
        // are read through it.
        const UINT adapterCount = m_pD3D->GetAdapterCount();
        for (UINT adapter = 0; adapter < adapterCount; ++adapter)
        {
            LogPrintf(GetMainLog(), "\n");
            LogPrintf(GetMainLog(), "\nDevice %u:", adapter);
            LogPrintf(GetMainLog(), "\n");
            D3DADAPTER_IDENTIFIER9 identifier{};
            m_pD3D->GetAdapterIdentifier(adapter, 0, &identifier);
            LogAdapterIdentifier(identifier);
        }
        m_pD3D->Release();
        m_pD3D = nullptr;
        ShowErrorMessage(D3DAPPERR_NOHARDWAREDEVICE);
        ExitOnStartupFailure(kExitNoUsableAdapter);
        return D3DAPPERR_NOHARDWAREDEVICE;
    }
    if (FAILED(enumerated))
        InternalError(__LINE__);

    EnumerateMonitors();
    m_d3dCaps = m_Adapters[0].devices[0].caps;

    if (m_bWallpaperMode)
    {
        // Wallpaper mode switches off black screens and multi-head in either case. The chosen
        // adapter survives only when attaching to the desktop is possible; otherwise it becomes 0.
        m_bAttachedToDesktop = system.CanAttachToDesktop();
        if (!m_bAttachedToDesktop)
            m_dwAdapter = 0;
        m_bBlackScreens = false;
        m_bMultiHead = false;
    }
    // Direct3D 9 reports a group size above 1 only for the master adapter of a multi-head card; an
    // ordinary adapter reports 1 and a subordinate head 0.
    if (m_d3dCaps.NumberOfAdaptersInGroup <= 1)
        m_bMultiHead = false;
    // The main adapter must name a monitor and an adapter record.
    if (m_dwAdapter >= m_dwNumMonitors || m_dwAdapter >= m_dwNumAdapters)
        m_dwAdapter = 0;

    // A window already stored in m_hWnd is kept. The later null test catches a CreateMainWindow
    // that reports success without leaving a window.
    if (!m_hWnd)
    {
        const HRESULT created = CreateMainWindow(instance);
        if (FAILED(created))
            return created;
    }
    if (m_pD3D)
        LogDeviceCaps();

    m_hWndFocus = m_hWnd;
    if (!m_hWnd)
    {
        LogPrintf(GetMainLog(), "Failed to create window.\n");
        ExitOnStartupFailure(kExitNoMainWindow);
        return E_FAIL;
    }
    m_dwWindowStyle = static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);

    const HRESULT chosen = ChooseInitialSettings();
    if (FAILED(chosen))
    {
        // Released and set to null here, so the destructor does not release it again. The window
        // stays for the destructor.
        m_pD3D->Release();
        m_pD3D = nullptr;
        InternalError(__LINE__);
        // Without Direct3D no device can be made.
        return chosen;
    }

    const HRESULT device = InitDevice();
    if (FAILED(device))
    {
        HandleInitDeviceFailure(device);
        return device;
    }

    if (!IsAnalyticsDisabled())
        InitAnalytics();
    SetupPowerManagement(idleSeconds);
    system.StartApplicationTimer();
    // Set last, so IsStarted answers true only after the device, power management and the
    // application timer have been set up.
    m_bStarted = true;
    return S_OK;
}

void CD3DApplication::HandleInitDeviceFailure(HRESULT result)
{
    if (m_bStartupExitRequested)
        return;
    // Resetting to windowed mode takes an existing device out of exclusive full screen before an
    // error box appears.
    m_d3dpp.Windowed = TRUE;
    if (m_pd3dDevice)
        m_pd3dDevice->Reset(&m_d3dpp);
    // CloseWindow minimizes the window and does not destroy it; the handle stays valid for the
    // destructor.
    if (m_hWnd)
        CloseWindow(m_hWnd);
    // Running out of memory gets its own error box, a lost device passes without a report, and
    // other results go to InternalError. Each of them then leads to the same exit code.
    if (result == D3DERR_OUTOFVIDEOMEMORY || result == E_OUTOFMEMORY)
        ShowErrorMessage(result);
    else if (result != D3DERR_DEVICELOST)
        InternalError(__LINE__);
    ExitOnStartupFailure(kExitDeviceCreation);
}

HRESULT CD3DApplication::DestroyEnvironment()
{
    GetMainLog().SetLineBudget(-1);
    // Cleared before the teardown steps, because ShowWindow and UpdateWindow below can call the
    // window procedure directly and it must not find the application marked active.
    m_bActive = false;
    m_bStarted = false;
    if (m_pd3dDevice)
    {
        // The application gives up its resources while the device still exists. Without a device
        // this whole block is skipped, m_pD3D is left to the destructor, and FinalCleanup still
        // runs.
        ReleaseDeviceResources();
        DestroyDeviceObjects();
        if (m_bResetAtTeardown)
            m_pd3dDevice->Reset(&m_d3dpp);
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
        ReleaseAdditionalSwapChains();
        ReleaseDesktopRenderingResources();
        LogPrintf(GetMainLog(), "Release m_pd3dDevice\n");
        ReleaseDevice();
        LogPrintf(GetMainLog(), "Release m_pD3D\n");
        if (m_pD3D)
            m_pD3D->Release();
        m_pD3D = nullptr;
    }
    LogPrintf(GetMainLog(), "FinalCleanup\n");
    return FinalCleanup();
}

void CD3DApplication::ReleaseDevice()
{
    // The shared depth buffers hold references of their own, and the state
    // manager must not keep a pointer to a released device.
    DepthBufferCache::Clear();
    // The state manager is shared by the process, so its pointer is cleared only when it names
    // this device.
    if (CRenderStateManager::Instance()->GetDevice() == m_pd3dDevice)
        CRenderStateManager::Instance()->SetDevice(nullptr);
    // Needs a device: the destructor and DestroyEnvironment both test the pointer before calling.
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
}

void CD3DApplication::ReleaseAdditionalSwapChains()
{
    for (WORD i = 0; i < m_additionalSwapChainCount; ++i)
    {
        if (m_additionalSwapChains[i])
            m_additionalSwapChains[i]->Release();
        m_additionalSwapChains[i] = nullptr;
    }
    // With the count at 0 a second call does nothing, which matters because the destructor calls
    // this again after DestroyEnvironment.
    m_additionalSwapChainCount = 0;
}
