// The sound device going during a run and coming back (headphones unplugged
// and plugged in again, the audio service restarted), as the device watch
// sees it frame by frame: a device that stopped is let go with one line, a
// new one is tried at a modest pace away from the frames, and once one
// answers the clock's sounds and the music's stream are made on it and go
// on, with one line; what it refuses is named and tried again on its own.
// The fake devices' cursors run on the test's clock.
//
// Sections: the fixture; a stop and a return; what a new device refuses;
// the frames while the device is away; an Ogg track across a stop; a
// DirectShow track across a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <evcode.h>
#include <vfwmsgs.h>

#include "DeviceOutageFixture.h"
#include "FakeFilterGraph.h"
#include "LogCapture.h"
#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/DirectShow/HostSoundProbe.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "Sound/Workers/SoundWorker.h"
#include "SoundTestSupport.h"
#include "SteppedTimer.h"
#include "TestPaths.h"

using namespace SoundTest;


namespace
{
// ---------------------------------------------------------------- the fixture

class SoundDeviceTest : public SoundTest::DeviceOutageFixture
{
protected:
    static int Count(CFakeDirectSound& device, const std::string& call)
    {
        const auto journal = device.Shared().Journal();
        return static_cast<int>(std::count(journal.begin(), journal.end(), call));
    }

    static CFakeSecondaryBuffer* BufferOf(CFakeDirectSound& device, IDirectSoundBuffer* buffer)
    {
        for (CFakeSecondaryBuffer* made : device.Buffers())
            if (static_cast<IDirectSoundBuffer*>(made) == buffer)
                return made;
        return nullptr;
    }

    // The ring made last on the device.
    static CFakeSecondaryBuffer* RingOf(CFakeDirectSound& device)
    {
        const auto& made = device.Buffers();
        const auto ring = std::find_if(made.rbegin(), made.rend(), [](CFakeSecondaryBuffer* buffer) {
            return (buffer->Desc().dwFlags & DSBCAPS_CTRLPOSITIONNOTIFY) != 0;
        });
        return ring == made.rend() ? nullptr : *ring;
    }

    // A looped sound (the hum) or the music stream (the ring) plays on the
    // device in place.
    void PlaysLooped(bool ring, SoundObject& hum, COggStream& stream)
    {
        if (ring)
        {
            ASSERT_TRUE(stream.Init());
            ASSERT_TRUE(stream.Open(0, "TONE_8000_1"));
            ASSERT_TRUE(stream.Play(true));
            ASSERT_TRUE(Eventually([&] { return stream.GetStream()->IsPlaying(); }));
            return;
        }
        ASSERT_EQ(hum.Load(0, "TONE_MONO", SoundObject::OggReader, false, false), S_OK);
        ASSERT_EQ(hum.PlayBuffer(true), S_OK);
    }

