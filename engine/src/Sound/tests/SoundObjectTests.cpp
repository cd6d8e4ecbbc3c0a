#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>

#include "LogCapture.h"
#include "Sound/DirectSound.h"
#include "Sound/OggSoundRead.h"
#include "Sound/SoundObject.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"

using namespace SoundTest;

namespace
{
class SoundObjectTest : public FakeSoundFixture
{
protected:
    // A sound loaded from the small mono test tone.
    std::unique_ptr<SoundObject> LoadTone(bool is3D = false)
    {
        auto sound = std::make_unique<SoundObject>();
        EXPECT_EQ(sound->Load(0, "TONE_MONO", SoundObject::OggReader, is3D, false), S_OK);
        return sound;
    }

    int Count(const std::string& call)
    {
        const auto journal = m_device->Shared().Journal();
        return static_cast<int>(std::count(journal.begin(), journal.end(), call));
    }
};

TEST_F(SoundObjectTest, LoadFillsAStaticBufferAndNamesTheSound)
{
    struct Case
    {
        std::uint32_t id;
        const char* name;
        const char* expectedName;
    } cases[] = {{200, "", "Sound id 200"}, {0, "TONE_MONO", "TONE_MONO"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expectedName);
        SoundObject sound;
        ASSERT_EQ(sound.Load(c.id, c.name, SoundObject::OggReader, false, false), S_OK);
        EXPECT_EQ(sound.GetName(), c.expectedName);
        CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Desc().dwFlags, static_cast<DWORD>(DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS));
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(static_cast<WORD>(c.id), c.name), S_OK);
        std::vector<BYTE> pcm(reader.GetSize());
        std::uint32_t delivered = 0;
        ASSERT_EQ(reader.Read(static_cast<std::uint32_t>(pcm.size()), pcm.data(), &delivered), S_OK);
        EXPECT_EQ(buffer->Bytes(), pcm);
        WAVEFORMATEX format;
        reader.GetFormat(&format);
        EXPECT_FLOAT_EQ(sound.GetDuration(), static_cast<float>(pcm.size()) / format.nAvgBytesPerSec);
        EXPECT_FLOAT_EQ(sound.GetPlayPosition(), -1.0f);  // 2D: no position
    }
}

TEST_F(SoundObjectTest, LoadFailures)
{
    TestSupport::LogCapture log;
    SoundObject unknownReader;
    EXPECT_EQ(unknownReader.Load(200, "", 2, false, false), E_FAIL);
    EXPECT_EQ(unknownReader.GetBuffer(), nullptr);
    EXPECT_EQ(unknownReader.PlayBuffer(false), E_FAIL);
    EXPECT_EQ(unknownReader.SetVolume(50), E_FAIL);
    EXPECT_FALSE(unknownReader.IsPlaying());

    SoundObject missing;
    EXPECT_EQ(missing.Load(0, "no such file.ogg", SoundObject::OggReader, false, false), E_FAIL);

    ReleaseDirectSound();
    SoundObject noDevice;
    EXPECT_EQ(noDevice.Load(200, "", SoundObject::OggReader, false, false), E_FAIL);
    EXPECT_NE(log.Text().find("  SoundObject error: No DirectSound interface\n"), std::string::npos);
}

// The loading screen is laid out for the clock's three sounds: one step per
// 100000 bytes read, 13 in all.
TEST_F(SoundObjectTest, ShippedSoundsReportThirteenLoadingSteps)
{
    SoundTest::CCountingProgress progress;
    SetSoundLoadingProgressHandler(&progress);
    SoundObject tick, chimes, strike;
    EXPECT_EQ(tick.Load(200, "", SoundObject::OggReader, false, false), S_OK);
    EXPECT_EQ(chimes.Load(202, "", SoundObject::OggReader, false, false), S_OK);
    EXPECT_EQ(strike.Load(203, "", SoundObject::OggReader, false, false), S_OK);
    SetSoundLoadingProgressHandler(nullptr);
    EXPECT_EQ(progress.calls, 13);
    EXPECT_EQ(progress.withCounts, 0);
    EXPECT_LT(tick.GetDuration(), 1.0f);
}

