#include "Sound/DirectShow/HostedGraph.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "Utils/Log.h"

using DirectShowHost::Kind;
using DirectShowHost::Message;

namespace
{
// Room in each pipe, far beyond what the two sides leave unread.
constexpr DWORD kPipeBytes = 64 * 1024;
// The longest a waiter sleeps before it looks at the host's answers again.
constexpr DWORD kHostWaitSliceMs = 20;
// How long an ended host may take to be gone (measured under Wine: 2 to 16
// ms): with the stop bound, within the music player's bound at exit.
constexpr DWORD kEndedHostBound = 1500;
constexpr ULONGLONG kNoHostDeadline = ~0ull;
// The exit code of a host the renderer ended.
constexpr UINT kEndedHostExitCode = 0xDEAD;

// Hosts are started one at a time: each inherits its own ends of its pipes
// and no other host's.
CRecursiveLock& StartLock()
{
    static CRecursiveLock lock;
    return lock;
}
}  // namespace

CHostedGraph::CHostedGraph(std::wstring commandLine) : m_commandLine(std::move(commandLine))
{
}

CHostedGraph::~CHostedGraph()
{
    Release(DirectShowObject::kDefaultStopBound);
}

bool CHostedGraph::Start(std::string& failure)
{
    std::lock_guard<CRecursiveLock> startGuard(StartLock());
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
    HANDLE hostInput = nullptr, hostOutput = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (!CreatePipe(&hostInput, &m_toHost, &attributes, kPipeBytes) ||
        !CreatePipe(&m_fromHost, &hostOutput, &attributes, kPipeBytes))
        error = GetLastError();
    else
    {
        SetHandleInformation(hostInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SetHandleInformation(hostOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = hostInput;
        startup.hStdOutput = hostOutput;
        PROCESS_INFORMATION process{};
        std::wstring commandLine = m_commandLine;
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process))
        {
            CloseHandle(process.hThread);
            m_process = process.hProcess;
        }
        else
            error = GetLastError();
    }
    for (HANDLE handle : {hostInput, hostOutput})
        if (handle)
            CloseHandle(handle);
    if (m_process)
        return true;
    LogPrintf(GetMainLog(), "DirectShowObject::Init FAILED, its playback process could not be started: %s\n",
              SystemErrorText(error).c_str());
    failure = "DirectShow's playback process could not be started (" + SystemErrorText(error) + ")";
    CloseHost();
    m_ended = true;
    return false;
}

std::uint64_t CHostedGraph::Send(Kind kind, std::int32_t value, std::string text, State shown)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Message command;
    command.kind = kind;
    command.value = value;
    command.sequence = ++m_posted;
    command.text = std::move(text);
    if (m_ended || !m_toHost)
        return command.sequence;
    if (shown != DirectShowObject::NotInitialised)
        m_shown = shown;
    // A host that is gone is noticed by the next look at its answers.
    WriteMessage(m_toHost, command);
    return command.sequence;
}

bool CHostedGraph::HostEnded()
{
    return !m_process || WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
}

void CHostedGraph::Pump()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    if (!m_fromHost)
        return;
    // An end seen before the last look at the pipe: nothing it said is lost.
    const bool ended = HostEnded();
    std::vector<Message> messages;
    const bool intact = m_reader.Take(m_fromHost, messages);
    for (Message& message : messages)
    {
        if (message.kind == Kind::Log)
            GetMainLog().Write(message.text.c_str());
        else if (message.kind == Kind::Status)
        {
            // A caller's newer call decides what callers see.
            if (message.sequence >= m_posted)
                m_shown = static_cast<State>(message.value);
            m_status = std::move(message);
        }
    }
    if ((!ended && intact) || m_ended)
        return;
    m_ended = true;
    m_shown = DirectShowObject::NotInitialised;
    if (m_released)
        return;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    LogPrintf(GetMainLog(), "DirectShowObject: its playback process ended unexpectedly (exit code %x)\n",
              static_cast<unsigned>(code));
}

bool CHostedGraph::WaitFor(const std::function<bool()>& condition, const CancelFlag& cancel, ULONGLONG deadline)
{
    for (;;)
    {
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            Pump();
            if (condition())
                return true;
            if (m_ended)
                return false;
        }
        if ((cancel && cancel->load()) || GetTickCount64() >= deadline)
            return false;
        WaitForSingleObject(m_process, kHostWaitSliceMs);
    }
}

