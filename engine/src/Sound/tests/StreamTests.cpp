// Index of this file:
//   fixture
//   the ring
//   plays and stops
//   failed fills
//   rings that ran dry
//   track changes
//   opens
//   volume and pause
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "LogCapture.h"
#include "Sound/DirectSound.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/OggStream.h"
#include "SoundTestSupport.h"
#include "System/ProcessHandles.h"
#include "TestPaths.h"

using namespace SoundTest;

namespace
{
// ---------------------------------------------------------------- fixture

class StreamTest : public FakeSoundFixture
{
protected:
    int Count(const std::string& call)
    {
        const auto journal = m_device->Shared().Journal();
        return static_cast<int>(std::count(journal.begin(), journal.end(), call));
    }

    std::unique_ptr<COggStream> OpenStream(std::uint32_t id, const std::string& name)
    {
        auto stream = std::make_unique<COggStream>();
        EXPECT_TRUE(stream->Init());
        EXPECT_TRUE(stream->Open(id, name));
        return stream;
    }

    // Play, once the worker has started the ring.
    static bool StartPlaying(COggStream& stream, bool loop)
    {
        return stream.Play(loop) && Eventually([&] { return stream.GetStream()->IsPlaying(); });
    }

    // The device has played all that was written but its last sample frame:
    // it keeps pace with the writer without running dry.
    static void CatchUp(CFakeSecondaryBuffer& buffer, DirectSoundStream& ring)
    {
        const std::uint32_t size = ring.GetBufferSize();
        buffer.SetPlayCursor((ring.GetWriteOffset() + size - ring.GetStreamFormat().nBlockAlign) % size);
    }

    // Plays the stream as a device would that keeps pace with the writer:
    // each step the play cursor of a playing ring catches up with the write
    // offset (CatchUp; a stopped ring's cursor stands still), and the worker
    // refills the ring or starts it. Stops when `done` holds, or when a step brings
    // nothing new.
    bool FeedUntil(COggStream& stream, const std::function<bool()>& done)
    {
        DirectSoundStream* ring = stream.GetStream();
        CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
        for (int step = 0; step < 1000; ++step)
        {
            if (done())
                return true;
            const std::uint64_t written = ring->GetTotalWritten();
            const std::uint32_t offset = ring->GetWriteOffset();
            const bool playing = buffer->IsPlaying();
            if (playing)
                CatchUp(*buffer, *ring);
            if (!Eventually([&] {
                    return done() || ring->GetTotalWritten() != written || ring->GetWriteOffset() != offset ||
                           buffer->IsPlaying() != playing;
                }))
                return false;
        }
        return done();
    }
};

// ---------------------------------------------------------------- the ring

TEST_F(StreamTest, FreeSpaceFollowsTheWriteOffsetAndThePlayCursor)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, PcmFormat(2, 44100, 16)));
    CFakeSecondaryBuffer* ring = m_device->LastBuffer();
    const std::uint32_t size = stream.GetBufferSize();
    EXPECT_EQ(size, 3u * 176400);
    EXPECT_EQ(ring->Desc().dwFlags, 0x10182u);
    struct Case
    {
        std::uint32_t written;
        DWORD cursor;
        std::uint32_t free;
    } cases[] = {
        {0, 0, size},                      // an empty ring
        {1000, 0, size - 1000},            // writing ahead of the cursor
        {1000, 5000, 4000},                // the cursor ahead: up to it
        {size - 1000, 0, 1000},            // nearly full
    };
    for (const Case& c : cases)
    {
        DirectSoundStream fresh;
        ASSERT_TRUE(fresh.Create(g_pDS, PcmFormat(2, 44100, 16)));
        std::vector<BYTE> bytes(c.written, 1);
        if (c.written)
        {
            ASSERT_TRUE(fresh.AddSoundData(bytes.data(), c.written));
        }
        m_device->LastBuffer()->SetPlayCursor(c.cursor);
        EXPECT_EQ(fresh.GetAvailableSize(), c.free) << c.written << " " << c.cursor;
    }
}

