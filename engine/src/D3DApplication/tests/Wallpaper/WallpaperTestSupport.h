#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Shell/ShellTestSupport.h"
#include "D3DApplication/Wallpaper/DesktopRendering.h"
#include "D3DApplication/Wallpaper/DesktopSystem.h"
#include "D3DApplication/Wallpaper/RenderToDesktop.h"
#include "System/ChildProcess.h"
#include "System/ScratchRegistryKey.h"
#include "TestPaths.h"

namespace WallpaperTest
{
// The desktop as a test scripts it: composition, the composition switch and
// the Windows version are answered from fields and the notification-area
// calls are recorded; the shell's windows, the wallpaper and the background
// colour stay real (the test prefix's). Installed for its lifetime.
class CRecordingDesktop : public CDesktopSystem
{
public:
    CRecordingDesktop() { SetDesktopSystem(this); }
    ~CRecordingDesktop() override { SetDesktopSystem(nullptr); }

    bool windows8OrLater = true;
    bool composition = true;
    bool compositionSwitchWorks = true;
    // Answers of the next notification-area calls, in order; true when used up.
    std::vector<bool> iconAnswers;

    struct IconCall
    {
        DWORD message;
        NOTIFYICONDATAA record;
    };
    std::vector<IconCall> iconCalls;
    std::vector<bool> compositionSwitches;
    std::vector<HWND> hiddenWindows;

    // Called before each change of the background colour.
    std::function<void(COLORREF)> onSetBackgroundColour;

    // The search's limit on a request is real time, its poll the fixture's
    // fake clock, which a shell that answers late on a busy machine would
    // find over: a request with a limit waits as long as any program step.
    void SendToProgman(HWND progman, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs) override;
    bool IsWindows8OrLater() override { return windows8OrLater; }
    bool IsCompositionEnabled() override { return composition; }
    bool SwitchComposition(bool on) override;
    bool NotifyIcon(DWORD message, NOTIFYICONDATAA& record) override;
    void HideWindow(HWND window) override;
    bool SetBackgroundColour(COLORREF colour) override;

    std::vector<DWORD> IconMessages() const;
};

// The test prefix's desktop as it was before the test: wallpaper and
// background colour are put back when the object goes.
class KeptDesktop
{
public:
    KeptDesktop();
    ~KeptDesktop();
    KeptDesktop(const KeptDesktop&) = delete;
    KeptDesktop& operator=(const KeptDesktop&) = delete;

    const std::string& Wallpaper() const { return m_wallpaper; }
    COLORREF Colour() const { return m_colour; }

private:
    std::string m_wallpaper;
    COLORREF m_colour = 0;
};

// The user's desktop of a test: a wallpaper file of the user's and a
// background colour, with the key-colour picture beside the program as an
// installation has it (made for the test when missing). The prefix's own
// desktop comes back afterwards.
class UserDesktop
{
public:
    UserDesktop();
    ~UserDesktop();
    UserDesktop(const UserDesktop&) = delete;
    UserDesktop& operator=(const UserDesktop&) = delete;

    const std::string& Wallpaper() const { return m_wallpaper; }
    COLORREF Colour() const { return kColour; }
    // Another picture file the user may pick.
    std::string NewPicture(const std::string& name) const;

    static constexpr COLORREF kColour = 0x00A56E3A;

private:
    KeptDesktop m_kept;
    TestSupport::ScopedTempDir m_folder;
    std::string m_wallpaper;
    std::string m_background;
    bool m_madeBackground = false;
};

// The wallpaper's registry keys (desktop key and Run key) under a scratch key
// of the test.
class ScratchWallpaperRegistry
{
public:
    ScratchWallpaperRegistry();
    ~ScratchWallpaperRegistry();
    ScratchWallpaperRegistry(const ScratchWallpaperRegistry&) = delete;
    ScratchWallpaperRegistry& operator=(const ScratchWallpaperRegistry&) = delete;

    // Text values, written whole (with their terminating zero), and read as
    // TestSupport::TextWrittenWhole gives them; false when missing.
    bool DesktopValue(const std::string& name, std::string& text) const;
    void SetDesktopValue(const std::string& name, const std::string& text) const;
    bool RunValue(std::string& text) const;
    void SetRunValue(const std::string& text) const;
    void RemoveRunValue() const;

private:
    TestSupport::ScratchRegistryKey m_key;
    WallpaperRegistryLocation m_saved;
};

// A desktop renderer that keeps what it gets: every frame's pixels (without
// row padding), the keys, and the results it is told to give.
class CFakeDesktopRenderer : public DesktopRenderer
{
public:
    struct Log
    {
        std::vector<std::vector<DWORD>> frames;
        std::vector<UINT> widths;
        std::vector<UINT> heights;
        std::vector<COLORREF> keys;
        int draws = 0;
        // Calls in order: "Draw", "SetColorKey".
        std::vector<std::string> calls;
    };

    explicit CFakeDesktopRenderer(std::shared_ptr<Log> log) : m_log(std::move(log)) { m_bInitialized = true; }

    HRESULT Draw(const DesktopFrame& frame) override;
    HRESULT SetColorKey(COLORREF key) override;

private:
    std::shared_ptr<Log> m_log;
};

// Installs a maker of fake renderers (or of a failing set-up) for the test.
class FakeRendererFactory
{
public:
    explicit FakeRendererFactory(HRESULT result = S_OK);
    ~FakeRendererFactory() { SetDesktopRendererFactory(nullptr); }
    FakeRendererFactory(const FakeRendererFactory&) = delete;
    FakeRendererFactory& operator=(const FakeRendererFactory&) = delete;

    std::shared_ptr<CFakeDesktopRenderer::Log> log = std::make_shared<CFakeDesktopRenderer::Log>();
    int created = 0;
};

// The shell with the members the wallpaper tests look at.
class CWallpaperTestApp : public ShellTest::CTestShellApp
{
public:
    using CTestShellApp::CTestShellApp;

    using CD3DApplication::DrawFrame;
    using CD3DApplication::m_bColourKeyApplied;
    using CD3DApplication::m_bLayeredChild;
    using CD3DApplication::m_hDesktopHost;
    using CD3DApplication::m_pOverlayShader;
    using CD3DApplication::m_pRenderToDesktop;
    using CD3DApplication::m_pWallpaperTarget;
    using CD3DApplication::PresentFrame;
    using CScreensaverApp::IdleCheck;
    using CScreensaverApp::IsWallpaperShown;
    using CScreensaverApp::m_bAutostartOn;
    using CScreensaverApp::m_bAutostartWriteRequested;
    using CScreensaverApp::m_bMusicMutedByWallpaper;
    using CScreensaverApp::m_ClearColour;
    using CScreensaverApp::m_TrayIcon;
    using CScreensaverApp::ProgramAutostartCommand;
    using CScreensaverApp::TearDownWallpaper;
};

// A wallpaper run of the shell: fake system and Direct3D (or the real
// Direct3D), recording desktop, scratch registry keys, the prefix's desktop
// put back afterwards.
class WallpaperFixture : public ShellTest::ShellFixture
{
protected:
    CWallpaperTestApp& Wallpaper(const std::string& commandLine = "Demo.exe /w");
    HRESULT CreateWallpaper();

    UserDesktop m_user;
    ScratchWallpaperRegistry m_registry;
    CRecordingDesktop m_desktop;
};
}  // namespace WallpaperTest
