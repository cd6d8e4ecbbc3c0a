// Where the music goes on after its sound went nowhere, and what the log says
// of it. A position counts as heard only when the device was seen playing as
// it came: a graph's clock runs on after its device goes (Wine's audio
// renderer takes its clock from the tick count), so the stand-in graphs here
// move on after the stop as the test moves them, and what they reach then
// must not be where the music goes on. Every kind of entry the stop keeps
// waiting says so once, in the same words. A DirectShow host listens to its
// own sound: one whose sound stands while the renderer's device plays is
// named and left for another, and one whose sound made anew reaches a device
// that came back carries the track that goes on, however late that renewal
// comes (should the device stop again first, the next return's renewal), and
// renders ahead what plays next, chosen however late.
//
// Index of this file:
//   helpers
//   positions heard
//   what the log says
//   hosts whose sound goes nowhere
#include <gtest/gtest.h>

#include <windows.h>

#include <evcode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DeviceOutageFixture.h"
#include "HostPoolTestAccess.h"
#include "HostedDirectShow.h"
#include "LogCapture.h"
#include "MusicPlayerTestAccess.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "SoundDeviceWatchTestAccess.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

using namespace SoundTest;

namespace
{
// ---------------------------------------------------------------- helpers

std::string MusicLogLines(const TestSupport::LogCapture& log);

class MusicResumeTest : public DeviceOutageFixture
{
protected:
    // The graph reaches that position, the player's track shows it (the
    // graph's thread reads it as the graph wakes it), and a frame goes by.
    void PlaysTo(CMusicPlayer& player, CFakeFilterGraph& graph, double seconds, DWORD frameMs = 100)
    {
        graph.SetPosition(seconds);
        CMusicTrack* track = player.GetTrack(static_cast<std::size_t>(player.GetPlayingIndex()));
        ASSERT_NE(track, nullptr);
        ASSERT_TRUE(Eventually([&] { return std::fabs(track->GetPosition() - seconds) < 0.001; }));
        MusicFrame(player, frameMs);
    }

    // Frames until the condition holds; false after 600 of them (a minute
    // of 100-ms frames). Each frame waits for the open in progress: what the
    // workers do on real time costs a frame or two of the test's clock.
    bool FramesUntil(CMusicPlayer& player, const std::function<bool()>& condition, DWORD frameMs = 100)
    {
        for (int frame = 0; frame < 600 && !condition(); ++frame)
        {
            MusicFrame(player, frameMs);
            if (HasFatalFailure())
                return false;
        }
        return condition();
    }

    // Frames until the graph made last runs and the player has it.
    bool GraphRuns(CMusicPlayer& player, CGraphsMade& graphs, std::size_t made, std::size_t entry)
    {
        return FramesUntil(player, [&] {
            return graphs.Count() >= made && Eventually([&] { return graphs.Last().IsRunning(); }) &&
                   player.GetTrack(entry)->IsOpen();
        });
    }

    // The playing track has played a while, heard: a graph is moved on, a
    // stream plays on real time.
    void PlaysAWhile(CMusicPlayer& player, CGraphsMade& graphs)
    {
        CMusicTrack& track = *player.GetTrack(static_cast<std::size_t>(player.GetPlayingIndex()));
        if (track.GetDirectShowObject())
        {
            for (double at = 0.1; at < 1.55; at += 0.1)
                PlaysTo(player, graphs.Last(), at);
            return;
        }
        ASSERT_TRUE(Eventually([&] {
            MusicFrame(player, 100);
            return track.GetPosition() > 1.0f;
        }));
    }

    // The song (the one entry, a stand-in MP3 of a minute) plays and is
    // heard from 20 s to 21 s.
    void HeardTo21(CMusicPlayer& player, CGraphsMade& graphs)
    {
        player.Play(false, false);
        ASSERT_TRUE(GraphRuns(player, graphs, 1, 0));
        for (double at = 20.0; at < 21.05; at += 0.1)
            PlaysTo(player, graphs.Last(), at);
    }

    // The stream plays on, real time, as PlaysAWhile has it: half a second
    // and more.
    bool PlaysOn(CMusicPlayer& player, CMusicTrack& track)
    {
        const float from = track.GetPosition();
        return Eventually([&] {
            MusicFrame(player, 100);
            return track.GetPosition() > from + 0.5f;
        });
    }

    // The Ogg song that plays has played a while, heard, when the device
    // stops; the new device that answers makes its probe's buffer and then
    // refuses the song's stream `refusals` times. Frames until it is back.
    // It is the device made last.
    void NewDeviceRefusesTheStream(CMusicPlayer& player, CGraphsMade& graphs, CFakeDirectSound& device, int refusals)
    {
        NewDeviceRefuses(player, graphs, device, [refusals](CFakeDirectSound& next) {
            next.Shared().FailNext("CreateSoundBuffer", S_OK, 1);
            next.Shared().FailNext("CreateSoundBuffer", DSERR_ALLOCATED, refusals);
        });
    }

    // The same, with the new device refusing as `refuses` has it.
    void NewDeviceRefuses(CMusicPlayer& player, CGraphsMade& graphs, CFakeDirectSound& device,
                          const std::function<void(CFakeDirectSound&)>& refuses)
    {
        CMusicTrack& track = *player.GetTrack(static_cast<std::size_t>(player.GetPlayingIndex()));
        ASSERT_TRUE(FramesUntil(player, [&] { return track.IsOpen() && track.IsPlaying(); }));
        PlaysAWhile(player, graphs);
        ASSERT_FALSE(HasFatalFailure());
        StopDevice(device);
        ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
        for (int frame = 0; frame < 30; ++frame)
            MusicFrame(player, 100);
        DeviceComesBack(refuses);
        ASSERT_TRUE(FramesUntil(player, [] { return !IsSoundDeviceAway(); }));
    }

    // The entry's graph made after the first `made` runs, and is heard on
    // from where it stands to `to` s, in frames of `frameMs` (a busy
    // machine's come half a second apart).
    void GraphPlaysTo(CMusicPlayer& player, CGraphsMade& graphs, std::size_t made, std::size_t entry, double to,
                      DWORD frameMs = 100)
    {
        ASSERT_TRUE(GraphRuns(player, graphs, made + 1, entry));
        CFakeFilterGraph& graph = graphs.Last();
        const double step = frameMs / 1000.0;
        for (double at = graph.Position() + step; at < to + step / 2; at += step)
            PlaysTo(player, graph, at, frameMs);
    }

    // An Ogg song and an MP3 after it, on the device started last, the list
    // played once: the stand-in graphs, the player and its log.
    struct SongThenMp3
    {
        SongThenMp3(MusicResumeTest& test, const std::string& song)
            : graphs(test.m_system, 60.0), player(&test.m_timer, &test.m_timer)
        {
            const std::string next = folder.File("next.mp3");
            EXPECT_TRUE(TestSupport::WriteFileBytes(next, "an MP3 the stand-in graph plays"));
            EXPECT_TRUE(player.AddTrack(song, 0, CMusicPlayer::OggTrack, 0, 100));
            EXPECT_TRUE(player.AddTrack(next, 0, CMusicPlayer::DirectShowTrack, 0, 100));
            player.Play(false, false);
        }

        CGraphsMade graphs;
        TestSupport::ScopedTempDir folder;
        CMusicPlayer player;
        TestSupport::LogCapture log;
    };

    // The MP3 ends, and the song plays after it, on and on.
    void SongPlaysAfter(SongThenMp3& list)
    {
        EndsAtItsLength(list.player, list.graphs, 1);
        ASSERT_FALSE(HasFatalFailure());
        CMusicTrack& track = *list.player.GetTrack(0);
        ASSERT_TRUE(FramesUntil(list.player, [&] { return track.IsOpen() && track.IsPlaying(); }))
            << MusicLogLines(list.log);
        ASSERT_TRUE(PlaysOn(list.player, track)) << MusicLogLines(list.log);
    }

    // The graph made last says its file is over, the player sees it and
    // lets the graph go, which takes a while of real time (no graph is made
    // in this process while another goes): a frame of the program's would
    // last as long.
    void EndsAtItsLength(CMusicPlayer& player, CGraphsMade& graphs, std::size_t entry)
    {
        graphs.Last().Deliver(EC_COMPLETE);
        ASSERT_TRUE(Eventually([&] { return !player.GetTrack(entry)->IsPlaying(); }));
        MusicFrame(player, 100);
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
};

std::string WaitsLine(const std::string& name, float from)
{
    return "Music: " + name +
           FormatString(" waits: the sound device does not answer; it goes on from %.1f s once one does\n", from);
}

// The lines of the log about the music, without their stamps.
std::string MusicLogLines(const TestSupport::LogCapture& log)
{
    const std::string text = TestSupport::WithoutTimeStamps(log.Text());
    std::string lines;
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, 7, "Music: ") == 0)
            lines += text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return lines;
}

