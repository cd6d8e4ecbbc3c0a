// The reading of recordings of the quarter songs, on recordings made here as
// a busy machine's players sound them: the Ogg's stream late, with holes of
// silence every few milliseconds and nothing lost; the MP3's graph keeping
// pace and leaving out what came late, its pieces spliced together. A song
// played so is one play that goes on, and a song that went on after a stop
// is judged against where it was heard to within what the reading tells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "QuarterSongRecording.h"

using namespace QuarterSong;

namespace
{
constexpr double kRate = 44100.0;

// The quarter song from `from` to `to` seconds of it (soundgen's: a sine
// whose pitch steps each quarter of a second, its phase unbroken), as a
// player sounds it: `soundMs` of it at a time, then `holeMs` of silence
// (the song comes late), or with `drop` as much of the song left out and
// the next piece spliced on (it keeps pace). Appended to `raw`, 16-bit
// stereo.
void Sound(std::string& raw, Song song, double from, double to, int soundMs = 0, int holeMs = 0, bool drop = false)
{
    const double base = song == Song::Mp3 ? kMp3BaseHz : kOggBaseHz;
    const auto step = static_cast<std::size_t>(kRate / 4);
    double phase = 0.0;
    std::size_t at = 0;
    const auto Next = [&] {
        const double sample = kMusicLevel * std::sin(phase);
        phase = std::fmod(phase + 2.0 * 3.14159265358979 * (base + kQuarterStepHz * static_cast<double>(at / step)) / kRate,
                          2.0 * 3.14159265358979);
        ++at;
        return sample;
    };
    const auto Put = [&raw](double sample) {
        const auto value = static_cast<std::int16_t>(std::lround(sample * 32767.0));
        for (int channel = 0; channel < 2; ++channel)
        {
            raw.push_back(static_cast<char>(value & 0xff));
            raw.push_back(static_cast<char>((value >> 8) & 0xff));
        }
    };
    const auto begin = static_cast<std::size_t>(from * kRate), end = static_cast<std::size_t>(to * kRate);
    while (at < begin)
        Next();
    const auto piece = static_cast<std::size_t>(soundMs * kRate / 1000), hole = static_cast<std::size_t>(holeMs * kRate / 1000);
    for (std::size_t inPiece = 0; at < end; ++inPiece)
    {
        Put(Next());
        if (piece == 0 || inPiece + 1 < piece)
            continue;
        inPiece = static_cast<std::size_t>(-1);
        for (std::size_t i = 0; i < hole; ++i)
            drop ? static_cast<void>(Next()) : Put(0.0);
    }
}

void Silence(std::string& raw, double seconds)
{
    raw.append(static_cast<std::size_t>(seconds * kRate) * 4, '\0');
}

// The clock's tick alone, as in a hole of the song: loud, its two main
// modes ringing for tens of milliseconds, one near a step of the MP3's (as
// recorded: 3110 and 1880 Hz).
void Tick(std::string& raw)
{
    for (int i = 0; i < static_cast<int>(0.12 * kRate); ++i)
    {
        const double t = i / kRate;
        double sample = 0.0;
        for (const double hz : {1880.0, 3110.0})
            sample += 0.12 * std::exp(-t / 0.05) * std::sin(2.0 * 3.14159265358979 * hz * t);
        const auto value = static_cast<std::int16_t>(std::lround(sample * 32767.0));
        for (int channel = 0; channel < 2; ++channel)
        {
            raw.push_back(static_cast<char>(value & 0xff));
            raw.push_back(static_cast<char>((value >> 8) & 0xff));
        }
    }
}

// How a busy machine's player sounds a song.
struct Sounded
{
    const char* name;
    Song song;
    int soundMs, holeMs;
    bool drop;
};

const std::vector<Sounded>& Ways()
{
    static const std::vector<Sounded> ways = {
        {"whole", Song::Ogg, 0, 0, false},
        {"late, 5 ms pieces and 5 ms holes", Song::Ogg, 5, 5, false},
        {"late, 5 ms pieces and 10 ms holes", Song::Ogg, 5, 10, false},
        {"late, 5 ms pieces and 20 ms holes", Song::Mp3, 5, 20, false},
        {"late, 15 ms pieces and 10 ms holes", Song::Mp3, 15, 10, false},
        {"keeping pace, 8 ms pieces spliced", Song::Mp3, 8, 4, true},
        {"keeping pace, 10 ms pieces and holes", Song::Ogg, 10, 10, true},
    };
    return ways;
}

// A song heard from 5 to 9 s however its player sounded it: one play that
// goes on, with every second of it heard.
TEST(QuarterSongRecording, ASongHeardInPiecesIsOnePlayThatGoesOn)
{
    for (const Sounded& way : Ways())
    {
        SCOPED_TRACE(way.name);
        std::string raw;
        Silence(raw, 0.3);
        Sound(raw, way.song, 5.0, 9.0, way.soundMs, way.holeMs, way.drop);
        Silence(raw, 0.3);
        const std::vector<Reading> readings = ReadQuarters(raw);
        const std::vector<Play> plays = PlaysIn(readings);
        ASSERT_EQ(plays.size(), 1u) << "heard" << Describe(readings);
        EXPECT_EQ(plays[0].song, way.song);
        EXPECT_EQ(readings[plays[0].first].quarter, 20) << "heard" << Describe(readings);
        EXPECT_EQ(readings[plays[0].last].quarter, 35) << "heard" << Describe(readings);
        EXPECT_EQ(SecondsHeardPoorly(plays[0], 20).substr(0, 2), " 9") << "heard" << Describe(readings);
    }
}

// The clock's ticks, alone between pieces of the song and in the silence
// around it, are no song.
TEST(QuarterSongRecording, TheClocksTicksAreNoSong)
{
    std::string raw;
    Silence(raw, 0.3);
    Tick(raw);
    Silence(raw, 0.5);
    Sound(raw, Song::Ogg, 5.0, 6.0, 10, 10);
    Tick(raw);
    Sound(raw, Song::Ogg, 6.0, 7.0, 10, 10);
    Silence(raw, 0.3);
    Tick(raw);
    Silence(raw, 0.3);
    const std::vector<Reading> readings = ReadQuarters(raw);
    const std::vector<Play> plays = PlaysIn(readings);
    ASSERT_EQ(plays.size(), 1u) << "heard" << Describe(readings);
    EXPECT_EQ(plays[0].song, Song::Ogg) << "heard" << Describe(readings);
}

// A song heard to 7.1 s before a stop, and from where it went on after it,
// however its player sounded it: it went on there, heard some twice, or
// skipped, as far as the reading tells (a late player's readings of a
// quarter tell nothing of where in it it stood) and within the slack.
TEST(QuarterSongRecording, ASongThatWentOnIsJudgedAgainstWhereItWasHeardTo)
{
    struct WentOn
    {
        double from;
        const char* said;  // the start of what HowItWentOn says; empty for nothing
    };
    for (const Sounded& way : Ways())
        for (const WentOn& wentOn : {WentOn{7.1, ""}, WentOn{7.15, ""}, WentOn{6.75, "went on at "},
                                     WentOn{6.5, "went on at "}, WentOn{7.8, "went on at "}})
        {
            SCOPED_TRACE(std::string(way.name) + ", went on from " + std::to_string(wentOn.from) + " s");
            std::string before, after;
            Silence(before, 0.3);
            Sound(before, way.song, 5.0, 7.1, way.soundMs, way.holeMs, way.drop);
            Silence(after, 0.6);
            Sound(after, way.song, wentOn.from, 9.0, way.soundMs, way.holeMs, way.drop);
            const std::vector<Reading> heard = ReadQuarters(before), resumed = ReadQuarters(after);
            const std::vector<Play> heardPlays = PlaysIn(heard), resumedPlays = PlaysIn(resumed);
            ASSERT_EQ(heardPlays.size(), 1u) << "heard" << Describe(heard);
            ASSERT_EQ(resumedPlays.size(), 1u) << "heard" << Describe(resumed);
            const std::string said =
                HowItWentOn(PositionAtEnd(heard, heardPlays[0]), PositionAtStart(resumed, resumedPlays[0]), 0.25);
            if (*wentOn.said == '\0')
                EXPECT_EQ(said, "");
            else
                EXPECT_EQ(said.find(wentOn.from < 7.1 ? "heard twice from " : "skipped from "), said.find(": ") + 2)
                    << said;
        }
}

// A part heard twice inside a play, of three quarters of a second and more
// (a reading may stand a quarter off), is a play that goes back, and the
// message says so.
TEST(QuarterSongRecording, APartHeardTwiceInsideAPlayIsTold)
{
    for (const Sounded& way : Ways())
        for (const double back : {0.75, 1.5})
        {
            SCOPED_TRACE(std::string(way.name) + ", back by " + std::to_string(back) + " s");
            std::string raw;
            Silence(raw, 0.3);
            Sound(raw, way.song, 5.0, 7.0, way.soundMs, way.holeMs, way.drop);
            Sound(raw, way.song, 7.0 - back, 9.0, way.soundMs, way.holeMs, way.drop);
            const std::vector<Reading> readings = ReadQuarters(raw);
            EXPECT_EQ(PlaysIn(readings).size(), 2u) << "heard" << Describe(readings);
            EXPECT_NE(Describe(readings).find(": heard twice)"), std::string::npos) << "heard" << Describe(readings);
        }
}
}
