// The shell's input on the fake system: which messages end a screensaver
// run, the mouse rule, the hotkey list and actions, the developer consoles,
// and the idle check with the close and pause requests of other copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "D3DApplication/Shell/InstanceControl.h"
#include "D3DApplication/Shell/OnScreenMessages.h"
#include "Devices/RealDevice.h"
#include "Graphics/Images/Screenshot.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/Cameras/ControlledCamera.h"
#include "Scene/Overlays/ObjectInformation.h"
#include "ShellTestSupport.h"
#include "TestPaths.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace ShellTest
{
namespace
{
// Input goes in through Send and a close comes back as a WM_CLOSE posted to the shell's window,
// which CloseRequested takes off the queue. A close also leaves m_bActive false, so a test that
// sends several inputs calls Reactivate between them. The shell itself comes from ShellFixture and
// is built on first use by Shell(), so registry values have to be set before that first call.
class ShellInput : public ShellFixture
{
protected:
    // A created screensaver whose picture is on the screen.
    CTestShellApp& Running()
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method has to return a reference. A failed creation is reported here and the test still
        // runs on.
        EXPECT_EQ(CreateShell(), S_OK);
        // Set by hand, so that a test need not draw and present frames. While the flag is false
        // the shell ignores keys and clicks, and the tests built on Running() would see no close
        // at all.
        Shell().m_bFadeInShown = true;
        return Shell();
    }

    // Calls the window procedure directly and not through the message queue. The input is
    // therefore fully handled on return, and the procedure's own result can be checked.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return Shell().WindowProc(Shell().m_hWnd, message, wParam, lParam);
    }

    // Whether the shell asked its window to close (and clears the request).
    bool CloseRequested()
    {
        MSG msg{};
        // The filter takes out one WM_CLOSE and leaves other queued messages alone. Removing it
        // matters: a request left in the queue would be counted for the next input.
        const bool posted = PeekMessageA(&msg, Shell().m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
        // Both halves of a close must be there: the posted message and the stop of rendering. A
        // WM_CLOSE found while rendering still goes on gives false, yet it has been removed from
        // the queue.
        return posted && !Shell().IsRenderingActive();
    }

    // Without this the shell would stay inactive after the first close, and the rendering half of
    // CloseRequested would already be met before the next input.
    void Reactivate() { Shell().m_bActive = true; }
};

TEST_F(ShellInput, KeysAndButtonsEndTheScreensaver)
{
    // F is a hotkey only while the frame-rate display is enabled, and it is off when the value is
    // missing. The value has to be in the registry before Running() constructs the shell.
    SetCompanyValue("EnableShowFPS", "1");
    struct Case
    {
        const char* name;
        UINT message;
        WPARAM key;
        std::vector<int> held;
        bool shown;
        bool closes;
    };
    // A handled hotkey keeps the run going, so F alone does not close, while F with either ctrl
    // key held counts as an ordinary key and does. S is a hotkey that closes nevertheless, because
    // its action reports it as not handled.
    const Case cases[] = {
        {"a key", WM_KEYDOWN, 'A', {}, true, true},
        {"left button", WM_LBUTTONDOWN, MK_LBUTTON, {}, true, true},
        {"right button", WM_RBUTTONDOWN, MK_RBUTTON, {}, true, true},
        {"middle button", WM_MBUTTONDOWN, MK_MBUTTON, {}, true, true},
        {"print screen", WM_KEYDOWN, VK_SNAPSHOT, {}, true, false},
        {"a hotkey", WM_KEYDOWN, 'F', {}, true, false},
        {"a hotkey with left ctrl", WM_KEYDOWN, 'F', {VK_LCONTROL}, true, true},
        {"a hotkey with right ctrl", WM_KEYDOWN, 'F', {VK_RCONTROL}, true, true},
        {"a key before the picture is shown", WM_KEYDOWN, 'A', {}, false, false},
        {"a click before the picture is shown", WM_LBUTTONDOWN, MK_LBUTTON, {}, false, false},
        {"settings key", WM_KEYDOWN, 'S', {}, true, true},
    };
    CTestShellApp& app = Running();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reactivate();
        // Assigned anew in each case, so that a ctrl key held in one case is released in the next.
        m_system.keysDown = c.held;
        app.m_bFadeInShown = c.shown;
        Send(c.message, c.key);
        EXPECT_EQ(CloseRequested(), c.closes);
    }
    // Read after the loop, since the flags stay set once the run has been told to end. One shell
    // serves all the cases.
    EXPECT_TRUE(app.m_bStartSettingsAfterExit) << "S also starts the settings program after the run";
    EXPECT_TRUE(app.m_bResetAtTeardown);
}

