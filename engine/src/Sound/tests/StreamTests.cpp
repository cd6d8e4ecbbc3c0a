// Index of this file:
//   fixture
//   the ring
//   plays and stops
//   failed fills
//   writers that fall behind
//   track changes
//   opens
//   volume and pause
//   the sound device going and coming back
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "Sound/DirectSound.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/OggStream.h"
#include "Sound/Workers/SoundWorker.h"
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

// A ring that plays: the free space is what the cursor has played of what
// was written. A cursor that passed the last write (the writer fell behind)
// leaves the whole ring free, and the next write goes where the cursor is.
TEST_F(StreamTest, FreeSpaceFollowsTheWriteOffsetAndThePlayCursor)
{
    const std::uint32_t size = 3u * 176400;
    struct Case
    {
        std::uint32_t written;
        DWORD cursor;
        std::uint32_t free;
        std::uint32_t writeOffset;
    } cases[] = {
        {0, 0, size, 0},                        // an empty ring
        {1000, 0, size - 1000, 1000},           // writing ahead of the cursor
        {1000, 600, size - 400, 1000},          // the cursor has played some
        {size - 1000, 0, 1000, size - 1000},    // nearly full
        {1000, 5000, size, 5000},               // the cursor passed the writes: a hole
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.written << " " << c.cursor);
        DirectSoundStream fresh;
        ASSERT_TRUE(fresh.Create(g_pDS, PcmFormat(2, 44100, 16)));
        EXPECT_EQ(fresh.GetBufferSize(), size);
        EXPECT_EQ(m_device->LastBuffer()->Desc().dwFlags, 0x10182u);
        std::vector<BYTE> bytes(c.written, 1);
        if (c.written)
        {
            ASSERT_TRUE(fresh.AddSoundData(bytes.data(), c.written));
        }
        ASSERT_TRUE(fresh.Play());
        m_device->LastBuffer()->SetPlayCursor(c.cursor);
        EXPECT_EQ(fresh.GetAvailableSize(), c.free);
        EXPECT_EQ(fresh.GetWriteOffset(), c.writeOffset);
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

// Writes wrap round the end of the ring; what lies between the last write
// and the cursor, audio of the round before, is silenced.
TEST_F(StreamTest, WritesWrapAroundTheRing)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, PcmFormat(1, 8000, 16)));
    CFakeSecondaryBuffer* ring = m_device->LastBuffer();
    std::vector<BYTE> first(40000, 1), second(10000, 2);
    ASSERT_TRUE(stream.AddSoundData(first.data(), 40000));
    ASSERT_TRUE(stream.Play());
    ring->SetPlayCursor(30000);
    ASSERT_TRUE(stream.AddSoundData(second.data(), 10000));
    const std::vector<BYTE> bytes = ring->Bytes();
    EXPECT_EQ(bytes[47999], 2);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1999], 2);
    EXPECT_EQ(bytes[2000], 0);
    EXPECT_EQ(bytes[29999], 0);
    EXPECT_EQ(bytes[30000], 1);
    EXPECT_EQ(stream.GetWriteOffset(), 2000u);
}

// Bytes of the ring from one offset to another, going round its end.
std::vector<BYTE> RingBytes(const std::vector<BYTE>& ring, std::uint32_t from, std::uint32_t to)
{
    std::vector<BYTE> out;
    for (std::uint32_t at = from; at != to; at = (at + 1) % ring.size())
        out.push_back(ring[at]);
    return out;
}

bool AllSilent(const std::vector<BYTE>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](BYTE b) { return b == 0; });
}

