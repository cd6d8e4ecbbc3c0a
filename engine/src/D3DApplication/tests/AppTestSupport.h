#pragma once

#include <windows.h>

#include <d3d9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/d3dapp.h"
#include "Devices/FakeMouseDevice.h"
#include "Devices/TestDirect3D.h"
#include "Graphics/Input/DirectInputMouse.h"
#include "LogCapture.h"
#include "Utils/Timer.h"

namespace AppTest
{
// A display device as EnumDisplayDevicesA and EnumDisplaySettingsA report it.
struct FakeDisplay
{
    std::string deviceName = "\\\\.\\DISPLAY1";
    std::string adapterString = "Fake display adapter";
    std::string monitorString = "Fake monitor";
    DWORD stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
    LONG x = 0;
    LONG y = 0;
    DWORD width = 1024;
    DWORD height = 768;
    DWORD frequency = 60;
};

// The operating system as a test scripts it: every call the frame makes is
// answered from these fields, and every call with an effect lands in the
// journal in order, so that nothing reaches the real monitor, power state,
// message boxes or process exit.
class CFakeSystem : public CD3DAppSystem
{
public:
    CFakeSystem();
    ~CFakeSystem() override;

    // ---- Script --------------------------------------------------------------
    // Null: Direct3DCreate9 fails. Ignored when realDirect3D is set.
    Microsoft::WRL::ComPtr<IDirect3D9> direct3D;
    bool realDirect3D = false;
    bool realDisplays = false;
    std::vector<FakeDisplay> displays{FakeDisplay{}};
    bool canAttachToDesktop = true;
    DWORD videoMemory = 512u * 1024 * 1024;
    DWORD tickCount = 100000;
    DWORD lastInputTick = 100000;
    DWORD lastInputError = ERROR_SUCCESS;
    DWORD timeNow = 5000;
    float applicationTime = 0.0f;
    // SPI_GETPOWEROFFTIMEOUT, and whether it answers.
    UINT powerOffTimeout = 0;
    bool powerOffTimeoutAnswers = true;
    BOOL screensaverRunning = FALSE;
    bool screensaverQueryAnswers = true;
    DWORD powerPolicyError = ERROR_SUCCESS;
    POWER_POLICY powerPolicy{};
    DWORD powerStatusError = ERROR_SUCCESS;
    SYSTEM_POWER_STATUS powerStatus{};
    DWORD suspendError = ERROR_SUCCESS;
    DWORD hibernateError = ERROR_SUCCESS;
    HPOWERNOTIFY powerNotification = nullptr;
    HANDLE monitorDevice = INVALID_HANDLE_VALUE;
    bool devicePowerAnswers = true;
    BOOL devicePowerOn = TRUE;
    // The screen GetSystemMetrics reports, and the keys held down.
    int screenWidth = 1024;
    int screenHeight = 768;
    std::vector<int> keysDown;
    // Other processes: the list a snapshot gives, what a start answers.
    std::vector<ProcessEntry> processes;
    DWORD startError = ERROR_SUCCESS;
    // Called after each recorded sleep, and after each recorded wait for a
    // message (the loop's clock and exits).
    std::function<void(DWORD)> onSleep;
    std::function<void(DWORD)> onWait;
    // Each sleep, and each wait for a message that no message ends, also moves
    // the fixed-step global timer on by its length, so a loop paced by the
    // frame limiter advances without waiting.
    bool sleepAdvancesGlobalTimer = true;

    // ---- Record ----------------------------------------------------------------
    std::vector<std::string> journal;
    std::vector<DWORD> sleeps;
    // The time of each wait for a message; a wait ends at once, without
    // moving the clock, when a message for this thread is already waiting.
    std::vector<DWORD> waits;
    // Timer periods begun and not yet ended.
    int raisedTimerPeriods = 0;
    std::vector<std::string> messageBoxTexts;
    std::vector<std::string> messageBoxCaptions;
    std::vector<UINT> exitCodes;
    std::vector<UINT> systemParameterActions;
    // "<command line> wait <ms>" for each start, the file of each shell open.
    std::vector<std::string> startedProcesses;
    std::vector<std::string> shellOpens;
    std::vector<std::pair<DWORD, UINT>> terminated;
    // The files and the sender of each crash report offered.
    std::vector<std::vector<std::string>> crashReports;
    std::vector<std::string> crashReportSenders;
    int crashFilterInstalls = 0;
    // The factor of every gamma ramp set.
    std::vector<double> gammaFactors;

    std::size_t Count(const std::string& entry) const;

