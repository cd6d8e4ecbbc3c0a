/*
 * Checks the clock functions that derive dates, seconds and counters from a timer time in seconds
 * added to a fixed base date, 1 August 2022, 01:35:25. The first tests pass seconds directly to
 * the conversion functions. The fixture tests set the global timer instead and read it back
 * through the Clock wrappers, so they depend on process-wide state and restore what they change.
 */
#include "Utils/Clock.h"

#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace
{
// The day of the week follows the day here, whereas SYSTEMTIME has it before the day, so the two
// are compared field by field and not as memory.
struct DateTime
{
    WORD year, month, day, dayOfWeek, hour, minute, second, milliseconds;
};

void ExpectDateTime(const SYSTEMTIME& actual, const DateTime& expected)
{
    EXPECT_EQ(actual.wYear, expected.year);
    EXPECT_EQ(actual.wMonth, expected.month);
    EXPECT_EQ(actual.wDay, expected.day);
    EXPECT_EQ(actual.wDayOfWeek, expected.dayOfWeek);
    EXPECT_EQ(actual.wHour, expected.hour);
    EXPECT_EQ(actual.wMinute, expected.minute);
    EXPECT_EQ(actual.wSecond, expected.second);
    EXPECT_EQ(actual.wMilliseconds, expected.milliseconds);
}
} // namespace

struct LocalTimeCase
{
    const char* name;
    double seconds;
    DateTime expected;
};

class FixedStepLocalTimeTest : public testing::TestWithParam<LocalTimeCase>
{
};

TEST_P(FixedStepLocalTimeTest, IsTheBaseDatePlusTheTimerTime)
{
    ExpectDateTime(FixedStepLocalTime(GetParam().seconds), GetParam().expected);
}

// Expected dates list year, month, day, weekday (0 is Sunday), then the time. 3661.5 seconds is 1
// h 1 min 1.5 s, turning 01:35:25 into 02:36:26.500. The negative case must borrow from the
// seconds: 25 less 0.25 is 24.750.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedStepLocalTimeTest,
    testing::Values(LocalTimeCase{"BaseDate", 0.0, {2022, 8, 1, 1, 1, 35, 25, 0}},
                    LocalTimeCase{"HourMinuteSecondAndAHalf", 3661.5, {2022, 8, 1, 1, 2, 36, 26, 500}},
                    LocalTimeCase{"OneMillisecond", 0.001, {2022, 8, 1, 1, 1, 35, 25, 1}},
                    LocalTimeCase{"NextDay", 86400.0, {2022, 8, 2, 2, 1, 35, 25, 0}},
                    LocalTimeCase{"NextMonth", 31.0 * 86400.0, {2022, 9, 1, 4, 1, 35, 25, 0}},
                    LocalTimeCase{"BeforeTheBase", -0.25, {2022, 8, 1, 1, 1, 35, 24, 750}}),
    [](const testing::TestParamInfo<LocalTimeCase>& info) { return std::string(info.param.name); });

TEST(FixedStepClockTime, AddsWholeSecondsToTheBaseDateInStandardTime)
{
    std::tm base = {};
    // std::tm counts years from 1900 and months from 0, so 122 and 7 mean August 2022.
    base.tm_year = 122;
    base.tm_mon = 7;
    base.tm_mday = 1;
    base.tm_hour = 1;
    base.tm_min = 35;
    base.tm_sec = 25;
    // Zero makes mktime read the date as standard time. Where August has daylight saving time,
    // another setting could shift the result by an hour.
    base.tm_isdst = 0;
    const std::int64_t start = static_cast<std::int64_t>(std::mktime(&base));

    EXPECT_EQ(FixedStepClockTime(0.0), start);
    // Fractions are cut, not rounded: 0.999 still gives the base second.
    EXPECT_EQ(FixedStepClockTime(0.999), start);
    EXPECT_EQ(FixedStepClockTime(3661.5), start + 3661);
    // Beyond 2^31 milliseconds the seconds keep counting.
    EXPECT_EQ(FixedStepClockTime(30.0 * 86400.0), start + 30 * 86400);
}

// Fixed-step mode is process-wide and never cleared: each test sets the
// global timer's time itself and puts the old time back.
class FixedStepClockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnableFixedStepTime();
        m_savedTime = GetGlobalTimer()->GetTime();
    }

    void TearDown() override { GetGlobalTimer()->SetTime(static_cast<float>(m_savedTime)); }

    double m_savedTime = 0.0;
};

TEST_F(FixedStepClockTest, WrappersReadTheFixedStepTime)
{
    // 3661.5 is exact in single precision, so the expected milliseconds need no tolerance.
    GetGlobalTimer()->SetTime(3661.5f);

    SYSTEMTIME local = {};
    ClockGetLocalTime(&local);
    ExpectDateTime(local, {2022, 8, 1, 1, 2, 36, 26, 500});

    SYSTEMTIME system = {};
    ClockGetSystemTime(&system);
    // System time is expected to equal local time: no time zone offset is applied in this mode.
    ExpectDateTime(system, {2022, 8, 1, 1, 2, 36, 26, 500});

    FILETIME fileTime = {};
    ClockGetSystemTimeAsFileTime(&fileTime);
    SYSTEMTIME fromFileTime = {};
    // Converting the file time back to fields allows the same comparison as above.
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &fromFileTime));
    ExpectDateTime(fromFileTime, {2022, 8, 1, 1, 2, 36, 26, 500});

    EXPECT_EQ(ClockTime(), FixedStepClockTime(0.0) + 3661);
    EXPECT_EQ(ClockTimeGetTime(), 3661500u);

    LARGE_INTEGER counter = {};
    EXPECT_TRUE(ClockQueryPerformanceCounter(&counter));
    EXPECT_EQ(counter.QuadPart, 3661500);
    LARGE_INTEGER frequency = {};
    EXPECT_TRUE(ClockQueryPerformanceFrequency(&frequency));
    // With 1000 ticks a second, the counter's 3661500 ticks make 3661.5 seconds, in line with the
    // other clocks.
    EXPECT_EQ(frequency.QuadPart, 1000);
}

TEST_F(FixedStepClockTest, MultimediaMillisecondsKeepTheLow32Bits)
{
    // This float is exact and gives 4294967500 ms. Less 2^32 (4294967296) that leaves 204, while
    // the 64-bit counter keeps the full number.
    GetGlobalTimer()->SetTime(4294967.5f);
    EXPECT_EQ(ClockTimeGetTime(), 204u);

    LARGE_INTEGER counter = {};
    EXPECT_TRUE(ClockQueryPerformanceCounter(&counter));
    EXPECT_EQ(counter.QuadPart, 4294967500);
}

TEST_F(FixedStepClockTest, WrappersFollowTheTimerFromUpdateToUpdate)
{
    CTimer* global = GetGlobalTimer();
    // Read before SetSpeed changes it and put back after the updates, because TearDown restores
    // only the time.
    const double step = global->GetFrameTime();
    global->SetTime(0.0f);
    global->SetSpeed(0.5f);
    global->Update();
    global->Update();
    global->Update();
    global->SetSpeed(static_cast<float>(step));

    SYSTEMTIME local = {};
    ClockGetLocalTime(&local);
    // Three updates of 0.5 s add 1.5 s to the base time.
    ExpectDateTime(local, {2022, 8, 1, 1, 1, 35, 26, 500});
    EXPECT_EQ(ClockTimeGetTime(), 1500u);
}
