#include "Sound/Workers/MusicJob.h"

#include <mutex>
#include <utility>

#include "Sound/DirectShowObject.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/OggStream.h"
#include "Sound/Thread.h"

namespace
{
// How often a follow-on looks for the end of a track whose back end tells
// it only when asked.
constexpr DWORD kEndLookMs = 20;

// Gives the back end that volume and that mute: its mute is toggled only
// where it differs, so that one made muted, or tuned twice, stays as asked.
void Tune(CMusicBackend& backend, std::uint32_t volume, bool muted)
{
    if (DirectShowObject* graph = backend.directShow.get())
    {
        graph->SetVolume(volume);
        if (graph->IsMuted() != muted)
            graph->ToggleMute();
    }
    else if (DirectSoundStream* ring = backend.ogg ? backend.ogg->GetStream() : nullptr)
    {
        ring->SetVolume(volume);
        if (ring->IsMuted() != muted)
            ring->ToggleMute();
    }
}
}  // namespace

struct CMusicJob::CWorkerState
{
    ~CWorkerState();
    void RunOpen();
    void RunFollowOn();

    std::string name;
    CMusicTrack::Entry entry;
    bool checkStamp = false;
    CMusicFileStamp failedStamp;
    std::shared_ptr<CMusicOpener> opener;
    CMusicJob::StartAtOnce start;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    // A follow-on's: the end it waits for, then the renewal, and the event
    // Go, GoWithoutRenewal and Cancel set (auto-reset: each wait takes what
    // woke it, and looks at the flags).
    CMusicTrackEnd end;
    CMusicTrackEnd renewal;
    HANDLE wake = nullptr;
    std::atomic<bool> go{false};
    std::atomic<bool> goWithoutRenewal{false};
    std::atomic<bool> begun{false};

    // The stamp, as soon as the worker has read it.
    CRecursiveLock lock;
    bool stampRead = false;
    CMusicFileStamp stamp;

    // Held by the start from its look at the cancel flag to its end, and by
    // Cancel: a cancel comes either before the start, which then starts
    // nothing, or after it, and silences what started. Never held across
    // an open; the start only hands calls over.
    CRecursiveLock startLock;

    // Written by the worker before it ends.
    CMusicOpener::Outcome outcome = CMusicOpener::Outcome::Failed;
    std::string why;
    CMusicBackend backend;
    bool playsAlready = false;  // under the start lock until the worker has ended

private:
    void StartPlaying();
    // True once `what` came (at once for nothing to wait for) or `passed`
    // turned true; false once cancelled.
    bool WaitFor(const CMusicTrackEnd& what, const std::atomic<bool>& passed);
};

CMusicJob::CWorkerState::~CWorkerState()
{
    if (wake)
        CloseHandle(wake);
}

bool CMusicJob::CWorkerState::WaitFor(const CMusicTrackEnd& what, const std::atomic<bool>& passed)
{
    HANDLE handles[] = {wake, what.event};
    const DWORD count = what.event ? 2 : 1;
    for (;;)
    {
        if (cancel->load())
            return false;
        if (passed.load() || what.IsEmpty() || (what.look && what.look()))
            return true;
        const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, what.look ? kEndLookMs : INFINITE);
        if (woken == WAIT_OBJECT_0 + 1)
            return !cancel->load();
        // It cannot be waited for: the flag or a cancel still come.
        if (woken == WAIT_FAILED)
            WaitForSingleObject(wake, INFINITE);
    }
}

void CMusicJob::CWorkerState::RunFollowOn()
{
    if (!WaitFor(end, go) || !WaitFor(renewal, goWithoutRenewal))
    {
        why = "its turn did not come";
        return;
    }
    begun = true;
    RunOpen();
}

void CMusicJob::CWorkerState::StartPlaying()
{
    std::lock_guard<CRecursiveLock> guard(startLock);
    // The player gave up on it meanwhile: what it made goes unheard.
    if (cancel->load())
        return;
    if (DirectShowObject* graph = backend.directShow.get())
    {
        Tune(backend, start.volume, start.muted);
        if (start.from > 0.0f)
            graph->SetPosition(start.from);
        playsAlready = graph->Play(start.loop);
    }
    else if (COggStream* ogg = backend.ogg.get(); ogg && ogg->GetStream())
    {
        Tune(backend, start.volume, start.muted);
        playsAlready = ogg->Play(start.loop);
    }
}

void CMusicJob::CWorkerState::RunOpen()
{
    const CMusicFileStamp read = CMusicFileStamp::Of(entry.name);
    {
        std::lock_guard<CRecursiveLock> guard(lock);
        stamp = read;
        stampRead = true;
    }
    if (checkStamp && read == failedStamp)
        outcome = CMusicOpener::Outcome::Unchanged;
    else
        outcome = opener->Open(entry, read, cancel, backend, why);
    if (outcome == CMusicOpener::Outcome::Opened)
        StartPlaying();
}

CMusicJob::CMusicJob(bool opensAnEntry) : m_opensAnEntry(opensAnEntry), m_state(std::make_shared<CWorkerState>())
{
}

CMusicJob::~CMusicJob() = default;

