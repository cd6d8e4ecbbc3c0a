// The music player's opening of tracks away from the main thread: frames go
// on while an open is held up, an open that takes too long is given up, a
// list that cannot play is tried again after growing waits at a cost of a
// few attempts and log lines an hour, and the player's end is bounded when a
// graph never stops. Time is the player's own stepped timer; the workers run
// on real time and the tests wait on them with generous limits.
#include <gtest/gtest.h>

#include <windows.h>

#include <vfwmsgs.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeFilterGraph.h"
#include "LogCapture.h"
#include "Sound/DirectShowObject.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Sound/Workers/MusicOpener.h"
#include "SoundTestSupport.h"
#include "SteppedTimer.h"
#include "TestPaths.h"

using namespace SoundTest;

namespace
{
constexpr double kFrameSeconds = 0.04;  // 25 frames a second

// The system's own opener, counting the opens that reach it.
class CCountingOpener : public CMusicOpener
{
public:
    explicit CCountingOpener(std::shared_ptr<CMusicOpener> inner) : m_inner(std::move(inner)) {}

    Outcome Open(const CMusicTrack::Entry& entry, const CancelFlag& cancel, CMusicBackend& backend) override
    {
        ++calls;
        return m_inner->Open(entry, cancel, backend);
    }

    std::atomic<int> calls{0};

private:
    std::shared_ptr<CMusicOpener> m_inner;
};

// Holds up the open of one entry until the test releases it (then opens it
// for real) or the player gives up on it (its cancel flag, as the Ogg reader
// honours it). Every other entry is opened at once by the system's opener.
class CBlockingOpener : public CMusicOpener
{
public:
    CBlockingOpener(std::shared_ptr<CMusicOpener> inner, std::string blocked)
        : m_inner(std::move(inner)),
          m_blocked(std::move(blocked)),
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

    Outcome Open(const CMusicTrack::Entry& entry, const CancelFlag& cancel, CMusicBackend& backend) override
    {
        if (entry.name != m_blocked)
            return m_inner->Open(entry, cancel, backend);
        ++calls;
        SetEvent(m_entered);
        Outcome outcome = Outcome::Failed;
        // The limit only keeps a broken player from hanging the test run.
        for (int slice = 0; slice < 2400; ++slice)
        {
            if (WaitForSingleObject(m_gate, 50) == WAIT_OBJECT_0)
            {
                outcome = m_inner->Open(entry, cancel, backend);
                break;
            }
            if (cancel && cancel->load())
            {
                cancelled = true;
                break;
            }
        }
        SetEvent(m_left);
        return outcome;
    }

    void Release() { SetEvent(m_gate); }
    bool Entered() const { return WaitForSingleObject(m_entered, kOpenSettles) == WAIT_OBJECT_0; }
    bool Left() const { return WaitForSingleObject(m_left, kOpenSettles) == WAIT_OBJECT_0; }

    std::atomic<int> calls{0};
    std::atomic<bool> cancelled{false};

private:
    std::shared_ptr<CMusicOpener> m_inner;
    std::string m_blocked;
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
        ASSERT_TRUE(player.WaitForOpen(kOpenSettles));
        m_timer.Step(seconds);
        player.Update();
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
};

// Entries that exist, or did, but cannot be opened: an empty and a damaged
// Ogg, a text file named .wav, a folder named .ogg, a file on a drive that is
// gone, a format nothing decodes. An hour of frames tries each once (its
// file never changes), logs each one's errors once, and otherwise costs one
// line a round, the rounds growing apart up to the longest wait.
TEST_F(MusicOpeningTest, AListThatCannotPlayCostsAFewAttemptsAndLinesAnHour)
{
    TestSupport::WriteFileBytes(m_dir.File("empty.ogg"), "");
    TestSupport::WriteFileBytes(m_dir.File("damaged.ogg"), std::string(5000, 'j'));
    TestSupport::WriteFileBytes(m_dir.File("text.wav"), "not a sound\r\n");
    TestSupport::WriteFileBytes(m_dir.File("tune.xyz"), std::string(3000, 'x'));
    ASSERT_TRUE(CreateDirectoryA(m_dir.File("folder.ogg").c_str(), nullptr));
    const std::vector<std::string> entries = {m_dir.File("empty.ogg"),  m_dir.File("damaged.ogg"),
                                              m_dir.File("text.wav"),   m_dir.File("folder.ogg"),
                                              "Q:\\gone\\song.ogg",     m_dir.File("tune.xyz")};
    m_graph.Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER, 1000000);
    CMusicPlayer player(&m_timer);
    auto counting = std::make_shared<CCountingOpener>(player.GetOpener());
    player.SetOpener(counting);
    AddEntries(player, entries);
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
    EXPECT_EQ(counting->calls, static_cast<int>(entries.size()));
    // Each entry's own lines (the layers below say why it failed) once.
    EXPECT_LE(text.size(), static_cast<std::size_t>(rounds) + 2 * entries.size()) << log.Text();
}