// The calls of a graph, for a failure's message.
std::string Calls(CFakeFilterGraph& graph)
{
    std::string calls;
    for (const std::string& call : graph.Shared().Journal())
        calls += call + "\n";
    return calls;
}

// ---------------------------------------------------------------- positions heard

// A DirectShow track goes on from where it was last heard, whatever its
// graph's clock reached after the device stopped and before the stop was
// noticed: while it still plays, once it has ended short of its length, and
// for a play that began after the stop (from its start: none of it was
// heard). What the stop cost is judged against when the device was last
// heard, not against how long the frames took to notice the stop: a track
// cut short since then goes on however late a busy machine's frame notices
// the stop, one heard to its end does not, and an entry that failed since
// then is not held against its file, while one that failed as the device
// still played is.
TEST_F(MusicResumeTest, AGraphGoesOnFromWhereItWasLastHeard)
{
    enum class After
    {
        PlaysOn,     // its clock runs on until the stop is noticed
        EndsShort,   // ... then it gives up, short of its length
        NextBegins,  // it ends at its length, and the next entry begins
        NextFails,   // ... the next entry cannot be played, and it begins again
        EndsHeard,   // it ends at its length, heard; the device stops, and the next entry begins
        FailsHeard,  // ... the next entry cannot be played, it begins again, and a second of it is heard
    };
    const struct
    {
        const char* what;
        After after;
        double heardTo;
        DWORD lateMs;  // the frame that notices the stop, late; 0: frames of 0.1 s until then
        const char* resumed;  // the entry that goes on
        float from;
        const char* then;  // the entry played once that one has ended, where it tells
    } cases[] = {
        {"playing when the stop is noticed", After::PlaysOn, 21.0, 0, "first.mp3", 21.0f, nullptr},
        {"ended short of its length before", After::EndsShort, 21.0, 0, "first.mp3", 21.0f, nullptr},
        {"a play begun after the stop", After::NextBegins, 59.5, 0, "second.mp3", 0.0f, nullptr},
        {"ended short, the stop noticed 7 s later", After::EndsShort, 21.0, 7000, "first.mp3", 21.0f, nullptr},
        {"ended short, the stop noticed a minute later", After::EndsShort, 21.0, 60000, "first.mp3", 21.0f,
         nullptr},
        {"failed without the device, the stop noticed 7 s later", After::NextFails, 59.5, 7000, "first.mp3", 0.0f,
         "second.mp3"},
        {"heard to its end, the stop noticed 7 s later", After::EndsHeard, 59.9, 7000, "second.mp3", 0.0f, nullptr},
        {"failed while the device played", After::FailsHeard, 59.5, 0, "first.mp3", 1.0f, "first.mp3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        CGraphsMade graphs(m_system, 60.0);
        TestSupport::ScopedTempDir folder;
        const std::string first = folder.File("first.mp3"), second = folder.File("second.mp3");
        ASSERT_TRUE(TestSupport::WriteFileBytes(first, "an MP3 the stand-in graph plays"));
        ASSERT_TRUE(TestSupport::WriteFileBytes(second, "another MP3 the stand-in graph plays"));
        CMusicPlayer player(&m_timer, &m_timer);
        ASSERT_TRUE(player.AddTrack(first, 0, CMusicPlayer::DirectShowTrack, 0, 100));
        ASSERT_TRUE(player.AddTrack(second, 0, CMusicPlayer::DirectShowTrack, 0, 100));
        TestSupport::LogCapture log;
        player.Play(false, false);
        ASSERT_TRUE(GraphRuns(player, graphs, 1, 0));
        CFakeFilterGraph& playing = graphs.Last();
        for (double at = c.heardTo - 1.0; at < c.heardTo + 0.05; at += 0.1)
            PlaysTo(player, playing, at);

        const bool fails = c.after == After::NextFails || c.after == After::FailsHeard;
        if (fails)
            graphs.RefuseNext(1);
        if (c.after != After::EndsHeard && c.after != After::FailsHeard)
            StopDevice(device);
        double at = c.heardTo;
        switch (c.after)
        {
        case After::PlaysOn:
            while (!IsSoundDeviceAway() && at < c.heardTo + 10.0)
                PlaysTo(player, playing, at += 0.1);
            break;
        case After::EndsShort:
            for (int step = 0; step < 20; ++step)
                PlaysTo(player, playing, at += 0.1);
            playing.Deliver(EC_ERRORABORT);
            // Over for the player before the stop is noticed.
            ASSERT_TRUE(Eventually([&] { return !player.GetTrack(0)->IsPlaying(); }));
            if (c.lateMs > 0)
                MusicFrame(player, 100);
            ASSERT_FALSE(IsSoundDeviceAway());
            break;
        case After::NextBegins:
        case After::NextFails:
            for (int step = 0; step < 2; ++step)
                PlaysTo(player, playing, at += 0.1);
            EndsAtItsLength(player, graphs, 0);
            ASSERT_TRUE(GraphRuns(player, graphs, fails ? 3 : 2, fails ? 0 : 1)) << MusicLogLines(log);
            ASSERT_FALSE(IsSoundDeviceAway());
            for (double next = 1.0; c.lateMs == 0 && !IsSoundDeviceAway() && next < 10.0; next += 0.1)
                PlaysTo(player, graphs.Last(), next);
            break;
        case After::EndsHeard:
        case After::FailsHeard:
            EndsAtItsLength(player, graphs, 0);
            if (c.after == After::EndsHeard)
                StopDevice(device);
            ASSERT_TRUE(GraphRuns(player, graphs, fails ? 3 : 2, fails ? 0 : 1)) << MusicLogLines(log);
            if (c.after == After::FailsHeard)
            {
                for (double next = 0.1; next < 1.05; next += 0.1)
                    PlaysTo(player, graphs.Last(), next);
                StopDevice(device);
            }
            break;
        }
        ASSERT_FALSE(HasFatalFailure());
        if (c.lateMs > 0)
        {
            ASSERT_FALSE(IsSoundDeviceAway());
            MusicFrame(player, c.lateMs);
            ASSERT_TRUE(IsSoundDeviceAway());
        }
        ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
        for (int frame = 0; frame < 100; ++frame)
            MusicFrame(player, 100);
        const std::string resumed = folder.File(c.resumed);
        EXPECT_EQ(TestSupport::CountOf(log.Text(), WaitsLine(resumed, c.from)), 1u) << MusicLogLines(log);

        // What was let go has gone: no graph of before is stopped or rewound
        // after the one that goes on was put where it goes on.
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        const std::size_t made = graphs.Count();
        DeviceComesBack();
        const std::size_t entry = resumed == first ? 0 : 1;
        ASSERT_TRUE(GraphRuns(player, graphs, made + 1, entry)) << MusicLogLines(log);
        CFakeFilterGraph& goesOn = graphs.Last();
        EXPECT_NEAR(goesOn.Position(), c.from, 0.01) << Calls(goesOn);
        if (c.then)
        {
            // The entry that failed is tried in its turn only when its
            // failure was the device's.
            for (double to = c.from + 0.1; to < c.from + 1.55; to += 0.1)
                PlaysTo(player, goesOn, to);
            EndsAtItsLength(player, graphs, entry);
            ASSERT_TRUE(FramesUntil(player, [&] {
                return graphs.Count() >= made + 2 && Eventually([&] { return graphs.Last().IsRunning(); });
            })) << MusicLogLines(log);
            const auto journal = graphs.Last().Shared().Journal();
            EXPECT_NE(std::find(journal.begin(), journal.end(), "RenderFile " + folder.File(c.then)), journal.end())
                << Calls(graphs.Last()) << MusicLogLines(log);
        }
        const std::string music = MusicLogLines(log);
        EXPECT_EQ(TestSupport::CountOf(music, "Music: cannot play "), fails ? 1u : 0u) << music;
        EXPECT_EQ(music.find(" stopped"), std::string::npos) << music;
        EXPECT_EQ(music.find(" ended without playing"), std::string::npos) << music;
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}

// Where a track was heard is for the attempt that follows the device's
// return: when that open fails, a later round of the list plays the entry
// from its start, not from the middle of the song.
TEST_F(MusicResumeTest, AResumeIsForTheAttemptThatFollowsOnly)
{
    CFakeDirectSound& device = StartDevice();
    CGraphsMade graphs(m_system, 60.0);
    TestSupport::ScopedTempDir folder;
    const std::string song = folder.File("song.mp3");
    ASSERT_TRUE(TestSupport::WriteFileBytes(song, "an MP3 the stand-in graph plays"));
    CMusicPlayer player(&m_timer, &m_timer);
    ASSERT_TRUE(player.AddTrack(song, 0, CMusicPlayer::DirectShowTrack, 0, 100));
    TestSupport::LogCapture log;
    HeardTo21(player, graphs);
    ASSERT_FALSE(HasFatalFailure());
    StopDevice(device);
    ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
    for (int frame = 0; frame < 50; ++frame)
        MusicFrame(player, 100);
    ASSERT_EQ(TestSupport::CountOf(log.Text(), WaitsLine(song, 21.0f)), 1u) << MusicLogLines(log);
    ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));

    // The file cannot be played when the device is back; it is mended.
    graphs.RefuseNext(1);
    DeviceComesBack();
    ASSERT_TRUE(FramesUntil(player, [&] { return log.Text().find("Music: cannot play " + song) != std::string::npos; }))
        << MusicLogLines(log);
    ASSERT_TRUE(TestSupport::WriteFileBytes(song, "the same MP3, mended"));
    const std::size_t made = graphs.Count();
    ASSERT_TRUE(GraphRuns(player, graphs, made + 1, 0)) << MusicLogLines(log);
    CFakeFilterGraph& again = graphs.Last();
    EXPECT_EQ(again.Position(), 0.0) << Calls(again);
    const auto journal = again.Shared().Journal();
    EXPECT_EQ(std::find(journal.begin(), journal.end(), "put_CurrentPosition"), journal.end()) << Calls(again);
    player.StopNow();
}

