/*
 * Runs a function on a thread of its own that the owner may outlive or leave behind. Start hands a
 * heap copy of the body to the thread, which frees it after the call; the owner keeps only the
 * handle.
 */
#include "Sound/Workers/SoundWorker.h"

#include <atomic>
#include <memory>
#include <utility>

#include "Sound/Thread.h"

namespace
{
std::atomic<int> g_soundWorkersLeftRunning{0};

DWORD WINAPI RunWorkerBody(void* parameter)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}
}

CSoundWorker::~CSoundWorker()
{
    if (!m_thread)
        return;
    // Only counted, never ended by force: closing the handle does not stop the thread.
    if (!Wait(0))
        ++g_soundWorkersLeftRunning;
    CloseHandle(m_thread);
}

int CSoundWorker::LeftRunning()
{
    return g_soundWorkersLeftRunning;
}

bool CSoundWorker::Start(std::function<void()> body)
{
    if (m_thread)
        return false;
    auto* owned = new std::function<void()>(std::move(body));
    DWORD id = 0;
    // Made suspended so that the priority is set before the body's first step.
    m_thread = ThreadSystem().MakeThread(&RunWorkerBody, owned, CREATE_SUSPENDED, &id);
    if (!m_thread)
    {
        delete owned;
        return false;
    }
    // Music work feeds sound: it runs above the frames' thread.
    ThreadSystem().SetPriority(m_thread, kPriority);
    ResumeThread(m_thread);
    return true;
}

bool CSoundWorker::Wait(DWORD milliseconds) const
{
    return m_thread && WaitForSingleObject(m_thread, milliseconds) == WAIT_OBJECT_0;
}
