#include "Sound/DirectShow/HostPool.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Sound/DirectShowObject.h"

namespace
{
// How long KeepSpare(false) waits for a spare being started, whose worker
// then ends it itself.
constexpr DWORD kStarterBound = 5000;
// How often WaitForSpare, and a take of a host that comes back, look.
constexpr DWORD kSpareLookMs = 20;
// How long a take waits for a host to come back before it starts one: a
// host starts in 1 to 3 s under Wine, a graph goes in a fraction of that.
constexpr DWORD kComingBackMs = 1000;
}  // namespace

CHostPool::CHostPool() : m_heard(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CHostPool& CHostPool::Instance()
{
    // Never destroyed: its starter may still run while the program ends.
    static CHostPool* pool = new CHostPool;
    return *pool;
}

void CHostPool::EndHost(std::unique_ptr<CHostProcess> host)
{
    if (host)
        host->End(HostLetGoBound(DirectShowObject::StopBound()), DirectShowObject::StopBound());
}

void CHostPool::SetCommandLine(const std::wstring& commandLine)
{
    std::unique_ptr<CHostProcess> spare;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        if (commandLine == m_commandLine)
            return;
        m_commandLine = commandLine;
        spare = std::move(m_spare);
        StartSpare(true);
    }
    EndHost(std::move(spare));
}

bool CHostPool::HasCommandLine()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return !m_commandLine.empty();
}

void CHostPool::StartSpare(bool now)
{
    if (!m_keep || m_commandLine.empty() || m_spare || m_starting)
        return;
    m_starters.erase(std::remove_if(m_starters.begin(), m_starters.end(),
                                    [](const auto& starter) { return starter->Wait(0); }),
                     m_starters.end());
    // Without its event (none could be made) a spare is started at once.
    now = now || !m_heard;
    if (!now)
        ResetEvent(m_heard);
    auto starter = std::make_unique<CSoundWorker>();
    m_starting = starter->Start([this, commandLine = m_commandLine, wait = now ? 0 : m_startWait] {
        if (wait)
            WaitForSingleObject(m_heard, wait);
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            m_waiting = false;
            // A host that came back meanwhile is the spare.
            if (!m_keep || m_spare || m_commandLine != commandLine)
            {
                m_starting = false;
                return;
            }
        }
        std::string failure;
        std::unique_ptr<CHostProcess> host = CHostProcess::Start(commandLine, failure);
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            m_starting = false;
            if (m_keep && !m_spare && m_commandLine == commandLine)
            {
                m_spare = std::move(host);
                HandPrepared();
            }
        }
        EndHost(std::move(host));
    });
    // Set before the starter can look: it takes the lock its callers hold.
    m_waiting = m_starting && !now;
    m_starters.push_back(std::move(starter));
}

std::unique_ptr<CHostProcess> CHostPool::Take(std::string& failure)
{
    std::unique_ptr<CHostProcess> host;
    std::wstring commandLine;
    bool soon = false;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        commandLine = m_commandLine;
        host = std::move(m_spare);
        m_prepared.clear();
        // One waiting for music is the spare behind this graph instead.
        soon = m_out > 0 || (m_starting && !m_waiting);
    }
    // A host whose graph is going, or one being started, is the spare
    // sooner than a new one would start.
    for (const ULONGLONG deadline = GetTickCount64() + kComingBackMs; !host && soon && GetTickCount64() < deadline;)
    {
        Sleep(kSpareLookMs);
        std::lock_guard<CRecursiveLock> guard(m_lock);
        host = std::move(m_spare);
    }
    if (host)
    {
        // A spare killed while it waited is no use.
        host->Pump();
        if (host->IsGone())
            host.reset();
    }
    if (!host)
        host = CHostProcess::Start(commandLine, failure);
    std::lock_guard<CRecursiveLock> guard(m_lock);
    if (host)
        ++m_out;
    // Another host out comes back as the spare once its graph has gone.
    if (m_out < 2)
        StartSpare(false);
    return host;
}

void CHostPool::GiveBack(std::unique_ptr<CHostProcess> host)
{
    if (!host)
        return;
    host->Pump();
    if (host->IsGone())
    {
        Forget();
        return;
    }
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        --m_out;
        if (m_keep && !m_spare && !m_commandLine.empty() && host->graphsCarried < kMostGraphsPerHost)
        {
            m_spare = std::move(host);
            HandPrepared();
            return;
        }
        StartSpare(false);
    }
    EndHost(std::move(host));
}

void CHostPool::Prepare(const std::string& name)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    m_prepared = name;
    HandPrepared();
}

void CHostPool::HandPrepared()
{
    if (m_spare && !m_prepared.empty())
        m_spare->Send(DirectShowHost::Kind::Prepare, 0, m_prepared);
}

void CHostPool::Forget()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    --m_out;
    StartSpare(false);
}

void CHostPool::MusicHeard()
{
    if (m_heard)
        SetEvent(m_heard);
}

bool CHostPool::SpareWaitsForMusic()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return m_waiting;
}

void CHostPool::SetStartWait(DWORD milliseconds)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    m_startWait = milliseconds;
}

void CHostPool::KeepSpare(bool keep)
{
    std::unique_ptr<CHostProcess> spare;
    std::vector<std::unique_ptr<CSoundWorker>> starters;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        m_keep = keep;
        if (keep)
        {
            StartSpare(true);
            return;
        }
        // A starter waiting for music ends without starting its host.
        MusicHeard();
        spare = std::move(m_spare);
        starters = std::move(m_starters);
    }
    // Their hosts, once started, are ended by the starters themselves.
    const ULONGLONG deadline = GetTickCount64() + kStarterBound;
    for (const auto& starter : starters)
    {
        const ULONGLONG now = GetTickCount64();
        starter->Wait(now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
    EndHost(std::move(spare));
}

HANDLE CHostPool::SpareProcess()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return m_spare ? m_spare->Process() : nullptr;
}

bool CHostPool::WaitForSpare(DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!SpareProcess())
    {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kSpareLookMs);
    }
    return true;
}
