#include "D3DApplication/Shell/CrashHooks.h"

#include <windows.h>

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Shell/ScreensaverApp.h"
#include "Utils/Registry.h"

std::string ErrorReportDateText()
{
    char text[256] = {};
    if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", text, sizeof(text)) == 0)
        return std::string();
    return text;
}

namespace
{
bool ReportSentToday()
{
    const ShellRegistryLocation& location = ShellRegistry();
    std::string lastReport;
    ReadRegistryString(location.hive, location.SettingsKey().c_str(), "LastErrorReportTime", lastReport, true);
    return !lastReport.empty() && lastReport == ErrorReportDateText();
}

// The copy attaches this run's log as it stands: every text reached the file
// when it was written, so the log is not closed here (closing it would wait
// for any thread in the middle of writing to it). When no copy starts, the
// dump stays in the temporary folder for the next report.
void StartReportCopy(CD3DAppSystem& system)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return;
    std::string commandLine = "\"";
    commandLine += path;
    commandLine += "\" /SHOWEXCEPTION";
    system.StartProcess(commandLine, 0);
}

// A normal exit runs the clean-up of every library and of the program's own
// objects, which waits for locks that the threads it stops may hold: the
// crashed process only stops.
void EndCrashedProcess(CD3DAppSystem& system)
{
    if (!system.TerminateProcessById(GetCurrentProcessId(), 1))
        system.ExitProcess(1);
}
}

void RelaunchForCrashReport()
{
    CD3DAppSystem& system = D3DAppSystem();
    if (!ReportSentToday())
        StartReportCopy(system);
    EndCrashedProcess(system);
}

void StoreErrorReportDate()
{
    const ShellRegistryLocation& location = ShellRegistry();
    const std::string today = ErrorReportDateText();
    HKEY key = nullptr;
    if (RegCreateKeyExA(location.hive, location.SettingsKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // Stored with its terminating zero, as the settings program reads it.
    RegSetValueExA(key, "LastErrorReportTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   static_cast<DWORD>(today.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
}
