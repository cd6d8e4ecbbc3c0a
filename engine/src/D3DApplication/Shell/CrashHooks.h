#pragma once

#include <string>

// The shell's two crash hooks and the paths a crash report is made of.

// Fills the crash-hook slot with RelaunchForCrashReport and prepares, while
// the process is sound, everything the hook needs after a crash: the copy's
// command line and the settings key it reads (see Report/CrashRelaunch.h).
// The copy of a wallpaper gets its "/w" too, so that it sends the
// wallpaper's log.
void InstallCrashHook(bool wallpaperMode = false);
// The crash hook: at most once a day on which a report was sent, starts a
// fresh copy of the program with "/SHOWEXCEPTION" to offer the report; the
// crashed process always ends with exit code 1, at once. It only decides and
// starts the copy: no dialog and no mail in a damaged process, and no heap.
void RelaunchForCrashReport();
// The hook called when the user chose to send a report: today's date becomes
// "LastErrorReportTime" under the settings key.
void StoreErrorReportDate();
// Today's date as the two hooks compare it ("ddMMyy", the user's locale).
std::string ErrorReportDateText();
