/*
 * Checks the timers with clocks moved by hand, so elapsed times can be compared with exact sums.
 * Local timers follow a source object, the global real timer builds its own source from a template
 * type, and the two clock timers read through a function passed to them. The fakes for the last
 * two kinds keep their state in globals, so each test sets its clock before it constructs a timer.
 * The fixed-step tests at the end switch the whole process to stepped time, which stays on after
 * them.
 */
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// A source timer the test moves by hand.
class ManualTimer : public CTimer
{
public:
    double GetTime() override { return time; }
    double GetFrameTime() override { return frameTime; }
    double GetAverageFrameTime() override { return averageFrameTime; }

    double time = 0.0;
    double frameTime = 0.0;
    double averageFrameTime = 0.0;
};

// A clock source type for CGlobalRealTimer, which constructs its own source.
class ManualClock : public CTimer
{
public:
    double GetTime() override { return now; }

    // Static because the test has no access to the source object inside the timer; it moves the
    // clock through the type. The value outlives each test, so the fixture resets it.
    static inline double now = 0.0;
};

std::uint32_t g_milliseconds = 0;
// The argument is part of the expected function signature and is ignored; the reading comes from
// the global alone.
std::uint32_t ReadFakeMilliseconds(std::uint32_t)
{
    return g_milliseconds;
}

std::int64_t g_counter = 0;
std::int64_t ReadFakeCounter()
{
    return g_counter;
}
} // namespace

// ---------------------------------------------------------------- CGlobalDebugTimer

TEST(GlobalDebugTimer, AdvancesOneStepPerUpdate)
{
    CGlobalDebugTimer timer;
    EXPECT_EQ(timer.GetFrameTime(), static_cast<double>(0.01f));
    for (int i = 0; i < 100; ++i)
        timer.Update();
    // The step is the single-precision 0.01, so 100 steps fall just short of 1.
    EXPECT_NEAR(timer.GetTime(), 0.99999998, 1e-8);
    EXPECT_LT(timer.GetTime(), 1.0);

    // For this timer the speed is the length of a step, not a factor: 25 updates of 0.04 add 1
    // second.
    timer.SetSpeed(0.04f);
    EXPECT_EQ(timer.GetFrameTime(), static_cast<double>(0.04f));
    const double before = timer.GetTime();
    for (int i = 0; i < 25; ++i)
        timer.Update();
    EXPECT_NEAR(timer.GetTime() - before, 1.0, 1e-6);

    timer.SetTime(3.5f);
    EXPECT_EQ(timer.GetTime(), 3.5);
}

// ---------------------------------------------------------------- CGlobalRealTimer

class GlobalRealTimerTest : public testing::Test
{
protected:
    // Moves the clock only. The timer takes notice at its next Update.
    void Advance(double seconds) { ManualClock::now += seconds; }

    // Declared first: the clock must be set before the timer reads it.
    struct ClockStart
    {
        ClockStart() { ManualClock::now = 100.0; }
    } m_clockStart;
    CGlobalRealTimer<ManualClock> m_timer;
};

TEST_F(GlobalRealTimerTest, UpdateAddsTheSourceSpanAtItsSpeed)
{
    // The clock already stands at 100, so a reading of 0 shows that the timer counts from its
    // construction.
    EXPECT_EQ(m_timer.GetTime(), 0.0);
    EXPECT_EQ(m_timer.GetSpeed(), 1.0);

    Advance(0.5);
    m_timer.Update();
    EXPECT_DOUBLE_EQ(m_timer.GetTime(), 0.5);
    EXPECT_DOUBLE_EQ(m_timer.GetFrameTime(), 0.5);

    m_timer.SetSpeed(2.0f);
    Advance(0.25);
    m_timer.Update();
    // 0.5 from before plus 0.25 * 2. The frame time is scaled as well, so it is 0.5 and not 0.25.
    EXPECT_DOUBLE_EQ(m_timer.GetTime(), 1.0);
    EXPECT_DOUBLE_EQ(m_timer.GetFrameTime(), 0.5);
    EXPECT_EQ(m_timer.GetSpeed(), 2.0);
}