// A track that went on from where it was heard, and that the device stops
// again before a frame heard any of it, goes on from that same place, and the
// log says so: none of it was heard since, however often that comes.
TEST_F(MusicResumeTest, ATrackStoppedAgainBeforeItWasHeardGoesOnWhereItWas)
{
    for (const unsigned again : {1u, 2u})
    {
        SCOPED_TRACE(std::to_string(again) + " stops before it is heard");
        CFakeDirectSound& device = StartDevice();
        CGraphsMade graphs(m_system, 60.0);
        TestSupport::ScopedTempDir folder;
        const std::string song = folder.File("song.mp3");
        ASSERT_TRUE(TestSupport::WriteFileBytes(song, "an MP3 the stand-in graph plays"));
        CMusicPlayer player(&m_timer, &m_timer);
        ASSERT_TRUE(player.AddTrack(song, 0, CMusicPlayer::DirectShowTrack, 0, 100));
        TestSupport::LogCapture log;
        HeardTo21(player, graphs);
        ASSERT_FALSE(HasFatalFailure());
        CFakeDirectSound* stops = &device;
        for (unsigned stop = 0; stop <= again; ++stop)
        {
            StopDevice(*stops);
            ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
            for (int frame = 0; frame < 30; ++frame)
                MusicFrame(player, 100);
            ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
            const std::size_t made = graphs.Count();
            stops = &DeviceComesBack();
            // The frame that takes the new graph is the last before the
            // device stops again: the watchdog never heard it.
            ASSERT_TRUE(GraphRuns(player, graphs, made + 1, 0)) << MusicLogLines(log);
            EXPECT_NEAR(graphs.Last().Position(), 21.0, 0.01) << Calls(graphs.Last());
        }
        EXPECT_EQ(TestSupport::CountOf(log.Text(), WaitsLine(song, 21.0f)), again + 1) << MusicLogLines(log);
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}

// A new device that refuses the music's stream leaves it waiting, as while
// no device answers: the Ogg song is no song that stands, however many tries
// the device refuses within CMusicPlayer::kRefusedStreamBound (they come
// 0.25, 0.75, 1.75, 3.75, 7.75, 15.75, 31.75 s after the return, at the
// first frame after each on a busy machine, whose frames come a second
// apart), and it goes on once a try takes the stream.
TEST_F(MusicResumeTest, AStreamTheNewDeviceRefusesGoesOnOnceATryTakesIt)
{
    const struct
    {
        int refusals;
        DWORD frameMs;   // after the return
        double takenAt;  // seconds after the return, within a frame
    } cases[] = {{2, 100, 0.75}, {6, 100, 15.75}, {7, 100, 31.75}, {7, 1000, 33.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.refusals) + " refusals, frames of " + std::to_string(c.frameMs) + " ms");
        CFakeDirectSound& device = StartDevice();
        CGraphsMade graphs(m_system, 60.0);
        CMusicPlayer player(&m_timer, &m_timer);
        ASSERT_TRUE(player.AddTrack("TONE_8000_1", 0, CMusicPlayer::OggTrack, 0, 100));
        TestSupport::LogCapture log;
        player.Play(true, false);  // looped: it never ends by itself
        CMusicTrack& track = *player.GetTrack(0);
        NewDeviceRefusesTheStream(player, graphs, device, c.refusals);
        ASSERT_FALSE(HasFatalFailure());
        // A song stopped as one that stands would be closed, its stream gone.
        const auto waits = [&] {
            const COggStream* ogg = track.GetOggStream();
            return ogg && ogg->GetStream()->IsWaitingForDevice();
        };
        ASSERT_TRUE(waits());
        const double returned = m_timer.time;
        ASSERT_TRUE(FramesUntil(player, [&] { return !waits(); }, c.frameMs)) << MusicLogLines(log);
        EXPECT_NEAR(m_timer.time - returned, c.takenAt, c.frameMs / 1000.0);
        ASSERT_TRUE(track.IsOpen()) << MusicLogLines(log);
        ASSERT_TRUE(PlaysOn(player, track)) << MusicLogLines(log);
        EXPECT_TRUE(track.IsPlaying());
        const std::string music = MusicLogLines(log);
        EXPECT_EQ(music.find(" stopped"), std::string::npos) << music;
        EXPECT_EQ(music.find("cannot play"), std::string::npos) << music;
        EXPECT_EQ(music.find(" passed over"), std::string::npos) << music;
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}

// A stream the new device refuses for good is passed over once it has been
// refused for CMusicPlayer::kRefusedStreamBound of real time, whatever the
// frame rate, with one line that puts it down to the device: the next entry
// plays, and the song, tried again after its wait, plays once the device
// takes its stream.
TEST_F(MusicResumeTest, AStreamTheNewDeviceRefusesForGoodIsPassedOverAndTriedAgain)
{
    const std::string song = "TONE_8000_1";
    const std::string passedOver = "Music: " + song +
                                   " is passed over for now: the sound device has refused its stream for 40 s; it is "
                                   "tried again later\n";
    for (const DWORD frameMs : {100u, 1000u})
    {
        SCOPED_TRACE("frames of " + std::to_string(frameMs) + " ms");
        CFakeDirectSound& device = StartDevice();
        SongThenMp3 list(*this, song);
        CMusicPlayer& player = list.player;
        CGraphsMade& graphs = list.graphs;
        const TestSupport::LogCapture& log = list.log;
        NewDeviceRefusesTheStream(player, graphs, device, 1000);
        ASSERT_FALSE(HasFatalFailure());
        CFakeDirectSound& refusing = *m_devices.back();
        const double returned = m_timer.time;
        ASSERT_TRUE(
            FramesUntil(player, [&] { return log.Text().find(passedOver) != std::string::npos; }, frameMs))
            << MusicLogLines(log);
        const double refusedFor = m_timer.time - returned;
        EXPECT_GT(refusedFor, CMusicPlayer::kRefusedStreamBound);
        EXPECT_LE(refusedFor, CMusicPlayer::kRefusedStreamBound + frameMs / 1000.0 + 0.001);

        // The list moves on: the MP3 plays, heard past the song's wait.
        ASSERT_TRUE(GraphRuns(player, graphs, 1, 1)) << MusicLogLines(log);
        for (double at = 0.1; at < 6.05; at += 0.1)
            PlaysTo(player, graphs.Last(), at);
        // The device takes streams from now on, and the song's turn comes.
        refusing.Shared().ClearFailures();
        SongPlaysAfter(list);
        ASSERT_FALSE(HasFatalFailure());
        const std::string music = MusicLogLines(log);
        EXPECT_EQ(TestSupport::CountOf(music, passedOver), 1u) << music;
        EXPECT_EQ(music.find(" stopped"), std::string::npos) << music;
        EXPECT_EQ(music.find("cannot play"), std::string::npos) << music;
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}

// A song whose format the new device refuses for good is passed over, and
// the opens of its later turns on that device are the device's refusal, not
// its file's fault: it is named once a device, with the device and the
// format, tried again after its growing wait, and plays once a device takes
// that format: the same one, later, or the first new one that does,
// however many refuse it before.
TEST_F(MusicResumeTest, ASongWhoseFormatTheDeviceRefusesPlaysOnceADeviceTakesIt)
{
    const std::string song = "TONE_8000_1";
    const WAVEFORMATEX format = PcmFormat(1, 8000, 16);
    const std::string refused = "Music: cannot play " + song +
                                " for now: the sound device refuses its format, 1 channel at 8000 Hz (" +
                                GetDXErrorName(DSERR_BADFORMAT) + "); it is tried again later, and on a new device\n";
    const struct
    {
        const char* what;
        int newDevices;  // that come while the MP3 plays; all but the last refuse the song too
    } cases[] = {{"the same device, later", 0}, {"a new device", 1}, {"the second new device", 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        SongThenMp3 list(*this, song);
        CMusicPlayer& player = list.player;
        CGraphsMade& graphs = list.graphs;
        const TestSupport::LogCapture& log = list.log;
        NewDeviceRefuses(player, graphs, device, [&](CFakeDirectSound& made) { made.RefuseFormat(format); });
        ASSERT_FALSE(HasFatalFailure());
        CFakeDirectSound* refusing = m_devices.back().get();
        ASSERT_TRUE(FramesUntil(player, [&] { return log.Text().find(" is passed over for now") != std::string::npos; }))
            << MusicLogLines(log);
        // Its stream is gone, and no try of the device refuses it any more.
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));

        // The MP3 plays past the song's wait each time, and each turn of the
        // song on the device that refuses it moves the list on to the MP3.
        std::size_t made = 0;
        for (const double heardTo : {6.0, 11.5})
        {
            GraphPlaysTo(player, graphs, made, 1, heardTo, 500);
            ASSERT_FALSE(HasFatalFailure()) << MusicLogLines(log);
            made = graphs.Count();
            const int refusals = refusing->Refusals();
            EndsAtItsLength(player, graphs, 1);
            GraphPlaysTo(player, graphs, made, 1, 1.5);
            ASSERT_FALSE(HasFatalFailure()) << MusicLogLines(log);
            EXPECT_EQ(refusing->Refusals(), refusals + 1) << MusicLogLines(log);
        }
        EXPECT_EQ(TestSupport::CountOf(log.Text(), refused), 1u) << MusicLogLines(log);
        if (c.newDevices == 0)
        {
            // Past the song's wait, doubled again.
            refusing->TakeEveryFormat();
            GraphPlaysTo(player, graphs, made, 1, 21.5, 500);
        }
        for (int coming = 1; coming <= c.newDevices; ++coming)
        {
            StopDevice(*refusing);
            ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
            for (int frame = 0; frame < 30; ++frame)
                MusicFrame(player, 100);
            ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
            made = graphs.Count();
            refusing = &DeviceComesBack([&](CFakeDirectSound& comes) {
                if (coming < c.newDevices)
                    comes.RefuseFormat(format);
            });
            // The MP3 goes on in a new graph, where it was heard.
            GraphPlaysTo(player, graphs, made, 1, 3.0);
            ASSERT_FALSE(HasFatalFailure()) << MusicLogLines(log);
            if (coming == c.newDevices)
                break;
            made = graphs.Count();
            EndsAtItsLength(player, graphs, 1);
            GraphPlaysTo(player, graphs, made, 1, 1.5);
            ASSERT_FALSE(HasFatalFailure()) << MusicLogLines(log);
            EXPECT_EQ(refusing->Refusals(), 1) << MusicLogLines(log);
        }
        SongPlaysAfter(list);
        ASSERT_FALSE(HasFatalFailure());
        const std::string music = MusicLogLines(log);
        EXPECT_EQ(TestSupport::CountOf(music, refused), static_cast<std::size_t>(std::max(1, c.newDevices))) << music;
        EXPECT_EQ(TestSupport::CountOf(music, " is passed over for now"), 1u) << music;
        EXPECT_EQ(music.find("cannot play " + song + ":"), std::string::npos) << music;
        EXPECT_EQ(music.find(" stopped"), std::string::npos) << music;
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}

// ---------------------------------------------------------------- what the log says

// Every kind of entry the stop keeps waiting says so once, in the same
// words: one cut by the stop (an Ogg song, whose stream waits, as an MP3,
// which goes on in a new graph), one whose turn comes while the device is
// away, and one whose turn came as the device stopped, before that was
// noticed. Nothing else is said of the music, and each plays once a device
// answers.
TEST_F(MusicResumeTest, EveryKindOfEntrySaysOnceThatItWaitsForTheDevice)
{
    enum class When
    {
        Cut,          // it plays when the device stops
        TurnAway,     // its turn comes while the device is away
        TurnStopped,  // its turn comes after the stop, before it is noticed
    };
    const char* kOgg = "TONE_8000_1";
    const struct
    {
        const char* what;
        bool ogg;  // else an MP3
        When when;
        bool withPosition;  // the line says where it goes on
    } cases[] = {
        {"an Ogg cut by the stop", true, When::Cut, true},
        {"an MP3 cut by the stop", false, When::Cut, true},
        {"an Ogg whose turn comes while the device is away", true, When::TurnAway, false},
        {"an MP3 whose turn comes while the device is away", false, When::TurnAway, false},
        {"an Ogg whose turn came as the device stopped", true, When::TurnStopped, true},
        {"an MP3 whose turn came as the device stopped", false, When::TurnStopped, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        // The track before is heard to near its end.
        CGraphsMade graphs(m_system, c.when == When::TurnStopped ? 2.0 : 60.0);
        TestSupport::ScopedTempDir folder;
        const std::string mp3 = folder.File("song.mp3");
        const std::string before = folder.File("before.mp3");
        ASSERT_TRUE(TestSupport::WriteFileBytes(mp3, "an MP3 the stand-in graph plays"));
        ASSERT_TRUE(TestSupport::WriteFileBytes(before, "an MP3 before it"));
        const std::string name = c.ogg ? kOgg : mp3;
        CMusicPlayer player(&m_timer, &m_timer);
        // The entry follows one that ends as the device stops.
        const std::size_t entry = c.when == When::TurnStopped ? 1 : 0;
        if (c.when == When::TurnStopped)
        {
            ASSERT_TRUE(player.AddTrack(before, 0, CMusicPlayer::DirectShowTrack, 0, 100));
        }
        ASSERT_TRUE(player.AddTrack(name, 0, c.ogg ? CMusicPlayer::OggTrack : CMusicPlayer::DirectShowTrack, 0, 100));
        TestSupport::LogCapture log;
        if (c.when == When::TurnAway)
        {
            StopDevice(device);
            ASSERT_TRUE(FramesUntilAway(true));
            player.Play(false, false);
        }
        else
        {
            player.Play(false, false);
            ASSERT_TRUE(FramesUntil(player, [&] { return player.GetTrack(0)->IsOpen(); }));
            PlaysAWhile(player, graphs);
            ASSERT_FALSE(HasFatalFailure());
            StopDevice(device);
            if (c.when == When::TurnStopped)
            {
                EndsAtItsLength(player, graphs, 0);
                ASSERT_TRUE(FramesUntil(player, [&] { return player.GetTrack(entry)->IsOpen(); }));
                ASSERT_FALSE(IsSoundDeviceAway());
            }
        }
        ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
        for (int frame = 0; frame < 300; ++frame)
            MusicFrame(player, 100);
        const std::string waits = "Music: " + name + " waits: the sound device does not answer";
        const std::string music = MusicLogLines(log);
        EXPECT_EQ(TestSupport::CountOf(music, "\n"), 1u) << music;
        EXPECT_EQ(music.rfind(waits + (c.withPosition ? "; it goes on from " : "\n"), 0), 0u) << music;

        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        DeviceComesBack();
        ASSERT_TRUE(FramesUntilAway(false));
        CMusicTrack& track = *player.GetTrack(entry);
        EXPECT_TRUE(FramesUntil(player, [&] { return track.IsOpen() && track.IsPlaying(); })) << MusicLogLines(log);
        EXPECT_EQ(MusicLogLines(log), music);
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}
// ---------------------------------------------------------------- hosts whose sound goes nowhere

// DirectShow tracks play in stand-in hosts whose own sound stands still as
// the test says (helpers/DirectShowHostStandIn.cpp), their graphs' clocks
// running on real time. Only real time proves what the hosts do as their
// clocks run (a position reached, a host started, a sound heard for
// seconds): the frames then take real time. Where only the renderer's own
// clock counts (its device noticed away, a host's sound standing as the
// host has said), they do not.
class MusicResumeInHostsTest : public MusicResumeTest
{
protected:
    // A frame of the program that takes a tenth of a second, as the hosts'
    // clocks do.
    bool RealFramesUntil(CMusicPlayer& player, const std::function<bool()>& condition)
    {
        return FramesUntil(player, [&] {
            Sleep(100);
            return condition();
        });
    }

    // The host of the DirectShow track says that its sound stands: it has
    // looked at it a while after it stood (within a few of its looks, on
    // real time), and what it heard last is where the track was heard. A
    // host says so long before the frames notice a device away, or count a
    // host deaf.
    static bool HostSaysItsSoundStands(const CMusicTrack& track)
    {
        const DirectShowObject* graph = track.GetDirectShowObject();
        return graph && TestSupport::WaitUntil(
                            [&] {
                                graph->GetPosition();  // takes what the host said
                                return graph->GetHearing() == DirectShowObject::Hearing::Stands;
                            },
                            kWorkerWaitMs);
    }

    static bool Runs(DWORD host)
    {
        const std::vector<DWORD> hosts = StandInHosts();
        return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    }

    // The number the line says after `before`.
    static float NumberAfter(const std::string& text, const std::string& before)
    {
        const std::size_t at = text.find(before);
        return at == std::string::npos ? -1.0f : std::strtof(text.c_str() + at + before.size(), nullptr);
    }

    // The song plays, a second and more into it, in a stand-in host.
    void PlaysASecond(CMusicPlayer& player, const TestSupport::LogCapture& log)
    {
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_song, "an MP3 the stand-in host plays"));
        ASSERT_TRUE(player.AddTrack(m_song, 0, CMusicPlayer::DirectShowTrack, 0, 100));
        player.Play(false, false);
        CMusicTrack& track = *player.GetTrack(0);
        ASSERT_TRUE(RealFramesUntil(player, [&] { return track.IsOpen() && track.GetPosition() > 1.0f; }))
            << MusicLogLines(log);
    }

    // The sound server ends while the song plays: every host's sound and the
    // renderer's device stand still, no host can make a device, and the
    // player has seen the device go for two seconds. `noticed` runs at the frame that sees it go, before
    // the first try of a new device, which runs the answer hook set then.
    void ServerGoesAway(CMusicPlayer& player, CFakeDirectSound& device, const std::function<void()>& noticed = {})
    {
        ASSERT_TRUE(m_sound.Away());
        StopDevice(device);
        const CMusicTrack& playing = *player.GetTrack(static_cast<std::size_t>(player.GetPlayingIndex()));
        if (playing.GetDirectShowObject())
        {
            ASSERT_TRUE(HostSaysItsSoundStands(playing));
        }
        ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
        if (noticed)
            noticed();
        for (int frame = 0; frame < 20; ++frame)
            MusicFrame(player, 100);
    }

    // The line of a renewal at the return that has not ended within its
    // bound.
    std::string RenewalBoundLine() const
    {
        return "Music: " + m_song +
               " goes on without its playback process made ready for the new sound device: that took longer than "
               "10 s\n";
    }

    // The server goes away; the try's worker then runs on its own from its
    // answer on, late to the hook the player set where `held`: the frames
    // do not wait for it.
    void ServerGoesAwayWithTheTryOnItsOwn(CMusicPlayer& player, CFakeDirectSound& device, CHeldHook& late, bool held)
    {
        ServerGoesAway(player, device, [&] {
            CSoundDeviceWatch::Instance().SetAnswerHook(
                [this, held, first = late.Hook(), hook = CSoundDeviceWatchTestAccess::AnswerHook()] {
                    m_tries.Unpace();
                    if (held)
                        first();
                    hook();
                });
        });
    }

    // The try sees the device back (its probe moves), and its worker comes
    // to the hook where `held`, else into the renewal's write into the
    // spare's pipe where `writeHeld`.
    void TheTrySeesTheDeviceBack(CHeldHook& late, bool held, bool writeHeld)
    {
        Frame(CSoundDeviceWatch::kRetryMs);
        m_system.now += 100;
        if (held)
        {
            ASSERT_TRUE(late.WaitUntilBegun());
        }
        else if (writeHeld)
        {
            ASSERT_TRUE(m_hostSystem.WriteEntered(kWorkerWaitMs));
        }
    }

    // After the log's `mark`, the spare made its sound anew, then rendered
    // the file ahead (paused between its render and its run) and ran it.
    static void RenewedThenRanAhead(const std::string& text, std::size_t mark, DWORD spare, const std::string& file)
    {
        const std::string of = "Stand-in graph of host " + std::to_string(spare) + ": ";
        const std::size_t made = text.find("Stand-in sound of host " + std::to_string(spare) + ": device made\n", mark);
        const std::size_t rendered = text.find(of + "renders " + file + "\n", std::min(made, text.size()));
        const std::size_t runs = text.find(of + "runs " + file + "\n", mark);
        ASSERT_NE(runs, std::string::npos) << text.substr(mark);
        EXPECT_LT(made, runs) << "its sound was not made anew before it ran the file:\n" << text.substr(mark);
        EXPECT_LT(rendered, runs) << text.substr(mark);
        EXPECT_LT(text.find("Stand-in graph: Pause\n", std::min(rendered, text.size())), runs)
            << "the file was not rendered ahead:\n"
            << text.substr(mark);
    }

    // The song plays a second and more, with a spare kept beside it: the
    // spare's process id, 0 for none.
    DWORD PlaysASecondBesideASpare(CMusicPlayer& player, const TestSupport::LogCapture& log)
    {
        PlaysASecond(player, log);
        if (HasFatalFailure() || !CHostPoolTestAccess::WaitForSpare(kWorkerWaitMs))
            return 0;
        return SpareRenderedAhead(log);
    }

    // The spare kept has rendered the song ahead, asked as the song began,
    // and paused it there, however long its start took on a busy machine:
    // its process id, 0 for none.
    DWORD SpareRenderedAhead(const TestSupport::LogCapture& log)
    {
        const DWORD spare = GetProcessId(CHostPoolTestAccess::SpareProcess());
        const std::string paused = "Stand-in graph of host " + std::to_string(spare) + ": pauses " + m_song + "\n";
        if (!TestSupport::WaitUntil(
                [&] {
                    CHostPoolTestAccess::TakeWhatTheSpareSaid();
                    return log.Text().find(paused) != std::string::npos;
                },
                kWorkerWaitMs))
        {
            ADD_FAILURE() << "the spare did not render the song ahead:\n" << log.Text();
            return 0;
        }
        return spare;
    }

    // An Ogg song plays, half a second and more into it, the song (an MP3)
    // after it, with a spare kept beside: the spare's process id, 0 for none.
    DWORD AnOggPlaysBeforeAnMP3BesideASpare(CMusicPlayer& player, const TestSupport::LogCapture& log)
    {
        EXPECT_TRUE(TestSupport::WriteFileBytes(m_song, "an MP3 the stand-in host plays"));
        EXPECT_TRUE(player.AddTrack("TONE_8000_1", 0, CMusicPlayer::OggTrack, 0, 100));
        EXPECT_TRUE(player.AddTrack(m_song, 0, CMusicPlayer::DirectShowTrack, 0, 100));
        player.Play(false, false);
        CMusicTrack& ogg = *player.GetTrack(0);
        if (!RealFramesUntil(player, [&] { return ogg.IsPlaying() && ogg.GetPosition() > 0.5f; }))
        {
            ADD_FAILURE() << MusicLogLines(log);
            return 0;
        }
        if (!CHostPoolTestAccess::WaitForSpare(kWorkerWaitMs))
            return 0;
        return SpareRenderedAhead(log);
    }

    // The host the song plays in again after the log's `mark`, once it does.
    DWORD GoesOnIn(CMusicPlayer& player, const TestSupport::LogCapture& log, std::size_t mark)
    {
        CMusicTrack& track = *player.GetTrack(0);
        EXPECT_TRUE(RealFramesUntil(player, [&] {
            return track.IsOpen() && track.IsPlaying() && RunsIn(log.Text(), mark, m_song) != 0;
        })) << MusicLogLines(log);
        return RunsIn(log.Text(), mark, m_song);
    }

    TestSupport::ScopedTempDir m_folder;
    // Long: a spare started late on a busy machine must not find it over.
    const std::string m_song = m_folder.File("long song.mp3");
    CRecordingHostSystem m_hostSystem;
    CStandInSound m_sound{m_folder.Path()};
    CHostedDirectShow m_hosted;
};

// A host whose own sound stands still while its graph plays on and the
// renderer's device plays is heard by no one: it is named once, its track
// goes on from where it was last heard in another host, and it is ended.
TEST_F(MusicResumeInHostsTest, AHostWhoseSoundGoesNowhereIsNamedAndItsTrackGoesOnInAnother)
{
    StartDevice();
    CMusicPlayer player(&m_timer, &m_timer);
    TestSupport::LogCapture log;
    PlaysASecond(player, log);
    ASSERT_FALSE(HasFatalFailure());
    CMusicTrack& track = *player.GetTrack(0);
    const DWORD deaf = RunsIn(log.Text(), 0, m_song);
    ASSERT_NE(deaf, 0u) << log.Text();
    ASSERT_TRUE(m_sound.Stand(deaf));
    const float stood = track.GetPosition();
    const std::string named = "Music: " + m_song +
                              " is not heard: the sound of its playback process has stood still for 3 s while the "
                              "sound device plays; it goes on from ";
    ASSERT_TRUE(HostSaysItsSoundStands(track));
    ASSERT_TRUE(FramesUntil(player, [&] { return log.Text().find(named) != std::string::npos; }))
        << MusicLogLines(log);
    const float from = NumberAfter(log.Text(), named);
    EXPECT_NEAR(from, stood, 0.5f);
    const DWORD goesOnIn = GoesOnIn(player, log, log.Text().size());
    ASSERT_NE(goesOnIn, 0u);
    EXPECT_NE(goesOnIn, deaf);
    EXPECT_GE(track.GetPosition(), from - 0.05f);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !Runs(deaf); }, kWorkerWaitMs));
    // Heard in its new host: nothing more is said, in seconds of real time
    // (a host says its sound stands only once it has for a while).
    for (int frame = 0; frame < 40; ++frame)
        RealFramesUntil(player, [] { return true; });
    EXPECT_EQ(MusicLogLines(log), named + FormatString("%.1f s in another one\n", from));
    player.StopNow();
}

