#include "Sound/DirectShow/HostPool.h"

#include <mutex>
#include <utility>

#include "Sound/DirectShowObject.h"

namespace
{
// How long KeepSpare(false) waits for a spare being started, whose worker
// then ends it itself.
constexpr DWORD kStarterBound = 5000;
// How often WaitForSpare looks.
constexpr DWORD kSpareLookMs = 20;
}  // namespace

CHostPool& CHostPool::Instance()
{
    // Never destroyed: its starter may still run while the program ends.
    static CHostPool* pool = new CHostPool;
    return *pool;
}

void CHostPool::EndHost(std::unique_ptr<CHostProcess> host)
{
    if (host)
        host->End(DirectShowObject::kDefaultStopBound);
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
        StartSpare();
    }
    EndHost(std::move(spare));
}

bool CHostPool::HasCommandLine()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return !m_commandLine.empty();
}

void CHostPool::StartSpare()
{
    if (!m_keep || m_commandLine.empty() || m_spare || (m_starter && !m_starter->Wait(0)))
        return;
    m_starter = std::make_unique<CSoundWorker>();
    m_starter->Start([this, commandLine = m_commandLine] {
        std::string failure;
        std::unique_ptr<CHostProcess> host = CHostProcess::Start(commandLine, failure);
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            if (m_keep && !m_spare && m_commandLine == commandLine)
                m_spare = std::move(host);
        }
        EndHost(std::move(host));
    });
}

std::unique_ptr<CHostProcess> CHostPool::Take(std::string& failure)
{
    std::unique_ptr<CHostProcess> host;
    std::wstring commandLine;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        commandLine = m_commandLine;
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
        StartSpare();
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
            return;
        }
        StartSpare();
    }
    EndHost(std::move(host));
}

void CHostPool::Forget()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    --m_out;
    StartSpare();
}

void CHostPool::KeepSpare(bool keep)
{
    std::unique_ptr<CHostProcess> spare;
    std::unique_ptr<CSoundWorker> starter;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        m_keep = keep;
        if (keep)
        {
            StartSpare();
            return;
        }
        spare = std::move(m_spare);
        starter = std::move(m_starter);
    }
    if (starter)
        starter->Wait(kStarterBound);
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
