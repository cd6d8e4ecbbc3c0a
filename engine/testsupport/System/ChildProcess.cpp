/*
 * Starts a program for a test, watches it through its process handle and finds its windows;
 * helpers beside it list processes, swap environment variables and poll. The constructor fills
 * m_process or leaves it zeroed, and Started, Running, Exit and the destructor all go by that
 * handle. A ScopedEnvironment must exist before the child is constructed, since a child takes its
 * copy of the environment when it starts.
 */
#include "System/ChildProcess.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace TestSupport
{
namespace
{
struct WindowSearch
{
    DWORD processId;
    const char* className;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[256] = {};
    GetClassNameA(window, className, sizeof(className));
    if (owner != search->processId || std::strcmp(className, search->className) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}
}  // namespace

CChildProcess::CChildProcess(std::string commandLine, const std::string& folder, const RetryPause& pause)
{
    // Under Wine on a busy machine a start seems to have failed now and then,
    // and the test then waited its whole bound on a program that never ran.
    // A failed start is tried again, and each failure says why.
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt)
    {
        // CreateProcessA takes a writable buffer, so each try gets a fresh copy and commandLine
        // stays intact for the message below.
        std::string writable = commandLine;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        if (CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &m_process))
            return;
        // Started tests hProcess, so a failed start must leave it null; the destructor then has
        // nothing to end or close.
        m_process = PROCESS_INFORMATION{};
        std::fprintf(stderr, "CChildProcess: starting %s failed with error %lu (attempt %d of %d)\n",
                     commandLine.c_str(), GetLastError(), attempt, kAttempts);
        std::fflush(stderr);
        if (attempt == kAttempts)
            break;
        if (pause)
            pause(attempt);
        else
            Sleep(1000);
    }
}

CChildProcess::~CChildProcess()
{
    if (!Started())
        return;
    if (Running())
        TerminateProcess(m_process.hProcess, 99);
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
}

bool CChildProcess::Running() const
{
    // A process handle is signalled once the process ends, so a zero wait that times out means it
    // still runs.
    return Started() && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD CChildProcess::Exit(DWORD timeoutMs) const
{
    if (!Started())
        return STILL_ACTIVE;
    WaitForSingleObject(m_process.hProcess, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(m_process.hProcess, &code);
    return code;
}

HWND CChildProcess::FindWindow(const char* className) const
{
    WindowSearch search{m_process.dwProcessId, className, nullptr};
    // MatchWindow returns FALSE to stop at the first match, which also makes EnumWindows return
    // false; the result is therefore read from search.found, null without a match.
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::optional<std::vector<RunningProcess>> RunningProcesses()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<RunningProcess> processes;
    PROCESSENTRY32 entry{};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    CloseHandle(snapshot);
    return processes;
}

std::string EnvironmentVariable(const char* name)
{
    char value[32768];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    // For a buffer too small the call returns the size needed, which is not below sizeof(value),
    // so such a value reads as empty.
    return length > 0 && length < sizeof(value) ? std::string(value) : std::string();
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
{
    char old[32768];
    const DWORD length = GetEnvironmentVariableA(name, old, sizeof(old));
    m_had = length > 0 && length < sizeof(old);
    if (m_had)
        m_old = old;
    SetEnvironmentVariableA(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    // A null value deletes the variable.
    SetEnvironmentVariableA(m_name.c_str(), m_had ? m_old.c_str() : nullptr);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}
}  // namespace TestSupport
