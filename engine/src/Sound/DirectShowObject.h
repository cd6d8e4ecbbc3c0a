#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Sound/DirectShow/RenderRequest.h"
#include "Sound/Workers/SoundWorker.h"

class CHostedGraph;

// One music file of any type DirectShow can render. Its filter graph lives
// either in a small process of its own (host mode, which the renderer uses:
// see DirectShow/DirectShowHost.h) or on a thread of this process. On that
// thread (in the host too) it is made, rendered, run, stopped, watched for
// its end and released, inside that thread's own COM apartment, so no caller
// ever waits on a graph call it cannot give up (Wine's graphs have been seen
// never to return from Stop).
//
// The calls the music player makes on the main thread (Play, Stop, volume,
// mute) are handed to the graph thread and return at once; what they answer
// (state, position, duration, volume) is what the graph thread last saw,
// with the state a caller set standing until the graph thread has carried
// the call out. A one-shot file is over for the callers as soon as the graph
// says so, and its position then tells where it ended (far short of its
// length for a file that played nothing); the graph itself is stopped once
// the sound already handed to the device has played out, so that no file
// loses its last notes. Init and Open wait for their answer: they run away
// from the main thread (the player opens tracks on a worker) and are given
// up when a cancel flag turns true, or after their bound without one.
// Play needs a rendered file. Release, and destruction, wait for the graph
// thread a bounded time and leave it behind, with a log line, when it does
// not end; in host mode the host process goes instead (it ends itself, or
// is ended), with a log line, so that nothing of the graph stays behind in
// this process, and a host whose graph went in order carries the next one.
class DirectShowObject
{
public:
    enum State : std::int32_t
    {
        NotInitialised = 0,
        Stopped = 1,
        Running = 2,
        Paused = 3,
    };

    // Longest file name, in wide characters with the terminator.
    static constexpr int kMaxWideName = 261;
    // How long Release waits for the graph to stop and go.
    static constexpr DWORD kDefaultStopBound = 3000;
    // How long Init and Open wait without a cancel flag: far beyond a host's
    // start on a busy machine.
    static constexpr DWORD kDefaultAnswerBound = 120000;
    // Once true, Init and Open stop waiting and fail.
    using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

    // What the graph offers once Init has made it: without a part, the calls
    // that need it fail.
    struct Offers
    {
        bool graph = false;
        bool control = false;
        bool position = false;
        bool audio = false;
    };

    DirectShowObject();
    ~DirectShowObject();
    DirectShowObject(const DirectShowObject&) = delete;
    DirectShowObject& operator=(const DirectShowObject&) = delete;

    bool Init(const CancelFlag& cancel = {});
    // The name is UTF-8; the graph gets it as a wide name, and a name that
    // does not fit the graph's buffer is refused.
    bool Open(const std::string& fileName, const CancelFlag& cancel = {});
    bool Play(bool loop);
    bool Stop();
    bool Rewind();
    // Where the file plays from, in seconds (held within the file): a Play
    // that follows starts there, a running file plays on from there, and
    // the position callers see is that one from now on. False without a
    // rendered file or a graph that can seek. A Play while the file runs
    // still starts it again from its start.
    bool SetPosition(float seconds);
    bool SetVolume(std::uint32_t percent);
    void ToggleMute();
    bool Pause();
    bool Resume();
    float GetDuration() const;
    float GetPosition() const;
    std::uint32_t GetVolume() const;
    bool IsPlaying() const { return GetState() == Running; }
    // Whether the last play ended by itself (a one-shot play the graph says
    // is over), for a thread that waits for that end: it may look from any
    // thread for as long as it likes, holds what it reads and finds no end
    // once the object has let its graph go. In host mode each look takes
    // what the host said.
    std::function<bool()> EndLook() const;
    // Ends the graph thread (see the class comment) and forgets the graph.
    void Release();