TEST_F(StreamTest, OversizeWriteIsRefusedAndWritesNothing)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, PcmFormat(1, 8000, 16)));  // a ring of 48000 bytes
    std::vector<BYTE> bytes(30000, 7);
    ASSERT_TRUE(stream.AddSoundData(bytes.data(), 30000));
    m_device->Shared().ClearJournal();
    TestSupport::LogCapture log;
    EXPECT_FALSE(stream.AddSoundData(bytes.data(), 30000));
    EXPECT_NE(log.Text().find("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"), std::string::npos);
    EXPECT_EQ(Count("Lock"), 0);
    EXPECT_EQ(stream.GetWriteOffset(), 30000u);
    EXPECT_EQ(stream.GetTotalWritten(), 30000u);
    EXPECT_FALSE(stream.AddSoundData(nullptr, 10));
    EXPECT_FALSE(stream.AddSoundData(bytes.data(), 0));
}

TEST_F(StreamTest, WritesWrapAroundTheRing)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, PcmFormat(1, 8000, 16)));
    CFakeSecondaryBuffer* ring = m_device->LastBuffer();
    std::vector<BYTE> first(40000, 1), second(10000, 2);
    ASSERT_TRUE(stream.AddSoundData(first.data(), 40000));
    ring->SetPlayCursor(30000);
    ASSERT_TRUE(stream.AddSoundData(second.data(), 10000));
    const std::vector<BYTE> bytes = ring->Bytes();
    EXPECT_EQ(bytes[47999], 2);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1999], 2);
    EXPECT_EQ(bytes[2000], 1);
    EXPECT_EQ(stream.GetWriteOffset(), 2000u);
}

// ---------------------------------------------------------------- plays and stops

// Two blocks are queued before the ring starts, so playback begins without
// waiting for a refill; a one-shot play ends stopped and rewound.
TEST_F(StreamTest, OneShotPlayEndsStoppedAndRewound)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    ASSERT_TRUE(StartPlaying(*stream, false));
    const auto journal = m_device->Shared().Journal();
    const auto play = std::find(journal.begin(), journal.end(), "Play");
    ASSERT_NE(play, journal.end());
    EXPECT_EQ(std::count(journal.begin(), play, "Lock"), 2);
    DirectSoundStream* ring = stream->GetStream();
    // The worker decodes the rest and then pads with silence.
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Draining; }));
    EXPECT_GT(ring->GetTotalWritten(), 66150u * 4);
    // Once the clock says everything written has been played, the watchdog
    // stops the ring and the worker marks the stream stopped.
    m_system.now += 10000;
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_FALSE(ring->IsPlaying());
    EXPECT_TRUE(ring->HasEnded());
    EXPECT_EQ(ring->GetWriteOffset(), 0u);
    EXPECT_EQ(ring->GetTotalWritten(), 0u);
    EXPECT_FALSE(m_device->LastBuffer()->IsPlaying());
}

// The music player counts a track as played once it sees the track's
// position move. A short track (the clock's tick, a chime) is decoded whole
// before its ring has played any of it: a look then finds it at 0, and once
// the ring has played it, at its end, so that however short it is, it
// moved.
TEST_F(StreamTest, PositionOfAShortTrackMovesOnceItsRingHasPlayedIt)
{
    for (const ShortOggSound& sound : kShortOggSounds)
    {
        SCOPED_TRACE(NameOf(sound));
        auto stream = OpenStream(sound.id, sound.name);
        ASSERT_TRUE(StartPlaying(*stream, false));
        ASSERT_TRUE(Eventually([&] { return HoldsTheWholeTrack(*stream); }));
        EXPECT_EQ(stream->GetPosition(), 0.0);
        // The device plays it out in real time.
        m_device->LastBuffer()->SetCursorSpeed(1.0);
        ASSERT_TRUE(Eventually([&] {
            m_system.now += 100;
            return stream->GetState() == COggStream::Stopped;
        }));
        EXPECT_NEAR(stream->GetPosition(), stream->GetDuration(), 1e-6);
    }
}

// A looped stream rewinds its reader at the end of the file and keeps
// feeding the ring: no silence, no end.
TEST_F(StreamTest, LoopedPlayGoesOnPastTheEndOfTheFile)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    ASSERT_TRUE(StartPlaying(*stream, true));
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    DirectSoundStream* ring = stream->GetStream();
    const std::uint32_t fileBytes = 66150u * 4;
    for (int turn = 0; turn < 4; ++turn)
    {
        // The play cursor catches up with the writer: the ring is free.
        CatchUp(*buffer, *ring);
        const std::uint32_t before = ring->GetTotalWritten();
        ASSERT_TRUE(Eventually([&] { return ring->GetTotalWritten() > before; }));
    }
    ASSERT_TRUE(Eventually([&] { return ring->GetTotalWritten() > 2 * fileBytes; }));
    EXPECT_EQ(stream->GetState(), COggStream::PlayingLooped);
    EXPECT_TRUE(ring->IsPlaying());
    EXPECT_EQ(ring->GetTotalWritten() % 4, 0u);
}

