// The shell's wallpaper mode with frames going to a fake desktop renderer:
// stop and start with the sound marks, restarting (also after a change of the
// desktop resolution), the autostart value, the watch for another desktop
// wallpaper, and the user's desktop put back on every way out of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "D3DApplication/Shell/InstanceControl.h"
#include "D3DApplication/Wallpaper/TrayMenu.h"
#include "LogCapture.h"
#include "WallpaperTestSupport.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace WallpaperTest
{
namespace
{
const char kStopped[] = "Wallpaper has been stopped.";

class WallpaperMode : public WallpaperFixture
{
protected:
    void SetUp() override
    {
        WallpaperFixture::SetUp();
        // Sends the run through the desktop renderer, which is the path that changes the user's
        // desktop and has to give it back.
        m_system.canAttachToDesktop = false;
    }

    CWallpaperTestApp& Running(const std::string& commandLine = "Demo.exe /w")
    {
        CWallpaperTestApp& app = Wallpaper(commandLine);
        EXPECT_EQ(CreateWallpaper(), S_OK);
        return app;
    }

    static void Command(CWallpaperTestApp& app, WORD command)
    {
        // The same message the menu thread delivers, with the entry's id in wParam. Being sent and
        // not posted, it has been handled when this returns.
        SendMessageA(app.m_hWnd, WM_COMMAND, command, 0);
    }

    static void Frames(CWallpaperTestApp& app, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // The results are left unread on purpose: the watch tests go on drawing until a frame
            // stops the rendering, and a frame is allowed to fail then.
            app.DrawFrame();
            app.PresentFrame();
        }
    }

    std::string Style() const
    {
        std::string style;
        return m_registry.DesktopValue("WallpaperStyle", style) ? style : "(missing)";
    }

    // The user's desktop as it was before the run.
    void ExpectUsersDesktop(const std::string& context) const
    {
        // Asks through an object of its own instead of the recording one, so the answer does not
        // rest on what the recorder noted.
        CDesktopSystem real;
        EXPECT_EQ(Style(), "(missing)") << context;
        EXPECT_EQ(real.GetWallpaper(), m_user.Wallpaper()) << context;
        EXPECT_EQ(real.GetBackgroundColour(), m_user.Colour()) << context;
    }

    // The balloons shown, by their texts.
    std::vector<std::string> Balloons() const
    {
        std::vector<std::string> texts;
        for (const CRecordingDesktop::IconCall& call : m_desktop.iconCalls)
        {
            // A balloon is a modify with NIF_INFO and no other flag. A modify that carries the
            // whole record, as after a rebuilt taskbar, is not counted.
            if (call.message == NIM_MODIFY && call.record.uFlags == NIF_INFO)
                texts.push_back(call.record.szInfo);
        }
        return texts;
    }

    FakeRendererFactory m_factory;
};

TEST_F(WallpaperMode, TheDesktopIsChangedWhileTheWallpaperRuns)
{
    CWallpaperTestApp& app = Running();
    ASSERT_TRUE(app.IsWallpaperShown());
    EXPECT_EQ(Style(), "2");
    EXPECT_EQ(CDesktopSystem().GetWallpaper(), app.m_pRenderToDesktop->GetBackgroundFile());
    // Two frames, because the key colour comes with the second.
    Frames(app, 2);
    EXPECT_EQ(CDesktopSystem().GetBackgroundColour(), kDesktopKeyColour);
    // One switch off and none back on while the wallpaper runs.
    EXPECT_EQ(m_desktop.compositionSwitches, std::vector<bool>{false});
}

// Every way out of the run that the program controls gives the user's
// desktop back.
TEST_F(WallpaperMode, EveryWayOutPutsTheUsersDesktopBack)
{
    struct Case
    {
        const char* name;
        // Runs before the wallpaper is created and may be null; leave runs after two frames have
        // been shown.
        std::function<void(CWallpaperTestApp&)> prepare;
        std::function<void(CWallpaperTestApp&)> leave;
    };
    const auto run = [](CWallpaperTestApp& app) { app.Run(); };
    const Case cases[] = {
        {"stop", nullptr, [](CWallpaperTestApp& app) { Command(app, kTrayStop); }},
        {"exit", nullptr,
         [&](CWallpaperTestApp& app) {
             Command(app, kTrayExit);
             run(app);
         }},
        {"close while loading",
         [](CWallpaperTestApp& app) {
             app.loadingSteps = 2;
             // Posted from inside the loading, so the close waits in the queue and is met by the
             // message loop, not handled within the step.
             app.onLoadingStep = [](ShellTest::CTestShellApp& shell, unsigned) { PostMessageA(shell.m_hWnd, WM_CLOSE, 0, 0); };
         },
         run},
        {"a second copy takes over", nullptr,
         [&](CWallpaperTestApp& app) {
             // Opened, not created: the call succeeds only if the running copy has made the event
             // under this name. Setting it is the whole request, and the running copy must notice
             // it in its loop and leave.
             HANDLE close = OpenEventA(EVENT_MODIFY_STATE, FALSE, CInstanceControl::NamesOf(true).closeEvent);
             ASSERT_NE(close, nullptr);
             SetEvent(close);
             CloseHandle(close);
             run(app);
         }},
        {"log-off",
         nullptr,
         [](CWallpaperTestApp& app) {
             // Windows asks first and then announces the end. No message loop runs in this case,
             // as a process may be ended once WM_ENDSESSION returns, so the desktop has to be back
             // within the handling.
             SendMessageA(app.m_hWnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
             SendMessageA(app.m_hWnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
         }},
    };
    for (const Case& c : cases)
    {
        // The app of the round before goes first and the list is cleared afterwards, so switches
        // made by its teardown do not count for this round.
        m_shell.reset();
        m_desktop.compositionSwitches.clear();
        CWallpaperTestApp& app = Wallpaper();
        if (c.prepare)
            c.prepare(app);
        ASSERT_EQ(CreateWallpaper(), S_OK) << c.name;
        Frames(app, 2);
        // Without this the later check would also pass for a run that had changed nothing.
        ASSERT_EQ(Style(), "2") << c.name << ": changed before";
        c.leave(app);
        ExpectUsersDesktop(c.name);
        EXPECT_EQ(m_desktop.compositionSwitches, (std::vector<bool>{false, true})) << c.name;
        // Some ways out, such as stop, leave the device alive. It is torn down after the checks,
        // so the teardown cannot do the restoring that the way out owes.
        if (app.GetDevice())
            app.DestroyEnvironment();
    }
}

// A second copy keeps the desktop it finds as the user's: it must be the
// user's own by the time this copy lets go of its instance.
TEST_F(WallpaperMode, TheDesktopIsBackBeforeAnotherCopyCanStart)
{
    CWallpaperTestApp& app = Running();
    // The second frame sets the key colour, so the teardown has a colour to take back and the hook
    // below is reached.
    Frames(app, 2);
    bool mutexHeldAtRestore = false;
    // Called as a background colour is set. Just the user's own colour marks the restore; others
    // are passed over.
    m_desktop.onSetBackgroundColour = [&](COLORREF colour) {
        if (colour != m_user.Colour())
            return;
        // A named mutex can be opened only while someone holds a handle to it, so success proves
        // that this copy has not yet let go of its instance. The probe's handle is closed at once,
        // or it would keep the name alive itself.
        HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, CInstanceControl::NamesOf(true).mutex);
        mutexHeldAtRestore = mutex != nullptr;
        if (mutex)
            CloseHandle(mutex);
    };
    app.DestroyEnvironment();
    EXPECT_TRUE(mutexHeldAtRestore);
    ExpectUsersDesktop("after the teardown");
}

TEST_F(WallpaperMode, StopAndStartMarkTheSoundsTheyMute)
{
    struct Case
    {
        const char* soundsInWallpaper;
        bool markedAfterStop;
    };
    // With sounds on in the wallpaper, a stop mutes them and leaves the mark; with sounds off
    // there is nothing to mute and so no mark.
    for (const Case& c : {Case{"2: 1", true}, Case{"2: 0", false}})
    {
        m_shell.reset();
        // Written between the old app's end and the new one's start, so that the new run reads it.
        SetSetting("SoundsInWallpaper", c.soundsInWallpaper);
        CWallpaperTestApp& app = Running();
        app.m_bSoundReady = true;
        Command(app, kTrayStop);
        EXPECT_FALSE(app.IsRenderingActive());
        EXPECT_EQ(app.m_bSoundsMutedByWallpaper, c.markedAfterStop) << c.soundsInWallpaper;
        // The second stop finds the sounds muted already. It must neither clear the mark, or start
        // could not bring them back, nor set one in the case without sounds.
        Command(app, kTrayStop);
        EXPECT_EQ(app.m_bSoundsMutedByWallpaper, c.markedAfterStop) << "a second stop mutes nothing more";
        Command(app, kTrayStart);
        EXPECT_TRUE(app.IsRenderingActive());
        EXPECT_FALSE(app.m_bSoundsMutedByWallpaper) << c.soundsInWallpaper;
        app.DestroyEnvironment();
    }
}

TEST_F(WallpaperMode, StartAfterStopTakesTheDesktopTheUserSetMeanwhile)
{
    CWallpaperTestApp& app = Running();
    Frames(app, 2);
    Command(app, kTrayStop);
    ExpectUsersDesktop("stopped");
    const std::string picked = m_user.NewPicture("Mountains.bmp");
    // The pick happens while the clock is stopped, so the next start has to save the desktop
    // afresh instead of reusing what the first start saved.
    CDesktopSystem().SetWallpaper(picked);

    Command(app, kTrayStart);
    EXPECT_EQ(CDesktopSystem().GetWallpaper(), app.m_pRenderToDesktop->GetBackgroundFile());
    // No frame has been drawn since the start. The first run waits for its second frame to set the
    // colour; a start after a stop does not.
    EXPECT_EQ(CDesktopSystem().GetBackgroundColour(), kDesktopKeyColour) << "the key at once on a start";
    Command(app, kTrayStop);
    // The picture picked in between comes back, not the one from before the run.
    EXPECT_EQ(CDesktopSystem().GetWallpaper(), picked);
    EXPECT_EQ(CDesktopSystem().GetBackgroundColour(), m_user.Colour());
}

TEST_F(WallpaperMode, RestartStartsANewCopyWithTheDesktopGivenBack)
{
    CWallpaperTestApp& app = Running();
    Frames(app, 2);
    TestSupport::LogCapture log;
    Command(app, kTrayRestart);
    const std::string command = app.ProgramAutostartCommand();
    // The program's path is quoted, followed by the switch for the wallpaper mode.
    EXPECT_THAT(command, testing::EndsWith("\" /w"));
    EXPECT_THAT(m_system.startedProcesses, ElementsAre(command + " wait 0"));
    EXPECT_THAT(log.Text(), HasSubstr("Restarting " + command + " ... succeeded\n"));
    EXPECT_FALSE(app.IsRenderingActive());
    // A new copy takes the desktop it finds as the user's, so the restore cannot wait until this
    // copy closes.
    ExpectUsersDesktop("before the new copy starts");
    MSG msg;
    // The close is only queued at this point; PM_NOREMOVE looks at it without taking it out.
    EXPECT_TRUE(PeekMessageA(&msg, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) << "this copy closes";
}

TEST_F(WallpaperMode, ARestartThatCannotStartTheProgramAsksTheShell)
{
    CWallpaperTestApp& app = Running();
    // This error has the number 2, which is the one in the log line below.
    m_system.startError = ERROR_FILE_NOT_FOUND;
    TestSupport::LogCapture log;
    app.Restart();
    EXPECT_THAT(log.Text(), HasSubstr(" ... failed (2)\n"));
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, sizeof(program));
    // The fallback opens the program by its path with the mode switch, and without the "wait 0"
    // that the direct start adds.
    EXPECT_THAT(m_system.shellOpens, ElementsAre(std::string(program) + " /w"));
}

TEST_F(WallpaperMode, StartAfterTheResolutionChangedRestarts)
{
    CWallpaperTestApp& app = Running();
    Command(app, kTrayStop);
    Command(app, kTrayStart);
    // Stop and start at an unchanged resolution go on in the same process; this is the base line
    // for the second half.
    EXPECT_TRUE(m_system.startedProcesses.empty()) << "same resolution: resumed";
    EXPECT_TRUE(app.IsRenderingActive());

    Command(app, kTrayStop);
    // The test cannot change the real resolution, so it moves the remembered one: the widths
    // differ by 256 and the start takes the desktop as changed.
    app.m_Adapters[0].desktopMode.Width += 256;  // the mode the run started with
    TestSupport::LogCapture log;
    Command(app, kTrayStart);
    EXPECT_THAT(log.Text(), HasSubstr("Start wallpaper: composition Enabled\n"));
    EXPECT_EQ(m_system.startedProcesses.size(), 1u);
    // The old copy must not resume beside the one it has just started.
    EXPECT_FALSE(app.IsRenderingActive());
}

TEST_F(WallpaperMode, AutostartIsOnForTheSameCommandInAnyCase)
{
    struct Case
    {
        const char* name;
        std::function<std::string(const std::string& command)> value;  // null: no value
        // The flag before the read. Where a value exists it is the opposite of the expected
        // result, so the read has to change it; without a value it stays as it was.
        bool before;
        bool after;
    };
    const auto upper = [](std::string text) {
        // CharUpperA works in place, which is fine here because the text is a copy.
        CharUpperA(text.data());
        return text;
    };
    const Case cases[] = {
        {"the same command", [](const std::string& command) { return command; }, false, true},
        {"other letter case", upper, false, true},
        {"empty", [](const std::string&) { return std::string(); }, true, false},
        {"another program", [](const std::string&) { return std::string("\"C:\\Other.exe\" /w"); }, true, false},
        {"no value", nullptr, true, true},
    };
    CWallpaperTestApp& app = Running();
    for (const Case& c : cases)
    {
        // An empty std::function tests as false and stands for the missing value.
        if (c.value)
            m_registry.SetRunValue(c.value(app.ProgramAutostartCommand()));
        else
            m_registry.RemoveRunValue();
        app.m_bAutostartOn = c.before;
        app.ReadAutostartState();
        EXPECT_EQ(app.m_bAutostartOn, c.after) << c.name;
    }
}

TEST_F(WallpaperMode, TheMenuSwitchWritesTheAutostartValue)
{
    CWallpaperTestApp& app = Running();
    std::string value;
    EXPECT_FALSE(m_registry.RunValue(value)) << "nothing written without a request";
    Command(app, kTrayAutostart);
    ASSERT_TRUE(m_registry.RunValue(value));
    EXPECT_EQ(value, app.ProgramAutostartCommand());
    // The second command switches it off again. The value stays in the registry with an empty
    // text, which the test above reads as off.
    Command(app, kTrayAutostart);
    ASSERT_TRUE(m_registry.RunValue(value));
    EXPECT_EQ(value, "");
}

// A machine where the wallpaper cannot show must not start it (and show its
// error box) at every log-on: "/a" writes the value only once it shows.
TEST_F(WallpaperMode, TheAutostartSwitchWritesOnlyOnceTheWallpaperShows)
{
    // The failing set-up comes last: its factory stays in place to the end.
    for (const bool shows : {true, false})
    {
        SCOPED_TRACE(shows ? "the wallpaper shows" : "its set-up fails");
        m_registry.RemoveRunValue();
        m_shell.reset();
        // Put in place before the wallpaper is created, so the set-up gets a renderer that fails
        // with E_FAIL. In the first round it stays empty and the fixture's own factory serves.
        std::optional<FakeRendererFactory> failing;
        if (!shows)
            failing.emplace(E_FAIL);
        CWallpaperTestApp& app = Wallpaper("Demo.exe /w /a");
        std::string value;
        // Reading the command line only notes the request; the write waits for the wallpaper.
        EXPECT_FALSE(m_registry.RunValue(value)) << "not before the start: " << value;
        // Only lines logged from here on are searched, so an earlier message cannot satisfy the
        // check.
        const std::size_t mark = AppTest::LogMark();
        EXPECT_EQ(SUCCEEDED(CreateWallpaper()), shows);
        EXPECT_EQ(m_registry.RunValue(value), shows) << value;
        if (shows)
        {
            EXPECT_EQ(value, app.ProgramAutostartCommand());
            EXPECT_TRUE(app.m_bAutostartOn) << "the menu shows it on";
            // The request is used up by the write, so it is not carried out again.
            EXPECT_FALSE(app.m_bAutostartWriteRequested);
        }
        else
        {
            EXPECT_THAT(AppTest::LogSince(mark),
                        HasSubstr("The wallpaper did not start: its start-up value is not written\n"));
        }
    }
}

// Only a whole switch counts, in any letter case: a switch that merely
// contains "/w" or "/a" never changes the mode or the user's start-up
// programs.
TEST_F(WallpaperMode, OnlyWholeSwitchesChooseTheModeAndTheAutostart)
{
    struct Case
    {
        // The rows cover longer words that begin with a switch, switches inside a quoted path, a
        // dash instead of a slash, "/a" without "/w", and capitals. Only separate "/w" and "/a"
        // together lead to a written value.
        const char* commandLine;
        bool wallpaper;
        bool autostartWritten;
        // "/TESTINGMODE=1,1,1" is still recognised in its row, although the words after it are
        // ignored.
        bool testing;
    };
    const Case cases[] = {
        {"Gallowmere.exe /TESTINGMODE=1,1,1 /wibble /abc", false, false, true},
        {"Gallowmere.exe /wallpaper /autostart", false, false, false},
        {"Gallowmere.exe /w /abc", true, false, false},
        {"\"C:\\Clock /w /a\\Gallowmere.exe\"", false, false, false},
        {"Gallowmere.exe -w -a", false, false, false},
        {"Gallowmere.exe /a", false, false, false},
        {"Gallowmere.exe /W /A", true, true, false},
        {"\"C:\\My Clock\\Gallowmere.exe\" /w /a", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commandLine);
        m_registry.RemoveRunValue();
        m_shell.reset();
        CWallpaperTestApp& app = Wallpaper(c.commandLine);
        EXPECT_EQ(app.IsWallpaperMode(), c.wallpaper);
        EXPECT_EQ(app.IsTestingMode(), c.testing);
        // The value is written once the wallpaper shows.
        if (c.wallpaper)
        {
            // In the other rows nothing is created, so the check below shows that the command line
            // alone writes no value.
            EXPECT_EQ(CreateWallpaper(), S_OK);
        }
        std::string value;
        EXPECT_EQ(m_registry.RunValue(value), c.autostartWritten) << value;
    }
}

class WallpaperWatch : public WallpaperMode
{
protected:
    // The user picks a wallpaper; the system then tells every window. The
    // change notice may come a moment after the write: a watch of the test's
    // own on the key, armed before the write as the clock's is, shows when it
    // has come. A write of the value the key holds already brings none under
    // Wine, which leaves such a write out.
    void Pick(CWallpaperTestApp& app, const std::string& wallpaper)
    {
        std::string before;
        // Worked out before the write, while the old value can still be read; a missing value
        // counts as a change.
        const bool changes = !m_registry.DesktopValue("WallPaper", before) || before != wallpaper;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(WallpaperRegistry().userHive, WallpaperRegistry().desktopKey.c_str(), 0, KEY_NOTIFY,
                                &key),
                  ERROR_SUCCESS);
        // Manual reset and not signalled, so a notice that comes before the wait begins is not
        // lost.
        HANDLE noticed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // The last argument makes the call return at once and signal the event later. It reports
        // changes made after it was armed, so it has to stand before the write.
        EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, noticed, TRUE), ERROR_SUCCESS);
        m_registry.SetDesktopValue("WallPaper", wallpaper);
        if (changes)
        {
            // Skipped when the value stays the same, since no notice may come and the wait would
            // run out.
            EXPECT_EQ(WaitForSingleObject(noticed, TestSupport::kProgramStepMs), WAIT_OBJECT_0);
        }
        CloseHandle(noticed);
        RegCloseKey(key);
        // The test plays the system's part here: a program that sets the wallpaper makes Windows
        // send this message to the top-level windows.
        SendMessageA(app.m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    }
};

