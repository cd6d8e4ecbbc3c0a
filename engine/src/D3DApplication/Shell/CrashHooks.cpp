#include "D3DApplication/Shell/CrashHooks.h"

#include <windows.h>

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Shell/ScreensaverApp.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

std::string ErrorReportDateText()
{
    char text[256] = {};
    if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", text, sizeof(text)) == 0)
        return std::string();
    return text;
}

void RelaunchForCrashReport()
{
    CD3DAppSystem& system = D3DAppSystem();
    const ShellRegistryLocation& location = ShellRegistry();
    std::string lastReport;
    ReadRegistryString(location.hive, location.SettingsKey().c_str(), "LastErrorReportTime", lastReport, true);
    if (!lastReport.empty() && lastReport == ErrorReportDateText())
    {
        system.ExitProcess(1);
        return;
    }
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
    {
        system.ExitProcess(1);
        return;
    }
    // The new copy attaches this run's log.
    GetMainLog().Close();
    // When no copy starts, the dump stays in the temporary folder for the
    // next report.
    system.StartProcess("\"" + std::string(path) + "\" /SHOWEXCEPTION", 0);
    system.ExitProcess(1);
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
