// The frame's window procedure: mouse and key rules, system commands, the
// close sequence, attached mode, and the error boxes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "Utils/Localization.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Devices/TestDevice.h"
#include "Utils/Log.h"

using AppTest::AppFixture;
using AppTest::CTestApp;
using testing::HasSubstr;

namespace
{
// Messages that DefWindowProcA would act on (move and size loops, the menu)
// go to a window handle that does not exist: DefWindowProcA then answers 0 at
// once, so a 0 shows that the frame passed the message on.
const HWND kNoWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FFF0));

// Windows finds named events by their name, so this text must match the one the frame signals,
// character for character.
const char kRestartEventName[] = "Quorvatek screensaver manager event restart timer";

// Polls without waiting. A successful wait resets an auto-reset event, so asking also uses up the
// signal and a second call answers false.
bool IsSignalled(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Runs each test against a created app and watches user activity from two sides: the monitor
// power-off countdown jumping back to 600, and the named restart event being signalled.
class WindowMessages : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Auto-reset: each activity signals it once.
        m_restart = CreateEventA(nullptr, FALSE, FALSE, kRestartEventName);
        // The value a restarted countdown returns to; WasActivity compares with the same 600, so
        // the two must change together.
        m_system.powerOffTimeout = 600;
        m_system.powerPolicyError = ERROR_ACCESS_DENIED;
        ASSERT_EQ(CreateApp(), S_OK);
    }
    void TearDown() override
    {
        // The app goes first, while the event it may still signal exists; the test's own handle is
        // closed after that.
        AppFixture::TearDown();
        CloseHandle(m_restart);
    }

    // Goes through the real window, and SendMessageA returns only when the window procedure has
    // answered, so effects can be checked on the next line. Tests that need kNoWindow call
    // WindowProc directly instead.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageA(App().m_hWnd, message, wParam, lParam);
    }

    // Whether the last message counted as user activity (and forget it).
    bool WasActivity()
    {
        CTestApp& app = App();
        const bool countdownRestarted = app.m_fMonitorPowerOffCountdown == 600.0f;
        // Set away from 600 so that the next restart is visible. Together with the event reset in
        // IsSignalled, this makes each call report only what happened since the one before.
        app.m_fMonitorPowerOffCountdown = 5.0f;
        const bool signalled = IsSignalled(m_restart);
        // Checked on every call, so a message that restarts the countdown without signalling the
        // event, or the reverse, fails in whichever test sends it.
        EXPECT_EQ(countdownRestarted, signalled) << "countdown and manager event go together";
        return countdownRestarted;
    }

    HANDLE m_restart = nullptr;
};

TEST_F(WindowMessages, TheFirstMouseMoveOnlyRecordsThePosition)
{
    // Starts away from 600; otherwise the freshly created app could look as if the first move had
    // restarted it.
    App().m_fMonitorPowerOffCountdown = 5.0f;
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    EXPECT_FALSE(WasActivity()) << "first move";
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    EXPECT_FALSE(WasActivity()) << "same position, sent without motion";
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(11, 20));
    EXPECT_TRUE(WasActivity()) << "moved";
    // The low word carries -5 as 0xFFFB. Read as unsigned it would be 65531 and never equal a
    // stored -5, so the repeated message below would count as motion.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(-5, 7));
    EXPECT_TRUE(WasActivity()) << "moved to the left of the monitor";
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(-5, 7));
    EXPECT_FALSE(WasActivity()) << "signed positions compare equal";
}

