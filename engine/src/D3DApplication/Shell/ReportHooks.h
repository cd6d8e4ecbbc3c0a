#pragma once

#include <string>

// What the shell needs of crash capture and the crash report. The crash-report
// subsystem provides these; until it is part of the engine, ReportStandIn.cpp
// stands in: no minidump is written and no report is offered.

// Keeps the system's fault box away, installs the unhandled-exception filter
// and puts the hook into the crash-hook slot (which the frame also calls after
// its fatal start-up errors).
void InstallCrashCapture(void (*crashHook)());
// The hook the report calls once the user chose to send it.
void SetPreSendHook(void (*preSendHook)());
// Shows the report for the log and the minidump and ends the process.
void SendCrashReport(const std::string& logPath, const std::string& dumpPath);