// The frames of the fade-in still show the loading picture over the clock:
// input ends the run only once a frame with the fade over was presented. A
// window that takes the foreground ends it at any time.
TEST_F(ShellInput, InputEndsTheRunOnlyOnceTheFadeInIsOverOnTheScreen)
{
    // The value 0 lets mouse moves end the run. With the default of 1 the count below could reach
    // 2 at most, the key and the click.
    SetSetting("DisableOnMouseActivate", "2: 0");
    // Shell() and not Running(), which would set m_bFadeInShown and skip the very thing tested
    // here.
    CTestShellApp& app = Shell();
    ASSERT_EQ(CreateShell(), S_OK);
    // Sends a key, a click and two moves and counts the closes; a true result adds 1. The first
    // move just records a position, so 3 is the full count. A count of 4 would mean that a move
    // during the fade-in had been recorded: the earlier (30, 40) would differ from the new (10,
    // 10).
    const auto inputCloses = [&] {
        int closing = 0;
        for (const auto& [message, wParam, lParam] :
             {std::tuple<UINT, WPARAM, LPARAM>{WM_KEYDOWN, VK_ESCAPE, 0}, {WM_LBUTTONDOWN, MK_LBUTTON, 0},
              {WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)}, {WM_MOUSEMOVE, 0, MAKELPARAM(30, 40)}})
        {
            Reactivate();
            Send(message, wParam, lParam);
            closing += CloseRequested();
        }
        return closing;
    };
    EXPECT_EQ(inputCloses(), 0) << "before any frame";
    Send(WM_KEYDOWN, 'S');
    EXPECT_FALSE(CloseRequested());
    EXPECT_FALSE(app.m_bStartSettingsAfterExit) << "S opens the settings only with the run's end";

    // Half faded: the frame is drawn and presented in full, so what keeps the input out is the
    // fade level and not a missing present.
    app.fadeLevel = 0.5f;
    ASSERT_EQ(app.DrawFrame(), S_OK);
    app.PresentFrame();
    EXPECT_EQ(inputCloses(), 0) << "a frame of the fade-in on the screen";

    app.fadeLevel = 1.0f;
    // Drawing and presenting are checked apart. A frame with the fade over that is still in the
    // back buffer has not been seen by the user, so input must not count yet.
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_EQ(inputCloses(), 0) << "the whole picture drawn, not yet presented";
    app.PresentFrame();
    EXPECT_EQ(inputCloses(), 3) << "the key, the click and the move that changed the position";

    Reactivate();
    // Put back to false to show that the loss of the foreground does not depend on the flag,
    // unlike the keys, clicks and moves above.
    app.m_bFadeInShown = false;
    Send(WM_ACTIVATEAPP, FALSE);
    EXPECT_TRUE(CloseRequested()) << "another window in the foreground";
}

