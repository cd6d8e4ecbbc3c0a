// Stand-in for the crash-report subsystem until it is part of the engine: the
// fault box is kept away and the crash hook is in place, but nothing writes a
// minidump and no report is offered; report mode ends at once.
#include "D3DApplication/Shell/ReportHooks.h"

#include <windows.h>

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/d3dapp.h"
#include "Utils/Log.h"

void InstallCrashCapture(void (*crashHook)())
{
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    ErrorHook = crashHook;
}

void SetPreSendHook(void (*)()) {}

void SendCrashReport(const std::string& logPath, const std::string& dumpPath)
{
    LogPrintf(GetMainLog(), "Crash report for %s and %s: not available in this build\n", logPath.c_str(),
              dumpPath.c_str());
    D3DAppSystem().ExitProcess(1);
}
