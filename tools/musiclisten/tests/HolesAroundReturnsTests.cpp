// Whether a return of the sound server leaves the music as clean as it found
// it: the holes a minute of play in the minute before the server ended
// against the minute after it answered, by kind of song, in recordings made
// here.
#include "TestRecording.h"

#include "MusicLog.h"
#include "Plays.h"
#include "Returns.h"
#include "Summary.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace MusicListen;
using MusicListenTests::Recording;
using MusicListenTests::ReportOf;
using MusicListenTests::ReturnsIn;

namespace
{
constexpr double kTolerance = 0.05;

// A song long enough for a minute on either side of an outage, a short MP3,
// and a short Ogg.
const std::vector<ListEntry>& LongList()
{
    static const std::vector<ListEntry> list = ParseSongList("e01-song03-75s.ogg\togg\t3\t75\t75\n"
                                                             "e02-song04-6s.mp3\tmp3\t4\t6\t6\n"
                                                             "e03-song05-20s.ogg\togg\t5\t20\t20\n");
    return list;
}
constexpr int kLong = 3, kMp3 = 4, kOgg = 5;
constexpr double kLongSeconds = 75.0, kMp3Seconds = 6.0, kOggSeconds = 20.0;

// The song from `from` to `to` with a silence of `hole` seconds at each of
// the song's positions `at`: the device lost no sound, it came late.
Recording& Holed(Recording& recording, int id, double length, double from, double to, std::vector<double> at,
                 double hole = 0.1)
{
    for (double position : at)
    {
        recording.Song(id, length, from, position).Silence(hole);
        from = position;
    }
    return recording.Song(id, length, from, to);
}

// The holes counted in a kind's plays, and the seconds of play they are
// counted in.
struct Count
{
    const char* kind;
    std::size_t holes;
    double seconds;
};

struct Side
{
    double from, to;
    std::vector<Count> kinds;
};

struct ReturnHoles
{
    Side before, after;
};

struct HolesCase
{
    const char* name;
    Recording recording;
    std::vector<ReturnHoles> returns;
};

std::vector<HolesCase> HolesCases()
{
    std::vector<HolesCase> cases;
    {
        Recording r;
        r.Silence(0.5);
        Holed(r, kOgg, kOggSeconds, 0.0, 10.0, {5.0}).Away(2.0).Silence(0.5);
        Holed(r, kOgg, kOggSeconds, 10.0, 20.0, {15.0}).Silence(0.5);
        // The wait for the music after the answer is no time of play.
        cases.push_back({"as clean after as before", r, {{{0.0, 10.6, {{"ogg", 1, 10.1}}},
                                                          {12.6, 23.7, {{"ogg", 1, 10.1}}}}}});
    }
    {
        Recording r;
        r.Silence(0.5);
        // A silence of 30 ms is no hole.
        Holed(r, kOgg, kOggSeconds, 0.0, 10.0, {3.0, 6.0}, 0.03).Away(2.0).Silence(0.5);
        Holed(r, kOgg, kOggSeconds, 10.0, 20.0, {12.0, 14.0, 16.0}, 0.08).Silence(0.5);
        cases.push_back({"holes after the return only", r, {{{0.0, 10.56, {{"ogg", 0, 10.06}}},
                                                             {12.56, 23.8, {{"ogg", 3, 10.24}}}}}});
    }
    {
        // The minute before reaches back past the song's first hole, the
        // minute after over the MP3 into the next play of the long song,
        // whose hole at 38.5 s comes just after it.
        Recording r;
        r.Silence(0.5);
        Holed(r, kLong, kLongSeconds, 0.0, 61.0, {0.5, 30.0}).Away(2.0).Silence(0.5);
        Holed(r, kLong, kLongSeconds, 61.0, kLongSeconds, {70.0}).Silence(0.7);
        Holed(r, kMp3, kMp3Seconds, 0.0, kMp3Seconds, {3.0}).Silence(0.7);
        Holed(r, kLong, kLongSeconds, 0.0, 40.0, {30.0, 38.5}).Silence(0.5);
        // The second play of the long song starts at 85.8 s.
        cases.push_back({"a minute on either side, by kind", r,
                         {{{1.7, 61.7, {{"ogg", 1, 60.0}}},
                           {63.7, 123.7, {{"ogg", 2, 14.1 + 37.9}, {"mp3", 1, 6.1}}}}}});
    }
    {
        Recording r;
        r.Silence(0.5);
        Holed(r, kOgg, kOggSeconds, 0.0, 5.0, {2.0}).Away(2.0).Silence(0.5);
        Holed(r, kOgg, kOggSeconds, 5.0, 12.0, {7.0, 10.0}).Away(2.0).Silence(0.5);
        r.Song(kOgg, kOggSeconds, 12.0, 20.0).Silence(0.5);
        // The minute after the first and the minute before the second are
        // the time between the outages.
        cases.push_back({"two returns", r,
                         {{{0.0, 5.6, {{"ogg", 1, 5.1}}}, {7.6, 15.3, {{"ogg", 2, 7.2}}}},
                          {{7.6, 15.3, {{"ogg", 2, 7.2}}}, {17.3, 26.3, {{"ogg", 0, 8.0}}}}}});
    }
    {
        // The server went between two songs.
        Recording r;
        r.Silence(0.5);
        Holed(r, kMp3, kMp3Seconds, 0.0, kMp3Seconds, {3.0}).Silence(0.7).Away(2.0).Silence(0.5);
        r.Song(kOgg, kOggSeconds, 0.0, 10.0).Silence(0.5);
        cases.push_back({"an MP3 before, an Ogg after", r,
                         {{{0.0, 7.3, {{"mp3", 1, 6.1}}}, {9.3, 20.3, {{"ogg", 0, 10.0}}}}}});
    }
    return cases;
}

void ExpectSide(const HolesIn& measured, const Side& expected, const char* side)
{
    SCOPED_TRACE(side);
    EXPECT_NEAR(measured.from, expected.from, kTolerance);
    EXPECT_NEAR(measured.to, expected.to, kTolerance);
    ASSERT_EQ(measured.byKind.size(), expected.kinds.size());
    for (const Count& count : expected.kinds)
    {
        ASSERT_EQ(measured.byKind.count(count.kind), 1u) << count.kind;
        EXPECT_EQ(measured.byKind.at(count.kind).holes, count.holes) << count.kind;
        EXPECT_NEAR(measured.byKind.at(count.kind).playSeconds, count.seconds, kTolerance) << count.kind;
    }
}

TEST(MusicListenHolesAroundReturns, TheMinuteBeforeAndTheMinuteAfterEachReturn)
{
    for (const HolesCase& c : HolesCases())
    {
        SCOPED_TRACE(c.name);
        const std::vector<Return> returns = ReturnsIn(c.recording, LongList());
        ASSERT_EQ(returns.size(), c.returns.size());
        for (std::size_t i = 0; i < returns.size(); ++i)
        {
            SCOPED_TRACE("return " + std::to_string(i + 1));
            ExpectSide(returns[i].holesBefore, c.returns[i].before, "before");
            ExpectSide(returns[i].holesAfter, c.returns[i].after, "after");
        }
    }
}

// The report puts the minutes side by side for every return, a kind with no
// play on one side said so, and sums them up over the returns.
TEST(MusicListenHolesAroundReturns, TheReportPutsThemSideBySide)
{
    Recording r;
    r.Silence(0.5);
    Holed(r, kMp3, kMp3Seconds, 0.0, kMp3Seconds, {3.0}).Silence(0.7).Away(2.0).Silence(0.5);
    Holed(r, kOgg, kOggSeconds, 0.0, 10.0, {4.0}).Away(2.0).Silence(0.5);
    Holed(r, kOgg, kOggSeconds, 10.0, 20.0, {12.0, 14.0}).Silence(0.5);
    const std::string report = ReportOf(r, LongList());
    for (const char* part :
         {"\nreturn 1, holes over 50 ms a minute of play, the minute before the server ended (0.0-7.3 s) -> the minute "
          "after it answered (9.3-19.9 s): mp3 9.",
          " (1 in 0.10 min) -> no play; ogg no play -> 5.",
          "\nreturn 2, holes over 50 ms a minute of play, the minute before the server ended (9.3-19.9 s) -> the minute "
          "after it answered (21.9-33.1 s): ogg 5.",
          " (1 in 0.17 min) -> 11.", " (2 in 0.17 min); all kinds 5.",
          "\n  holes over 50 ms a minute of play, the minutes before the returns -> the minutes after: mp3 9.",
          " (1 in 0.10 min) -> no play; ogg 5.", " (1 in 0.17 min) -> 8.", " (3 in 0.34 min); all kinds 7."})
        EXPECT_NE(report.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << report;
}
}
