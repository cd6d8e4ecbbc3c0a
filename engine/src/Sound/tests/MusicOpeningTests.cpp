// The music player's opening of tracks away from the main thread and what it
// does with entries that cannot play: each is named with its reason, a list
// that cannot play is tried again after growing waits at a cost of a few
// attempts and log lines an hour, the watchdog moves the list on from a track
// that does not play, frames go on while an open is held up, an open that
// takes too long is given up for a while, the guards keep to their own
// clock, the sound device's failures are not held against files, every line
// names its entry whatever its length, a change of track waits for no frame,
// the player's end is bounded and opens nothing, and its silence at the
// user's end of the run comes at once and holds. Time is the player's own
// stepped timer; the workers run on real time and the tests wait on them
// with generous limits.
//
// Index of this file:
//   stand-ins and fixture
//   entries that cannot play
//   the watchdog, and graphs left behind
//   DirectShow hosts
//   changes of track
//   opens held up and given up
//   the guard clock and the sound device
//   the end
#include <gtest/gtest.h>

#include <windows.h>

#include <evcode.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BassStandIn.h"
#include "FakeFilterGraph.h"
#include "HostedDirectShow.h"
#include "MusicPlayerTestAccess.h"
#include "LogCapture.h"
#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Sound/PlayList.h"
#include "Sound/Workers/MusicJob.h"
#include "Sound/Workers/MusicOpener.h"
#include "Sound/Workers/SoundWorker.h"
#include "SoundTestSupport.h"
#include "SteppedTimer.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"
#include "Utils/DXErrors.h"

using namespace SoundTest;

namespace
{
// ---------------------------------------------------------------- stand-ins and fixture

constexpr double kFrameSeconds = 0.04;  // 25 frames a second

// The system's own opener, counting the opens that reach it.
class CCountingOpener : public CMusicOpener
{
public:
    explicit CCountingOpener(std::shared_ptr<CMusicOpener> inner) : m_inner(std::move(inner)) {}

    Outcome Open(const CMusicTrack::Entry& entry, const CMusicFileStamp& stamp, const CancelFlag& cancel,
                 CMusicBackend& backend, std::string& why) override
    {
        ++calls;
        return m_inner->Open(entry, stamp, cancel, backend, why);
    }

    std::atomic<int> calls{0};

private:
    std::shared_ptr<CMusicOpener> m_inner;
};

// Holds up the open of one entry until the test releases it (then opens it
// for real) or the player gives up on it (its cancel flag, as the Ogg reader
// honours it). Every other entry is opened at once by the system's opener.
struct CBlockingOptions
{
    bool onlyFirst = false;      // later opens of the entry go through at once
    bool ignoresCancel = false;  // held until released, given up or not
};

class CBlockingOpener : public CMusicOpener
{
public:
    CBlockingOpener(std::shared_ptr<CMusicOpener> inner, std::string blocked, CBlockingOptions options = {})
        : m_inner(std::move(inner)),
          m_blocked(std::move(blocked)),
          m_options(options),
          m_gate(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_entered(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_left(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~CBlockingOpener() override
    {
        for (HANDLE handle : {m_gate, m_entered, m_left})
            CloseHandle(handle);
    }

    Outcome Open(const CMusicTrack::Entry& entry, const CMusicFileStamp& stamp, const CancelFlag& cancel,
                 CMusicBackend& backend, std::string& why) override
    {
        if (entry.name != m_blocked)
            return m_inner->Open(entry, stamp, cancel, backend, why);
        if (++calls > 1 && m_options.onlyFirst)
            return m_inner->Open(entry, stamp, cancel, backend, why);
        SetEvent(m_entered);
        Outcome outcome = Outcome::Failed;
        why = "held up by the test";
        // The limit only keeps a broken player from hanging the test run.
        for (int slice = 0; slice < 2400; ++slice)
        {
            if (WaitForSingleObject(m_gate, 50) == WAIT_OBJECT_0)
            {
                outcome = m_inner->Open(entry, stamp, cancel, backend, why);
                break;
            }
            if (cancel && cancel->load())
            {
                cancelled = true;
                if (!m_options.ignoresCancel)
                    break;
            }
        }
        SetEvent(m_left);
        return outcome;
    }

    void Release() { SetEvent(m_gate); }
    bool Entered() const { return WaitForSingleObject(m_entered, kWorkerWaitMs) == WAIT_OBJECT_0; }
    bool Left() const { return WaitForSingleObject(m_left, kWorkerWaitMs) == WAIT_OBJECT_0; }

    std::atomic<int> calls{0};
    std::atomic<bool> cancelled{false};

private:
    std::shared_ptr<CMusicOpener> m_inner;
    std::string m_blocked;
    CBlockingOptions m_options;
    HANDLE m_gate;
    HANDLE m_entered;
    HANDLE m_left;
};

class MusicOpeningTest : public FakeSoundFixture
{
protected:
    void SetUp() override
    {
        FakeSoundFixture::SetUp();
        m_system.graphFactory = [this](IGraphBuilder** graph) {
            m_graph.AddRef();
            *graph = &m_graph;
            return S_OK;
        };
    }

    std::string Song(const char* name, const char* tone = "TONE_MONO")
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(TestSupport::WriteFileBytes(path, ResourceBytes(tone)));
        return path;
    }

    void AddEntries(CMusicPlayer& player, const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            ASSERT_TRUE(player.AddTrack(name, 0, CMusicPlayer::TrackTypeForFile(name), 0, 100));
    }

    // One frame: the open in progress is first given the time it needs.
    void Frame(CMusicPlayer& player, double seconds = kFrameSeconds)
    {
        ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
        m_timer.Step(seconds);
        player.Update();
    }

    // A frame as long as the real time since the last one (and a moment
    // more), for tracks whose hosts play on real time.
    void RealTimeFrame(CMusicPlayer& player)
    {
        Sleep(5);
        const ULONGLONG now = GetTickCount64();
        const double seconds = m_lastRealFrame ? static_cast<double>(now - m_lastRealFrame) / 1000.0 : kFrameSeconds;
        m_lastRealFrame = now;
        Frame(player, seconds);
    }

    // Frames until the play in progress has been heard: its position moved,
    // and a frame saw it move. An Ogg's ring holds its whole track first.
    void HearPlaying(CMusicPlayer& player)
    {
        SettleOpen(player);
        ASSERT_GE(player.GetPlayingIndex(), 0);
        CMusicTrack* track = player.GetTrack(static_cast<std::size_t>(player.GetPlayingIndex()));
        if (COggStream* stream = track->GetOggStream())
        {
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return HoldsTheWholeTrack(*stream); }, kWorkerWaitMs));
            m_device->LastBuffer()->SetCursorSpeed(1.0);
            m_system.now += 100;
        }
        else
            m_graph.SetPosition(2.0);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return track->GetPosition() > 0.0f; }, kWorkerWaitMs));
        Frame(player);
    }

    // The playing track ends by itself, as its back end says: an Ogg's ring
    // plays out, a graph tells its end.
    void EndPlaying(CMusicPlayer& player)
    {
        CMusicTrack* track = player.GetTrack(static_cast<std::size_t>(player.GetPlayingIndex()));
        if (track->GetOggStream())
            m_system.now += 10000;
        else
            m_graph.Deliver(EC_COMPLETE);
    }

    // The index of the track that plays, -1 for none.
    static int Sounding(CMusicPlayer& player)
    {
        const int index = player.GetPlayingIndex();
        CMusicTrack* track = index >= 0 ? player.GetTrack(static_cast<std::size_t>(index)) : nullptr;
        return track && track->IsPlaying() ? index : -1;
    }

    TestSupport::ScopedTempDir m_dir;
    TestSupport::CSteppedTimer m_timer;
    CFakeFilterGraph m_graph;
    ULONGLONG m_lastRealFrame = 0;
};

// ---------------------------------------------------------------- entries that cannot play

// 64 KB of noise, the same on every run.
std::string Noise()
{
    std::string noise(64 * 1024, '\0');
    unsigned seed = 12345;
    for (char& byte : noise)
    {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return noise;
}

// Entries that cannot be opened: files that are empty, noise or text, a
// folder, devices (in any folder, with any ending), a playlist that lists
// itself, a file on a drive that is gone, a format nothing decodes. An hour
// of frames tries each once (its file never changes) and names each in the
// log once, with the reason; otherwise it costs one line a round, the rounds
// growing apart up to the longest wait.
TEST_F(MusicOpeningTest, AListThatCannotPlayNamesEachEntryOnceAndCostsAFewLinesAnHour)
{
    TestSupport::WriteFileBytes(m_dir.File("empty.ogg"), "");
    TestSupport::WriteFileBytes(m_dir.File("damaged.ogg"), Noise());
    TestSupport::WriteFileBytes(m_dir.File("text.wav"), "not a sound\r\n");
    TestSupport::WriteFileBytes(m_dir.File("tune.xyz"), std::string(3000, 'x'));
    TestSupport::WriteFileBytes(m_dir.File("self.m3u"), m_dir.File("self.m3u") + "\r\n");
    ASSERT_TRUE(CreateDirectoryA(m_dir.File("folder.ogg").c_str(), nullptr));
    const struct
    {
        std::string entry;
        const char* reason;
    } cases[] = {
        {m_dir.File("empty.ogg"), "no Ogg Vorbis stream in it"},
        {m_dir.File("damaged.ogg"), "no Ogg Vorbis stream in it"},
        {m_dir.File("text.wav"), "DirectShow cannot play it (error 80040218)"},
        {m_dir.File("folder.ogg"), "it is a folder"},
        {"CON", "it names a device, not a file"},
        {"NUL", "it names a device, not a file"},
        {m_dir.File("lpt1.mp3"), "it names a device, not a file"},
        {m_dir.File("self.m3u"), "DirectShow cannot play it (error 80040218)"},
        {"Q:\\gone\\song.ogg", "error 3"},
        {m_dir.File("tune.xyz"), "DirectShow cannot play it (error 80040218)"},
    };
    m_graph.Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER, 1000000);
    CMusicPlayer player(&m_timer, &m_timer);
    auto counting = std::make_shared<CCountingOpener>(player.GetOpener());
    player.SetOpener(counting);
    for (const auto& c : cases)
        AddEntries(player, {c.entry});
    TestSupport::LogCapture log;
    player.Play(false, false);
    std::size_t lines = 0;
    for (double t = 0.0; t < 3600.0 && lines < 1000; t += kFrameSeconds)
    {
        Frame(player);
        ASSERT_EQ(Sounding(player), -1);
        if (static_cast<int>(t / kFrameSeconds) % 250 == 0)
            lines = log.Lines().size();
    }
    const std::vector<std::string> text = log.Lines();
    const auto rounds = std::count_if(text.begin(), text.end(), [](const std::string& line) {
        return line.rfind("Music: no entry of the playlist could be played, next try in ", 0) == 0;
    });
    // Waits of 5, 10, 20 ... 300 s: seventeen rounds fit an hour.
    EXPECT_GE(rounds, 15);
    EXPECT_LE(rounds, 19);
    EXPECT_EQ(counting->calls, static_cast<int>(std::size(cases)));
    std::size_t named = 0;
    for (const auto& c : cases)
    {
        const std::string start = "Music: cannot play " + c.entry + ": ";
        const auto about = std::count_if(text.begin(), text.end(), [&](const std::string& line) {
            return line.rfind(start, 0) == 0 && line.find(c.reason, start.size()) != std::string::npos;
        });
        EXPECT_EQ(about, 1) << c.entry << "\n" << log.Text();
        named += static_cast<std::size_t>(about);
    }
    // Besides: the layers' own lines, without names, at most a few each.
    EXPECT_LE(text.size(), static_cast<std::size_t>(rounds) + named + 2 * std::size(cases)) << log.Text();
}

