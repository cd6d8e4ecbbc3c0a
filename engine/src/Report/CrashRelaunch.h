#pragma once

#include <windows.h>

#include <string>

// The report copy: after a crash a fresh copy of the program is started with
// "/SHOWEXCEPTION" to offer the crash report, unless a report was already
// sent that day. A crash may have corrupted the heap or left its thread
// almost no stack, so everything the copy needs is made ready at start-up in
// fixed buffers, and the crash-time part allocates nothing.

// The value under the settings key that holds the day the user last sent a
// report (REG_SZ), and how that day is written (the user's locale).
#define GALLOWMERE_LAST_REPORT_VALUE "LastErrorReportTime"
#define GALLOWMERE_REPORT_DAY_PICTURE "ddMMyy"
inline constexpr const char* kLastErrorReportTime = GALLOWMERE_LAST_REPORT_VALUE;
inline constexpr const char* kReportDayPicture = GALLOWMERE_REPORT_DAY_PICTURE;

// Builds the copy's command line ("<this program>" /SHOWEXCEPTION, then the
// switches that tell the copy which run crashed) and the path of the settings
// key whose day value is compared. False when the program's path cannot be
// had or either text does not fit: a crash then ends without a copy.
bool PrepareReportRelaunch(HKEY hive, const std::string& settingsKey, const std::string& switches = std::string());

// The crash-time part: unless the day value holds today, starts the prepared
// copy; then ends the process with exit code 1 at once. A normal exit would
// run the clean-up of every library and of the program's own objects, which
// waits for locks that the threads it stops may hold. Without a preparation
// it only ends the process.
void RelaunchPreparedReportCopy();