TEST_F(GlobalRealTimerTest, TimeStandsStillWhilePausedAndResumesFromTheResume)
{
    Advance(1.0);
    m_timer.Update();
    m_timer.Pause();
    EXPECT_EQ(m_timer.GetFrameTime(), 0.0);

    // These 50 seconds must be lost for good. After the resume only the next 0.25 counts, giving
    // 1.25.
    Advance(50.0);
    m_timer.Update();
    EXPECT_DOUBLE_EQ(m_timer.GetTime(), 1.0);
    EXPECT_EQ(m_timer.GetFrameTime(), 0.0);

    m_timer.Resume();
    Advance(0.25);
    m_timer.Update();
    EXPECT_DOUBLE_EQ(m_timer.GetTime(), 1.25);
    EXPECT_DOUBLE_EQ(m_timer.GetFrameTime(), 0.25);
}

TEST_F(GlobalRealTimerTest, SpeedChangeAppliesToTheWholeSpanSinceTheLastUpdate)
{
    Advance(1.0);
    m_timer.Update();
    Advance(2.0);
    // Set after the clock moved but before the update, so the new speed covers both seconds: 1 + 2
    // * 3 = 7. A caller who wants the old speed for the elapsed part has to update first.
    m_timer.SetSpeed(3.0f);
    m_timer.Update();
    EXPECT_DOUBLE_EQ(m_timer.GetTime(), 7.0);
}

TEST_F(GlobalRealTimerTest, AverageFrameTimeCountsFromTheLastSetTime)
{
    EXPECT_EQ(m_timer.GetAverageFrameTime(), 0.0);
    Advance(1.0);
    m_timer.Update();
    Advance(3.0);
    m_timer.Update();
    // Two updates over 1 + 3 seconds average 2.
    EXPECT_DOUBLE_EQ(m_timer.GetAverageFrameTime(), 2.0);

    // Time that passed before SetTime without an update is dropped. Later the timer shows 5 + 0.5
    // + 1.5 = 7, and the average covers only the two new frames: 2 / 2 = 1.
    Advance(10.0);
    m_timer.SetTime(5.0f);
    EXPECT_EQ(m_timer.GetTime(), 5.0);
    EXPECT_EQ(m_timer.GetFrameTime(), 0.0);
    EXPECT_EQ(m_timer.GetAverageFrameTime(), 0.0);

    Advance(0.5);
    m_timer.Update();
    Advance(1.5);
    m_timer.Update();
    EXPECT_DOUBLE_EQ(m_timer.GetTime(), 7.0);
    EXPECT_DOUBLE_EQ(m_timer.GetAverageFrameTime(), 1.0);
}

TEST_F(GlobalRealTimerTest, SetTimeKeepsThePausedState)
{
    m_timer.Pause();
    // Setting the time must not resume the timer, so the 4 seconds that follow add nothing.
    m_timer.SetTime(3.0f);
    Advance(4.0);
    m_timer.Update();
    EXPECT_EQ(m_timer.GetTime(), 3.0);
}

TEST_F(GlobalRealTimerTest, SetFrameTimeOverridesTheLastFrame)
{
    m_timer.SetFrameTime(0.125f);
    EXPECT_EQ(m_timer.GetFrameTime(), 0.125);
}

// ---------------------------------------------------------------- local timers

TEST(LocalTimer, FollowsItsSourceAtItsOwnSpeed)
{
    ManualTimer source;
    CLocalTimer timer(1.0f, 0.0f, &source);

    source.time = 10.0;
    // A speed change keeps the 10 seconds gained so far and applies from here on: 10 + 1 * 2 = 12.
    timer.SetSpeed(2.0f);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 10.0);
    source.time = 11.0;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 12.0);
    EXPECT_EQ(timer.GetSpeed(), 2.0);
}

TEST(LocalTimer, StartsAtItsStartTimeAndCanBeSet)
{
    ManualTimer source;
    source.time = 40.0;
    // Arguments are speed, start time and source. The source's 40 seconds so far don't count: 5 +
    // (44 - 40) * 0.5 = 7.
    CLocalTimer timer(0.5f, 5.0f, &source);
    source.time = 44.0;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 7.0);

    // Setting the time also restarts the measured span: 1 + (46 - 44) * 0.5 = 2.
    timer.SetTime(1.0f);
    source.time = 46.0;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2.0);
}

TEST(LocalTimer, ScalesTheSourceFrameTimes)
{
    ManualTimer source;
    source.frameTime = 0.02;
    source.averageFrameTime = 0.03;
    CLocalTimer timer(1.0f, 0.0f, &source);
    timer.SetSpeed(0.5f);
    EXPECT_DOUBLE_EQ(timer.GetFrameTime(), 0.01);
    EXPECT_DOUBLE_EQ(timer.GetAverageFrameTime(), 0.015);
}