// A writer that falls behind (a starved process): whatever the cursor plays
// beyond the last write is silence, never the audio of a round before (the
// fake's buffers start full of it), and the writer goes on from where the
// cursor is, so that the listener hears a hole, never a repeat. The hole is
// no part of what was played. Each case lets the cursor run that far past
// the last write.
TEST_F(StreamTest, WriterThatFellBehindLeavesAHoleNeverARepeat)
{
    const WAVEFORMATEX format = PcmFormat(1, 8000, 16);  // a ring of 48000 bytes
    for (const DWORD past : {2u, 4000u, 30000u})
    {
        SCOPED_TRACE(past);
        DirectSoundStream stream;
        ASSERT_TRUE(stream.Create(g_pDS, format));
        CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
        std::vector<BYTE> audio(8000, 1);
        ASSERT_TRUE(stream.AddSoundData(audio.data(), 8000));
        ASSERT_TRUE(stream.Play());
        // Played and written as the device goes: round the ring and on.
        for (std::uint32_t turn = 0; turn < 8; ++turn)
        {
            buffer->SetPlayCursor((stream.GetWriteOffset() + 48000 - 2000) % 48000);
            std::fill(audio.begin(), audio.end(), static_cast<BYTE>(turn + 2));
            ASSERT_TRUE(stream.AddSoundData(audio.data(), 8000));
        }
        // All the cursor can reach before the queued audio (2000 + 8000
        // bytes) runs out and after it is silent.
        const std::uint32_t offset = stream.GetWriteOffset();
        const DWORD cursor = buffer->PlayCursor();
        EXPECT_TRUE(AllSilent(RingBytes(buffer->Bytes(), offset, cursor)));
        const std::uint64_t heard = stream.GetPlayedAudio();
        // The writer is held up while the cursor runs past the last write.
        const DWORD beyond = (offset + past) % 48000;
        buffer->SetPlayCursor(beyond);
        EXPECT_EQ(stream.GetAvailableSize(), 48000u);
        EXPECT_EQ(stream.GetWriteOffset(), beyond);
        EXPECT_EQ(stream.GetSkippedBytes(), past);
        EXPECT_EQ(stream.GetPlayedAudio(), heard + 10000);  // the queued audio, not the hole
        std::fill(audio.begin(), audio.end(), 99);
        ASSERT_TRUE(stream.AddSoundData(audio.data(), 8000));
        const std::vector<BYTE> bytes = buffer->Bytes();
        EXPECT_EQ(RingBytes(bytes, beyond, (beyond + 8000) % 48000), std::vector<BYTE>(8000, 99));
        EXPECT_TRUE(AllSilent(RingBytes(bytes, (beyond + 8000) % 48000, beyond)));
    }
}

// 2^32 bytes are 6.76 hours of 44.1 kHz stereo: the counts go on past them,
// and the watchdog still stops the ring once the cursor has passed the end
// of the audio.
TEST_F(StreamTest, CountsOutlastThirtyTwoBits)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, PcmFormat(2, 44100, 16)));
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    const std::uint32_t half = stream.GetBufferSize() / 2;
    const std::vector<BYTE> audio(half, 1);
    // Half a ring each time, while the device plays half a ring: the ring
    // never runs dry and never overflows.
    const std::uint64_t writes = (1ull << 32) / half + 2;
    ASSERT_TRUE(stream.AddSoundData(audio.data(), half));
    ASSERT_TRUE(stream.Play());
    buffer->SetCursorSpeed(1.0);
    for (std::uint64_t i = 1; i < writes; ++i)
    {
        m_system.now += 1500;
        ASSERT_TRUE(stream.AddSoundData(audio.data(), half)) << i;
    }
    const std::uint64_t total = writes * half;
    EXPECT_EQ(stream.GetTotalWritten(), total);
    EXPECT_GT(stream.GetPlayedBytes(), 1ull << 32);
    EXPECT_EQ(stream.GetPlayedAudio(), total - half);
    ASSERT_TRUE(stream.AddSilence());
    EXPECT_TRUE(stream.IsPlaying());
    m_system.now += 1600;
    ASSERT_TRUE(Eventually([&] { return !stream.IsPlaying(); }));
    EXPECT_TRUE(stream.HasEnded());
    EXPECT_EQ(stream.GetPlayedAudio(), total);
}

// ---------------------------------------------------------------- plays and stops