// A file longer than the ring whose ring ran dry (decoding fell behind) is
// started again once enough is queued.
TEST_F(StreamTest, RingThatRanDryIsRestarted)
{
    auto stream = OpenStream(202, "");
    ASSERT_TRUE(StartPlaying(*stream, false));
    DirectSoundStream* ring = stream->GetStream();
    ASSERT_TRUE(Eventually([&] { return ring->GetAvailableSize() <= COggStream::kRefillThreshold; }));
    m_system.now += 5000;  // the estimate passes everything written
    ASSERT_TRUE(Eventually([&] { return Count("Play") >= 2; }));
    EXPECT_EQ(stream->GetState(), COggStream::PlayingOnce);
    ASSERT_TRUE(Eventually([&] { return ring->IsPlaying(); }));
}

// Stop and the worker's fills are serialised: after a Stop the ring is empty
// and stays empty, whatever the worker was doing.
TEST_F(StreamTest, StopWhileTheWorkerFillsLeavesAnEmptyRing)
{
    auto stream = OpenStream(202, "");
    DirectSoundStream* ring = stream->GetStream();
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(stream->Play(false));
        if (i % 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(stream->Stop());
        ASSERT_EQ(ring->GetTotalWritten(), 0u) << i;
        ASSERT_EQ(ring->GetWriteOffset(), 0u) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ring->GetTotalWritten(), 0u);
    EXPECT_EQ(stream->GetState(), COggStream::Stopped);
}

// Every play after an end wakes the worker, however soon it follows.
TEST_F(StreamTest, PlayRightAfterAnEndIsNeverLost)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(stream->Play(false));
        ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Draining; })) << i;
        m_system.now += 10000;
        ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; })) << i;
    }
}

// A reader stand-in whose reads and rewinds wait at a gate the test opens,
// as the file of a slow disk or of a share that does not answer would.
class CHeldReader : public CPatternReader
{
public:
    CHeldReader(HANDLE gate, HANDLE held) : CPatternReader(PcmFormat(1, 22050, 16), 160000), m_gate(gate), m_held(held)
    {
    }
    HRESULT Reset() override
    {
        Hold();
        return CPatternReader::Reset();
    }
    HRESULT Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered) override
    {
        Hold();
        return CPatternReader::Read(wanted, destination, delivered);
    }

private:
    void Hold()
    {
        SetEvent(m_held);
        WaitForSingleObject(m_gate, 120000);
    }

    HANDLE m_gate;
    HANDLE m_held;
};

// The main thread's calls never wait for the file: while the worker's read
// of it is held up, a track starts, stops and starts again, and its state,
// position and length are read, all without waiting.
TEST_F(StreamTest, StartAndStopNeverWaitForTheFile)
{
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    COggStream::SetReaderFactory([&] { return std::make_unique<CHeldReader>(gate, held); });
    auto stream = OpenStream(0, "held");
    COggStream::SetReaderFactory(nullptr);
    std::atomic<bool> done{false};
    // The frames' thread: on code that reads on it, it waits at the gate.
    CTestThread frames([&] {
        stream->Play(false);
        if (WaitForSingleObject(held, kWorkerWaitMs) != WAIT_OBJECT_0)
            return;
        stream->Stop();
        stream->Play(true);
        stream->GetPosition();
        stream->GetDuration();
        stream->IsPlaying();
        stream->Stop();
        done = true;
    });
    const bool returned = frames.Join(kWorkerWaitMs);
    SetEvent(gate);
    frames.Join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(done);
    stream.reset();
    CloseHandle(gate);
    CloseHandle(held);
}

// ---------------------------------------------------------------- failed fills

// Ten failed fills end the worker's play as a finished one: the stream no
// longer counts as playing, so whoever waits for its end moves on, and the
// worker serves the next play in full.
TEST_F(StreamTest, TenFailedFillsEndTheWorker)
{
    auto stream = OpenStream(202, "");  // long enough not to run out during the failures
    TestSupport::LogCapture log;
    m_device->Shared().FailNext("Lock", DSERR_GENERIC, 12);  // Play's two blocks and ten more
    ASSERT_TRUE(stream->Play(false));
    ASSERT_TRUE(Eventually([&] { return log.Text().find("OggStream::Run NumFails >= 10\n") != std::string::npos; }))
        << log.Text();
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_FALSE(stream->GetStream()->IsPlaying());
    EXPECT_NE(log.Text().find("m_pSoundBuffer->Lock FAILED: 80004005\n"), std::string::npos);
    m_device->Shared().ClearFailures();
    ASSERT_TRUE(stream->Play(false));
    ASSERT_TRUE(FeedUntil(*stream, [&] { return stream->GetState() == COggStream::Draining; }));
    m_system.now += 20000;
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
    EXPECT_EQ(log.Text().find("NumFails"), log.Text().rfind("NumFails"));
}