    // Frames until the try of the device that came back has made its probe
    // (its first buffer), which has not moved yet: the next frame sees it
    // move, and the watch takes the device.
    bool FramesUntilTheProbe(CFakeDirectSound& device)
    {
        for (int frame = 0; frame < 100 && Count(device, "CreateSoundBuffer") == 0; ++frame)
            Frame(100);
        return Count(device, "CreateSoundBuffer") == 1 && IsSoundDeviceAway();
    }
};

// The lines of the log that begin so.
std::string LinesStartingWith(const std::string& log, const std::string& start)
{
    std::string lines;
    std::size_t at = 0;
    while (at < log.size())
    {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        if (log.compare(at, start.size(), start) == 0)
            lines += log.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return lines;
}

const char kBackLine[] = "Sound: a sound device answers again: sounds and music go on\n";

std::string AwayLine(const std::string& why)
{
    return "Sound: the sound device stopped (" + why + "): sounds and music wait for one that answers\n";
}

// The "Sound: " lines of the log since the capture began.
std::string SoundLines(const TestSupport::LogCapture& log)
{
    return LinesStartingWith(TestSupport::WithoutTimeStamps(log.Text()), "Sound: ");
}

// ---------------------------------------------------------------- a stop and a return

// The device stops while the tick and a looped stream play, in either way
// a device shows it: its cursors stand still while its calls succeed (as
// under Wine), or its calls answer that it has gone. The watch says so once
// and lets the device go with every buffer made on it; while no device
// answers it tries a new one every kRetryMs (a quarter second), no more;
// once one answers, the sounds are made on it with their volumes, mute and
// listener, the stream plays on, and one line says so, within a try of the
// device's return.
TEST_F(SoundDeviceTest, ADeviceThatStoppedIsMadeAnewAndTheSoundsGoOn)
{
    const struct
    {
        const char* what;
        bool standing;  // else its calls fail
        const char* why;
    } cases[] = {
        {"cursors that stand still", true, "its play cursor has stood still for 3 s"},
        {"calls that say it has gone", false, "its buffers answer DSERR_NODRIVER"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& first = StartDevice();
        ASSERT_EQ(SetDistanceFactor(2.0f), S_OK);
        SoundObject tick, muted;
        ASSERT_EQ(tick.Load(0, "TONE_MONO", SoundObject::OggReader, false, false), S_OK);
        ASSERT_EQ(tick.SetVolume(50), S_OK);
        ASSERT_EQ(muted.Load(0, "TONE_STEREO", SoundObject::OggReader, false, false), S_OK);
        muted.ToggleMute();
        const std::vector<BYTE> tickBytes = BufferOf(first, tick.GetBuffer())->Bytes();
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        ASSERT_TRUE(stream.Open(0, "TONE_8000_1"));
        ASSERT_TRUE(stream.Play(true));
        ASSERT_TRUE(Eventually([&] { return stream.GetStream()->IsPlaying(); }));
        ASSERT_EQ(tick.PlayBuffer(false), S_OK);  // the fake's buffers play on
        TestSupport::LogCapture log;

        if (c.standing)
            StopDevice(first);
        else
        {
            // Frames until the stream's writer, which runs on real time, has
            // met the failure.
            const int writes = Count(first, "Lock");
            first.Shared().FailNext("Lock", DSERR_NODRIVER, 1000000);
            m_system.createResult = DSERR_NODRIVER;
            ASSERT_TRUE(Eventually([&] {
                Frame(100);
                return Count(first, "Lock") > writes;
            }));
        }
        ASSERT_TRUE(FramesUntilAway(true));
        EXPECT_EQ(SoundLines(log), AwayLine(c.why));
        EXPECT_EQ(g_pDS, nullptr);
        EXPECT_EQ(tick.GetBuffer(), nullptr);
        EXPECT_TRUE(stream.GetStream()->IsWaitingForDevice());
        EXPECT_TRUE(stream.IsPlaying());
        for (CFakeSecondaryBuffer* buffer : first.Buffers())
            EXPECT_EQ(buffer->RefCount(), 1);  // the fake's own: nothing holds the old device
        EXPECT_EQ(first.RefCount(), 1);
        first.Shared().ClearFailures();

        // Ten seconds without a device: a try every kRetryMs, no more (by
        // frames that come often enough to keep that pace).
        const int creates = m_system.creates;
        for (int frame = 0; frame < 200; ++frame)
            Frame(50);
        const int tries = static_cast<int>(10000 / CSoundDeviceWatch::kRetryMs);
        EXPECT_GE(m_system.creates - creates, tries - 1);
        EXPECT_LE(m_system.creates - creates, tries + 1);
        EXPECT_TRUE(IsSoundDeviceAway());

        CFakeDirectSound& second = DeviceComesBack();
        const DWORD back = m_system.now;
        ASSERT_TRUE(FramesUntilAway(false));
        EXPECT_LE(m_system.now - back, CSoundDeviceWatch::kRetryMs + 200);
        EXPECT_EQ(SoundLines(log), AwayLine(c.why) + kBackLine);
        EXPECT_EQ(g_pDS, &second);
        CFakeSecondaryBuffer* tickBuffer = BufferOf(second, tick.GetBuffer());
        ASSERT_NE(tickBuffer, nullptr);
        EXPECT_EQ(tickBuffer->Bytes(), tickBytes);
        EXPECT_EQ(tickBuffer->Volume(), -1505);
        EXPECT_EQ(BufferOf(second, muted.GetBuffer())->Volume(), -10000);
        EXPECT_FLOAT_EQ(second.Primary()->Listener().flDistanceFactor, 2.0f);
        EXPECT_EQ(tick.PlayBuffer(false), S_OK);
        EXPECT_TRUE(tickBuffer->IsPlaying());
        // The stream plays on from where it was, on the new device.
        CFakeSecondaryBuffer* ring = RingOf(second);
        ASSERT_NE(ring, nullptr);
        EXPECT_TRUE(ring->IsPlaying());
        EXPECT_FALSE(stream.GetStream()->IsWaitingForDevice());
        const double position = stream.GetPosition();
        ASSERT_TRUE(Eventually([&] {
            Frame(100);
            return stream.GetPosition() != position;
        }));
        EXPECT_EQ(SoundLines(log), AwayLine(c.why) + kBackLine);
        EXPECT_EQ(log.Text().find("NumFails"), std::string::npos);
    }
}

// On a starved machine frames come half a second apart and more: a new
// device is tried at its pace all the same, and once one answers, the work
// that waits for it (the answer hook) starts without waiting for a frame.
TEST_F(SoundDeviceTest, ANewDeviceIsTriedAtItsPaceHoweverFarApartTheFramesCome)
{
    CFakeDirectSound& first = StartDevice();
    Frame(100);
    StopDevice(first);
    ASSERT_TRUE(FramesUntilAway(true));
    auto answered = std::make_shared<std::atomic<bool>>(false);
    CSoundDeviceWatch::Instance().SetAnswerHook([answered] { *answered = true; });
    Frame(2000);  // the first try
    const int creates = m_system.creates;
    for (int step = 0; step < 8; ++step)
        ASSERT_TRUE(TimeGoesBy(CSoundDeviceWatch::kRetryMs));
    EXPECT_EQ(m_system.creates - creates, 8);

    DeviceComesBack();
    ASSERT_TRUE(TimeGoesBy(CSoundDeviceWatch::kRetryMs));
    ASSERT_TRUE(TimeGoesBy(100));  // its probe moves
    EXPECT_TRUE(Eventually([&] { return answered->load(); }));
    EXPECT_TRUE(IsSoundDeviceAway());
    Frame(100);
    EXPECT_FALSE(IsSoundDeviceAway());
    CSoundDeviceWatch::Instance().SetAnswerHook({});
}

// What a new device sets going on the try's worker (the answer hook: the
// music's spare host asked to make its sound anew) takes its time, the
// more when it waits for a lock or a full pipe. The frame that takes the
// device does not wait for it: the device is taken and the sounds go on
// while the hook still runs, and the try's worker is let go once the hook
// has ended, not given up on and left running.
TEST_F(SoundDeviceTest, TheFrameThatTakesANewDeviceDoesNotWaitForItsAnswerHook)
{
    CFakeDirectSound& first = StartDevice();
    SoundObject hum, tick;
    ASSERT_EQ(hum.Load(0, "TONE_MONO", SoundObject::OggReader, false, false), S_OK);
    ASSERT_EQ(hum.PlayBuffer(true), S_OK);
    ASSERT_EQ(tick.Load(0, "TONE_STEREO", SoundObject::OggReader, false, false), S_OK);
    Frame(100);
    StopDevice(first);
    ASSERT_TRUE(FramesUntilAway(true));
    CHeldHook hook;
    CSoundDeviceWatch::Instance().SetAnswerHook(hook.Hook());
    const int leftRunning = CSoundWorker::LeftRunning();
    CFakeDirectSound& second = DeviceComesBack();
    ASSERT_TRUE(FramesUntilTheProbe(second));

    // The probe moves: the try sees the device answer and runs the hook,
    // which holds; the frames go on meanwhile.
    m_system.now += 100;
    ASSERT_TRUE(hook.WaitUntilBegun());
    for (int frame = 0; frame < 5; ++frame)
    {
        Look();
        m_system.now += 100;
    }
    EXPECT_FALSE(hook.HasEnded());
    EXPECT_FALSE(IsSoundDeviceAway());
    EXPECT_EQ(g_pDS, &second);
    CFakeSecondaryBuffer* humBuffer = BufferOf(second, hum.GetBuffer());
    ASSERT_NE(humBuffer, nullptr);
    EXPECT_TRUE(humBuffer->IsPlaying());
    ASSERT_EQ(tick.PlayBuffer(false), S_OK);
    ASSERT_NE(BufferOf(second, tick.GetBuffer()), nullptr);
    EXPECT_TRUE(BufferOf(second, tick.GetBuffer())->IsPlaying());
    EXPECT_EQ(CSoundWorker::LeftRunning(), leftRunning);

    hook.LetGo();
    ASSERT_TRUE(Eventually([&] { return hook.HasEnded(); }));
    for (int frame = 0; frame < 5; ++frame)
        Frame(100);
    EXPECT_FALSE(IsSoundDeviceAway());
    EXPECT_EQ(CSoundWorker::LeftRunning(), leftRunning);
    CSoundDeviceWatch::Instance().SetAnswerHook({});
}

// A stop of the device is noticed within kStandingBoundMs whatever plays,
// and said once: an Ogg song, the clock's ticks (each a new short play), or
// nothing of this process at all (between songs, or a track whose graph
// plays in a host process of its own). A look that finds the device's
// cursors standing says so at once to whoever asks (the device was last
// heard before it), before the watch lets the device go.
TEST_F(SoundDeviceTest, AStopIsNoticedWithinTheBoundWhateverPlays)
{
    const struct
    {
        const char* what;
        bool song;
        bool ticks;
    } cases[] = {
        {"an Ogg song", true, false},
        {"the clock's ticks", false, true},
        {"nothing of this process", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        SoundObject tick;
        ASSERT_EQ(tick.Load(0, "TONE_MONO", SoundObject::OggReader, false, false), S_OK);
        COggStream stream;
        if (c.song)
        {
            ASSERT_TRUE(stream.Init());
            ASSERT_TRUE(stream.Open(0, "TONE_8000_1"));
            ASSERT_TRUE(stream.Play(true));
            ASSERT_TRUE(Eventually([&] { return stream.GetStream()->IsPlaying(); }));
        }
        TestSupport::LogCapture log;
        // A while of a device that plays (past the end of the watch's probe),
        // a tick a second; then it stops.
        int frame = 0;
        const auto frameOfTheClock = [&] {
            if (c.ticks && frame++ % 10 == 0)
                tick.PlayBuffer(false);
            Frame(100);
        };
        for (int healthy = 0; healthy < 100; ++healthy)
            frameOfTheClock();
        EXPECT_EQ(CSoundDeviceWatch::Instance().SecondsSinceHeard(), 0.0);
        EXPECT_EQ(SoundLines(log), "");
        StopDevice(device);
        const DWORD stopped = m_system.now;
        frameOfTheClock();
        EXPECT_GT(CSoundDeviceWatch::Instance().SecondsSinceHeard(), 0.0);
        EXPECT_FALSE(IsSoundDeviceAway());
        while (!IsSoundDeviceAway() && m_system.now - stopped < 60000)
            frameOfTheClock();
        EXPECT_TRUE(IsSoundDeviceAway());
        EXPECT_LE(m_system.now - stopped, CSoundDeviceWatch::kStandingBoundMs);
        for (int more = 0; more < 100; ++more)
            frameOfTheClock();
        EXPECT_EQ(SoundLines(log), AwayLine("its play cursor has stood still for 3 s"));
    }
}

// When the device was last heard to play is as far past the look before as
// the probe's cursor went on by a look that saw it move: a look that failed
// tells nothing, a probe found over after a long frame was heard up to its
// end, not up to the look, and a device that stopped during a long frame (a
// busy machine's come seconds apart) was heard up to its stop. A song goes
// on from that moment once a device answers again.
TEST_F(SoundDeviceTest, TheDeviceCountsAsHeardOnlyWhereItsProbeWasSeenMoving)
{
    const struct
    {
        const char* what;
        const char* failedCall;  // the look's call that fails, or none
        DWORD frameMs;           // the frame after the last healthy one
        DWORD stopsAfterMs;      // into that frame, when the device stops in it
        double heardSecondsAgo;
    } cases[] = {
        {"a look whose status could not be read", "GetStatus", 100, 0, 0.1},
        {"a look whose cursor could not be read", "GetCurrentPosition", 100, 0, 0.1},
        // Made at the first of the five frames before, it ended 2.4 s ago.
        {"a probe found over after a long frame", nullptr, CSoundDeviceWatch::kProbeMs + 2000, 0, 2.4},
        {"a healthy look", nullptr, 100, 0, 0.0},
        {"a healthy look after a frame of a busy machine", nullptr, 6500, 0, 0.0},
        {"a device that stopped 1.5 s into a frame of 2.5 s", nullptr, 2500, 1500, 1.0},
        {"a device that stopped 6 s into a frame of 6.5 s", nullptr, 6500, 6000, 0.5},
        {"a device that stopped just before the look", nullptr, 2500,
         2500 - CSoundDeviceWatch::kCursorLagMs / 2, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        for (int healthy = 0; healthy < 5; ++healthy)
            Frame(100);
        ASSERT_EQ(CSoundDeviceWatch::Instance().SecondsSinceHeard(), 0.0);
        if (c.failedCall)
            device.Shared().FailNext(c.failedCall, DSERR_GENERIC);
        if (c.stopsAfterMs)
        {
            ASSERT_TRUE(TimeGoesBy(c.stopsAfterMs));
            StopDevice(device);
        }
        Frame(c.frameMs - c.stopsAfterMs);
        EXPECT_DOUBLE_EQ(CSoundDeviceWatch::Instance().SecondsSinceHeard(), c.heardSecondsAgo);
        EXPECT_FALSE(IsSoundDeviceAway());
    }
}

// A device that plays is never taken for one that stopped, however the
// frames come: far apart on a busy machine, with nothing playing, with a
// tick played anew at every frame (whose cursor stands at its start at
// every look, one play after the other), or a whole round of the watch's
// probe apart, on a device that plays in real time or faster (the null
// device of the test sessions plays 3.7 times as fast).
TEST_F(SoundDeviceTest, APlayingDeviceIsLeftAloneHoweverTheFramesCome)
{
    const struct
    {
        const char* what;
        DWORD frameMs;
        bool playing;
        bool playedAnewEachFrame;
        double speed;
    } cases[] = {
        {"frames of a quiet machine", 40, true, false, 1.0},
        {"frames of a busy machine", 2500, true, false, 1.0},
        {"nothing playing", 100, false, false, 1.0},
        {"a tick played anew at every frame", 1000, true, true, 1.0},
        {"frames a probe's length apart", CSoundDeviceWatch::kProbeMs, false, false, 1.0},
        {"frames a probe's length of a device four times as fast apart", CSoundDeviceWatch::kProbeMs / 4, false,
         false, 4.0},
        {"frames of a busy machine on a fast device", 2500, false, false, 3.7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        device.SetAllCursorSpeeds(c.speed);
        SoundObject tick;
        ASSERT_EQ(tick.Load(0, "TONE_MONO", SoundObject::OggReader, false, false), S_OK);
        if (c.playedAnewEachFrame)
            BufferOf(device, tick.GetBuffer())->SetCursorSpeed(0.0);  // each look finds the tick where it starts
        TestSupport::LogCapture log;
        for (int frame = 0; frame < 50; ++frame)
        {
            if (c.playing && (c.playedAnewEachFrame || frame == 0))
            {
                tick.Stop();
                ASSERT_EQ(tick.PlayBuffer(false), S_OK);
            }
            Frame(c.frameMs);
            // Heard within the frame: a probe that played out between two
            // looks was heard up to its end.
            EXPECT_LE(CSoundDeviceWatch::Instance().SecondsSinceHeard(), c.frameMs / 1000.0) << "frame " << frame;
        }
        EXPECT_FALSE(IsSoundDeviceAway());
        EXPECT_EQ(g_pDS, &device);
        EXPECT_EQ(log.Text(), "");
    }
}

// ---------------------------------------------------------------- what a new device refuses

// A new device that answers but refuses a sound or the music's stream (its
// buffer cannot be made, or does not start) is taken all the same: what it
// takes plays at once, what it refuses is named once with what the device
// answered, and the line of the return says what came back. What was
// refused waits (the stream as a stream without a device does: never one
// that plays without a buffer, which the music would take for a song that
// stands) and is tried again on its own a retry later, without a new device
// and without letting go of what plays; once taken, one line says so.
TEST_F(SoundDeviceTest, ADeviceThatRefusesASoundOrTheStreamIsTriedAgain)
{
    const std::string soundRefused =
        "Sound: the sound device refuses TONE_MONO (DSERR_ALLOCATED): it is tried again on its own\n";
    const std::string soundBack =
        "Sound: a sound device answers again: 1 sound goes on; 1 sound refused (see above), tried again\n";
    const std::string soundTaken = "Sound: the sound device takes TONE_MONO at last: it goes on\n";
    const std::string ringRefused =
        "Sound: the sound device refuses the music stream (DSERR_ALLOCATED): it is tried again on its own\n";
    const std::string ringBack =
        "Sound: a sound device answers again: 1 sound goes on; the music stream refused (see above), tried again\n";
    const std::string ringTaken = "Sound: the sound device takes the music stream at last: it goes on\n";
    const struct
    {
        const char* what;
        bool ring;  // else a looped sound
        const char* refused;
        int before;  // calls of that name the device takes first (the tick's)
        std::string lines;  // at the return
        std::string taken;
    } cases[] = {
        {"a looped sound's buffer", false, "CreateSoundBuffer", 0, soundRefused + soundBack, soundTaken},
        {"a looped sound's start", false, "Play", 0, soundRefused + soundBack, soundTaken},
        {"the stream's buffer", true, "CreateSoundBuffer", 1, ringRefused + ringBack, ringTaken},
        {"the stream's start", true, "Play", 0, ringRefused + ringBack, ringTaken},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& first = StartDevice();
        // The hum first: its buffer is made before the tick's.
        SoundObject hum, tick;
        COggStream stream;
        PlaysLooped(c.ring, hum, stream);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(tick.Load(0, "TONE_STEREO", SoundObject::OggReader, false, false), S_OK);
        Frame(100);
        TestSupport::LogCapture log;
        StopDevice(first);
        ASSERT_TRUE(FramesUntilAway(true));
        const std::string away = AwayLine("its play cursor has stood still for 3 s");

        CFakeDirectSound& second = DeviceComesBack();
        ASSERT_TRUE(FramesUntilTheProbe(second));
        if (c.before > 0)
            second.Shared().FailNext(c.refused, S_OK, c.before);
        second.Shared().FailNext(c.refused, DSERR_ALLOCATED);
        const int devices = m_system.creates;
        Frame(100);
        ASSERT_FALSE(IsSoundDeviceAway());
        EXPECT_EQ(g_pDS, &second);
        EXPECT_EQ(SoundLines(log), away + c.lines);
        CFakeSecondaryBuffer* tickBuffer = BufferOf(second, tick.GetBuffer());
        ASSERT_NE(tickBuffer, nullptr);
        EXPECT_EQ(tick.PlayBuffer(false), S_OK);
        EXPECT_TRUE(tickBuffer->IsPlaying());
        if (c.ring)
        {
            EXPECT_TRUE(stream.GetStream()->IsWaitingForDevice());
            EXPECT_TRUE(stream.IsPlaying());
        }
        else
            EXPECT_EQ(hum.GetBuffer(), nullptr);

        const DWORD returned = m_system.now;
        const auto taken = [&] {
            return c.ring ? !stream.GetStream()->IsWaitingForDevice() : hum.GetBuffer() != nullptr;
        };
        for (int frame = 0; frame < 100 && !taken(); ++frame)
            Frame(100);
        ASSERT_TRUE(taken());
        EXPECT_GE(m_system.now - returned, CSoundDeviceWatch::kRetryMs);
        EXPECT_LE(m_system.now - returned, CSoundDeviceWatch::kRetryMs + 100);
        EXPECT_EQ(m_system.creates, devices);
        EXPECT_EQ(g_pDS, &second);
        EXPECT_EQ(tick.GetBuffer(), static_cast<IDirectSoundBuffer*>(tickBuffer));
        EXPECT_EQ(SoundLines(log), away + c.lines + c.taken);
        if (c.ring)
        {
            ASSERT_NE(RingOf(second), nullptr);
            EXPECT_TRUE(RingOf(second)->IsPlaying());
        }
        else
        {
            CFakeSecondaryBuffer* buffer = BufferOf(second, hum.GetBuffer());
            ASSERT_NE(buffer, nullptr);
            EXPECT_TRUE(buffer->IsPlaying());
            EXPECT_TRUE(buffer->IsLooping());
        }
    }
}

// A sound or the music stream that the device in place keeps refusing is
// tried less and less often, on its own: twice as far apart each time, up
// to kLongestRetryMs, not every kRetryMs for as long as it refuses. What
// the device answered is said once, in the refusal's line, and the device,
// taken, stays.
TEST_F(SoundDeviceTest, ADeviceThatKeepsRefusingIsTriedLessAndLessOften)
{
    const struct
    {
        const char* what;
        bool ring;  // else a looped sound
        const char* line;
    } cases[] = {
        {"a looped sound", false, "Sound: the sound device refuses TONE_MONO (DSERR_ALLOCATED)"},
        {"the music stream", true, "Sound: the sound device refuses the music stream (DSERR_ALLOCATED)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& first = StartDevice();
        SoundObject hum;
        COggStream stream;
        PlaysLooped(c.ring, hum, stream);
        ASSERT_FALSE(HasFatalFailure());
        Frame(100);
        StopDevice(first);
        ASSERT_TRUE(FramesUntilAway(true));
        TestSupport::LogCapture log;
        CFakeDirectSound& second = DeviceComesBack();
        ASSERT_TRUE(FramesUntilTheProbe(second));
        second.Shared().FailNext("CreateSoundBuffer", DSERR_ALLOCATED, 1000000);
        const int devices = m_system.creates;
        std::vector<DWORD> tries;  // when the buffer was tried, the return's first
        int made = 1;
        for (int frame = 0; frame < 2000 && tries.size() < 9; ++frame)
        {
            Frame(100);
            if (Count(second, "CreateSoundBuffer") > made)
            {
                made = Count(second, "CreateSoundBuffer");
                tries.push_back(m_system.now);
            }
        }
        ASSERT_EQ(tries.size(), 9u);
        DWORD expected = CSoundDeviceWatch::kRetryMs;
        for (std::size_t i = 1; i < tries.size(); ++i)
        {
            EXPECT_NEAR(static_cast<double>(tries[i] - tries[i - 1]), expected, 100.0) << "try " << i;
            expected = std::min<DWORD>(2 * expected, CSoundDeviceWatch::kLongestRetryMs);
        }
        EXPECT_FALSE(IsSoundDeviceAway());
        EXPECT_EQ(g_pDS, &second);
        EXPECT_EQ(m_system.creates, devices);
        EXPECT_EQ(TestSupport::CountOf(log.Text(), c.line), 1u) << log.Text();
        EXPECT_EQ(TestSupport::CountOf(log.Text(), "CreateSoundBuffer"), 0u) << log.Text();
    }
}

// A sound the device refuses to play says so once, with what the device
// answered, and again only once it has played since; a device that has gone
// is the watch's to say, in its one line.
TEST_F(SoundDeviceTest, ARefusedPlayIsNamedOnceUntilItPlays)
{
    const std::string refused = "Sound: TONE_MONO does not play: the sound device answers DSERR_ALLOCATED\n";
    const struct
    {
        const char* what;
        HRESULT answer;
        std::string lines;
    } cases[] = {
        {"a device that refuses", DSERR_ALLOCATED, refused + refused},
        {"a device that has gone", DSERR_NODRIVER, AwayLine("its buffers answer DSERR_NODRIVER")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        SoundObject tick;
        ASSERT_EQ(tick.Load(0, "TONE_MONO", SoundObject::OggReader, false, false), S_OK);
        Frame(100);
        TestSupport::LogCapture log;
        device.Shared().FailNext("Play", c.answer, 3);
        for (int play = 0; play < 3; ++play)
            EXPECT_EQ(tick.PlayBuffer(false), c.answer);
        EXPECT_EQ(tick.PlayBuffer(false), S_OK);
        ASSERT_EQ(tick.Stop(), S_OK);
        device.Shared().FailNext("Play", c.answer);
        EXPECT_EQ(tick.PlayBuffer(false), c.answer);
        Frame(100);
        EXPECT_EQ(SoundLines(log), c.lines);
    }
}

// ---------------------------------------------------------------- the frames while the device is away

// While the device is away and as it comes back, the frames make no device
// and read no sound: every try of a new device is made (and its probe
// looked at) on a worker, and the sounds are made on the new device from
// the bytes they kept, their sources unread.
TEST_F(SoundDeviceTest, TheFramesMakeNoDeviceAndReadNoSoundWhileItIsAwayAndComesBack)
{
    CFakeDirectSound& first = StartDevice();
    SoundObject hum, tick;
    ASSERT_EQ(hum.Load(0, "TONE_MONO", SoundObject::OggReader, false, false), S_OK);
    ASSERT_EQ(hum.PlayBuffer(true), S_OK);
    ASSERT_EQ(tick.Load(0, "TONE_STEREO", SoundObject::OggReader, false, false), S_OK);
    const std::vector<BYTE> humBytes = BufferOf(first, hum.GetBuffer())->Bytes();
    const std::vector<BYTE> tickBytes = BufferOf(first, tick.GetBuffer())->Bytes();
    Frame(100);
    CCountingProgress reads;  // told of every block of a sound's source read
    SetSoundLoadingProgressHandler(&reads);
    const std::size_t before = m_system.CreateThreads().size();
    StopDevice(first);
    ASSERT_TRUE(FramesUntilAway(true));
    for (int frame = 0; frame < 30; ++frame)
        Frame(100);
    CFakeDirectSound& second = DeviceComesBack();
    ASSERT_TRUE(FramesUntilAway(false));
    for (int frame = 0; frame < 10; ++frame)
        Frame(100);
    SetSoundLoadingProgressHandler(nullptr);

    const DWORD main = GetCurrentThreadId();
    const std::vector<DWORD> creators = m_system.CreateThreads();
    ASSERT_GE(creators.size(), before + 6);  // the tries while away, and the one that answered
    for (std::size_t i = before; i < creators.size(); ++i)
        EXPECT_NE(creators[i], main) << "device " << i;
    const std::vector<std::string> onMain = second.Shared().JournalOf(main);
    const auto onMainCount = [&onMain](const char* call) { return std::count(onMain.begin(), onMain.end(), call); };
    EXPECT_EQ(onMainCount("SetCooperativeLevel"), 0);
    EXPECT_EQ(onMainCount("CreateSoundBuffer primary"), 0);
    EXPECT_EQ(onMainCount("SetFormat"), 0);
    EXPECT_EQ(onMainCount("GetCaps device"), 0);
    // The sounds' buffers; the probe was made by the try.
    EXPECT_EQ(onMainCount("CreateSoundBuffer"), 2);
    EXPECT_EQ(Count(second, "CreateSoundBuffer"), 3);
    EXPECT_EQ(reads.calls, 0);
    CFakeSecondaryBuffer* humBuffer = BufferOf(second, hum.GetBuffer());
    ASSERT_NE(humBuffer, nullptr);
    EXPECT_EQ(humBuffer->Bytes(), humBytes);
    EXPECT_TRUE(humBuffer->IsPlaying());
    ASSERT_NE(BufferOf(second, tick.GetBuffer()), nullptr);
    EXPECT_EQ(BufferOf(second, tick.GetBuffer())->Bytes(), tickBytes);
}

// A sound whose file is gone by the time a new device answers comes back
// all the same, from the bytes it kept (the sound was whole when it loaded,
// and no device brings a file back), and holds back neither the return nor
// the others.
TEST_F(SoundDeviceTest, ASoundWhoseFileIsGoneHoldsBackNoReturn)
{
    TestSupport::ScopedTempDir folder;
    const std::string path = folder.File("hum.ogg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, ResourceBytes("TONE_MONO")));
    CFakeDirectSound& first = StartDevice();
    SoundObject gone, tick;
    ASSERT_EQ(gone.Load(0, path, SoundObject::OggReader, false, false), S_OK);
    ASSERT_EQ(gone.PlayBuffer(true), S_OK);
    ASSERT_EQ(tick.Load(0, "TONE_STEREO", SoundObject::OggReader, false, false), S_OK);
    const std::vector<BYTE> goneBytes = BufferOf(first, gone.GetBuffer())->Bytes();
    Frame(100);
    StopDevice(first);
    ASSERT_TRUE(FramesUntilAway(true));
    ASSERT_TRUE(std::filesystem::remove(TestSupport::Utf8Path(path)));
    TestSupport::LogCapture log;
    CFakeDirectSound& second = DeviceComesBack();
    const DWORD back = m_system.now;
    ASSERT_TRUE(FramesUntilAway(false));
    EXPECT_LE(m_system.now - back, CSoundDeviceWatch::kRetryMs + 200);
    EXPECT_EQ(SoundLines(log), kBackLine);
    CFakeSecondaryBuffer* goneBuffer = BufferOf(second, gone.GetBuffer());
    ASSERT_NE(goneBuffer, nullptr);
    EXPECT_EQ(goneBuffer->Bytes(), goneBytes);
    EXPECT_TRUE(goneBuffer->IsPlaying());
    EXPECT_NE(BufferOf(second, tick.GetBuffer()), nullptr);
}

// ---------------------------------------------------------------- an Ogg track across a stop

// An Ogg track that plays when the device stops is no failure of its file:
// it waits, with its stream, as long as no device answers (a minute here,
// six times the watchdog's bound for a track that stands still), says so
// once, and plays on from where it was once one answers.
TEST_F(SoundDeviceTest, AnOggTrackWaitsForTheDeviceAndPlaysOn)
{
    CFakeDirectSound& first = StartDevice();
    CMusicPlayer player(&m_timer, &m_timer);
    ASSERT_TRUE(player.AddTrack("TONE_8000_1", 0, CMusicPlayer::OggTrack, 0, 100));  // 8 s
    ASSERT_TRUE(player.AddTrack("TONE_STEREO", 0, CMusicPlayer::OggTrack, 0, 100));
    player.Play(false, false);
    SettleOpen(player);
    COggStream* stream = player.GetTrack(0)->GetOggStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(Eventually([&] { return stream->GetStream()->IsPlaying(); }));
    ASSERT_TRUE(Eventually([&] {
        MusicFrame(player, 100);
        return stream->GetPosition() > 1.0;
    }));
    TestSupport::LogCapture log;
    StopDevice(first);
    for (int frame = 0; frame < 600; ++frame)
        MusicFrame(player, 100);
    EXPECT_TRUE(IsSoundDeviceAway());
    const std::string waits = "Music: TONE_8000_1 waits: the sound device does not answer; it goes on from ";
    const std::string said = LinesStartingWith(TestSupport::WithoutTimeStamps(log.Text()), "Music: ");
    EXPECT_EQ(said.rfind(waits, 0), 0u) << said;
    EXPECT_EQ(TestSupport::CountOf(said, "\n"), 1u) << said;
    EXPECT_EQ(player.GetPlayingIndex(), 0);
    ASSERT_EQ(player.GetTrack(0)->GetOggStream(), stream);
    EXPECT_TRUE(stream->IsPlaying());
    const double position = stream->GetPosition();
    EXPECT_GT(position, 1.0);
    DeviceComesBack();
    ASSERT_TRUE(FramesUntilAway(false));
    // On from where it was, not from the start.
    EXPECT_GE(stream->GetPosition(), position);
    ASSERT_TRUE(Eventually([&] {
        MusicFrame(player, 100);
        return stream->GetPosition() > position;
    }));
    EXPECT_EQ(LinesStartingWith(TestSupport::WithoutTimeStamps(log.Text()), "Music: "), said);
}

// An Ogg entry whose turn comes while no device answers is no failure of
// its file either: one line says it waits for the device, and it plays as
// soon as one answers, however long it waited (not after the wait, grown
// meanwhile, before its next attempt).
TEST_F(SoundDeviceTest, AnOggEntryWhoseTurnCameWithoutADevicePlaysWhenOneAnswers)
{
    CFakeDirectSound& first = StartDevice();
    SoundObject tick;
    ASSERT_EQ(tick.Load(0, "TONE_MONO", SoundObject::OggReader, false, false), S_OK);
    ASSERT_EQ(tick.PlayBuffer(false), S_OK);
    StopDevice(first);
    ASSERT_TRUE(FramesUntilAway(true));
    CMusicPlayer player(&m_timer, &m_timer);
    ASSERT_TRUE(player.AddTrack("TONE_8000_1", 0, CMusicPlayer::OggTrack, 0, 100));
    TestSupport::LogCapture log;
    player.Play(false, false);
    for (int frame = 0; frame < 2000; ++frame)  // 200 s
        MusicFrame(player, 100);
    EXPECT_EQ(player.GetTrack(0)->GetOggStream(), nullptr);
    const std::string line = "Music: TONE_8000_1 waits: the sound device does not answer\n";
    EXPECT_EQ(TestSupport::CountOf(log.Text(), line), 1u) << log.Text();
    EXPECT_EQ(log.Text().find("Music: cannot play TONE_8000_1: "), std::string::npos) << log.Text();
    DeviceComesBack();
    const DWORD back = m_system.now;
    for (int frame = 0; frame < 1000 && !player.GetTrack(0)->GetOggStream(); ++frame)
        MusicFrame(player, 100);
    COggStream* stream = player.GetTrack(0)->GetOggStream();
    ASSERT_NE(stream, nullptr) << log.Text();
    EXPECT_LE(m_system.now - back, CSoundDeviceWatch::kRetryMs + 1000);
    EXPECT_TRUE(Eventually([&] { return stream->GetStream()->IsPlaying(); }));
}

// ---------------------------------------------------------------- a DirectShow track across a stop

// An MP3 entry, alone in its list, of a stand-in graph: made anew for each
// case, on a device of its own.
class SoundDeviceMp3Test : public SoundDeviceTest
{
protected:
    CFakeDirectSound& StartMp3List()
    {
        DropMp3List();
        m_graph = std::make_unique<CFakeFilterGraph>();
        m_graph->duration = 60.0;
        CFakeFilterGraph* graph = m_graph.get();
        m_system.graphFactory = [graph](IGraphBuilder** made) {
            graph->AddRef();
            *made = graph;
            return S_OK;
        };
        m_folder = std::make_unique<TestSupport::ScopedTempDir>();
        m_song = m_folder->File("song.mp3");
        EXPECT_TRUE(TestSupport::WriteFileBytes(m_song, "an MP3 the stand-in graph plays"));
        CFakeDirectSound& device = StartDevice();
        m_player = std::make_unique<CMusicPlayer>(&m_timer, &m_timer);
        EXPECT_TRUE(m_player->AddTrack(m_song, 0, CMusicPlayer::DirectShowTrack, 0, 100));
        return device;
    }

    void TearDown() override
    {
        DropMp3List();
        SoundDeviceTest::TearDown();
    }

    // The player first: it lets go of the graph.
    void DropMp3List()
    {
        if (m_player)
            m_player->StopNow();
        m_player.reset();
        m_system.graphFactory = nullptr;
        m_graph.reset();
        m_folder.reset();
    }

    std::unique_ptr<CFakeFilterGraph> m_graph;
    std::unique_ptr<TestSupport::ScopedTempDir> m_folder;
    std::string m_song;
    std::unique_ptr<CMusicPlayer> m_player;
};

// A DirectShow track cannot wait for the device as a stream does: its graph
// keeps the device it was rendered on, silent once that one went. Whether it
// still played when the stop was noticed or had just ended, cut short, in
// the seconds before, it waits with one line, calls nothing a failure, and
// once a device answers plays on from where it was last heard.
TEST_F(SoundDeviceMp3Test, ADirectShowTrackGoesOnFromWhereItWasOnceADeviceAnswers)
{
    const struct
    {
        const char* what;
        bool endsBeforeNoticed;
    } cases[] = {{"playing when the stop is noticed", false}, {"ended short of its length before", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& first = StartMp3List();
        CFakeFilterGraph& graph = *m_graph;
        CMusicPlayer& player = *m_player;
        const std::string& song = m_song;
        TestSupport::LogCapture log;
        player.Play(false, false);
        ASSERT_TRUE(Eventually([&] {
            MusicFrame(player, 100);
            return graph.IsRunning();
        }));
        // The player sees the graph move on to where it stands, as the
        // graph's thread reports it.
        for (int step = 0; step <= 10; ++step)
        {
            graph.SetPosition(20.0 + step * 0.1);
            MusicFrame(player, 100);
        }
        ASSERT_TRUE(Eventually([&] {
            MusicFrame(player, 100);
            return player.GetTrack(0)->GetPosition() > 20.9f;
        }));
        for (int frame = 0; frame < 5; ++frame)
            MusicFrame(player, 100);
        StopDevice(first);
        if (c.endsBeforeNoticed)
            graph.Deliver(EC_ERRORABORT);
        for (int frame = 0; frame < 600; ++frame)  // a minute without a device
            MusicFrame(player, 100);
        ASSERT_TRUE(IsSoundDeviceAway());
        EXPECT_FALSE(graph.IsRunning());
        const std::string waits = "Music: " + song + " waits: the sound device does not answer; it goes on from ";
        EXPECT_EQ(TestSupport::CountOf(log.Text(), waits), 1u) << log.Text();

        DeviceComesBack();
        ASSERT_TRUE(FramesUntilAway(false));
        ASSERT_TRUE(Eventually([&] {
            MusicFrame(player, 100);
            return graph.IsRunning();
        })) << log.Text();
        EXPECT_NEAR(graph.Position(), 21.0, 1.0) << [&] {
            std::string calls;
            for (const std::string& call : graph.Shared().Journal())
                calls += call + "\n";
            return calls;
        }() << log.Text();
        const std::string music = LinesStartingWith(TestSupport::WithoutTimeStamps(log.Text()), "Music: ");
        EXPECT_EQ(music.find("cannot play"), std::string::npos) << music;
        EXPECT_EQ(music.find(" stopped"), std::string::npos) << music;
        EXPECT_EQ(music.find(" ended without playing"), std::string::npos) << music;
        player.StopNow();
    }
}

// A stop is noticed seconds after it came: an entry whose open failed in
// them for want of the device is not held against its file (which would keep
// it from playing until the file changed), whether the player took the
// failure before the stop was noticed or after.
TEST_F(SoundDeviceMp3Test, AnOpenThatFailedAsTheDeviceStoppedPlaysOnceADeviceAnswers)
{
    for (const bool takenBeforeNoticed : {true, false})
    {
        SCOPED_TRACE(takenBeforeNoticed ? "taken before the stop was noticed" : "taken after");
        CFakeDirectSound& first = StartMp3List();
        CFakeFilterGraph& graph = *m_graph;
        CMusicPlayer& player = *m_player;
        const std::string& song = m_song;
        StopDevice(first);
        graph.Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER, 1000000);
        TestSupport::LogCapture log;
        player.Play(false, false);
        if (takenBeforeNoticed)
        {
            ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
            m_timer.Step(0.1);
            player.Update();
            ASSERT_NE(log.Text().find("Music: cannot play " + song + ": "), std::string::npos) << log.Text();
        }
        ASSERT_TRUE(FramesUntilAway(true));
        for (int frame = 0; frame < 600; ++frame)
            MusicFrame(player, 100);
        graph.Shared().ClearFailures();
        DeviceComesBack();
        ASSERT_TRUE(FramesUntilAway(false));
        EXPECT_TRUE(Eventually([&] {
            MusicFrame(player, 100);
            return graph.IsRunning();
        })) << log.Text();
        player.StopNow();
    }
}
// A host's own ear (the probe of its playback process) places its graph's
// sound where the graph stood when the probe's cursor last moved, as far as
// the cursor's step since the look before tells: not at a look that came
// late on a busy machine after the device stopped, nor in the while after
// the stop that its status still says the sound moves. A graph that stands,
// fell back or began a course anew (a seek) is heard where it stands.
TEST_F(SoundDeviceTest, AHostHearsItsGraphWhereItStoodWhenItsProbeLastMoved)
{
    constexpr DWORD kNever = ~0u;
    const auto playsOn = [](DWORD ms) { return 10.0 + ms / 1000.0; };
    const auto pausedAt10_5 = [](DWORD ms) { return std::min(10.5, 10.0 + ms / 1000.0); };
    const auto beginsAgainAt1s = [](DWORD ms) { return ms < 1000 ? 10.0 + ms / 1000.0 : (ms - 1000) / 1000.0; };
    const auto soughtAt1s = [](DWORD ms) { return ms < 1000 ? 10.0 + ms / 1000.0 : 46.9 + (ms - 1000) / 1000.0; };
    const struct
    {
        const char* what;
        std::vector<DWORD> looks;  // ms after the probe was made, beyond a look every 20 ms up to 1 s
        DWORD stopsAt;
        double (*position)(DWORD ms);
        DWORD newCourseAt;
        double heard;
    } cases[] = {
        {"looks of a quiet machine", {1020, 1040, 1060, 1500}, 1005, playsOn, kNever, 11.005},
        {"a look that came late after the stop", {1400, 1420}, 1005, playsOn, kNever, 11.005},
        {"a graph paused while the device plays", {1020, 1500}, kNever, pausedAt10_5, kNever, 10.5},
        {"a graph that began again", {1020, 1040, 1500}, kNever, beginsAgainAt1s, kNever, 0.5},
        {"a seek, the device stopping just after", {1020, 1040, 1500}, 1005, soughtAt1s, 1000, 46.905},
        // Made at 0 ms, the probe played to its end a probe's length later.
        {"a probe found over after a long while", {CSoundDeviceWatch::kProbeMs + 2000}, kNever, playsOn, kNever,
         10.0 + CSoundDeviceWatch::kProbeMs / 1000.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFakeDirectSound& device = StartDevice();
        const DWORD start = m_system.now;
        CHostSoundProbe probe;
        ASSERT_TRUE(probe.Make());
        EXPECT_EQ(probe.HeardPosition(), -1.0);
        std::vector<DWORD> looks;
        for (DWORD at = 0; at <= 1000; at += 20)
            looks.push_back(at);
        looks.insert(looks.end(), c.looks.begin(), c.looks.end());
        for (const DWORD at : looks)
        {
            if (c.stopsAt != kNever && at > c.stopsAt && m_system.now - start <= c.stopsAt)
            {
                m_system.now = start + c.stopsAt;
                device.SetAllCursorSpeeds(0.0);
            }
            m_system.now = start + at;
            if (at == c.newCourseAt)
                probe.NewCourse();
            probe.Moves(m_system.now, c.position(at));
        }
        EXPECT_NEAR(probe.HeardPosition(), c.heard, 1e-9);
    }
}
}  // namespace