TEST_F(SoundObjectTest, PlayBufferWithACountPlaysThatManyTimesAcrossFrames)
{
    auto sound = LoadTone();
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    ASSERT_EQ(sound->PlayBuffer(3u), S_OK);
    int plays = 1;
    for (int frame = 0; frame < 10; ++frame)
    {
        sound->Update();  // still playing: nothing happens
        buffer->SetPlaying(false);
        sound->Update();
        if (buffer->IsPlaying())
            ++plays;
    }
    EXPECT_EQ(plays, 3);
    EXPECT_EQ(Count("Play"), 3);
    EXPECT_EQ(sound->GetRepeatCount(), 0u);
    EXPECT_FALSE(buffer->IsLooping());
}

TEST_F(SoundObjectTest, LoopedPlayEndsWithNoRepeatsAfterItStops)
{
    auto sound = LoadTone();
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    ASSERT_EQ(sound->PlayBuffer(true), S_OK);
    EXPECT_TRUE(buffer->IsLooping());
    EXPECT_EQ(sound->GetRepeatCount(), 1u);
    sound->Update();
    EXPECT_EQ(sound->GetRepeatCount(), 1u);
    buffer->SetPlaying(false);
    sound->Update();
    sound->Update();
    EXPECT_EQ(sound->GetRepeatCount(), 0u);
    EXPECT_EQ(Count("Play"), 1);
}

// Stop ends the plays still to come of a counted play; they would otherwise
// start the stopped sound again at the next frame.
TEST_F(SoundObjectTest, StopDropsTheRemainingRepeats)
{
    auto sound = LoadTone();
    ASSERT_EQ(sound->PlayBuffer(4u), S_OK);
    ASSERT_EQ(sound->Stop(), S_OK);
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_EQ(Count("Play"), 1);
}

TEST_F(SoundObjectTest, PlayingAgainRestartsOnly3DSounds)
{
    for (bool is3D : {false, true})
    {
        SCOPED_TRACE(is3D ? "3D" : "2D");
        auto sound = LoadTone(is3D);
        m_device->Shared().ClearJournal();
        ASSERT_EQ(sound->PlayBuffer(false), S_OK);
        ASSERT_EQ(sound->PlayBuffer(false), S_OK);
        EXPECT_EQ(Count("Play"), 1);
        EXPECT_EQ(Count("SetCurrentPosition"), is3D ? 1 : 0);
    }
}

struct RangeCase
{
    std::uint32_t low, high, volume, sent;
};

TEST_F(SoundObjectTest, VolumeRangeMapsThePercentage)
{
    auto sound = LoadTone();
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    const RangeCase cases[] = {{0, 100, 60, 60}, {20, 80, 25, 35}, {20, 80, 50, 50}, {10, 40, 33, 19}, {0, 100, 0, 0}};
    for (const RangeCase& c : cases)
    {
        sound->SetVolumeRange(c.low, c.high);
        ASSERT_EQ(sound->SetVolume(c.volume), S_OK);
        EXPECT_EQ(buffer->Volume(), PercentToAttenuation(c.sent)) << c.low << ".." << c.high << " " << c.volume;
    }
    sound->SetVolumeRange(20, 80);
    sound->SetVolume(25);
    EXPECT_EQ(buffer->Volume(), -2280);
}

TEST_F(SoundObjectTest, MutedSoundKeepsItsVolumeForUnmute)
{
    auto a = LoadTone();
    auto b = LoadTone();
    CFakeSecondaryBuffer* bufferA = m_device->Buffers()[0];
    EXPECT_EQ(SoundObject::ToggleMuteAll(), SoundObject::All().size());
    EXPECT_TRUE(a->IsMuted());
    EXPECT_EQ(bufferA->Volume(), -10000);
    EXPECT_EQ(a->SetVolume(60), E_FAIL);
    EXPECT_EQ(bufferA->Volume(), -10000);
    SoundObject::ToggleMuteAll();
    EXPECT_FALSE(a->IsMuted());
    EXPECT_EQ(bufferA->Volume(), PercentToAttenuation(60));
    EXPECT_EQ(a->GetVolume(), 60u);
}

