#pragma once

#include <string>
#include <vector>

namespace TestSupport
{
// A GoogleTest filter: patterns separated by ':', '*' for any text and '?'
// for any one character; the patterns after the first '-' exclude. Without
// a pattern before the '-' everything is included.
bool FilterMatches(const std::string& filter, const std::string& fullName);

// The full names (Suite.Test) of the tests of this program that both filters
// take, in the order the program runs them.
std::vector<std::string> TestsTakenByBoth(const std::string& first, const std::string& second);

// The exit code of a run that a developer's GTEST_FILTER leaves without a
// test: CTest reports such a run as skipped, not failed.
constexpr int kNoTestOfTheDevelopersFilter = 77;

// Narrows this run's filter (its --gtest_filter, which CTest gives each part
// of a program) to the tests that GTEST_FILTER in the environment names too:
// otherwise the command line's filter alone counts, and GTEST_FILTER narrows
// nothing. GTEST_FILTER is then taken out of the environment, so that the
// programs the tests start are not narrowed by it. Called after
// InitGoogleTest; false when no test is left.
bool NarrowToDevelopersFilter();
}  // namespace TestSupport