// Two blocks are queued before the ring starts, so playback begins without
// waiting for a refill, and the rest of the ring is silent. A one-shot play
// ends stopped and rewound once the cursor has passed its audio, not the
// silence after it: a short track starts again within the time a change
// takes.
TEST_F(StreamTest, OneShotPlayEndsStoppedAndRewound)
{
    const WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    COggStream::SetReaderFactory([&] { return std::make_unique<CPatternReader>(format, 3 * 40960); });
    auto stream = OpenStream(0, "pattern");
    COggStream::SetReaderFactory(nullptr);
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    m_device->Shared().HoldNext("Play");
    ASSERT_TRUE(stream->Play(false));
    ASSERT_EQ(WaitForSingleObject(m_device->Shared().HeldEvent(), kWorkerWaitMs), WAIT_OBJECT_0);
    const std::vector<BYTE> atStart = buffer->Bytes();
    m_device->Shared().ReleaseHold();
    EXPECT_EQ(RingBytes(atStart, 0, 40960), std::vector<BYTE>(40960, 1));
    EXPECT_EQ(RingBytes(atStart, 40960, 81920), std::vector<BYTE>(40960, 2));
    EXPECT_TRUE(AllSilent(RingBytes(atStart, 81920, 0)));
    DirectSoundStream* ring = stream->GetStream();
    // The worker reads the rest and marks the end.
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Draining; }));
    EXPECT_GE(ring->GetTotalWritten(), 3u * 40960);
    // The device plays in real time: once its cursor has passed the audio
    // (0.7 s), the watchdog stops the ring and the worker marks the stream
    // stopped.
    buffer->SetCursorSpeed(1.0);
    m_system.now += 700;
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_FALSE(ring->IsPlaying());
    EXPECT_TRUE(ring->HasEnded());
    EXPECT_EQ(ring->GetPlayedAudio(), 3u * 40960);
    EXPECT_EQ(ring->GetWriteOffset(), 0u);
    EXPECT_EQ(ring->GetTotalWritten(), 0u);
    EXPECT_FALSE(buffer->IsPlaying());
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
    m_device->LastBuffer()->SetCursorSpeed(1.0);
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(stream->Play(false));
        ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Draining; })) << i;
        // The clock goes on until the ring has played its end: on a busy
        // machine the writer may write that end only after the first step,
        // ahead of a cursor that a clock standing still would hold there.
        m_system.now += 10000;
        ASSERT_TRUE(Eventually([&] {
            m_system.now += 100;
            return stream->GetState() == COggStream::Stopped;
        })) << i;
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
    m_device->Shared().FailNext("Lock", DSERR_GENERIC, 1000000);  // every write, until the play has ended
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
    m_device->LastBuffer()->SetCursorSpeed(1.0);
    m_system.now += 20000;
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
    EXPECT_EQ(log.Text().find("NumFails"), log.Text().rfind("NumFails"));
}

// Failed fills count per play: a few in each of many plays never add up to
// an end.
TEST_F(StreamTest, FailedFillsCountPerPlay)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    m_device->LastBuffer()->SetCursorSpeed(1.0);  // while the clock moves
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

// ---------------------------------------------------------------- writers that fall behind

// Whatever rate and channel count the file has: the worker refills the ring
// as it plays and the file plays to its end on one start of the ring.
TEST_F(StreamTest, EveryRateAndChannelCountIsRefilledAndPlayedToItsEnd)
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
            ASSERT_TRUE(FeedUntil(*stream, [&] { return stream->GetState() == COggStream::Draining; }));
            // Time goes by until the ring has played out.
            m_device->LastBuffer()->SetCursorSpeed(1.0);
            ASSERT_TRUE(Eventually([&] {
                m_system.now += 1000;
                return stream->GetState() == COggStream::Stopped;
            }));
            EXPECT_EQ(Count("Play"), 1);
        }
}

// Decoding that falls behind playback again and again (a starved process):
// each time the cursor plays silence past the last write, and the writer
// goes on where the cursor is. The ring plays on through every hole and
// stops only once the cursor has passed the end of the track, which it
// plays; after the end there is silence, not older audio.
TEST_F(StreamTest, RingThatKeepsFallingBehindPlaysTheEndOfTheTrack)
{
    HANDLE gate = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    COggStream::SetReaderFactory([&] { return std::make_unique<CHeldReader>(gate, held); });
    auto stream = OpenStream(0, "held");  // 160000 bytes of 22.05 kHz mono
    COggStream::SetReaderFactory(nullptr);
    DirectSoundStream* ring = stream->GetStream();
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    const std::uint32_t size = ring->GetBufferSize();
    const std::uint32_t full = COggStream::RefillRuleFor(size, ring->GetStreamFormat().nBlockAlign).threshold;
    ASSERT_TRUE(StartPlaying(*stream, false));
    std::uint64_t holes = 0;
    for (int hole = 0; hole < 20; ++hole)
    {
        // Once the worker has filled the ring (or marked the end), it is held
        // in its next read while the cursor catches up with it and runs 0.1 s
        // on.
        ASSERT_TRUE(Eventually(
            [&] { return stream->GetState() == COggStream::Draining || ring->GetAvailableSize() <= full; }));
        if (stream->GetState() == COggStream::Draining)
            break;
        ResetEvent(gate);
        ResetEvent(held);
        CatchUp(*buffer, *ring);
        if (WaitForSingleObject(held, 2000) != WAIT_OBJECT_0)
        {
            SetEvent(gate);  // nothing left to read
            continue;
        }
        const std::uint32_t offset = ring->GetWriteOffset();
        const std::uint64_t written = ring->GetTotalWritten();
        buffer->SetPlayCursor((offset + 4410) % size);
        EXPECT_EQ(ring->GetAvailableSize(), size);
        EXPECT_EQ(ring->GetWriteOffset(), (offset + 4410) % size);
        holes += 4410;
        SetEvent(gate);
        ASSERT_TRUE(Eventually([&] {
            return ring->GetTotalWritten() > written + 4410 || stream->GetState() == COggStream::Draining;
        }));
    }
    ASSERT_EQ(stream->GetState(), COggStream::Draining);
    EXPECT_GT(holes, 0u);
    EXPECT_EQ(ring->GetSkippedBytes(), holes);
    // The end is written; the cursor has not reached it yet: the ring plays.
    const std::uint32_t end = ring->GetWriteOffset();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * DirectSoundStream::kWatchdogPeriodMs));
    EXPECT_TRUE(ring->IsPlaying());
    EXPECT_TRUE(AllSilent(RingBytes(buffer->Bytes(), end, buffer->PlayCursor())));
    buffer->SetPlayCursor(end);
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
    EXPECT_EQ(ring->GetPlayedAudio(), 160000u);
    EXPECT_EQ(Count("Play"), 1);
    EXPECT_EQ(Count("Stop"), 1);  // at the end
    CloseHandle(gate);
    CloseHandle(held);
}