// The sound device comes back: the spare host, once its sound made anew
// moves on the device there is then, carries the track that goes on from
// where it was heard, without waiting for a new process; a spare whose sound
// does not reach that device is ended, and the track goes on in a new host.
TEST_F(MusicResumeInHostsTest, ATrackGoesOnInAHostWhoseSoundReachesTheDeviceThatCameBack)
{
    for (const bool reaches : {true, false})
    {
        SCOPED_TRACE(reaches ? "the spare's sound reaches the new device" : "it does not");
        CFakeDirectSound& device = StartDevice();
        CMusicPlayer player(&m_timer, &m_timer);
        TestSupport::LogCapture log;
        const DWORD spare = PlaysASecondBesideASpare(player, log);
        ASSERT_NE(spare, 0u);
        CMusicTrack& track = *player.GetTrack(0);
        const DWORD played = RunsIn(log.Text(), 0, m_song);

        // The sound server ends: every host's sound and the renderer's device
        // stand still, and no host can make a device.
        ASSERT_TRUE(m_sound.Away());
        const float stood = track.GetPosition();
        StopDevice(device);
        ASSERT_TRUE(HostSaysItsSoundStands(track));
        ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
        for (int frame = 0; frame < 50; ++frame)
            MusicFrame(player, 100);
        const std::string waits = "Music: " + m_song + " waits: the sound device does not answer; it goes on from ";
        const float from = NumberAfter(log.Text(), waits);
        EXPECT_NEAR(from, stood, 0.5f) << MusicLogLines(log);
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));

        ASSERT_TRUE(m_sound.Back());
        if (!reaches)
        {
            ASSERT_TRUE(m_sound.Stand(spare));
        }
        const std::size_t mark = log.Text().size();
        DeviceComesBack();
        // As soon as the try sees the new device answer, before a frame
        // takes the device, the spare is asked to make its sound anew, and
        // the track is opened and started in a host: its sound is the
        // host's own. The try's probe moves as the clock does.
        Frame(CSoundDeviceWatch::kRetryMs);
        m_system.now += 100;
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return CMusicPlayerTestAccess::OpenStartedItsTrack(player); }, kWorkerWaitMs));
        EXPECT_TRUE(IsSoundDeviceAway());
        // The hosts answer in real time: a busy machine may take seconds.
        const DWORD goesOnIn = GoesOnIn(player, log, mark);
        ASSERT_NE(goesOnIn, 0u);
        EXPECT_EQ(goesOnIn == spare, reaches) << log.Text();
        // Rendered ahead as the spare made its sound anew.
        if (reaches)
            RenewedThenRanAhead(log.Text(), mark, spare, m_song);
        EXPECT_NE(goesOnIn, played);
        EXPECT_GE(track.GetPosition(), from - 0.05f);
        if (!reaches)
        {
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return !Runs(spare); }, kWorkerWaitMs));
        }
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        if (!reaches)
            m_sound.Move(spare);
    }
}

