#include "Sound/Device/SoundDeviceTry.h"

#include <atomic>

#include "Sound/SoundSystem.h"
#include "Sound/Thread.h"

// What the worker and its owner share: whoever lets go last lets go of the
// device, unless the owner took it.
struct CSoundDeviceTry::Shared
{
    Shared() : quit(ThreadSystem().MakeEvent(TRUE)) {}
    ~Shared()
    {
        probe.Drop();
        ReleasePreparedSoundDevice(device);
        if (quit)
            CloseHandle(quit);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    HANDLE quit;
    std::atomic<Outcome> outcome{Outcome::Trying};
    std::atomic<DWORD> endedAt{0};
    // The worker's until the outcome says Answers, the owner's after.
    PreparedSoundDevice device;
    CSoundProbe probe;
};

CSoundDeviceTry::~CSoundDeviceTry()
{
    if (!m_worker)
        return;
    SetEvent(m_shared->quit);
    m_worker->Wait(kStopBoundMs);
}

bool CSoundDeviceTry::Start(DWORD probeBoundMs, DWORD retryMs, std::function<void()> onAnswer)
{
    if (m_worker)
        return false;
    auto shared = std::make_shared<Shared>();
    if (!shared->quit)
        return false;
    auto worker = std::make_unique<CSoundWorker>();
    if (!worker->Start([shared, probeBoundMs, retryMs, onAnswer = std::move(onAnswer)] {
            Run(*shared, probeBoundMs, retryMs, onAnswer);
        }))
        return false;
    m_shared = std::move(shared);
    m_worker = std::move(worker);
    return true;
}

void CSoundDeviceTry::Run(Shared& shared, DWORD probeBoundMs, DWORD retryMs,
                          const std::function<void()>& onAnswer)
{
    Outcome outcome = TryOnce(shared, probeBoundMs);
    while (outcome == Outcome::NoAnswer && retryMs > 0 && WaitForPace(shared, shared.endedAt, retryMs))
        outcome = TryOnce(shared, probeBoundMs);
    // From here on the device and its probe are the owner's: what the
    // answer sets going runs beside the frame that takes them.
    shared.outcome = outcome;
    if (outcome == Outcome::Answers && onAnswer)
        onAnswer();
}

CSoundDeviceTry::Outcome CSoundDeviceTry::TryOnce(Shared& shared, DWORD probeBoundMs)
{
    // No COM apartment of its own: the device is used on the main thread
    // from its return on, and making one needs none (the sound layer starts
    // what it needs inside the call).
    bool refused = false;
    Outcome outcome = Outcome::NoAnswer;
    if (FAILED(MakeDirectSoundDevice(&shared.device, &refused)))
        outcome = refused ? Outcome::Refuses : Outcome::NoAnswer;
    else if (shared.probe.Make(shared.device.device))
    {
        const DWORD start = SoundSystem().TimeGetTime();
        for (;;)
        {
            const DWORD now = SoundSystem().TimeGetTime();
            if (const CSoundProbe::Look look = shared.probe.LookAt();
                look == CSoundProbe::Look::Moved || look == CSoundProbe::Look::Over)
            {
                outcome = Outcome::Answers;
                break;
            }
            if (now - start >= probeBoundMs || ThreadSystem().Pause(shared.quit, kLookMs) != WAIT_TIMEOUT)
                break;
        }
    }
    if (outcome != Outcome::Answers)
    {
        // A device that holds on would be what the next one is made of.
        shared.probe.Drop();
        ReleasePreparedSoundDevice(shared.device);
    }
    shared.endedAt = SoundSystem().TimeGetTime();
    return outcome;
}

bool CSoundDeviceTry::WaitForPace(Shared& shared, DWORD since, DWORD retryMs)
{
    for (;;)
    {
        if (SoundSystem().TimeGetTime() - since >= retryMs)
            return true;
        if (ThreadSystem().Pause(shared.quit, kLookMs) != WAIT_TIMEOUT)
            return false;
    }
}

CSoundDeviceTry::Outcome CSoundDeviceTry::GetOutcome() const
{
    return m_shared ? m_shared->outcome.load() : Outcome::NoAnswer;
}

DWORD CSoundDeviceTry::EndedAt() const
{
    return m_shared ? m_shared->endedAt.load() : 0;
}

PreparedSoundDevice CSoundDeviceTry::TakeDevice(CSoundProbe& probe)
{
    PreparedSoundDevice device;
    if (GetOutcome() != Outcome::Answers)
        return device;
    probe.TakeFrom(m_shared->probe);
    device = m_shared->device;
    m_shared->device = PreparedSoundDevice();
    return device;
}

bool CSoundDeviceTry::HasEnded() const
{
    return !m_worker || m_worker->Wait(0);
}
