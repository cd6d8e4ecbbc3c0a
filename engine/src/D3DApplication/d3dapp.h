#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "D3DApplication/D3DAppRecords.h"
#include "D3DApplication/FrameLimiter.h"
#include "D3DApplication/FrameRateStatistics.h"

class CTimer;
class CMultimediaTimer;
class CManagedTexture;
class CRenderToTexture;
class CRenderedFrameCopy;
class RenderToDesktop;
class GoogleAnalytics4;

// Result codes of the frame's start-up (besides the Direct3D and COM ones).
constexpr HRESULT D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001);
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003);
constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004);
constexpr HRESULT D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005);
constexpr HRESULT D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006);
constexpr HRESULT D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007);
constexpr HRESULT D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008);
constexpr HRESULT D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009);
constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000A);
constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000B);
constexpr HRESULT D3DAPPERR_RESETFAILED = static_cast<HRESULT>(0x8200000C);
constexpr HRESULT D3DAPPERR_NOWALLPAPERHOST = static_cast<HRESULT>(0x8200000D);

// Exit codes of the failures that end a run. A failed run must never look
// like success to whoever started the program (the screensaver file, the
// shell at log-on, a script).
constexpr UINT kExitNoUsableAdapter = 2;
constexpr UINT kExitNoMainWindow = 3;
constexpr UINT kExitDeviceCreation = 4;
constexpr UINT kExitDepthStencil = 5;
constexpr UINT kExitWallpaperSetup = 6;
// The D3DX library is missing: the box of 0x82000001, then this code.
constexpr UINT kExitNoD3DX = 7;
// Direct3D cannot be created (the box of 0x82000001 with D3DX present).
constexpr UINT kExitNoDirect3D = 8;
// 9 is taken: a copy that would not let go when the next one started is
// ended with it.
// Wallpaper mode found no window behind the desktop icons.
constexpr UINT kExitNoWallpaperHost = 10;
// A frame failed, or an error box without a code of its own ended the run.
constexpr UINT kExitRunFailed = 11;
// Testing mode: a picture could not be taken or saved.
constexpr UINT kExitPictureLost = 12;
// The start failed without an error box (another copy would not let go).
constexpr UINT kExitStartupFailed = 13;
// The scene pack, without which there is no clock, is nowhere to be found.
constexpr UINT kExitNoDataFile = 14;
// The testing-mode switch is there but malformed: a caller that asked for
// pictures must not get a run that never ends, nor success.
constexpr UINT kExitBadTestingMode = 15;
// Testing mode was asked to quit before its pictures were taken; callers
// that drive testing mode take 1 for it, outside the range of the others.
constexpr UINT kExitTestingModeQuit = 1;

// The exit code of a run that the error box of the code ended.
UINT ExitCodeForError(HRESULT code);