bool CHostedGraph::WaitForAnswer(std::uint64_t sequence, const CancelFlag& cancel, std::string& failure)
{
    if (WaitFor([this, sequence] { return m_status.sequence >= sequence; }, cancel, kNoHostDeadline))
        return true;
    if (m_ended)
    {
        DWORD code = 0;
        if (m_process)
            GetExitCodeProcess(m_process, &code);
        char text[96];
        std::snprintf(text, sizeof(text), "DirectShow's playback process ended (exit code %x)",
                      static_cast<unsigned>(code));
        failure = text;
    }
    else
        failure = "its open was cancelled";
    return false;
}

bool CHostedGraph::Init(const CancelFlag& cancel, std::string& failure)
{
    if (m_released)
        return false;
    if (!m_process && (m_ended || !Start(failure)))
        return false;
    const std::uint64_t sequence = Send(Kind::Init, 0, {}, DirectShowObject::NotInitialised);
    if (!WaitForAnswer(sequence, cancel, failure))
        return false;
    std::lock_guard<CRecursiveLock> guard(m_lock);
    if (!(m_status.flags & DirectShowHost::kUsable))
        failure = m_status.text;
    return (m_status.flags & DirectShowHost::kUsable) != 0;
}

bool CHostedGraph::Open(const std::string& name, const CancelFlag& cancel, std::string& failure)
{
    const std::uint64_t sequence = Send(Kind::Open, 0, name, DirectShowObject::NotInitialised);
    if (!WaitForAnswer(sequence, cancel, failure))
        return false;
    std::lock_guard<CRecursiveLock> guard(m_lock);
    const bool rendered = (m_status.flags & DirectShowHost::kRendered) != 0;
    if (!rendered)
        failure = m_status.text.empty() ? "DirectShow's graph ended" : m_status.text;
    return rendered;
}

bool CHostedGraph::Command(Kind kind, std::int32_t value, State shown)
{
    const DirectShowObject::Offers offers = GetOffers();
    const bool offered = kind == Kind::Rewind   ? offers.position
                         : kind == Kind::Volume ? offers.audio
                         : kind == Kind::Mute   ? offers.graph
                                                : offers.control;
    if (!offered)
        return false;
    Send(kind, value, {}, shown);
    return true;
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
    return static_cast<float>(m_status.position);
}

float CHostedGraph::GetDuration()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    return static_cast<float>(m_status.duration);
}

std::uint32_t CHostedGraph::GetVolume()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    return static_cast<std::uint32_t>(m_status.volume);
}

DirectShowObject::Offers CHostedGraph::GetOffers()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    Pump();
    const std::uint32_t flags = m_ended ? 0u : m_status.flags;
    return DirectShowObject::Offers{(flags & DirectShowHost::kUsable) != 0,
                                    (flags & DirectShowHost::kHasControl) != 0,
                                    (flags & DirectShowHost::kHasPosition) != 0,
                                    (flags & DirectShowHost::kHasAudio) != 0};
}

bool CHostedGraph::WaitUntilSettled(DWORD milliseconds)
{
    std::uint64_t target = 0;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        target = m_posted;
    }
    return WaitFor([this, target] { return m_status.sequence >= target; }, {}, GetTickCount64() + milliseconds);
}

void CHostedGraph::Release(DWORD bound)
{
    if (m_released)
        return;
    m_released = true;
    if (!m_process)
        return;
    Send(Kind::Quit, 0, {}, DirectShowObject::NotInitialised);
    // Its answers are taken meanwhile: a host writing into a full pipe
    // would never get to its end.
    if (!WaitFor([] { return false; }, {}, GetTickCount64() + bound) && !HostEnded())
    {
        LogPrintf(GetMainLog(), "DirectShowObject: the graph did not stop within %u ms, its process was ended\n",
                  static_cast<unsigned>(bound));
        TerminateProcess(m_process, kEndedHostExitCode);
        if (WaitForSingleObject(m_process, kEndedHostBound) != WAIT_OBJECT_0)
            LogPrintf(GetMainLog(), "DirectShowObject: its playback process did not end within %u ms\n",
                      static_cast<unsigned>(kEndedHostBound));
    }
    Pump();
    std::lock_guard<CRecursiveLock> guard(m_lock);
    m_shown = DirectShowObject::NotInitialised;
    CloseHost();
}

void CHostedGraph::CloseHost()
{
    for (HANDLE* handle : {&m_process, &m_toHost, &m_fromHost})
    {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }
}
