// One copy per mode: the named objects in one process, then real copies of
// this program started as child processes: a second screensaver takes over
// from the first, a screensaver pauses a running wallpaper that keeps
// running, and a copy that does not close is ended only in its own mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "D3DApplication/Shell/InstanceControl.h"
#include "ShellTestSupport.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

using testing::HasSubstr;

namespace ShellTest
{
namespace
{
// ---------------------------------------------------------------- in one process

class InstanceControl : public ShellFixture
{
};

TEST_F(InstanceControl, ASecondCopyAsksTheFirstToCloseAndGivesUpWhenItStays)
{
    CInstanceControl first;
    ASSERT_EQ(first.Acquire(false, 1), S_OK);
    EXPECT_FALSE(first.IsCloseRequested());

    CInstanceControl second;
    const std::size_t mark = AppTest::LogMark();
    EXPECT_EQ(second.Acquire(false, 1), E_FAIL);
    EXPECT_TRUE(first.IsCloseRequested()) << "the running copy was asked to close";
    EXPECT_FALSE(first.IsCloseRequested()) << "one request, one close";
    EXPECT_EQ(std::count(m_system.sleeps.begin(), m_system.sleeps.end(), 500u), 10);
    EXPECT_TRUE(m_system.terminated.empty()) << "this very process is never ended";
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("The other copy did not close: exiting\n"));
    EXPECT_FALSE(second.HoldsMutex());
}

// A copy that let go of the mutex in time is closing: it is never ended, even
// while its handle is still open; only a copy that kept the mutex is.
TEST_F(InstanceControl, OnlyACopyThatKeepsTheMutexIsEnded)
{
    struct Case
    {
        const char* name;
        bool letsGo;
        HRESULT result;
        bool ended;
    };
    const Case cases[] = {
        {"lets go, closes its handle later", true, S_OK, false},
        {"keeps the mutex", false, E_FAIL, true},
    };
    const CInstanceControl::Names& names = CInstanceControl::NamesOf(false);
    const DWORD recorded = 4242;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The other copy, on a thread of its own (a mutex belongs to a thread),
        // recorded under a process id the fake process list knows.
        HANDLE record = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                           names.processRecord);
        void* view = MapViewOfFile(record, FILE_MAP_WRITE, 0, 0, sizeof(DWORD));
        std::memcpy(view, &recorded, sizeof(recorded));
        UnmapViewOfFile(view);
        m_system.processes = {{recorded, 100, CInstanceControl::OwnProgramFileName()}};
        m_system.terminated.clear();
        // The retries really wait only where the other copy's handle has to go.
        m_system.onSleep = c.letsGo ? std::function<void(DWORD)>([](DWORD ms) { ::Sleep(ms); }) : nullptr;
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread other([&] {
            HANDLE mutex = CreateMutexA(nullptr, TRUE, names.mutex);
            HANDLE close = CreateEventA(nullptr, FALSE, FALSE, names.closeEvent);
            SetEvent(ready);
            if (c.letsGo && WaitForSingleObject(close, TestSupport::kProgramStepMs) == WAIT_OBJECT_0)
            {
                ReleaseMutex(mutex);
                ::Sleep(700);
            }
            else
            {
                WaitForSingleObject(finish, TestSupport::kProgramStepMs);
                ReleaseMutex(mutex);
            }
            CloseHandle(close);
            CloseHandle(mutex);
        });
        EXPECT_EQ(WaitForSingleObject(ready, TestSupport::kProgramStepMs), WAIT_OBJECT_0);
        CInstanceControl second;
        EXPECT_EQ(second.Acquire(false, 1), c.result);
        EXPECT_EQ(!m_system.terminated.empty(), c.ended);
        SetEvent(finish);
        other.join();
        second.Release();
        CloseHandle(ready);
        CloseHandle(finish);
        CloseHandle(record);
    }
    m_system.onSleep = nullptr;
}

