// Ogg tracks in the music player, as its watchdog sees them: a track plays
// to its end and the next one starts however fast the device plays and
// however long its looks are apart, a short track counts as played, and an
// entry that cannot be opened costs one line however often it is tried.
// The device's clock is the test's; the stream's threads run on real time,
// and each step waits until they have looked at what the step changed.
//
// Index of this file:
//   fixture
//   ends and starts
//   failing entries
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "MusicPlayerTestAccess.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "SoundTestSupport.h"
#include "SteppedTimer.h"
#include "TestPaths.h"

using namespace SoundTest;

namespace
{
// ---------------------------------------------------------------- fixture

class OggTrackTest : public FakeSoundFixture
{
protected:
    void TearDown() override
    {
        COggStream::SetReaderFactory(nullptr);
        FakeSoundFixture::TearDown();
    }

    // A player of two entries, resources of the test program (by id, or by
    // name when the id is 0), whose first one has started: its ring plays.
    static COggStream* StartFirstOfTwo(CMusicPlayer& player, std::uint32_t id, const char* name)
    {
        EXPECT_TRUE(player.AddTrack(name, id, CMusicPlayer::OggTrack, 0, 100));
        EXPECT_TRUE(player.AddTrack("TONE_STEREO", 0, CMusicPlayer::OggTrack, 0, 100));
        player.Play(false, false);
        SettleOpen(player);
        COggStream* stream = player.GetTrack(0)->GetOggStream();
        EXPECT_NE(stream, nullptr);
        if (stream)
        {
            EXPECT_TRUE(Eventually([&] { return stream->GetStream()->IsPlaying(); }));
        }
        return stream;
    }

    // The device plays on for `ms` of its clock (the player's timer moves as
    // far); then, while the track plays, the ring's watchdog and the stream's
    // worker each look twice at what that changed (their pauses cut short:
    // their time is the test's), and the player takes a frame. A track that ended meanwhile is left for the test to look at:
    // the frame that sees its end lets it go and opens the next.
    void Step(CMusicPlayer& player, COggStream& stream, DWORD ms)
    {
        const DWORD watchdog = stream.GetStream()->GetThreadId();
        const DWORD worker = stream.GetThreadId();
        const int looks = m_watch.Pauses(watchdog);
        const int passes = m_watch.Pauses(worker);
        m_system.now += ms;
        m_timer.Step(ms / 1000.0);
        ASSERT_TRUE(m_watch.HurryUntil([&] {
            return !stream.IsPlaying() || (m_watch.Pauses(watchdog) >= looks + 2 && m_watch.Pauses(worker) >= passes + 2);
        }));
        if (stream.IsPlaying())
            player.Update();
    }

    // Lines that the list as a whole logs after a round in which nothing
    // played are not about one entry.
    static std::vector<std::string> EntryLines(const TestSupport::LogCapture& log)
    {
        std::vector<std::string> lines = log.Lines();
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) {
                                       return line.rfind("Music: no entry of the playlist could be played", 0) == 0;
                                   }),
                    lines.end());
        return lines;
    }

    CWatchingThreadSystem m_watch;
    TestSupport::CSteppedTimer m_timer;
};

// ---------------------------------------------------------------- ends and starts