// A list of many entries that cannot play (say, a music folder on a drive
// that is not there) names the first few failures of a round and counts the
// rest in one line; the next round, after the wait, tells nothing new.
TEST_F(MusicOpeningTest, ManyEntriesThatCannotPlayAreNamedAFewARoundAndCounted)
{
    constexpr std::size_t kEntries = 300;
    CMusicPlayer player(&m_timer, &m_timer);
    for (std::size_t i = 0; i < kEntries; ++i)
        AddEntries(player, {"Q:\\gone\\song" + std::to_string(i) + ".ogg"});
    TestSupport::LogCapture log;
    player.Play(false, false);
    const auto roundsLogged = [&] { return TestSupport::CountOf(log.Text(), "Music: no entry"); };
    // An entry takes a frame or two; the wait, ten.
    for (std::size_t frame = 0; frame < 5 * kEntries && roundsLogged() < 2; ++frame)
        Frame(player, 0.5);
    const std::vector<std::string> lines = log.Lines();
    const std::vector<std::string> expected = {
        "Music: 290 more entries of the playlist could not be played",
        "Music: no entry of the playlist could be played, next try in 5 s",
        "Music: no entry of the playlist could be played, next try in 10 s",
    };
    std::vector<std::string> rest;
    std::size_t named = 0;
    for (const std::string& line : lines)
    {
        if (line.rfind("Music: cannot play Q:\\gone\\song", 0) == 0)
            ++named;
        else if (line.rfind("Music: ", 0) == 0)
            rest.push_back(line);
    }
    EXPECT_EQ(named, CMusicPlayer::kNamedFailuresPerRound);
    EXPECT_EQ(rest, expected) << log.Text();
}

// An entry whose folder is missing when the list is read (music on a drive
// mounted after log-on, a share not yet there) stays on the list and plays by
// itself once its file is there, within the longest wait however long it was
// gone.
TEST_F(MusicOpeningTest, AnEntryMissingWhenTheListIsReadPlaysOnceItIsThere)
{
    for (const double gone : {1.0, 1000.0, 4000.0})
    {
        SCOPED_TRACE(gone);
        const std::string folder = m_dir.File("later");
        const std::string path = folder + "\\back.ogg";
        DeleteFileA(path.c_str());
        RemoveDirectoryA(folder.c_str());
        CPlayList list;
        list.ParseText(std::string(), path + "\n");
        CMusicPlayer player(&m_timer, &m_timer);
        for (std::size_t i = 0; i < list.GetCount(); ++i)
            AddEntries(player, {list.GetEntry(i)});
        ASSERT_EQ(player.GetTrackCount(), 1u);
        player.Play(false, false);
        const double start = m_timer.time;
        while (m_timer.time - start < gone)
            Frame(player, 0.5);
        ASSERT_EQ(Sounding(player), -1);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        Song("later\\back.ogg");
        const double back = m_timer.time;
        while (Sounding(player) != 0 && m_timer.time - back <= CMusicPlayer::kLongestRetryWait + 1.0)
            Frame(player, 0.5);
        EXPECT_EQ(Sounding(player), 0);
    }
}

// Good entries among bad ones play in order, each right after the one
// before: the waits are only for rounds in which nothing played.
TEST_F(MusicOpeningTest, AMixedListPlaysItsGoodEntriesInOrderWithoutWaiting)
{
    TestSupport::WriteFileBytes(m_dir.File("damaged.ogg"), std::string(5000, 'j'));
    CMusicPlayer player(&m_timer, &m_timer);
    AddEntries(player, {m_dir.File("gone.ogg"), Song("one.ogg"), m_dir.File("damaged.ogg"), m_dir.File("gone.mp3"),
                        Song("two.ogg", "TONE_STEREO")});
    m_graph.Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER, 1000000);
    TestSupport::LogCapture log;
    player.Play(false, false);
    std::vector<int> played;
    double endedAt = m_timer.time;
    while (played.size() < 6 && m_timer.time < 600.0)
    {
        Frame(player);
        const int index = Sounding(player);
        if (index < 0)
            continue;
        played.push_back(index);
        EXPECT_LT(m_timer.time - endedAt, 1.0) << index;
        EndAsIfPlayedThrough(player);
        endedAt = m_timer.time;
    }
    EXPECT_EQ(played, (std::vector<int>{1, 4, 1, 4, 1, 4}));
    EXPECT_EQ(log.Text().find("Music: no entry"), std::string::npos);
}

// ---------------------------------------------------------------- the watchdog

// The watchdog, for every back end: a track meant to be playing whose
// position stands still (a DirectShow graph that never reports its end, as
// Wine's did for noise named .mp3), one that plays on well past the length
// it reported, and one that ends without ever sounding (its ring would not
// start) are each stopped as failed with one line naming it, and the list
// moves on to the next entry within the bound.
TEST_F(MusicOpeningTest, TheWatchdogMovesTheListOnFromATrackThatDoesNotPlay)
{
    const struct
    {
        const char* what;
        const char* file;
        bool positionRuns;
        bool ringFails;
        const char* line;
        double bound;
    } cases[] = {
        {"a graph that stands still", "still.mp3", false, false, "stopped: its position has not moved for 10 s",
         CMusicPlayer::kStallBound},
        {"a graph that plays on", "endless.mp3", true, false, "stopped: it played on 30 s past its length of 10 s",
         10.0 + CMusicPlayer::kLeastOverrun},
        {"a ring that does not start", "silent.ogg", false, true, "ended without playing", 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = Song(c.file);
        CMusicPlayer player(&m_timer, &m_timer);
        AddEntries(player, {file, Song("next.ogg", "TONE_STEREO")});
        TestSupport::LogCapture log;
        if (c.ringFails)
            m_device->Shared().FailNext("Play", DSERR_GENERIC, 1);
        player.Play(false, false);
        SettleOpen(player);
        // The stream's worker starts the ring: one that does not start may
        // already be noticed by the frame that started its track.
        ASSERT_TRUE(player.GetPlayingIndex() == 0 || (c.ringFails && player.GetPlayingIndex() == 1))
            << player.GetPlayingIndex();
        const double start = m_timer.time;
        CMusicTrack* track = player.GetTrack(0);
        while (Sounding(player) != 1 && m_timer.time - start <= c.bound + 2.0)
        {
            // The back ends' threads run on real time: each frame waits for
            // them to have done what the timer says they would have.
            if (c.positionRuns)
            {
                const double position = m_timer.time - start;
                m_graph.SetPosition(position);
                ASSERT_TRUE(!track->IsOpen() || Eventually([&] { return track->GetPosition() == position; }));
            }
            if (COggStream* stream = track->GetOggStream())
            {
                ASSERT_TRUE(Eventually([&] { return !stream->IsPlaying() || stream->GetStream()->IsPlaying(); }));
            }
            Frame(player, 0.5);
        }
        EXPECT_EQ(Sounding(player), 1) << log.Text();
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Music: " + file + " " + c.line), 1) << log.Text();
    }
}

// A graph stuck in its Stop in this process (under Wine, graphs made
// meanwhile have brought the whole process down) holds the entries that may
// end on a graph back until it has ended, with a line at each end of the
// wait: every DirectShow entry, also with the outside library usable, which
// hands the entries it refuses to DirectShow. The other kinds of track go on
// playing.
TEST_F(MusicOpeningTest, AGraphLeftBehindHoldsBackOnlyDirectShowEntries)
{
    const CShortStopBound shortBound;
    for (const bool withLibrary : {false, true})
    {
        SCOPED_TRACE(withLibrary ? "the library refusing the MP3s" : "without the library");
        CBassStandIn library;
        if (withLibrary)
        {
            ASSERT_TRUE(library.Loaded());
            library.Refuse(".mp3");
            m_system.bassPath = library.Path();
        }
        const std::string stuck = Song("stuck.mp3");
        const std::string next = Song("next.mp3");
        m_graph.Shared().ClearJournal();
        CMusicPlayer player(&m_timer, &m_timer);
        m_system.bassPath.clear();
        AddEntries(player, {stuck, next, Song("tune.ogg")});
        TestSupport::LogCapture log;
        player.Play(false, false);
        SettleOpen(player);
        ASSERT_EQ(Sounding(player), 0);
        ASSERT_EQ(player.GetTrack(0)->GetBackend(), CMusicTrack::Backend::DirectShow);
        ASSERT_TRUE(player.GetTrack(0)->GetDirectShowObject()->WaitUntilSettled(kWorkerWaitMs));
        m_graph.HoldStop();
        const auto renders = [&] {
            const auto journal = m_graph.Shared().Journal();
            return std::count(journal.begin(), journal.end(), "RenderFile " + next);
        };
        // The watchdog stops the first (its position stands still); its graph
        // is left behind, the next DirectShow entry passed over.
        for (int frame = 0; frame < 100 && Sounding(player) != 2; ++frame)
        {
            ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
            Frame(player, 0.5);
        }
        ASSERT_EQ(Sounding(player), 2) << log.Text();
        EXPECT_EQ(renders(), 0);
        EXPECT_NE(log.Text().find("Music: DirectShow tracks wait until the graph left behind has ended\n"),
                  std::string::npos)
            << log.Text();
        // Once it has ended they play again.
        m_graph.ReleaseStop();
        ASSERT_TRUE(Eventually([] { return DirectShowObject::GraphsLeftRunning() == 0; }));
        player.GetTrack(2)->Stop();  // as if it had played through
        for (int frame = 0; frame < 100 && renders() == 0; ++frame)
        {
            ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
            Frame(player, 0.5);
        }
        EXPECT_EQ(renders(), 1);
        EXPECT_NE(log.Text().find("Music: the graph left behind has ended, DirectShow tracks play again\n"),
                  std::string::npos);
    }
}

// As the renderer plays DirectShow music, each graph in a process of its
// own: a graph that sticks for good (its position stands still, its Stop
// never returns) costs only its process. The watchdog stops it, its process
// is ended within the stop bound, and the next DirectShow entry plays in a
// new process a frame or two later; nothing waits for the stuck graph.
TEST_F(MusicOpeningTest, AStuckGraphInAProcessOfItsOwnDoesNotSilenceDirectShowMusic)
{
    const CShortStopBound shortBound;
    const CHostedDirectShow hosted;
    const std::string stuck = Song("stuck.mp3");
    const std::string next = Song("next.mp3");
    TestSupport::LogCapture log;
    CMusicPlayer player(&m_timer, &m_timer);
    AddEntries(player, {stuck, next});
    player.Play(false, false);
    SettleOpen(player);
    ASSERT_EQ(Sounding(player), 0) << log.Text();
    // Its host runs it before the guard clock moves on: on a busy machine
    // the test's ten seconds pass before a host has even run its graph, which
    // then has no Stop to stick in. The host's lines come as it is read.
    CMusicTrack& playing = *player.GetTrack(0);
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            playing.GetPosition();
            return log.Text().find(": runs " + stuck + "\n") != std::string::npos;
        },
        kWorkerWaitMs))
        << log.Text();
    const std::string stopLine = "Music: " + stuck + " stopped: its position has not moved for 10 s\n";
    double stoppedAt = -1.0;
    for (int frame = 0; frame < 100 && Sounding(player) != 1; ++frame)
    {
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        Frame(player, 0.5);
        if (stoppedAt < 0.0 && log.Text().find(stopLine) != std::string::npos)
            stoppedAt = m_timer.time;
    }
    ASSERT_EQ(Sounding(player), 1) << log.Text();
    ASSERT_GE(stoppedAt, 0.0) << log.Text();
    EXPECT_LE(m_timer.time - stoppedAt, 2.0);
    EXPECT_NE(log.Text().find("DirectShowObject: the graph did not stop within 200 ms, its process ends once it has\n"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Text().find("DirectShow tracks wait"), std::string::npos) << log.Text();
    EXPECT_EQ(DirectShowObject::GraphsLeftRunning(), 0);
    // It plays there: its position moves.
    CMusicTrack* track = player.GetTrack(1);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return track->GetPosition() > 0.0f; }, kWorkerWaitMs));
    EXPECT_NE(log.Text().find("Stand-in graph: RenderFile " + next + "\n"), std::string::npos);
}

