// The returns of the sound server in recordings made here: the song heard
// last before it went, where the music went on, and how soon after the
// server answered; the outage's silence is no hole of the song. Also what
// sounds at the end of a recording, by which the benchmark picks its
// outages.
#include "TestRecording.h"

#include "MusicLog.h"
#include "Outage.h"
#include "Plays.h"
#include "Returns.h"
#include "Summary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace MusicListen;
using MusicListenTests::Recording;
using MusicListenTests::TestList;

namespace
{
constexpr double kTolerance = 0.03;
constexpr int kNone = -1;

// The mp3 of the test list (song 1, 4 s) heard to `to`, the server away for
// 1.5 s: what the case then plays follows.
Recording HeardTo(int song, double length, double to)
{
    Recording recording;
    recording.Silence(0.5).Song(song, length, 0.0, to).Away(1.5);
    return recording;
}

struct ReturnCase
{
    const char* name;
    Recording recording;
    int before;          // the song heard last before the outage
    double heardTo;
    int after;           // the song heard first after it, kNone for none
    double wentOnFrom;
    double musicAfter;   // seconds after the server answered
    double soundAfter;   // the first sound of any kind, kNone for none
};

std::vector<ReturnCase> ReturnCases()
{
    std::vector<ReturnCase> cases;
    cases.push_back({"the song goes on where it was heard", HeardTo(1, 4.0, 2.0).Silence(0.6).Song(1, 4.0, 2.0, 4.0).Silence(0.5),
                     1, 2.0, 1, 2.0, 0.6, 0.6});
    cases.push_back({"the song skips", HeardTo(1, 4.0, 2.0).Silence(0.6).Song(1, 4.0, 2.4, 4.0).Silence(0.5), 1, 2.0, 1,
                     2.4, 0.6, 0.6});
    cases.push_back({"some of the song is heard twice", HeardTo(1, 4.0, 2.5).Silence(0.6).Song(1, 4.0, 1.3, 4.0).Silence(0.5),
                     1, 2.5, 1, 1.3, 0.6, 0.6});
    cases.push_back({"the song starts again", HeardTo(1, 4.0, 2.5).Silence(0.6).Song(1, 4.0, 0.0, 4.0).Silence(0.5), 1,
                     2.5, 1, 0.0, 0.6, 0.6});
    cases.push_back({"the next song follows", HeardTo(0, 3.0, 1.5).Silence(1.2).Song(1, 4.0, 0.0, 4.0).Silence(0.5), 0,
                     1.5, 1, 0.0, 1.2, 1.2});
    // The tick is the first sound, not the music.
    cases.push_back({"the clock's tick before the song",
                     HeardTo(1, 4.0, 2.0).Silence(0.2).Tick().Silence(0.3).Song(1, 4.0, 2.0, 4.0).Silence(0.5), 1, 2.0,
                     1, 2.0, 0.65, 0.2});
    cases.push_back({"nothing after it", HeardTo(1, 4.0, 2.0).Silence(1.0), 1, 2.0, kNone, 0.0, 0.0, kNone});
    return cases;
}

TEST(MusicListenReturns, EachReturnSaysWhereTheMusicWentOnAndHowSoon)
{
    for (const ReturnCase& c : ReturnCases())
    {
        SCOPED_TRACE(c.name);
        const std::vector<float>& samples = c.recording.samples;
        const std::vector<Play> plays = AnalyseRecording(samples, TestList(), c.recording.outages);
        const std::vector<Return> returns = FindReturns(plays, TestList(), c.recording.outages, samples);
        ASSERT_EQ(returns.size(), 1u);
        const Return& back = returns[0];
        ASSERT_NE(back.before, nullptr);
        EXPECT_EQ(back.before->songId, c.before);
        EXPECT_NEAR(back.heardTo, c.heardTo, kTolerance);
        if (c.after == kNone)
        {
            EXPECT_EQ(back.after, nullptr);
        }
        else
        {
            ASSERT_NE(back.after, nullptr);
            EXPECT_EQ(back.after->songId, c.after);
            EXPECT_EQ(back.SameSong(), c.after == c.before);
            EXPECT_NEAR(back.wentOnFrom, c.wentOnFrom, kTolerance);
            EXPECT_NEAR(back.Jump(), c.wentOnFrom - c.heardTo, kTolerance);
            EXPECT_NEAR(back.MusicAfterBack(), c.musicAfter, kTolerance);
        }
        if (c.soundAfter == kNone)
            EXPECT_LT(back.firstSoundAt, 0.0);
        else
            EXPECT_NEAR(back.SoundAfterBack(), c.soundAfter, kTolerance);
    }
}

// A song that goes on across an outage is one play, and the outage's
// silence is neither a hole nor silence inside it: the holes are the
// device's, not the outage's.
TEST(MusicListenReturns, TheOutageIsNoHoleOfThePlay)
{
    Recording recording = HeardTo(1, 4.0, 2.0);
    recording.Silence(0.6).Song(1, 4.0, 2.0, 3.0).Silence(0.1).Song(1, 4.0, 3.0, 4.0).Silence(0.5);
    const std::vector<Play> plays = AnalyseRecording(recording.samples, TestList(), recording.outages);
    ASSERT_EQ(plays.size(), 1u);
    ASSERT_EQ(plays[0].holes.size(), 1u);
    EXPECT_NEAR(plays[0].holes[0].length, 0.1, kTolerance);
    EXPECT_NEAR(plays[0].silentInside, 0.1, kTolerance);
    EXPECT_EQ(plays[0].outagesInside, std::vector<std::size_t>{0});
}

// The report has a line per return, and the summary the figures over them.
TEST(MusicListenReturns, TheReportHasALinePerReturn)
{
    Recording recording = HeardTo(1, 4.0, 2.0);
    recording.Silence(0.6).Song(1, 4.0, 2.4, 4.0).Silence(0.7).Song(0, 3.0, 0.0, 1.0).Away(1.5).Silence(0.4);
    recording.Song(0, 3.0, 0.5, 3.0).Silence(0.5);
    const std::vector<Play> plays = AnalyseRecording(recording.samples, TestList(), recording.outages);
    std::ostringstream out;
    PrintReport(out, plays, TestList(), LogFindings{},
                FindReturns(plays, TestList(), recording.outages, recording.samples));
    const std::string report = out.str();
    for (const char* part :
         {"\nreturn 1: the sound server ended at 2.500 s and answered again at 4.000 s (1.500 s later): mp3 "
          "e03-song01-4s.mp3 heard to 2.0",
          "\nreturn 2: ", "s: skipped); music heard again 0.6", "s: heard twice); music heard again 0.4",
          "\n  returns of the sound server: 2; the song went on where it was heard to (skip > 0, heard twice < 0): +0.4",
          "\n  music heard again after the server answered: n=2 median 0.5"})
        EXPECT_NE(report.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << report;
    // Neither play's length, nor the silence between them, counts.
    EXPECT_EQ(report.find("mp3 played length against the file's, |error|: n="), std::string::npos) << report;
}

// Music that sounded as the recording went on may have come sooner: the
// line says so.
TEST(MusicListenReturns, MusicAsTheRecordingWentOnIsSaid)
{
    for (const double silence : {0.0, 0.3})
    {
        Recording recording = HeardTo(1, 4.0, 2.0);
        recording.outages.back().resumed = recording.outages.back().back;
        recording.Silence(silence).Song(1, 4.0, 2.0, 4.0).Silence(0.5);
        const std::vector<Play> plays = AnalyseRecording(recording.samples, TestList(), recording.outages);
        const std::vector<Return> returns = FindReturns(plays, TestList(), recording.outages, recording.samples);
        ASSERT_EQ(returns.size(), 1u);
        EXPECT_EQ(returns[0].MusicAtResumption(), silence == 0.0) << silence;
        std::ostringstream out;
        PrintReport(out, plays, TestList(), LogFindings{}, returns);
        EXPECT_NE(out.str().find("; recorded again 0.000 s after the server answered"), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("it sounded as the recording went on") != std::string::npos, silence == 0.0)
            << out.str();
    }
}

// The recorder got an answer from the new server before the check that it
// answers did (on a busy machine): the return is timed from the first.
TEST(MusicListenReturns, TheServerAnsweredAtTheLatestAsTheRecordingWentOn)
{
    Recording recording = HeardTo(1, 4.0, 2.0);
    recording.outages.back().resumed = recording.outages.back().back - 0.4;
    recording.Silence(0.6).Song(1, 4.0, 2.0, 4.0).Silence(0.5);
    const std::vector<Play> plays = AnalyseRecording(recording.samples, TestList(), recording.outages);
    const std::vector<Return> returns = FindReturns(plays, TestList(), recording.outages, recording.samples);
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_NEAR(returns[0].MusicAfterBack(), 1.0, kTolerance);
    EXPECT_NEAR(returns[0].SoundAfterBack(), 1.0, kTolerance);
    std::ostringstream out;
    PrintReport(out, plays, TestList(), LogFindings{}, returns);
    EXPECT_NE(out.str().find("answered again at 3.600 s (1.100 s later)"), std::string::npos) << out.str();
}

TEST(MusicListenReturns, OutagesAreReadFromLinesOfTwoOrThreeNumbers)
{
    const std::vector<Outage> outages = ParseOutages("83.2 103.45\n\n120 140 139.9\n");
    ASSERT_EQ(outages.size(), 2u);
    EXPECT_LT(outages[0].resumed, 0.0);
    EXPECT_DOUBLE_EQ(outages[1].resumed, 139.9);
    for (const char* wrong : {"83.2\n", "83.2 103.45 104 7\n", "103 83\n", "83 103 80\n", "at 83 s\n", "83 103 s\n"})
        EXPECT_THROW(ParseOutages(wrong), std::runtime_error) << wrong;
}

// What sounds at the end of a recording: the song and where in it, or none
// when its last sound lies further back, whatever ticks sound after it.
struct SoundingCase
{
    const char* name;
    Recording recording;
    int song;  // kNone for none
    double position;
};

TEST(MusicListenReturns, WhatSoundsAtTheEnd)
{
    std::vector<SoundingCase> cases;
    Recording song, ticked, silent, ticks;
    song.Silence(0.5).Song(1, 4.0, 0.0, 2.5);
    cases.push_back({"a song", song, 1, 2.5});
    ticked.Silence(0.5).Song(0, 3.0, 0.4, 2.2).Ticks();
    cases.push_back({"a song under the clock's ticks", ticked, 0, 2.2});
    silent.Silence(0.5).Song(1, 4.0, 0.0, 2.5).Silence(1.0);
    cases.push_back({"silence after a song", silent, kNone, 0.0});
    ticks.Silence(0.5).Song(1, 4.0, 0.0, 2.5).Silence(0.5).Tick().Silence(0.5).Tick();
    cases.push_back({"ticks alone after a song", ticks, kNone, 0.0});
    for (const SoundingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sounding = SoundingAtEnd(c.recording.samples, TestList());
        if (c.song == kNone)
        {
            EXPECT_FALSE(sounding.has_value());
            continue;
        }
        ASSERT_TRUE(sounding.has_value());
        EXPECT_EQ(sounding->entry->songId, c.song);
        EXPECT_NEAR(sounding->position, c.position, kTolerance);
    }
}
}
