// The shell's crash hooks on a fake crash-time system: the once-a-day rule,
// how the crashed process ends, and that the hook waits for no other thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "D3DApplication/Shell/CrashHooks.h"
#include "Report/CrashCapture.h"
#include "Report/CrashSystem.h"
#include "ShellTestSupport.h"
#include "Utils/Log.h"
#include "Utils/TextEncoding.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace ShellTest
{
namespace
{
// The registry and the date are the real ones (the fixture's scratch key);
// starting a program and ending this one are only noted.
class CFakeCrashSystem : public CCrashSystem
{
public:
    bool StartProcess(wchar_t* commandLine) override
    {
        started.push_back(WideToUtf8(commandLine));
        return startWorks;
    }
    void TerminateThisProcess(UINT exitCode) override { terminated.push_back(exitCode); }

    bool startWorks = true;
    std::vector<std::string> started;
    std::vector<UINT> terminated;
};

class ShellCrashHook : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        SetCrashSystem(&m_crash);
        ShellRegistry().keyText = "Simple 3D Screensaver";
        InstallCrashHook();
    }
    void TearDown() override
    {
        SetCrashSystem(nullptr);
        ShellFixture::TearDown();
    }

    CFakeCrashSystem m_crash;
};

TEST_F(ShellCrashHook, OffersOneReportADay)
{
    EXPECT_EQ(CrashHook, &RelaunchForCrashReport);
    RelaunchForCrashReport();
    ASSERT_EQ(m_crash.started.size(), 1u);
    EXPECT_THAT(m_crash.started[0], testing::StartsWith("\""));
    EXPECT_THAT(m_crash.started[0], testing::EndsWith(".exe\" /SHOWEXCEPTION"));
    EXPECT_THAT(m_crash.terminated, ElementsAre(1u));

    StoreErrorReportDate();
    std::string stored;
    ASSERT_TRUE(m_key.GetRaw("LastErrorReportTime", stored, nullptr, "Simple 3D Screensaver"));
    EXPECT_EQ(stored, ErrorReportDateText() + '\0') << "stored with its terminator";
    RelaunchForCrashReport();
    EXPECT_EQ(m_crash.started.size(), 1u) << "no second report on the same day";
    EXPECT_THAT(m_crash.terminated, ElementsAre(1u, 1u));

    // When no copy can be started, the crashed process still only ends: no
    // dialog and no mail from a damaged process.
    m_key.SetRaw("LastErrorReportTime", REG_SZ, "010100", "Simple 3D Screensaver");
    m_crash.startWorks = false;
    RelaunchForCrashReport();
    EXPECT_EQ(m_crash.started.size(), 2u);
    EXPECT_THAT(m_crash.terminated, ElementsAre(1u, 1u, 1u));
    EXPECT_TRUE(m_system.crashReports.empty());
}

// The copy of a crashed wallpaper is told so, and sends the wallpaper's log
// rather than the one of a screensaver run beside it.
TEST_F(ShellCrashHook, TheCopyOfACrashedWallpaperIsToldItsRole)
{
    for (const bool wallpaper : {true, false})
    {
        InstallCrashHook(wallpaper);
        RelaunchForCrashReport();
        ASSERT_FALSE(m_crash.started.empty());
        EXPECT_THAT(m_crash.started.back(),
                    testing::EndsWith(wallpaper ? ".exe\" /SHOWEXCEPTION /w" : ".exe\" /SHOWEXCEPTION"));
    }
}

// A process that may not open itself (its own security, a sandbox) must still
// only stop: a normal exit runs the clean-up of every library, which waits for
// locks that the stopped threads may hold.
TEST_F(ShellCrashHook, TheCrashedProcessEndsItselfWithoutOpeningItself)
{
    struct CannotOpenItself : AppTest::CFakeSystem
    {
        bool TerminateProcessById(DWORD id, UINT exitCode) override
        {
            CFakeSystem::TerminateProcessById(id, exitCode);
            return false;
        }
    } system;
    SetD3DAppSystem(&system);
    RelaunchForCrashReport();
    SetD3DAppSystem(&m_system);
    EXPECT_THAT(m_crash.terminated, ElementsAre(1u)) << "ended by its own handle, with exit code 1";
    EXPECT_THAT(system.terminated, IsEmpty()) << "opened itself by its id";
    EXPECT_THAT(system.exitCodes, IsEmpty()) << "a normal exit runs the clean-up of every library";
}

// The log's own lock, as a thread in the middle of writing holds it.
struct LogLock : CLogFile
{
    static std::recursive_mutex& Of(CLog& log) { return log.*(&LogLock::m_mutex); }
};

// The crash hook runs in a damaged process while the other threads go on: it
// must not wait for a lock one of them holds.
TEST_F(ShellCrashHook, WaitsForNoThreadThatHoldsTheLog)
{
    std::promise<void> held;
    std::promise<void> release;
    std::thread writer([&] {
        std::lock_guard<std::recursive_mutex> lock(LogLock::Of(GetMainLog()));
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto hook = std::async(std::launch::async, [] { RelaunchForCrashReport(); });
    // Far longer than the hook's work on the fake system, even on a busy machine.
    const bool ended = hook.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    writer.join();
    hook.wait();
    EXPECT_TRUE(ended) << "the hook waited for the thread writing to the log";
    EXPECT_EQ(m_crash.started.size(), 1u);
    EXPECT_EQ(m_crash.terminated.size(), 1u);
}
}  // namespace
}  // namespace ShellTest