TEST_F(WallpaperWatch, AnotherWallpaperStopsTheClockAndTheSameOneDoesNot)
{
    CWallpaperTestApp& app = Running();
    std::string current;
    // Read once the wallpaper runs, so this is the picture the run itself has set, and picking it
    // again is no change.
    ASSERT_TRUE(m_registry.DesktopValue("WallPaper", current));
    Frames(app, 2);
    EXPECT_TRUE(app.IsRenderingActive()) << "the wallpaper's own changes do not count";

    Pick(app, current);
    EXPECT_TRUE(app.IsRenderingActive()) << "the same picture again";
    EXPECT_TRUE(Balloons().empty());

    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            // Repeated because the clock's own watch may see its notice later than the test's.
            // From the second time on the value is already there, so Pick does not wait and just
            // sends the message again.
            Pick(app, "C:\\Pictures\\Forest.bmp");
            return !app.IsRenderingActive();
        },
        5000));
    // However many picks it took, the stop shows one balloon.
    EXPECT_THAT(Balloons(), ElementsAre(kStopped));
    EXPECT_EQ(m_desktop.iconCalls.back().record.uTimeout, 3000u);
    ExpectUsersDesktop("stopped by the user's pick");
}

TEST_F(WallpaperWatch, AStoppedClockIgnoresPicksAndStartsOverTheNewOne)
{
    CWallpaperTestApp& app = Running();
    Command(app, kTrayStop);
    // The notice for this pick is left over from the time the clock was stopped; starting has to
    // take the new picture as known.
    Pick(app, "C:\\Pictures\\Forest.bmp");
    EXPECT_TRUE(Balloons().empty());
    Command(app, kTrayStart);
    // A frame looks at the watch as well, so a notice still pending would stop the clock here.
    Frames(app, 1);
    EXPECT_TRUE(app.IsRenderingActive()) << "the pick made while stopped does not stop the started clock";
    EXPECT_TRUE(Balloons().empty());
}

TEST_F(WallpaperWatch, AChangeSeenByAFrameStopsTheClock)
{
    CWallpaperTestApp& app = Running();
    Frames(app, 1);
    // Written without the system's message, so the frames are the only way the clock can learn of
    // it.
    m_registry.SetDesktopValue("WallPaper", "C:\\Pictures\\Forest.bmp");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            // The notice may arrive a moment after the write, so frames are drawn until one of
            // them sees it or five seconds have passed.
            Frames(app, 1);
            return !app.IsRenderingActive();
        },
        5000));
    EXPECT_THAT(Balloons(), ElementsAre(kStopped));
}
}  // namespace
}  // namespace WallpaperTest
