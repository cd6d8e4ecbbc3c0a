#include "Sound/DirectShow/HostedGraph.h"

#include <mutex>
#include <utility>

#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShow/HostPool.h"
#include "Utils/Log.h"

using DirectShowHost::Kind;

namespace
{
constexpr ULONGLONG kNoHostDeadline = ~0ull;

ULONGLONG HostAnswerDeadline(const DirectShowObject::CancelFlag& cancel)
{
    return cancel ? kNoHostDeadline : GetTickCount64() + DirectShowObject::AnswerBound();
}
}  // namespace

CHostedGraph::~CHostedGraph()
{
    Release(DirectShowObject::kDefaultStopBound);
}

void CHostedGraph::Pump()
{
    if (!m_host)
        return;
    m_host->Pump();
    // A caller's newer call decides what callers see.
    if (!m_lost && m_host->IsReady() && m_host->Status().sequence >= m_host->Posted())
        m_shown = static_cast<State>(m_host->Status().value);
    if (m_host->IsGone() && !m_released)
        NoteLoss(false);
}

void CHostedGraph::NoteLoss(bool mayWait)
{
    m_lost = true;
    m_shown = DirectShowObject::NotInitialised;
    // An end during Init or Open is said by their failure.
    if (m_lossSaid || !m_opened)
        return;
    // The pipe can break before the process is seen to end: the line waits
    // for its real exit code, a while, and only where a wait holds no frame.
    DWORD code = 0;
    const bool ended = m_host->ExitCode(mayWait ? DirectShowHost::kEndingBound : 0, code);
    if (!m_lostAt)
        m_lostAt = GetTickCount64();
    if (!ended && GetTickCount64() - m_lostAt < DirectShowHost::kEndingBound)
        return;
    m_lossSaid = true;
    const std::string exit = ended ? "exit code " + ExitCodeText(code) : "its exit code unknown";
    // Under Wine a killed process ends with 0, the code of a host told to
    // quit (DirectShow/DirectShowHost.h): the line says it was not.
    if (m_name.empty())
        LogPrintf(GetMainLog(), "DirectShowObject: its playback process ended without being told to (%s)\n",
                  exit.c_str());
    else
        LogPrintf(GetMainLog(), "DirectShowObject: the playback process of %s ended without being told to (%s)\n",
                  m_name.c_str(), exit.c_str());
}

bool CHostedGraph::WaitForAnswer(std::uint64_t sequence, const CancelFlag& cancel, std::string& failure)
{
    CHostProcess* host = m_host.get();
    if (host->AwaitAnswer(sequence, cancel, HostAnswerDeadline(cancel), &m_lock))
        return true;
    if (host->IsGone())
        failure = "DirectShow's playback process ended (" + host->ExitText(DirectShowHost::kEndingBound) + ")";
    else if (cancel && cancel->load())
        failure = "its open was cancelled";
    else
        failure = "DirectShow's playback process did not answer within " +
                  std::to_string(DirectShowObject::AnswerBound()) + " ms";
    return false;
}

bool CHostedGraph::Init(const CancelFlag& cancel, std::string& failure)
{
    std::unique_ptr<CHostProcess> taken;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        if (m_released || m_lost)
            return false;
    }
    // Taken out of the lock: it may wait a moment for a host to come back.
    if (!m_host)
    {
        std::string error;
        taken = CHostPool::Instance().Take(error, cancel);
        if (!taken)
        {
            LogPrintf(GetMainLog(), "DirectShowObject::Init FAILED, its playback process could not be started: %s\n",
                      error.c_str());
            failure = "DirectShow's playback process could not be started (" + error + ")";
            std::lock_guard<CRecursiveLock> guard(m_lock);
            m_released = true;
            return false;
        }
    }
    std::uint64_t sequence = 0;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        if (taken && m_released)
        {
            CHostPool::Instance().GiveBack(std::move(taken));
            return false;
        }
        if (taken)
            m_host = std::move(taken);
        sequence = m_host->Send(Kind::Init, static_cast<std::int32_t>(HostLetGoBound(DirectShowObject::StopBound())));
    }
    if (!WaitForAnswer(sequence, cancel, failure))
        return false;
    std::lock_guard<CRecursiveLock> guard(m_lock);
    const bool usable = (m_host->Status().flags & DirectShowHost::kUsable) != 0;
    if (!usable)
        failure = m_host->Status().text;
    return usable;
}

bool CHostedGraph::Open(const std::string& name, const CancelFlag& cancel, std::string& failure)
{
    std::uint64_t sequence = 0;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        if (!m_host || m_released || m_lost)
            return false;
        m_name = name;
        sequence = m_host->Send(Kind::Open, 0, name);
    }
    if (!WaitForAnswer(sequence, cancel, failure))
        return false;
    std::lock_guard<CRecursiveLock> guard(m_lock);
    m_opened = Rendered();
    if (!m_opened)
        failure = m_host->Status().text.empty() ? "DirectShow's graph ended" : m_host->Status().text;
    return m_opened;
}

bool CHostedGraph::Rendered() const
{
    return m_host && (m_host->Status().flags & DirectShowHost::kRendered) != 0;
}

bool CHostedGraph::Command(Kind kind, std::int32_t value, State shown)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    const DirectShowObject::Offers offers = GetOffers();
    // A graph without its file would run a clock and nothing else.
    const bool needsFile = kind == Kind::Play || kind == Kind::Pause || kind == Kind::Resume;
    const bool offered = kind == Kind::Rewind   ? offers.position
                         : kind == Kind::Volume ? offers.audio
                         : kind == Kind::Mute   ? offers.graph
                                                : offers.control && (!needsFile || Rendered());
    if (!offered)
        return false;
    m_host->Send(kind, value);
    if (shown != DirectShowObject::NotInitialised)
        m_shown = m_asked = shown;
    return true;
}