// Failed fills count per play: a few in each of many plays never add up to
// an end.
TEST_F(StreamTest, FailedFillsCountPerPlay)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    TestSupport::LogCapture log;
    for (int play = 0; play < 3; ++play)
    {
        SCOPED_TRACE(play);
        ASSERT_TRUE(stream->Play(false));
        m_device->Shared().FailNext("Lock", DSERR_GENERIC, 6);
        ASSERT_TRUE(FeedUntil(*stream, [&] { return stream->GetState() == COggStream::Draining; }));
        m_system.now += 20000;
        ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
    }
    EXPECT_EQ(log.Text().find("OggStream::Run NumFails >= 10\n"), std::string::npos);
}

// A damaged page fails one fill on every pass of a looped play; the play goes
// on however many passes there are.
TEST_F(StreamTest, LoopedPlayOverADamagedPageGoesOn)
{
    auto stream = OpenStream(0, "TONE_DAMAGED_PAGE");
    DirectSoundStream* ring = stream->GetStream();
    const std::uint64_t fileBytes = 8u * 22050 * 2;
    TestSupport::LogCapture log;
    ASSERT_TRUE(stream->Play(true));
    ASSERT_TRUE(FeedUntil(*stream, [&] { return ring->GetTotalWritten() > 12 * fileBytes; }));
    EXPECT_GE(TestSupport::CountOf(log.Text(), "m_pOggStream->Read FAILED"), 11u);
    EXPECT_EQ(log.Text().find("NumFails"), std::string::npos);
    EXPECT_EQ(stream->GetState(), COggStream::PlayingLooped);
    EXPECT_TRUE(ring->IsPlaying());
}

