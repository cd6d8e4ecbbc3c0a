/*
 * Intersects the developer's filter with the run's own by trying both on the full name of each
 * registered test, then sets the surviving names as the new filter. NarrowToDevelopersFilter
 * drives this through TestsTakenByBoth, which leaves the pattern rules to FilterMatches. It has to
 * run between InitGoogleTest, which fills in the filter flag, and RUN_ALL_TESTS, which uses it.
 */
#include "TestFilter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "System/ChildProcess.h"

namespace TestSupport
{
namespace
{
bool PatternMatches(const char* pattern, const char* patternEnd, const char* name)
{
    if (pattern == patternEnd)
        return *name == '\0';
    // A star either stands for nothing or swallows one character and is tried again. For "a*c" and
    // "abc", "c" fails against "bc", the star takes the "b", and "c" then fits.
    if (*pattern == '*')
        return PatternMatches(pattern + 1, patternEnd, name) || (*name && PatternMatches(pattern, patternEnd, name + 1));
    return *name && (*pattern == '?' || *pattern == *name) && PatternMatches(pattern + 1, patternEnd, name + 1);
}

// Any of the ':'-separated patterns in [begin, end).
bool AnyPatternMatches(const std::string& patterns, size_t begin, size_t end, const std::string& name)
{
    // With "A.*:B.x" and end 7 the pieces are [0,3) and [4,7); begin then becomes 8 and the loop
    // ends.
    while (begin <= end)
    {
        size_t stop = patterns.find(':', begin);
        if (stop == std::string::npos || stop > end)
            stop = end;
        if (PatternMatches(patterns.data() + begin, patterns.data() + stop, name.c_str()))
            return true;
        begin = stop + 1;
    }
    return false;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ":") + name;
    return joined;
}
}  // namespace

bool FilterMatches(const std::string& filter, const std::string& fullName)
{
    // Only the first '-' divides. "A.*-A.slow:B.*" includes by [0,3) and excludes by both patterns
    // from 4 on. A filter that is empty or starts with '-' has positiveEnd 0 and includes
    // everything.
    const size_t dash = filter.find('-');
    const size_t positiveEnd = dash == std::string::npos ? filter.size() : dash;
    const bool included = positiveEnd == 0 || AnyPatternMatches(filter, 0, positiveEnd, fullName);
    return included && (dash == std::string::npos || !AnyPatternMatches(filter, dash + 1, filter.size(), fullName));
}

std::vector<std::string> TestsTakenByBoth(const std::string& first, const std::string& second)
{
    std::vector<std::string> taken;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int suite = 0; suite < unit.total_test_suite_count(); ++suite)
    {
        const testing::TestSuite& tests = *unit.GetTestSuite(suite);
        for (int test = 0; test < tests.total_test_count(); ++test)
        {
            const std::string name = std::string(tests.name()) + "." + tests.GetTestInfo(test)->name();
            if (FilterMatches(first, name) && FilterMatches(second, name))
                taken.push_back(name);
        }
    }
    return taken;
}

bool NarrowToDevelopersFilter()
{
    // Must be read before the variable is removed below.
    const std::string developers = EnvironmentVariable("GTEST_FILTER");
    // The test programs that tests start (often this one, with a filter that
    // names what they are for) must not be narrowed by it too.
    SetEnvironmentVariableA("GTEST_FILTER", nullptr);
    if (developers.empty())
        return true;
    // Without a --gtest_filter argument googletest takes this flag from GTEST_FILTER too, and the
    // intersection is then simply the developer's choice.
    const std::string own = GTEST_FLAG_GET(filter);
    const std::vector<std::string> taken = TestsTakenByBoth(developers, own);
    if (taken.empty())
    {
        std::printf("GTEST_FILTER=%s names no test of this run (whose own filter is %s)\n", developers.c_str(),
                    own.c_str());
        return false;
    }
    // Full names hold no wildcards, so each one selects exactly its own test.
    GTEST_FLAG_SET(filter, Joined(taken));
    return true;
}
}  // namespace TestSupport