TEST_F(ShellInput, TheUserSteeredCamerasKeysStayWithIt)
{
    TestSupport::ScopedTempDir folder;
    // Declared after the folder and so destroyed before it: the process leaves the temporary
    // folder first and the folder is removed second.
    TestSupport::ScopedWorkingFolder working(folder.Path());
    CTestShellApp& app = Running();
    app.m_pMainScene = new Scene(app.GetDevice());
    auto* camera = new Camera("Camera01");
    ASSERT_TRUE(app.m_pMainScene->AddObject(camera));
    app.m_pMainScene->SetCurrentCamera(camera);

    struct Case
    {
        const char* name;
        bool controlled;
        WPARAM key;
        bool closes;
    };
    // The same arrow key ends the run or not depending on the current camera, and with the
    // user-steered camera a key outside its set still ends it. The exception is thus tied to both
    // the camera and the key.
    const Case cases[] = {
        {"an arrow with the scene's camera", false, VK_LEFT, true},
        {"an arrow with the user-steered camera", true, VK_LEFT, false},
        {"a digit with the user-steered camera", true, '3', false},
        {"a key it does not read", true, 'Q', true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reactivate();
        // The choice of camera stays in the scene from one case to the next, so both branches set
        // it.
        if (c.controlled)
            app.m_pMainScene->UseControlledCamera();
        else
            app.m_pMainScene->SetCurrentCamera(camera);
        Send(WM_KEYDOWN, c.key);
        EXPECT_EQ(CloseRequested(), c.closes);
    }
    app.m_pMainScene->SetCurrentCamera(camera);
    // The user-steered camera is one shared instance that outlives this test. The scene is given
    // its own camera back first, so that it does not go on using the instance while that is
    // cleared.
    CControlledCamera::SetInstance(nullptr);
}

TEST_F(ShellInput, MouseMovesEndTheRunOnlyWhenTheSettingsAllowIt)
{
    struct Case
    {
        const char* name;
        const char* setting;
        std::vector<POINT> moves;
        bool closes;
    };
    // The setting's value reads the other way round from what one may expect: 0 allows moves to
    // close, and the missing value counts as 1, which forbids it. A change of one pixel on one
    // axis is enough, as from (10, 10) to (11, 10) or from y -7 to y -8.
    const Case cases[] = {
        {"default: moving never closes", nullptr, {{10, 10}, {300, 200}}, false},
        {"allowed: the first move only records", "2: 0", {{10, 10}}, false},
        {"allowed: same place again", "2: 0", {{10, 10}, {10, 10}}, false},
        {"allowed: a move closes", "2: 0", {{10, 10}, {11, 10}}, true},
        {"allowed: negative coordinates", "2: 0", {{-5, -7}, {-5, -8}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The settings key is emptied first, so that the case without a setting really meets a
        // missing value and not the one of a previous case.
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath().c_str());
        if (c.setting)
            SetSetting("DisableOnMouseActivate", c.setting);
        // The settings are read while the shell is created, so a changed value needs a new shell.
        // It also forgets the last recorded mouse position.
        m_shell.reset();
        Running();
        Reactivate();
        // Each coordinate travels in 16 bits, as Windows packs it: -5 becomes 0xFFFB and has to be
        // read back as a signed number. Such values occur on a monitor to the left of or above the
        // primary one.
        for (const POINT& p : c.moves)
            Send(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
        // Read before any message is pumped: the real window may lose the
        // foreground meanwhile (a busy desktop), which closes it for that
        // reason and not for the moves.
        EXPECT_EQ(!Shell().m_bActive, c.closes);
        // The answer is not used. The call takes a posted WM_CLOSE off the queue before the window
        // goes away.
        CloseRequested();
        Shell().DestroyEnvironment();
    }
}

// wParam tells the direction: TRUE means that the application comes to the front, FALSE that it
// loses it. Sending TRUE first shows that the message alone closes nothing.
TEST_F(ShellInput, LosingTheForegroundEndsTheScreensaver)
{
    Running();
    Send(WM_ACTIVATEAPP, TRUE);
    EXPECT_FALSE(CloseRequested());
    Send(WM_ACTIVATEAPP, FALSE);
    EXPECT_TRUE(CloseRequested());
}

TEST_F(ShellInput, SystemCommandsAndTheCursor)
{
    Running();
    // The result 0 means that the shell handled the command itself. Passed on to the default
    // procedure, SC_CLOSE would close the window and SC_SCREENSAVE would start the system's
    // screensaver, hence the check that the window still exists.
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_CLOSE), 0);
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_SCREENSAVE), 0);
    EXPECT_TRUE(IsWindow(Shell().m_hWnd));
    EXPECT_FALSE(CloseRequested());
    // A true result stops further handling of WM_SETCURSOR, so the default procedure does not put
    // the window class's cursor back.
    EXPECT_EQ(Send(WM_SETCURSOR), 1);
}