bool CHostedGraph::SetPosition(double seconds)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    // A graph without its file has nowhere to go.
    if (!GetOffers().position || !Rendered())
        return false;
    m_seek = m_host->Send(Kind::Seek, 0, {}, seconds);
    m_seekTo = seconds;
    return true;
}

void CHostedGraph::ToggleMute()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    m_callerMuted = !m_callerMuted;
    Command(Kind::Mute, 0, DirectShowObject::NotInitialised);
}

bool CHostedGraph::IsMuted()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return m_callerMuted;
}

DirectShowObject::State CHostedGraph::GetState()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    return m_shown;
}

float CHostedGraph::GetPosition()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    if (!m_host)
        return 0.0f;
    // Where a caller's seek goes stands until the host has carried it out.
    if (m_seek && !m_host->Answered(m_seek))
        return static_cast<float>(m_seekTo);
    return static_cast<float>(m_host->Status().position);
}

float CHostedGraph::GetDuration()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    return m_host ? static_cast<float>(m_host->Status().duration) : 0.0f;
}

std::uint32_t CHostedGraph::GetVolume()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    return m_host ? static_cast<std::uint32_t>(m_host->Status().volume) : 0u;
}

DirectShowObject::Offers CHostedGraph::GetOffers()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    const std::uint32_t flags = m_host && !m_lost && m_host->IsReady() ? m_host->Status().flags : 0u;
    return DirectShowObject::Offers{(flags & DirectShowHost::kUsable) != 0,
                                    (flags & DirectShowHost::kHasControl) != 0,
                                    (flags & DirectShowHost::kHasPosition) != 0,
                                    (flags & DirectShowHost::kHasAudio) != 0};
}

bool CHostedGraph::WaitUntilSettled(DWORD milliseconds)
{
    CHostProcess* host = nullptr;
    std::uint64_t target = 0;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        if (!m_host)
            return true;
        host = m_host.get();
        target = host->Posted();
    }
    return host->AwaitAnswer(target, {}, GetTickCount64() + milliseconds, &m_lock);
}

DirectShowObject::Hearing CHostedGraph::GetHearing()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    if (!m_host || m_lost || !m_host->IsReady() || !(m_host->Status().flags & DirectShowHost::kProbed))
        return DirectShowObject::Hearing::Unknown;
    return (m_host->Status().flags & DirectShowHost::kSoundMoves) != 0 ? DirectShowObject::Hearing::Moves
                                                                      : DirectShowObject::Hearing::Stands;
}

float CHostedGraph::GetHeardPosition()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    if (GetHearing() == DirectShowObject::Hearing::Unknown)
        return -1.0f;
    // Before the host has carried out a seek, what it heard belongs to the
    // course the seek leaves.
    if (m_seek && !m_host->Answered(m_seek))
        return -1.0f;
    return static_cast<float>(m_host->Status().heard);
}

void CHostedGraph::RetireHost()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    m_retire = true;
}

bool CHostedGraph::LostItsProcess()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    return m_lost;
}

bool CHostedGraph::HasEndedByItself()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    // Stopped as the host answered every call so far, the last of them a Play.
    return !m_lost && !m_released && m_asked == DirectShowObject::Running && m_shown == DirectShowObject::Stopped;
}

void CHostedGraph::Release(DWORD bound)
{
    std::unique_ptr<CHostProcess> host;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        if (m_released)
            return;
        // An end that came first is said as what it was.
        if (m_host)
        {
            m_host->Pump();
            if (m_host->IsGone())
                NoteLoss(true);
        }
        m_released = true;
        m_shown = DirectShowObject::NotInitialised;
        host = std::move(m_host);
    }
    if (!host)
        return;
    if (host->IsGone())
    {
        CHostPool::Instance().Forget(*host);
        return;
    }
    if (m_retire)
    {
        // Its sound goes nowhere: no graph of it would be heard. Ended in
        // order, its graph given the bound; one that does not end goes once
        // its pipes close, here.
        CHostPool::Instance().Forget(*host);
        host->End(HostLetGoBound(bound), bound);
        return;
    }
    const std::uint64_t sequence = host->Send(Kind::Release, static_cast<std::int32_t>(HostLetGoBound(bound)));
    // Its answers are taken meanwhile: a host writing into a full pipe
    // would never get to them.
    if (host->AwaitAnswer(sequence, {}, GetTickCount64() + bound))
    {
        ++host->graphsCarried;
        CHostPool::Instance().GiveBack(std::move(host));
        return;
    }
    CHostPool::Instance().Forget(*host);
    DWORD code = 0;
    if (host->IsGone() && host->ExitCode(DirectShowHost::kEndingBound, code))
    {
        host->Pump();
        if (code == DirectShowHost::kExitGraphStuck)
            LogPrintf(GetMainLog(),
                      "DirectShowObject: the graph did not stop within %u ms, its process ended without it\n",
                      static_cast<unsigned>(bound));
        else
            LogPrintf(GetMainLog(), "DirectShowObject: the playback process of %s ended while its graph was let go "
                                    "(exit code %s)\n",
                      m_name.c_str(), ExitCodeText(code).c_str());
        return;
    }
    // Ending it now could leave it fallen over inside DirectShow: it lets
    // its graph go and ends by itself once its pipes close, here.
    LogPrintf(GetMainLog(), "DirectShowObject: the graph did not stop within %u ms, its process ends once it has\n",
              static_cast<unsigned>(bound));
}