// A track whose end meets a call on its way (a step of a volume fade, the
// mute key, the monitor's blank message) has ended all the same: the list
// moves on to the next entry within kEndBound, with no line, and the entry
// is not taken for one that stalled. (The graph tells its end while the
// call still waits to be carried out, and goes on showing itself running.)
TEST_F(MusicOpeningTest, ATrackWhoseEndMeetsACallHasEnded)
{
    const struct
    {
        const char* what;
        void (*call)(CMusicPlayer&);
    } cases[] = {
        {"a volume step", [](CMusicPlayer& player) { player.SetVolume(50); }},
        {"the mute key", [](CMusicPlayer& player) { player.ToggleMute(); }},
        {"the blank message", [](CMusicPlayer& player) { player.SetVolume(0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string first = Song("first.mp3");
        CMusicPlayer player(&m_timer, &m_timer);
        AddEntries(player, {first, Song("next.ogg", "TONE_STEREO")});
        TestSupport::LogCapture log;
        player.Play(false, false);
        SettleOpen(player);
        ASSERT_EQ(Sounding(player), 0);
        DirectShowObject* graph = player.GetTrack(0)->GetDirectShowObject();
        ASSERT_TRUE(graph->WaitUntilSettled(kWorkerWaitMs));
        // It played to its end.
        m_graph.SetPosition(10.0);
        ASSERT_TRUE(Eventually([&] { return graph->GetPosition() == 10.0f; }));
        // The end is taken, and its rewind held, before the call is carried.
        m_graph.Shared().HoldNext("put_CurrentPosition");
        m_graph.Deliver(EC_COMPLETE);
        ASSERT_EQ(WaitForSingleObject(m_graph.Shared().HeldEvent(), kWorkerWaitMs), WAIT_OBJECT_0);
        c.call(player);
        m_graph.Shared().ReleaseHold();
        ASSERT_TRUE(graph->WaitUntilSettled(kWorkerWaitMs));
        const double end = m_timer.time;
        while (Sounding(player) != 1 && m_timer.time - end <= CMusicPlayer::kStallBound + 2.0)
            Frame(player, 0.5);
        EXPECT_EQ(Sounding(player), 1) << log.Text();
        EXPECT_LE(m_timer.time - end, CMusicPlayer::kEndBound + 2.0);
        EXPECT_EQ(log.Text().find("Music: " + first), std::string::npos) << log.Text();
        if (player.GetTrack(0)->IsMuted())
            player.ToggleMute();
    }
}

// An entry that ends far short of the length it reported, at once, played
// nothing (DirectShow gives noise named .mp3 a length of 9 to 29 s and ends
// it so): it is named once as not playable, not again at its later tries,
// which come after its own growing waits, while the good entry beside it
// plays every round.
TEST_F(MusicOpeningTest, AnEntryThatEndsFarShortOfItsLengthIsNamedOnceAndWaits)
{
    const std::string noise = Song("noise.mp3");
    m_graph.duration = 29.0;
    m_graph.onRun = [this] { m_graph.Deliver(EC_COMPLETE); };
    CMusicPlayer player(&m_timer, &m_timer);
    AddEntries(player, {noise, Song("tune.ogg", "TONE_STEREO")});
    TestSupport::LogCapture log;
    player.Play(false, false);
    const auto renders = [&] {
        const auto journal = m_graph.Shared().Journal();
        return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), "RenderFile " + noise));
    };
    std::vector<double> tries;
    int played = 0;
    while (m_timer.time < 400.0)
    {
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        Frame(player, 0.5);
        if (renders() > tries.size())
        {
            tries.push_back(m_timer.time);
            // Its graph runs on real time: the frames wait for its end.
            CMusicTrack* track = player.GetTrack(0);
            ASSERT_TRUE(Eventually([&] { return !track->IsOpen() || !track->IsPlaying(); }));
        }
        if (Sounding(player) == 1)
        {
            ++played;
            EndAsIfPlayedThrough(player);
        }
    }
    m_graph.onRun = nullptr;
    m_graph.duration = 10.0;
    // Named once, with where it ended: far short of its length, though its
    // graph's thread may take its end a moment after its run on a busy
    // machine, and the end is placed by the real time since.
    const std::string text = log.Text();
    const std::string named = "Music: " + noise + " ended without playing (after ";
    EXPECT_EQ(TestSupport::CountOf(text, named), 1u) << text;
    EXPECT_EQ(TestSupport::CountOf(text, noise), 1u) << text;
    const std::size_t at = text.find(named);
    ASSERT_NE(at, std::string::npos) << text;
    char* rest = nullptr;
    EXPECT_LT(std::strtod(text.c_str() + at + named.size(), &rest), CMusicPlayer::kLeastHeard) << text;
    EXPECT_EQ(std::string(rest, std::strcspn(rest, "\n")), " s of the 29 s it reported)") << text;
    // Waits of 5, 10, 20 ... s between its tries.
    ASSERT_GE(tries.size(), 4u);
    for (std::size_t i = 1; i < tries.size(); ++i)
        EXPECT_GE(tries[i] - tries[i - 1], CMusicPlayer::kFirstRetryWait * static_cast<double>(1u << (i - 1))) << i;
    EXPECT_GT(played, static_cast<int>(tries.size()));
}

// ---------------------------------------------------------------- DirectShow hosts

