#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Sound/DirectShow/HostProcess.h"
#include "Sound/DirectShow/RenderRequest.h"
#include "Sound/Thread.h"
#include "Sound/Workers/SoundWorker.h"

// The host processes of this program (DirectShow/DirectShowHost.h): a host
// takes a second or two to start, so while music with DirectShow tracks
// plays, one spare host is kept started ahead of the track that will need
// it. A host whose graph went in order becomes that spare (up to
// kMostGraphsPerHost graphs): two hosts take turns, one playing while the
// other lets its graph go, and a new one is started only while no host is
// out that may come back. A host whose graph did not go is never given back:
// a stuck graph never shares a process with a new one. There is never more
// than one spare; it ends with the music (KeepSpare(false)). The spare
// renders ahead the file the music will open next (Prepare), which then
// starts at once however long a file takes to render on a busy machine.
//
// Starting a process holds this program's other threads for a moment (a
// fifth of a second under Wine): a spare wanted while the music changes
// track waits until music is heard again (MusicHeard), or kStartWait at
// most, so that the change is not held up by it. A graph that wants a host
// when none is there or coming back has one started at once, and the one
// waiting is the spare behind it.
//
// A render ahead that has not finished within its bound (kPrepareBound,
// from the Prepare or from when the host said it runs, whichever is later)
// has hung inside DirectShow: that spare is let go, with a line naming the
// file, and the graph takes another host; one that is merely slow is waited
// for, as the graph's Open would wait for it.
//
// A spare that ends while it is the spare (killed, or fallen over) is named
// once in the log, with the file it rendered ahead and its exit code, and
// another is started at once, which renders that file ahead: the next track
// does not wait for a host to start. Once a track (between two Takes): when
// that one ends as well, the next graph starts its own host, as without a
// spare. One worker watches each spare process, however often it is kept
// again.
//
// At a return of the sound device every host started before is retired
// (RenewAll): under Wine a process whose sound device was made before the
// sound server went away stays silent once it is back, so after that no
// host started before plays again. Each host carries the round (generation)
// it was started in; those of an older round are ended when they come back
// instead of being kept. Only the spare is kept across the return, when its
// own sound made anew moves on the device there is then
// (DirectShowHost::Kind::Listen): a graph in it plays at once, where a new
// host takes seconds to start on a busy machine.
//
// The pool's lock is held while it writes into the spare's pipe, which waits
// for as long as a host slow to read takes: what the frames ask of the pool
// (HasCommandLine, Prepare, MusicHeard) never takes that lock. A file to
// render ahead is handed over by the spare's watch, or by the next Take,
// whichever comes first.
class CHostPool
{
public:
    // Graphs one host carries before a fresh one takes its place: what Wine
    // keeps of each graph goes with the process.
    static constexpr int kMostGraphsPerHost = 16;

    // The longest a spare wanted during a change of track waits for music.
    static constexpr DWORD kStartWait = 3000;
    // The longest a spare's render ahead may take: a render takes a few
    // seconds on a busy machine.
    static constexpr DWORD kPrepareBound = 10000;

    static CHostPool& Instance();

    // The command line that starts a host; empty: graphs play in this
    // process. A spare of another command line is ended.
    void SetCommandLine(const std::wstring& commandLine);
    bool HasCommandLine() const { return m_hasCommandLine; }
    // A started host for a graph: the spare when there is one, or comes
    // within a second (a host whose graph is going, or being started), else
    // a new one; null, with the reason, when none could be started. A spare
    // still rendering ahead is waited for up to its bound, or until the
    // cancel flag turns true (it is then handed out as it is).
    std::unique_ptr<CHostProcess> Take(std::string& failure, const DirectShowObject::CancelFlag& cancel = {});
    // A host whose graph went in order: kept as the spare while one is
    // wanted and none is kept, else ended (always, for one of a round
    // retired since it was taken).
    void GiveBack(std::unique_ptr<CHostProcess> host);
    // A host taken that will not come back (it ended, or was ended).
    void Forget(const CHostProcess& host);
    // Whether a spare is wanted: one is started now, and again whenever one
    // is taken; once not, the spare is ended.
    void KeepSpare(bool keep);
    // The file (UTF-8) the next graph will open: the spare renders it
    // ahead, now or once there is one. Returns at once, whatever the pool
    // does meanwhile.
    void Prepare(const std::string& name);
    // Music is heard: a spare waiting for the change of track is started.
    void MusicHeard();
    // The sound device stopped: the spare lets go at once of what holds the
    // device that went, makes its sound anew as soon as a device answers,
    // and renders ahead on it the file prepared (DirectShowHost::Kind::
    // Await), so that the renewal at the device's return finds it ready.
    // Once it says that its sound moves, its watch runs `onRenewed` (out of
    // the pool's lock): the device is back, whether or not this process
    // saw it yet. Returns at once: the spare's watch tells it.
    void AwaitDevice(std::function<void()> onRenewed);
    // Every host started so far is retired: each one taken is ended once
    // given back, and none comes back as the spare. Only the spare is kept:
    // it is asked to make its sound anew and joins the new round: the next
    // Take waits for its answer (within the Listen bound and a host's start)
    // and hands it out once its sound moves; a spare whose sound does not is
    // let go then, and another host taken. The renewed spare, or the new one
    // started without it, renders `renderAhead` ahead (nothing for empty):
    // told together with the renewal, so that no take finds the spare renewed
    // and its file not yet asked for. Of `renderAhead` and the file Prepare
    // asked for last, the one asked later.
    void RenewAll(const CRenderRequest& renderAhead);

private:
    // The tests' seams: the bounds, the spare, and a retirement alone.
    friend class CHostPoolTestAccess;

