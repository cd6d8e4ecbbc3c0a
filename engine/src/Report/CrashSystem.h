#pragma once

#include <windows.h>

// The calls the crash path makes once the program has crashed, and the
// start of its threads at start-up. By then the heap, the C runtime and the
// program's own locks may be damaged, so none of the crash-time calls
// allocates or takes a lock of the program's: texts are the caller's fixed
// buffers, and wide, so that no call converts them on the heap. The program
// uses the real calls; a test installs its own (SetCrashSystem) so that it
// neither starts a program nor ends its own process, or to run a new thread
// before its maker goes on.
class CCrashSystem
{
public:
    virtual ~CCrashSystem() = default;

    // A REG_SZ value through the 64-bit registry view into the buffer of
    // count characters, terminated; false when it is missing, of another
    // type or longer than the buffer.
    virtual bool ReadRegistryText(HKEY hive, const wchar_t* key, const wchar_t* name, wchar_t* text, DWORD count);
    // Today's date in the user's default locale, by the picture ("ddMMyy").
    virtual bool FormatToday(const wchar_t* picture, wchar_t* text, int count);
    // Starts the command line (no inherited handles, shown normally); the
    // call may write into the buffer while it runs. True when it started.
    virtual bool StartProcess(wchar_t* commandLine);
    // Ends this process at once with the code: no clean-up of the libraries
    // or of the program runs. A test's replacement records and returns.
    virtual void TerminateThisProcess(UINT exitCode);
    // Keeps a crashed thread whose crash is not the one handled until the
    // process ends. A test's replacement may note it first.
    virtual void WaitForProcessEnd();
    // Starts one of the crash path's threads at start-up: the routine with
    // the parameter, its id into `id` (may be null). The new thread may run
    // for any time before this call returns (a test's replacement makes it
    // run first). Its handle, or null when it could not start.
    virtual HANDLE StartThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD* id);
};

// The system the crash path uses: the one installed, else the real one.
CCrashSystem& CrashSystem();
// Installs a replacement (not owned); null puts the real system back.
void SetCrashSystem(CCrashSystem* system);
