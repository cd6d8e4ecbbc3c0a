#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/ChildProcess.h"
#include "TestPaths.h"

namespace
{
using TestSupport::CChildProcess;

// A start that fails once must not leave a test waiting its whole bound on a
// program that never ran: the program here appears only once the first try
// has failed, in the pause before the next.
TEST(ChildProcess, AStartThatFailsIsTriedAgain)
{
    TestSupport::ScopedTempDir dir;
    const std::string staged = dir.File("staged.exe");
    const std::string late = dir.File("late.exe");
    ASSERT_TRUE(CopyFileA(TestSupport::TestProgramPath().c_str(), staged.c_str(), FALSE));
    std::vector<int> failedAttempts;
    CChildProcess child("\"" + late + "\" --gtest_filter=-*", std::string(), [&](int attempt) {
        failedAttempts.push_back(attempt);
        MoveFileA(staged.c_str(), late.c_str());
    });
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(failedAttempts, std::vector<int>{1});
    EXPECT_EQ(child.Exit(TestSupport::kProgramStepMs), 0u);
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStartedAndNotWaitedFor)
{
    TestSupport::ScopedTempDir dir;
    CChildProcess child(std::string("\"").append(dir.File("missing.exe")).append("\""));
    EXPECT_FALSE(child.Started());
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.Exit(TestSupport::kProgramStepMs), static_cast<DWORD>(STILL_ACTIVE));
}
}  // namespace
