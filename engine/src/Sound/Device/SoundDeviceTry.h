#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "Sound/Device/SoundProbe.h"
#include "Sound/DirectSound.h"
#include "Sound/Workers/SoundWorker.h"

// Tries of a new sound device, away from the main thread: making a device
// calls into the sound server, which takes its time while it is away (and
// more on a busy machine), and the frames must not wait for it. A worker
// makes the device on the default output, ready as at start-up, and a probe
// on it, and looks at the probe until it moves (the device answers) or the
// bound of the sound system's clock goes by without (it does not). One that
// does not answer is let go, and the worker tries again at its pace, by the
// sound system's clock: on a starved machine frames come half a second
// apart, and a try started by a frame would wait for one. The main thread
// only asks what came of it, and takes the device once it answers.
class CSoundDeviceTry
{
public:
    enum class Outcome
    {
        Trying,
        Answers,
        // No device, or one whose probe did not move within the bound; the
        // worker has ended (no pace, or let go).
        NoAnswer,
        // A device that was made but refused its primary buffer.
        Refuses,
    };

    // How often the worker looks at the probe.
    static constexpr DWORD kLookMs = 20;
    // How long letting go of a try waits for its worker: one that does not
    // end by then (a call into the sound server that does not return) is
    // left to end by itself, and lets go of what it made when it does.
    static constexpr DWORD kStopBoundMs = 1000;

    CSoundDeviceTry() = default;
    ~CSoundDeviceTry();
    CSoundDeviceTry(const CSoundDeviceTry&) = delete;
    CSoundDeviceTry& operator=(const CSoundDeviceTry&) = delete;

    // False when no worker could be made. A device that does not answer is
    // tried again `retryMs` after (never, for 0). `onAnswer` runs on the
    // worker as soon as the device answers; it touches neither the device
    // nor its probe, so a frame may take them while it still runs.
    bool Start(DWORD probeBoundMs, DWORD retryMs, std::function<void()> onAnswer = {});
    Outcome GetOutcome() const;
    // When a try that did not bring a device ended, by the sound system's
    // clock.
    DWORD EndedAt() const;
    // Once it answers: the device, ready, and its probe, playing; both are
    // the caller's from then on. It waits for nothing: the worker let go of
    // them when it said so.
    PreparedSoundDevice TakeDevice(CSoundProbe& probe);
    // The worker has returned, `onAnswer` included: letting go of the try
    // waits for nothing.
    bool HasEnded() const;

private:
    struct Shared;
    static void Run(Shared& shared, DWORD probeBoundMs, DWORD retryMs, const std::function<void()>& onAnswer);
    // One device, made and listened to.
    static Outcome TryOnce(Shared& shared, DWORD probeBoundMs);
    // Until the pace has gone by since `since`; false when let go meanwhile.
    static bool WaitForPace(Shared& shared, DWORD since, DWORD retryMs);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<CSoundWorker> m_worker;
};
