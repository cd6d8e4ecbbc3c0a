/*
 * Plays real resources on the machine's own DirectSound device and checks what the device itself
 * reports, where the fakes of other tests would only echo the calls. Sounds are loaded, played and
 * muted through SoundObject, and music goes through COggStream from Init to Open to Play. The
 * listener's position, the distance factor and the loading handler are global, so the tests set
 * them before the calls that depend on them. Ends of playback come in real time and are polled for
 * with Eventually.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "Sound/DirectSound.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundSystem.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"

namespace
{
using RealDirectSoundTest = SoundTest::RealSoundFixture;

TEST_F(RealDirectSoundTest, ClockSoundsLoadPlayAndEnd)
{
    SoundTest::CCountingProgress progress;
    SetSoundLoadingProgressHandler(&progress);
    SoundObject tick, chimes, strike;
    ASSERT_EQ(tick.Load(200, "", SoundObject::OggReader, false, false), S_OK);
    ASSERT_EQ(chimes.Load(202, "", SoundObject::OggReader, false, false), S_OK);
    ASSERT_EQ(strike.Load(203, "", SoundObject::OggReader, false, false), S_OK);
    SetSoundLoadingProgressHandler(nullptr);
    // The handler hears of each block read from a source, so 13 is the sum over the three loads
    // and changes with the length of a resource or the size of a block.
    EXPECT_EQ(progress.calls, 13);

    ASSERT_EQ(tick.SetVolume(70), S_OK);
    EXPECT_EQ(tick.GetVolume(), 70u);
    ASSERT_EQ(tick.PlayBuffer(false), S_OK);
    EXPECT_TRUE(tick.IsPlaying());
    EXPECT_TRUE(SoundTest::Eventually([&] { return !tick.IsPlaying(); }));

    ASSERT_EQ(chimes.PlayBuffer(false), S_OK);
    EXPECT_TRUE(chimes.IsPlaying());
    ASSERT_EQ(chimes.Stop(), S_OK);
    EXPECT_FALSE(chimes.IsPlaying());

    // The call returns how many sounds it toggled, which must be every live SoundObject. A muted
    // sound reads as volume 0, and the second toggle brings back the 100 that strike had without
    // any SetVolume.
    EXPECT_EQ(SoundObject::ToggleMuteAll(), SoundObject::All().size());
    EXPECT_EQ(strike.GetVolume(), 0u);
    SoundObject::ToggleMuteAll();
    EXPECT_EQ(strike.GetVolume(), 100u);
}

// The device's own listener takes the camera's place and bearing (in its
// axes: y and z swapped) at every update, and moves with it; a 3D sound
// stays where it was put.
TEST_F(RealDirectSoundTest, ThreeDimensionalSoundFollowsTheListener)
{
    ASSERT_EQ(SetDistanceFactor(0.4f), S_OK);
    EXPECT_FLOAT_EQ(GetDistanceFactor(), 0.4f);
    SoundObject strike;
    ASSERT_EQ(strike.Load(203, "", SoundObject::OggReader, true, true), S_OK);
    EXPECT_TRUE(strike.Is3D());
    ASSERT_EQ(strike.SetObjectProperties({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 0.5f, 100.0f), S_OK);
    float minDistance = 0.0f, maxDistance = 0.0f;
    strike.GetDistances(&minDistance, &maxDistance);
    EXPECT_FLOAT_EQ(minDistance, 0.5f);
    IDirectSound3DBuffer* buffer3D = nullptr;
    // QueryInterface adds a reference of its own, which the Release after the loop gives back.
    ASSERT_EQ(strike.GetBuffer()->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D)), S_OK);

    const D3DVECTOR saved = g_ListenerPosition;
    struct Step
    {
        // Each front and top are of unit length and at right angles (in the last step 0.6 * 0.8 -
        // 0.8 * 0.6 = 0), so DirectSound has no cause to adjust them and they read back as set.
        D3DVECTOR camera, front, top;
    } steps[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
        {{-4.0f, 0.5f, 7.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{2.0f, -3.0f, 0.25f}, {0.0f, 0.6f, 0.8f}, {0.0f, 0.8f, -0.6f}},
    };
    auto expectVector = [](const D3DVECTOR& actual, const D3DVECTOR& expected, const char* what) {
        EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
        EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
        EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
    };
    for (const Step& step : steps)
    {
        g_ListenerPosition = step.camera;
        ASSERT_EQ(UpdateListener(step.front, step.top, 0.0f), S_OK);
        // DirectSound needs the structure's size filled in before the call, or it refuses the
        // parameters.
        DS3DLISTENER listener = {sizeof(DS3DLISTENER)};
        ASSERT_EQ(g_pDSListener->GetAllParameters(&listener), S_OK);
        // In the second step the camera at (-4, 0.5, 7) must read back from the device as (-4, 7,
        // 0.5).
        expectVector(listener.vPosition, SwapYZ(step.camera), "listener position");
        expectVector(listener.vOrientFront, SwapYZ(step.front), "listener front");
        expectVector(listener.vOrientTop, SwapYZ(step.top), "listener top");
        EXPECT_FLOAT_EQ(listener.flDistanceFactor, 0.4f);
        // The kept position stays in the camera's axes; only the device's copy is swapped.
        expectVector(GetListenerPosition(), step.camera, "kept position");
        D3DVECTOR sound = {};
        ASSERT_EQ(buffer3D->GetPosition(&sound), S_OK);
        expectVector(sound, {1.0f, 3.0f, 2.0f}, "sound position");
    }
    g_ListenerPosition = saved;
    buffer3D->Release();

    ASSERT_EQ(strike.PlayBuffer(false), S_OK);
    EXPECT_GE(strike.GetPlayPosition(), 0.0f);
    ASSERT_EQ(strike.PlayBuffer(false), S_OK);  // a playing 3D sound starts again
    EXPECT_TRUE(strike.IsPlaying());
    ASSERT_EQ(strike.SetFrequency(22050), S_OK);
    EXPECT_EQ(strike.GetFrequency(), 22050u);
    EXPECT_EQ(strike.Stop(), S_OK);
}

// The machine's device takes a buffer of 1 Hz without complaint (Wine's
// does) and then plays it at that pace: a track of a few seconds would hold
// the music for hours. A rate outside the range the device's caps give
// fails that track alone, and the next one plays and ends.
TEST_F(RealDirectSoundTest, TrackOfARateOutsideTheDevicesRangeFailsAlone)
{
    TestSupport::ScopedTempDir dir;
    const std::string path = dir.File("one-hertz.ogg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, SoundTest::WithHeaderRate(SoundTest::ResourceBytes("TONE_MONO"), 1)));
    COggStream refused;
    ASSERT_TRUE(refused.Init());
    EXPECT_FALSE(refused.Open(0, path));
    EXPECT_NE(refused.GetFailure().find(" Hz is outside the device's "), std::string::npos) << refused.GetFailure();
    // The refused stream is still alive here, so this also shows that it holds nothing the next
    // one needs.
    COggStream next;
    ASSERT_TRUE(next.Init());
    ASSERT_TRUE(next.Open(0, "TONE_MONO"));
    ASSERT_TRUE(next.Play(false));
    EXPECT_TRUE(next.IsPlaying());
    EXPECT_TRUE(SoundTest::Eventually([&] { return !next.IsPlaying(); }));
}
}
