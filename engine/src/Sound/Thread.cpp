/*
 * Routes thread, priority, event, pause and contended-lock calls through one replaceable object
 * whose defaults call Windows directly.
 */
#include "Sound/Thread.h"
#include "Utils/SeamSlot.h"

CThreadSystem& ThreadSystem()
{
    return CSeamSlot<CThreadSystem>::Current();
}

void SetThreadSystem(CThreadSystem* system)
{
    CSeamSlot<CThreadSystem>::Install(system);
}

HANDLE CThreadSystem::MakeThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags, DWORD* threadId)
{
    return ::CreateThread(nullptr, 0, routine, parameter, flags, threadId);
}

bool CThreadSystem::SetPriority(HANDLE thread, int priority)
{
    return ::SetThreadPriority(thread, priority) != FALSE;
}

HANDLE CThreadSystem::MakeEvent(BOOL manualReset)
{
    return ::CreateEventA(nullptr, manualReset, FALSE, nullptr);
}

DWORD CThreadSystem::Pause(HANDLE quit, DWORD milliseconds)
{
    return ::WaitForSingleObject(quit, milliseconds);
}

void CThreadSystem::EnterContended(CRITICAL_SECTION& section)
{
    ::EnterCriticalSection(&section);
}

void CRecursiveLock::lock()
{
    // Succeeds for a free section and for its owner's repeated lock, so only a section held by
    // another thread blocks in EnterContended.
    if (!try_lock())
        ThreadSystem().EnterContended(m_section);
}

CThreadT::~CThreadT()
{
    // CThreadImpl's destructor has joined the worker by now; closing the handle alone would not
    // end it.
    if (m_thread)
        CloseHandle(m_thread);
}
