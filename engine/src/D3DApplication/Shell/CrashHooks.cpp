#include "D3DApplication/Shell/CrashHooks.h"

#include <windows.h>

#include "D3DApplication/Shell/ScreensaverApp.h"
#include "Report/CrashCapture.h"
#include "Report/CrashRelaunch.h"
#include "Utils/Registry.h"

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
    WriteRegistryString(location.hive, location.SettingsKey().c_str(), kLastErrorReportTime, ErrorReportDateText(),
                        true);
}
