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
    return ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr,
                            &startup, &process);
}

BOOL CHostSystem::SetPriorityClass(HANDLE process, DWORD priorityClass)
{
    return ::SetPriorityClass(process, priorityClass);
}

BOOL CHostSystem::SetThreadPriority(HANDLE thread, int priority)
{
    return ::SetThreadPriority(thread, priority);
}

void CHostSystem::PlayOutTail(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}
