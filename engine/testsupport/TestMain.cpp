#include <windows.h>

#include <gtest/gtest.h>

#include "System/UsageStatisticsWatch.h"
#include "TestFilter.h"

int main(int argc, char** argv)
{
    // A crashing test must fail the run, never wait on an error dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    if (!TestSupport::NarrowToDevelopersFilter())
        return TestSupport::kNoTestOfTheDevelopersFilter;
    TestSupport::WatchUsageStatistics();
    return RUN_ALL_TESTS();
}
