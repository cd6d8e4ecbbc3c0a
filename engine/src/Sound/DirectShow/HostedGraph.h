#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Sound/DirectShowObject.h"
#include "Sound/DirectShow/HostMessages.h"
#include "Sound/Thread.h"

// The parent's side of a graph played in a host process of its own
// (DirectShow/DirectShowHost.h): it starts the host, hands it the object's
// calls and keeps what the host last said of the graph. Only Init, Open,
// WaitUntilSettled and Release wait, and each of them within its bounds; the
// other calls write a command and return. A host that does not quit within
// the stop bound is ended (TerminateProcess) with a log line; a host that
// ends by itself (a crash inside DirectShow) leaves a graph that no longer
// plays.
class CHostedGraph
{
public:
    using CancelFlag = DirectShowObject::CancelFlag;
    using State = DirectShowObject::State;

    explicit CHostedGraph(std::wstring commandLine);
    ~CHostedGraph();
    CHostedGraph(const CHostedGraph&) = delete;
    CHostedGraph& operator=(const CHostedGraph&) = delete;

    // `failure` gets why, in words for the log, when they fail.
    bool Init(const CancelFlag& cancel, std::string& failure);
    bool Open(const std::string& name, const CancelFlag& cancel, std::string& failure);
    // Hands a command over; false when the graph lacks what it needs.
    // `shown` (unless NotInitialised) is the state callers see from now on.
    bool Command(DirectShowHost::Kind kind, std::int32_t value, State shown);
    State GetState();
    float GetPosition();
    float GetDuration();
    std::uint32_t GetVolume();
    DirectShowObject::Offers GetOffers();
    bool WaitUntilSettled(DWORD milliseconds);
    // Tells the host to quit; ends it when it has not within the bound.
    void Release(DWORD bound);

    bool callerMuted = false;

private:
    bool Start(std::string& failure);
    std::uint64_t Send(DirectShowHost::Kind kind, std::int32_t value, std::string text, State shown);
    // Takes what the host said; notes its end.
    void Pump();
    bool HostEnded();
    // Waits, taking what the host says, until the condition holds, the host
    // has ended, the cancel flag turns true or the deadline (a tick count)
    // has passed; whether the condition holds.
    bool WaitFor(const std::function<bool()>& condition, const CancelFlag& cancel, ULONGLONG deadline);
    bool WaitForAnswer(std::uint64_t sequence, const CancelFlag& cancel, std::string& failure);
    void CloseHost();

    std::wstring m_commandLine;
    CRecursiveLock m_lock;
    HANDLE m_process = nullptr;
    HANDLE m_toHost = nullptr;
    HANDLE m_fromHost = nullptr;
    DirectShowHost::CMessageReader m_reader;
    DirectShowHost::Message m_status;
    std::uint64_t m_posted = 0;
    State m_shown = DirectShowObject::NotInitialised;
    bool m_ended = false;
    bool m_released = false;
};