    // ---- CD3DAppSystem ---------------------------------------------------------
    IDirect3D9* CreateDirect3D() override;
    void LogSystemInformation() override;
    HRESULT QueryVideoMemory(HMONITOR monitor, DWORD& bytes) override;
    bool CanAttachToDesktop() override { return canAttachToDesktop; }
    BOOL ListDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* out) override;
    BOOL EnumCurrentDisplaySettings(const char* device, DEVMODEA* out) override;
    HMONITOR MonitorFromRect(const RECT& rect) override;
    DWORD TickCount() override { return tickCount; }
    DWORD LastInputTick(DWORD& tick) override;
    bool MinimumTimerPeriod(UINT& period) override;
    DWORD TimeGetTime() override { return timeNow; }
    void BeginTimerPeriod(UINT) override { ++raisedTimerPeriods; }
    void EndTimerPeriod(UINT) override { --raisedTimerPeriods; }
    void Sleep(DWORD milliseconds) override;
    bool WaitForMessage(DWORD milliseconds) override;
    float ApplicationTime() override { return applicationTime; }
    void StartApplicationTimer() override;
    void StopApplicationTimer() override;
    BOOL SystemParameters(UINT action, UINT param, void* value, UINT winIni) override;
    DWORD GetPowerPolicy(POWER_POLICY& policy) override;
    DWORD GetPowerStatus(SYSTEM_POWER_STATUS& status) override;
    DWORD SuspendSystem() override;
    DWORD HibernateSystem() override;
    HPOWERNOTIFY RegisterMonitorPowerNotification(HWND window) override;
    bool UnregisterPowerNotification(HPOWERNOTIFY notification) override;
    HANDLE OpenMonitorDevice() override;
    bool GetDevicePowerState(HANDLE device, BOOL& on) override;
    void CloseMonitorDevice(HANDLE device) override;
    void BroadcastMonitorOff() override;
    int ShowMessageBox(const char* text, const char* caption, UINT type) override;
    void ExitProcess(UINT code) override;
    int SystemMetric(int index) override;
    bool IsKeyDown(int virtualKey) override;
    void SetGammaRamp(IDirect3DDevice9* device, DXUtil::GammaFunction function, double factor) override;
    std::vector<ProcessEntry> ListProcesses() override { return processes; }
    bool TerminateProcessById(DWORD id, UINT exitCode) override;
    DWORD StartProcess(const std::string& commandLine, DWORD waitMilliseconds) override;
    void OpenWithShell(const std::string& file, const char* parameters) override;
    void InstallCrashFilter() override { ++crashFilterInstalls; }
    void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName) override;

private:
    // Moves the fixed-step global timer on, as the time of a sleep or a wait.
    void PassTime(DWORD milliseconds);
};

// Fake monitor handles: the display's index plus this base.
constexpr UINT_PTR kFakeMonitorBase = 0x4D000;
inline HMONITOR FakeMonitor(UINT index)
{
    return reinterpret_cast<HMONITOR>(kFakeMonitorBase + index);
}

// The stand-in for the shell and the clock: it implements the operations the
// frame calls, notes each call, resets a device that asks for it, fades in
// over three seconds and can be told to fail or to close after some frames.
class CTestApp : public CD3DApplication
{
public:
    explicit CTestApp(const std::string& commandLine = "Demo.exe");

    // Script.
    std::vector<std::string>* journal = nullptr;
    HRESULT initDeviceObjectsResult = S_OK;
    HRESULT updateFrameResult = S_OK;
    HRESULT chooseInitialSettingsResult = S_OK;
    bool chooseWindowed = true;
    // Behaviour flags and formats that CheckDeviceCaps refuses.
    std::vector<DWORD> refusedBehavior;
    // Posts WM_CLOSE once this many frames were drawn (0: never).
    UINT closeAfterFrames = 0;
    bool fadeIn = true;
    D3DCOLOR clearColour = D3DCOLOR_XRGB(0, 0x40, 0x80);
    std::string name = "Demo";
    // Text put around translated texts, to see which ones are translated.
    bool markTranslations = false;

    // Called at the end of every drawn frame.
    std::function<void(CTestApp&)> onFrameEnd;

