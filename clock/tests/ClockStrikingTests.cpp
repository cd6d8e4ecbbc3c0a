// When the clock strikes, frame by frame, without sound: a script of local
// times goes through the striking, and each sound it starts is taken to
// sound for a given number of frames.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "ClockStriking.h"
#include "Utils/Log.h"

namespace
{
struct Clock
{
    int hour, minute, second;
};

std::tm At(int secondOfDay)
{
    secondOfDay = ((secondOfDay % 86400) + 86400) % 86400;
    std::tm time{};
    time.tm_hour = secondOfDay / 3600;
    time.tm_min = secondOfDay / 60 % 60;
    time.tm_sec = secondOfDay % 60;
    return time;
}

int SecondOfDay(Clock clock)
{
    return clock.hour * 3600 + clock.minute * 60 + clock.second;
}

// `count` frames a second apart from `from` (across midnight too).
std::vector<std::tm> Seconds(Clock from, int count)
{
    std::vector<std::tm> times;
    for (int i = 0; i < count; ++i)
        times.push_back(At(SecondOfDay(from) + i));
    return times;
}

std::vector<std::tm> operator+(std::vector<std::tm> first, const std::vector<std::tm>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// What the striking did, as "C<frame>" for the melody, "S<frame>" for a
// stroke of the sequence and "H<frame>" for the half-hour stroke. A sound
// started at frame f still sounds at the frames before f + soundFrames.
std::string Strike(CClockStriking& striking, const std::vector<std::tm>& frames, int soundFrames)
{
    std::string events;
    int busyUntil = 0;
    for (int frame = 0; frame < static_cast<int>(frames.size()); ++frame)
    {
        const CClockStriking::Actions actions = striking.Step(frames[frame], [&] { return frame < busyUntil; });
        for (auto [started, letter] : {std::pair{actions.playChime, 'C'}, std::pair{actions.playStrike, 'S'},
                                       std::pair{actions.playHalfHour, 'H'}})
        {
            if (!started)
                continue;
            events += FormatString("%s%c%d", events.empty() ? "" : " ", letter, frame);
            busyUntil = frame + soundFrames;
        }
    }
    return events;
}

std::string Strike(const std::vector<std::tm>& frames, int soundFrames)
{
    CClockStriking striking;
    return Strike(striking, frames, soundFrames);
}
}  // namespace

TEST(ClockStriking, StrokesForEveryHourOfTheDay)
{
    const std::pair<int, int> cases[] = {{0, 12}, {1, 1}, {11, 11}, {12, 12}, {13, 1}, {15, 3}, {23, 11}};
    for (const auto& [hour, strokes] : cases)
        EXPECT_EQ(CClockStriking::StrikesForHour(hour), strokes) << hour;
}

// Frame 0 is the first step: it only notes the time.
TEST(ClockStriking, SequencesAndTheHalfHour)
{
    struct Case
    {
        const char* what;
        std::vector<std::tm> frames;
        int soundFrames;
        const char* events;
    };
    const Case cases[] = {
        {"15:00: the melody, then three strokes, each after the sound before has ended",
         Seconds({14, 59, 59}, 12), 2, "C1 S3 S5 S7"},
        {"a sound that lasts longer holds the next one back", Seconds({14, 59, 59}, 20), 5, "C1 S6 S11 S16"},
        {"sounds that end at once follow frame after frame", Seconds({14, 59, 59}, 8), 1, "C1 S2 S3 S4"},
        {"midnight strikes twelve", Seconds({23, 59, 59}, 30), 2,
         "C1 S3 S5 S7 S9 S11 S13 S15 S17 S19 S21 S23 S25"},
        {"13:00 strikes once", Seconds({12, 59, 59}, 8), 2, "C1 S3"},
        {"the half hour strikes once", Seconds({15, 29, 58}, 6), 2, "H2"},
        {"half past to 15:31 strikes nothing", Seconds({15, 30, 58}, 6), 2, ""},
        {"the hour in progress at start-up is not struck", Seconds({15, 0, 0}, 8), 2, ""},
        {"nor the half hour the clock starts in", Seconds({15, 30, 0}, 4), 2, ""},
        {"a step that skips half past strikes nothing", Seconds({15, 29, 59}, 1) + Seconds({15, 31, 0}, 1), 2,
         ""},
        {"steps left out over an hour change: the next step strikes at once",
         Seconds({14, 10, 0}, 1) + Seconds({16, 20, 0}, 12), 2, "C1 S3 S5 S7 S9"},
        {"set to half past a new hour: melody and half-hour stroke together",
         Seconds({14, 29, 59}, 1) + Seconds({16, 30, 0}, 6), 2, "C1 H1 S3 S5"},
        {"set forward during a sequence: it starts over once the sounding stroke has ended",
         Seconds({14, 59, 59}, 4) + Seconds({17, 0, 10}, 16), 2, "C1 S3 C5 S7 S9 S11 S13 S15"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Strike(c.frames, c.soundFrames), c.events) << c.what;
}

// A sequence is remembered between frames: what is due, what has started.
TEST(ClockStriking, KeepsTheStateOfItsSequence)
{
    CClockStriking striking;
    EXPECT_EQ(Strike(striking, Seconds({14, 59, 59}, 4), 2), "C1 S3");
    EXPECT_TRUE(striking.IsStriking());
    EXPECT_EQ(striking.GetStrikesDue(), 3);
    EXPECT_EQ(striking.GetStrikeCount(), 2);
    // Frames are counted afresh, and every sound of before has ended.
    EXPECT_EQ(Strike(striking, Seconds({15, 0, 3}, 8), 2), "S0 S2");
    EXPECT_FALSE(striking.IsStriking());
}
