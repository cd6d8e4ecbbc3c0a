// The analysis on recordings made here from the marked songs: what a
// listener would hear (a gap, a repeat, a hole, a cut) is found, and
// measured to about a hop, also with the clock's tick over the songs.
#include "ClockSounds.h"
#include "Synthesis.h"
#include "MarkReader.h"
#include "MarkedSongs.h"
#include "MusicLog.h"
#include "Plays.h"
#include "SongList.h"
#include "Summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace MusicListen;

namespace
{
// The songs of the tests: two short songs, as the list would name them.
const std::vector<ListEntry>& TestList()
{
    static const std::vector<ListEntry> list = ParseSongList("e01-song00-3s.ogg\togg\t0\t3\t3\n"
                                                             "e02-unplayable.mp3\tbad\t-1\t0\t-\n"
                                                             "e03-song01-4s.mp3\tmp3\t1\t4\t4\n"
                                                             "e04-song02-0.5s.ogg\togg\t2\t0.5\t0.5\n");
    return list;
}

// A recording put together from parts of songs and silences, at the level
// of the renderer's music volume.
class Recording
{
public:
    Recording& Song(int id, double length, double from, double to)
    {
        const SoundGen::Pcm song = SoundGen::MakeMarkedSong(id, length);
        const auto first = static_cast<std::size_t>(std::lround(from * kSampleRate));
        const auto last = static_cast<std::size_t>(std::lround(to * kSampleRate));
        for (std::size_t i = first; i < last; ++i)
            samples.push_back(0.4f * song.samples[i]);
        return *this;
    }
    Recording& Silence(double seconds)
    {
        samples.resize(samples.size() + static_cast<std::size_t>(std::lround(seconds * kSampleRate)), 0.0f);
        return *this;
    }
    // Sound that is no song, such as the garbled fragments of a starved
    // device.
    Recording& Noise(double seconds)
    {
        SoundGen::Noise noise(0x5eed);
        for (auto n = std::lround(seconds * kSampleRate); n > 0; --n)
            samples.push_back(static_cast<float>(0.1 * noise.Next()));
        return *this;
    }
    // The clock's tick at full volume once a second, as a run plays it.
    Recording& Ticks()
    {
        const SoundGen::Pcm tick = LoudTick();
        for (std::size_t at = 0; at < samples.size(); at += kSampleRate)
            for (std::size_t i = 0; i < tick.samples.size() && at + i < samples.size(); ++i)
                samples[at + i] += tick.samples[i];
        return *this;
    }
    // The clock's tick alone, as in a hole of the song: as much of it as
    // sounds at full volume.
    Recording& Tick()
    {
        const SoundGen::Pcm tick = LoudTick();
        samples.insert(samples.end(), tick.samples.begin(), tick.samples.begin() + std::lround(0.15 * kSampleRate));
        return *this;
    }
    std::vector<float> samples;

private:
    static SoundGen::Pcm LoudTick()
    {
        SoundGen::Pcm tick = SoundGen::MakeTick();
        SoundGen::NormalisePeak(tick, 0.35);
        return tick;
    }
};

// The first song whole, then the second as the case plays it.
Recording FirstSongThen()
{
    Recording recording;
    recording.Silence(0.5).Song(0, 3.0, 0.0, 3.0).Silence(0.7);
    return recording;
}

struct Expected
{
    double played;
    double heardTwice;
    std::vector<double> holes;
    double startCut;
    double endCut;
};

struct Case
{
    const char* name;
    Recording recording;
    Expected second;
};

constexpr double kTolerance = 0.03;

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    cases.push_back({"whole songs with a gap", FirstSongThen().Song(1, 4.0, 0.0, 4.0).Silence(0.5), {4.0, 0.0, {}, 0, 0}});
    cases.push_back({"the clock's ticks over whole songs", FirstSongThen().Song(1, 4.0, 0.0, 4.0).Silence(0.5).Ticks(),
                     {4.0, 0.0, {}, 0, 0}});
    // A sound ring played again goes back by its whole length, which the
    // fine sweep alone cannot tell from going on.
    cases.push_back({"a whole second heard twice", FirstSongThen().Song(1, 4.0, 0.0, 2.5).Song(1, 4.0, 1.5, 4.0).Silence(0.5),
                     {5.0, 1.0, {}, 0, 0}});
    cases.push_back({"a part of a second heard twice",
                     FirstSongThen().Song(1, 4.0, 0.0, 2.2).Song(1, 4.0, 1.9, 4.0).Silence(0.5), {4.3, 0.3, {}, 0, 0}});
    cases.push_back({"a hole", FirstSongThen().Song(1, 4.0, 0.0, 2.0).Silence(0.1).Song(1, 4.0, 2.0, 4.0).Silence(0.5),
                     {4.1, 0.0, {0.1}, 0, 0}});
    cases.push_back({"sound that no mark is read in, which is no hole",
                     FirstSongThen().Song(1, 4.0, 0.0, 2.0).Noise(0.1).Song(1, 4.0, 2.0, 4.0).Silence(0.5),
                     {4.1, 0.0, {}, 0, 0}});
    // Placed to the sample, not to the hop of the marks.
    cases.push_back({"a hole too short to count",
                     FirstSongThen().Song(1, 4.0, 0.0, 2.013).Silence(0.045).Song(1, 4.0, 2.013, 4.0).Silence(0.5),
                     {4.045, 0.0, {}, 0, 0}});
    // Silence goes on under the tick: one hole, whatever the parts of it
    // before and after the tick.
    cases.push_back({"a tick inside a hole",
                     FirstSongThen().Song(1, 4.0, 0.0, 2.0).Silence(0.1).Tick().Silence(0.1).Song(1, 4.0, 2.0, 4.0)
                         .Silence(0.5),
                     {4.35, 0.0, {0.35}, 0, 0}});
    cases.push_back({"a tick inside a hole whose parts beside it are too short to count",
                     FirstSongThen().Song(1, 4.0, 0.0, 2.0).Silence(0.02).Tick().Silence(0.02).Song(1, 4.0, 2.0, 4.0)
                         .Silence(0.5),
                     {4.19, 0.0, {0.19}, 0, 0}});
    cases.push_back({"a cut end", FirstSongThen().Song(1, 4.0, 0.0, 3.8).Silence(0.5), {3.8, 0.0, {}, 0, 0.2}});
    cases.push_back({"a cut start", FirstSongThen().Song(1, 4.0, 0.15, 4.0).Silence(0.5), {3.85, 0.0, {}, 0.15, 0}});
    return cases;
}

