#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Report/MailMessage.h"

// The crash report: dialog 199 asks whether to send; on "Send Error Report"
// the given files (the run's log and the minidump, UTF-8 paths: a log folder
// may be named in any script) are mailed as attachments
// to the configured support mailbox. Without a configured mail server the
// report is kept as a file and its path written to the log (or, when no file
// can be written, that it could not be kept).

// The mail settings of ReportSettings.h.
struct CrashReportMailSettings
{
    MailServer server;
    std::string recipient;
    std::string senderDomain;

    bool IsComplete() const { return !server.host.empty() && !recipient.empty() && !senderDomain.empty(); }
};

// The settings as stored; incomplete when any of them is missing.
CrashReportMailSettings ReadCrashReportMailSettings();
// "host" or "host:port" (port 1 to 65535; 25 when none).
bool ParseMailServer(const std::string& text, MailServer& server);

// The dialog procedure of dialog 199: 202 sends, 200 (also Escape and the
// close box) does not.
INT_PTR CALLBACK CrashReportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows dialog 199 of the program's own resources; its result.
INT_PTR ShowCrashReportDialog();

// The attachment name of a file: the part after the last '\', with an
// extension of exactly ".log" turned into ".txt".
std::string CrashReportAttachmentName(const std::string& path);
// The sender name without the characters that could end or forge a header
// or an address: CR, LF, '<' and '>'.
std::string SanitizeSenderName(const std::string& name);
// The sender address: the sanitised name with blanks turned into '_' (or
// "CrashReport" when nothing is left), '@', the domain.
std::string CrashReportSenderAddress(const std::string& senderName, const std::string& domain);

// Where a report that was not sent is kept (UTF-8): the temporary folder and
// "crashreport.eml"; empty when the system names no temporary folder (or no
// full path). When there is none or it cannot be written, the same name
// beside the run's log is tried, in the log's folder when the log is named
// by a full path; never in the current folder.
std::string KeptCrashReportPath();

enum class CrashReportOutcome
{
    Declined,  // "Don't send"
    Sent,      // the server took the mail
    Kept,      // not configured or not accepted: kept as a file, the log says where
    Lost,      // not sent and no file could be written either: the log says so
};

// The report without ending the process: asks, and on "Send" calls
// PreSendHook, builds the mail and sends or keeps it.
CrashReportOutcome RunCrashReport(const std::vector<std::string>& files, const std::string& senderName,
                                  const std::function<INT_PTR()>& ask, const CrashReportMailSettings& settings);

// The crash report of a process that is about to end: RunCrashReport with
// dialog 199 and the stored settings, then exit code 1.
[[noreturn]] void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName);