// The spare lets go of the device that went as soon as the stop is noticed;
// once the sound server is back it makes its sound anew, renders the track
// that goes on ahead on it and, that sound moving, has the playback
// processes renewed: the track goes on in it before this process's own
// device answers. The frames take it as it plays, once that device answers:
// no device is made, nor file rendered, again.
TEST_F(MusicResumeInHostsTest, TheTrackGoesOnOnceTheSparesSoundMovesAgain)
{
    CFakeDirectSound& device = StartDevice();
    CMusicPlayer player(&m_timer, &m_timer);
    TestSupport::LogCapture log;
    const DWORD spare = PlaysASecondBesideASpare(player, log);
    ASSERT_NE(spare, 0u);
    ServerGoesAway(player, device);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));

    // The hosts' sound server is back; this process's tries still find none.
    const std::size_t mark = log.Text().size();
    ASSERT_TRUE(m_sound.Back());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return CMusicPlayerTestAccess::OpenStartedItsTrack(player); },
                                       kWorkerWaitMs))
        << log.Text().substr(mark);
    for (int frame = 0; frame < 5; ++frame)
        MusicFrame(player, 100);
    EXPECT_TRUE(IsSoundDeviceAway());

    const std::size_t ready = log.Text().size();
    DeviceComesBack();
    EXPECT_EQ(GoesOnIn(player, log, mark), spare) << log.Text().substr(mark);
    RenewedThenRanAhead(log.Text(), mark, spare, m_song);
    const std::string since = log.Text().substr(ready);
    EXPECT_EQ(since.find("Stand-in sound of host " + std::to_string(spare)), std::string::npos) << since;
    EXPECT_EQ(since.find("Stand-in graph of host " + std::to_string(spare) + ": renders "), std::string::npos)
        << since;
    player.StopNow();
    ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
}