// The copy taking over empties the log file the copies share as soon as it
// holds the mutex: a copy asked to close writes no more into it once it lets
// go. A copy that ends on its own keeps writing its last lines.
TEST_F(InstanceControl, ACopyAskedToCloseLeavesTheLogFileWhenItLetsGo)
{
    for (const bool asked : {true, false})
    {
        SCOPED_TRACE(asked ? "asked to close" : "ending on its own");
        TestSupport::ScopedTempDir folder;
        ASSERT_TRUE(GetMainLog().Open(folder.File("Simple.log")));
        CInstanceControl copy;
        ASSERT_EQ(copy.Acquire(false, 1), S_OK);
        if (asked)
        {
            HANDLE close = OpenEventA(EVENT_MODIFY_STATE, FALSE, CInstanceControl::NamesOf(false).closeEvent);
            ASSERT_NE(close, nullptr);
            SetEvent(close);
            CloseHandle(close);
        }
        EXPECT_EQ(copy.IsCloseRequested(), asked);
        copy.Release();
        LogPrintf(GetMainLog(), "a line after letting go\n");
        GetMainLog().Close();
        const bool written = TestSupport::ReadTextFile(folder.File("Simple.log")).find("a line after letting go") !=
                             std::string::npos;
        EXPECT_EQ(written, !asked);
    }
}

TEST_F(InstanceControl, AScreensaverPausesTheWallpaperAndNotItself)
{
    CInstanceControl wallpaper;
    ASSERT_EQ(wallpaper.Acquire(true, 1), S_OK);
    CInstanceControl screensaver;
    ASSERT_EQ(screensaver.Acquire(false, 1), S_OK);
    EXPECT_TRUE(wallpaper.IsPauseRequested());
    EXPECT_FALSE(wallpaper.IsPauseRequested());
    EXPECT_FALSE(wallpaper.IsCloseRequested()) << "modes do not close each other";
    EXPECT_TRUE(CInstanceControl::IsScreensaverRunning());
    screensaver.Release();
    EXPECT_FALSE(CInstanceControl::IsScreensaverRunning());
}

// Only the copy recorded for the mode is ended, and only when it runs this
// program's file.
TEST_F(InstanceControl, TerminationMatchesTheModesRecordAndTheProgramFile)
{
    const std::string ownName = CInstanceControl::OwnProgramFileName();
    ASSERT_FALSE(ownName.empty());
    std::string upper = ownName;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    struct Case
    {
        const char* name;
        std::string exeName;
        bool ended;
    };
    const Case cases[] = {
        {"a copy of this program", ownName, true},
        {"the name in capitals", upper, true},
        {"another program with that process id", "notepad.exe", false},
        {"a name that only contains ours", "x" + ownName, false},
    };
    const DWORD recorded = 4242;
    HANDLE record = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                       CInstanceControl::NamesOf(false).processRecord);
    ASSERT_NE(record, nullptr);
    void* view = MapViewOfFile(record, FILE_MAP_WRITE, 0, 0, sizeof(DWORD));
    ASSERT_NE(view, nullptr);
    std::memcpy(view, &recorded, sizeof(recorded));
    UnmapViewOfFile(view);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_system.terminated.clear();
        m_system.processes = {{100, 4, ownName}, {recorded, 100, c.exeName}};
        EXPECT_EQ(CInstanceControl::TerminateOtherScreensaverProcesses(false), c.ended);
        if (c.ended)
            EXPECT_EQ(m_system.terminated, (std::vector<std::pair<DWORD, UINT>>{{recorded, 9u}}));
        else
            EXPECT_TRUE(m_system.terminated.empty());
    }
    m_system.processes = {{recorded, 100, ownName}};
    m_system.terminated.clear();
    EXPECT_FALSE(CInstanceControl::TerminateOtherScreensaverProcesses(true)) << "no wallpaper recorded";
    EXPECT_TRUE(m_system.terminated.empty());
    CloseHandle(record);
}

// ---------------------------------------------------------------- real copies