// A deleted sound leaves the process-wide list at once, so the per-frame
// walk and the sound switch never touch it.
TEST_F(SoundObjectTest, DeletedSoundsLeaveTheList)
{
    const std::size_t before = SoundObject::All().size();
    auto a = std::make_unique<SoundObject>();
    auto b = LoadTone();
    auto c = std::make_unique<SoundObject>();
    EXPECT_EQ(SoundObject::All().size(), before + 3);
    SoundObject* kept[] = {a.get(), c.get()};
    b.reset();
    ASSERT_EQ(SoundObject::All().size(), before + 2);
    EXPECT_EQ(SoundObject::All()[before], kept[0]);
    EXPECT_EQ(SoundObject::All()[before + 1], kept[1]);
    EXPECT_EQ(SoundObject::ToggleMuteAll(), before + 2);
    SoundObject::UpdateAll();
    EXPECT_EQ(m_device->Buffers()[0]->RefCount(), 1);  // only the device's own reference is left
}

// While another program holds the device, Restore keeps answering "lost":
// the wait for it is bounded and the play fails instead of hanging.
TEST_F(SoundObjectTest, RestoringALostBufferGivesUp)
{
    auto sound = LoadTone();
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    buffer->SetLost(true);
    m_device->Shared().FailNext("Restore", DSERR_BUFFERLOST, 100000);
    TestSupport::LogCapture log;
    EXPECT_EQ(sound->PlayBuffer(false), DSERR_BUFFERLOST);
    EXPECT_EQ(Count("Restore"), 100);
    EXPECT_EQ(m_system.sleeps, 100);
    EXPECT_NE(log.Text().find("m_pDSBuffer->Restore for TONE_MONO returned DSERR_BUFFERLOST"), std::string::npos);

    // Another failure is given up at once.
    m_device->Shared().ClearFailures();
    m_device->Shared().ClearJournal();
    auto other = LoadTone();
    m_device->LastBuffer()->SetLost(true);
    m_device->Shared().FailNext("Restore", E_OUTOFMEMORY);
    EXPECT_EQ(other->PlayBuffer(false), E_OUTOFMEMORY);
    EXPECT_EQ(Count("Restore"), 1);
}

// A restored buffer is filled again from the bytes the sound kept since
// its load, not from its file, which is neither read on the frame nor
// needed any more: a sound whose file is gone since plays as well.
TEST_F(SoundObjectTest, LostBufferIsRefilledFromTheBytesKeptAndPlays)
{
    for (const bool fileGone : {false, true})
    {
        SCOPED_TRACE(fileGone ? "its file gone since" : "its file in place");
        TestSupport::ScopedTempDir dir;
        const std::string path = dir.File("tone.ogg");
        ASSERT_TRUE(TestSupport::WriteFileBytes(path, ResourceBytes("TONE_MONO")));
        SoundObject sound;
        ASSERT_EQ(sound.Load(0, path, SoundObject::OggReader, false, false), S_OK);
        CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
        const std::vector<BYTE> loaded = buffer->Bytes();
        if (fileGone)
        {
            ASSERT_TRUE(std::filesystem::remove(TestSupport::Utf8Path(path)));
        }
        buffer->SetLost(true);
        m_device->Shared().ClearJournal();
        SoundTest::CCountingProgress reads;  // told of every block of a source read
        SetSoundLoadingProgressHandler(&reads);
        EXPECT_EQ(sound.PlayBuffer(false), S_OK);
        SetSoundLoadingProgressHandler(nullptr);
        const auto journal = m_device->Shared().Journal();
        const auto restore = std::find(journal.begin(), journal.end(), "Restore");
        ASSERT_NE(restore, journal.end());
        EXPECT_NE(std::find(restore, journal.end(), "Lock"), journal.end());
        EXPECT_EQ(reads.calls, 0);
        EXPECT_TRUE(buffer->IsPlaying());
        EXPECT_EQ(buffer->Bytes(), loaded);
    }
}