// A track plays as soon as its open is done, not at the frame that takes
// the open's result: on a busy machine frames come a third of a second or
// more apart, and the listener would hear that as silence before each
// track. It starts as loud as its sequence makes it right after its start:
// full for a plain play, silent for one that fades in or that the user
// muted; the frame that takes it starts nothing again.
TEST_F(MusicOpeningTest, ATrackPlaysAsSoonAsItsOpenIsDone)
{
    const struct
    {
        const char* what;
        bool fade;
        bool muted;
    } cases[] = {{"a plain play", false, false}, {"a play that fades in", true, false}, {"muted", false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string song = Song("song.mp3");
        CMusicPlayer player(&m_timer, &m_timer);
        AddEntries(player, {song});
        if (c.muted)
            player.ToggleMute();
        const auto Runs = [this] {
            const auto journal = m_graph.Shared().Journal();
            return std::count(journal.begin(), journal.end(), "Run");
        };
        const auto runsBefore = Runs();
        player.Play(false, c.fade);
        ASSERT_TRUE(player.IsOpening());
        ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
        EXPECT_TRUE(Eventually([&] { return m_graph.IsRunning(); })) << "no frame came since the open began";
        if (c.fade || c.muted)
            EXPECT_EQ(m_graph.Volume(), -10000);
        else
            EXPECT_GT(m_graph.Volume(), -10000);
        Frame(player);
        EXPECT_EQ(Sounding(player), 0);
        EXPECT_EQ(Runs(), runsBefore + 1);
        player.StopNow();
    }
}

// Each DirectShow track plays in a host started ahead of it, while the track
// before plays, which has its file rendered ahead: a list of short tracks
// starts fewer hosts than it plays tracks (two on a quiet machine: the spare
// started with the list, and one behind it), which take turns, one playing
// while the other lets its graph go. A play's file is rendered once in its
// host since that host's play before, by the track's open or ahead (paused
// there), and a play rendered ahead starts from that render; no file is
// rendered more than once a play and once ahead; nothing of them is left once
// the player has gone. Judged from each host's own lines, whatever order the
// machine gives: on a busy one the host of a track may come back as the
// spare before the one behind it has started, and carry the next track too,
// its file rendered by the open.
TEST_F(MusicOpeningTest, DirectShowTracksPlayInHostsStartedAheadOfThem)
{
    CRecordingHostSystem hostSystem;
    const CHostedDirectShow hosted;
    TestSupport::LogCapture log;
    const std::vector<std::string> entries = {Song("short 1.mp3"), Song("short 2.mp3"), Song("short 3.mp3"),
                                              Song("short 4.mp3")};
    const auto isEntry = [&](const GraphLine& line) {
        return std::find(entries.begin(), entries.end(), line.file) != entries.end();
    };
    const auto runs = [&](const std::string& text) {
        const std::vector<GraphLine> lines = GraphLines(text);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const GraphLine& line) { return line.what == "runs" && isEntry(line); });
    };
    std::string text;
    std::size_t started = 0;
    {
        CMusicPlayer player(&m_timer, &m_timer);
        AddEntries(player, entries);
        player.Play(false, false);
        for (int frame = 0; frame < 20000 && runs(log.Text()) < 6; ++frame)
            RealTimeFrame(player);
        text = log.Text();
        started = hostSystem.StartFlags().size();
    }
    EXPECT_TRUE(TestSupport::WaitUntil([] { return StandInHosts().empty(); }, kWorkerWaitMs));

    std::vector<std::string> played;
    std::map<std::string, std::size_t> renders, plays;
    // Each host's renders and pauses since its play before.
    std::map<DWORD, std::vector<std::string>> since;
    for (const GraphLine& line : GraphLines(text))
    {
        if (!isEntry(line))
            continue;
        if (line.what != "runs")
        {
            if (line.what == "renders")
                ++renders[line.file];
            since[line.host].push_back(line.what + " " + line.file);
            continue;
        }
        const std::vector<std::string> byOpen = {"renders " + line.file};
        const std::vector<std::string> ahead = {"renders " + line.file, "pauses " + line.file};
        const std::vector<std::string> done = std::exchange(since[line.host], {});
        EXPECT_TRUE(done == byOpen || done == ahead)
            << "play " << played.size() << " (" << line.file << ") in host " << line.host << " after "
            << testing::PrintToString(done) << "\n"
            << text;
        played.push_back(line.file);
        ++plays[line.file];
    }
    ASSERT_GE(played.size(), 6u) << text;
    for (std::size_t play = 0; play < played.size(); ++play)
        EXPECT_EQ(played[play], entries[play % entries.size()]) << play << "\n" << text;
    EXPECT_LT(started, played.size()) << text;
    for (const std::string& entry : entries)
        EXPECT_LE(renders[entry], plays[entry] + 1) << entry << "\n" << text;
    EXPECT_EQ(text.find("Music: "), std::string::npos) << text;
}

// A host killed while its track plays (from outside, or a crash inside
// DirectShow) is named with its file and exit code, and the music goes on
// at once: the same entry plays again from its start in another host; a
// second loss in a row counts as a failure of the entry, and the list moves
// on.
TEST_F(MusicOpeningTest, ATrackWhoseHostIsKilledPlaysAgainOnceThenTheListMovesOn)
{
    const CHostedDirectShow hosted;
    const std::string song = Song("song.mp3");
    CMusicPlayer player(&m_timer, &m_timer);
    AddEntries(player, {song, Song("tune.ogg", "TONE_STEREO")});
    TestSupport::LogCapture log;
    player.Play(false, false);
    // The host whose graph runs the song last: a spare's lines, its start's
    // among them, reach the log whenever it is read.
    const auto killPlayingHost = [&] {
        const DWORD playing = LastGraphHostThat("runs", log.Text(), song);
        ASSERT_NE(playing, 0u) << log.Text();
        HANDLE host = OpenProcess(PROCESS_TERMINATE, FALSE, playing);
        ASSERT_NE(host, nullptr) << playing << "\n" << log.Text();
        TerminateProcess(host, 77);
        CloseHandle(host);
    };
    const std::string lost =
        "DirectShowObject: the playback process of " + song + " ended without being told to (exit code 77)";
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        SettleOpen(player);
        ASSERT_EQ(Sounding(player), 0) << log.Text();
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                player.Update();
                return player.GetTrack(0)->GetPosition() > 0.0f;
            },
            kWorkerWaitMs));
        killPlayingHost();
        const auto losses = static_cast<std::size_t>(round + 1);
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                RealTimeFrame(player);
                return TestSupport::CountOf(log.Text(), lost) >= losses;
            },
            kWorkerWaitMs));
        EXPECT_EQ(TestSupport::CountOf(log.Text(), lost), losses) << log.Text();
        for (int frame = 0; frame < 1000 && player.IsOpening(); ++frame)
            Frame(player);
    }
    EXPECT_EQ(TestSupport::CountOf(log.Text(), "Music: " + song + " is played again from its start: its playback "
                                                "process ended\n"),
              1u)
        << log.Text();
    // Its graphs ran it twice; a spare may since have rendered it ahead for
    // the list's next round.
    EXPECT_EQ(TestSupport::CountOf(log.Text(), ": runs " + song + "\n"), 2u) << log.Text();
    EXPECT_EQ(TestSupport::CountOf(log.Text(), "Music: " + song + " stopped: its playback process ended again\n"),
              1u)
        << log.Text();
    for (int frame = 0; frame < 1000 && Sounding(player) != 1; ++frame)
        Frame(player);
    EXPECT_EQ(Sounding(player), 1) << log.Text();
}

// ---------------------------------------------------------------- changes of track

// A change of track waits for no frame: the entry after a plain one-shot
// play is opened and started as that play's end comes (the ring has played
// out, the graph tells its end), before any further frame; the frame that
// sees the end takes it as the next play and opens nothing more.
TEST_F(MusicOpeningTest, TheNextTrackStartsAsThePlayBeforeEndsWithoutAFrame)
{
    const struct
    {
        const char* what;
        const char* first;
        const char* next;
    } cases[] = {
        {"an Ogg, then an Ogg", "first.ogg", "next.ogg"},
        {"an Ogg, then an MP3", "first.ogg", "next.mp3"},
        {"an MP3, then an Ogg", "first.mp3", "next.ogg"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string next = Song(c.next, "TONE_STEREO");
        CMusicPlayer player(&m_timer, &m_timer);
        auto counting = std::make_shared<CCountingOpener>(player.GetOpener());
        player.SetOpener(counting);
        AddEntries(player, {Song(c.first), next});
        TestSupport::LogCapture log;
        player.Play(false, false);
        HearPlaying(player);
        ASSERT_EQ(Sounding(player), 0);
        const std::size_t rings = m_device->Buffers().size();
        const auto renders = [&] {
            const auto journal = m_graph.Shared().Journal();
            return std::count(journal.begin(), journal.end(), "RenderFile " + next);
        };
        const bool nextIsOgg = CMusicPlayer::TrackTypeForFile(next) == CMusicPlayer::OggTrack;
        const auto nextPlays = [&] {
            return nextIsOgg ? m_device->Buffers().size() > rings && m_device->LastBuffer()->IsPlaying()
                             : renders() == 1 && m_graph.IsRunning();
        };
        EndPlaying(player);
        EXPECT_TRUE(TestSupport::WaitUntil(nextPlays, kWorkerWaitMs)) << "no frame came since the end";
        // Taken by the frame that sees the end, once its worker has ended.
        Frame(player);
        SettleOpen(player);
        EXPECT_EQ(Sounding(player), 1) << log.Text();
        EXPECT_EQ(counting->calls, 2);
        EXPECT_EQ(m_device->Buffers().size(), rings + (nextIsOgg ? 1u : 0u));
        EXPECT_TRUE(nextPlays());
        EXPECT_EQ(log.Text().find("Music: "), std::string::npos) << log.Text();
        player.StopNow();
    }
}

// A volume the user or the shell sets after the end started the next track,
// before a frame took it, reaches that track at once.
TEST_F(MusicOpeningTest, AVolumeSetAfterTheEndStartedTheNextTrackReachesItAtOnce)
{
    const std::string next = Song("next.ogg", "TONE_STEREO");
    CMusicPlayer player(&m_timer, &m_timer);
    AddEntries(player, {Song("first.ogg"), next});
    player.Play(false, false);
    HearPlaying(player);
    const std::size_t rings = m_device->Buffers().size();
    EndPlaying(player);
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return m_device->Buffers().size() > rings && m_device->LastBuffer()->IsPlaying(); }, kWorkerWaitMs));
    CFakeSecondaryBuffer& ring = *m_device->LastBuffer();
    const LONG full = ring.Volume();
    player.SetVolume(20);
    const LONG set = ring.Volume();
    EXPECT_LT(set, full) << "no frame came since the end";
    Frame(player);
    SettleOpen(player);
    EXPECT_EQ(Sounding(player), 1);
    EXPECT_EQ(ring.Volume(), set);
    player.StopNow();
}