// A writer that fell behind a ring's time and more between two looks of a
// starved process: the clock tells the rounds the cursor went unseen. A
// looped play goes on through the hole and never ends by itself.
TEST_F(StreamTest, LoopedRingThatFellBehindGoesOn)
{
    auto stream = OpenStream(0, "TONE_MONO");
    ASSERT_TRUE(StartPlaying(*stream, true));
    DirectSoundStream* ring = stream->GetStream();
    m_device->LastBuffer()->SetCursorSpeed(1.0);
    for (int turn = 0; turn < 3; ++turn)
    {
        SCOPED_TRACE(turn);
        const std::uint64_t skipped = ring->GetSkippedBytes();
        const std::uint64_t written = ring->GetTotalWritten();
        m_system.now += 10000;  // three rounds and more
        ASSERT_TRUE(Eventually([&] { return ring->GetTotalWritten() > written; }));
        EXPECT_GT(ring->GetSkippedBytes(), skipped);
        EXPECT_EQ(stream->GetState(), COggStream::PlayingLooped);
        EXPECT_TRUE(ring->IsPlaying());
    }
    EXPECT_EQ(Count("Play"), 1);
}

// What the cursor played, as the ring counts it, is what it travelled,
// however the looks come: a round it went between two looks is counted
// only where its pace made it go one (nobody looked for a ring's time and
// more: a starved process). A cursor that merely moves slowly (a starved
// mixer) is never credited a round it did not play: the writer would skip
// music nobody heard, or the ring end the song early. Each case runs the
// cursor at its pace and looks after each step of the clock.
TEST_F(StreamTest, PlayedCountsOnlyTheRoundsTheCursorWent)
{
    const std::vector<DWORD> often(30, 100);
    const auto then = [](std::vector<DWORD> steps, DWORD last) {
        steps.push_back(last);
        return steps;
    };
    const struct
    {
        const char* what;
        double speed;
        std::vector<DWORD> stepsMs;
    } cases[] = {
        {"a fifth of real pace, looked at every 2 s", 0.2, std::vector<DWORD>(10, 2000)},
        {"a fifth of real pace, looked at often, then after 10 s", 0.2, then(often, 10000)},
        {"half real pace, looked at every 4 s", 0.5, std::vector<DWORD>(5, 4000)},
        {"real pace, looked at every 2 s", 1.0, std::vector<DWORD>(10, 2000)},
        {"real pace, looked at after 10 s", 1.0, {10000}},
        {"real pace, looked at often, then after 10 s", 1.0, then(often, 10000)},
        {"four times real pace, looked at often, then after 10 s", 4.0, then(often, 10000)},
    };
    const WAVEFORMATEX format = PcmFormat(1, 8000, 16);  // a ring of 48000 bytes
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DirectSoundStream stream;
        ASSERT_TRUE(stream.Create(g_pDS, format));
        CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
        const std::vector<BYTE> audio(48000, 1);
        ASSERT_TRUE(stream.AddSoundData(audio.data(), 48000));
        ASSERT_TRUE(stream.Play());
        buffer->SetCursorSpeed(c.speed);
        DWORD elapsed = 0;
        for (const DWORD step : c.stepsMs)
        {
            m_system.now += step;
            elapsed += step;
            stream.GetPlayedBytes();  // a look, if the watchdog has not looked yet
        }
        // As the fake's cursor runs: whole sample frames of 2 bytes.
        auto travelled =
            static_cast<std::uint64_t>(static_cast<double>(elapsed) * c.speed * format.nAvgBytesPerSec / 1000.0);
        travelled -= travelled % 2;
        EXPECT_EQ(stream.GetPlayedBytes(), travelled);
    }
}

// ---------------------------------------------------------------- track changes

