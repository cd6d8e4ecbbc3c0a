#pragma once

#include <windows.h>

#include <string>

#include "Sound/DirectShow/HostMessages.h"

// The system calls of DirectShow playback that a test must be able to read
// or hold: starting a host process, tying it to the renderer's end (a job)
// and giving it the priority its sound needs, writing a command into a
// host's pipe, raising a graph thread's priority, and the wait that lets a
// file's buffered end play out before its graph is stopped. The program uses
// the real calls; a test installs its own (SetHostSystem) to record them or
// to hold a wait.
class CHostSystem
{
public:
    virtual ~CHostSystem() = default;

    // CreateProcessW with the handles inherited and the creation flags given.
    virtual BOOL StartProcess(std::wstring commandLine, DWORD creationFlags, STARTUPINFOW& startup,
                              PROCESS_INFORMATION& process);
    // A job whose processes are ended as its last handle closes; null, with
    // the system's error, when none could be made.
    virtual HANDLE CreateJobThatEndsItsProcesses();
    virtual BOOL AssignProcessToJobObject(HANDLE job, HANDLE process);
    virtual BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
    // Writes a command into a host's input pipe (WriteMessage): it waits
    // while the pipe is full, for as long as the host takes to read.
    virtual bool WriteCommand(HANDLE pipe, const DirectShowHost::Message& command);
    virtual BOOL SetThreadPriority(HANDLE thread, int priority);
    // Waits while the end of a file already handed to the sound device plays.
    virtual void PlayOutTail(DWORD milliseconds);
};

// The calls in use: the one installed, else the real ones.
CHostSystem& HostSystem();
// Installs a replacement (not owned); null puts the real calls back.
void SetHostSystem(CHostSystem* system);
