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
        m_renderAhead = CRenderRequest(name);
        if (!m_begun || name.empty())
            return;
    }
    // The renewal has taken what it renders ahead already: the file asked
    // for now goes to the pool as a later request, which the spare renders
    // in its place once its sound is made anew (at once when it is already).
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
