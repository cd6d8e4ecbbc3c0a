// Index of this file:
//   set-up
//   CFakeSystem
//   CTestApp
//   CRecordingTimer
//   helpers
//   AppFixture
#include "AppTestSupport.h"

#include <algorithm>
#include <cstring>

#include "Devices/TestDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "System/WineWindows.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "Utils/TextSplit.h"

namespace AppTest
{
// ---------------------------------------------------------------- set-up

namespace
{
// Every test of this program runs in fixed-step time: frame pacing and the
// frame clocks then follow the global timer, which the fake sleeps move on.
class FixedStepEnvironment : public testing::Environment
{
public:
    // GoogleTest runs this once before the first test. PassTime checks for fixed-step time, so
    // without it the fake sleeps would leave the global timer where it is.
    void SetUp() override { EnableFixedStepTime(); }
};
// The variable exists only to register the environment during static initialisation, ahead of
// RUN_ALL_TESTS. GoogleTest takes ownership of the object, so nothing here deletes it.
testing::Environment* const g_fixedStep = testing::AddGlobalTestEnvironment(new FixedStepEnvironment);

// Before main, so that it comes before Wine first talks to the X server.
const bool g_unmanagedWindows = (TestSupport::UnmanagedWindowsUnderWine(), true);

}  // namespace

// ---------------------------------------------------------------- CFakeSystem

CFakeSystem::CFakeSystem()
{
    // The zeroed status would mean running on battery; 1 is mains power, so that is the default
    // for a test that sets nothing.
    powerStatus.ACLineStatus = 1;
}

CFakeSystem::~CFakeSystem() = default;

// Counts whole entries only: "Sleep(10)" does not match "Sleep(100)".
std::size_t CFakeSystem::Count(const std::string& entry) const
{
    return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), entry));
}

IDirect3D9* CFakeSystem::CreateDirect3D()
{
    if (realDirect3D)
        return CD3DAppSystem::CreateDirect3D();
    // The caller gets a reference of its own to release, as from Direct3DCreate9; without the
    // AddRef its Release would use up the one held by the ComPtr.
    if (direct3D)
        direct3D->AddRef();
    return direct3D.Get();
}

void CFakeSystem::LogSystemInformation()
{
    journal.push_back("LogSystemInformation");
}

// A scripted size of 0 stands for a failed query; bytes is then still set to 0.
HRESULT CFakeSystem::QueryVideoMemory(HMONITOR, DWORD& bytes)
{
    bytes = videoMemory;
    return videoMemory ? S_OK : E_FAIL;
}

