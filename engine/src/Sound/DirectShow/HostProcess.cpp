#include "Sound/DirectShow/HostProcess.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShow/HostSystem.h"
#include "Sound/Thread.h"
#include "Utils/Log.h"

using DirectShowHost::Kind;
using DirectShowHost::Message;

namespace
{
// Room in each pipe, far beyond what the two sides leave unread.
constexpr DWORD kPipeBytes = 64 * 1024;
// The longest a waiter sleeps before it looks at the host's answers again:
// a track that goes on after the sound device's return waits for three
// answers (the renewal's, its Init's, its Open's) before it plays.
constexpr DWORD kHostWaitSliceMs = 5;

// Hosts are started one at a time: each inherits its own ends of its pipes
// and no other host's.
CRecursiveLock& StartLock()
{
    static CRecursiveLock lock;
    return lock;
}

// Ties the host to this process's end, however it ends: a host that never
// reads its pipe (one stuck in its own start under Wine) would outlive the
// renderer, holding what it inherited, the output a test run waits on
// among them. The job is made once and its handle never closed, so that it
// closes, ending its hosts, only as this process ends. Where the system
// cannot (a job that takes no job within it), the host plays all the same,
// as one that ends once its pipe breaks. Called under the start lock.
void TieToThisProcess(HANDLE host)
{
    static HANDLE job = nullptr;
    static bool tried = false, failureLogged = false;
    const char* failed = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (!tried)
    {
        tried = true;
        job = HostSystem().CreateJobThatEndsItsProcesses();
        error = GetLastError();
    }
    if (!job)
        failed = "no job could be made";
    else if (!HostSystem().AssignProcessToJobObject(job, host))
    {
        failed = "it could not join the job";
        error = GetLastError();
    }
    if (!failed || failureLogged)
        return;
    failureLogged = true;
    LogPrintf(GetMainLog(),
              "DirectShowObject: playback processes are not tied to this process's end (%s: %s); each still ends "
              "once its pipe breaks\n",
              failed, SystemErrorText(error).c_str());
}
}  // namespace

DWORD HostLetGoBound(DWORD stopBound)
{
    constexpr DWORD kFactor = 20;
    return stopBound < INFINITE / kFactor ? stopBound * kFactor : INFINITE - 1;
}

std::string ExitCodeText(DWORD code)
{
    char text[32];
    std::snprintf(text, sizeof(text), code < 0x10000 ? "%lu" : "0x%lx", static_cast<unsigned long>(code));
    return text;
}

std::unique_ptr<CHostProcess> CHostProcess::Start(const std::wstring& commandLine, std::string& failure)
{
    std::unique_ptr<CHostProcess> host(new CHostProcess);
    std::lock_guard<CRecursiveLock> startGuard(StartLock());
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
    HANDLE hostInput = nullptr, hostOutput = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (!CreatePipe(&hostInput, &host->m_toHost, &attributes, kPipeBytes) ||
        !CreatePipe(&host->m_fromHost, &hostOutput, &attributes, kPipeBytes))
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
        // Above the renderer, whose frames take what the machine has: on a
        // busy machine its sound comes first. Not held until it is tied to
        // this process: a renderer ended in between would leave it held for
        // good, where one that runs ends as its pipe breaks.
        if (HostSystem().StartProcess(commandLine, ABOVE_NORMAL_PRIORITY_CLASS, startup, process))
        {
            // Set again: not every system takes the class from the flags.
            HostSystem().SetPriorityClass(process.hProcess, ABOVE_NORMAL_PRIORITY_CLASS);
            TieToThisProcess(process.hProcess);
            host->m_process = process.hProcess;
            CloseHandle(process.hThread);
        }
        else
            error = GetLastError();
    }
    for (HANDLE handle : {hostInput, hostOutput})
        if (handle)
            CloseHandle(handle);
    if (host->m_process)
        return host;
    failure = SystemErrorText(error);
    return nullptr;
}

CHostProcess::~CHostProcess()
{
    for (HANDLE handle : {m_process, m_toHost, m_fromHost})
        if (handle)
            CloseHandle(handle);
}

std::uint64_t CHostProcess::Send(Kind kind, std::int32_t value, std::string text, double position)
{
    Message command;
    command.kind = kind;
    command.value = value;
    command.position = position;
    command.sequence = ++m_posted;
    command.text = std::move(text);
    // A host that is gone is noticed by the next look at its answers.
    if (!m_gone)
        HostSystem().WriteCommand(m_toHost, command);
    return command.sequence;
}

void CHostProcess::Pump()
{
    if (!m_fromHost)
        return;
    // An end seen before the last look at the pipe: nothing it said is lost.
    const bool ended = WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
    std::vector<Message> messages;
    const bool intact = m_reader.Take(m_fromHost, messages);
    for (Message& message : messages)
    {
        if (message.kind == Kind::Log)
            GetMainLog().Write(message.text.c_str());
        else if (message.kind == Kind::Status)
        {
            m_status = std::move(message);
            if (!m_answered)
                m_readyAt = GetTickCount64();
            m_answered = true;
        }
    }
    if (ended || !intact)
        m_gone = true;
}

bool CHostProcess::WaitFor(const std::function<bool()>& condition, const CancelFlag& cancel, ULONGLONG deadline,
                           CRecursiveLock* lock)
{
    for (;;)
    {
        {
            std::unique_lock<CRecursiveLock> guard;
            if (lock)
                guard = std::unique_lock<CRecursiveLock>(*lock);
            Pump();
            if (condition())
                return true;
            if (m_gone)
                return false;
        }
        if ((cancel && cancel->load()) || GetTickCount64() >= deadline)
            return false;
        WaitForSingleObject(m_process, kHostWaitSliceMs);
    }
}

bool CHostProcess::ExitCode(DWORD milliseconds, DWORD& code) const
{
    if (WaitForSingleObject(m_process, milliseconds) != WAIT_OBJECT_0)
        return false;
    code = 0;
    GetExitCodeProcess(m_process, &code);
    return true;
}

std::string CHostProcess::ExitText(DWORD milliseconds) const
{
    DWORD code = 0;
    return ExitCode(milliseconds, code) ? "exit code " + ExitCodeText(code) : std::string("its exit code unknown");
}

bool CHostProcess::End(DWORD letGoBound, DWORD bound)
{
    Send(Kind::Quit, static_cast<std::int32_t>(letGoBound));
    // Its answers are taken meanwhile: a host writing into a full pipe
    // would never get to its end.
    const ULONGLONG deadline = GetTickCount64() + bound + DirectShowHost::kEndingBound;
    WaitFor([] { return false; }, {}, deadline);
    DWORD code = 0;
    const ULONGLONG now = GetTickCount64();
    return ExitCode(now < deadline ? static_cast<DWORD>(deadline - now) : 0, code);
}
