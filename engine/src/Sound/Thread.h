#pragma once

#include <windows.h>

#include <atomic>

// The system calls that start a worker, give it its priority, pace it and
// make it wait for a lock. The program uses the real ones; a test installs
// its own (SetThreadSystem) to make them fail, to read the priorities the
// workers were given, to count a worker's pauses or to learn that a thread
// waits for a lock.
class CThreadSystem
{
public:
    virtual ~CThreadSystem() = default;

    virtual HANDLE MakeThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags, DWORD* threadId);
    // SetThreadPriority's levels. The threads that feed sound run above the
    // frames' thread, as sound threads do on Windows, so that a busy machine
    // costs a hole in the sound rather than the song. (Wine here keeps every
    // thread at the same Linux priority whatever it is given.)
    virtual bool SetPriority(HANDLE thread, int priority);
    virtual HANDLE MakeEvent(BOOL manualReset);
    // A worker's pause: waits on its quit event for at most that long.
    virtual DWORD Pause(HANDLE quit, DWORD milliseconds);
    // Enters a critical section that another thread holds (a CRecursiveLock
    // takes one that is free on its own).
    virtual void EnterContended(CRITICAL_SECTION& section);
};

// The calls in use: the one installed, else the real ones.
CThreadSystem& ThreadSystem();
// Installs a replacement (not owned); null puts the real calls back.
void SetThreadSystem(CThreadSystem* system);

// A lock that its owner thread may take again, over a critical section. The
// C++ library's recursive mutex of this toolchain keeps a Windows event for
// good once two threads have met on it, even after it is destroyed; each
// track's stream objects hold a lock, so a playlist of short tracks would
// leak events for as long as it plays. This one gives everything back.
class CRecursiveLock
{
public:
    CRecursiveLock() { InitializeCriticalSection(&m_section); }
    ~CRecursiveLock() { DeleteCriticalSection(&m_section); }
    CRecursiveLock(const CRecursiveLock&) = delete;
    CRecursiveLock& operator=(const CRecursiveLock&) = delete;

    void lock();
    bool try_lock() { return TryEnterCriticalSection(&m_section) != FALSE; }
    void unlock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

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
        // Without its events a worker could be neither woken nor ended: it
        // is not started at all then.
        m_wake = ThreadSystem().MakeEvent(FALSE);
        m_quit = ThreadSystem().MakeEvent(TRUE);
        if (!m_wake || !m_quit)
        {
            m_failedCall = "CreateEvent";
            return;
        }
        m_thread = ThreadSystem().MakeThread(&CThreadImpl::ThreadProc, this, CREATE_SUSPENDED, &m_threadId);
        if (!m_thread)
            m_failedCall = "CreateThread";
    }

    ~CThreadImpl() override
    {
        // The owner joins in its own destructor; this only covers owners
        // that never did.
        JoinThread();
        if (m_wake)
            CloseHandle(m_wake);
        if (m_quit)
            CloseHandle(m_quit);
    }

    // The system call that kept the worker from being made, or null when it
    // stands ready. An owner without its worker must refuse to start: what
    // the worker would do (refill, stop at the end) would never happen.
    const char* ThreadFailure() const { return m_failedCall; }

    // Gives the worker its priority (SetThreadPriority's levels).
    void SetWorkerPriority(int priority)
    {
        if (m_thread)
            ThreadSystem().SetPriority(m_thread, priority);
    }

    // Starts the worker on first use and wakes it from WaitForWake.
    void Wake()
    {
        StartThread();
        if (m_wake)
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
    bool SleepUnlessQuit(DWORD milliseconds) { return ThreadSystem().Pause(m_quit, milliseconds) == WAIT_TIMEOUT; }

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
    const char* m_failedCall = nullptr;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_joined{false};
};