// The two threads of the test that meet on a ring's lock, made once for
// many track changes.
struct CContenders
{
    CTestCaller holder;
    CTestCaller contender;
};

// A track change whose ring was contended on purpose: one thread holds the
// ring's lock (inside a device call that the fake keeps waiting) until a
// second thread has come to take it. True when the second one did wait, as
// the lock tells through the thread seam; `counted`, also when the
// process's events grew meanwhile: a lock of the C++ library cannot tell,
// but makes a Windows event for a wait on it (the contender's, or the
// worker's, which meets the held lock too). The count takes a tenth of a
// second under Wine, and is made only once no wait was told for a while.
// Without `counted` the change gives up after a second without the seam's
// word.
bool ContendedTrackChange(CFakeDirectSound& device, CWatchingThreadSystem& watch, CContenders& threads,
                          bool counted)
{
    COggStream stream;
    if (!stream.Init() || !stream.Open(0, "TONE_MONO") || !stream.Play(false))
        return false;
    DirectSoundStream* ring = stream.GetStream();
    const int events = counted ? TestSupport::CountOwnHandles(L"Event") : 0;
    device.Shared().HoldNext("SetVolume");
    threads.holder.Call([&] { ring->SetVolume(50); });
    bool contended = false;
    if (WaitForSingleObject(device.Shared().HeldEvent(), 60000) == WAIT_OBJECT_0)
    {
        watch.ForgetLockWaits();
        threads.contender.Call([&] { ring->GetVolume(); });
        const DWORD bound = counted ? 60000 : 1000;
        for (const DWORD start = GetTickCount(); !contended && GetTickCount() - start < bound;)
        {
            const bool told = WaitForSingleObject(watch.LockWaitEvent(), 100) == WAIT_OBJECT_0;
            contended = watch.HasWaitedForLock(threads.contender.Id()) ||
                        (counted && !told && TestSupport::CountOwnHandles(L"Event") > events);
        }
        device.Shared().ReleaseHold();
        threads.contender.Returned();
    }
    device.Shared().ReleaseHold();
    threads.holder.Returned();
    stream.Stop();
    return contended;
}

