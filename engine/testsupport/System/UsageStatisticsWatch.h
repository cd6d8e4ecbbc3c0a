#pragma once

#include <gtest/gtest.h>

namespace TestSupport
{
// Fails the test during which usage statistics were found on without being
// asked for. The test prefix keeps them off ("DisableAnalytics" under
// HKEY_LOCAL_MACHINE "Software\Quorvatek"); a program that runs with them on
// writes its anonymous identity there ("ClientGuid", "SessionCount"). A test
// that switches statistics on puts the switch back and removes the identity
// before it ends, so after any test the switch is where it was and no
// identity appeared. Other test programs share the key: the test that sees a
// change may be one that ran beside the culprit, which its message says.
class CUsageStatisticsWatch : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo& test) override;
    void OnTestEnd(const testing::TestInfo& test) override;

private:
    struct State
    {
        bool switchedOff = false;
        bool identity = false;
    };
    static State Read();

    State m_before;
};

// Adds the watch to the running test program's listeners.
void WatchUsageStatistics();
}  // namespace TestSupport
