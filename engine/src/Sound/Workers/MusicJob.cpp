#include "Sound/Workers/MusicJob.h"

#include <mutex>
#include <utility>

#include "Sound/DirectShowObject.h"
#include "Sound/OggStream.h"
#include "Sound/Thread.h"

struct CMusicJob::CShared
{
    void RunOpen();

    std::string name;
    CMusicTrack::Entry entry;
    bool checkStamp = false;
    CMusicFileStamp failedStamp;
    std::shared_ptr<CMusicOpener> opener;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    // The stamp, as soon as the worker has read it.
    CRecursiveLock lock;
    bool stampRead = false;
    CMusicFileStamp stamp;

    // Written by the worker before it ends.
    CMusicOpener::Outcome outcome = CMusicOpener::Outcome::Failed;
    CMusicBackend backend;
};

void CMusicJob::CShared::RunOpen()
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
        outcome = opener->Open(entry, cancel, backend);
}

CMusicJob::CMusicJob(bool isOpen) : m_isOpen(isOpen), m_shared(std::make_shared<CShared>())
{
}

CMusicJob::~CMusicJob() = default;

std::unique_ptr<CMusicJob> CMusicJob::Open(const CMusicTrack::Entry& entry, const CMusicFileStamp* failedStamp,
                                           std::shared_ptr<CMusicOpener> opener)
{
    std::unique_ptr<CMusicJob> job(new CMusicJob(true));
    CShared& shared = *job->m_shared;
    shared.name = entry.name;
    shared.entry = entry;
    shared.checkStamp = failedStamp != nullptr;
    if (failedStamp)
        shared.failedStamp = *failedStamp;
    shared.opener = std::move(opener);
    job->m_worker.Start([state = job->m_shared] { state->RunOpen(); });
    return job;
}

std::unique_ptr<CMusicJob> CMusicJob::Release(const std::string& name, CMusicBackend backend)
{
    std::unique_ptr<CMusicJob> job(new CMusicJob(false));
    job->m_shared->name = name;
    auto doomed = std::make_shared<CMusicBackend>(std::move(backend));
    // Each waits for threads of its own as it goes.
    job->m_worker.Start([doomed] {
        doomed->directShow.reset();
        doomed->ogg.reset();
    });
    return job;
}

const std::string& CMusicJob::GetName() const
{
    return m_shared->name;
}

void CMusicJob::Cancel()
{
    m_shared->cancel->store(true);
}

CMusicOpener::Outcome CMusicJob::GetOutcome() const
{
    return IsStarted() ? m_shared->outcome : CMusicOpener::Outcome::Failed;
}

CMusicBackend CMusicJob::TakeBackend()
{
    return std::move(m_shared->backend);
}

CMusicFileStamp CMusicJob::GetStamp() const
{
    std::lock_guard<CRecursiveLock> guard(m_shared->lock);
    return m_shared->stamp;
}

bool CMusicJob::PeekStamp(CMusicFileStamp& stamp) const
{
    std::lock_guard<CRecursiveLock> guard(m_shared->lock);
    stamp = m_shared->stamp;
    return m_shared->stampRead;
}
