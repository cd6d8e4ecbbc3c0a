/*
 * Drives the start-up, speaker, listener and mute code behind DirectSound.h against a
 * CFakeDirectSound instead of a real device. The fixture hands the fake to a test sound system and
 * installs that system, so InitDirectSound reaches the fake; the tests then compare what arrived
 * there, the returned results and the captured log text. Failures are queued on the fake by call
 * name before the call that should meet them. Globals such as g_ListenerPosition outlive a test,
 * so releasing and resetting them is part of each run.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Sound/DirectSound.h"
#include "SoundTestSupport.h"

using namespace SoundTest;

namespace
{
class DirectSoundTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_device = std::make_unique<CFakeDirectSound>();
        m_system.device = m_device.get();
        SetSoundSystem(&m_system);
    }
    void TearDown() override
    {
        // The order matters: the release gives back its references while the fake still lives and
        // the system is still installed. The fixture's members are destroyed only after TearDown.
        ReleaseDirectSound();
        SetSoundSystem(nullptr);
    }

    CTestSoundSystem m_system;
    std::unique_ptr<CFakeDirectSound> m_device;
};

TEST_F(DirectSoundTest, StartUpCreatesDeviceListenerAndPrimaryFormat)
{
    TestSupport::LogCapture log;
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    EXPECT_EQ(GetDirectSound(), m_device.get());
    ASSERT_NE(g_pDSBPrimary, nullptr);
    ASSERT_NE(g_pDSListener, nullptr);
    const DSBUFFERDESC desc = m_device->Primary()->Desc();
    // 0x91 is DSBCAPS_PRIMARYBUFFER (0x1), DSBCAPS_CTRL3D (0x10) and DSBCAPS_CTRLVOLUME (0x80)
    // together.
    EXPECT_EQ(desc.dwFlags, 0x91u);
    const std::vector<BYTE> format = m_device->Primary()->FormatBytes();
    ASSERT_EQ(format.size(), sizeof(WAVEFORMATEX));
    const auto* f = reinterpret_cast<const WAVEFORMATEX*>(format.data());
    EXPECT_EQ(f->nChannels, 2);
    EXPECT_EQ(f->nSamplesPerSec, 44100u);
    // 44100 frames a second of 4 bytes each (two channels of 16 bits) make 176400.
    EXPECT_EQ(f->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f->nBlockAlign, 4);
    const std::string text = log.Text();
    for (const char* line : {" Sound device: Fake sound device\n", " Device module: fake.drv\n",
                             " Sound device parameters:\n", "  supports stereo primary buffers\n",
                             "  supports sample rates from 100 Hz to 200000 Hz\n",
                             "The audio is played through stereo speakers.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(DirectSoundTest, PrimaryWithoutVolumeControlStillStarts)
{
    // The fake now turns down a primary that asks for volume control, so start-up has to ask again
    // without it: 0x91 less 0x80 leaves 0x11.
    m_device->Options().refuseVolumeOnPrimary = true;
    TestSupport::LogCapture log;
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    EXPECT_EQ(m_device->Primary()->Desc().dwFlags, 0x11u);
    EXPECT_NE(log.Text().find("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned "),
              std::string::npos);
}

TEST_F(DirectSoundTest, StartUpFailuresAreLoggedAndReturned)
{
    struct Case
    {
        const char* call;
        HRESULT result;
        // How many calls in a row fail. The primary needs two, because a single failure is made
        // good by the second try without volume control.
        int times;
        const char* logged;
    } cases[] = {
        {"SetCooperativeLevel", DSERR_INVALIDPARAM, 1, "  InitDirectSound error: SetCooperativeLevel returned "},
        {"CreateSoundBuffer primary", DSERR_OUTOFMEMORY, 2, "  InitDirectSound error: CreateSoundBuffer returned "},
        {"QueryInterface", E_NOINTERFACE, 1,
         "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned "},
        {"SetFormat", DSERR_BADFORMAT, 1, "  InitDirectSound error: SetFormat returned "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        m_device->Shared().FailNext(c.call, c.result, c.times);
        TestSupport::LogCapture log;
        EXPECT_EQ(InitDirectSound(nullptr), c.result);
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        // Trying again after a failure leaves no reference of the first try.
        EXPECT_EQ(InitDirectSound(nullptr), S_OK);
        ReleaseDirectSound();
        // Back to the 1 the fake is born with: neither the failed start nor the good one kept a
        // reference.
        EXPECT_EQ(m_device->RefCount(), 1);
    }
}

// Without a sound device (Wine without an ALSA device says E_INVALIDARG) the
// caller is told and nothing is left behind.
TEST_F(DirectSoundTest, MissingDeviceIsReported)
{
    m_system.createResult = E_INVALIDARG;
    TestSupport::LogCapture log;
    EXPECT_EQ(InitDirectSound(nullptr), E_INVALIDARG);
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_NE(log.Text().find("  InitDirectSound error: DirectSoundCreate8 returned E_INVALIDARG\n"),
              std::string::npos);
    EXPECT_EQ(SetDistanceFactor(2.0f), E_FAIL);
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
}

TEST_F(DirectSoundTest, SpeakerSentences)
{
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    // DSSPEAKER_COMBINED packs the angle above the config byte, so stereo (4) with 20 degrees is
    // 0x140004. An angle of 20 adds a second sentence, 7 adds none.
    struct Case
    {
        DWORD config;
        const char* text;
    } cases[] = {
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {DSSPEAKER_MONO, "The audio is played through a single speaker."},
        {DSSPEAKER_STEREO, "The audio is played through stereo speakers.\n"},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 20),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 20 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 7), "The audio is played through stereo speakers.\n"},
        {DSSPEAKER_5POINT1,
         "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {42, "unknown speaker config"},
    };
    for (const Case& c : cases)
    {
        // The config is read from the device at each query, so a changed option shows without a
        // new start-up.
        m_device->Options().speakerConfig = c.config;
        EXPECT_EQ(GetSoundDeviceSpeakerConfig(), c.text) << c.config;
    }
    m_device->Shared().FailNext("GetSpeakerConfig", E_FAIL);
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
}

TEST_F(DirectSoundTest, ListenerTakesDirectSoundAxes)
{
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    ASSERT_EQ(SetDistanceFactor(0.4f), S_OK);
    // Scene y and z trade places on the way to DirectSound: the 2 and 3 set here arrive as z and
    // y, and the scene's front along z becomes a front along y.
    g_ListenerPosition = {1.0f, 2.0f, 3.0f};
    ASSERT_EQ(UpdateListener({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 0.0f), S_OK);
    const DS3DLISTENER listener = m_device->Primary()->Listener();
    EXPECT_FLOAT_EQ(listener.vPosition.y, 3.0f);
    EXPECT_FLOAT_EQ(listener.vPosition.z, 2.0f);
    EXPECT_FLOAT_EQ(listener.vOrientFront.y, 1.0f);
    EXPECT_FLOAT_EQ(listener.vOrientTop.z, 1.0f);
    EXPECT_FLOAT_EQ(listener.flDistanceFactor, 0.4f);
    EXPECT_FLOAT_EQ(GetListenerPosition().y, 2.0f);  // kept in scene axes
    g_ListenerPosition = {0.0f, 0.0f, 0.0f};
}

TEST_F(DirectSoundTest, ReleaseRestoresAMutedPrimaryAndLogsEachStep)
{
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    // The fake keeps one primary across restarts, so the second start-up meets a buffer already at
    // -300, the level the release must bring back.
    m_device->Primary()->SetVolume(-300);
    ReleaseDirectSound();
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    ASSERT_EQ(ToggleMutePrimary(), S_OK);
    EXPECT_EQ(m_device->Primary()->Volume(), -10000);
    CFakePrimaryBuffer* primary = m_device->Primary();
    // The test's own reference keeps the buffer readable after the release.
    primary->AddRef();
    TestSupport::LogCapture log;
    ReleaseDirectSound();
    EXPECT_EQ(primary->Volume(), -300);
    primary->Release();
    EXPECT_EQ(log.Text(), " Release g_pDSBPrimary\n Release g_pDSListener\n Release g_pDS\n");
    EXPECT_EQ(g_pDS, nullptr);
    EXPECT_EQ(m_device->RefCount(), 1);
}
}