// A looped play that gets nothing out of its reader pass after pass (a stream
// of no samples, or a reader that cannot rewind) ends as a failed play; until
// it does, the worker pauses between its failed fills instead of spinning.
TEST_F(StreamTest, LoopedPlayThatYieldsNothingEnds)
{
    struct CRewindFailingReader : COggSoundRead
    {
        HRESULT Reset() override { return E_FAIL; }
    };
    const struct
    {
        const char* what;
        const char* tone;
        bool rewindFails;
    } cases[] = {
        {"a stream of no samples", "TONE_EMPTY", false},
        {"a reader that cannot rewind", "TONE_MONO", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CWatchingThreadSystem watch;
        if (c.rewindFails)
            COggStream::SetReaderFactory([] { return std::make_unique<CRewindFailingReader>(); });
        auto stream = OpenStream(0, c.tone);
        COggStream::SetReaderFactory(nullptr);
        TestSupport::LogCapture log;
        ASSERT_TRUE(stream->Play(true));
        ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
        EXPECT_NE(log.Text().find("OggStream::Run NumFails >= 10\n"), std::string::npos) << log.Text();
        EXPECT_FALSE(stream->GetStream()->IsPlaying());
        // Every failed fill but the last is followed by a pause.
        EXPECT_GE(watch.Pauses(stream->GetThreadId()), COggStream::kMaxFails - 1);
    }
}

// ---------------------------------------------------------------- rings that ran dry

// Whatever rate and channel count the file has: the worker refills the ring
// as it plays, starts a ring that ran dry again, and plays the file to its
// end.
TEST_F(StreamTest, EveryRateAndChannelCountIsRefilledAndRestarted)
{
    for (int rate : {8000, 11025, 16000, 22050, 44100, 48000})
        for (int channels : {1, 2, 6})
        {
            const std::string tone = "TONE_" + std::to_string(rate) + "_" + std::to_string(channels);
            SCOPED_TRACE(tone);
            auto stream = OpenStream(0, tone);
            DirectSoundStream* ring = stream->GetStream();
            ASSERT_NE(ring, nullptr);
            m_device->Shared().ClearJournal();
            ASSERT_TRUE(StartPlaying(*stream, false));
            // Playback catches up with the writer: the worker refills.
            const std::uint64_t queued = ring->GetTotalWritten();
            CatchUp(*m_device->LastBuffer(), *ring);
            ASSERT_TRUE(Eventually([&] { return ring->GetTotalWritten() > queued; }));
            // The clock passes everything written: the ring ran dry, stops,
            // and starts again once refilled.
            m_system.now += 10000;
            ASSERT_TRUE(Eventually([&] { return Count("Play") >= 2 && ring->IsPlaying(); }));
            EXPECT_TRUE(stream->IsPlaying());
            ASSERT_TRUE(FeedUntil(*stream, [&] { return stream->GetState() == COggStream::Draining; }));
            // Time goes by until the ring has played out.
            ASSERT_TRUE(Eventually([&] {
                m_system.now += 1000;
                return stream->GetState() == COggStream::Stopped;
            }));
        }
}

// Decoding that falls behind playback: the ring runs dry again and again,
// and is started again after each refill, the last one too. The end of the
// track, decoded while the ring stood still, is played, not dropped.
TEST_F(StreamTest, RingThatKeepsRunningDryPlaysTheEndOfTheTrack)
{
    auto stream = OpenStream(0, "TONE_44100_2");
    ASSERT_TRUE(StartPlaying(*stream, false));
    // The play cursor never moves; each time the clock passes what was
    // written, the ring has run dry.
    for (int dry = 0; dry < 20 && stream->GetState() != COggStream::Stopped; ++dry)
    {
        const int plays = Count("Play");
        m_system.now += 10000;
        ASSERT_TRUE(Eventually([&] { return Count("Play") > plays || stream->GetState() == COggStream::Stopped; }));
    }
    ASSERT_EQ(stream->GetState(), COggStream::Stopped);
    const auto journal = m_device->Shared().Journal();
    const auto lastWrite = std::find(journal.rbegin(), journal.rend(), "Lock");
    const auto lastStart = std::find(journal.rbegin(), journal.rend(), "Play");
    EXPECT_LT(lastStart - journal.rbegin(), lastWrite - journal.rbegin());
}

// A looped play whose ring ran dry just as a pass of the file had been read
// (a short clip is read whole by one fill, so that is after every fill)
// rewinds and starts the ring again: a looped play does not end by itself.
TEST_F(StreamTest, LoopedRingThatRanDryAtTheEndOfAPassIsRestarted)
{
    auto stream = OpenStream(0, "TONE_MONO");
    ASSERT_TRUE(StartPlaying(*stream, true));
    for (int dry = 0; dry < 3; ++dry)
    {
        SCOPED_TRACE(dry);
        const int plays = Count("Play");
        m_system.now += 10000;  // the estimate passes everything written
        ASSERT_TRUE(Eventually([&] { return Count("Play") > plays; }));
        EXPECT_EQ(stream->GetState(), COggStream::PlayingLooped);
    }
}

// The ring ran dry so near the end of a one-shot play that the rest of the
// track fits in at once: the ring restarts draining, and what it can sound
// before its watchdog stops it (all it was given, and up to one watchdog
// period more) is the end of the track and then silence, not older audio
// left in the ring.
TEST_F(StreamTest, RingRestartedWhileDrainingHoldsTheEndAndThenSilence)
{
    // A ring of 132300 bytes, which takes 99222 before it runs dry first; the
    // rest of the track then fits in at once.
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    COggStream::SetReaderFactory([&] { return std::make_unique<CPatternReader>(format, 160000); });
    auto stream = OpenStream(0, "pattern");
    COggStream::SetReaderFactory(nullptr);
    DirectSoundStream* ring = stream->GetStream();
    const std::uint32_t full = COggStream::RefillRuleFor(ring->GetBufferSize(), format.nBlockAlign).threshold;
    ASSERT_TRUE(StartPlaying(*stream, false));
    // The play cursor stands still: each time the clock passes what was
    // written into the ring filled as far as it goes, the ring has run dry;
    // the worker refills and restarts it.
    for (int dry = 0; dry < 10 && stream->GetState() != COggStream::Draining; ++dry)
    {
        ASSERT_TRUE(Eventually([&] { return ring->GetAvailableSize() <= full; }));
        const int plays = Count("Play");
        m_system.now += 10000;
        ASSERT_TRUE(Eventually([&] { return Count("Play") > plays || stream->GetState() == COggStream::Stopped; }));
    }
    ASSERT_EQ(stream->GetState(), COggStream::Draining);
    ASSERT_TRUE(Eventually([&] { return ring->IsPlaying(); }));
    // The track's end, written from the start of the ring after the stop, is
    // of the latest reads: older audio and silence are of lower values.
    const std::vector<BYTE> bytes = m_device->LastBuffer()->Bytes();
    const BYTE first = bytes[0];
    ASSERT_NE(first, 0);
    const std::size_t end = std::find_if(bytes.begin(), bytes.end(), [&](BYTE b) { return b < first; }) - bytes.begin();
    ASSERT_LT(end, 160000u);
    const std::size_t period = format.nAvgBytesPerSec * DirectSoundStream::kWatchdogPeriodMs / 1000;
    const std::size_t audible = std::min<std::size_t>(ring->GetTotalWritten() + period, bytes.size());
    ASSERT_GT(audible, end);
    EXPECT_EQ(std::count(bytes.begin() + end, bytes.begin() + audible, 0), audible - end);
}

// A Stop that lands between the worker's decision to start a ring that ran
// dry again and the start: the ring stays silent after the Stop.
TEST_F(StreamTest, StopBeforeARestartLeavesTheRingSilent)
{
    CWatchingThreadSystem watch;
    auto stream = OpenStream(202, "");
    DirectSoundStream* ring = stream->GetStream();
    std::unique_ptr<CTestThread> stopper;
    std::atomic<bool> stopped{false}, hooked{false};
    COggStream::SetRestartHook([&] {
        if (hooked)
            return;
        // The main thread stops the stream now. Where the worker holds the
        // stream's lock here, that Stop waits for it: the hook goes on once
        // the stopper has either stopped the stream or begun that wait.
        watch.ForgetLockWaits();
        stopper = std::make_unique<CTestThread>([&] {
            stream->Stop();
            stopped = true;
        });
        for (int i = 0; i < 6000 && !stopped && !watch.HasWaitedForLock(stopper->Id()); ++i)
            WaitForSingleObject(watch.LockWaitEvent(), 10);
        hooked = true;
    });
    ASSERT_TRUE(StartPlaying(*stream, false));
    ASSERT_TRUE(Eventually([&] { return ring->GetAvailableSize() <= COggStream::kRefillThreshold; }));
    m_system.now += 5000;  // the ring runs dry
    ASSERT_TRUE(Eventually([&] { return hooked.load(); }));
    ASSERT_TRUE(stopper->Join(60000));
    COggStream::SetRestartHook(nullptr);
    // The restart the worker had decided on has been carried out.
    ASSERT_TRUE(Eventually([&] { return Count("Play") >= 2; }));
    EXPECT_EQ(stream->GetState(), COggStream::Stopped);
    EXPECT_FALSE(ring->IsPlaying());
    EXPECT_FALSE(m_device->LastBuffer()->IsPlaying());
}

// 2^32 bytes are 6.76 hours of 44.1 kHz stereo: the counts go on past them,
// and the watchdog still stops the ring when everything written has played.
TEST_F(StreamTest, CountsOutlastThirtyTwoBits)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, PcmFormat(2, 44100, 16)));
    const std::uint32_t size = stream.GetBufferSize();
    const std::vector<BYTE> ring(size, 0);
    // A whole ring each time: the write offset comes back to the play
    // cursor, which stands at 0 meanwhile, so the whole ring is free again.
    const std::uint64_t writes = ((1ull << 32) + size - 1) / size + 1;
    ASSERT_TRUE(stream.AddSoundData(ring.data(), size));
    ASSERT_TRUE(stream.Play());
    for (std::uint64_t i = 1; i < writes; ++i)
        ASSERT_TRUE(stream.AddSoundData(ring.data(), size)) << i;
    const std::uint64_t total = writes * size;
    EXPECT_EQ(stream.GetTotalWritten(), total);
    // The device plays it all but the last second, in one go: its cursor
    // went round the ring thousands of times between two looks.
    m_device->LastBuffer()->SetCursorSpeed(1.0);
    const std::uint64_t totalMs = total * 1000 / 176400;
    m_system.now += static_cast<DWORD>(totalMs - 1000);
    const std::uint64_t played = stream.GetPlayedBytes();
    EXPECT_GT(played, 1ull << 32);
    EXPECT_NEAR(static_cast<double>(played), static_cast<double>((totalMs - 1000) * 176400 / 1000), 4.0);
    EXPECT_TRUE(stream.IsPlaying());
    m_system.now += 2000;
    ASSERT_TRUE(Eventually([&] { return !stream.IsPlaying(); }));
    EXPECT_TRUE(stream.HasEnded());
}
// ---------------------------------------------------------------- track changes

