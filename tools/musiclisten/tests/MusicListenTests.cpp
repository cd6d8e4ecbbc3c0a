// The analysis on recordings made here from the marked songs: what a
// listener would hear (a gap, a repeat, a hole, a cut) is found, and
// measured to about a hop, also with the clock's tick over the songs.
#include "TestRecording.h"

#include "Median.h"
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
using MusicListenTests::Recording;
using MusicListenTests::TestList;

namespace
{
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
            EXPECT_NEAR(play.holes[i].length, c.second.holes[i], kTolerance);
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
    EXPECT_NEAR(plays[0].holes[0].length, 0.2, kTolerance);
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

// Where the report's line that starts with `start` starts, or npos.
std::size_t LineAt(const std::string& report, const std::string& start)
{
    if (report.compare(0, start.size(), start) == 0)
        return 0;
    const std::size_t at = report.find(std::string("\n").append(start));
    return at == std::string::npos ? at : at + 1;
}

// The rest of the report's line that starts with `start`, or the report
// itself with a failure when it has none.
std::string ReportLine(const std::string& report, const std::string& start)
{
    const std::size_t at = LineAt(report, start);
    if (at == std::string::npos)
    {
        ADD_FAILURE() << "no line \"" << start << "\" in:\n" << report;
        return report;
    }
    return report.substr(at + start.size(), report.find('\n', at) - at - start.size());
}

// Two silences before a track: their median is their mean, not the longer.
TEST(MusicListen, TheMedianOfTwoFiguresIsTheirMean)
{
    Recording recording = FirstSongThen();
    recording.Song(1, 4.0, 0.0, 4.0).Silence(0.3).Song(2, 0.5, 0.0, 0.5).Silence(0.5);
    std::ostringstream report;
    PrintReport(report, AnalyseRecording(recording.samples, TestList()), TestList(), LogFindings{});
    const std::string line = ReportLine(report.str(), "  silence before a track, any kinds: n=2 median ");
    EXPECT_NEAR(std::stod(line), 0.5, kTolerance) << line;
}

TEST(MusicListen, TheMedianTakesTheMiddleFigures)
{
    struct MedianCase
    {
        std::vector<double> values;
        double median;
    };
    const MedianCase cases[] = {{{}, 0.0}, {{0.7}, 0.7}, {{0.7, 0.3}, 0.5}, {{0.2, 0.9, 0.4}, 0.4}, {{4, 1, 3, 2}, 2.5}};
    for (const MedianCase& c : cases)
        EXPECT_DOUBLE_EQ(Median(c.values), c.median) << ::testing::PrintToString(c.values);
}

// The summary names what it could measure of every kind heard, and an
// unplayable entry the log never named is "not reached" when the run never
// came to it, "named 0 times" when it passed it.
struct ReportCase
{
    const char* name;
    Recording recording;
    std::vector<std::string> lines;  // starts of lines the report holds
};

TEST(MusicListen, TheReportSaysWhatItMeasuredAndWhatTheRunReached)
{
    std::vector<ReportCase> cases;
    {
        Recording recording;
        recording.Silence(0.5).Song(0, 3.0, 0.0, 3.0).Silence(0.5);
        cases.push_back({"the run ended in the first song",
                         recording,
                         {"log: unplayable e02-unplayable.mp3 not reached\n",
                          "  unplayable e02-unplayable.mp3 not reached\n"}});
    }
    cases.push_back({"an Ogg heard only first, an unplayable entry passed without a line",
                     FirstSongThen().Song(1, 4.0, 0.0, 4.0).Silence(0.5),
                     {"log: unplayable e02-unplayable.mp3 named 0 times\n",
                      "  unplayable e02-unplayable.mp3 named 0 times\n", "  ogg endings cut by more than 30 ms: 0 of 1 ",
                      "  ogg played length against the file's, |error|: none measured",
                      "  ogg starts cut by more than 30 ms: none measured", "  mp3 starts cut by more than 30 ms: 0 of 1 "}});
    cases.push_back({"the first song heard whole twice: the list went round",
                     FirstSongThen().Song(0, 3.0, 0.0, 3.0).Silence(0.5),
                     {"  unplayable e02-unplayable.mp3 named 0 times\n"}});
    {
        Recording recording;
        recording.Silence(0.5).Song(0, 3.0, 0.0, 1.5).Silence(0.7).Song(0, 3.0, 0.0, 3.0).Silence(0.5);
        cases.push_back({"the first song started again before its end",
                         recording,
                         {"  unplayable e02-unplayable.mp3 not reached\n"}});
    }
    for (const ReportCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ostringstream report;
        // A log that names no entry.
        PrintReport(report, AnalyseRecording(c.recording.samples, TestList()), TestList(), ReadMusicLog("", TestList()));
        for (const std::string& line : c.lines)
            EXPECT_NE(LineAt(report.str(), line), std::string::npos) << "no line \"" << line << "\" in:\n" << report.str();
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

// A song's line that says it waits for the sound device tells of an outage,
// not of a failure of the song.
TEST(MusicListen, ALineOfASongWaitingForTheDeviceIsNoFailure)
{
    const std::string log = "10:03:26:0429 - Music: Z:\\m\\e03-song01-4s.mp3 waits: the sound device does not answer; it "
                            "goes on from 2.0 s once one does\r\n"
                            "10:03:27:0000 - Music: Z:\\m\\e01-song00-3s.ogg ended without playing\r\n";
    const LogFindings findings = ReadMusicLog(log, TestList());
    ASSERT_EQ(findings.deviceWaits.size(), 1u);
    EXPECT_NE(findings.deviceWaits[0].find("e03-song01-4s.mp3 waits"), std::string::npos);
    ASSERT_EQ(findings.songFailures.size(), 1u);
    EXPECT_NE(findings.songFailures[0].find("e01-song00-3s.ogg ended"), std::string::npos);
}
}