std::unique_ptr<CMusicJob> CMusicJob::MakeOpen(const CMusicTrack::Entry& entry, const CMusicFileStamp* failedStamp,
                                               std::shared_ptr<CMusicOpener> opener, const StartAtOnce& start)
{
    std::unique_ptr<CMusicJob> job(new CMusicJob(true));
    CWorkerState& shared = *job->m_state;
    shared.name = entry.name;
    shared.entry = entry;
    shared.checkStamp = failedStamp != nullptr;
    if (failedStamp)
        shared.failedStamp = *failedStamp;
    shared.opener = std::move(opener);
    shared.start = start;
    return job;
}

std::unique_ptr<CMusicJob> CMusicJob::Open(const CMusicTrack::Entry& entry, const CMusicFileStamp* failedStamp,
                                           std::shared_ptr<CMusicOpener> opener, const StartAtOnce& start)
{
    std::unique_ptr<CMusicJob> job = MakeOpen(entry, failedStamp, std::move(opener), start);
    job->m_state->begun = true;
    job->m_worker.Start([state = job->m_state] { state->RunOpen(); });
    return job;
}

std::unique_ptr<CMusicJob> CMusicJob::FollowOn(const CMusicTrack::Entry& entry, const CMusicFileStamp* failedStamp,
                                               std::shared_ptr<CMusicOpener> opener, const StartAtOnce& start,
                                               CMusicTrackEnd end, CMusicTrackEnd renewal)
{
    std::unique_ptr<CMusicJob> job = MakeOpen(entry, failedStamp, std::move(opener), start);
    CWorkerState& shared = *job->m_state;
    job->m_waitsForRenewal = !renewal.IsEmpty();
    shared.end = std::move(end);
    shared.renewal = std::move(renewal);
    shared.wake = ThreadSystem().MakeEvent(FALSE);
    if (!shared.wake || !job->m_worker.Start([state = job->m_state] { state->RunFollowOn(); }))
        return nullptr;
    return job;
}

std::unique_ptr<CMusicJob> CMusicJob::AfterRenewal(const CMusicTrack::Entry& entry,
                                                   const CMusicFileStamp* failedStamp,
                                                   std::shared_ptr<CMusicOpener> opener, const StartAtOnce& start,
                                                   CMusicTrackEnd renewal)
{
    return FollowOn(entry, failedStamp, std::move(opener), start, CMusicTrackEnd(), std::move(renewal));
}

std::unique_ptr<CMusicJob> CMusicJob::Release(const std::string& name, CMusicBackend backend)
{
    // Silent at once, muted before it stops, here: the worker may take a
    // while to come, and what the back end still holds as it stops is not
    // heard.
    backend.Silence();
    std::unique_ptr<CMusicJob> job(new CMusicJob(false));
    job->m_state->name = name;
    auto released = std::make_shared<CMusicBackend>(std::move(backend));
    // Each waits for threads of its own as it goes.
    job->m_worker.Start([released] {
        released->directShow.reset();
        released->ogg.reset();
    });
    return job;
}

const std::string& CMusicJob::GetName() const
{
    return m_state->name;
}

void CMusicJob::Go()
{
    m_state->go = true;
    if (m_state->wake)
        SetEvent(m_state->wake);
}

void CMusicJob::GoWithoutRenewal()
{
    m_state->goWithoutRenewal = true;
    if (m_state->wake)
        SetEvent(m_state->wake);
}

bool CMusicJob::HasBegunOpening() const
{
    return m_state->begun;
}

void CMusicJob::Cancel()
{
    std::lock_guard<CRecursiveLock> guard(m_state->startLock);
    m_state->cancel->store(true);
    if (m_state->wake)
        SetEvent(m_state->wake);
    // It started before the cancel came: nobody hears it now. (Its worker
    // does nothing more with it; its back end is the job's until taken.)
    if (m_state->playsAlready)
        m_state->backend.Silence();
}

void CMusicJob::Retune(std::uint32_t volume, bool muted)
{
    std::lock_guard<CRecursiveLock> guard(m_state->startLock);
    StartAtOnce& start = m_state->start;
    start.volume = volume;
    start.muted = muted;
    // Not started yet, the start takes it; cancelled, it was silenced.
    if (m_state->playsAlready && !m_state->cancel->load())
        Tune(m_state->backend, volume, muted);
}

CMusicOpener::Outcome CMusicJob::GetOutcome() const
{
    return IsStarted() ? m_state->outcome : CMusicOpener::Outcome::Failed;
}

const std::string& CMusicJob::GetFailure() const
{
    return m_state->why;
}

CMusicBackend CMusicJob::TakeBackend()
{
    return std::move(m_state->backend);
}

bool CMusicJob::PlaysAlready() const
{
    return IsStarted() && m_state->playsAlready;
}

const CMusicJob::StartAtOnce& CMusicJob::GetStart() const
{
    return m_state->start;
}

CMusicFileStamp CMusicJob::GetStamp() const
{
    std::lock_guard<CRecursiveLock> guard(m_state->lock);
    return m_state->stamp;
}

bool CMusicJob::PeekStamp(CMusicFileStamp& stamp) const
{
    std::lock_guard<CRecursiveLock> guard(m_state->lock);
    stamp = m_state->stamp;
    return m_state->stampRead;
}