// The list's order, texts and conditions are what the help and the loading
// screen show.
TEST_F(ShellInput, HotkeyListByModeAndSwitches)
{
    struct Case
    {
        const char* name;
        const char* commandLine;
        bool fpsOff, widescreenOff;
        const char* videoRecording;
        std::vector<std::string> keys;
    };
    // F depends on fpsOff, W on widescreenOff and F9 on the registry value. S has no switch in
    // this table: it is left out in the wallpaper row because of the mode alone.
    const Case cases[] = {
        {"everything", "Demo.exe", false, false, "1", {"F1", "W", "F", "M", "P", "S", "F9"}},
        {"screensaver defaults", "Demo.exe", true, false, nullptr, {"F1", "W", "M", "P", "S"}},
        {"wallpaper", "Demo.exe /w", true, true, "0", {"F1", "M", "P"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RegDeleteKeyValueA(HKEY_CURRENT_USER, ShellRegistry().companyKey.c_str(), "EnableVideoRecording");
        if (c.videoRecording)
            SetCompanyValue("EnableVideoRecording", c.videoRecording);
        // An application of its own, without a window. The two switches are set between the
        // constructor, which reads the registry, and AddDefaultHotkeys, which builds the list from
        // them.
        CTestShellApp app(c.commandLine);
        app.m_bFPSHotkeyOff = c.fpsOff;
        app.m_bWidescreenHotkeyOff = c.widescreenOff;
        app.AddDefaultHotkeys();
        std::vector<std::string> keys;
        for (const Hotkey& hotkey : app.m_Hotkeys)
        {
            keys.push_back(hotkey.keyText);
            EXPECT_EQ(hotkey.message, WM_KEYDOWN);
            // rfind with start position 0 can match at the very beginning only, so this asks
            // whether the description starts with "- ".
            EXPECT_EQ(hotkey.description.rfind("- ", 0), 0u) << hotkey.description;
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST_F(ShellInput, HotkeyActions)
{
    SetCompanyValue("EnableShowFPS", "1");
    CTestShellApp& app = Running();
    // The key code is passed in the pointer argument as a plain number and never dereferenced.
    // Going through intptr_t widens the int to pointer size first. A true result means handled;
    // false leaves the key to the general rule, which ends the run.
    const auto press = [&](int key) { return app.OnHotkey(reinterpret_cast<void*>(static_cast<intptr_t>(key))); };

    EXPECT_TRUE(press('F'));
    EXPECT_EQ(app.m_iShowFPS, 1);
    EXPECT_TRUE(press('F'));
    EXPECT_EQ(app.m_iShowFPS, 0);
    // The display went from 0 to 1 and back to 0, but the changed mark stays: it records that the
    // key was used and not that the value differs now.
    EXPECT_TRUE(app.m_bShowFPSChanged);
    app.m_bFPSHotkeyOff = true;
    EXPECT_FALSE(press('F'));

    EXPECT_TRUE(press('M'));
    app.m_bMuteHotkeyOff = true;
    EXPECT_FALSE(press('M'));

    EXPECT_TRUE(press(VK_F9));
    EXPECT_FALSE(press('Q'));
    EXPECT_FALSE(press('S')) << "S is not handled, so that it also closes";

    // Checked before F1, so that the message found afterwards must come from F1 and not from the
    // F, M or F9 presses above.
    EXPECT_TRUE(OnScreenMessages::Instance().Messages().empty());
    EXPECT_TRUE(press(VK_F1));
    EXPECT_FALSE(OnScreenMessages::Instance().Messages().empty());
}

// A screenshot that cannot be saved is logged with the reason, and the clock
// goes on.
TEST_F(ShellInput, FailedScreenshotIsLoggedAndTheTimerRuns)
{
    CTestShellApp& app = Running();
    std::vector<std::string> timerJournal;
    AppTest::CRecordingTimer timer(timerJournal);
    // The shell's own timer is put aside and restored at the end. The recording timer is a local
    // of this test, and the shell must not be left with a pointer to it.
    CTimer* saved = app.m_pGlobalTimer;
    app.m_pGlobalTimer = &timer;
    TestSupport::ScopedTempDir folder;
    // A folder that does not exist: the picture cannot be written.
    SetScreenshotFolderFunction([&folder] { return folder.File("missing"); });

    const std::size_t mark = AppTest::LogMark();
    EXPECT_TRUE(app.OnHotkey(reinterpret_cast<void*>(static_cast<intptr_t>('P'))));
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("Screenshot not saved: "));
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("could not be created. (the file cannot be opened for writing"));
    // The clock is stopped once for the picture and started once after it, in this order, even
    // though saving failed. Without the resume the clock would stand still after a failed
    // screenshot.
    EXPECT_THAT(timerJournal, ElementsAre("Pause", "Resume"));
    EXPECT_FALSE(timer.paused);

    // The function set above holds a reference to the local folder, so it is taken back before the
    // folder goes out of scope.
    SetScreenshotFolderFunction({});
    app.m_pGlobalTimer = saved;
}

// Wine's front buffer reads back black: the key's picture is the frame drawn
// once more, in the pictures folder under the product's name.
TEST_F(ShellInput, ScreenshotKeyShowsTheFrameWhereTheFrontBufferReadsBlack)
{
    if (!UseRealDirect3D())
        GTEST_SKIP() << "SKIPPED LOUDLY: this machine has no Direct3D 9";
    CTestShellApp& app = WindowedShell();
    ASSERT_EQ(CreateShell(), S_OK);
    app.m_bFadeInShown = true;
    TestSupport::ScopedTempDir folder;
    SetScreenshotFolderFunction([&folder] { return folder.Path(); });
    // An evenly coloured frame, so that one pixel is enough to tell the picture from a black one.
    // The top byte is alpha and is left out of the comparison below.
    app.m_ClearColour = 0xFF2080C0;
    const int scenes = app.scenesRendered;

    EXPECT_TRUE(app.OnHotkey(reinterpret_cast<void*>(static_cast<intptr_t>('P'))));
    // One more scene rendered is the evidence that the picture comes from a fresh frame.
    EXPECT_EQ(app.scenesRendered, scenes + 1);
    TestSupport::Pixels picture;
    ASSERT_EQ(TestSupport::ReadPictureFile(app.GetDevice(), folder.File("Simple Screenshot 01.jpg"), picture), D3D_OK);
    const DWORD pixel = picture.Rgb(20, 20);
    // JPEG is lossy, so the colour can come back slightly off. An exact comparison could fail on a
    // good picture.
    EXPECT_TRUE(TestSupport::IsNearColour(pixel, 0x2080C0u));
    SetScreenshotFolderFunction({});
}

TEST_F(ShellInput, WidescreenHotkeyOnlyWhereItMakesSense)
{
    CTestShellApp& app = Running();
    const auto pressW = [&] { return app.OnHotkey(reinterpret_cast<void*>(static_cast<intptr_t>('W'))); };
    // W is offered on a 4:3 desktop. The test relies on that start value, because with the hotkey
    // already off every refusal below would pass for the wrong reason.
    ASSERT_FALSE(app.m_bWidescreenHotkeyOff) << "the fake desktop is 4:3";

    *app.Tuning().GetValuePtr("Tuning.EnableDraw") = 1.0f;
    EXPECT_FALSE(pressW()) << "not while the tuning overlay shows";
    *app.Tuning().GetValuePtr("Tuning.EnableDraw") = 0.0f;

    // The scene's cameras follow the aspect.
    app.m_pMainScene = new Scene(app.GetDevice());
    auto* camera = new Camera("Camera01");
    ASSERT_TRUE(app.m_pMainScene->AddObject(camera));
    // The first press switches to 1.6 and the second back to 1024 / 768, about 1.333. The camera
    // is checked along with the monitor's aspect, because the scene has to be told of the change.
    EXPECT_TRUE(pressW());
    EXPECT_TRUE(app.m_bWidescreenEmulation);
    EXPECT_FLOAT_EQ(app.m_fMonitorAspect, 1.6f);
    EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 1.6f);
    EXPECT_TRUE(pressW());
    EXPECT_FALSE(app.m_bWidescreenEmulation);
    EXPECT_FLOAT_EQ(app.m_fMonitorAspect, 1024.0f / 768.0f);
    EXPECT_TRUE(app.m_bWidescreenChanged);

    // Each of the two refusals has its own condition, so this flag is cleared again before the
    // hotkey switch is tried.
    app.m_bWideTarget = true;
    EXPECT_FALSE(pressW());
    app.m_bWideTarget = false;
    app.m_bWidescreenHotkeyOff = true;
    EXPECT_FALSE(pressW());
}

TEST_F(ShellInput, DeveloperRunHandsKeysToTheTuningConsole)
{
    TestSupport::ScopedTempDir folder;
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(previous), previous);
    // values.txt is written into the current directory. Without the change the test would leave
    // the file beside whatever program runs it.
    SetCurrentDirectoryA(folder.Path().c_str());

    CTestShellApp& app = Running();
    *app.Tuning().FindOrCreateNode("EnableControl").UseFirstValue() = 1.0f;
    Send(WM_KEYDOWN, 'A');
    Send(WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_FALSE(CloseRequested()) << "keys and clicks belong to the consoles";

    // A value has to differ before Escape is pressed, so that there is something to keep. The
    // assertion after it makes sure that the console noticed the change.
    app.Tuning().FindOrCreateNode("LogoColorR").GetFirstValue().SetValue(12.0f);
    ASSERT_TRUE(app.Tuning().IsModified());
    // Escape still ends the run while the console takes the other keys, and the changed values are
    // written on this way out.
    Send(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_TRUE(CloseRequested());
    EXPECT_NE(GetFileAttributesA(folder.File("values.txt").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the changed values are kept";
    // Done before the temporary folder is removed: Windows does not delete a folder that is the
    // current directory of a process.
    SetCurrentDirectoryA(previous);
}

// The overlay picks what the user sees, so it measures from the scene's
// current camera, taken at the click.
TEST_F(ShellInput, DeveloperClickGivesTheOverlayTheScenesCamera)
{
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder working(folder.Path());
    CTestShellApp& app = Running();
    app.m_pMainScene = new Scene(app.GetDevice());
    auto* first = new Camera("Camera01");
    auto* second = new Camera("Camera02");
    ASSERT_TRUE(app.m_pMainScene->AddObject(first));
    ASSERT_TRUE(app.m_pMainScene->AddObject(second));
    *app.Tuning().FindOrCreateNode("EnableControl").UseFirstValue() = 1.0f;
    // The overlay is one shared instance and not owned by the scene, so it can outlive the camera
    // it was given.
    CObjectInformationOverlay* overlay = CObjectInformationOverlay::Instance();

    app.m_pMainScene->SetCurrentCamera(second);
    Send(WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_EQ(overlay->GetCamera(), second);
    app.m_pMainScene->SetCurrentCamera(first);
    // By now the scene's current camera is the first one. A middle click that also took the camera
    // would show here.
    Send(WM_MBUTTONDOWN);
    EXPECT_EQ(overlay->GetCamera(), second) << "only a pick takes the camera";
    Send(WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_EQ(overlay->GetCamera(), first);
    // The scene takes its cameras along when it is deleted. The overlay must then hold no camera,
    // or its next use would reach into freed memory. The shell's pointer is cleared for the same
    // reason.
    delete app.m_pMainScene;
    app.m_pMainScene = nullptr;
    EXPECT_EQ(overlay->GetCamera(), nullptr) << "the scene's cameras are gone";
}

TEST_F(ShellInput, AnotherCopysRequestClosesThisOne)
{
    CTestShellApp& app = Running();
    // A look without a signal first, so that the close further down can be put down to the event.
    app.IdleCheck();
    EXPECT_FALSE(CloseRequested());
    // OpenEvent finds an existing event and never creates one, so a handle here also shows that
    // the running shell has made the event under this name.
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvatek Screensaver event");
    ASSERT_NE(event, nullptr);
    SetEvent(event);
    // Closing this handle does not undo the signal: the shell holds a handle of its own, which
    // keeps the event alive.
    CloseHandle(event);
    app.IdleCheck();
    EXPECT_TRUE(CloseRequested());
    // The shell is made active again without signalling again. If the first check had left the
    // event set, this one would close a second time.
    Reactivate();
    app.IdleCheck();
    EXPECT_FALSE(CloseRequested()) << "one signal, one close";
}

// A screensaver pauses the wallpaper through the pause event; the wallpaper
// looks once a second and resumes when the screensaver's mutex is gone.
TEST_F(ShellInput, ScreensaverPausesAndResumesTheWallpaper)
{
    // Sounds are switched on for the wallpaper, so that there is something to mute during the
    // pause. The settings are read by hand two lines below, because no full start takes place
    // here.
    SetSetting("SoundsInWallpaper", "2: 1");
    CTestShellApp& wallpaper = Shell("Demo.exe /w");
    wallpaper.ReadSettings();
    ASSERT_EQ(wallpaper.m_Instance.Acquire(true, 1), S_OK);
    wallpaper.m_bActive = true;
    wallpaper.m_bSoundReady = true;
    // The fake clock counts milliseconds. The first check at 10000 starts the interval; 10500 is
    // too early, 11100 finds the pause, 12100 finds the screensaver still there and 13100 finds it
    // gone.
    m_system.timeNow = 10000;
    wallpaper.IdleCheck();  // starts the once-a-second clock

    // Held by pointer, so that the test decides when the screensaver ends. The reset further down
    // releases what it acquired, which is what the wallpaper waits for.
    auto screensaver = std::make_unique<CInstanceControl>();
    ASSERT_EQ(screensaver->Acquire(false, 1), S_OK);
    m_system.timeNow += 500;
    wallpaper.IdleCheck();
    EXPECT_TRUE(wallpaper.IsRenderingActive()) << "not looked at within the second";
    m_system.timeNow += 600;
    wallpaper.IdleCheck();
    EXPECT_FALSE(wallpaper.IsRenderingActive());
    EXPECT_TRUE(wallpaper.m_bPaused);
    EXPECT_TRUE(wallpaper.m_bSoundsMutedByWallpaper);

    m_system.timeNow += 1000;
    wallpaper.IdleCheck();
    EXPECT_TRUE(wallpaper.m_bPaused) << "the screensaver still runs";

    screensaver.reset();
    m_system.timeNow += 1000;
    wallpaper.IdleCheck();
    EXPECT_TRUE(wallpaper.IsRenderingActive());
    EXPECT_FALSE(wallpaper.m_bPaused);
    EXPECT_FALSE(wallpaper.m_bSoundsMutedByWallpaper);
    wallpaper.m_Instance.Release();
}

TEST_F(ShellInput, PauseWhileTheWallpaperIsStoppedIsConsumed)
{
    CTestShellApp& wallpaper = Shell("Demo.exe /w");
    ASSERT_EQ(wallpaper.m_Instance.Acquire(true, 1), S_OK);
    wallpaper.m_bActive = false;
    m_system.timeNow = 10000;
    wallpaper.IdleCheck();
    {
        // The screensaver comes and goes within this block, between two looks of the wallpaper.
        // When the wallpaper looks again the other copy is gone, but the pause signal it left is
        // still there.
        CInstanceControl screensaver;
        ASSERT_EQ(screensaver.Acquire(false, 1), S_OK);
    }
    m_system.timeNow += 1000;
    wallpaper.IdleCheck();
    // A stopped wallpaper has nothing to pause, yet it must take the signal. Otherwise it would be
    // paused later by a screensaver that ended long ago.
    EXPECT_FALSE(wallpaper.m_bPaused);
    EXPECT_FALSE(wallpaper.m_Instance.IsPauseRequested()) << "the signal was used up";
    wallpaper.m_Instance.Release();
}
}  // namespace
}  // namespace ShellTest