// The base of the renderer's one application object: it owns the Direct3D 9
// object and device, one window per monitor, the message and frame loop, power
// management and the error boxes, and calls the application only through its
// virtual operations. Main thread only; exactly one object per process.
class CD3DApplication
{
public:
    explicit CD3DApplication(const std::string& commandLine);
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // ---- Operations the application overrides, in slot order --------------
    virtual void OnFrameEnd() {}
    virtual HRESULT PreDeviceCreate() { return S_OK; }
    // A failure rejects the back-buffer format with these behaviour flags.
    virtual HRESULT CheckDeviceCaps(const D3DCAPS9* /*caps*/, DWORD /*behaviorFlags*/, D3DFORMAT /*format*/)
    {
        return S_OK;
    }
    virtual HRESULT ChooseInitialSettings() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    // Called when the device can be reset again; the override resets it.
    virtual HRESULT RestoreDeviceObjects() { return S_OK; }
    virtual HRESULT UpdateFrame() { return S_OK; }
    virtual HRESULT RenderFrame() { return S_OK; }
    virtual HRESULT ReleaseDeviceResources() { return S_OK; }
    virtual HRESULT DestroyDeviceObjects() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }
    virtual bool IsFrameDue();
    virtual bool IsRenderingAllowed();
    virtual void CheckMonitorPower();
    virtual void IdleCheck() {}
    // Must set the adapter's current device and mode records.
    virtual void ChooseAdapterDisplayMode(UINT /*adapter*/) {}
    virtual HRESULT Create(HINSTANCE instance);
    virtual int Run();
    virtual int RunTestingMode();
    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual ~CD3DApplication();
    virtual std::string TranslateText(std::string text) { return text; }
    virtual void OnMonitorPowerChanged(bool /*on*/) {}
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetApplicationName() { return "Undefined"; }
    virtual std::string GetShortName() { return "Undefined"; }
    virtual std::string GetVersionString() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }

    // ---- Frame operations ---------------------------------------------------
    // Create, then Run when that worked: the program's exit code, which is
    // not 0 when a failure ended the start or the run.
    int CreateAndRun(HINSTANCE instance);
    // The exit code a failure chose for the run; 0 while none did.
    UINT GetFailureExitCode() const { return m_failureExitCode; }
    // Keeps the exit code of the first failure that ends the run (a caller
    // that knows why the start will fail may name its code first).
    void NoteFailureExitCode(UINT code);
    // A malformed testing-mode switch ends the start before anything is
    // made: true (with the failure code noted) when the command line had one,
    // which the log said when the object was made.
    bool RefuseMalformedTestingMode();
    HRESULT DestroyEnvironment();
    HRESULT DrawFrame();
    HRESULT PresentFrame();
    // Shows the error box for the code and asks the main window to close.
    HRESULT ShowErrorMessage(HRESULT code);
    // The text of the error box for a code, before the exit sentence.
    std::string ErrorMessageText(HRESULT code);

    HRESULT EnumerateAdapters();
    bool FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT* format);
    void EnumerateMonitors();
    HRESULT InitDevice();
    // The index of the mode of that size and format; 0 (the first mode) when
    // the adapter has none.
    UINT FindDisplayModeIndex(UINT adapter, const D3DDISPLAYMODE& mode);
    std::optional<UINT> LookUpDisplayMode(UINT adapter, const D3DDISPLAYMODE& mode) const;
    UINT FindLargestDisplayMode(UINT adapter);
    HRESULT CopyToOtherMonitors();

    // Video memory of the main monitor's adapter in bytes; 0 when unknown.
    DWORD GetVideoMemory();
    void LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 identifier);
    void LogDeviceCaps();
    DWORD LogSupportedTextureFormats(DWORD usage, D3DFORMAT displayFormat);
    DWORD LogSupportedDepthFormats(D3DFORMAT displayFormat);

    // Desktop drawing of wallpaper mode (Wallpaper/): the host behind the
    // icons, and without one the frames read back and handed to the desktop
    // renderer instead of being presented.
    void FindDesktopWindow(bool force);
    HRESULT InitDesktopRendering();
    HRESULT PresentToDesktop();
    // Creates the usage-statistics sender with this run's properties and
    // sends the start-up timing and the first screen view.
    void InitAnalytics();

    // ---- Read access for the application ------------------------------------
    IDirect3D9* GetDirect3D() const { return m_pD3D; }
    IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }
    HWND GetMainWindow() const { return m_hWnd; }
    bool IsTestingMode() const { return m_bTestingMode; }
    int GetTestingNumber(int index) const { return m_testingNumbers[index]; }
    bool IsRenderingActive() const { return m_bActive; }
    bool IsStarted() const { return m_bStarted; }
    bool IsWindowed() const { return m_bWindowed; }
    float GetFramesPerSecond() const { return m_fFPS; }
    UINT GetFramesDrawn() const { return m_framesDrawn; }
    const CFrameRateStatistics& GetFrameRates() const { return m_frameRates; }
    // Whether a frame drawn with the fade-in over (the loading picture or the
    // black no longer laid over it) was presented: only from then on does
    // the user see the picture.
    bool IsFadeInShown() const { return m_bFadeInShown; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_d3dpp; }