    State GetState() const;
    bool IsMuted() const;
    // Host mode: whether the host process ended while nobody had asked it
    // to (killed, or a crash inside DirectShow); its graph plays no more.
    bool LostItsProcess() const;
    // Whether the sound of the graph was heard as its state and position
    // last came: in host mode, whether the host's own sound moved then
    // (DirectShow/HostSoundProbe.h). Unknown for a graph of this process and
    // a host without a sound of its own to listen to.
    enum class Hearing
    {
        Unknown,
        Moves,
        Stands,
    };
    Hearing GetHearing() const;
    // How far into the file its sound was heard, as the host's own ear
    // tells; -1 where that ear tells nothing (GetHearing says Unknown) or
    // nothing of where the graph now plays from was heard yet.
    float GetHeardPosition() const;
    // Host mode: the host of this graph carries no other graph (its sound
    // goes nowhere): it is ended once the graph goes, not kept as the spare.
    void RetireHost();
    Offers GetOffers() const;
    // Why Init or Open failed, in words for the log.
    const std::string& GetFailure() const { return m_failure; }

    // Waits until the graph thread has carried out every call made so far;
    // false when it has not within `milliseconds`.
    bool WaitUntilSettled(DWORD milliseconds) const;
    // How long Release waits for the graph thread (tests shorten it).
    static void SetStopBound(DWORD milliseconds);
    static DWORD StopBound();
    // How long Init and Open wait without a cancel flag (tests shorten it).
    static void SetAnswerBound(DWORD milliseconds);
    static DWORD AnswerBound();
    // Graph threads that objects left behind and that still run, in this
    // process. Under Wine such a thread stays inside the graph's Stop, and
    // graphs made meanwhile have brought the whole process down.
    static int GraphsLeftRunning();
    // Host mode: objects made from now on play their graph each in a process
    // started with this command line (DirectShowHost::RunHost at its other
    // end). Empty: on a thread of this process.
    static void SetHostCommandLine(const std::wstring& commandLine);
    // Whether objects play in hosts. This, PrepareNext, NoteMusicHeard and
    // AwaitDevice are what the frames ask: none waits for the hosts' pool,
    // whose lock is held while it writes into a host's pipe.
    static bool PlaysInHosts();
    // Host mode: while true, a host is kept started ahead of the graph that
    // will need it (DirectShow/HostPool.h); once false, it is ended.
    static void KeepSpareHost(bool keep);
    // Host mode: the file (UTF-8) the next object will open, which the
    // spare host renders ahead; nothing otherwise.
    static void PrepareNext(const std::string& fileName);
    // Host mode: music is heard after a change of track, the moment to
    // start a spare host that was wanted during it; nothing otherwise.
    static void NoteMusicHeard();
    // Host mode: the sound device stopped. The spare host lets go of what
    // holds it and makes its sound anew as soon as a device answers, and
    // renders ahead on it the file asked for last (CHostPool::AwaitDevice),
    // so that RenewHosts finds it ready; `onRenewed` runs on a worker once
    // its sound moves, the device back. Nothing otherwise. It waits for no
    // host, as PrepareNext does not.
    static void AwaitDevice(std::function<void()> onRenewed);
    // Host mode: the sound device came back. A host made before plays again
    // only once its own sound, made anew, moves on the device there is now
    // (CHostPool::RenewAll): the spare is asked to, and kept for the next
    // graph when it does; every other host is retired (under Wine a process
    // whose sound device was made before the sound server went away stays
    // silent once it is back): each host in use is ended once its object
    // lets it go, and without a spare to keep a new one is started as after
    // a change of track. The spare renders `renderAhead` (UTF-8) ahead, the
    // file the next object will open, on its sound made anew (nothing for
    // none), unless PrepareNext asked for one later. Waits for no host's
    // answer, but writes into the spare's pipe; nothing otherwise.
    static void RenewHosts(const CRenderRequest& renderAhead);

private:
    // The graph and what its thread shares with the object; the graph
    // thread holds it too, so that it outlives an object that left it.
    struct CGraph;

    std::shared_ptr<CGraph> m_graph;
    std::shared_ptr<CHostedGraph> m_hosted;  // shared with the end looks
    CSoundWorker m_thread;
    bool m_released = false;
    std::string m_failure;
};