// A file that is missing, as on a drive that was removed, plays by itself
// once it is back, within the longest wait however long it was gone.
TEST_F(MusicOpeningTest, AFileThatComesBackPlaysWithinTheLongestWait)
{
    for (const double gone : {1.0, 1000.0, 4000.0})
    {
        SCOPED_TRACE(gone);
        const std::string path = m_dir.File("back.ogg");
        DeleteFileA(path.c_str());
        CMusicPlayer player(&m_timer);
        AddEntries(player, {path});
        player.Play(false, false);
        const double start = m_timer.time;
        while (m_timer.time - start < gone)
            Frame(player, 0.5);
        ASSERT_EQ(Sounding(player), -1);
        Song("back.ogg");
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
    CMusicPlayer player(&m_timer);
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
        player.GetTrack(static_cast<std::size_t>(index))->Stop();  // as if it had played to its end
        endedAt = m_timer.time;
    }
    EXPECT_EQ(played, (std::vector<int>{1, 4, 1, 4, 1, 4}));
    EXPECT_EQ(log.Text().find("Music: no entry"), std::string::npos);
}

// While a track's open is held up the frames go on: Update returns, volume
// and mute changes are taken, nothing plays; once the open ends the track
// plays at the volume set meanwhile.
TEST_F(MusicOpeningTest, FramesGoOnWhileAnOpenIsHeldUp)
{
    const std::string song = Song("song.ogg");
    CMusicPlayer player(&m_timer);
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
// cancel flag set, and the list goes on; the entry is not opened again while
// its file stays as it was.
TEST_F(MusicOpeningTest, AnOpenThatTakesTooLongIsGivenUp)
{
    const std::string slow = Song("slow.ogg");
    CMusicPlayer player(&m_timer);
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
    // Round two: the slow entry is passed over, the good one plays again.
    player.GetTrack(1)->Stop();
    for (int frame = 0; frame < 20 && Sounding(player) != 1; ++frame)
        Frame(player);
    player.GetTrack(1)->Stop();
    for (int frame = 0; frame < 20 && Sounding(player) != 1; ++frame)
        Frame(player);
    EXPECT_EQ(Sounding(player), 1);
    EXPECT_EQ(blocking->calls, 1);
    const std::string line = "Music: opening " + slow + " took longer than 15 s, given up\n";
    EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find(line), log.Text().rfind(line));
}

// The player's end does not wait for a graph that never returns from Stop
// (seen under Wine with a damaged MP3): the graph is left behind with a line
// and the program can end. It lets go of the graph once Stop returns.
TEST_F(MusicOpeningTest, TheEndDoesNotWaitForAGraphThatNeverStops)
{
    struct ShortBound
    {
        ShortBound() { DirectShowObject::SetStopBound(200); }
        ~ShortBound() { DirectShowObject::SetStopBound(DirectShowObject::kDefaultStopBound); }
    } shortBound;
    TestSupport::LogCapture log;
    {
        CMusicPlayer player(&m_timer);
        AddEntries(player, {m_dir.File("x.mp3")});
        player.Play(false, false);
        SettleOpen(player);
        ASSERT_EQ(Sounding(player), 0);
        ASSERT_TRUE(player.GetTrack(0)->GetDirectShowObject()->WaitUntilSettled(kOpenSettles));
        m_graph.HoldStop();
        player.Stop(false);
    }
    EXPECT_TRUE(m_graph.StopEntered(0));
    EXPECT_NE(log.Text().find("DirectShowObject: the graph did not stop within 200 ms, left behind\n"),
              std::string::npos)
        << log.Text();
    m_graph.ReleaseStop();
    EXPECT_TRUE(Eventually([&] { return m_graph.RefCount() == 1; }));
}

// An open still in progress at the end is cancelled, not waited for.
TEST_F(MusicOpeningTest, TheEndCancelsAnOpenInProgress)
{
    const std::string song = Song("song.ogg");
    auto blocking = std::make_shared<CBlockingOpener>(nullptr, song);
    TestSupport::LogCapture log;
    {
        CMusicPlayer player(&m_timer);
        player.SetOpener(blocking);
        AddEntries(player, {song});
        player.Play(false, false);
        ASSERT_TRUE(blocking->Entered());
    }
    EXPECT_TRUE(blocking->cancelled);
    EXPECT_EQ(log.Text().find("left behind"), std::string::npos) << log.Text();
}
}  // namespace