TEST(AdjustableLocalTimer, SpeedChangeAppliesSinceTheLastRead)
{
    ManualTimer source;
    CAdjustableLocalTimer timer(&source);
    EXPECT_EQ(timer.GetTime(), 0.0);

    source.time = 10.0;
    // Unlike CLocalTimer, no time is banked at the change. All 11 seconds since the last read run
    // at the new speed, giving 22 where CLocalTimer would give 12.
    timer.SetSpeed(2.0f);
    source.time = 11.0;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 22.0);
    EXPECT_EQ(timer.GetSpeed(), 2.0);
}

TEST(AdjustableLocalTimer, AddsAndSetsTime)
{
    ManualTimer source;
    source.time = 3.0;
    source.frameTime = 0.5;
    source.averageFrameTime = 0.5;
    CAdjustableLocalTimer timer(&source);
    // The added 1.5 joins the one source second that follows, giving 2.5. The source's first 3
    // seconds lie before construction and don't count.
    timer.AddTime(1.5f);
    source.time = 4.0;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2.5);

    timer.SetTime(10.0f);
    source.time = 5.0;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 11.0);

    timer.SetSpeed(4.0f);
    EXPECT_DOUBLE_EQ(timer.GetFrameTime(), 2.0);
    // The average stays 0 although the source reports 0.5; only the frame time is passed on and
    // scaled.
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0);
}

// ---------------------------------------------------------------- CMultimediaTimer

struct WrapCase
{
    const char* name;
    // Raw counter value when the timer is constructed, which must read as time 0.
    std::uint32_t start;
    std::vector<std::uint32_t> steps; // milliseconds between successive reads
    double expectedSeconds;
};

class MultimediaTimerWrapTest : public testing::TestWithParam<WrapCase>
{
};

// A wallpaper runs for weeks: the millisecond counter passes 2^31 and wraps
// at 2^32 without the time ever going back.
TEST_P(MultimediaTimerWrapTest, ElapsedTimeNeverJumpsBack)
{
    const WrapCase& c = GetParam();
    g_milliseconds = c.start;
    CMultimediaTimer timer(&ReadFakeMilliseconds);
    double previous = timer.GetTime();
    for (std::uint32_t step : c.steps)
    {
        // Unsigned addition wraps as the real counter does: 0xFFFFFF00 + 0x200 becomes 0x100. The
        // timer is read after every step because the difference of two readings cannot show a
        // whole extra turn of the counter.
        g_milliseconds += step;
        const double now = timer.GetTime();
        EXPECT_GE(now, previous);
        previous = now;
    }
    EXPECT_DOUBLE_EQ(previous, c.expectedSeconds);
}

// The third case adds 2 * 3221225472 ms, more than 2^32 in total, so the timer has to accumulate
// the spans between reads; the distance from the start alone would lose 4294967.296 seconds. The
// last case wraps during its second step.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultimediaTimerWrapTest,
    testing::Values(WrapCase{"PastTwoToThe31", 0, {0x80000000u + 1000u}, 2147484.648},
                    WrapCase{"CounterWraps", 0xFFFFFF00u, {0x200u}, 0.512},
                    WrapCase{"PastTwoToThe32", 0x10u, {0xC0000000u, 0xC0000000u}, 6442450.944},
                    WrapCase{"ManySmallSteps", 0xFFFFFFF0u, {10u, 10u, 10u, 10u}, 0.04}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(MultimediaTimer, SetTimeRebases)
{
    g_milliseconds = 1000;
    CMultimediaTimer timer(&ReadFakeMilliseconds);
    g_milliseconds = 9000;
    // Drops the 8000 ms that had passed and counts on from 5.
    timer.SetTime(5.0f);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 5.0);
    g_milliseconds += 250;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 5.25);
}

TEST(MultimediaTimer, SpeedChangeKeepsTheCurrentTime)
{
    g_milliseconds = 500;
    CMultimediaTimer timer(&ReadFakeMilliseconds);
    g_milliseconds += 10000;
    // The first 10 seconds keep their old speed; the next one counts double, giving 12.
    timer.SetSpeed(2.0f);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 10.0);
    g_milliseconds += 1000;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 12.0);
}

TEST(MultimediaTimer, SpeedChangeAfterWeeksCausesNoJump)
{
    g_milliseconds = 0;
    CMultimediaTimer timer(&ReadFakeMilliseconds);
    g_milliseconds = 3000000001u; // about 34.7 days
    const double before = timer.GetTime();
    // The time held here is 3000000.001 seconds. Near that size a float moves in steps of 0.25, so
    // keeping it across the speed change takes double precision.
    timer.SetSpeed(1.5f);
    EXPECT_DOUBLE_EQ(timer.GetTime(), before);
}

