#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Sound/DirectShow/HostMessages.h"
#include "Sound/DirectShowObject.h"
#include "Sound/Thread.h"

// One host process the renderer started (DirectShow/DirectShowHost.h), with
// its two pipes: commands go one way, and whenever its owner looks, what the
// host said comes back, its log lines into the renderer's log and its last
// status kept. Started above normal priority, so that on a busy machine its
// sound comes before the renderer's frames, and ended with the renderer
// however the renderer ends (one that never reads its pipe would outlive
// it). Not locked: one owner at a time (the spare's pool, then the graph
// that took it).
class CHostProcess
{
public:
    using CancelFlag = DirectShowObject::CancelFlag;

    // A started host; null, with the system's error in `failure`, when it
    // could not be started.
    static std::unique_ptr<CHostProcess> Start(const std::wstring& commandLine, std::string& failure);
    // A host still running ends by itself once its input breaks here.
    ~CHostProcess();
    CHostProcess(const CHostProcess&) = delete;
    CHostProcess& operator=(const CHostProcess&) = delete;

    // Writes a command; its number.
    std::uint64_t Send(DirectShowHost::Kind kind, std::int32_t value, std::string text = {}, double position = 0.0);
    // Takes what the host said, and notes whether it is gone: its pipe
    // broke or its process ended.
    void Pump();
    bool IsGone() const { return m_gone; }
    // Whether its last status answers the command of that number.
    bool Answered(std::uint64_t sequence) const { return m_answered && m_status.sequence >= sequence; }
    // Whether it said anything yet: a host says its status once it runs.
    bool IsReady() const { return m_answered; }
    // The tick count at which its owner first saw it ready (0 before).
    ULONGLONG ReadyAt() const { return m_readyAt; }
    const DirectShowHost::Message& Status() const { return m_status; }
    std::uint64_t Posted() const { return m_posted; }
    // Waits, taking what the host says, until the condition holds, the host
    // is gone, the cancel flag turns true or the deadline (a tick count) has
    // passed; whether the condition holds. The lock, when given, is held
    // while it looks and left while it sleeps.
    bool WaitFor(const std::function<bool()>& condition, const CancelFlag& cancel, ULONGLONG deadline,
                 CRecursiveLock* lock = nullptr);
    // WaitFor until its status answers the command of that number.
    bool AwaitAnswer(std::uint64_t sequence, const CancelFlag& cancel, ULONGLONG deadline,
                     CRecursiveLock* lock = nullptr)
    {
        return WaitFor([this, sequence] { return Answered(sequence); }, cancel, deadline, lock);
    }
    // Its exit code once its process has ended, waiting up to `milliseconds`
    // for that (a broken pipe can come first); false while it still runs.
    bool ExitCode(DWORD milliseconds, DWORD& code) const;
    // The same for the log: "exit code N", or "its exit code unknown".
    std::string ExitText(DWORD milliseconds) const;
    // Tells it to quit, its graph given `letGoBound` to go, and waits for
    // its end up to `bound` (and the time a process takes to go); false
    // when it has not ended by then: once its pipes close (the object
    // goes) it ends by itself, within its own bound.
    bool End(DWORD letGoBound, DWORD bound);
    HANDLE Process() const { return m_process; }

    // Graphs it has carried and let go in order.
    int graphsCarried = 0;
    // The pool's round of hosts it was started in (DirectShow/HostPool.h).
    int generation = 0;
    // The file it was last given to render ahead, as a spare: the command's
    // number and when it was sent.
    struct RenderAhead
    {
        std::string name;
        std::uint64_t sequence = 0;
        ULONGLONG sentAt = 0;
    } ahead;
    // The Listen it was sent as the sound device came back, until its answer
    // is judged (DirectShow/HostPool.h); 0 for none.
    std::uint64_t renewal = 0;
    // The Await it was sent as the sound device stopped, until it is renewed
    // (DirectShow/HostPool.h); 0 for none.
    std::uint64_t awaited = 0;

private:
    CHostProcess() = default;

    HANDLE m_process = nullptr;
    HANDLE m_toHost = nullptr;
    HANDLE m_fromHost = nullptr;
    DirectShowHost::CMessageReader m_reader;
    DirectShowHost::Message m_status;
    bool m_answered = false;
    ULONGLONG m_readyAt = 0;
    bool m_gone = false;
    std::uint64_t m_posted = 0;
};

// The bound a host gives its graph to go, for a renderer that waits
// `stopBound` for it: a stop under heavy load can take longer than the
// renderer waits, and a host ended while its graph is inside DirectShow may
// fall over (DirectShow/DirectShowHost.h).
DWORD HostLetGoBound(DWORD stopBound);

// An exit code as the log shows it: small ones in decimal, the system's
// status codes in hexadecimal.
std::string ExitCodeText(DWORD code);