    // Record.
    int restoreCalls = 0;
    // wParam of every WM_USER the frame sent to its windows.
    std::vector<WPARAM> userMessages;
    int frames = 0;

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // Access to the frame's state for the tests.
    using CD3DApplication::AttachedWindowProc;
    using CD3DApplication::CheckMonitorPower;
    using CD3DApplication::IdlePass;
    using CD3DApplication::MonitorPowerOffStep;
    using CD3DApplication::OnUserActivity;
    using CD3DApplication::SetupPowerManagement;
    using CD3DApplication::SystemSleepStep;
    using CD3DApplication::UsageHeartbeat;
    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_bActive;
    using CD3DApplication::m_bAttachedToDesktop;
    using CD3DApplication::m_bBlackScreens;
    using CD3DApplication::m_bDisableMonitorSleep;
    using CD3DApplication::m_bMonitorOn;
    using CD3DApplication::m_bMonitorTurnedOff;
    using CD3DApplication::m_bMultiHead;
    using CD3DApplication::m_bResetAtTeardown;
    using CD3DApplication::m_bShowCursorWhenFullscreen;
    using CD3DApplication::m_bStarted;
    using CD3DApplication::m_bUseDepthBuffer;
    using CD3DApplication::m_bVSync;
    using CD3DApplication::m_bWallpaperMode;
    using CD3DApplication::m_bWindowed;
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_d3dpp;
    using CD3DApplication::m_dwAdapter;
    using CD3DApplication::m_dwAntialiasingKind;
    using CD3DApplication::m_dwAntialiasingLevel;
    using CD3DApplication::m_dwMinDepthBits;
    using CD3DApplication::m_dwMinPixelShaderVersion;
    using CD3DApplication::m_dwMinStencilBits;
    using CD3DApplication::m_dwMonitorPowerOffTimeout;
    using CD3DApplication::m_dwNumAdapters;
    using CD3DApplication::m_dwNumMonitors;
    using CD3DApplication::m_dwSystemIdleTimeout;
    using CD3DApplication::m_dwVideoMemory;
    using CD3DApplication::m_fFadeLevel;
    using CD3DApplication::m_fFrameRateCap;
    using CD3DApplication::m_fMonitorPowerOffCountdown;
    using CD3DApplication::m_fRefreshRate;
    using CD3DApplication::m_fSystemIdleCountdown;
    using CD3DApplication::m_hMonitorDevice;
    using CD3DApplication::m_hMonitorPowerOffEvent;
    using CD3DApplication::m_hMonitorPowerTimerRestartEvent;
    using CD3DApplication::m_hMonitorPowerTimerStartEvent;
    using CD3DApplication::m_hMonitorPowerTimerStopEvent;
    using CD3DApplication::m_hPowerNotify;
    using CD3DApplication::m_hWnd;
    using CD3DApplication::m_hWndFocus;
    using CD3DApplication::m_Monitors;
    using CD3DApplication::m_additionalSwapChainCount;
    using CD3DApplication::m_fAnalyticsTime;
    using CD3DApplication::m_pAnalytics;
    using CD3DApplication::m_pD3D;
    using CD3DApplication::m_pd3dDevice;
    using CD3DApplication::m_pFrameTimer;
    using CD3DApplication::m_pGlobalTimer;
    using CD3DApplication::m_pSplashRenderTarget;
    using CD3DApplication::m_strDeviceStats;
    using CD3DApplication::m_strAnalyticsPage;
    using CD3DApplication::m_strWindowTitle;
    using CD3DApplication::m_timerResolution;

protected:
    HRESULT CheckDeviceCaps(const D3DCAPS9* caps, DWORD behaviorFlags, D3DFORMAT format) override;
    HRESULT ChooseInitialSettings() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDeviceObjects() override;
    HRESULT UpdateFrame() override;
    HRESULT RenderFrame() override;
    HRESULT ReleaseDeviceResources() override;
    HRESULT DestroyDeviceObjects() override;
    HRESULT FinalCleanup() override;
    void OnFrameEnd() override;
    void ChooseAdapterDisplayMode(UINT adapter) override;
    std::string TranslateText(std::string text) override;
    void OnMonitorPowerChanged(bool on) override;
    void OnResumeFromSuspend() override;
    std::string GetApplicationName() override { return name; }

private:
    void Note(const std::string& entry);
};

// A global timer that notes what the frame does with it.
class CRecordingTimer : public CTimer
{
public:
    explicit CRecordingTimer(std::vector<std::string>& journal) : m_journal(journal) {}

    void Update() override;
    double GetTime() override { return m_time; }
    void SetTime(float time) override;
    void SetSpeed(float speed) override;
    void Pause() override;
    void Resume() override;

    bool paused = false;

private:
    std::vector<std::string>& m_journal;
    double m_time = 0.0;
};

// The main log's text written since a mark.
using TestSupport::LogMark;
using TestSupport::LogSince;

// A fake adapter with the given device name, caps and modes.
TestSupport::FakeAdapter MakeAdapter(const char* deviceName, std::vector<D3DDISPLAYMODE> modes = {});

// Installs a fake system for the test and puts the real one back afterwards;
// the fake Direct3D starts with one adapter and one primary display.
class AppFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the fake Direct3D from the options (call before creating the app).
    TestSupport::CTestDirect3D* UseDirect3D(const TestSupport::FakeDirect3DOptions& options);
    TestSupport::CTestDirect3D* Direct3D() const { return m_direct3D.Get(); }
    // The device the frame created, if any.
    TestSupport::CTestDevice* Device() const;
    CTestApp& App();
    // Creates the app (if not made yet) and runs Create.
    HRESULT CreateApp();
    // Answers from the machine's own Direct3D and displays from now on, with
    // the global timer slowed; false when the machine has no Direct3D 9.
    bool UseRealDirect3D();
    void DestroyApp() { m_app.reset(); }
    // Dispatches what is waiting for this thread; true when WM_QUIT came.
    static bool PumpMessages();

    CFakeSystem m_system;
    // The process's mouse device for the test (the frame acquires it).
    TestSupport::CFakeMouseDevice* m_mouse = nullptr;
    std::vector<std::string> m_journal;
    std::unique_ptr<CTestApp> m_app;
    std::size_t m_logMark = 0;

private:
    Microsoft::WRL::ComPtr<TestSupport::CTestDirect3D> m_direct3D;
    std::unique_ptr<CDirectInputMouse> m_previousMouse;
};
}  // namespace AppTest