// A track change whose ring was contended on purpose: one thread holds the
// ring's lock (inside a device call that the fake keeps waiting) until a
// second thread has come to take it. True when the second one did wait.
bool ContendedTrackChange(CFakeDirectSound& device, CWatchingThreadSystem& watch)
{
    COggStream stream;
    if (!stream.Init() || !stream.Open(0, "TONE_MONO") || !stream.Play(false))
        return false;
    DirectSoundStream* ring = stream.GetStream();
    const int events = TestSupport::CountOwnHandles(L"Event");
    device.Shared().HoldNext("SetVolume");
    CTestThread holder([&] { ring->SetVolume(50); });
    bool contended = false;
    if (WaitForSingleObject(device.Shared().HeldEvent(), 60000) == WAIT_OBJECT_0)
    {
        watch.ForgetLockWaits();
        CTestThread contender([&] { ring->GetVolume(); });
        // The lock is contended once the contender waits for it, as the lock
        // tells through the thread seam. A lock of the C++ library cannot
        // tell, but makes a Windows event for a wait on it (the contender's,
        // or the worker's, which meets the held lock too): the count shows it.
        for (const DWORD start = GetTickCount(); !contended && GetTickCount() - start < 60000;)
        {
            WaitForSingleObject(watch.LockWaitEvent(), 10);
            contended = watch.HasWaitedForLock(contender.Id()) || TestSupport::CountOwnHandles(L"Event") > events;
        }
        device.Shared().ReleaseHold();
        contender.Join();
    }
    device.Shared().ReleaseHold();
    holder.Join();
    stream.Stop();
    return contended;
}