// The M key and a volume set around a change of track reach the next track
// through the open made ahead of the end, whether that open still waits for
// the end, is opening the next entry or has started it, before any frame
// took it: the track starts at the end, once, as the user last set it, and
// the frame that sees the end takes it as it is.
TEST_F(MusicOpeningTest, WhatIsSetAroundAChangeOfTrackReachesTheNextTrackStartedOnce)
{
    enum class When
    {
        Waits,    // for the end of the track before
        Opens,    // the next entry, after that end
        Started,  // the next track, not yet taken by a frame
    };
    const auto mute = [](CMusicPlayer& player) { player.ToggleMute(); };
    const auto lower = [](CMusicPlayer& player) { player.SetVolume(20); };
    const struct
    {
        const char* what;
        When when;
        bool mutedBefore;  // M was pressed before the play
        void (*set)(CMusicPlayer&);
        bool muted;           // the next track, as set
        std::uint32_t volume;  // percent
    } cases[] = {
        {"M while the open waits for the end", When::Waits, false, mute, true, 100},
        {"M while the next entry opens", When::Opens, false, mute, true, 100},
        {"M once the next track started", When::Started, false, mute, true, 100},
        {"M again once the next track started", When::Started, true, mute, false, 100},
        {"a volume while the open waits for the end", When::Waits, false, lower, false, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string next = Song("next.ogg", "TONE_STEREO");
        CMusicPlayer player(&m_timer, &m_timer);
        auto blocking =
            std::make_shared<CBlockingOpener>(player.GetOpener(), c.when == When::Opens ? next : std::string());
        auto counting = std::make_shared<CCountingOpener>(blocking);
        player.SetOpener(counting);
        AddEntries(player, {Song("first.ogg"), next});
        if (c.mutedBefore)
            player.ToggleMute();
        TestSupport::LogCapture log;
        player.Play(false, false);
        HearPlaying(player);
        ASSERT_TRUE(CMusicPlayerTestAccess::HasFollowOn(player));
        const std::size_t rings = m_device->Buffers().size();
        if (c.when == When::Waits)
            c.set(player);
        EndPlaying(player);
        if (c.when == When::Opens)
        {
            ASSERT_TRUE(blocking->Entered());
            c.set(player);
            blocking->Release();
        }
        const bool started = TestSupport::WaitUntil(
            [&] { return m_device->Buffers().size() > rings && m_device->LastBuffer()->IsPlaying(); }, kWorkerWaitMs);
        EXPECT_TRUE(started) << "no frame came since the end";
        if (c.when == When::Started)
            c.set(player);
        const LONG heard = c.muted ? DSBVOLUME_MIN : PercentToAttenuation(c.volume);
        if (started)
        {
            EXPECT_EQ(m_device->LastBuffer()->Volume(), heard) << "no frame came since the end";
        }
        Frame(player);
        SettleOpen(player);
        EXPECT_EQ(Sounding(player), 1) << log.Text();
        EXPECT_EQ(counting->calls, 2) << "opens of the two entries";
        ASSERT_EQ(m_device->Buffers().size(), rings + 1) << "rings made for the next track";
        CFakeSecondaryBuffer& ring = *m_device->LastBuffer();
        EXPECT_TRUE(ring.IsPlaying());
        EXPECT_EQ(ring.Volume(), heard);
        EXPECT_EQ(player.GetTrack(1)->IsMuted(), c.muted);
        player.StopNow();
    }
}

// What changes the sequence after the end came, before a frame saw it,
// takes back the track the end started: a Stop and the user's end of the
// run leave nothing sounding; Next plays the next entry once, from its own
// open; a stop of the sound device has the next entry wait for a device,
// with its line.
TEST_F(MusicOpeningTest, WhatChangesTheSequenceTakesBackTheTrackTheEndStarted)
{
    enum class Change
    {
        Stop,
        Silence,
        Next,
        DeviceStops,
    };
    const struct
    {
        const char* what;
        Change change;
        int sounding;
        const char* line;  // the player's only line
    } cases[] = {
        {"Stop", Change::Stop, -1, nullptr},
        {"the end of the run", Change::Silence, -1, nullptr},
        {"Next", Change::Next, 1, nullptr},
        {"a stop of the sound device", Change::DeviceStops, -1, " waits: the sound device does not answer"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string next = Song("next.ogg", "TONE_STEREO");
        CMusicPlayer player(&m_timer, &m_timer);
        AddEntries(player, {Song("first.ogg"), next});
        TestSupport::LogCapture log;
        player.Play(false, false);
        HearPlaying(player);
        const std::size_t rings = m_device->Buffers().size();
        EndPlaying(player);
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return m_device->Buffers().size() > rings && m_device->LastBuffer()->IsPlaying(); }, kWorkerWaitMs));
        CFakeSecondaryBuffer* started = m_device->LastBuffer();
        switch (c.change)
        {
        case Change::Stop:
            player.Stop(false);
            break;
        case Change::Silence:
            player.Silence();
            break;
        case Change::Next:
            player.Next(false, false);
            break;
        case Change::DeviceStops:
            // The device's cursors stand still and no new one answers: the
            // watch lets it go, with every ring on it.
            m_system.createResult = DSERR_NODRIVER;
            for (int look = 0; look < 100 && !IsSoundDeviceAway(); ++look)
            {
                m_system.now += 500;
                WatchSoundDevice();
            }
            ASSERT_TRUE(IsSoundDeviceAway());
            break;
        }
        for (int frame = 0; frame < 5; ++frame)
        {
            ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
            Frame(player);
        }
        SettleOpen(player);
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        EXPECT_FALSE(CMusicPlayerTestAccess::HasFollowOn(player));
        if (c.change != Change::DeviceStops)
        {
            EXPECT_FALSE(started->IsPlaying());
            EXPECT_EQ(started->Volume(), DSBVOLUME_MIN);
        }
        EXPECT_EQ(Sounding(player), c.sounding) << log.Text();
        if (c.sounding >= 0)
        {
            EXPECT_EQ(m_device->Buffers().size(), rings + 2);
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return m_device->LastBuffer()->IsPlaying(); }, kWorkerWaitMs));
        }
        EXPECT_EQ(TestSupport::CountOf(log.Text(), "Music: "), c.line ? 1u : 0u) << log.Text();
        if (c.line)
        {
            EXPECT_NE(log.Text().find("Music: " + next + c.line + "\n"), std::string::npos) << log.Text();
        }
        player.StopNow();
        m_system.createResult = S_OK;
    }
}

// The next entry is opened ahead only where the frame that sees the end
// would open it at once: not while it is held back (its open given up on
// still runs, and its own wait after that runs), nor for a looped or faded
// sequence, whose end a frame judges; a plain play beside them does.
TEST_F(MusicOpeningTest, TheNextEntryIsOpenedAheadOnlyWhereItsOpenWouldComeAtOnce)
{
    const struct
    {
        const char* what;
        bool loop;
        bool fade;
        bool nextHeldBack;
        bool ahead;
    } cases[] = {
        {"a plain play", false, false, false, true},
        {"a looped play", true, false, false, false},
        {"a play that fades", false, true, false, false},
        {"a next entry held back", false, false, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string held = Song("held.ogg", "TONE_STEREO");
        CBlockingOptions options;
        options.ignoresCancel = true;
        CMusicPlayer player(&m_timer, &m_timer);
        auto blocking = std::make_shared<CBlockingOpener>(player.GetOpener(), c.nextHeldBack ? held : "", options);
        player.SetOpener(blocking);
        // The song plays, and the held entry is next. Held back, it came
        // first: its open was given up, and the list moved on to the song.
        AddEntries(player, {held, Song("song.ogg")});
        TestSupport::LogCapture log;
        if (c.nextHeldBack)
        {
            player.Play(false, false);
            ASSERT_TRUE(blocking->Entered());
            while (log.Text().find("given up") == std::string::npos && m_timer.time < 1000.0)
            {
                m_timer.Step(0.5);
                player.Update();
            }
        }
        else
        {
            player.SetCurrentIndex(1);
            player.Play(c.loop, c.fade);
        }
        HearPlaying(player);
        ASSERT_EQ(Sounding(player), 1) << log.Text();
        Frame(player);
        EXPECT_EQ(CMusicPlayerTestAccess::HasFollowOn(player), c.ahead);
        if (c.nextHeldBack)
        {
            EndPlaying(player);
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return !player.GetTrack(1)->IsPlaying(); }, kWorkerWaitMs));
            EXPECT_EQ(blocking->calls, 1);
            blocking->Release();
            EXPECT_TRUE(blocking->Left());
        }
        player.StopNow();
    }
}

// ---------------------------------------------------------------- opens held up and given up

// While a track's open is held up the frames go on: Update returns, volume
// and mute changes are taken, nothing plays; once the open ends the track
// plays at the volume set meanwhile.
TEST_F(MusicOpeningTest, FramesGoOnWhileAnOpenIsHeldUp)
{
    const std::string song = Song("song.ogg");
    CMusicPlayer player(&m_timer, &m_timer);
    auto blocking = std::make_shared<CBlockingOpener>(player.GetOpener(), song);
    player.SetOpener(blocking);
    AddEntries(player, {song});
    player.Play(false, false);
    ASSERT_TRUE(blocking->Entered());
    for (int frame = 0; frame < 50; ++frame)
    {
        m_timer.Step(kFrameSeconds);
        player.Update();
        ASSERT_TRUE(player.IsOpening());
        ASSERT_EQ(Sounding(player), -1);
    }
    player.SetVolume(30);
    player.ToggleMute();
    player.ToggleMute();
    blocking->Release();
    SettleOpen(player);
    ASSERT_EQ(Sounding(player), 0);
    EXPECT_EQ(player.GetTrack(0)->GetOggStream()->GetStream()->GetVolume(), 30u);
    EXPECT_FALSE(blocking->cancelled);
}