// What the user or the shell sets while the device is away (the M key, the
// blank screen's silence, which sets the music's volume to nothing) holds for
// the track that goes on in the spare, which the open made ahead starts as
// soon as a new device answers, before any frame takes it: it runs muted
// from its first sound. (A host hands its lines on as frames read it.)
TEST_F(MusicResumeInHostsTest, WhatIsSetWhileTheDeviceIsAwayHoldsForTheTrackThatGoesOn)
{
    const struct
    {
        const char* what;
        void (*set)(CMusicPlayer&);
    } cases[] = {
        {"muted", [](CMusicPlayer& player) { player.ToggleMute(); }},
        {"silenced", [](CMusicPlayer& player) { player.SetVolume(0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        CMusicPlayer player(&m_timer, &m_timer);
        TestSupport::LogCapture log;
        const DWORD spare = PlaysASecondBesideASpare(player, log);
        ASSERT_NE(spare, 0u);
        const std::string ofSpare = "Stand-in graph of host " + std::to_string(spare);
        ServerGoesAway(player, device);
        ASSERT_FALSE(HasFatalFailure());
        c.set(player);
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));

        ASSERT_TRUE(m_sound.Back());
        const std::size_t mark = log.Text().size();
        DeviceComesBack();
        Frame(CSoundDeviceWatch::kRetryMs);
        m_system.now += 100;
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return CMusicPlayerTestAccess::OpenStartedItsTrack(player); }, kWorkerWaitMs));
        ASSERT_TRUE(IsSoundDeviceAway());
        const std::string runsAt = ofSpare + ": runs at volume ";
        ASSERT_TRUE(RealFramesUntil(player, [&] { return log.Text().find(runsAt, mark) != std::string::npos; }))
            << log.Text().substr(mark);
        EXPECT_EQ(NumberAfter(log.Text().substr(mark), runsAt), -10000.0f) << log.Text().substr(mark);
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}

