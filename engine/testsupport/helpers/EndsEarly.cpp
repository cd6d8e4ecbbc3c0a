// A test program that ends in its first test with exit code 0, as Wine ends
// one whose stack overflowed: the test runner must report the run as failed,
// because the other test never ran.
#include <windows.h>

#include <gtest/gtest.h>

TEST(EndsEarly, TheProcessEndsHereWithExitCodeZero)
{
    ExitProcess(0);
}

TEST(EndsEarly, NeverRuns)
{
    SUCCEED();
}