// An open that takes longer than the bound is given up with one line, its
// cancel flag set, and the list goes on; the entry waits a while of its own
// before it is tried again.
TEST_F(MusicOpeningTest, AnOpenThatTakesTooLongIsGivenUp)
{
    const std::string slow = Song("slow.ogg");
    CMusicPlayer player(&m_timer, &m_timer);
    auto blocking = std::make_shared<CBlockingOpener>(player.GetOpener(), slow);
    player.SetOpener(blocking);
    AddEntries(player, {slow, Song("good.ogg", "TONE_STEREO")});
    TestSupport::LogCapture log;
    player.Play(false, false);
    ASSERT_TRUE(blocking->Entered());
    for (double waited = 0.0; waited <= CMusicPlayer::kOpenBound + 5.0 && player.GetPlayingIndex() == 0;
         waited += kFrameSeconds * 25)
    {
        m_timer.Step(kFrameSeconds * 25);
        player.Update();
    }
    ASSERT_TRUE(blocking->Left());
    EXPECT_TRUE(blocking->cancelled);
    SettleOpen(player);
    ASSERT_EQ(Sounding(player), 1);
    // Round two, at once: the slow entry still waits, the good one plays again.
    EndAsIfPlayedThrough(player);
    for (int frame = 0; frame < 20 && Sounding(player) != 1; ++frame)
        Frame(player);
    EndAsIfPlayedThrough(player);
    for (int frame = 0; frame < 20 && Sounding(player) != 1; ++frame)
        Frame(player);
    EXPECT_EQ(Sounding(player), 1);
    EXPECT_EQ(blocking->calls, 1);
    const std::string line = "Music: opening " + slow + " took longer than 15 s, given up for now\n";
    EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find(line), log.Text().rfind(line));
}

// A slow open is a failure of that attempt, not of the file (a disk spinning
// up, a share waking, a busy codec): the entry, even the only one of the
// list, is tried again and plays within the longest wait, whether its held
// open ends when given up or works after all.
TEST_F(MusicOpeningTest, AGivenUpOpenIsTriedAgainAndPlaysWithinTheLongestWait)
{
    const struct
    {
        const char* what;
        bool worksLate;
    } cases[] = {{"held until given up", false}, {"working after the give-up", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string song = Song("song.ogg");
        CMusicPlayer player(&m_timer, &m_timer);
        CBlockingOptions options;
        options.onlyFirst = true;
        options.ignoresCancel = c.worksLate;
        auto blocking = std::make_shared<CBlockingOpener>(player.GetOpener(), song, options);
        player.SetOpener(blocking);
        AddEntries(player, {song});
        TestSupport::LogCapture log;
        player.Play(false, false);
        ASSERT_TRUE(blocking->Entered());
        const double start = m_timer.time;
        while (log.Text().find("given up") == std::string::npos &&
               m_timer.time - start <= CMusicPlayer::kOpenBound + 1.0)
        {
            m_timer.Step(0.5);
            player.Update();
        }
        if (c.worksLate)
            blocking->Release();
        ASSERT_TRUE(blocking->Left());
        while (Sounding(player) != 0 &&
               m_timer.time - start <= CMusicPlayer::kOpenBound + CMusicPlayer::kLongestRetryWait)
        {
            ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
            Frame(player, 0.5);
        }
        EXPECT_EQ(Sounding(player), 0) << log.Text();
        EXPECT_EQ(blocking->calls, 2);
    }
}

// A file whose every open stalls costs a few attempts and log lines an hour:
// its own wait grows as the list's does, and it is not opened again while an
// open of it still runs.
TEST_F(MusicOpeningTest, AFileWhoseOpensAlwaysStallCostsAFewAttemptsAndLinesAnHour)
{
    const std::string stalling = Song("stalling.ogg");
    CMusicPlayer player(&m_timer, &m_timer);
    auto blocking = std::make_shared<CBlockingOpener>(player.GetOpener(), stalling);
    player.SetOpener(blocking);
    AddEntries(player, {stalling});
    TestSupport::LogCapture log;
    player.Play(false, false);
    for (double t = 0.0; t < 3600.0; t += 1.0)
    {
        m_timer.Step(1.0);
        player.Update();
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
        ASSERT_EQ(Sounding(player), -1);
    }
    // Waits of 5, 10, 20 ... 300 s after opens of 15 s each: seventeen fit.
    EXPECT_GE(blocking->calls, 15);
    EXPECT_LE(blocking->calls, 19);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Music: opening " + stalling + " took longer than 15 s, given up for now"),
              1);
    EXPECT_LE(lines.size(), static_cast<std::size_t>(blocking->calls) + 2) << log.Text();
}

// While two opens given up on still run (each inside a call that does not
// return), no entry is opened, local files included: the log says so once
// as the wait begins and once as it ends, and the next entry plays as soon
// as one of them has ended.
TEST_F(MusicOpeningTest, AWaitForOpensLeftRunningIsSaidOnceEachWay)
{
    const std::string first = Song("first.ogg");
    const std::string second = Song("second.ogg");
    const std::string good = Song("good.ogg", "TONE_STEREO");
    CBlockingOptions options;
    options.ignoresCancel = true;
    CMusicPlayer player(&m_timer, &m_timer);
    auto holdsSecond = std::make_shared<CBlockingOpener>(player.GetOpener(), second, options);
    auto holdsFirst = std::make_shared<CBlockingOpener>(holdsSecond, first, options);
    player.SetOpener(holdsFirst);
    AddEntries(player, {first, second, good});
    TestSupport::LogCapture log;
    player.Play(false, false);
    ASSERT_TRUE(holdsFirst->Entered());
    for (int frame = 0; frame < 100 && player.GetPlayingIndex() == 0; ++frame)
    {
        m_timer.Step(0.5);
        player.Update();
    }
    ASSERT_TRUE(holdsSecond->Entered());
    for (int frame = 0; frame < 200; ++frame)
    {
        m_timer.Step(0.5);
        player.Update();
        ASSERT_NE(Sounding(player), 2);
    }
    const std::string waits = "Music: 2 opens given up on still run: no entry is opened until one has ended";
    const std::string ends = "Music: an open given up on has ended, entries are opened again";
    EXPECT_EQ(TestSupport::CountOf(log.Text(), waits), 1u) << log.Text();
    holdsFirst->Release();
    ASSERT_TRUE(Eventually([&] { return CMusicPlayerTestAccess::OpensGivenUpStillRunning(player) == 1; }));
    for (int frame = 0; frame < 100 && Sounding(player) != 2; ++frame)
        Frame(player, 0.5);
    EXPECT_EQ(Sounding(player), 2) << log.Text();
    EXPECT_EQ(TestSupport::CountOf(log.Text(), waits), 1u) << log.Text();
    EXPECT_EQ(TestSupport::CountOf(log.Text(), ends), 1u) << log.Text();
    holdsSecond->Release();
    EXPECT_TRUE(holdsSecond->Left());
}

// ---------------------------------------------------------------- the guard clock and the sound device

