#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "Sound/DirectShow/RenderRequest.h"
#include "Sound/Thread.h"

// What a return of the sound device asks of the playback processes: the
// spare's sound made anew, every other host retired, and the file the next
// graph opens rendered ahead on the new device (DirectShowObject::
// RenewHosts). It runs once, on whichever thread comes to it first after the
// device answers: the watch of the spare, whose own sound made anew since the
// stop moves (DirectShowObject::AwaitDevice), the try's worker that saw the
// device answer this process, or a worker the frame that takes the device
// starts, should neither have got to it (they may be late, or have had no
// hook to run). Never on a frame, which would wait on the hosts' pipes. Its
// event is set once it has run: an open of a graph waits for it, so that none
// takes a host whose sound was made before the return. Shared by the music
// player, the try's hook and the workers; any thread.
class CHostRenewal
{
public:
    CHostRenewal();
    ~CHostRenewal();
    CHostRenewal(const CHostRenewal&) = delete;
    CHostRenewal& operator=(const CHostRenewal&) = delete;

    // The file (UTF-8) the renewed spare renders ahead, asked for now;
    // empty for none. A file the pool is asked for later holds instead. One
    // other than the last is handed to the pool at once, as such a request:
    // the spare that awaits the device renders it as soon as its sound made
    // anew moves (DirectShowObject::AwaitDevice), and the newest request
    // wins, however late it comes, the renewal begun or not.
    void SetRenderAhead(std::string name);
    std::string RenderAhead() const;
    // Renews the hosts, unless another thread has begun to: then it returns
    // at once.
    void Run();
    // A later return of the device has a renewal of its own: this one, not
    // begun yet, never runs (one that has begun ends as it is).
    void Forgo();
    // Whether a thread has begun it, and whether it has run.
    bool HasBegun() const { return m_begun; }
    bool HasRun() const { return m_ran; }
    // A handle of the caller's own to the event set once it has run
    // (manual-reset); null when none could be made.
    HANDLE DuplicateRunEvent() const;

private:
    // Not the C++ library's mutex, which keeps a Windows event from its
    // first contention: one renewal is made at every stop of the device.
    mutable CRecursiveLock m_lock;
    CRenderRequest m_renderAhead;
    std::atomic<bool> m_begun{false};
    std::atomic<bool> m_ran{false};
    HANDLE m_runEvent;
};
