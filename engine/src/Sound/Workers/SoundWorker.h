#pragma once

#include <windows.h>

#include <functional>

// A thread for one piece of music work that must not hold the main thread:
// opening a track, letting one go, running a DirectShow graph. Its body owns
// what it touches (through shared pointers), so that its owner can wait for
// it with a bound and, when it does not end, go on without it: a graph that
// never stops must not keep the program from ending. The thread is made
// through the sound layer's thread seam (ThreadSystem), as every sound
// worker is.
class CSoundWorker
{
public:
    // Its thread's priority (SetThreadPriority's levels).
    static constexpr int kPriority = THREAD_PRIORITY_ABOVE_NORMAL;

    CSoundWorker() = default;
    // Lets go of a thread that still runs: it ends by itself when its body
    // returns.
    ~CSoundWorker();
    CSoundWorker(const CSoundWorker&) = delete;
    CSoundWorker& operator=(const CSoundWorker&) = delete;

    // Runs the body on a thread of its own; false when no thread could be
    // made (the body is then dropped unrun).
    bool Start(std::function<void()> body);
    bool IsStarted() const { return m_thread != nullptr; }
    // True once the body has returned, waiting up to `milliseconds` for it;
    // false when it was never started.
    bool Wait(DWORD milliseconds) const;
    // Signalled once the body has returned; null before Start.
    HANDLE Handle() const { return m_thread; }

    // How many workers their owners left while they still ran, in this
    // process so far.
    static int LeftRunning();

private:
    HANDLE m_thread = nullptr;
};
