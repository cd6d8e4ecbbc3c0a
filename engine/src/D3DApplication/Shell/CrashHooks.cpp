#include "D3DApplication/Shell/CrashHooks.h"

#include <windows.h>

#include "D3DApplication/Shell/ScreensaverApp.h"
#include "Report/CrashCapture.h"
#include "Report/CrashRelaunch.h"

std::string ErrorReportDateText()
{
    char text[256] = {};
    if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, kReportDayPicture, text, sizeof(text)) == 0)
        return std::string();
    return text;
}

void InstallCrashHook(bool wallpaperMode)
{
    const ShellRegistryLocation& location = ShellRegistry();
    PrepareReportRelaunch(location.hive, location.SettingsKey(), wallpaperMode ? " /w" : "");
    CrashHook = &RelaunchForCrashReport;
}

// The copy attaches this run's log as it stands: every text reached the file
// when it was written, so the log is not closed here (closing it would wait
// for any thread in the middle of writing to it). When no copy starts, the
// dump stays in the temporary folder for the next report.
void RelaunchForCrashReport()
{
    RelaunchPreparedReportCopy();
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
    RegSetValueExA(key, kLastErrorReportTime, 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   static_cast<DWORD>(today.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
}
