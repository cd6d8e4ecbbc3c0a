// The arithmetic of the clock's motion: the second hand's eased and springy
// step, the hands at a local time, the wheels at a run time, the escapement's
// steps, the glow, the fade-in and the camera names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "ClockRules.h"

using namespace ClockRules;

namespace
{
constexpr float kDialStep = kTwoPi / 60.0f;
constexpr double kFullTurn = 2.0 * std::numbers::pi;

std::tm At(int hour, int minute, int second)
{
    std::tm time{};
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}
}  // namespace

TEST(ClockRules, TheSecondHandEasesIntoItsStepThenOvershootsAndSettles)
{
    // 10:29:59 -> 10:30:00: the step runs from second 59 to second 60.
    const float start = SecondStepStart(59);
    EXPECT_FLOAT_EQ(start, 59.0f * kDialStep);
    const float end = start + kSecondStep;
    EXPECT_NEAR(end, kTwoPi, 1e-5f);

    const auto secondAt = [&](float elapsed) {
        return HandAnglesAt(At(10, 30, 0), start, end, SecondStepWeight(elapsed)).second;
    };
    EXPECT_FLOAT_EQ(secondAt(0.0f), start);
    // The ease-in only ever moves forward and reaches the end at 0.1 s.
    float previous = start;
    for (float t = 0.01f; t < 0.095f; t += 0.01f)
    {
        const float now = secondAt(t);
        EXPECT_GT(now, previous) << t;
        EXPECT_LT(now, end) << t;
        previous = now;
    }
    EXPECT_NEAR(secondAt(0.1f), end, 1e-5f);

    // The overshoot: largest about 0.05 s after reaching the end, about 0.12
    // of a step beyond it, then it swings back and settles.
    float largest = 0.0f, largestAt = 0.0f;
    for (float t = 0.1f; t < 0.4f; t += 0.001f)
    {
        const float beyond = (secondAt(t) - end) / kSecondStep;
        if (beyond > largest)
        {
            largest = beyond;
            largestAt = t;
        }
    }
    EXPECT_NEAR(largest, 0.12f, 0.01f);
    EXPECT_NEAR(largestAt - 0.1f, 0.05f, 0.005f);
    EXPECT_LT(secondAt(0.25f), end) << "it swings back below the end";
    EXPECT_NEAR(secondAt(1.0f), end, 1e-4f);
}

TEST(ClockRules, MinuteAndHourHandsFollowTheWholeTime)
{
    struct Case
    {
        std::tm time;
        float minuteSteps;  // in sixtieths of a turn
        float hourTwelfths;
    };
    const Case cases[] = {
        {At(10, 30, 0), 30.0f, 10.5f},
        {At(10, 29, 59), 29.0f + 59.0f / 60.0f, 10.0f + 29.0f / 60.0f},
        {At(0, 0, 0), 0.0f, 0.0f},
        // Afternoon hours go round a second time.
        {At(13, 15, 30), 15.5f, 13.25f},
    };
    for (const Case& c : cases)
    {
        const HandAngles angles = HandAnglesAt(c.time, 0.0f, kSecondStep, 1.0f);
        EXPECT_NEAR(angles.minute, c.minuteSteps * kDialStep, 1e-5f) << c.time.tm_hour << ":" << c.time.tm_min;
        EXPECT_NEAR(angles.hour, c.hourTwelfths * kHourStep, 1e-5f) << c.time.tm_hour << ":" << c.time.tm_min;
    }
}