TEST(MusicListen, PlaysAreMeasuredAgainstTheirFiles)
{
    for (const Case& c : Cases())
    {
        SCOPED_TRACE(c.name);
        const std::vector<Play> plays = AnalyseRecording(c.recording.samples, TestList());
        ASSERT_EQ(plays.size(), 2u);
        EXPECT_EQ(plays[0].entry->songId, 0);
        EXPECT_NEAR(plays[0].Played(), 3.0, kTolerance);
        const Play& play = plays[1];
        EXPECT_EQ(play.entry->songId, 1);
        EXPECT_NEAR(play.begin - plays[0].end, 0.7, kTolerance) << "the silence before it";
        EXPECT_NEAR(play.Played(), c.second.played, kTolerance);
        EXPECT_NEAR(play.heardTwice, c.second.heardTwice, kTolerance);
        EXPECT_EQ(play.wentBack, c.second.heardTwice > 0 ? 1 : 0);
        ASSERT_EQ(play.holes.size(), c.second.holes.size());
        for (std::size_t i = 0; i < play.holes.size(); ++i)
            EXPECT_NEAR(play.holes[i], c.second.holes[i], kTolerance);
        EXPECT_NEAR(play.startCut, c.second.startCut, kTolerance);
        EXPECT_NEAR(play.endCut, c.second.endCut, kTolerance);
    }
}

// A starved device leaves a hole of a few thousandths every tenth of a
// second or so, at any sample, and loses nothing: however many there are,
// nothing is heard twice and the song is whole.
TEST(MusicListen, ManyShortHolesHideNoRepeat)
{
    Recording recording = FirstSongThen();
    double at = 0.0, silence = 0.0;
    for (int i = 0; at < 3.8; ++i)
    {
        const double next = at + 0.0937 + 0.0113 * (i % 5);
        const double hole = 0.004 + 0.0025 * (i % 5);
        recording.Song(1, 4.0, at, next).Silence(hole);
        silence += hole;
        at = next;
    }
    recording.Song(1, 4.0, at, 4.0).Silence(0.5);
    const std::vector<Play> plays = AnalyseRecording(recording.samples, TestList());
    ASSERT_EQ(plays.size(), 2u);
    const Play& play = plays[1];
    EXPECT_EQ(play.entry->songId, 1);
    EXPECT_NEAR(play.heardTwice, 0.0, 0.005);
    EXPECT_EQ(play.wentBack, 0);
    EXPECT_NEAR(play.missingInside, 0.0, 0.005);
    EXPECT_NEAR(play.Played(), 4.0 + silence, kTolerance);
    EXPECT_NEAR(play.silentInside, silence, kTolerance);
    EXPECT_NEAR(play.startCut, 0.0, kTolerance);
    EXPECT_NEAR(play.endCut, 0.0, kTolerance);
}

// A song played again from its start after its end is a new play, not audio
// heard twice.
TEST(MusicListen, ASongHeardAgainFromItsStartIsANewPlay)
{
    const Recording recording = FirstSongThen().Song(0, 3.0, 0.0, 3.0).Silence(0.5);
    const std::vector<Play> plays = AnalyseRecording(recording.samples, TestList());
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[1].entry->songId, 0);
    EXPECT_NEAR(plays[1].heardTwice, 0.0, kTolerance);
    EXPECT_NEAR(plays[1].begin - plays[0].end, 0.7, kTolerance);
}