constexpr char kChildKind[] = "GALLOWMERE_SHELL_CHILD";
constexpr char kChildCommandLine[] = "GALLOWMERE_SHELL_CHILD_COMMAND_LINE";
constexpr char kChildKey[] = "GALLOWMERE_SHELL_CHILD_KEY";
constexpr char kChildEvents[] = "GALLOWMERE_SHELL_CHILD_EVENTS";

void WriteEvent(const std::string& path, const std::string& event)
{
    std::ofstream file(path, std::ios::app);
    file << event << "\n";
}

// The real system, except that each sleep and each wait for a message moves
// the fixed-step time of this test program on, so that a copy's frames keep
// coming.
class CChildSystem : public CD3DAppSystem
{
public:
    void Sleep(DWORD milliseconds) override
    {
        CD3DAppSystem::Sleep(milliseconds);
        Advance(milliseconds);
    }
    // The loop's wait for the next frame moves the fixed-step clock too, or
    // no frame would ever come due to be presented.
    bool WaitForMessage(DWORD milliseconds) override
    {
        const bool message = CD3DAppSystem::WaitForMessage(milliseconds);
        Advance(milliseconds);
        return message;
    }

private:
    static void Advance(DWORD milliseconds)
    {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(static_cast<float>(timer->GetTime() + milliseconds * 0.001));
    }
};

// A copy of the renderer's shell. Other test programs share the display, and
// their windows taking the focus must not end this copy: it ignores the loss
// of the foreground (a rule checked on its own in the window tests).
class CChildShellApp : public CTestShellApp
{
public:
    using CTestShellApp::CTestShellApp;

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ACTIVATEAPP)
            return DefWindowProcA(window, message, wParam, lParam);
        return CTestShellApp::WindowProc(window, message, wParam, lParam);
    }
};

// Runs only when a parent test starts this program as a copy.
TEST(ShellChild, DISABLED_Run)
{
    const std::string kind = TestSupport::EnvironmentVariable(kChildKind);
    ASSERT_FALSE(kind.empty());
    ShellRegistry().hive = HKEY_CURRENT_USER;
    ShellRegistry().companyKey = TestSupport::EnvironmentVariable(kChildKey);
    const std::string events = TestSupport::EnvironmentVariable(kChildEvents);
    CChildSystem system;
    SetD3DAppSystem(&system);
    CChildShellApp app(TestSupport::EnvironmentVariable(kChildCommandLine));

    if (kind == "renderer")
    {
        // The whole shell on the machine's Direct3D, until it is closed.
        app.windowedOverride = true;
        app.m_dwCreationWidth = 320;
        app.m_dwCreationHeight = 240;
        app.loadingTotal = 5;
        app.loadingSteps = 5;
        ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
        EXPECT_EQ(app.Run(), 0);
    }
    else
    {
        // The single-instance part alone: the wallpaper's pause rules, or a
        // copy that never looks at its close event ("hung").
        ASSERT_EQ(app.m_Instance.Acquire(app.IsWallpaperMode(), 1), S_OK);
        WriteEvent(events, "acquired");
        app.m_bActive = true;
        bool paused = false;
        for (int pass = 0; pass < 3000; ++pass)
        {
            if (kind != "hung")
                app.IdleCheck();
            if (app.m_bPaused != paused)
            {
                paused = app.m_bPaused;
                WriteEvent(events, paused ? "paused" : "resumed");
            }
            if (!app.IsRenderingActive() && !app.m_bPaused)
            {
                WriteEvent(events, "closed");
                break;
            }
            ::Sleep(20);
        }
        app.m_Instance.Release();
    }
    SetD3DAppSystem(nullptr);
}

class RealCopies : public testing::Test
{
protected:
    struct Copy
    {
        std::unique_ptr<TestSupport::CChildProcess> process;
        std::string events;
        std::string log;

        bool Running() const { return process->Running(); }
        DWORD Exit(DWORD timeoutMs) const { return process->Exit(timeoutMs); }
        HWND Window() const { return process->FindWindow("Direct3D Window"); }
    };

