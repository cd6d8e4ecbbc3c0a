#include "Sound/DirectShow/HostRenewal.h"

#include <mutex>
#include <utility>

#include "Sound/DirectShowObject.h"

CHostRenewal::CHostRenewal() : m_runEvent(ThreadSystem().MakeEvent(TRUE)) {}

CHostRenewal::~CHostRenewal()
{
    if (m_runEvent)
        CloseHandle(m_runEvent);
}

void CHostRenewal::SetRenderAhead(std::string name)
{
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        const bool changed = name != m_renderAhead.file;
        m_renderAhead = CRenderRequest(name);
        if (!changed || name.empty())
            return;
    }
    // It goes to the pool as well, as a later request than any before: the
    // spare that awaits the device renders it as soon as its sound made
    // anew moves, before this runs, and the renewal, once it has taken what
    // it renders ahead, renders it in that one's place.
    DirectShowObject::PrepareNext(name);
}

std::string CHostRenewal::RenderAhead() const
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return m_renderAhead.file;
}

void CHostRenewal::Run()
{
    CRenderRequest renderAhead;
    {
        // Under the lock: a file asked for after this goes to the pool.
        std::lock_guard<CRecursiveLock> guard(m_lock);
        if (m_begun.exchange(true))
            return;
        renderAhead = m_renderAhead;
    }
    DirectShowObject::RenewHosts(renderAhead);
    m_ran = true;
    if (m_runEvent)
        SetEvent(m_runEvent);
}

void CHostRenewal::Forgo()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    m_begun = true;
}

HANDLE CHostRenewal::DuplicateRunEvent() const
{
    HANDLE event = nullptr;
    if (m_runEvent && !DuplicateHandle(GetCurrentProcess(), m_runEvent, GetCurrentProcess(), &event, 0, FALSE,
                                       DUPLICATE_SAME_ACCESS))
        return nullptr;
    return event;
}