// Follows the two levels of EnumDisplayDevicesA: a null device lists the adapters by index, and an
// adapter's name lists the monitors attached to it.
BOOL CFakeSystem::ListDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* out)
{
    if (realDisplays)
        return CD3DAppSystem::ListDisplayDevice(device, index, out);
    if (!device)
    {
        // FALSE past the last display is what ends a caller's enumeration loop.
        if (index >= displays.size())
            return FALSE;
        const FakeDisplay& display = displays[index];
        CopyText(out->DeviceName, sizeof(out->DeviceName), display.deviceName);
        CopyText(out->DeviceString, sizeof(out->DeviceString), display.adapterString);
        out->StateFlags = display.stateFlags;
        return TRUE;
    }
    for (const FakeDisplay& display : displays)
    {
        // Each display has exactly one monitor, so index 1 and above fall through to FALSE.
        // StateFlags is not written for a monitor.
        if (display.deviceName == device && index == 0)
        {
            CopyText(out->DeviceName, sizeof(out->DeviceName), display.deviceName + "\\Monitor0");
            CopyText(out->DeviceString, sizeof(out->DeviceString), display.monitorString);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CFakeSystem::EnumCurrentDisplaySettings(const char* device, DEVMODEA* out)
{
    if (realDisplays)
        return CD3DAppSystem::EnumCurrentDisplaySettings(device, out);
    // The first display with the name wins, so displays in one script need distinct names. Only
    // position, size and frequency are filled in; dmFields is left as the caller had it.
    for (const FakeDisplay& display : displays)
    {
        if (display.deviceName != device)
            continue;
        out->dmPosition.x = display.x;
        out->dmPosition.y = display.y;
        out->dmPelsWidth = display.width;
        out->dmPelsHeight = display.height;
        out->dmDisplayFrequency = display.frequency;
        return TRUE;
    }
    return FALSE;
}

// Matches the top left corner exactly and ignores the size, unlike the real call, which looks for
// overlap. With a second, non-primary display at x 1024, y 0, a rectangle starting at (1024, 0)
// gives FakeMonitor(1), and one starting at (1000, 0) gives null.
HMONITOR CFakeSystem::MonitorFromRect(const RECT& rect)
{
    if (realDisplays)
        return CD3DAppSystem::MonitorFromRect(rect);
    for (std::size_t i = 0; i < displays.size(); ++i)
    {
        const FakeDisplay& display = displays[i];
        // The primary display is the origin of the desktop, so it is found at (0, 0) whatever x
        // and y the script gives it.
        const bool primary = (display.stateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
        const LONG left = primary ? 0 : display.x;
        const LONG top = primary ? 0 : display.y;
        if (rect.left == left && rect.top == top)
            return FakeMonitor(static_cast<UINT>(i));
    }
    return nullptr;
}

// The tick is written even when an error is returned.
DWORD CFakeSystem::LastInputTick(DWORD& tick)
{
    tick = lastInputTick;
    return lastInputError;
}

bool CFakeSystem::MinimumTimerPeriod(UINT& period)
{
    period = 1;
    return true;
}

void CFakeSystem::PassTime(DWORD milliseconds)
{
    if (sleepAdvancesGlobalTimer && IsFixedStepTime())
    {
        CTimer* timer = GetGlobalTimer();
        // Milliseconds become seconds, so 250 moves the timer on by 0.25. The sum is made in
        // double and narrowed only for SetTime.
        timer->SetTime(static_cast<float>(timer->GetTime() + milliseconds * 0.001));
    }
}

// The hook runs last, so it sees the sleep already in the journal and the clock already moved; a
// test can end a loop from there.
void CFakeSystem::Sleep(DWORD milliseconds)
{
    sleeps.push_back(milliseconds);
    journal.push_back("Sleep(" + std::to_string(milliseconds) + ")");
    PassTime(milliseconds);
    if (onSleep)
        onSleep(milliseconds);
}

bool CFakeSystem::WaitForMessage(DWORD milliseconds)
{
    waits.push_back(milliseconds);
    journal.push_back("WaitForMessage(" + std::to_string(milliseconds) + ")");
    MSG msg;
    // PM_NOREMOVE leaves the message in the queue for the loop to fetch.
    const bool message = PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
    // Time passes only if the wait would have run its full length; a waiting message ends it at
    // once.
    if (!message)
        PassTime(milliseconds);
    if (onWait)
        onWait(milliseconds);
    // The answer was settled before the hook ran, so a message posted by onWait is reported by the
    // next wait, not by this one.
    return message;
}

int CFakeSystem::SystemMetric(int index)
{
    if (index == SM_CXSCREEN)
        return screenWidth;
    if (index == SM_CYSCREEN)
        return screenHeight;
    return 0;
}

bool CFakeSystem::IsKeyDown(int virtualKey)
{
    return std::find(keysDown.begin(), keysDown.end(), virtualKey) != keysDown.end();
}

// Only the factor is kept; neither the device nor the real display's gamma is touched.
void CFakeSystem::SetGammaRamp(IDirect3DDevice9*, DXUtil::GammaFunction, double factor)
{
    gammaFactors.push_back(factor);
}

bool CFakeSystem::TerminateProcessById(DWORD id, UINT exitCode)
{
    terminated.emplace_back(id, exitCode);
    return true;
}

DWORD CFakeSystem::StartProcess(const std::string& commandLine, DWORD waitMilliseconds)
{
    // Recorded whether or not startError makes the start fail; "a.exe" with 500 gives "a.exe wait
    // 500".
    startedProcesses.push_back(commandLine + " wait " + std::to_string(waitMilliseconds));
    return startError;
}

void CFakeSystem::OpenWithShell(const std::string& file, const char* parameters)
{
    // Null parameters add nothing, not even the separating space.
    shellOpens.push_back(file + (parameters ? std::string(" ") + parameters : std::string()));
}

void CFakeSystem::StartApplicationTimer()
{
    journal.push_back("StartApplicationTimer");
}

void CFakeSystem::StopApplicationTimer()
{
    journal.push_back("StopApplicationTimer");
}

BOOL CFakeSystem::SystemParameters(UINT action, UINT param, void* value, UINT)
{
    // Recorded before the switch, so actions answered with FALSE show up too.
    systemParameterActions.push_back(action);
    switch (action)
    {
    case SPI_SETSCREENSAVERRUNNING:
        journal.push_back(std::string("ScreensaverRunning(") + (param ? "TRUE" : "FALSE") + ")");
        return TRUE;
    case SPI_GETPOWEROFFTIMEOUT:
        // A refused query leaves the caller's value untouched.
        if (!powerOffTimeoutAnswers)
            return FALSE;
        *static_cast<UINT*>(value) = powerOffTimeout;
        return TRUE;
    case SPI_GETSCREENSAVERRUNNING:
        if (!screensaverQueryAnswers)
            return FALSE;
        *static_cast<BOOL*>(value) = screensaverRunning;
        return TRUE;
    default:
        return FALSE;
    }
}

// The result is a Win32 error code, and the policy is only written when it is 0. GetPowerStatus
// below keeps the same rule.
DWORD CFakeSystem::GetPowerPolicy(POWER_POLICY& policy)
{
    if (!powerPolicyError)
        policy = powerPolicy;
    return powerPolicyError;
}

DWORD CFakeSystem::GetPowerStatus(SYSTEM_POWER_STATUS& status)
{
    if (!powerStatusError)
        status = powerStatus;
    return powerStatusError;
}

// Returns at once with the scripted code; no suspend or resume message follows, so a test has to
// send those itself.
DWORD CFakeSystem::SuspendSystem()
{
    journal.push_back("SuspendSystem");
    return suspendError;
}

DWORD CFakeSystem::HibernateSystem()
{
    journal.push_back("HibernateSystem");
    return hibernateError;
}

HPOWERNOTIFY CFakeSystem::RegisterMonitorPowerNotification(HWND)
{
    journal.push_back("RegisterMonitorPowerNotification");
    return powerNotification;
}

bool CFakeSystem::UnregisterPowerNotification(HPOWERNOTIFY)
{
    journal.push_back("UnregisterPowerNotification");
    return true;
}

HANDLE CFakeSystem::OpenMonitorDevice()
{
    journal.push_back("OpenMonitorDevice");
    return monitorDevice;
}

// The state is written even when the query is scripted to fail, and the query leaves no journal
// entry.
bool CFakeSystem::GetDevicePowerState(HANDLE, BOOL& on)
{
    on = devicePowerOn;
    return devicePowerAnswers;
}

void CFakeSystem::CloseMonitorDevice(HANDLE)
{
    journal.push_back("CloseMonitorDevice");
}

void CFakeSystem::BroadcastMonitorOff()
{
    journal.push_back("BroadcastMonitorOff");
}

// Answers OK at once instead of blocking the test. Text and caption are stored as strings, so
// neither may be null.
int CFakeSystem::ShowMessageBox(const char* text, const char* caption, UINT)
{
    messageBoxTexts.push_back(text);
    messageBoxCaptions.push_back(caption);
    journal.push_back("MessageBox");
    return IDOK;
}

void CFakeSystem::SendCrashReport(const std::vector<std::string>& files, const std::string& senderName)
{
    crashReports.push_back(files);
    crashReportSenders.push_back(senderName);
    // Calls the fake's own ExitProcess, so the report is followed by exit code 1 in the record and
    // control returns to the caller.
    ExitProcess(1);
}

// Unlike the real call this one returns, so the code after it in the frame still runs under test.
void CFakeSystem::ExitProcess(UINT code)
{
    exitCodes.push_back(code);
    journal.push_back("ExitProcess(" + std::to_string(code) + ")");
}

// ---------------------------------------------------------------- CTestApp

CTestApp::CTestApp(const std::string& commandLine) : CD3DApplication(commandLine) {}

void CTestApp::Note(const std::string& entry)
{
    // An app made without AppFixture::App has no journal unless the test sets one.
    if (journal)
        journal->push_back(entry);
}

HRESULT CTestApp::CheckDeviceCaps(const D3DCAPS9*, DWORD behaviorFlags, D3DFORMAT)
{
    // Compares the complete flag value, not single bits: refusing one combination leaves every
    // other one allowed. Caps and format play no part.
    const bool refused = std::find(refusedBehavior.begin(), refusedBehavior.end(), behaviorFlags) != refusedBehavior.end();
    return refused ? E_FAIL : S_OK;
}

HRESULT CTestApp::ChooseInitialSettings()
{
    Note("ChooseInitialSettings");
    // Set before the result is returned, so the mode is chosen even when the call is scripted to
    // fail.
    m_bWindowed = chooseWindowed;
    return chooseInitialSettingsResult;
}

HRESULT CTestApp::InitDeviceObjects()
{
    Note("InitDeviceObjects");
    return initDeviceObjectsResult;
}

HRESULT CTestApp::RestoreDeviceObjects()
{
    Note("RestoreDeviceObjects");
    ++restoreCalls;
    CRenderStateManager::Instance()->ResetDevice(&m_d3dpp);
    return S_OK;
}

HRESULT CTestApp::UpdateFrame()
{
    // Rises with the global timer: 1.5 s gives 0.5, and from 3 s on it stays at 1. With fadeIn off
    // the level is left alone, so a test can set it itself.
    if (fadeIn)
        m_fFadeLevel = static_cast<float>(std::min(1.0, GetGlobalTimer()->GetTime() / 3.0));
    return updateFrameResult;
}

HRESULT CTestApp::RenderFrame()
{
    HRESULT hr = m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, clearColour, 1.0f, 0);
    // Each step runs only if the one before it succeeded, so EndScene is never called without a
    // begun scene, and the first failure is what the frame gets back.
    if (SUCCEEDED(hr) && SUCCEEDED(hr = m_pd3dDevice->BeginScene()))
        hr = m_pd3dDevice->EndScene();
    return hr;
}

HRESULT CTestApp::ReleaseDeviceResources()
{
    Note("ReleaseDeviceResources");
    return S_OK;
}

HRESULT CTestApp::DestroyDeviceObjects()
{
    Note("DestroyDeviceObjects");
    return S_OK;
}

HRESULT CTestApp::FinalCleanup()
{
    Note("FinalCleanup");
    return S_OK;
}

LRESULT CTestApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER)
        userMessages.push_back(wParam);
    // The message is only noted; the frame's own handling still follows.
    return CD3DApplication::WindowProc(window, message, wParam, lParam);
}

// The count goes up before the hook, and the hook runs before the check, so a hook may set
// closeAfterFrames to the current count and still close after this frame.
void CTestApp::OnFrameEnd()
{
    ++frames;
    if (onFrameEnd)
        onFrameEnd(*this);
    // Equality rather than "at least" posts WM_CLOSE once even if more frames are drawn before the
    // message is handled.
    if (closeAfterFrames && static_cast<UINT>(frames) == closeAfterFrames)
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

void CTestApp::ChooseAdapterDisplayMode(UINT adapter)
{
    Note("ChooseAdapterDisplayMode(" + std::to_string(adapter) + ")");
    // The call is noted even for an adapter out of range, but only a listed one gets its first
    // device and first mode selected.
    if (adapter < m_dwNumAdapters)
    {
        m_Adapters[adapter].currentDevice = 0;
        m_Adapters[adapter].devices[0].currentMode = 0;
    }
}

std::string CTestApp::TranslateText(std::string text)
{
    return markTranslations ? "[" + text + "]" : text;
}

void CTestApp::OnMonitorPowerChanged(bool on)
{
    Note(std::string("OnMonitorPowerChanged(") + (on ? "true" : "false") + ")");
}

void CTestApp::OnResumeFromSuspend()
{
    Note("OnResumeFromSuspend");
}

// ---------------------------------------------------------------- CRecordingTimer

void CRecordingTimer::Update()
{
    // A paused update is journalled as such but adds no time. Otherwise each call adds 0.01 s,
    // whatever speed was set, so ten calls make about 0.1 s.
    m_journal.push_back(paused ? "Update (paused)" : "Update");
    if (!paused)
        m_time += 0.01;
}

void CRecordingTimer::SetTime(float time)
{
    // std::to_string writes six decimals, so a test has to look for "SetTime(2.000000)".
    m_journal.push_back("SetTime(" + std::to_string(time) + ")");
    m_time = time;
}

void CRecordingTimer::SetSpeed(float speed)
{
    m_journal.push_back("SetSpeed(" + std::to_string(speed) + ")");
}

void CRecordingTimer::Pause()
{
    m_journal.push_back("Pause");
    paused = true;
}

void CRecordingTimer::Resume()
{
    m_journal.push_back("Resume");
    paused = false;
}

// ---------------------------------------------------------------- helpers

TestSupport::FakeAdapter MakeAdapter(const char* deviceName, std::vector<D3DDISPLAYMODE> modes)
{
    TestSupport::FakeAdapter adapter;
    CopyText(adapter.identifier.DeviceName, sizeof(adapter.identifier.DeviceName), deviceName);
    // An empty list keeps the modes that FakeAdapter starts with, instead of making an adapter
    // without modes.
    if (!modes.empty())
        adapter.modes = std::move(modes);
    return adapter;
}

// ---------------------------------------------------------------- AppFixture

void AppFixture::SetUp()
{
    SetD3DAppSystem(&m_system);
    // The frame acquires the process's mouse; the test's own stands in for it.
    m_mouse = new TestSupport::CFakeMouseDevice;
    m_previousMouse.reset(CDirectInputMouse::ExchangeInstance(new CDirectInputMouse(m_mouse)));
    // Marks where this test's log text begins, so that LogSince can leave out what earlier tests
    // wrote.
    m_logMark = LogMark();
    UseDirect3D(TestSupport::FakeDirect3DOptions{});
}

void AppFixture::TearDown()
{
    // The app goes while the fake system is still installed, so its clean-up calls land there and
    // not on the real machine. Messages it posts on the way out are then dropped, undispatched, by
    // the loop below.
    m_app.reset();
    // Nothing of one test may reach the next through the message queue.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
    // m_system is a member of this fixture and is about to be destroyed, so the pointer to it must
    // not stay installed.
    SetD3DAppSystem(nullptr);
}

TestSupport::CTestDirect3D* AppFixture::UseDirect3D(const TestSupport::FakeDirect3DOptions& options)
{
    m_direct3D = TestSupport::CTestDirect3D::CreateFake(options);
    // The fixture and the fake system share the object; the returned pointer carries no reference
    // of its own and is good until the next UseDirect3D or the end of the fixture.
    m_system.direct3D = m_direct3D;
    return m_direct3D.Get();
}

TestSupport::CTestDevice* AppFixture::Device() const
{
    return m_direct3D ? m_direct3D->LastDevice() : nullptr;
}

CTestApp& AppFixture::App()
{
    // A derived fixture may put its own CTestApp subclass into m_app first; it is then used as it
    // is, without the journal.
    if (!m_app)
    {
        m_app = std::make_unique<CTestApp>();
        m_app->journal = &m_journal;
    }
    return *m_app;
}

HRESULT AppFixture::CreateApp()
{
    return App().Create(GetModuleHandleA(nullptr));
}

bool AppFixture::UseRealDirect3D()
{
    // Both switches and the slower timer are set before the probe and stay set when it fails, so a
    // test that gets false should not go on to create the app.
    m_system.realDirect3D = true;
    m_system.realDisplays = true;
    GetGlobalTimer()->SetSpeed(0.01f);
    IDirect3D9* probe = Direct3DCreate9(D3D_SDK_VERSION);
    if (!probe)
        return false;
    // The probe only shows that Direct3D 9 is there; the app makes its own object through
    // CreateDirect3D.
    probe->Release();
    return true;
}

bool AppFixture::PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        // WM_QUIT is taken from the queue and ends the loop at once, so a second call does not
        // report the same one again.
        if (msg.message == WM_QUIT)
            return true;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return false;
}
}  // namespace AppTest