    // Starts this program as a copy: "renderer" runs the whole shell, "idle"
    // and "hung" only its single-instance part. Each copy logs into a folder
    // of its own unless it is given one that copies share.
    std::unique_ptr<Copy> Start(const std::string& kind, const std::string& commandLine,
                                const std::string& logFolder = std::string())
    {
        auto child = std::make_unique<Copy>();
        m_keys.push_back(std::make_unique<TestSupport::ScratchRegistryKey>());
        const TestSupport::ScratchRegistryKey& key = *m_keys.back();
        const std::string name = "copy" + std::to_string(m_keys.size());
        const std::string folder = m_folder.Path() + (logFolder.empty() ? name : logFolder);
        EXPECT_TRUE(key.SetRaw("LogsRootDir", REG_SZ, folder));
        CreateDirectoryA(folder.c_str(), nullptr);
        child->events = m_folder.File(name + ".events");
        child->log = folder + "\\Simple.log";

        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, sizeof(exe));
        std::string line = std::string("\"") + exe + "\" --gtest_filter=ShellChild.* --gtest_also_run_disabled_tests";
        SetEnvironmentVariableA(kChildKind, kind.c_str());
        SetEnvironmentVariableA(kChildCommandLine, commandLine.c_str());
        SetEnvironmentVariableA(kChildKey, key.Path().c_str());
        SetEnvironmentVariableA(kChildEvents, child->events.c_str());
        child->process = std::make_unique<TestSupport::CChildProcess>(line);
        for (const char* variable : {kChildKind, kChildCommandLine, kChildKey, kChildEvents})
            SetEnvironmentVariableA(variable, nullptr);
        EXPECT_TRUE(child->process->Started()) << GetLastError();
        return child;
    }

    static bool HasEvent(const Copy& child, const std::string& event)
    {
        return TestSupport::ReadTextFile(child.events).find(event + "\n") != std::string::npos;
    }

    static std::string Log(const Copy& child) { return TestSupport::ReadTextFile(child.log); }

    // A renderer has drawn its first frame once it logged its memory use.
    static bool Drawing(const Copy& child) { return Log(child).find("Total video memory used: ") != std::string::npos; }
    // Input ends a screensaver once its picture is on the screen.
    static bool Shown(const Copy& child)
    {
        return Log(child).find("First frame after the fade-in shown\n") != std::string::npos;
    }

    TestSupport::ScopedTempDir m_folder;
    std::vector<std::unique_ptr<TestSupport::ScratchRegistryKey>> m_keys;
};

TEST_F(RealCopies, ASecondScreensaverTakesOverAndAKeyEndsIt)
{
    auto first = Start("renderer", "Demo.exe");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing(*first); })) << Log(*first);
    const std::string firstLog = Log(*first);
    EXPECT_THAT(firstLog, HasSubstr("Simple 3D Screensaver 1 ("));
    EXPECT_THAT(firstLog, HasSubstr("Reading m_Settings\n"));

    auto second = Start("renderer", "Demo.exe");
    EXPECT_EQ(first->Exit(TestSupport::kProgramStepMs), 0u) << "the first copy closes when asked";
    // It tore its scene down; once it let go of the instance it writes no
    // more into its log file, which a copy taking over empties.
    EXPECT_THAT(Log(*first), HasSubstr("Deleting resources completed\n"));
    EXPECT_THAT(Log(*first), HasSubstr("Another copy takes over: the log file is left to it\n"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown(*second); })) << Log(*second);

    const HWND window = second->Window();
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(second->Exit(TestSupport::kProgramStepMs), 0u) << "a key ends the screensaver cleanly";
    EXPECT_THAT(Log(*second), HasSubstr("Deleting resources completed\n"));
}

