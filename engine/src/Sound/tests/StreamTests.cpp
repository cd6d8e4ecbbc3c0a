#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "LogCapture.h"
#include "Sound/DirectSound.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/OggStream.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"

using namespace SoundTest;

namespace
{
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
};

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

// Two blocks are queued before the ring starts, so playback begins without
// waiting for the worker; a one-shot play ends stopped and rewound.
TEST_F(StreamTest, OneShotPlayEndsStoppedAndRewound)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    ASSERT_TRUE(stream->Play(false));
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

// A looped stream rewinds its reader at the end of the file and keeps
// feeding the ring: no silence, no end.
TEST_F(StreamTest, LoopedPlayGoesOnPastTheEndOfTheFile)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    ASSERT_TRUE(stream->Play(true));
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    DirectSoundStream* ring = stream->GetStream();
    const std::uint32_t fileBytes = 66150u * 4;
    for (int turn = 0; turn < 4; ++turn)
    {
        // The play cursor catches up with the writer: the whole ring is free.
        buffer->SetPlayCursor(ring->GetWriteOffset());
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
    ASSERT_TRUE(stream->Play(false));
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

TEST_F(StreamTest, TenFailedFillsEndTheWorker)
{
    auto stream = OpenStream(202, "");  // long enough not to run out during the failures
    TestSupport::LogCapture log;
    m_device->Shared().FailNext("Lock", DSERR_GENERIC, 12);  // Play's two blocks and ten more
    ASSERT_TRUE(stream->Play(false));
    ASSERT_TRUE(Eventually([&] { return log.Text().find("OggStream::Run NumFails >= 10\n") != std::string::npos; }))
        << log.Text();
    ASSERT_TRUE(Eventually([&] { return stream->GetState() == COggStream::Stopped; }));
    EXPECT_NE(log.Text().find("m_pSoundBuffer->Lock FAILED: 80004005\n"), std::string::npos);
    // The worker has ended for good: a later play queues its two blocks only.
    m_device->Shared().ClearFailures();
    ASSERT_TRUE(stream->Play(false));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stream->GetStream()->GetTotalWritten(), 2u * COggStream::kBlockBytes);
}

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
    EXPECT_NE(log.Text().find("m_pOggStream->Open 0 " + path + " FAILED: 80004005\n"), std::string::npos);
    EXPECT_FALSE(stream.Play(false));
}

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
TEST_F(StreamTest, PauseAndResumeKeepTheLoopMode)
{
    auto stream = OpenStream(0, "TONE_STEREO");
    ASSERT_TRUE(stream->Play(true));
    ASSERT_TRUE(stream->Pause());
    EXPECT_EQ(stream->GetState(), COggStream::PausedLooped);
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_FALSE(stream->GetStream()->IsPlaying());
    ASSERT_TRUE(stream->Resume());
    EXPECT_EQ(stream->GetState(), COggStream::PlayingLooped);
    // Pausing emptied the ring: the worker fills it again and restarts it.
    EXPECT_TRUE(Eventually([&] { return stream->GetStream()->IsPlaying(); }));
    EXPECT_NEAR(stream->GetDuration(), 1.5, 0.001);
}
}