// ---------------------------------------------------------------- CQueryPerformanceTimer

TEST(QueryPerformanceTimer, CountsSecondsFromItsStart)
{
    g_counter = 5000;
    // At 1000 counts per second, 1500 counts are 1.5 seconds. The 5000 already on the counter is
    // the starting point.
    CQueryPerformanceTimer timer(1000, &ReadFakeCounter);
    EXPECT_EQ(timer.GetTime(), 0.0);
    g_counter += 1500;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 1.5);

    timer.SetTime(2.0f);
    g_counter += 500;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2.5);
    // This timer reports a speed of 0 even while it is running.
    EXPECT_EQ(timer.GetSpeed(), 0.0);
}

TEST(QueryPerformanceTimer, UnusableFrequencyStopsTimeInsteadOfBreakingIt)
{
    g_counter = 0;
    // A frequency of 0 cannot be divided by. The time must stay finite and stand at the value last
    // set, however far the counter moves.
    CQueryPerformanceTimer timer(0, &ReadFakeCounter);
    timer.SetTime(4.0f);
    g_counter += 12345;
    EXPECT_EQ(timer.GetTime(), 4.0);
}

// The hardware sources only have to run forward from where they were set;
// in fixed-step time mode they stand still, which passes too.
TEST(HardwareClockSources, RunForwardFromTheSetTime)
{
    CMultimediaTimer multimedia;
    CQueryPerformanceTimer performance;
    // The casts give both list entries one type, without which the loop's initializer list could
    // not be deduced.
    for (CTimer* timer : {static_cast<CTimer*>(&multimedia), static_cast<CTimer*>(&performance)})
    {
        timer->SetTime(5.0f);
        const double first = timer->GetTime();
        const double second = timer->GetTime();
        EXPECT_GE(first, 5.0);
        EXPECT_GE(second, first);
    }
}

// ---------------------------------------------------------------- fixed-step time mode

// Fixed-step mode is process-wide and never cleared: every test here puts the
// global timer into the state it needs and restores it afterwards, so no test
// depends on the order the tests run in.
class FixedStepTimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Switched on before the global timer is fetched, so the pointer kept for the test is the
        // one used in fixed-step mode.
        EnableFixedStepTime();
        m_global = GetGlobalTimer();
        m_savedTime = m_global->GetTime();
        // The fixed-step timer's frame time is its step, so the step is saved through GetFrameTime
        // and put back through SetSpeed.
        m_savedStep = m_global->GetFrameTime();
    }

    void TearDown() override
    {
        // The setters take floats, so the time comes back in single precision only.
        m_global->SetTime(static_cast<float>(m_savedTime));
        m_global->SetSpeed(static_cast<float>(m_savedStep));
    }

    CTimer* m_global = nullptr;
    double m_savedTime = 0.0;
    double m_savedStep = 0.0;
};

TEST_F(FixedStepTimeTest, GlobalTimerIsTheFixedStepTimer)
{
    EXPECT_TRUE(IsFixedStepTime());
    EXPECT_NE(dynamic_cast<CGlobalDebugTimer*>(m_global), nullptr);
    EXPECT_EQ(GetGlobalTimer(), m_global);
    // Expects the default step, which holds in any test order only because TearDown puts the step
    // back after a test has changed it.
    EXPECT_EQ(m_global->GetFrameTime(), static_cast<double>(0.01f));
}

TEST_F(FixedStepTimeTest, ClockSourcesCountMillisecondsOfFixedStepTime)
{
    // The time is moved off zero before the clocks are built, so each of them has to count from
    // its own construction. A step of 0.25 is exact in binary, and four of them make exactly 1
    // second.
    m_global->SetTime(10.0f);
    m_global->SetSpeed(0.25f);
    CQueryPerformanceTimer performance;
    CMultimediaTimer multimedia;
    CGlobalRealTimer<CQueryPerformanceTimer> real;

    for (int i = 0; i < 4; ++i)
        m_global->Update();
    // The real timer takes in its source's time only on Update, while the two clocks above are
    // current at every read.
    real.Update();

    EXPECT_DOUBLE_EQ(performance.GetTime(), 1.0);
    EXPECT_DOUBLE_EQ(multimedia.GetTime(), 1.0);
    EXPECT_DOUBLE_EQ(real.GetTime(), 1.0);
}