// Copies of one mode share one log file, which the copy taking over empties.
// The first copy writes no more into it once asked to close: none of its last
// lines lands at its old offset behind a run of zero bytes, and the log is
// the second copy's alone, from the line it held while it took over.
TEST_F(RealCopies, ATakeoverLeavesTheSharedLogToTheSecondCopy)
{
    auto first = Start("renderer", "Demo.exe", "shared");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing(*first); })) << Log(*first);
    auto second = Start("renderer", "Demo.exe", "shared");
    EXPECT_EQ(first->Exit(TestSupport::kProgramStepMs), 0u);
    const auto secondCopysLog = [&] {
        const std::string log = Log(*second);
        return log.find("Another copy is running: asking it to close\n") == 16 && Shown(*second);
    };
    ASSERT_TRUE(TestSupport::WaitUntil(secondCopysLog)) << Log(*second);
    const std::string whileRunning = TestSupport::ReadFileBytes(second->log);
    EXPECT_EQ(whileRunning.find('\0'), std::string::npos) << "zero bytes in the log";
    EXPECT_EQ(whileRunning.find("FinalCleanup"), std::string::npos) << "a line of the first copy";
    EXPECT_NE(whileRunning.find("Simple 3D Screensaver 1 ("), std::string::npos) << "the second copy's banner";

    const HWND window = second->Window();
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(second->Exit(TestSupport::kProgramStepMs), 0u);
    const std::string whole = TestSupport::ReadFileBytes(second->log);
    EXPECT_EQ(whole.find('\0'), std::string::npos) << "zero bytes in the log";
    ASSERT_NE(whole.find("FinalCleanup"), std::string::npos);
    EXPECT_EQ(whole.find("FinalCleanup"), whole.rfind("FinalCleanup")) << "the second copy's end only";
}

TEST_F(RealCopies, AScreensaverPausesTheWallpaperWhichKeepsRunning)
{
    auto wallpaper = Start("idle", "Demo.exe /w");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return HasEvent(*wallpaper, "acquired"); }));

    auto screensaver = Start("renderer", "Demo.exe");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown(*screensaver); })) << Log(*screensaver);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return HasEvent(*wallpaper, "paused"); }));
    const HWND window = screensaver->Window();
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(screensaver->Exit(TestSupport::kProgramStepMs), 0u);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return HasEvent(*wallpaper, "resumed"); }));
    EXPECT_TRUE(wallpaper->Running()) << "a screensaver never ends the wallpaper";

    // A second wallpaper takes over from the first.
    auto next = Start("idle", "Demo.exe /w");
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return HasEvent(*next, "acquired"); }));
    EXPECT_EQ(wallpaper->Exit(TestSupport::kProgramStepMs), 0u);
    EXPECT_TRUE(HasEvent(*wallpaper, "closed"));
    HANDLE close = OpenEventA(EVENT_MODIFY_STATE, FALSE, CInstanceControl::NamesOf(true).closeEvent);
    ASSERT_NE(close, nullptr);
    SetEvent(close);
    CloseHandle(close);
    EXPECT_EQ(next->Exit(TestSupport::kProgramStepMs), 0u);
}

TEST_F(RealCopies, ACopyThatDoesNotCloseIsEndedOnlyInItsMode)
{
    auto wallpaper = Start("hung", "Demo.exe /w");
    auto stuck = Start("hung", "Demo.exe");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return HasEvent(*wallpaper, "acquired") && HasEvent(*stuck, "acquired"); }));

    auto screensaver = Start("idle", "Demo.exe");
    EXPECT_EQ(stuck->Exit(TestSupport::kProgramStepMs), 9u) << "the copy that stayed was ended";
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return HasEvent(*screensaver, "acquired"); }));
    EXPECT_TRUE(wallpaper->Running()) << "the wallpaper is not a screensaver copy";

    HANDLE close = OpenEventA(EVENT_MODIFY_STATE, FALSE, CInstanceControl::NamesOf(false).closeEvent);
    ASSERT_NE(close, nullptr);
    SetEvent(close);
    CloseHandle(close);
    EXPECT_EQ(screensaver->Exit(TestSupport::kProgramStepMs), 0u);
}
}  // namespace
}  // namespace ShellTest
