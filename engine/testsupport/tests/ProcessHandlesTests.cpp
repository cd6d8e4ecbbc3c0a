#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/ChildProcess.h"
#include "System/ProcessHandles.h"
#include "TestPaths.h"

namespace
{
using TestSupport::CountOwnHandles;

TEST(ProcessHandles, CountsFollowHandlesThatComeAndGoPastAGap)
{
    const int before = CountOwnHandles(L"Event");
    ASSERT_GE(before, 0);
    std::vector<HANDLE> events(300);
    for (HANDLE& event : events)
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(CountOwnHandles(L"Event"), before + 300);
    // Only the newest stays, behind a run of free values.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        CloseHandle(events[i]);
    EXPECT_EQ(CountOwnHandles(L"Event"), before + 1);
    CloseHandle(events.back());
    EXPECT_EQ(CountOwnHandles(L"Event"), before);
}

// The test runner starts programs from outside Wine all the time, and a count
// must not bring down the session while one of them is starting.
TEST(ProcessHandles, CountingGoesOnWhileProgramsStartFromOutside)
{
    const std::string wine = TestSupport::EnvironmentVariable("GALLOWMERE_WINE64");
    if (wine.empty())
        GTEST_SKIP() << "only a Wine session starts programs from outside";
    TestSupport::ScopedTempDir dir;
    const std::string reports = dir.File("run");
    TestSupport::ScopedEnvironment program("GALLOWMERE_OUTSIDE_PROGRAM", TestSupport::TestProgramPath());
    TestSupport::ScopedEnvironment report("GALLOWMERE_OUTSIDE_REPORT", reports);
    constexpr int kStarts = 12;
    // A program of the host, started as Windows starts any other; Wine gives
    // no handle to wait on, but each start leaves its report.
    const std::string script = "for i in $(seq 1 " + std::to_string(kStarts) +
                               "); do \\\"$GALLOWMERE_WINE64\\\" \\\"$GALLOWMERE_OUTSIDE_PROGRAM\\\" "
                               "\\\"--gtest_filter=-*\\\" \\\"--gtest_output=xml:$GALLOWMERE_OUTSIDE_REPORT$i.xml\\\" "
                               ">/dev/null 2>&1; done";
    std::string commandLine = "Z:\\bin\\sh -c \"" + script + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION shell{};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &shell))
        << GetLastError();
    for (HANDLE handle : {shell.hProcess, shell.hThread})
        if (handle)
            CloseHandle(handle);
    const std::string last = reports + std::to_string(kStarts) + ".xml";
    int counts = 0;
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        counts += CountOwnHandles(L"Event") > 0 ? 1 : 0;
        return GetFileAttributesA(last.c_str()) != INVALID_FILE_ATTRIBUTES;
    }));
    EXPECT_GT(counts, kStarts);
}
}  // namespace