// A damaged file announces more samples than it holds: the fill ends at
// the end of the data, keeps what was read and says so.
TEST_F(SoundObjectTest, FillEndsWhenTheSourceRunsOutEarly)
{
    TestSupport::ScopedTempDir dir;
    const std::string path = dir.File("long.ogg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, InflateOggLength(ResourceBytes("TONE_STEREO"), 2)));
    TestSupport::LogCapture log;
    SoundObject sound;
    ASSERT_EQ(sound.Load(0, path, SoundObject::OggReader, false, false), S_OK);
    const std::string text = log.Text();
    EXPECT_NE(text.find("  SoundObject::FillBuffer error:  ended after "), std::string::npos) << text;
    EXPECT_NE(text.find(" of 529200 bytes\n"), std::string::npos) << text;
    EXPECT_EQ(sound.PlayBuffer(false), S_OK);
}

// An extensible format carries 22 bytes after the 18 of a WAVEFORMATEX;
// DirectSound reads them, so they must reach it.
TEST_F(SoundObjectTest, ExtensibleWaveFormatReachesDirectSoundWhole)
{
    const WAVEFORMATEX format = ExtensibleFormat();
    const std::vector<BYTE> extra = ExtensibleExtraBytes();
    TestSupport::ScopedTempDir dir;
    const std::string path = dir.File("ext.wav");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, MakeWave(format, extra, 4000)));
    SoundObject sound;
    ASSERT_EQ(sound.Load(0, path, SoundObject::WaveReader, false, false), S_OK);
    const std::vector<BYTE> handed = m_device->LastBuffer()->FormatBytes();
    ASSERT_EQ(handed.size(), sizeof(WAVEFORMATEX) + 22);
    EXPECT_TRUE(std::equal(extra.begin(), extra.end(), handed.begin() + sizeof(WAVEFORMATEX)));
}

class FarAwayCurve : public SoundObject::CDistanceCurve
{
public:
    float GetFactor(float, float, float) override { return factor; }
    float factor = 1.0f;
};

// A sound too far to be heard is stopped but keeps time: it resumes where it
// would be by then.
TEST_F(SoundObjectTest, DistanceCurveStopsAndResumesVirtually)
{
    auto sound = LoadTone(true);
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    FarAwayCurve curve;
    sound->SetDistanceCurve(&curve);
    ASSERT_EQ(sound->PlayBuffer(true), S_OK);
    curve.factor = 0.0f;
    sound->Update();
    EXPECT_FALSE(buffer->IsPlaying());
    EXPECT_TRUE(sound->IsPlaying());
    m_system.now += 200;
    curve.factor = 0.5f;
    sound->SetVolume(80);
    sound->Update();
    EXPECT_TRUE(buffer->IsPlaying());
    EXPECT_TRUE(buffer->IsLooping());
    // 0.2 s into a 0.5 s sound of 44100 bytes per second.
    EXPECT_NEAR(static_cast<double>(buffer->PlayCursor()), 0.2 * 44100, 4.0);
    EXPECT_EQ(buffer->Volume(), PercentToAttenuation(40));
}
}

namespace
{
D3DVECTOR g_objectPosition = {0.0f, 0.0f, 0.0f};

D3DVECTOR ReadTestPosition(const Object*)
{
    return g_objectPosition;
}

// A sound attached to a scene object follows it every frame; the global
// scale re-sends every position at once.
TEST_F(SoundObjectTest, AttachedSoundFollowsItsObjectAndTheScale)
{
    SetSoundObjectPositionReader(&ReadTestPosition);
    auto sound = LoadTone(true);
    CFakeSecondaryBuffer* buffer = m_device->LastBuffer();
    auto* object = reinterpret_cast<Object*>(0x1234);  // only compared and handed to the reader
    g_objectPosition = {1.0f, 2.0f, 3.0f};
    sound->AttachObject(object);
    EXPECT_EQ(SoundObject::FindByAttachedObject(object), sound.get());
    EXPECT_FLOAT_EQ(buffer->Parameters().vPosition.z, 3.0f);
    g_objectPosition = {4.0f, 5.0f, 6.0f};
    sound->Update();
    EXPECT_FLOAT_EQ(buffer->Parameters().vPosition.x, 4.0f);
    SetGlobalSoundScale(2.0f);
    EXPECT_FLOAT_EQ(buffer->Parameters().vPosition.x, 8.0f);
    SetGlobalSoundScale(1.0f);
    sound->DetachObject();
    EXPECT_EQ(SoundObject::FindByAttachedObject(object), nullptr);
    SetSoundObjectPositionReader(nullptr);
}
}