// Each track's stream objects hold locks that the worker, the ring's
// watchdog and the main thread meet on: contended track changes leave the
// process's events as they were. A leak grows with the changes; an event the
// process makes once does not (the first time some lock that outlives the
// tracks is contended, which on a busy machine may come late). Rounds of
// changes go on until one leaves the count as it found it.
TEST_F(StreamTest, ContendedTrackChangesLeaveNoEventBehind)
{
    CWatchingThreadSystem watch;
    ASSERT_TRUE(ContendedTrackChange(*m_device, watch));  // whatever is made once, made now if it can be
    ASSERT_GT(TestSupport::CountOwnHandles(L"Event"), 0);
    constexpr int kRounds = 4;
    constexpr int kChangesPerRound = 250;
    std::string growth;
    bool steady = false;
    for (int round = 0; round < kRounds && !steady; ++round)
    {
        const int before = TestSupport::CountOwnHandles(L"Event");
        int contended = 0;
        for (int change = 0; change < kChangesPerRound; ++change)
            contended += ContendedTrackChange(*m_device, watch) ? 1 : 0;
        ASSERT_EQ(contended, kChangesPerRound);
        const int grown = TestSupport::CountOwnHandles(L"Event") - before;
        growth += " " + std::to_string(grown);
        steady = grown == 0;
    }
    EXPECT_TRUE(steady) << "events made in each round of " << kChangesPerRound << " changes:" << growth;
}

// ---------------------------------------------------------------- opens