// The guards keep to their own clock: with the frames and fades on a clock
// that runs far ahead of real time (the fixed-step clock of the testing
// mode, whose frames come as fast as they can), a track whose position
// stands still is not stopped and a slow open is not given up before the
// guard clock has passed their bounds; then they are.
TEST_F(MusicOpeningTest, TheGuardsKeepToTheirOwnClock)
{
    const struct
    {
        const char* what;
        const char* file;
        bool holdsOpen;
        double bound;
        const char* line;
    } cases[] = {
        {"a graph whose position stands still", "still.mp3", false, CMusicPlayer::kStallBound,
         " stopped: its position has not moved for 10 s"},
        {"an open that takes long", "slow.ogg", true, CMusicPlayer::kOpenBound, " took longer than 15 s, given up"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = Song(c.file);
        TestSupport::CSteppedTimer guard;
        CMusicPlayer player(&m_timer, &guard);
        auto blocking = std::make_shared<CBlockingOpener>(player.GetOpener(), c.holdsOpen ? file : std::string());
        player.SetOpener(blocking);
        AddEntries(player, {file});
        TestSupport::LogCapture log;
        player.Play(false, false);
        if (c.holdsOpen)
        {
            ASSERT_TRUE(blocking->Entered());
        }
        else
            SettleOpen(player);
        // A minute of frames in a moment of the guard clock.
        for (int frame = 0; frame < 60; ++frame)
        {
            m_timer.Step(1.0);
            player.Update();
        }
        EXPECT_EQ(log.Text().find(c.line), std::string::npos) << log.Text();
        EXPECT_EQ(c.holdsOpen ? player.IsOpening() : Sounding(player) == 0, true);
        for (double t = 0.0; t <= c.bound + 1.0; t += 0.5)
        {
            guard.Step(0.5);
            m_timer.Step(0.5);
            player.Update();
        }
        EXPECT_NE(log.Text().find("Music: " + std::string(c.holdsOpen ? "opening " : "") + file + c.line),
                  std::string::npos)
            << log.Text();
    }
}

// A sound device that does not answer (there is none, or it went with the
// headphones) is no failure of the file: the entry is said once and tried
// again, and the music comes back with the device, within the longest wait.
TEST_F(MusicOpeningTest, MusicComesBackWithTheSoundDevice)
{
    const struct
    {
        const char* what;
        bool noDevice;  // else the device refuses every buffer
    } cases[] = {{"no device", true}, {"a device that went", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string song = Song("song.ogg");
        CMusicPlayer player(&m_timer, &m_timer);
        AddEntries(player, {song});
        if (c.noDevice)
            ReleaseDirectSound();
        else
            m_device->Shared().FailNext("CreateSoundBuffer", DSERR_NODRIVER, 1000000);
        TestSupport::LogCapture log;
        player.Play(false, false);
        const std::string line = "Music: cannot play " + song + " for now: the sound device does not answer";
        for (int frame = 0; frame < 100 && log.Text().find(line) == std::string::npos; ++frame)
            Frame(player, 0.5);
        ASSERT_NE(log.Text().find(line), std::string::npos) << log.Text();
        for (int frame = 0; frame < 100; ++frame)
            Frame(player, 0.5);
        if (c.noDevice)
            ASSERT_EQ(InitDirectSound(nullptr), S_OK);
        else
            m_device->Shared().ClearFailures();
        const double back = m_timer.time;
        while (Sounding(player) != 0 && m_timer.time - back <= CMusicPlayer::kLongestRetryWait + 1.0)
            Frame(player, 0.5);
        EXPECT_EQ(Sounding(player), 0) << log.Text();
        EXPECT_EQ(TestSupport::CountOf(log.Text(), line), 1u) << log.Text();
        EXPECT_EQ(log.Text().find("Music: cannot play " + song + ": "), std::string::npos) << log.Text();
    }
}

// A device that answers but will not make a stream's buffer of a file that
// reads well refuses its format, and the file is not to blame: the entry is
// named once with the device and the format, tried again after the growing
// waits, and plays once the device takes that format. Only DSERR_BADFORMAT
// is a refusal of the format: any other answer (out of memory, a device
// another program holds, no driver, a control it lacks) is named once as
// it stands, and the entry waits as for a device that does not answer. A
// file that cannot be read is still the file's fault on such a device:
// named once, and tried no more while it is unchanged. However often it is
// tried, the log says what the device answered once.
TEST_F(MusicOpeningTest, AStreamTheDeviceRefusesIsNoFailureOfItsFile)
{
    TestSupport::WriteFileBytes(m_dir.File("damaged.ogg"), Noise());
    // The line after the entry's name.
    const auto waits = [](HRESULT answer) {
        return " for now: the sound device does not answer (its stream's buffer, 1 channel at 22050 Hz, was not "
               "made: " +
               std::string(GetDXErrorName(answer)) + "); tried again later\n";
    };
    const struct
    {
        std::string entry;
        bool readsWell;
        HRESULT answer;
        std::string line;
    } cases[] = {
        {Song("song.ogg"), true, DSERR_BADFORMAT,
         " for now: the sound device refuses its format, 1 channel at 22050 Hz (" +
             std::string(GetDXErrorName(DSERR_BADFORMAT)) + "); it is tried again later, and on a new device\n"},
        {Song("song.ogg"), true, DSERR_OUTOFMEMORY, waits(DSERR_OUTOFMEMORY)},
        {Song("song.ogg"), true, DSERR_ALLOCATED, waits(DSERR_ALLOCATED)},
        {Song("song.ogg"), true, DSERR_NODRIVER, waits(DSERR_NODRIVER)},
        {Song("song.ogg"), true, DSERR_CONTROLUNAVAIL, waits(DSERR_CONTROLUNAVAIL)},
        {m_dir.File("damaged.ogg"), false, DSERR_BADFORMAT, ": no Ogg Vorbis stream in it"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry + " " + GetDXErrorName(c.answer));
        m_device->RefuseFormat(PcmFormat(1, 22050, 16), c.answer);  // TONE_MONO's
        CMusicPlayer player(&m_timer, &m_timer);
        auto counting = std::make_shared<CCountingOpener>(player.GetOpener());
        player.SetOpener(counting);
        AddEntries(player, {c.entry});
        TestSupport::LogCapture log;
        player.Play(false, false);
        // Waits of 5, 10, 20 ... s: six tries in ten minutes.
        for (double t = 0.0; t < 600.0; t += 0.5)
        {
            Frame(player, 0.5);
            ASSERT_EQ(Sounding(player), -1);
        }
        m_device->TakeEveryFormat();
        const double takes = m_timer.time;
        while (Sounding(player) != 0 && m_timer.time - takes <= CMusicPlayer::kLongestRetryWait + 1.0)
            Frame(player, 0.5);
        EXPECT_EQ(TestSupport::CountOf(log.Text(), "Music: cannot play " + c.entry + c.line), 1u) << log.Text();
        EXPECT_EQ(TestSupport::CountOf(log.Text(), "Music: cannot play " + c.entry), 1u) << log.Text();
        EXPECT_EQ(TestSupport::CountOf(log.Text(), "CreateSoundBuffer"), 0u) << log.Text();
        if (c.readsWell)
        {
            EXPECT_EQ(Sounding(player), 0) << log.Text();
            EXPECT_GE(counting->calls, 5) << log.Text();
            EXPECT_EQ(TestSupport::CountOf(log.Text(), GetDXErrorName(c.answer)), 1u) << log.Text();
        }
        else
        {
            EXPECT_EQ(Sounding(player), -1);
            EXPECT_EQ(counting->calls, 1) << log.Text();
        }
        player.StopNow();
    }
}

// Every failure line names its entry however long the entry is (a name too
// long for the system's own calls as well): the line starts with the whole
// name, and the log cuts a line too long for it as it cuts every line.
TEST_F(MusicOpeningTest, FailureLinesNameEntriesOfAnyLength)
{
    const struct
    {
        const char* what;
        bool heldOpen;
        const char* before;
        const char* after;
    } kinds[] = {
        {"a file that is not there", false, "Music: cannot play ", ": "},
        {"an open given up", true, "Music: opening ", " took longer than 15 s, given up for now"},
    };
    for (const std::size_t length : {3000u, 5000u, 40000u})
        for (const auto& kind : kinds)
        {
            SCOPED_TRACE(std::string(kind.what) + ", " + std::to_string(length));
            const std::string entry = "Q:\\" + std::string(length, 'n') + ".ogg";
            CMusicPlayer player(&m_timer, &m_timer);
            auto blocking = std::make_shared<CBlockingOpener>(player.GetOpener(), kind.heldOpen ? entry : "");
            player.SetOpener(blocking);
            AddEntries(player, {entry});
            TestSupport::LogCapture log;
            player.Play(false, false);
            const std::string start = kind.before + entry.substr(0, std::min<std::size_t>(entry.size(), 9000));
            const auto named = [&] {
                for (const std::string& line : log.Lines())
                    if (line.rfind(start, 0) == 0)
                        return line;
                return std::string();
            };
            for (int frame = 0; frame < 100 && named().empty(); ++frame)
            {
                if (!kind.heldOpen)
                {
                    ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
                }
                m_timer.Step(0.5);
                player.Update();
            }
            const std::string line = named();
            ASSERT_FALSE(line.empty()) << log.Text().substr(0, 200);
            // The line as the player makes it starts so; the reason may follow.
            const std::string whole = kind.before + entry + kind.after;
            const std::string mark(kLogCutMark, sizeof(kLogCutMark) - 2);  // without its newline
            const bool cut =
                line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
            EXPECT_EQ(cut, whole.size() > kLogTextLimit);
            const std::string kept = cut ? line.substr(0, line.size() - mark.size()) : line;
            const std::size_t common = std::min(kept.size(), whole.size());
            EXPECT_EQ(kept.compare(0, common, whole, 0, common), 0);
            if (!cut)
            {
                EXPECT_GE(kept.size(), whole.size());
            }
            EXPECT_GE(kept.size(), std::min(whole.size(), kLogTextLimit - 64));
        }
}

// ---------------------------------------------------------------- the end

// The player's end does not wait for a graph that never returns from Stop
// (seen under Wine with a damaged MP3): the graph is left behind with a line
// and the program can end. It lets go of the graph once Stop returns.
TEST_F(MusicOpeningTest, TheEndDoesNotWaitForAGraphThatNeverStops)
{
    const CShortStopBound shortBound;
    TestSupport::LogCapture log;
    {
        CMusicPlayer player(&m_timer, &m_timer);
        AddEntries(player, {Song("x.mp3")});
        player.Play(false, false);
        SettleOpen(player);
        ASSERT_EQ(Sounding(player), 0);
        ASSERT_TRUE(player.GetTrack(0)->GetDirectShowObject()->WaitUntilSettled(kWorkerWaitMs));
        m_graph.HoldStop();
        player.Stop(false);
    }
    EXPECT_TRUE(m_graph.StopEntered(0));
    EXPECT_NE(log.Text().find("DirectShowObject: the graph did not stop within 200 ms, left behind\n"),
              std::string::npos)
        << log.Text();
    m_graph.ReleaseStop();
    EXPECT_TRUE(Eventually([&] { return m_graph.RefCount() == 1; }));
    EXPECT_TRUE(Eventually([] { return DirectShowObject::GraphsLeftRunning() == 0; }));
}

// The end, with a graph stuck in its process: the process is ended within
// the stop bound and nothing is left running, so the program ends as usual
// (not through the shortened exit of work left behind).
TEST_F(MusicOpeningTest, TheEndWithAStuckGraphInItsOwnProcessLeavesNothingRunning)
{
    const CShortStopBound shortBound;
    const CHostedDirectShow hosted;
    const int leftBefore = CSoundWorker::LeftRunning();
    TestSupport::LogCapture log;
    {
        CMusicPlayer player(&m_timer, &m_timer);
        AddEntries(player, {Song("stuck.mp3")});
        player.Play(false, false);
        SettleOpen(player);
        ASSERT_EQ(Sounding(player), 0) << log.Text();
        ASSERT_TRUE(player.GetTrack(0)->GetDirectShowObject()->WaitUntilSettled(kWorkerWaitMs));
    }
    EXPECT_NE(log.Text().find("DirectShowObject: the graph did not stop within 200 ms, its process ends once it has\n"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Text().find("left behind"), std::string::npos) << log.Text();
    EXPECT_EQ(CSoundWorker::LeftRunning(), leftBefore);
    EXPECT_EQ(DirectShowObject::GraphsLeftRunning(), 0);
    // Its spare host went with it.
    EXPECT_TRUE(TestSupport::WaitUntil([] { return StandInHosts().empty(); }, kWorkerWaitMs));
}

// The user's end of the run silences a DirectShow track in its host process
// at once: the mute and the stop go down the host's pipe, and the host
// carries both out by itself, while the graph is still the track's (letting
// it go is the end's, which may take seconds). Frames that still come play
// nothing more, judge the stopped track no failure and open nothing.
TEST_F(MusicOpeningTest, SilenceMutesAndStopsATrackInItsHostAtOnce)
{
    const CHostedDirectShow hosted;
    TestSupport::LogCapture log;
    CMusicPlayer player(&m_timer, &m_timer);
    AddEntries(player, {Song("song.mp3"), Song("next.mp3")});
    player.Play(false, false);
    SettleOpen(player);
    ASSERT_EQ(Sounding(player), 0) << log.Text();
    CMusicTrack* track = player.GetTrack(0);
    DirectShowObject* graph = track->GetDirectShowObject();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return graph->GetPosition() > 0.0f; }, kWorkerWaitMs));
    ASSERT_TRUE(graph->WaitUntilSettled(kWorkerWaitMs));
    ASSERT_GT(graph->GetVolume(), 0u);

    player.Silence();
    EXPECT_FALSE(track->IsPlaying());
    ASSERT_TRUE(graph->WaitUntilSettled(kWorkerWaitMs));
    EXPECT_EQ(graph->GetVolume(), 0u);
    EXPECT_EQ(graph->GetState(), DirectShowObject::Stopped);
    EXPECT_NE(log.Text().find("Stand-in graph: Stop\n"), std::string::npos) << log.Text();
    EXPECT_EQ(track->GetDirectShowObject(), graph) << "let go by the end, not here";

    for (int frame = 0; frame < 20; ++frame)
        Frame(player, 1.0);
    EXPECT_EQ(Sounding(player), -1);
    EXPECT_FALSE(player.GetTrack(1)->IsOpen());
    EXPECT_EQ(log.Text().find("Music: "), std::string::npos) << log.Text();
}