    CHostPool();
    // Retires every host started so far: the spare is told to quit (it ends
    // by itself, this returns at once), and each host taken is ended once
    // given back. A new spare is started as after a change of track (once
    // music is heard, or kStartWait at most), and renders ahead again the
    // file prepared: the next Take, the graph that plays on what was heard,
    // leaves that file to the spare.
    void RetireAll();
    // Now, or once music is heard (see above); called with m_lock held.
    void StartSpare(bool now);
    // A host of the current round; null, with the reason, when none could
    // be started.
    std::unique_ptr<CHostProcess> StartCurrent(const std::wstring& commandLine, std::string& failure);
    int Generation();
    // Starts a worker that watches the spare just kept (WatchSpare), unless
    // one watches its process already (a spare kept across a return, or
    // given back before its watch saw it taken); called with m_lock held.
    void Watch();
    // While the process (a handle of the watch's own) is the spare's: takes
    // what it says until it says it runs (the bound of its render ahead runs
    // from then), and once it ends, names it and starts another.
    void WatchSpare(HANDLE process);
    // The watch of that process leaves; called with m_lock held.
    void Unwatch(DWORD id);
    // Its line; `replaced`: another is started in its place.
    static void NameEndedSpare(const CHostProcess& host, bool replaced);
    // The workers that have ended go; called with m_lock held.
    void DropEndedWorkers();
    // Whether a host asked to renew its sound answered that it moves (true
    // for one that was not asked); waits for the answer.
    bool Renewed(CHostProcess& host, const DirectShowObject::CancelFlag& cancel);
    // The host, unless it is gone, its sound made anew does not move, or its
    // render ahead ran past its bound.
    std::unique_ptr<CHostProcess> Usable(std::unique_ptr<CHostProcess> host,
                                         const DirectShowObject::CancelFlag& cancel);
    // The spare is given the file to render ahead, when there is one (the
    // one Prepare left, if any); called with m_lock held.
    void HandPrepared();
    // What Prepare left since becomes the file prepared (whether it left
    // one), and is handed to the spare, after an Await that AwaitDevice
    // left; called with m_lock held.
    bool TakeLeftPrepared();
    void HandLeftPrepared();
    // Whether AwaitDevice left a stop to tell, taken (and what runs once
    // the spare is renewed); called with m_lock held.
    bool TakeLeftAwait();
    // The host ended out of the lock.
    static void EndHost(std::unique_ptr<CHostProcess> host);
    // The host told to quit and let go at once: it ends by itself.
    static void LetGo(std::unique_ptr<CHostProcess> host);

    CRecursiveLock m_lock;
    std::wstring m_commandLine;
    std::atomic<bool> m_hasCommandLine{false};
    bool m_keep = false;
    int m_generation = 0;    // the round of hosts now started
    int m_out = 0;           // hosts of the current round taken and not yet given back or forgotten
    bool m_starting = false;  // a spare is being started
    bool m_waiting = false;   // ... and waits for music to be heard first
    bool m_replaced = false;  // a spare that ended was replaced since the last Take
    HANDLE m_heard = nullptr;  // manual-reset: music was heard since the spare was wanted
    HANDLE m_unwatch = nullptr;  // manual-reset: no spare is wanted, its watch ends
    HANDLE m_preparedLeft = nullptr;  // auto-reset: Prepare left a file, the spare's watch hands it over
    DWORD m_startWait = kStartWait;
    DWORD m_prepareBound = kPrepareBound;
    std::unique_ptr<CHostProcess> m_spare;
    CRenderRequest m_prepared;    // to be rendered ahead by the spare (the file empty for none)
    bool m_preparedStays = false;  // ... and not for the next Take's graph
    // What Prepare and AwaitDevice leave for the holder of m_lock: under a
    // lock of its own, never held while anything waits.
    struct LeftPrepared
    {
        CRecursiveLock lock;
        bool left = false;
        CRenderRequest request;
        bool await = false;
        std::function<void()> onRenewed;
    } m_left;
    // What runs once the spare told to await the device says its sound
    // moves; called with m_lock held.
    std::function<void()> m_onRenewed;
    DWORD m_watched = 0;  // the process id of the spare a watch runs for, 0 for none
    // The workers that start spares and those that watch them; those that
    // ended go whenever another is started.
    std::vector<std::unique_ptr<CSoundWorker>> m_workers;
};