// A song shorter than a second with a hole in it: one play, whose start
// zone goes on after the hole.
TEST(MusicListen, AShortSongWithAHoleIsOnePlay)
{
    Recording recording;
    recording.Silence(0.5).Song(2, 0.5, 0.0, 0.1).Silence(0.2).Song(2, 0.5, 0.1, 0.5).Silence(0.5);
    const std::vector<Play> plays = AnalyseRecording(recording.samples, TestList());
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_NEAR(plays[0].Played(), 0.7, kTolerance);
    ASSERT_EQ(plays[0].holes.size(), 1u);
    EXPECT_NEAR(plays[0].holes[0], 0.2, kTolerance);
}

// Songs of whole seconds back to back keep the fine sweep's step across the
// change: the songs' own tones tell them apart.
TEST(MusicListen, SongsBackToBackAreTwoPlays)
{
    Recording recording;
    recording.Silence(0.5).Song(0, 3.0, 0.0, 3.0).Song(1, 4.0, 0.0, 4.0).Silence(0.5);
    const std::vector<Play> plays = AnalyseRecording(recording.samples, TestList());
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_NEAR(plays[0].Played(), 3.0, kTolerance);
    EXPECT_NEAR(plays[1].Played(), 4.0, kTolerance);
    EXPECT_NEAR(plays[1].begin - plays[0].end, 0.0, kTolerance);
}

// The summary quotes the audio missing inside the plays and the sound that
// no mark could be read in, each summed over all plays.
struct SummaryCase
{
    const char* name;
    Recording recording;
    double missing;
    double unread;
};

// The figure a line of the summary gives after its label.
double SummaryFigure(const std::string& report, const std::string& label)
{
    const std::string line = "\n  " + label + ": ";
    const std::size_t at = report.find(line);
    if (at == std::string::npos)
    {
        ADD_FAILURE() << "no summary line \"" << label << "\" in:\n" << report;
        return std::nan("");
    }
    return std::stod(report.substr(at + line.size()));
}

TEST(MusicListen, TheSummaryQuotesTheAudioMissingInsidePlays)
{
    std::vector<SummaryCase> cases;
    cases.push_back({"audio lost in a hole",
                     FirstSongThen().Song(1, 4.0, 0.0, 2.0).Silence(0.1).Song(1, 4.0, 2.3, 4.0).Silence(0.5), 0.3, 0.0});
    cases.push_back({"sound that no mark is read in, where audio was lost",
                     FirstSongThen().Song(1, 4.0, 0.0, 2.0).Noise(0.1).Song(1, 4.0, 2.3, 4.0).Silence(0.5), 0.3, 0.1});
    Recording twoLosses;
    twoLosses.Silence(0.5).Song(0, 3.0, 0.0, 1.5).Silence(0.1).Song(0, 3.0, 1.7, 3.0).Silence(0.7);
    twoLosses.Song(1, 4.0, 0.0, 2.0).Silence(0.1).Song(1, 4.0, 2.3, 4.0).Silence(0.5);
    cases.push_back({"losses in two plays", twoLosses, 0.5, 0.0});
    cases.push_back({"a tick inside a hole that lost nothing",
                     FirstSongThen().Song(1, 4.0, 0.0, 2.0).Silence(0.1).Tick().Silence(0.1).Song(1, 4.0, 2.0, 4.0)
                         .Silence(0.5),
                     0.0, 0.0});
    for (const SummaryCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ostringstream report;
        PrintReport(report, AnalyseRecording(c.recording.samples, TestList()), TestList(), LogFindings{});
        EXPECT_NEAR(SummaryFigure(report.str(), "audio missing inside plays"), c.missing, kTolerance);
        EXPECT_NEAR(SummaryFigure(report.str(), "sound in plays that no mark could be read in"), c.unread, kTolerance);
    }
}

TEST(MusicListen, LogLinesAreSortedByTheEntriesTheyName)
{
    const std::string log = "10:00:01:0000 - Music: cannot play Z:\\m\\e02-unplayable.mp3: it could not be opened\r\n"
                            "10:00:02:0000 - First frame after the fade-in shown\r\n"
                            "10:01:17:0000 - Music: Z:\\m\\e01-song00-3s.ogg ended without playing\r\n"
                            "10:02:00:0000 - Music: no entry of the playlist could be played, next try in 5 s\r\n"
                            "10:03:01:0000 - Music: cannot play Z:\\m\\e02-unplayable.mp3: it could not be opened\r\n";
    const LogFindings findings = ReadMusicLog(log, TestList());
    ASSERT_EQ(findings.songFailures.size(), 1u);
    EXPECT_EQ(findings.songFailures[0], "10:01:17:0000 - Music: Z:\\m\\e01-song00-3s.ogg ended without playing");
    EXPECT_EQ(findings.unplayableNamed.at("e02-unplayable.mp3"), 2);
    ASSERT_EQ(findings.otherMusicLines.size(), 1u);
}
}