// A device may play faster than real time (the null device of the test
// sessions plays 3.7 times as fast), and a starved process sees its cursor
// go round a whole ring between two looks. Either way the track ends once
// the cursor has passed its end, not before; its position follows what has
// been played, its last seconds too; and the next track starts with no line
// about the first.
TEST_F(OggTrackTest, TrackEndsOnceTheCursorPassesItsEndAndTheNextStarts)
{
    const struct
    {
        const char* what;
        double speed;  // of the cursor, to the clock
        DWORD stepMs;  // of the clock between looks
        bool exact;    // the cursor never goes round the ring unseen
    } cases[] = {
        {"a device in real time", 1.0, 500, true},
        {"a device four times as fast", 4.0, 200, true},
        {"a whole ring and more between looks", 1.0, 3500, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMusicPlayer player(&m_timer, &m_timer);
        TestSupport::LogCapture log;
        COggStream* first = StartFirstOfTwo(player, 0, "TONE_8000_1");  // 8 s: a ring of 48000 bytes holds 3
        ASSERT_NE(first, nullptr);
        const double length = first->GetDuration();
        m_device->LastBuffer()->SetCursorSpeed(c.speed);
        double played = 0.0;  // seconds the device has played
        for (int step = 0; step < 200 && first->IsPlaying(); ++step)
        {
            const double before = first->GetPosition();
            Step(player, *first, c.stepMs);
            played += c.speed * c.stepMs / 1000.0;
            if (!first->IsPlaying())
                break;
            const double position = first->GetPosition();
            // Where the listener is, not where the decoder is.
            if (before < length)
            {
                EXPECT_GT(position, before) << played;
            }
            if (c.exact)
            {
                EXPECT_LT(played, length + 3.0 + c.speed * c.stepMs / 1000.0);
                EXPECT_NEAR(position, std::min(played, length), 0.01) << played;
            }
        }
        // Not before the end: the tail of the track is not cut. Nor long
        // after it: once the cursor has passed the last of the audio, not
        // the silence after it, the track is over.
        EXPECT_GE(played + 1e-9, c.exact ? length : 0.0);
        if (c.exact)
        {
            EXPECT_LT(played, length + c.speed * c.stepMs / 1000.0 + 1e-9);
        }
        ASSERT_FALSE(first->IsPlaying()) << played;
        player.Update();
        SettleOpen(player);
        EXPECT_EQ(player.GetPlayingIndex(), 1);
        EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
        EXPECT_EQ(log.Text(), "");
    }
}

// A short track (the clock's tick, a chime, a system sound) is decoded
// whole before its ring has played any of it. It counts as played once the
// ring has played it: no line, and the next track starts.
TEST_F(OggTrackTest, ShortTrackDecodedBeforeItsRingPlaysCountsAsPlayed)
{
    for (const ShortOggSound& sound : kShortOggSounds)
    {
        SCOPED_TRACE(NameOf(sound));
        CMusicPlayer player(&m_timer, &m_timer);
        TestSupport::LogCapture log;
        COggStream* first = StartFirstOfTwo(player, sound.id, sound.name);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(Eventually([&] { return HoldsTheWholeTrack(*first); }));
        player.Update();
        m_device->LastBuffer()->SetCursorSpeed(1.0);
        for (int step = 0; step < 100 && first->IsPlaying(); ++step)
            Step(player, *first, 250);
        ASSERT_FALSE(first->IsPlaying());
        player.Update();
        SettleOpen(player);
        EXPECT_EQ(player.GetPlayingIndex(), 1);
        EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
        EXPECT_EQ(log.Text(), "");
    }
}

// A one-track list of a short Ogg (a chime, a jingle): the track begins
// again as soon as its audio has played, not after the silence its ring
// holds after it, and with no line: each play's ring stops within a look of
// the watchdog once the cursor has passed the end of the audio.
TEST_F(OggTrackTest, AOneTrackListOfAShortOggBeginsAgainAtTheEndOfItsAudio)
{
    CMusicPlayer player(&m_timer, &m_timer);
    TestSupport::LogCapture log;
    ASSERT_TRUE(player.AddTrack("TONE_STEREO", 0, CMusicPlayer::OggTrack, 0, 100));
    player.Play(false, false);
    constexpr DWORD kStepMs = 2 * DirectSoundStream::kWatchdogPeriodMs;
    for (int play = 0; play < 3; ++play)
    {
        SCOPED_TRACE(play);
        SettleOpen(player);
        COggStream* stream = player.GetTrack(0)->GetOggStream();
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(Eventually([&] { return stream->GetStream()->IsPlaying(); }));
        const double length = stream->GetDuration();
        m_device->LastBuffer()->SetCursorSpeed(1.0);
        double played = 0.0;  // seconds the device has played
        while (stream->IsPlaying() && played < length + 5.0)
        {
            Step(player, *stream, kStepMs);
            played += kStepMs / 1000.0;
        }
        EXPECT_GE(played + 1e-9, length);
        EXPECT_LT(played, length + 2 * kStepMs / 1000.0 + 1e-9);
        player.Update();
    }
    EXPECT_EQ(log.Text(), "");
}

// A song that a busy machine plays slower than real time (the device takes
// its samples late and leaves holes between them, as Wine's mixer does when
// starved) is no song that plays on past its end: the watchdog counts what
// the song played, not the time that went by, and the song ends as it
// should, without a line, long after the watchdog's bound in real time.
TEST_F(OggTrackTest, ASongStretchedByABusyMachineIsNoFailure)
{
    CMusicPlayer player(&m_timer, &m_timer);
    TestSupport::LogCapture log;
    COggStream* first = StartFirstOfTwo(player, 0, "TONE_8000_1");  // 8 s
    ASSERT_NE(first, nullptr);
    const double length = first->GetDuration();
    m_device->LastBuffer()->SetCursorSpeed(0.2);
    double seconds = 0.0;  // of real time
    while (first->IsPlaying() && seconds < 5 * length + 60.0)
    {
        Step(player, *first, 1000);
        seconds += 1.0;
    }
    EXPECT_GT(seconds, length + CMusicPlayer::kLeastOverrun);
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_NEAR(first->GetPosition(), length, 0.01);
    player.Update();
    SettleOpen(player);
    EXPECT_EQ(player.GetPlayingIndex(), 1);
    EXPECT_EQ(log.Text(), "");
}

// ---------------------------------------------------------------- failing entries

// A reader stand-in whose opens hang (a disk that does not answer) until
// the test lets each go on, after the player has given up on it.
class CStallingReader : public COggSoundRead
{
public:
    CStallingReader(HANDLE entered, HANDLE gate) : m_entered(entered), m_gate(gate) {}

    HRESULT Open(WORD resourceId, const std::string& name) override
    {
        SetEvent(m_entered);
        WaitForSingleObject(m_gate, kWorkerWaitMs);
        return COggSoundRead::Open(resourceId, name);
    }

private:
    HANDLE m_entered;
    HANDLE m_gate;
};

// An Ogg entry that cannot be played is named in one line with the reason:
// the back end's own lines about the same failure do not repeat it, and an
// open that stalls and is given up, attempt after attempt, adds nothing.
TEST_F(OggTrackTest, AFailingEntryCostsOneLine)
{
    TestSupport::ScopedTempDir dir;
    std::string noise(64 * 1024, '\0');
    unsigned seed = 12345;
    for (char& byte : noise)
    {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("empty.ogg"), ""));
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("noise.ogg"), noise));
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("slow.ogg"), WithHeaderRate(ResourceBytes("TONE_MONO"), 1)));
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("stalling.ogg"), ResourceBytes("TONE_MONO")));
    ASSERT_TRUE(CreateDirectoryA(dir.File("folder.ogg").c_str(), nullptr));
    HANDLE entered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE gate = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const struct
    {
        std::string entry;
        const char* line;  // the start of the one line
        bool stalls;
    } cases[] = {
        {dir.File("gone.ogg"), "Music: cannot play ", false},
        {dir.File("empty.ogg"), "Music: cannot play ", false},
        {dir.File("noise.ogg"), "Music: cannot play ", false},
        {dir.File("folder.ogg"), "Music: cannot play ", false},
        {"CON", "Music: cannot play ", false},
        {dir.File("slow.ogg"), "Music: cannot play ", false},
        {dir.File("stalling.ogg"), "Music: opening ", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        ResetEvent(gate);
        if (c.stalls)
            COggStream::SetReaderFactory([&] { return std::make_unique<CStallingReader>(entered, gate); });
        std::unique_ptr<TestSupport::LogCapture> log;
        int attempts = 0;
        {
            CMusicPlayer player(&m_timer, &m_timer);
            log = std::make_unique<TestSupport::LogCapture>();
            ASSERT_TRUE(player.AddTrack(c.entry, 0, CMusicPlayer::OggTrack, 0, 100));
            player.Play(false, false);
            double enteredAt = -1.0;
            for (double t = 0.0; t < 200.0; t += 1.0)
            {
                // An open under way comes to the reader, where it is held.
                const bool opening = c.stalls && enteredAt < 0.0 && !player.WaitForOpen(0);
                if (WaitForSingleObject(entered, opening ? kWorkerWaitMs : 0) == WAIT_OBJECT_0)
                {
                    ++attempts;
                    enteredAt = m_timer.time;
                }
                // An open held up is let go on once the player has given up on it.
                if (enteredAt >= 0.0 && m_timer.time > enteredAt + CMusicPlayer::kOpenBound + 1.0)
                {
                    SetEvent(gate);
                    enteredAt = -1.0;
                }
                // The opens given up on have ended, but for the one held.
                if (enteredAt < 0.0)
                {
                    ASSERT_TRUE(WaitForLetGoWork(player, kWorkerWaitMs));
                }
                if (!c.stalls)
                {
                    ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
                }
                m_timer.Step(1.0);
                player.Update();
            }
            SetEvent(gate);
        }
        COggStream::SetReaderFactory(nullptr);
        const std::vector<std::string> lines = EntryLines(*log);
        ASSERT_EQ(lines.size(), 1u) << log->Text();
        EXPECT_EQ(lines[0].rfind(c.line + c.entry, 0), 0u) << lines[0];
        if (c.stalls)
        {
            EXPECT_GE(attempts, 3);
        }
    }
    CloseHandle(entered);
    CloseHandle(gate);
}
}  // namespace