// The same; a change the seam said nothing of is made again, counted.
bool ContendedTrackChange(CFakeDirectSound& device, CWatchingThreadSystem& watch, CContenders& threads)
{
    return ContendedTrackChange(device, watch, threads, false) || ContendedTrackChange(device, watch, threads, true);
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
    CContenders threads;
    ASSERT_TRUE(ContendedTrackChange(*m_device, watch, threads));  // whatever is made once, made now if it can be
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
            contended += ContendedTrackChange(*m_device, watch, threads) ? 1 : 0;
        ASSERT_EQ(contended, kChangesPerRound);
        const int grown = TestSupport::CountOwnHandles(L"Event") - before;
        growth += ' ';
        growth += std::to_string(grown);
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

// The threads that feed sound run above the frames' thread, as sound threads
// do on Windows, so that a busy machine costs a hole rather than the song:
// a stream's decoder and writer highest, its ring's watchdog time-critical,
// the music's workers (opens, graphs) above normal.
TEST_F(StreamTest, ThreadsThatFeedSoundRunAboveTheFrames)
{
    CWatchingThreadSystem watch;
    auto stream = OpenStream(0, "TONE_MONO");
    std::atomic<DWORD> workerId{0};
    CSoundWorker worker;
    ASSERT_TRUE(worker.Start([&] { workerId = GetCurrentThreadId(); }));
    ASSERT_TRUE(worker.Wait(kWorkerWaitMs));
    const struct
    {
        const char* what;
        DWORD thread;
        int priority;
    } cases[] = {
        {"a stream's decoder and writer", stream->GetThreadId(), THREAD_PRIORITY_HIGHEST},
        {"its ring's watchdog", stream->GetStream()->GetThreadId(), THREAD_PRIORITY_TIME_CRITICAL},
        {"a music worker", workerId, THREAD_PRIORITY_ABOVE_NORMAL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(watch.Priority(c.thread), c.priority);
        EXPECT_GT(c.priority, THREAD_PRIORITY_NORMAL);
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

namespace
{
// ---------------------------------------------------------------- the sound device going and coming back

// The sound device stops while a ring plays: the ring keeps what it holds
// and has not played, lets its buffer go (a device lives on while anything
// holds it) and still counts as playing. On a new device it is made again
// with that audio where the cursor starts, with its volume and mute, and
// plays on from where the listener was.
TEST_F(StreamTest, RingMovesToANewDeviceAndPlaysOnWhereItWas)
{
    CFakeDirectSound fresh;
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, PcmFormat(1, 8000, 16), SoundDeviceGeneration()));  // a ring of 48000 bytes
    CFakeSecondaryBuffer* old = m_device->LastBuffer();
    std::vector<BYTE> audio(20000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<BYTE>(i % 251 + 1);
    ASSERT_TRUE(stream.AddSoundData(audio.data(), 20000));
    ASSERT_TRUE(stream.SetVolume(50));
    stream.ToggleMute();
    ASSERT_TRUE(stream.Play());
    old->SetPlayCursor(6000);
    EXPECT_EQ(stream.GetPlayedAudio(), 6000u);
    const LONG references = old->RefCount();
    stream.LetDeviceGo();
    EXPECT_EQ(old->RefCount(), references - 1);
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_TRUE(stream.IsWaitingForDevice());
    EXPECT_EQ(stream.GetAvailableSize(), 0u);  // nothing is written meanwhile
    EXPECT_EQ(stream.GetPlayedAudio(), 6000u);
    stream.SetVolume(40);  // kept for unmute

    ASSERT_TRUE(stream.MoveToDevice(&fresh, SoundDeviceGeneration() + 1));
    EXPECT_FALSE(stream.IsWaitingForDevice());
    CFakeSecondaryBuffer* ring = fresh.LastBuffer();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->IsPlaying());
    EXPECT_TRUE(ring->IsLooping());
    EXPECT_EQ(ring->Volume(), -10000);
    const std::vector<BYTE> bytes = ring->Bytes();
    EXPECT_EQ(RingBytes(bytes, 0, 14000), std::vector<BYTE>(audio.begin() + 6000, audio.end()));
    EXPECT_TRUE(AllSilent(RingBytes(bytes, 14000, 0)));
    stream.ToggleMute();
    EXPECT_EQ(ring->Volume(), -1990);
    ring->SetPlayCursor(4000);
    EXPECT_EQ(stream.GetPlayedAudio(), 10000u);
    EXPECT_EQ(stream.GetAvailableSize(), 48000u - 10000u);
    const std::vector<BYTE> more(1000, 7);
    ASSERT_TRUE(stream.AddSoundData(more.data(), 1000));
    EXPECT_EQ(ring->Bytes()[14000], 7);
}

// A reader stand-in whose sample frames tell where in the track they lie:
// 16-bit stereo at 8 kHz, frame i holding i + 1 (its low half on the left,
// its high half on the right), so that what a ring plays shows which part of
// the track it is, and silence (0) is told from every frame of it.
class CCountingReader : public COggSoundRead
{
public:
    static constexpr DWORD kRate = 8000;
    explicit CCountingReader(std::uint32_t frames) : m_frames(frames) {}

    HRESULT Open(WORD, const std::string&) override { return S_OK; }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    HRESULT SeekToFrame(std::uint64_t frame) override
    {
        if (frame > m_frames)
            return E_FAIL;
        m_next = static_cast<std::uint32_t>(frame);
        return S_OK;
    }
    HRESULT Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered) override
    {
        const std::uint32_t frames = std::min(wanted / 4, m_frames - m_next);
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            const std::uint32_t value = m_next + i + 1;
            std::memcpy(destination + 4 * i, &value, 4);
        }
        m_next += frames;
        *delivered = frames * 4;
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }
    std::uint32_t GetSize() override { return m_frames * 4; }
    WAVEFORMATEX* GetFormat(WAVEFORMATEX* format) override
    {
        *format = m_format;
        return format;
    }
    std::uint32_t GetRemaining() override { return m_frames - m_next; }
    const WAVEFORMATEX* GetFormatRecord() const override { return &m_format; }
    double GetDuration() override { return static_cast<double>(m_frames) / kRate; }

    // The frame of the track that 4 bytes of a ring hold; -1 for silence.
    static std::int64_t FrameOf(const BYTE* bytes)
    {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes, 4);
        return static_cast<std::int64_t>(value) - 1;
    }

private:
    const WAVEFORMATEX m_format = PcmFormat(2, kRate, 16);
    std::uint32_t m_frames;
    std::uint32_t m_next = 0;
};

