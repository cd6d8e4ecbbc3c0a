#pragma once

// The sound device going during a run and coming back, frame by frame, for
// the tests of what the music does meanwhile: the process's device starts
// on a fake of its own whose buffers play on the test's clock, a frame moves
// that clock and lets the device watch look, and the music player's frame
// follows with its own clock moved as far. The device stops by its cursors
// standing while its calls still succeed (as under Wine) and no new device
// answering, and comes back as a new device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vfwmsgs.h>

#include "FakeFilterGraph.h"
#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "SoundTestSupport.h"
#include "SteppedTimer.h"

namespace SoundTest
{
class DeviceOutageFixture : public FakeSoundFixture
{
protected:
    // The process's device starts anew on a fake of its own whose buffers
    // play in real time.
    CFakeDirectSound& StartDevice()
    {
        ReleaseDirectSound();
        CFakeDirectSound& device = NewDevice();
        m_system.device = &device;
        m_system.createResult = S_OK;
        EXPECT_EQ(InitDirectSound(nullptr), S_OK);
        return device;
    }

    // A device the sound system makes from now on: its cursors run on the
    // test's clock, and a sound played once ends at its end.
    CFakeDirectSound& NewDevice()
    {
        m_devices.push_back(std::make_unique<CFakeDirectSound>());
        m_devices.back()->Options().cursorSpeed = 1.0;
        m_devices.back()->Options().oneShotsEnd = true;
        return *m_devices.back();
    }

    // One frame of the program: time goes by, the watch looks. A try of a
    // new device runs on a worker of its own, paced by the test's clock:
    // the frame waits for it to have looked at the new time, before the
    // watch and after.
    void Frame(DWORD ms)
    {
        ASSERT_TRUE(TimeGoesBy(ms));
        Look();
        ASSERT_TRUE(m_tries.CaughtUp(kWorkerWaitMs));
    }

    // Time goes by without a frame: a try of a new device in progress looks
    // at the new time (false when it did not within kWorkerWaitMs).
    bool TimeGoesBy(DWORD ms)
    {
        m_system.now += ms;
        return m_tries.CaughtUp(kWorkerWaitMs);
    }

    // The watch's step of a frame, alone; a try of a new device that it
    // starts is paced by the test's clock.
    void Look()
    {
        m_tries.Pacing([] { WatchSoundDevice(); });
    }

    // Frames until the watch says the device is away (or is back).
    bool FramesUntilAway(bool away, DWORD frameMs = 100)
    {
        for (int frame = 0; frame < 1000 && IsSoundDeviceAway() != away; ++frame)
            Frame(frameMs);
        return IsSoundDeviceAway() == away;
    }

    // A frame of the program with music: the watch, then the player, whose
    // clock moves with the device's.
    void MusicFrame(CMusicPlayer& player, DWORD ms)
    {
        ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
        Frame(ms);
        m_timer.Step(ms / 1000.0);
        player.Update();
    }

    // The device stops: its cursors stand still, and no new one answers.
    void StopDevice(CFakeDirectSound& device)
    {
        device.SetAllCursorSpeeds(0.0);
        m_system.createResult = DSERR_NODRIVER;
    }

    // A new device answers from now on; `before` readies it (what it
    // refuses, say) before anything can reach it.
    CFakeDirectSound& DeviceComesBack(const std::function<void(CFakeDirectSound&)>& before = {})
    {
        CFakeDirectSound& device = NewDevice();
        if (before)
            before(device);
        m_system.device = &device;
        m_system.createResult = S_OK;
        return device;
    }

    std::vector<std::unique_ptr<CFakeDirectSound>> m_devices;
    TestSupport::CSteppedTimer m_timer;
    // Last: it goes first, once the tries it paces have ended.
    CClockPacedThreads m_tries{m_system};
};

// Every graph the sound system makes from now on is a stand-in graph of its
// own, with that length, kept for the test to look at and drive; the next
// ones can be made to refuse their file.
class CGraphsMade
{
public:
    CGraphsMade(CTestSoundSystem& system, double duration) : m_system(system), m_duration(duration)
    {
        system.graphFactory = [this](IGraphBuilder** made) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_graphs.push_back(std::make_unique<CFakeFilterGraph>());
            CFakeFilterGraph& graph = *m_graphs.back();
            graph.duration = m_duration;
            if (m_refusals > 0)
            {
                --m_refusals;
                graph.Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER);
            }
            graph.AddRef();
            *made = &graph;
            return S_OK;
        };
    }
    ~CGraphsMade() { m_system.graphFactory = nullptr; }
    CGraphsMade(const CGraphsMade&) = delete;
    CGraphsMade& operator=(const CGraphsMade&) = delete;

    std::size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_graphs.size();
    }
    // The one made last (there must be one).
    CFakeFilterGraph& Last()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return *m_graphs.back();
    }
    // The next `count` graphs refuse their file.
    void RefuseNext(int count)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_refusals = count;
    }
    void SetDuration(double seconds)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_duration = seconds;
    }

private:
    CTestSoundSystem& m_system;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<CFakeFilterGraph>> m_graphs;
    double m_duration;
    int m_refusals = 0;
};
}  // namespace SoundTest