TEST_F(WindowMessages, KeysAndButtonsAreUserActivity)
{
    for (UINT message : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
    {
        App().m_fMonitorPowerOffCountdown = 5.0f;
        Send(message, message == WM_KEYDOWN ? VK_SPACE : 0, 0);
        EXPECT_TRUE(WasActivity()) << std::hex << message;
    }
    // Releases do not count, so a key press or click restarts the countdown once, on the way down.
    // The wheel does not count either.
    for (UINT message : {WM_KEYUP, WM_LBUTTONUP, WM_MOUSEWHEEL})
    {
        App().m_fMonitorPowerOffCountdown = 5.0f;
        Send(message, 0, 0);
        EXPECT_FALSE(WasActivity()) << std::hex << message;
    }
}

TEST_F(WindowMessages, FullScreenDropsMoveSizeAndMenuCommands)
{
    struct Case
    {
        WPARAM command;
        bool fullScreen;
        LRESULT expected;
    };
    // TRUE means the frame swallowed the command, 0 that it reached DefWindowProcA. SC_MOVE is
    // 0xF010, so SC_MOVE | 2 is 0xF012: a different value to a comparison of the whole wParam, and
    // passed on even in full screen.
    const Case cases[] = {
        {SC_MOVE, true, TRUE},         {SC_SIZE, true, TRUE},        {SC_KEYMENU, true, TRUE},
        {SC_KEYMENU | 1, true, 0},     // compared whole: passed on
        {SC_MOVE | 2, true, 0},        {SC_MOVE, false, 0},          {SC_SIZE, false, 0},
        {SC_KEYMENU, false, 0},        {SC_CLOSE, true, 0},
    };
    CTestApp& app = App();
    for (const Case& c : cases)
    {
        app.m_bWindowed = !c.fullScreen;
        EXPECT_EQ(app.WindowProc(kNoWindow, WM_SYSCOMMAND, c.command, 0), c.expected)
            << std::hex << c.command << (c.fullScreen ? " full screen" : " windowed");
    }
}

TEST_F(WindowMessages, SystemMonitorPowerStartsTheFramesOwnPowerOff)
{
    CTestApp& app = App();
    // Any value that is neither 600 nor -1 would do: the command must set -1, not restart the
    // countdown or leave it running.
    app.m_fMonitorPowerOffCountdown = 100.0f;
    app.WindowProc(kNoWindow, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_EQ(app.m_fMonitorPowerOffCountdown, -1.0f);
    EXPECT_THAT(AppTest::LogSince(m_logMark), HasSubstr("SC_MONITORPOWER received.\n"));
}

TEST_F(WindowMessages, HitTestAndCursorInFullScreen)
{
    CTestApp& app = App();
    app.m_bWindowed = false;
    EXPECT_EQ(app.WindowProc(kNoWindow, WM_NCHITTEST, 0, 0), HTCLIENT);
    EXPECT_EQ(app.WindowProc(kNoWindow, WM_SETCURSOR, 0, 0), TRUE);
    // Being active matters only for the cursor: an inactive full-screen window leaves the cursor
    // to the default handling.
    app.m_bActive = false;
    EXPECT_EQ(app.WindowProc(kNoWindow, WM_SETCURSOR, 0, 0), 0) << "inactive: passed on";
    app.m_bActive = true;
    app.m_bWindowed = true;
    // HTNOWHERE is 0, the answer DefWindowProcA gives for the missing window, so it shows the
    // message was passed on.
    EXPECT_EQ(app.WindowProc(kNoWindow, WM_NCHITTEST, 0, 0), HTNOWHERE) << "windowed: passed on";
    EXPECT_EQ(app.WindowProc(kNoWindow, WM_SETCURSOR, 0, 0), 0);
}

TEST_F(WindowMessages, CloseTearsDownDestroysTheWindowAndQuits)
{
    CTestApp& app = App();
    app.m_bResetAtTeardown = true;
    // Kept in a local so that the check after the close uses the handle the window had while it
    // was alive.
    HWND window = app.m_hWnd;
    TestSupport::CTestDevice* device = Device();
    ASSERT_NE(device, nullptr);
    // Marks the place in the call log, so that only a Reset made by the close itself is counted at
    // the end. The device is gone by then, which is why the log is read through Direct3D().
    const std::size_t mark = device->Mark();
    m_journal.clear();

    EXPECT_EQ(Send(WM_CLOSE), 0);

    // Device resources go before device objects, and the final cleanup comes last; a change to the
    // teardown must keep this order.
    EXPECT_THAT(m_journal, testing::ElementsAre("ReleaseDeviceResources", "DestroyDeviceObjects", "FinalCleanup"));
    EXPECT_EQ(m_system.journal.back(), "ScreensaverRunning(FALSE)");
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(app.IsRenderingActive());
    EXPECT_FALSE(app.IsStarted());
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.m_pD3D, nullptr);
    EXPECT_TRUE(Direct3D()->Devices().empty()) << "the device is released";
    EXPECT_EQ(CRenderStateManager::Instance()->GetDevice(), nullptr);
    const std::string log = AppTest::LogSince(m_logMark);
    const auto device_ = log.find("Release m_pd3dDevice\n");
    const auto direct3D = log.find("Release m_pD3D\n");
    const auto cleanup = log.find("FinalCleanup\n");
    ASSERT_NE(device_, std::string::npos);
    // The device is released before the Direct3D object that created it, and both before the
    // cleanup.
    EXPECT_LT(device_, direct3D);
    EXPECT_LT(direct3D, cleanup);
    EXPECT_TRUE(PumpMessages()) << "WM_QUIT was posted";
    EXPECT_EQ(Direct3D()->Log().CallsSince(mark, "Device::Reset").size(), 1u) << "reset at teardown";
}

TEST_F(WindowMessages, AttachedToTheDesktopTheWindowStaysPassive)
{
    CTestApp& app = App();
    app.m_bAttachedToDesktop = true;
    HWND window = app.m_hWnd;
    struct Case
    {
        UINT message;
        LRESULT expected;
    };
    // The window takes no focus, paints no frame, claims its background is erased, and lets mouse
    // hits fall through to what lies beneath.
    const Case cases[] = {
        {WM_ACTIVATE, 0},     {WM_SETFOCUS, 0}, {WM_NCPAINT, 0},           {WM_ERASEBKGND, 1},
        {WM_MOUSEACTIVATE, MA_NOACTIVATE},      {WM_NCHITTEST, HTTRANSPARENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.message), c.expected) << std::hex << c.message;

    // Makes the window dirty first, since the check below would pass on a clean window whatever
    // WM_PAINT did. A window left dirty would be sent WM_PAINT again and again.
    InvalidateRect(window, nullptr, FALSE);
    EXPECT_EQ(Send(WM_PAINT), 0);
    RECT dirty{};
    EXPECT_FALSE(GetUpdateRect(window, &dirty, FALSE)) << "WM_PAINT validates the window";

    WINDOWPOS position{};
    position.hwnd = window;
    // One flag is set beforehand to show that the frame adds its own to those present: 0x1 becomes
    // 0x1 | 0x4 | 0x10 = 0x15.
    position.flags = SWP_NOSIZE;
    EXPECT_EQ(app.WindowProc(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position)), 0);
    EXPECT_EQ(position.flags, static_cast<UINT>(SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));

    app.m_fMonitorPowerOffCountdown = 5.0f;
    Send(WM_KEYDOWN, VK_SPACE);
    EXPECT_FALSE(WasActivity()) << "no power handling for the desktop window";

    EXPECT_EQ(Send(WM_CLOSE), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(PumpMessages());
}

// ---------------------------------------------------------------- error boxes

TEST_F(WindowMessages, ErrorTextsByCode)
{
    struct Case
    {
        HRESULT code;
        const char* start;
        bool translated;
    };
    // Only the start of each text is listed, so the address or page that follows in some of them
    // is not tied down here. The last row is a code without a text of its own, which gets the
    // generic one.
    const Case cases[] = {
        {E_OUTOFMEMORY, "Not enough memory.", true},
        {D3DAPPERR_NODIRECT3D, "Could not initialize Direct3D. You may\nwant to check", false},
        {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.", true},
        {D3DAPPERR_NOCOMPATIBLEDEVICES, "Could not find any compatible Direct3D devices.\nPlease refer to ", true},
        {D3DAPPERR_NOWINDOWABLEDEVICES, "This sample cannot run in a desktop\nwindow", false},
        {D3DAPPERR_NOHARDWAREDEVICE, "No hardware-accelerated Direct3D devices were found.\nPlease refer to ", true},
        {D3DAPPERR_HALNOTCOMPATIBLE, "This program requires functionality that is\nnot available", false},
        {D3DAPPERR_NOWINDOWEDHAL, "Your Direct3D hardware accelerator cannot\nrender into a window.\n", false},
        {D3DAPPERR_NODESKTOPHAL, "Your Direct3D hardware accelerator cannot\nrender into a window with", false},
        {D3DAPPERR_NOHALTHISMODE, "This sample requires functionality that is\nnot available", false},
        {D3DAPPERR_NONZEROREFCOUNT, "A D3D object has a non-zero reference\ncount", false},
        {D3DAPPERR_MEDIANOTFOUND, "Could not load required media.", false},
        {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device.", false},
        {D3DAPPERR_NOWALLPAPERHOST, "Could not initialize wallpaper mode. Please write us at ", true},
        {E_FAIL, "Generic application error. Enable\ndebug output for detailed information.", false},
        {static_cast<HRESULT>(0x82000002), "Generic application error.", false},
    };
    CTestApp& app = App();
    // Makes the app put translated texts in square brackets, so the test can tell them from those
    // shown as they are.
    app.markTranslations = true;
    for (const Case& c : cases)
    {
        const std::string text = app.ErrorMessageText(c.code);
        // For E_OUTOFMEMORY this gives "[Not enough memory.", and the first 19 characters are
        // compared. An untranslated text must start without the bracket.
        const std::string expected = c.translated ? FormatString("[%s", c.start) : c.start;
        EXPECT_EQ(text.substr(0, expected.size()), expected) << std::hex << c.code;
    }
    // Compared whole, because the prefix check above would not notice extra text at the end.
    EXPECT_EQ(app.ErrorMessageText(E_FAIL), "Generic application error. Enable\ndebug output for detailed information.");
}

// The frame translates a text whole, its help page or support address
// included; each such text must be a key of the shipped table in every
// language, or the box can only ever show English.
TEST_F(WindowMessages, TranslatedErrorTextsAreKeysOfTheShippedTable)
{
    CLocalization table("", CLocalization::kRendererResourceId);
    ASSERT_TRUE(table.SelectTextBlock("Screensaver"));
    const HRESULT codes[] = {
        E_OUTOFMEMORY,           D3DAPPERR_NODIRECT3D,       D3DERR_OUTOFVIDEOMEMORY,   D3DAPPERR_NOCOMPATIBLEDEVICES,
        D3DAPPERR_NOWINDOWABLEDEVICES, D3DAPPERR_NOHARDWAREDEVICE, D3DAPPERR_HALNOTCOMPATIBLE, D3DAPPERR_NOWINDOWEDHAL,
        D3DAPPERR_NODESKTOPHAL,  D3DAPPERR_NOHALTHISMODE,    D3DAPPERR_NONZEROREFCOUNT, D3DAPPERR_MEDIANOTFOUND,
        D3DAPPERR_RESETFAILED,   D3DAPPERR_NOWALLPAPERHOST,
    };
    CTestApp& app = App();
    app.markTranslations = true;
    // The closing sentence is added by hand because ShowErrorMessage appends it to the box and
    // ErrorMessageText does not return it.
    std::vector<std::string> keys{"This screensaver will now exit."};
    for (const HRESULT code : codes)
    {
        const std::string text = app.ErrorMessageText(code);
        // Brackets mark a translated text; without them the rest is the key exactly as the frame
        // looks it up. Untranslated texts are skipped.
        if (text.size() > 2 && text.front() == '[' && text.back() == ']')
            keys.push_back(text.substr(1, text.size() - 2));
    }
    // Guards the loop below: if the marking stopped working, only the closing sentence would be
    // left and the test would pass having checked almost nothing.
    EXPECT_EQ(keys.size(), 6u) << "five translated error texts and the closing sentence";
    for (const char* language : {"ru", "de", "fr"})
    {
        ASSERT_TRUE(table.SelectLanguage(language));
        for (const std::string& key : keys)
        {
            std::string translated;
            EXPECT_TRUE(table.Translate(key, translated)) << language << ": " << key;
            // An entry that merely repeats the English key would be found by Translate, so the
            // text must differ as well.
            EXPECT_NE(translated, key) << language;
        }
    }
}

TEST_F(WindowMessages, AnErrorBoxEndsTheRun)
{
    CTestApp& app = App();
    // The code comes back unchanged, so a caller can show the box and return the failure in one
    // statement.
    EXPECT_EQ(app.ShowErrorMessage(E_FAIL), E_FAIL);
    ASSERT_EQ(m_system.messageBoxTexts.size(), 1u);
    EXPECT_EQ(m_system.messageBoxTexts[0], "Generic application error. Enable\ndebug output for detailed "
                                           "information.\n\nThis screensaver will now exit.");
    EXPECT_EQ(m_system.messageBoxCaptions[0], "D3D9 Application");
    EXPECT_FALSE(app.IsRenderingActive());
    MSG msg{};
    // The close is posted, not sent, so the window is still there when the box returns. Taking the
    // message out of the queue keeps the app alive for the second box.
    ASSERT_TRUE(PeekMessageA(&msg, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "the window is asked to close";

    // The window title replaces the default caption and is read when the box is shown, so a title
    // set late still counts.
    app.m_strWindowTitle = "My Clock";
    app.ShowErrorMessage(D3DAPPERR_MEDIANOTFOUND);
    EXPECT_EQ(m_system.messageBoxCaptions.back(), "My Clock");
}
}  // namespace

// A box shown during the run ends it, and the run then ends as a failure:
// with the code of the box's own failure where it has one.
TEST_F(WindowMessages, EveryErrorBoxEndsTheRunWithItsExitCode)
{
    struct Case
    {
        HRESULT code;
        UINT exitCode;
    };
    // Codes that mean the run could not get going have exit codes of their own; the rest share
    // kExitRunFailed.
    const Case cases[] = {
        {E_OUTOFMEMORY, kExitDeviceCreation},
        {D3DAPPERR_NODIRECT3D, kExitNoDirect3D},
        {D3DERR_OUTOFVIDEOMEMORY, kExitDeviceCreation},
        {D3DAPPERR_NOCOMPATIBLEDEVICES, kExitNoUsableAdapter},
        {D3DAPPERR_NOWINDOWABLEDEVICES, kExitRunFailed},
        {D3DAPPERR_NOHARDWAREDEVICE, kExitNoUsableAdapter},
        {D3DAPPERR_HALNOTCOMPATIBLE, kExitRunFailed},
        {D3DAPPERR_NOWINDOWEDHAL, kExitRunFailed},
        {D3DAPPERR_NODESKTOPHAL, kExitRunFailed},
        {D3DAPPERR_NOHALTHISMODE, kExitRunFailed},
        {D3DAPPERR_NONZEROREFCOUNT, kExitRunFailed},
        {D3DAPPERR_MEDIANOTFOUND, kExitRunFailed},
        {D3DAPPERR_RESETFAILED, kExitRunFailed},
        {D3DAPPERR_NOWALLPAPERHOST, kExitNoWallpaperHost},
        {E_FAIL, kExitRunFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // The error box closes the app, so every case needs a fresh one; the first round replaces
        // the app made in SetUp.
        DestroyApp();
        ASSERT_EQ(CreateApp(), S_OK);
        CTestApp& app = App();
        // The box comes while frames are drawn, as a failure of the run does.
        app.onFrameEnd = [&c](CTestApp& self) {
            // Waiting for the second frame shows that the run was already drawing when the failure
            // came.
            if (self.frames == 2)
                self.ShowErrorMessage(c.code);
        };
        EXPECT_EQ(app.Run(), static_cast<int>(c.exitCode));
        // Still 2: no further frame is drawn between the box and the end of the run.
        EXPECT_EQ(app.frames, 2);
        EXPECT_FALSE(IsWindow(app.m_hWnd));
    }
}