// The sound device stops while an Ogg plays, but the ring's cursor runs on
// for a while past what the listener heard (under Wine, what the old sound
// server held is lost with it), then stands. Told when the device was last
// heard, the ring goes back to where its cursor stood then: the reader goes
// back too, and on the new device the track goes on from the position heard,
// each frame of it once, to its end; the position the stream reports is what
// plays. Each case plays the track at real pace up to the moment it was last
// heard (seconds into the play; before 0, before the play began), lets the
// cursor run on, stops the device and moves the ring to a new one. A starved
// worker may not look for a second and more: where the device stopped
// between two of its looks, the later one finds the cursor standing where it
// was heard.
TEST_F(StreamTest, OggGoesOnFromWhereTheDeviceWasLastHeard)
{
    const struct
    {
        const char* what;
        double trackSeconds;
        bool loop;
        double heardAt;
        double runOn;  // seconds the cursor ran on after that
        double unseen = 0.0;  // seconds before that of the worker's last look, the next 0.8 s after
    } cases[] = {
        {"the cursor stood where it was heard", 20.0, false, 5.0, 0.0},
        {"the cursor ran on 1.3 s, within what the ring holds", 20.0, false, 5.0, 1.3},
        {"the cursor ran on 5 s, further than the ring holds", 20.0, false, 8.0, 5.0},
        {"last heard as the play began", 20.0, false, 0.0, 1.3},
        {"last heard before the play began", 20.0, false, -2.0, 1.3},
        {"near the end of the song, its end written", 20.0, false, 18.8, 1.0},
        {"a one-song looped list, run on into the next pass", 2.0, true, 5.5, 1.3},
        {"stopped 0.4 s after a look, the next 0.8 s after the stop", 20.0, false, 5.0, 0.0, 0.4},
    };
    constexpr DWORD kRate = CCountingReader::kRate;
    constexpr DWORD kStepMs = 100;
    constexpr std::uint32_t kStepBytes = kRate * 4 * kStepMs / 1000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound fresh;  // the device that answers next: it outlives the ring
        const auto frames = static_cast<std::uint32_t>(c.trackSeconds * kRate);
        COggStream::SetReaderFactory([frames] { return std::make_unique<CCountingReader>(frames); });
        auto stream = OpenStream(0, "counting");
        COggStream::SetReaderFactory(nullptr);
        DirectSoundStream* ring = stream->GetStream();
        CFakeSecondaryBuffer* old = m_device->LastBuffer();
        const std::uint32_t full = COggStream::RefillRuleFor(ring->GetBufferSize(), 4).threshold;
        // The worker has filled what the cursor freed (or written the end).
        const auto refilled = [&] {
            return Eventually([&] {
                return stream->GetState() == COggStream::Draining || ring->GetAvailableSize() <= full;
            });
        };
        const auto playOn = [&](double seconds) {
            for (DWORD ms = 0; ms + kStepMs / 2 < seconds * 1000.0; ms += kStepMs)
            {
                m_system.now += kStepMs;
                ring->GetPlayedBytes();  // a look, as the watchdog's in real time
                ASSERT_TRUE(refilled());
            }
        };
        ASSERT_TRUE(StartPlaying(*stream, c.loop));
        const DWORD start = m_system.now;
        old->SetCursorSpeed(1.0);
        playOn(std::max(c.heardAt - c.unseen, 0.0));
        if (c.unseen > 0.0)
        {
            // Unseen, the cursor goes on to where the device stops, and
            // stands there when the worker looks again.
            DWORD cursor = 0;
            ASSERT_EQ(old->GetCurrentPosition(&cursor, nullptr), DS_OK);
            old->SetCursorSpeed(0.0);
            old->SetPlayCursor((cursor + static_cast<DWORD>(c.unseen * kRate + 0.5) * 4) % ring->GetBufferSize());
            m_system.now += static_cast<DWORD>((c.unseen + 0.8) * 1000.0 + 0.5);
            ring->GetPlayedBytes();
            ASSERT_TRUE(refilled());
        }
        const auto heardFrame = static_cast<std::int64_t>(std::max(c.heardAt, 0.0) * kRate + 0.5);
        ASSERT_EQ(ring->GetPlayedAudio(), static_cast<std::uint64_t>(heardFrame) * 4);
        const DWORD heardAt = start + static_cast<DWORD>(static_cast<LONG>(c.heardAt * 1000.0));
        playOn(c.runOn);
        m_device->SetAllCursorSpeeds(0.0);
        m_system.now += 3000;  // until the stop is noticed

        ring->LetDeviceGo(heardAt);
        EXPECT_TRUE(ring->IsWaitingForDevice());
        EXPECT_TRUE(stream->IsPlaying());
        // Meanwhile the worker goes back and fills from the position heard
        // (a draining play whose end was written reads on): a busy machine
        // may take a while to let it.
        ASSERT_TRUE(Eventually([&] { return !ring->IsRewindPending(); }));
        ASSERT_TRUE(refilled());
        const auto track = [&](std::int64_t frame) { return c.loop ? frame % frames : frame; };
        const double heardSeconds = static_cast<double>(track(heardFrame)) / kRate;
        EXPECT_TRUE(Eventually([&] { return std::abs(stream->GetPosition() - heardSeconds) < 1e-6; }))
            << stream->GetPosition() << " s, heard at " << heardSeconds << " s";

        ASSERT_TRUE(ring->MoveToDevice(&fresh, SoundDeviceGeneration() + 1));
        CFakeSecondaryBuffer* next = fresh.LastBuffer();
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(next->IsPlaying());
        // The new device plays 4 s, or to the end: each step reads what the
        // cursor is about to pass, once the worker has written it. Past the
        // end the ring is the watchdog's to stop.
        std::vector<std::int64_t> played;
        const std::uint32_t size = ring->GetBufferSize();
        DWORD cursor = 0;
        for (int step = 0; step < 40; ++step)
        {
            if (stream->GetState() == COggStream::Draining && ring->GetPlayedBytes() >= ring->GetTotalWritten())
                break;
            ASSERT_TRUE(Eventually([&] {
                // Read to the end, or written far enough.
                const COggStream::State state = stream->GetState();
                return (state != COggStream::PlayingOnce && state != COggStream::PlayingLooped) ||
                       ring->GetTotalWritten() >= ring->GetPlayedBytes() + kStepBytes;
            }));
            const std::vector<BYTE> bytes = RingBytes(next->Bytes(), cursor, (cursor + kStepBytes) % size);
            for (std::size_t at = 0; at < bytes.size(); at += 4)
                played.push_back(CCountingReader::FrameOf(&bytes[at]));
            cursor = (cursor + kStepBytes) % size;
            next->SetPlayCursor(cursor);
            m_system.now += kStepMs;
            ring->GetPlayedBytes();  // a look, if the watchdog has not looked yet
        }
        // From the position heard, each frame once, none left out, then
        // silence only after the end of a one-shot play.
        EXPECT_FALSE(played.empty()) << "the new device played nothing";
        const std::int64_t first = played.empty() ? -1 : played.front();
        EXPECT_NEAR(static_cast<double>(first), static_cast<double>(track(heardFrame)), 0.25 * kRate);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < played.size(); ++i)
        {
            const std::int64_t expected = track(first + static_cast<std::int64_t>(i));
            if (played[i] != (expected < frames ? expected : -1))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "of " << played.size() << " frames from " << first;
        if (first + static_cast<std::int64_t>(played.size()) >= frames && !c.loop)
        {
            // Played to its end once the cursor passed it, and no further.
            ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
            EXPECT_EQ(ring->GetPlayedAudio(), std::uint64_t{frames} * 4);
            EXPECT_NEAR(stream->GetPosition(), c.trackSeconds, 1e-6);
        }
        else
        {
            const double at = static_cast<double>(track(first + static_cast<std::int64_t>(played.size()))) / kRate;
            EXPECT_TRUE(Eventually([&] { return std::abs(stream->GetPosition() - at) < 1e-6; }))
                << stream->GetPosition() << " s, played to " << at << " s";
        }
        stream->Stop();
    }
}