protected:
    // ---- Start-up and device steps ------------------------------------------
    void InternalError(int line);
    HRESULT CreateMainWindow(HINSTANCE instance);
    void ExitOnStartupFailure(UINT code);
    void HandleInitDeviceFailure(HRESULT result);
    // A back-buffer format enumeration tries, with what confirmed it.
    struct CandidateFormat;
    void ConfirmCandidateFormats(UINT adapter, const DeviceRecord& device, std::vector<CandidateFormat>& candidates);
    void SetupMainPresentParameters(const DisplayModeRecord& mode);
    void SetupMultiSample();
    // Drops a multisample type (with its quality) the adapter does not offer
    // for the parameters' back buffer, depth buffer and window state.
    void KeepOfferedMultiSample(D3DPRESENT_PARAMETERS& params);
    void CreateOtherWindows();
    HRESULT SetupGroupPresentParameters();
    HRESULT CreateDeviceWithFallbacks(HRESULT failure, UINT adapter, D3DDEVTYPE type, DWORD behavior);
    HRESULT MultiHeadFallback(HRESULT failure, UINT adapter, D3DDEVTYPE type, DWORD behavior);
    HRESULT CommonFallbacks(HRESULT failure, UINT adapter, D3DDEVTYPE type, DWORD behavior);
    HRESULT AfterDeviceCreated();
    std::string DescribeDevice(const DeviceRecord& device, const DisplayModeRecord& mode,
                               const AdapterRecord& adapter) const;
    void ReleaseAdditionalSwapChains();
    // Gives up the device and everything process-wide that still points at it.
    void ReleaseDevice();
    // The first monitor entry of the adapter record; null when none has it.
    MonitorEntry* FirstMonitorOfAdapter(UINT adapter);
    MonitorEntry* MainMonitorEntry();
    void SetMainHeadRenderTarget();

    // ---- Power management ----------------------------------------------------
    void SetupPowerManagement(float idleSeconds);
    void MonitorPowerOffStep();
    void SystemSleepStep();
    void OnUserActivity(HWND window);
    void OnPowerSettingChange(const POWERBROADCAST_SETTING* setting);
    void SetMonitorPowerState(bool on, const char* logLine, bool notify);
    LRESULT AttachedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CloseSequence(HWND window);
    void ClearAndPresentBlack();

    // ---- Testing mode --------------------------------------------------------
    enum class TestingFrame
    {
        Drawn,
        NotDrawn,  // the device is lost: nothing was drawn
        Quit,
        Failed,
    };
    // The frames of the budget before a picture (and one more when none was
    // drawn yet); Quit or Failed end testing mode, Drawn lets it go on.
    TestingFrame DrawFramesBeforePicture(long long budget, bool& frameDrawn, CRenderedFrameCopy& shownFrame,
                                         UINT swapChain);
    // The waiting messages, then one frame, kept as the picture's frame when
    // asked, then presented.
    TestingFrame DrawTestingFrame(CRenderedFrameCopy& shownFrame, UINT swapChain, bool keepForPicture);
    // Saves the picture of the shot; false (with a log line) when it is lost.
    bool SaveTestingPicture(int shot, bool frameDrawn);

    // ---- Loop helpers --------------------------------------------------------
    void SleepMilliseconds(DWORD milliseconds);
    void IdlePass();
    void UsageHeartbeat();
    void DrawFade();
    void CountFrame();
    void NoteFadeInShown();
    bool UsesWallpaperTarget() const;

    // ---- Desktop rendering (Wallpaper/DesktopRendering.cpp) -------------------
    void CreateOverlayShader();
    // The device's part (the textures and the shader); the desktop's part
    // stays until the shell has put the desktop back.
    void ReleaseDesktopRenderingResources();
    void LogWallpaperRenderError(const char* text);
    // The log lines of a render-target switch that fails: no surface, no
    // depth surface (null: the set line), the switch itself.
    struct WallpaperTargetErrors
    {
        const char* surface;
        const char* depth;
        const char* set;
    };
    HRESULT SetWallpaperRenderTarget(CManagedTexture& texture, const WallpaperTargetErrors& errors);
    HRESULT ConvertFrameForOverlay();
    HRESULT RestoreWallpaperTarget();
    HRESULT ReadBackToDesktop(IDirect3DSurface9* lockable);

    // ---- Fields ---------------------------------------------------------------
    bool m_bWallpaperMode = false;
    bool m_bWallpaperRenderTarget = false;
    bool m_bAttachedToDesktop = false;
    bool m_bLayeredChild = false;
    std::shared_ptr<CManagedTexture> m_pWallpaperTarget;
    std::shared_ptr<CManagedTexture> m_pWallpaperCopy;
    // The copy the frames are read back into, and the shader that converts
    // them for the overlay (null when it could not be made).
    IDirect3DTexture9* m_pWallpaperLockable = nullptr;
    IDirect3DPixelShader9* m_pOverlayShader = nullptr;
    std::unique_ptr<RenderToDesktop> m_pRenderToDesktop;
    bool m_bWallpaperRenderErrorLogged = false;
    bool m_bColourKeyApplied = false;
    bool m_bColourKeySkipPending = true;
    HWND m_hDesktopHost = nullptr;

    UINT m_framesDrawn = 0;
    float m_fRefreshRate = 30.0f;
    float m_fFrameRateCap = 100000.0f;
    bool m_bVSync = true;
    DWORD m_dwMinPixelShaderVersion = 0;
    DWORD m_dwAntialiasingKind = 0;
    DWORD m_dwAntialiasingLevel = 0;

    CTimer* m_pGlobalTimer = nullptr;  // process-wide, not owned
    std::unique_ptr<CMultimediaTimer> m_pFrameTimer;

    std::array<AdapterRecord, kMaxAdapterRecords> m_Adapters{};
    UINT m_dwNumAdapters = 0;
    bool m_bActive = false;
    bool m_bStarted = false;
    bool m_bWindowed = false;
    std::array<MonitorEntry, kMaxMonitorEntries> m_Monitors{};
    UINT m_dwNumMonitors = 0;
    UINT m_dwAdapter = 0;
    bool m_bBlackScreens = true;
    bool m_bMultiHead = false;
    // Bytes; -1 before the probe, 0 when it found nothing.
    DWORD m_dwVideoMemory = static_cast<DWORD>(-1);

    DWORD m_dwMonitorPowerOffTimeout = 0;
    float m_fMonitorPowerOffCountdown = 0.0f;
    bool m_bMonitorTurnedOff = false;
    HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
    HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
    HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_hMonitorPowerOffEvent = nullptr;
    HPOWERNOTIFY m_hPowerNotify = nullptr;
    HANDLE m_hMonitorDevice = nullptr;
    bool m_bMonitorOn = true;
    DWORD m_dwSystemIdleTimeout = 0;
    float m_fSystemIdleCountdown = 0.0f;

    bool m_bResetAtTeardown = false;
    // A start-up failure asked for the process to end; nothing more is reported.
    bool m_bStartupExitRequested = false;
    UINT m_failureExitCode = 0;
    RECT m_rcMainWindow{};
    UINT m_timerResolution = 0;

    bool m_bTestingMode = false;
    // The switch was given but could not be read.
    bool m_bTestingModeMalformed = false;
    std::array<int, 3> m_testingNumbers{};

    D3DPRESENT_PARAMETERS m_d3dpp{};
    // The present parameters handed to CreateDevice: m_d3dpp, or one entry per
    // adapter of the group.
    D3DPRESENT_PARAMETERS* m_pPresentParameters = &m_d3dpp;
    std::unique_ptr<D3DPRESENT_PARAMETERS[]> m_groupPresentParameters;
    UINT m_groupPresentParameterCount = 0;
    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DCAPS9 m_d3dCaps{};
    D3DSURFACE_DESC m_d3dsdBackBuffer{};
    DWORD m_dwCreateFlags = 0;
    DWORD m_dwWindowStyle = 0;
    RECT m_rcWindowBounds{};
    RECT m_rcWindowClient{};
    WORD m_additionalSwapChainCount = 0;
    std::array<IDirect3DSwapChain9*, kMaxAdditionalSwapChains> m_additionalSwapChains{};
    float m_fFPS = 0.0f;
    char m_strDeviceStats[90] = {};
    float m_fWidthScale = 1.0f;
    float m_fHeightScale = 1.0f;
    UINT m_dwCreationWidth = 400;
    UINT m_dwCreationHeight = 300;
    const char* m_strWindowTitle = "D3D9 Application";
    bool m_bUseDepthBuffer = true;
    DWORD m_dwMinDepthBits = 16;
    DWORD m_dwMinStencilBits = 0;
    bool m_bShowCursorWhenFullscreen = false;
    bool m_bHardwareNeedsVertexShader = true;
    bool m_bDisableMonitorSleep = false;
    std::unique_ptr<CRenderToTexture> m_pSplashRenderTarget;
    D3DXCOLOR m_FadeColor{0.0f, 0.0f, 0.0f, 0.0f};
    float m_fFadeLevel = 1.0f;
    bool m_bFadeInShown = false;
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    // The page this run reports ("<name>/Screensaver" or "<name>/Wallpaper")
    // and the frame-timer time of the last usage ping.
    std::string m_strAnalyticsPage;
    float m_fAnalyticsTime = 0.0f;

    // Loop and message state that lives as long as the application.
    CFrameLimiter m_frameLimiter;
    bool m_bPreviousPassPresented = true;
    bool m_bFirstFramePending = true;
    // The global timer was paused for a lost device and runs again with the
    // next drawn frame.
    bool m_bPausedForLostDevice = false;
    std::unique_ptr<CMultimediaTimer> m_pFpsTimer;
    CFrameRateStatistics m_frameRates;
    bool m_bMousePositionKnown = false;
    POINT m_lastMousePosition{};
    bool m_bMonitorStepTimeKnown = false;
    float m_fLastMonitorStepTime = 0.0f;
    bool m_bSystemStepTickKnown = false;
    DWORD m_dwLastSystemStepTick = 0;
};

