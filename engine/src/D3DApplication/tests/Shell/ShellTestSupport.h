#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../AppTestSupport.h"
#include "D3DApplication/Shell/ScreensaverApp.h"
#include "System/ScratchRegistryKey.h"

namespace ShellTest
{
// A 32-bit display mode of the fake adapters.
inline D3DDISPLAYMODE Mode(UINT width, UINT height)
{
    return D3DDISPLAYMODE{width, height, 0, D3DFMT_X8R8G8B8};
}

// A product on the shell for the tests: it notes what the shell asks of it,
// and its scene load reports a scripted number of progress steps.
class CTestShellApp : public CScreensaverApp
{
public:
    explicit CTestShellApp(const std::string& commandLine = "Demo.exe");

    // Script.
    unsigned loadingTotal = 0;
    unsigned loadingSteps = 0;
    // Called after each progress step of the load.
    std::function<void(CTestShellApp&, unsigned step)> onLoadingStep;
    // Windowed when set (after the shell's own choice).
    bool windowedOverride = false;
    // The fade level every frame is drawn with.
    float fadeLevel = 1.0f;

    HRESULT ChooseInitialSettings() override;

    // Record.
    std::vector<std::string> notes;
    int scenesRendered = 0;

    // Access to the shell's and the frame's state for the tests.
    using CD3DApplication::DestroyEnvironment;
    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_bActive;
    using CD3DApplication::m_bShowCursorWhenFullscreen;
    using CD3DApplication::m_bAttachedToDesktop;
    using CD3DApplication::m_bFadeInShown;
    using CD3DApplication::m_bBlackScreens;
    using CD3DApplication::m_bDisableMonitorSleep;
    using CD3DApplication::m_bMultiHead;
    using CD3DApplication::m_bResetAtTeardown;
    using CD3DApplication::m_bVSync;
    using CD3DApplication::m_bWallpaperMode;
    using CD3DApplication::m_bWallpaperRenderTarget;
    using CD3DApplication::m_bWindowed;
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_d3dpp;
    using CD3DApplication::m_dwAdapter;
    using CD3DApplication::m_dwAntialiasingKind;
    using CD3DApplication::m_dwAntialiasingLevel;
    using CD3DApplication::m_dwCreationHeight;
    using CD3DApplication::m_dwCreationWidth;
    using CD3DApplication::m_dwNumAdapters;
    using CD3DApplication::m_fFPS;
    using CD3DApplication::m_fFrameRateCap;
    using CD3DApplication::m_fHeightScale;
    using CD3DApplication::m_fWidthScale;
    using CD3DApplication::m_hWnd;
    using CD3DApplication::m_pD3D;
    using CD3DApplication::m_pFpsTimer;
    using CD3DApplication::m_pGlobalTimer;
    using CD3DApplication::m_pd3dDevice;
    using CD3DApplication::m_pSplashRenderTarget;
    using CD3DApplication::m_strWindowTitle;
    using CScreensaverApp::AddDefaultHotkeys;
    using CScreensaverApp::HandSettingsToFrame;
    using CScreensaverApp::m_bCaptureLoadingScreen;
    using CScreensaverApp::m_bCloseAfterLoading;
    using CScreensaverApp::m_bEnableControl;
    using CScreensaverApp::m_bFPSHotkeyOff;
    using CScreensaverApp::m_bMuteHotkeyOff;
    using CScreensaverApp::m_bPaused;
    using CScreensaverApp::m_bMusicMutedByWallpaper;
    using CScreensaverApp::m_bMusicReady;
    using CScreensaverApp::m_bSoundReady;
    using CScreensaverApp::m_bSoundsMutedByWallpaper;
    using CScreensaverApp::m_bShowFPSChanged;
    using CScreensaverApp::m_bStartSettingsAfterExit;
    using CScreensaverApp::m_bWideTarget;
    using CScreensaverApp::m_bWidescreenChanged;
    using CScreensaverApp::m_bWidescreenEmulation;
    using CScreensaverApp::m_bWidescreenHotkeyOff;
    using CScreensaverApp::m_ClearColour;
    using CScreensaverApp::m_fGammaFactor;
    using CScreensaverApp::m_fMonitorAspect;
    using CScreensaverApp::m_fTargetAspect;
    using CScreensaverApp::m_fTextScale;
    using CScreensaverApp::m_FullViewport;
    using CScreensaverApp::m_Hotkeys;
    using CScreensaverApp::m_iHighQualityTextures;
    using CScreensaverApp::m_Instance;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_pMusicPlayer;
    using CScreensaverApp::m_Sounds;
    using CScreensaverApp::SetListenerDistanceFromMarkers;
    using CScreensaverApp::m_iShowFPS;
    using CScreensaverApp::m_LetterboxViewport;
    using CScreensaverApp::m_Loading;
    using CScreensaverApp::m_OverlayFont;
    using CScreensaverApp::m_pText;
    using CScreensaverApp::m_strApplicationId;
    using CScreensaverApp::m_strProcessCommandLine;
    using CScreensaverApp::m_strProductName;
    using CScreensaverApp::m_strScreensaverTitle;
    using CScreensaverApp::m_strVersion;
    using CScreensaverApp::m_strWallpaperTitle;
    using CScreensaverApp::m_TextColour;
    using CScreensaverApp::m_uLoadingCounter;
    using CScreensaverApp::m_uLoadingTotal;
    using CScreensaverApp::m_uReloadMessage;
    using CScreensaverApp::RestoreDeviceObjects;
    using CScreensaverApp::Run;
    using CScreensaverApp::SetDefaultStates;
    using CScreensaverApp::StartSettingsProgram;

protected:
    HRESULT UpdateFrame() override;
    HRESULT LoadScene() override;
    void DeleteSounds() override { notes.push_back("DeleteSounds"); }
    // Notes every loading picture with its percentage.
    void OnDrawLoadingScreen() override { notes.push_back("picture " + std::to_string(m_Loading.lastPercentage)); }
    void RenderScene() override { ++scenesRendered; }
};

// The fake operating system and Direct3D of the frame tests, with the shell's
// registry values under a key of the test's own (the maker's key is a scratch
// key under HKEY_CURRENT_USER) and no log file.
class ShellFixture : public AppTest::AppFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The application, made on first use with this command line.
    CTestShellApp& Shell(const std::string& commandLine = "Demo.exe");
    // Runs Create on the application.
    HRESULT CreateShell();
    // The application set to run windowed at 640 x 480 (on real Direct3D
    // after UseRealDirect3D), not created yet.
    CTestShellApp& WindowedShell();
    // The normal end of a run: the teardown WM_CLOSE starts.
    void CloseShell();

    // A raw value under the maker's key, and a typed value of the settings
    // tree ("2: 1" and the like) under the settings key, written whole as the
    // settings program writes it.
    void SetCompanyValue(const std::string& name, const std::string& text);
    void SetSetting(const std::string& name, const std::string& text);
    std::string SettingsKeyPath() const;

    TestSupport::ScratchRegistryKey m_key;
    std::unique_ptr<CTestShellApp> m_shell;

private:
    ShellRegistryLocation m_savedLocation;
};
}  // namespace ShellTest
