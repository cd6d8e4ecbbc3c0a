#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The shell's two crash hooks and what they share: a crash is offered as a
// report at most once per day on which a report was sent, from a fresh copy
// of the program started with "/SHOWEXCEPTION".

// The registry key that keeps "LastErrorReportTime": HKEY_LOCAL_MACHINE
// "Software\Quorvatek\<title>" for the program's title. Copied into a fixed
// buffer, so that the crash hook needs no heap. Tests may name another hive.
void SetCrashReportKey(const std::string& title);
void SetCrashReportKey(HKEY hive, const std::string& subkey);

// Today's date as "ddMMyy" in the user's default locale; false when the
// system cannot format it.
bool FormatReportDate(char* buffer, std::size_t size);

// True when "LastErrorReportTime" holds today's date.
bool WasReportSentToday();

// The PreSendHook: stores today's date as "LastErrorReportTime".
void StoreErrorReportDate();

// Starts "\"<program>\" /SHOWEXCEPTION" without inherited handles and closes
// the new process's handles; false when it does not start.
bool StartReportProcess(const char* programPath);

// The CrashHook: ends the process with exit code 1, after starting the report
// process unless a report was already sent today. It only decides and starts
// the process; the dialog and the mail belong to the new process. The crashed
// process is terminated rather than shut down, so no library's clean-up runs
// in a damaged process.
void RelaunchForCrashReport();

// The command-line switch of report mode.
inline constexpr const char* kShowExceptionSwitch = "/SHOWEXCEPTION";
