#pragma once

#include <windows.h>

#include <atomic>

// The worker thread of a stream or playback object. The thread is created
// suspended and is started by the first Wake, so that it never runs before
// its owner is fully built. It sleeps and waits on events, never suspends
// itself: a wake-up given while the worker is still busy is kept by the
// event and not lost, and shutdown reaches the worker wherever it waits.
class CThreadT
{
public:
    CThreadT() = default;
    virtual ~CThreadT();
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    virtual HANDLE GetHandle() { return m_thread; }
    DWORD GetThreadId() const { return m_threadId; }

    DWORD Suspend() { return SuspendThread(m_thread); }
    DWORD Resume() { return ResumeThread(m_thread); }
    BOOL Terminate(DWORD exitCode) { return TerminateThread(m_thread, exitCode); }

protected:
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
};

template <class T>
class CThreadImpl : public CThreadT
{
public:
    CThreadImpl()
    {
        m_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, &CThreadImpl::ThreadProc, this, CREATE_SUSPENDED, &m_threadId);
    }

    ~CThreadImpl() override
    {
        // The owner joins in its own destructor; this only covers owners
        // that never did.
        JoinThread();
        CloseHandle(m_wake);
        CloseHandle(m_quit);
    }

    // Starts the worker on first use and wakes it from WaitForWake.
    void Wake()
    {
        StartThread();
        SetEvent(m_wake);
    }

    // Asks the worker to leave its loop and waits until it has. Owners call
    // it first in their destructor, before anything the worker uses goes.
    void JoinThread()
    {
        if (!m_thread || m_joined.exchange(true))
            return;
        SetEvent(m_quit);
        StartThread();
        WaitForSingleObject(m_thread, INFINITE);
    }

protected:
    // For the worker: waits until woken or asked to quit; false means quit.
    bool WaitForWake()
    {
        HANDLE handles[] = {m_quit, m_wake};
        return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
    }

    // For the worker: sleeps, or returns false at once when asked to quit.
    bool SleepUnlessQuit(DWORD milliseconds) { return WaitForSingleObject(m_quit, milliseconds) == WAIT_TIMEOUT; }

    bool QuitRequested() const { return WaitForSingleObject(m_quit, 0) == WAIT_OBJECT_0; }
    HANDLE QuitEvent() const { return m_quit; }

private:
    void StartThread()
    {
        if (m_thread && !m_started.exchange(true))
            ResumeThread(m_thread);
    }

    static DWORD WINAPI ThreadProc(void* parameter)
    {
        return static_cast<T*>(static_cast<CThreadImpl*>(parameter))->Run();
    }

    HANDLE m_wake = nullptr;
    HANDLE m_quit = nullptr;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_joined{false};
};
