#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Sound/DirectShow/HostMessages.h"
#include "Sound/DirectShow/HostProcess.h"
#include "Sound/DirectShowObject.h"
#include "Sound/Thread.h"

// The renderer's side of a graph played in a host process
// (DirectShow/DirectShowHost.h): Init takes a host from the pool (the spare,
// started ahead), the object's calls are handed to it, and what the host last
// said of the graph is kept. Only Init, Open, WaitUntilSettled and Release
// wait, each within its bounds; the other calls write a command and return.
// Release asks the host to let the graph go within the stop bound and gives
// the host back to the pool for the next graph; a host whose graph does not
// go ends itself, and one that does not even end is ended, with a log line
// either way. A host that ends unasked (killed, or a crash inside
// DirectShow) leaves a graph that no longer plays, and a line naming its
// file and exit code.
class CHostedGraph
{
public:
    using CancelFlag = DirectShowObject::CancelFlag;
    using State = DirectShowObject::State;

    CHostedGraph() = default;
    ~CHostedGraph();
    CHostedGraph(const CHostedGraph&) = delete;
    CHostedGraph& operator=(const CHostedGraph&) = delete;

    // `failure` gets why, in words for the log, when they fail. Without a
    // cancel flag they give up after DirectShowObject::AnswerBound().
    bool Init(const CancelFlag& cancel, std::string& failure);
    bool Open(const std::string& name, const CancelFlag& cancel, std::string& failure);
    // Hands a command over; false when the graph lacks what it needs.
    // `shown` (unless NotInitialised) is the state callers see from now on.
    bool Command(DirectShowHost::Kind kind, std::int32_t value, State shown);
    // Hands the seek over; false when the graph has no position part or no
    // file. Callers see that position until the host answers it.
    bool SetPosition(double seconds);
    void ToggleMute();
    bool IsMuted();
    State GetState();
    float GetPosition();
    float GetDuration();
    std::uint32_t GetVolume();
    DirectShowObject::Offers GetOffers();
    bool WaitUntilSettled(DWORD milliseconds);
    // Whether its host ended while nobody had asked it to.
    bool LostItsProcess();
    // Whether the host says the graph stopped by itself after the caller's
    // last Play (DirectShowObject::EndLook); takes what the host said.
    bool HasEndedByItself();
    // Whether the host's own sound moved in the status last taken (no look
    // of its own: what the last call that looked took).
    DirectShowObject::Hearing GetHearing();
    // How far its sound was heard, from the same status; -1 for unknown.
    float GetHeardPosition();
    // Its host is ended once the graph goes, not given back.
    void RetireHost();
    // Lets the graph go within the bound (see the class comment).
    void Release(DWORD bound);

private:
    // Takes what the host said; notes an end nobody asked for.
    void Pump();
    // The host ended unasked: the graph is lost; said once, with its exit
    // code, for a graph that had its file (`mayWait`: the caller may wait
    // for the code).
    void NoteLoss(bool mayWait);
    bool WaitForAnswer(std::uint64_t sequence, const CancelFlag& cancel, std::string& failure);
    bool Rendered() const;

    CRecursiveLock m_lock;
    std::unique_ptr<CHostProcess> m_host;
    State m_shown = DirectShowObject::NotInitialised;
    State m_asked = DirectShowObject::NotInitialised;  // by the caller's last call that sets a state
    std::string m_name;
    bool m_callerMuted = false;
    bool m_opened = false;
    bool m_lost = false;
    bool m_lossSaid = false;
    ULONGLONG m_lostAt = 0;
    bool m_released = false;
    bool m_retire = false;
    std::uint64_t m_seek = 0;  // the command of the last seek
    double m_seekTo = 0.0;
};