// The one application object (set by its constructor).
extern CD3DApplication* CurrentApplication;
// The module instance handle, set by CD3DApplication::Create.
extern HINSTANCE AppInstanceHandle;
// The procedure of the "Direct3D Window" class: forwards to CurrentApplication.
LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Whether a whole word of the command line (words are separated by blanks; a
// double-quoted part stays inside its word) is the switch, letter case
// ignored: Windows hands switches on as they were typed, and a word that only
// contains a switch ("/wibble" holds "/w") is another switch.
bool HasCommandLineSwitch(const std::string& commandLine, const char* name);

// Parses a word "/TESTINGMODE=N1,N2,N3" (letter case ignored) of a command
// line; false without it or when its value is not three decimal numbers that
// fit a signed 32-bit integer.
bool ParseTestingMode(const std::string& commandLine, std::array<int, 3>& numbers);
// Whether a word of the command line names the testing-mode switch, whatever
// its value.
bool NamesTestingMode(const std::string& commandLine);

// The monitor's frame pacing: 25 frames per second for refresh rates that are
// multiples of 25 (0 included), else 30.
float FrameRateCapForRefreshRate(UINT refreshRate);

// The centred part of a source picture with the destination's aspect ratio
// (cropped, never letterboxed).
RECT CenteredSourceRect(UINT sourceWidth, UINT sourceHeight, UINT destWidth, UINT destHeight);

// The device description: "HAL (hw vp): <adapter>" and the like.
std::string DeviceDescription(D3DDEVTYPE type, DWORD behaviorFlags, const char* adapterDescription);

// Draws a quad of one colour over (0, 0, width, height), alpha blended.
void DrawFadeQuad(IDirect3DDevice9* device, const D3DXCOLOR& colour, float width, float height);