// The decoder goes back to a sample frame exactly: what it reads from there
// is what a read from the start gives there, to the end.
TEST_F(StreamTest, OggReaderSeeksToASampleFrameExactly)
{
    COggSoundRead whole;
    ASSERT_EQ(whole.Open(0, "TONE_STEREO"), S_OK);
    WAVEFORMATEX format = {};
    whole.GetFormat(&format);
    const std::uint32_t frame = format.nBlockAlign;
    std::vector<BYTE> all(whole.GetSize());
    std::uint32_t delivered = 0;
    ASSERT_EQ(whole.Read(static_cast<std::uint32_t>(all.size()), all.data(), &delivered), S_OK);
    ASSERT_EQ(delivered, all.size());
    const std::uint32_t frames = whole.GetSize() / frame;
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, "TONE_STEREO"), S_OK);
    for (const std::uint32_t at : {frames / 2, 1u, frames - 100, 12345u, 0u, frames})
    {
        SCOPED_TRACE(at);
        ASSERT_EQ(reader.SeekToFrame(at), S_OK);
        EXPECT_EQ(reader.GetRemaining(), frames - at);
        std::vector<BYTE> rest(all.size());
        ASSERT_EQ(reader.Read(static_cast<std::uint32_t>(rest.size()), rest.data(), &delivered), S_OK);
        ASSERT_EQ(delivered, (frames - at) * frame);
        EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + delivered, all.begin() + std::size_t{at} * frame));
    }
    EXPECT_EQ(reader.SeekToFrame(std::uint64_t{frames} + 1), E_FAIL);
    COggSoundRead closed;
    EXPECT_EQ(closed.SeekToFrame(0), E_FAIL);
}
}