TEST(ClockRules, WheelsTurnWithTheRunTimeInStepsTowardsZeroUnlessSmooth)
{
    struct Case
    {
        double time;
        float speed, step;
        bool smooth;
        float angle;
    };
    const Case cases[] = {
        {1.3, -0.08f, 0.04f, false, -0.08f},  // -0.104 steps back towards zero
        {1.3, 0.08f, 0.04f, false, 0.08f},
        {2.0, 0.08f, 0.01f, true, 0.16f},     // a smooth wheel ignores its step
        {10.0, 0.027f, 0.0f, false, 0.27f},   // no step: smooth anyway
        {0.0, 0.25f, 0.0f, true, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WheelAngle(c.time, c.speed, c.step, c.smooth), c.angle, 1e-5f)
            << c.time << " " << c.speed << " " << c.step;
}

// After days and months of running the wheels and the glow still move by
// the same small amount every frame at 60 fps, as they do in the first
// seconds: no whole turns or noise periods are lost to rounding.
TEST(ClockRules, WheelsAndGlowMoveSmoothlyFrameByFrameAfterMonths)
{
    constexpr double kDay = 86400.0;
    constexpr double kFrame = 1.0 / 60.0;
    // How far apart two angles are, whole turns (or noise periods) left out.
    const auto turnGap = [](float from, float to) { return std::remainder(static_cast<double>(to) - from, kFullTurn); };
    const auto glowGap = [](float from, float to) { return std::remainder(static_cast<double>(to) - from, 256.0); };
    struct Motion
    {
        const char* what;
        float speed;  // per second, in radians or noise units
        double tolerance;
    };
    const Motion motions[] = {
        {"fastest wheel", -0.8f, 1e-4},
        {"globe", 0.027f, 5e-6},
        {"glow", 0.8f, 1e-4},
    };
    for (const double start : {10.0, 14 * kDay, 90 * kDay})
        for (const Motion& m : motions)
        {
            const bool glow = std::string(m.what) == "glow";
            const auto at = [&](int frame) {
                const double time = start + frame * kFrame;
                return glow ? GlowNoiseTime(time) : WheelAngle(time, m.speed, 0.0f, true);
            };
            const double expected = m.speed * kFrame;
            int uneven = 0;
            for (int frame = 1; frame <= 120; ++frame)
            {
                const double moved = glow ? glowGap(at(frame - 1), at(frame)) : turnGap(at(frame - 1), at(frame));
                uneven += std::fabs(moved - expected) > m.tolerance ? 1 : 0;
            }
            EXPECT_EQ(uneven, 0) << "frames of 120 that moved the " << m.what << " unevenly at " << start << " s";
        }
}

// A stepped wheel keeps its whole steps after months: each frame it stays or
// moves by exactly one step, and 2 s at 0.08 per second make four steps.
TEST(ClockRules, ASteppedWheelKeepsItsStepsAfterMonths)
{
    for (const double start : {10.0, 14 * 86400.0, 90 * 86400.0})
    {
        int steps = 0;
        float previous = WheelAngle(start, -0.08f, 0.04f, false);
        for (int frame = 1; frame <= 120; ++frame)
        {
            const float angle = WheelAngle(start + frame / 60.0, -0.08f, 0.04f, false);
            const double moved = std::remainder(static_cast<double>(angle) - previous, kFullTurn);
            if (std::fabs(moved) > 1e-4)
            {
                ++steps;
                EXPECT_NEAR(moved, -0.04, 1e-5) << start << " s, frame " << frame;
            }
            previous = angle;
        }
        EXPECT_GE(steps, 3) << start;
        EXPECT_LE(steps, 5) << start;
    }
}

// Within the first turn (and the glow's first noise period) the angles and
// the glow are the ones the single precision arithmetic always gave.
TEST(ClockRules, EarlyAnglesAndGlowAreUnchanged)
{
    for (const double time : {0.0, 1.3, 2.0, 7.5})
    {
        EXPECT_FLOAT_EQ(WheelAngle(time, -0.8f, 0.0f, true), static_cast<float>(time * -0.8f)) << time;
        EXPECT_FLOAT_EQ(WheelAngle(time, 0.25f, 0.0f, true), static_cast<float>(time * 0.25f)) << time;
    }
    for (const double time : {0.0, 1.3, 10.0, 300.0})
        EXPECT_FLOAT_EQ(GlowNoiseTime(time), 0.8f * static_cast<float>(time)) << time;
}

TEST(ClockRules, TheEscapementStepsOnceASecondToTheCounterOfItsOwnTime)
{
    struct Frame
    {
        double time;
        bool steps;
        int64_t counter;
        int place;  // sevenths of a turn
    };
    // Counter starts at -1; a frame 5 s late steps once, to its own second.
    const Frame frames[] = {
        {0.5, true, 1, 1}, {0.9, false, 1, 1}, {1.2, true, 2, 2}, {1.8, false, 2, 2}, {7.5, true, 8, 1},
    };
    int64_t counter = -1;
    for (const Frame& f : frames)
    {
        EXPECT_EQ(EscapementStepDue(f.time, counter), f.steps) << f.time;
        if (EscapementStepDue(f.time, counter))
            counter = EscapementCounterAt(f.time);
        EXPECT_EQ(counter, f.counter) << f.time;
        EXPECT_NEAR(EscapementAngle(counter), f.place * kTwoPi / 7.0f, 1e-5f) << f.time;
    }
}

TEST(ClockRules, GlowNoiseBecomesAlpha)
{
    const std::pair<float, int> cases[] = {
        {-1.0f, 0}, {0.0f, 127}, {1.0f, 255}, {0.5f, 191},
        // Just beyond the nominal range the glow stays at the nearer end
        // instead of wrapping round.
        {1.01f, 255}, {-1.01f, 0},
    };
    for (const auto& [noise, alpha] : cases)
        EXPECT_EQ(GlowAlpha(noise), alpha) << noise;
}

TEST(ClockRules, FadeInOverThreeSeconds)
{
    EXPECT_FLOAT_EQ(FadeFactor(0.0), 0.0f);
    EXPECT_FLOAT_EQ(FadeFactor(1.5), std::sin(3.14159265f / 4.0f));
    EXPECT_EQ(FadeVolumePercent(1.5), 50);
    EXPECT_EQ(FadeVolumePercent(0.0), 0);
    EXPECT_FLOAT_EQ(FadeFactor(3.0), 1.0f);
    EXPECT_FLOAT_EQ(FadeFactor(1000.0), 1.0f);
}

TEST(ClockRules, CameraNamesFromTheirNumber)
{
    const std::pair<float, const char*> cases[] = {
        {1.0f, "Camera01"}, {3.7f, "Camera03"}, {10.0f, "Camera10"}, {12.0f, "Camera12"}, {0.0f, "Camera00"},
    };
    for (const auto& [number, name] : cases)
        EXPECT_EQ(CameraName(number), name) << number;
}

TEST(ClockRules, LocalCalendarTimeOfTheFixedTestingDate)
{
    // 2022-08-01 01:35:25 local, whatever the zone's summer time.
    std::tm date{};
    date.tm_year = 122;
    date.tm_mon = 7;
    date.tm_mday = 1;
    date.tm_hour = 1;
    date.tm_min = 35;
    date.tm_sec = 25;
    date.tm_isdst = -1;
    const int64_t seconds = _mktime64(&date);
    const std::tm back = LocalCalendarTime(seconds + 3600 * 9);
    EXPECT_EQ(back.tm_hour, 10);
    EXPECT_EQ(back.tm_min, 35);
    EXPECT_EQ(back.tm_sec, 25);
    EXPECT_EQ(LocalCalendarTime(-1).tm_year, 0) << "an inexpressible time reads as zero";
}