// The user's end of the run meets an open's worker in the middle of starting
// its track (held there in the ring's first volume call, past its look at
// the cancel flag): the start and the cancel do not cross. Silence waits for
// the start to end, and mutes and stops what started; nothing sounds after
// it, and frames after it play nothing.
TEST_F(MusicOpeningTest, SilenceAsAnOpenStartsItsTrackLeavesNothingSounding)
{
    CWatchingThreadSystem threads;
    const std::string song = Song("song.ogg");
    TestSupport::LogCapture log;
    CMusicPlayer player(&m_timer, &m_timer);
    AddEntries(player, {song});
    m_device->Shared().HoldNext("SetVolume");
    player.Play(false, false);
    ASSERT_EQ(WaitForSingleObject(m_device->Shared().HeldEvent(), kWorkerWaitMs), WAIT_OBJECT_0);
    // The start goes on once Silence waits for it, or once Silence is over
    // without waiting.
    const DWORD mainThread = GetCurrentThreadId();
    HANDLE silenced = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CTestThread releaser([&] {
        HANDLE handles[] = {threads.LockWaitEvent(), silenced};
        while (!threads.HasWaitedForLock(mainThread) &&
               WaitForMultipleObjects(2, handles, FALSE, kWorkerWaitMs) == WAIT_OBJECT_0)
        {
        }
        m_device->Shared().ReleaseHold();
    });
    player.Silence();
    SetEvent(silenced);
    ASSERT_TRUE(releaser.Join(kWorkerWaitMs));
    CloseHandle(silenced);
    ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    ASSERT_EQ(m_device->Buffers().size(), 1u);
    CFakeSecondaryBuffer* ring = m_device->Buffers().front();
    EXPECT_EQ(ring->Volume(), DSBVOLUME_MIN) << "the started track was not muted";
    for (int frame = 0; frame < 5; ++frame)
    {
        Frame(player, 1.0);
        ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
    }
    EXPECT_FALSE(ring->IsPlaying());
    EXPECT_EQ(ring->Volume(), DSBVOLUME_MIN);
    EXPECT_EQ(Sounding(player), -1);
    EXPECT_EQ(log.Text().find("Music: "), std::string::npos) << log.Text();
}

// A back end let go (a track closed, an open nobody waits for any more) is
// muted before it is stopped: what it still holds as it stops, or sounds
// while its worker comes, is not heard. Each is let go as it plays: a ring,
// whose buffer the test reads; a graph, whose volume at its Stop the test
// reads; and a graph in its host, which says its volume at its Stop.
TEST_F(MusicOpeningTest, ABackEndLetGoIsMutedBeforeItStops)
{
    const struct
    {
        const char* what;
        const char* file;
        bool hosted;
    } cases[] = {
        {"a ring", "song.ogg", false},
        {"a graph", "song.mp3", false},
        {"a graph in its host", "song.mp3", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::optional<CHostedDirectShow> hosted;
        if (c.hosted)
            hosted.emplace();
        const std::string file = Song(c.file);
        TestSupport::LogCapture log;
        std::atomic<long> volumeAtStop{1};
        m_graph.onStop = [&] { volumeAtStop = m_graph.Volume(); };
        auto opener = std::make_shared<CMusicBackendOpener>(std::make_shared<Bass::CLibrary>(), false);
        const auto open = CMusicJob::Open(CMusicTrack::Entry{file, 0, CMusicPlayer::TrackTypeForFile(file)}, nullptr,
                                          opener, CMusicJob::StartAtOnce{});
        ASSERT_TRUE(open->IsStarted());
        ASSERT_EQ(WaitForSingleObject(open->GetHandle(), kWorkerWaitMs), WAIT_OBJECT_0);
        ASSERT_EQ(open->GetOutcome(), CMusicOpener::Outcome::Opened) << open->GetFailure();
        ASSERT_TRUE(open->PlaysAlready());
        CMusicBackend backend = open->TakeBackend();
        const bool ring = backend.ogg != nullptr;
        if (ring)
        {
            ASSERT_TRUE(
                TestSupport::WaitUntil([&] { return backend.ogg->GetStream()->IsPlaying(); }, kWorkerWaitMs));
            ASSERT_TRUE(
                TestSupport::WaitUntil([&] { return m_device->Buffers().back()->IsPlaying(); }, kWorkerWaitMs));
        }
        else
        {
            ASSERT_TRUE(backend.directShow->WaitUntilSettled(kWorkerWaitMs));
            ASSERT_EQ(backend.directShow->GetState(), DirectShowObject::Running);
        }
        m_device->Shared().ClearJournal();
        const auto release = CMusicJob::Release(file, std::move(backend));
        ASSERT_EQ(WaitForSingleObject(release->GetHandle(), kWorkerWaitMs), WAIT_OBJECT_0);
        if (ring)
        {
            const std::vector<std::string> journal = m_device->Shared().Journal();
            const auto stop = std::find(journal.begin(), journal.end(), "Stop");
            ASSERT_NE(stop, journal.end());
            EXPECT_NE(std::find(journal.begin(), stop, "SetVolume"), stop) << "stopped before it was muted";
            EXPECT_EQ(m_device->Buffers().back()->Volume(), DSBVOLUME_MIN);
        }
        else if (!c.hosted)
            EXPECT_EQ(volumeAtStop, DSBVOLUME_MIN);
        else
        {
            EXPECT_NE(log.Text().find("Stand-in graph: stops at volume -10000\n"), std::string::npos) << log.Text();
            EXPECT_EQ(log.Text().find("Stand-in graph: stops at volume 0\n"), std::string::npos) << log.Text();
        }
        m_graph.onStop = nullptr;
    }
}

// An open still in progress at the end is cancelled, not waited for.
TEST_F(MusicOpeningTest, TheEndCancelsAnOpenInProgress)
{
    const std::string song = Song("song.ogg");
    auto blocking = std::make_shared<CBlockingOpener>(nullptr, song);
    TestSupport::LogCapture log;
    {
        CMusicPlayer player(&m_timer, &m_timer);
        player.SetOpener(blocking);
        AddEntries(player, {song});
        player.Play(false, false);
        ASSERT_TRUE(blocking->Entered());
    }
    EXPECT_TRUE(blocking->cancelled);
    EXPECT_EQ(log.Text().find("left behind"), std::string::npos) << log.Text();
}
// The end of the run opens nothing, whatever its last stop meets: a looped
// play that the watchdog stops at that moment does not step the list on to
// the next entry (whose open, stalling, would hold the program's end as long
// as it stalls), nor does an end after the wait between rounds is over. An
// open left running is left behind after the bound, with its line.
TEST_F(MusicOpeningTest, TheEndOfTheRunOpensNothing)
{
    const struct
    {
        const char* what;
        bool watchdogAtTheStop;
    } cases[] = {{"a looped play the watchdog stops at the stop", true},
                 {"the end after the wait between rounds", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string stalling = Song("stalling.ogg");
        CBlockingOptions options;
        options.ignoresCancel = true;  // as a call inside the system
        std::shared_ptr<CBlockingOpener> blocking;
        TestSupport::LogCapture log;
        int callsBeforeTheEnd = 0;
        {
            CMusicPlayer player(&m_timer, &m_timer);
            blocking = std::make_shared<CBlockingOpener>(player.GetOpener(), stalling, options);
            player.SetOpener(blocking);
            if (c.watchdogAtTheStop)
            {
                AddEntries(player, {Song("still.mp3"), stalling});
                player.Play(true, true);
                SettleOpen(player);
                ASSERT_EQ(Sounding(player), 0);
                // Its position stands still: the watchdog's bound is met by
                // the step the stop takes.
                for (int second = 0; second < static_cast<int>(CMusicPlayer::kStallBound); ++second)
                    Frame(player, 1.0);
                ASSERT_EQ(Sounding(player), 0) << log.Text();
                ASSERT_EQ(player.GetState(), WaitForFadeOutPoint);
                m_timer.Step(1.0);
            }
            else
            {
                AddEntries(player, {stalling});
                player.Play(false, false);
                ASSERT_TRUE(blocking->Entered());
                while (log.Text().find("given up") == std::string::npos && m_timer.time < 1000.0)
                {
                    m_timer.Step(0.5);
                    player.Update();
                }
                m_timer.Step(CMusicPlayer::kLongestRetryWait);
            }
            callsBeforeTheEnd = blocking->calls;
            player.Stop(false);
        }
        EXPECT_EQ(blocking->calls, callsBeforeTheEnd);
        const std::size_t leftBehind = TestSupport::CountOf(log.Text(), "did not end within 5000 ms at exit, left behind");
        EXPECT_EQ(leftBehind, static_cast<std::size_t>(callsBeforeTheEnd)) << log.Text();
        blocking->Release();
        if (blocking->calls > 0)
        {
            EXPECT_TRUE(blocking->Left());
        }
    }
}
}  // namespace