// A stream whose worker or ring watchdog cannot be made (its thread or one of
// its events) refuses to open, says so in one line, and leaves no ring behind
// that would never stop.
TEST_F(StreamTest, StreamWithoutItsThreadsFailsCleanly)
{
    struct Case
    {
        int failThread, failEvent;
        bool initFails;
        const char* line;
    } cases[] = {
        {1, 0, true, "m_pOggStream->Init FAILED, CreateThread returned NULL\n"},
        {0, 1, true, "m_pOggStream->Init FAILED, CreateEvent returned NULL\n"},
        {0, 2, true, "m_pOggStream->Init FAILED, CreateEvent returned NULL\n"},
        {2, 0, false, "DirectSoundStream::Create FAILED, CreateThread returned NULL\n"},
        {0, 4, false, "DirectSoundStream::Create FAILED, CreateEvent returned NULL\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::size_t buffers = m_device->Buffers().size();
        TestSupport::LogCapture log;
        {
            CFailingThreadSystem failing(c.failThread, c.failEvent);
            COggStream stream;
            EXPECT_EQ(stream.Init(), !c.initFails);
            if (!c.initFails)
            {
                EXPECT_FALSE(stream.Open(0, "TONE_MONO"));
            }
            EXPECT_FALSE(stream.Play(false));
            EXPECT_FALSE(stream.IsPlaying());
        }
        EXPECT_EQ(log.Text(), c.line);
        for (std::size_t i = buffers; i < m_device->Buffers().size(); ++i)
            EXPECT_FALSE(m_device->Buffers()[i]->IsPlaying());
    }
}

// A file that cannot be played is refused at its open with the reason, and
// the stream says nothing of its own: its caller names the file in one line
// with that reason.
TEST_F(StreamTest, DamagedFileIsRefusedAtOpen)
{
    TestSupport::ScopedTempDir dir;
    std::string bytes = ResourceBytes("TONE_STEREO");
    bytes.resize(bytes.size() / 3);
    const std::string path = dir.File("cut.ogg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, std::string(50, 'x') + bytes.substr(60)));
    TestSupport::LogCapture log;
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    EXPECT_FALSE(stream.Open(0, path));
    EXPECT_EQ(stream.GetFailure().rfind("no Ogg Vorbis stream in it", 0), 0u) << stream.GetFailure();
    EXPECT_EQ(log.Text(), "");
    EXPECT_FALSE(stream.Play(false));
}

// A header may claim any sample rate. One the device cannot play, below or
// above the range its caps give, fails that track's open with a reason that
// says why; the next track opens and plays as ever.
TEST_F(StreamTest, RateTheDeviceCannotPlayFailsOnlyThatTrack)
{
    TestSupport::ScopedTempDir dir;
    for (std::uint32_t rate : {1u, 99u, 200001u})
    {
        SCOPED_TRACE(rate);
        const std::string path = dir.File("rate-" + std::to_string(rate) + ".ogg");
        ASSERT_TRUE(TestSupport::WriteFileBytes(path, WithHeaderRate(ResourceBytes("TONE_MONO"), rate)));
        const std::size_t buffers = m_device->Buffers().size();
        TestSupport::LogCapture log;
        COggStream refused;
        ASSERT_TRUE(refused.Init());
        EXPECT_FALSE(refused.Open(0, path));
        EXPECT_FALSE(refused.Play(false));
        EXPECT_EQ(refused.GetFailure(),
                  "its rate of " + std::to_string(rate) + " Hz is outside the device's 100 to 200000 Hz");
        EXPECT_EQ(log.Text(), "");
        EXPECT_EQ(m_device->Buffers().size(), buffers);
        auto next = OpenStream(0, "TONE_MONO");
        ASSERT_TRUE(StartPlaying(*next, false));
        EXPECT_TRUE(next->GetStream()->IsPlaying());
    }
}

// ---------------------------------------------------------------- volume and pause

TEST_F(StreamTest, VolumeAndMuteOfTheRing)
{
    auto stream = OpenStream(0, "TONE_MONO");
    DirectSoundStream* ring = stream->GetStream();
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    ASSERT_TRUE(ring->SetVolume(50));
    EXPECT_EQ(buffer->Volume(), -1505);
    ring->ToggleMute();
    EXPECT_EQ(buffer->Volume(), -10000);
    EXPECT_TRUE(ring->SetVolume(25));
    EXPECT_EQ(buffer->Volume(), -10000);
    ring->ToggleMute();
    EXPECT_EQ(buffer->Volume(), -3010);
    EXPECT_EQ(ring->GetVolume(), 25u);
}
}

namespace
{
// Paused and resumed, a looped stream is still looped: it plays on past the
// end of the file, pass after pass, and never drains.
TEST_F(StreamTest, PauseAndResumeKeepTheLoopMode)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    DirectSoundStream* ring = stream->GetStream();
    ASSERT_TRUE(stream->Play(true));
    ASSERT_TRUE(stream->Pause());
    EXPECT_EQ(stream->GetState(), COggStream::PausedLooped);
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_FALSE(ring->IsPlaying());
    ASSERT_TRUE(stream->Resume());
    EXPECT_EQ(stream->GetState(), COggStream::PlayingLooped);
    const std::uint64_t fileBytes = 66150u * 4;
    ASSERT_TRUE(FeedUntil(*stream, [&] { return ring->GetTotalWritten() > 3 * fileBytes; }));
    EXPECT_EQ(stream->GetState(), COggStream::PlayingLooped);
    EXPECT_TRUE(ring->IsPlaying());
    EXPECT_NEAR(stream->GetDuration(), 1.5, 0.001);
}
}