// The entry chosen last is the one the spare renders ahead as a new device
// answers, not the track that played when it went, however late the choice
// comes: while the device is away, once the renewal at its return has begun
// (held in its write into the spare's pipe) and the frames still wait for
// the device, or once they took it. It starts in the spare, rendered there
// last.
TEST_F(MusicResumeInHostsTest, TheSpareRendersAheadTheEntryChosenLast)
{
    enum class Chosen
    {
        WhileAway,
        RenewalBegun,       // the frames have not taken the device yet
        RenewalBegunTaken,  // ... they have
    };
    const struct
    {
        const char* what;
        Chosen chosen;
    } cases[] = {
        {"chosen while the device is away", Chosen::WhileAway},
        {"chosen once the renewal has begun, before the frames take the device", Chosen::RenewalBegun},
        {"chosen once the renewal has begun and the frames took the device", Chosen::RenewalBegunTaken},
    };
    const std::string other = m_folder.File("other.mp3");
    ASSERT_TRUE(TestSupport::WriteFileBytes(other, "another MP3 the stand-in host plays"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        CMusicPlayer player(&m_timer, &m_timer);
        TestSupport::LogCapture log;
        const DWORD spare = PlaysASecondBesideASpare(player, log);
        ASSERT_NE(spare, 0u);
        ASSERT_TRUE(player.AddTrack(other, 0, CMusicPlayer::DirectShowTrack, 0, 100));
        // Its render of the song, asked as the song began, is in the log
        // before the mark, however late its line would be handed on
        // otherwise.
        const std::string renders = "Stand-in graph of host " + std::to_string(spare) + ": renders ";
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                CHostPoolTestAccess::TakeWhatTheSpareSaid();
                return log.Text().find(renders + m_song + "\n") != std::string::npos;
            },
            kWorkerWaitMs))
            << log.Text();
        ServerGoesAway(player, device);
        ASSERT_FALSE(HasFatalFailure());
        const auto choose = [&] {
            player.Next(false, false);
            m_timer.Step(0.1);
            player.Update();
        };
        if (c.chosen == Chosen::WhileAway)
        {
            choose();
            for (int frame = 0; frame < 5; ++frame)
                MusicFrame(player, 100);
            ASSERT_EQ(TestSupport::CountOf(log.Text(), "Music: " + other + " waits: the sound device does not answer\n"),
                      1u)
                << MusicLogLines(log);
        }
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));

        ASSERT_TRUE(m_sound.Back());
        const std::size_t mark = log.Text().size();
        if (c.chosen != Chosen::WhileAway)
            m_hostSystem.HoldWrites(DirectShowHost::Kind::Listen);
        DeviceComesBack();
        if (c.chosen != Chosen::WhileAway)
        {
            Frame(CSoundDeviceWatch::kRetryMs);
            m_system.now += 100;  // its probe moves: the try sees the device answer
            ASSERT_TRUE(m_hostSystem.WriteEntered(kWorkerWaitMs));
            if (c.chosen == Chosen::RenewalBegunTaken)
            {
                Look();
                ASSERT_FALSE(IsSoundDeviceAway());
            }
            ASSERT_EQ(IsSoundDeviceAway(), c.chosen == Chosen::RenewalBegun);
            choose();
            m_hostSystem.ReleaseWrites();
        }
        CMusicTrack& track = *player.GetTrack(1);
        EXPECT_TRUE(RealFramesUntil(player, [&] {
            return track.IsOpen() && track.IsPlaying() && RunsIn(log.Text(), mark, other) != 0;
        })) << MusicLogLines(log);
        EXPECT_EQ(RunsIn(log.Text(), mark, other), spare) << log.Text().substr(mark);
        // Its sound made anew, the spare rendered that entry ahead, last: an
        // entry chosen while it awaited the device alone, one chosen later
        // in place of the track it had rendered ahead then.
        RenewedThenRanAhead(log.Text(), mark, spare, other);
        const std::size_t runs = log.Text().find(": runs " + other + "\n", mark);
        const std::size_t last = log.Text().rfind(renders, runs);
        ASSERT_NE(last, std::string::npos) << log.Text().substr(mark);
        EXPECT_EQ(log.Text().compare(last, renders.size() + other.size() + 1, renders + other + "\n"), 0)
            << log.Text().substr(mark);
        if (c.chosen == Chosen::WhileAway)
        {
            EXPECT_EQ(log.Text().find(renders + m_song + "\n", mark), std::string::npos) << log.Text().substr(mark);
        }
        EXPECT_FALSE(m_hostSystem.WriteHoldRanOut());
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}

// However late the try's worker comes to its answer hook, and however long
// the renewal it runs waits to write into the spare's pipe (a host slow to
// read), the track that goes on starts only in the spare whose sound was
// made anew for the device that answered, rendered ahead there; the frames
// go on meanwhile. A renewal that has not ended within its bound holds the
// track no longer, with a line: its open then waits for the hosts' pool.
TEST_F(MusicResumeInHostsTest, TheTrackThatGoesOnStartsOnlyInTheSpareRenewedForTheNewDevice)
{
    enum class Renewal
    {
        OnTime,      // the try's worker runs it as the device answers
        WorkerLate,  // ... only once the frames have taken the device
        WriteHeld,   // it waits to write into the spare's pipe a while
        PastBound,   // ... beyond its bound
    };
    const struct
    {
        const char* what;
        Renewal renewal;
    } cases[] = {
        {"the try's worker on time", Renewal::OnTime},
        {"the try's worker late to its hook", Renewal::WorkerLate},
        {"the renewal held in its write into the spare's pipe", Renewal::WriteHeld},
        {"the renewal held in its write past its bound", Renewal::PastBound},
    };
    const std::string bound = RenewalBoundLine();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        CMusicPlayer player(&m_timer, &m_timer);
        TestSupport::LogCapture log;
        const DWORD spare = PlaysASecondBesideASpare(player, log);
        ASSERT_NE(spare, 0u);
        CHeldHook late;
        const bool held = c.renewal == Renewal::WorkerLate;
        const bool writeHeld = c.renewal == Renewal::WriteHeld || c.renewal == Renewal::PastBound;
        if (c.renewal == Renewal::OnTime)
            ServerGoesAway(player, device);
        else
            ServerGoesAwayWithTheTryOnItsOwn(player, device, late, held);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        if (writeHeld)
            m_hostSystem.HoldWrites(DirectShowHost::Kind::Listen);
        ASSERT_TRUE(m_sound.Back());
        const std::size_t mark = log.Text().size();
        DeviceComesBack();
        TheTrySeesTheDeviceBack(late, held, writeHeld);
        ASSERT_FALSE(HasFatalFailure());
        // The frames take the device and go on; past the bound the open
        // waits for the pool the renewal holds, and so would a frame's wait
        // for it.
        if (c.renewal == Renewal::PastBound)
        {
            ASSERT_TRUE(FramesUntil(player, [&] { return log.Text().find(bound) != std::string::npos; }))
                << MusicLogLines(log);
        }
        else
        {
            for (int frame = 0; frame < 10; ++frame)
                MusicFrame(player, 100);
        }
        EXPECT_FALSE(IsSoundDeviceAway());
        late.LetGo();
        m_hostSystem.ReleaseWrites();

        EXPECT_EQ(GoesOnIn(player, log, mark), spare) << log.Text().substr(mark);
        RenewedThenRanAhead(log.Text(), mark, spare, m_song);
        EXPECT_FALSE(m_hostSystem.WriteHoldRanOut()) << "a frame waited for the write into the spare's pipe";
        EXPECT_EQ(TestSupport::CountOf(log.Text(), bound), c.renewal == Renewal::PastBound ? 1u : 0u)
            << MusicLogLines(log);
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
}

