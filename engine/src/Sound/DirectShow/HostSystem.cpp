/*
 * Thin forwards to Windows for starting a playback process, tying it to a job, setting priorities,
 * writing commands and sleeping, reached through the one object that HostSystem() takes from a
 * slot SetHostSystem() fills.
 */
#include "Sound/DirectShow/HostSystem.h"

#include "Utils/SeamSlot.h"

CHostSystem& HostSystem()
{
    return CSeamSlot<CHostSystem>::Current();
}

void SetHostSystem(CHostSystem* system)
{
    CSeamSlot<CHostSystem>::Install(system);
}

BOOL CHostSystem::StartProcess(std::wstring commandLine, DWORD creationFlags, STARTUPINFOW& startup,
                               PROCESS_INFORMATION& process)
{
    // CreateProcessW may write into the command line, hence the by-value copy; TRUE lets the child
    // inherit the pipe ends CHostProcess::Start marked inheritable.
    return ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr,
                            &startup, &process);
}

HANDLE CHostSystem::CreateJobThatEndsItsProcesses()
{
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the job's last handle ends every process in it, so the caller must keep the handle
    // open while its hosts should live.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        return job;
    // Kept across CloseHandle, which may overwrite it: TieToThisProcess reads the last error after
    // a null return.
    const DWORD error = ::GetLastError();
    ::CloseHandle(job);
    ::SetLastError(error);
    return nullptr;
}

BOOL CHostSystem::AssignProcessToJobObject(HANDLE job, HANDLE process)
{
    return ::AssignProcessToJobObject(job, process);
}

BOOL CHostSystem::SetPriorityClass(HANDLE process, DWORD priorityClass)
{
    return ::SetPriorityClass(process, priorityClass);
}

bool CHostSystem::WriteCommand(HANDLE pipe, const DirectShowHost::Message& command)
{
    return DirectShowHost::WriteMessage(pipe, command);
}

BOOL CHostSystem::SetThreadPriority(HANDLE thread, int priority)
{
    return ::SetThreadPriority(thread, priority);
}

void CHostSystem::PlayOutTail(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}
