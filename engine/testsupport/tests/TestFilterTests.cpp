/*
 * Checks FilterMatches against a table of filters and names, then checks how GTEST_FILTER acts by
 * running this same test program as a child process. The child writes an XML report, TestsThatRan
 * turns it into test names, and these are compared with the expected ones along with the exit
 * code. The second test relies on the names of real tests of this program, so renaming one of them
 * means changing its table.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "System/ChildProcess.h"
#include "TestFilter.h"
#include "TestPaths.h"

namespace
{
TEST(TestFilter, MatchesAsGoogleTestDoes)
{
    struct Case
    {
        const char* filter;
        const char* name;
        bool matches;
    };
    // Patterns before the dash select, those after it exclude, and colons separate alternatives on
    // both sides: "*-Suite.Test:Other.*" first takes Other.Test by the star, then drops it by the
    // second exclusion.
    const Case cases[] = {
        {"Suite.Test", "Suite.Test", true},
        {"Suite.Test", "Suite.Tests", false},
        {"Suite.*", "Suite.Test", true},
        {"*.Test", "Other.Test", true},
        {"Suite.Tes?", "Suite.Test", true},
        {"Suite.Tes?", "Suite.Tes", false},
        {"A.*:Suite.*", "Suite.Test", true},
        {"A.*:B.*", "Suite.Test", false},
        {"-Suite.*", "Suite.Test", false},
        {"-Suite.*", "Other.Test", true},
        {"*-Suite.Test:Other.*", "Other.Test", false},
        {"Suite.*-*Slow*", "Suite.SlowOne", false},
        {"Suite.*-*Slow*", "Suite.Quick", true},
        {"Param/Suite.Case/*", "Param/Suite.Case/3", true},
        {"", "Suite.Test", true},
        {"**", "Suite.Test", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestSupport::FilterMatches(c.filter, c.name), c.matches) << c.filter << " against " << c.name;
}

// The tests that ran in a report of GoogleTest, as Suite.Test names.
std::vector<std::string> TestsThatRan(const std::string& report)
{
    std::vector<std::string> ran;
    for (size_t at = report.find("<testcase "); at != std::string::npos; at = report.find("<testcase ", at + 1))
    {
        const std::string element = report.substr(at, report.find('>', at) - at);
        auto attribute = [&](const std::string& name) {
            // The 3 stands for the leading space, the equals sign and the opening quote. The space
            // keeps "name" from being found inside "classname".
            const size_t start = element.find(" " + name + "=\"") + name.size() + 3;
            return element.substr(start, element.find('"', start) - start);
        };
        // A test that is listed but did not run, such as a disabled one, has the status "notrun".
        if (attribute("status") == "run")
            ran.push_back(attribute("classname") + "." + attribute("name"));
    }
    return ran;
}

// A developer's GTEST_FILTER narrows the filter CTest gives a part of a test
// program instead of being overridden by it; a part left without a test ends
// with the code CTest takes for skipped. Run on this program itself.
TEST(TestFilter, GTestFilterNarrowsTheFilterOfTheCommandLine)
{
    struct Case
    {
        const char* developers;
        const char* commandLine;
        int exitCode;
        // In alphabetical order, as the names from the report are sorted before they are compared.
        std::vector<std::string> ran;
    };
    // The command line of each row leaves out this very test, or the child would run it and start
    // children of its own. In the last row the two filters have no test in common.
    const std::vector<Case> cases = {
        {"TestFilter.Matches*", "-ChildProcess.*:TestFilter.GTest*", 0, {"TestFilter.MatchesAsGoogleTestDoes"}},
        {"TestFilter.*:ChildProcess.*-*Tried*", "TestFilter.Matches*:ChildProcess.AProgram*", 0,
         {"ChildProcess.AProgramThatIsNotThereIsNotStartedAndNotWaitedFor", "TestFilter.MatchesAsGoogleTestDoes"}},
        {"ChildProcess.*", "TestFilter.Matches*", TestSupport::kNoTestOfTheDevelopersFilter, {}},
    };
    TestSupport::ScopedTempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("GTEST_FILTER=") + c.developers + " --gtest_filter=" + c.commandLine);
        const std::string report = dir.File("report.xml");
        // The rows share one file name: a report left by the row before could pass for this one's.
        DeleteFileA(report.c_str());
        TestSupport::ScopedEnvironment filter("GTEST_FILTER", c.developers);
        TestSupport::CChildProcess run(std::string("\"")
                                           .append(TestSupport::TestProgramPath())
                                           .append("\" \"--gtest_filter=")
                                           .append(c.commandLine)
                                           .append("\" \"--gtest_output=xml:")
                                           .append(report)
                                           .append("\""));
        ASSERT_TRUE(run.Started());
        // The report is complete only once the child has ended, so this comes before reading it.
        EXPECT_EQ(run.Exit(TestSupport::kProgramStepMs), static_cast<DWORD>(c.exitCode));
        std::vector<std::string> ran = TestsThatRan(TestSupport::ReadFileBytes(report));
        std::sort(ran.begin(), ran.end());
        EXPECT_EQ(ran, c.ran);
    }
}
}  // namespace