// The device stops again before the renewal at its return has ended: that
// renewal has not begun (the try's worker late to its hook, no worker of
// the frames' could be made, and the spare's sound made anew not moving
// yet), or it writes into the spare's pipe (a host slow to read) until
// after the second stop. The open that waited for it waits for the renewal
// at the next return instead, and the track goes on in the spare renewed
// then, rendered ahead there: it runs into no bound, and nothing it opened
// is let go as made off the device.
TEST_F(MusicResumeInHostsTest, AnOpenThatWaitsAtASecondStopWaitsForTheNextRenewal)
{
    enum class First
    {
        NotBegun,
        Writing,
    };
    const struct
    {
        const char* what;
        First first;
    } cases[] = {
        {"the first renewal has not begun", First::NotBegun},
        {"the first renewal writes into the spare's pipe", First::Writing},
    };
    const std::string bound = RenewalBoundLine();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        CMusicPlayer player(&m_timer, &m_timer);
        TestSupport::LogCapture log;
        const DWORD spare = PlaysASecondBesideASpare(player, log);
        ASSERT_NE(spare, 0u);
        CHeldHook late;
        const bool held = c.first == First::NotBegun;
        ServerGoesAwayWithTheTryOnItsOwn(player, device, late, held);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        // Not begun: nor does the spare's sound, made anew, move, which
        // would begin it as well as the try.
        if (held)
        {
            ASSERT_TRUE(m_sound.Stand(spare));
        }
        else
            m_hostSystem.HoldWrites(DirectShowHost::Kind::Listen);
        ASSERT_TRUE(m_sound.Back());
        CFakeDirectSound& back = DeviceComesBack();
        TheTrySeesTheDeviceBack(late, held, !held);
        ASSERT_FALSE(HasFatalFailure());
        // The frames take the device; the open waits for the renewal.
        {
            const CFailingThreadSystem noRenewer(1, 0);
            Look();
            ASSERT_FALSE(IsSoundDeviceAway());
            m_timer.Step(0.1);
            player.Update();
        }
        for (int frame = 0; frame < 5; ++frame)
        {
            ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
            Look();
            m_timer.Step(0.1);
            player.Update();
        }
        ASSERT_TRUE(CMusicPlayerTestAccess::OpenWaitsForRenewal(player)) << MusicLogLines(log);

        // It stops again, before that renewal has ended.
        const std::size_t stop = log.Text().size();
        ASSERT_TRUE(m_sound.Away());
        StopDevice(back);
        ASSERT_TRUE(FramesUntil(player, [] { return IsSoundDeviceAway(); }));
        for (int frame = 0; frame < 20; ++frame)
            MusicFrame(player, 100);
        m_hostSystem.ReleaseWrites();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));

        if (held)
        {
            ASSERT_TRUE(m_sound.Move(spare));
        }
        ASSERT_TRUE(m_sound.Back());
        const std::size_t mark = log.Text().size();
        DeviceComesBack();
        EXPECT_EQ(GoesOnIn(player, log, mark), spare) << log.Text().substr(mark);
        RenewedThenRanAhead(log.Text(), mark, spare, m_song);
        EXPECT_EQ(TestSupport::CountOf(log.Text(), bound), 0u) << MusicLogLines(log);
        EXPECT_FALSE(m_hostSystem.WriteHoldRanOut());
        late.LetGo();
        player.StopNow();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        // Its one play since the second stop: none started in a host while
        // the device was away, to be let go once it answered.
        const std::string since = log.Text().substr(stop);
        EXPECT_EQ(TestSupport::CountOf(since, ": runs " + m_song + "\n"), 1u) << since;
    }
}

// An Ogg song plays across the device's return, an MP3 next: the spare,
// its sound made anew, renders the MP3 ahead, as it did before the device
// went, and the change of track opens the MP3 there, rendered.
TEST_F(MusicResumeInHostsTest, AfterAnOggPlayedAcrossTheReturnTheSpareRendersTheMP3Ahead)
{
    CFakeDirectSound& device = StartDevice();
    CMusicPlayer player(&m_timer, &m_timer);
    TestSupport::LogCapture log;
    const DWORD spare = AnOggPlaysBeforeAnMP3BesideASpare(player, log);
    ASSERT_NE(spare, 0u);
    CMusicTrack& ogg = *player.GetTrack(0);
    ServerGoesAway(player, device);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(m_sound.Back());
    const std::size_t mark = log.Text().size();
    DeviceComesBack();
    ASSERT_TRUE(RealFramesUntil(player, [&] {
        const COggStream* stream = ogg.GetOggStream();
        return !IsSoundDeviceAway() && stream && !stream->GetStream()->IsWaitingForDevice();
    })) << MusicLogLines(log);
    EndAsIfPlayedThrough(player);
    CMusicTrack& mp3 = *player.GetTrack(1);
    EXPECT_TRUE(RealFramesUntil(player, [&] {
        return mp3.IsOpen() && mp3.IsPlaying() && RunsIn(log.Text(), mark, m_song) != 0;
    })) << MusicLogLines(log);
    EXPECT_EQ(RunsIn(log.Text(), mark, m_song), spare) << log.Text().substr(mark);
    RenewedThenRanAhead(log.Text(), mark, spare, m_song);
    player.StopNow();
    ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
}

// The Ogg song playing across the device's return ends before the playback
// processes are made ready for the device that answered: the try's worker
// is late to its hook, and the frame that takes the device can make no
// worker to renew them. The MP3 after it waits for that renewal, however
// late, and starts in the spare renewed, rendered there: never in a process
// whose sound was made before the return.
TEST_F(MusicResumeInHostsTest, TheMP3AfterAnOggThatEndsBeforeTheRenewalWaitsForIt)
{
    CFakeDirectSound& device = StartDevice();
    CMusicPlayer player(&m_timer, &m_timer);
    TestSupport::LogCapture log;
    const DWORD spare = AnOggPlaysBeforeAnMP3BesideASpare(player, log);
    ASSERT_NE(spare, 0u);
    CMusicTrack& ogg = *player.GetTrack(0);
    CHeldHook late;
    ServerGoesAway(player, device, [&] {
        CSoundDeviceWatch::Instance().SetAnswerHook(
            [this, first = late.Hook(), hook = CSoundDeviceWatchTestAccess::AnswerHook()] {
                m_tries.Unpace();
                first();
                hook();
            });
    });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(m_sound.Back());
    const std::size_t mark = log.Text().size();
    DeviceComesBack();
    Frame(CSoundDeviceWatch::kRetryMs);
    m_system.now += 100;  // its probe moves: the try sees the device answer
    ASSERT_TRUE(late.WaitUntilBegun());
    bool taken = false;
    for (int frame = 0; frame < 100 && !taken; ++frame)
    {
        ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
        Frame(100);
        m_timer.Step(0.1);
        taken = !IsSoundDeviceAway();
        const CFailingThreadSystem noRenewer(taken ? 1 : 0, 0);
        player.Update();
    }
    ASSERT_TRUE(taken);
    ASSERT_TRUE(RealFramesUntil(player, [&] {
        const COggStream* stream = ogg.GetOggStream();
        return stream && !stream->GetStream()->IsWaitingForDevice() && CMusicPlayerTestAccess::HasFollowOn(player);
    })) << MusicLogLines(log);
    // The Ogg plays to its end on the device's clock; the frames see the
    // end, and take the MP3's open made ahead of it.
    ASSERT_TRUE(TimeGoesBy(10000));
    CMusicTrack& mp3 = *player.GetTrack(1);
    ASSERT_TRUE(RealFramesUntil(
        player, [&] { return mp3.IsOpen() || CMusicPlayerTestAccess::OpenWaitsForRenewal(player); }))
        << MusicLogLines(log);
    late.LetGo();
    EXPECT_TRUE(RealFramesUntil(player, [&] {
        return mp3.IsOpen() && mp3.IsPlaying() && RunsIn(log.Text(), mark, m_song) != 0;
    })) << MusicLogLines(log);
    EXPECT_EQ(RunsIn(log.Text(), mark, m_song), spare) << log.Text().substr(mark);
    RenewedThenRanAhead(log.Text(), mark, spare, m_song);
    player.StopNow();
    ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
}
}  // namespace
