/*
 * Asks the user whether to send a crash report, mails the run's files on a yes, and falls back to
 * writing the same message to disk when mailing is not possible or fails. SendCrashReport reads
 * the stored settings and passes them with the real dialog to RunCrashReport, which does the work
 * and reports the outcome. One message object is built there and serves both the mail and the kept
 * file. The result of the fallback is noted in the main log and in the log found among the
 * attached files.
 */
#include "Report/CrashReport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Report/CrashCapture.h"
#include "Report/CrashReportResources.h"
#include "Report/ReportSettings.h"
#include "Utils/FolderPath.h"
#include "Utils/Log.h"
#include "Utils/LogFileSystem.h"
#include "Utils/TextEncoding.h"

namespace
{
constexpr const char* kSubject = "Crash report data";
constexpr const char* kKeptName = "crashreport.eml";
constexpr const char* kEmptySenderName = "CrashReport";

// Compares without regard to case, so "RUN.LOG" counts as a log here, while
// CrashReportAttachmentName renames only an exact ".log".
bool EndsWithLogExtension(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string extension = path.substr(path.size() - 4);
    // The cast matters for UTF-8 paths: their bytes above 127 are negative in a signed char, and
    // tolower is undefined for such values.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".log";
}

// Returns the first match, or null when no file has the extension. The pointer refers into the
// given vector and is valid only while that is unchanged.
const std::string* RunLogOf(const std::vector<std::string>& files)
{
    const auto runLog = std::find_if(files.begin(), files.end(), EndsWithLogExtension);
    return runLog == files.end() ? nullptr : &*runLog;
}

// A report-mode process opens no log of its own: the line also goes into
// the crashed run's log, where the user finds it.
void NoteInLogs(const std::vector<std::string>& files, const std::string& line)
{
    // The line goes through "%s" because it may hold a path, and a percent sign in it must not be
    // read as a format.
    LogPrintf(GetMainLog(), "%s", line.c_str());
    const std::string* runLog = RunLogOf(files);
    if (!runLog)
        return;
    // Append mode keeps what the crashed run wrote.
    std::FILE* file = _wfopen(Utf8ToWide(*runLog).c_str(), L"ab");
    if (!file)
        return;
    char buffer[kLogBufferSize];
    // A line too long for the buffer is cut, but still terminated.
    std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
    SYSTEMTIME now{};
    GetLocalTime(&now);
    InsertLogTimestamps(buffer, true, now);
    std::fputs(buffer, file);
    std::fclose(file);
}

bool WriteReportFile(CMailMessage& message, const std::string& path)
{
    // An earlier kept report at this path is overwritten.
    std::FILE* file = _wfopen(Utf8ToWide(path).c_str(), L"wb");
    if (!file)
        return false;
    const std::string text = message.GetText();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, since buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// The temporary folder first, then the folder of the run's log: a missing
// temporary folder must not lose a report the user chose to send. Only full
// paths: a relative one would put the report wherever the program was
// started, and names no log of the run (which is never written there).
CrashReportOutcome KeepReport(CMailMessage& message, const std::vector<std::string>& files)
{
    const std::string* runLog = RunLogOf(files);
    std::vector<std::string> places;
    if (const std::string temporary = KeptCrashReportPath(); !temporary.empty())
        places.push_back(temporary);
    // The cut keeps the separator: "C:\Logs\run.log" has its last one at index 7, so 8 characters
    // remain and the result is "C:\Logs\crashreport.eml".
    if (runLog && IsFullPath(*runLog))
        places.push_back(runLog->substr(0, runLog->find_last_of("\\/") + 1) + kKeptName);
    for (const std::string& place : places)
    {
        if (WriteReportFile(message, place))
        {
            NoteInLogs(files, "Crash report kept in " + place + "\n");
            return CrashReportOutcome::Kept;
        }
    }
    const std::string why =
        runLog && !IsFullPath(*runLog) ? ": the log \"" + *runLog + "\" is not named by a full path" : std::string();
    NoteInLogs(files, "Crash report could not be kept" + why + "\n");
    return CrashReportOutcome::Lost;
}
}

bool ParseMailServer(const std::string& text, MailServer& server)
{
    uint16_t port = 25;
    std::string host;
    if (!ParseHostAndPort(text, host, port))
        return false;
    // Written only after a successful parse, so a bad text leaves the caller's server as it was.
    server.host = host;
    server.port = port;
    return true;
}

CrashReportMailSettings ReadCrashReportMailSettings()
{
    CrashReportMailSettings settings;
    const auto server = ReadReportSetting(ReportSetting::kCrashReportMailServer);
    if (!server || !ParseMailServer(*server, settings.server))
        settings.server = MailServer();
    settings.recipient = ReadReportSetting(ReportSetting::kCrashReportRecipient).value_or(std::string());
    settings.senderDomain = ReadReportSetting(ReportSetting::kCrashReportSenderDomain).value_or(std::string());
    // Must follow the server parsing above, whose fallback replaces the whole server object and
    // would reset this flag. Only the exact text "plain" sets it; a missing value leaves it false.
    settings.server.plain = ReadReportSetting(ReportSetting::kCrashReportMailSecurity).value_or(std::string()) == "plain";
    return settings;
}

INT_PTR CALLBACK CrashReportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    switch (message)
    {
    case WM_INITDIALOG:
    {
        RECT window{};
        GetWindowRect(dialog, &window);
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        // Centres the window: a screen 1920 wide and a dialog 401 wide give 960 - 200 = 760.
        const int x = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * 0.5 - width / 2);
        const int y = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * 0.5 - height / 2);
        SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case IDC_CRASH_SEND:
            EndDialog(dialog, IDC_CRASH_SEND);
            return TRUE;
        case IDC_CRASH_DONT_SEND:
        case IDCANCEL:
            EndDialog(dialog, IDC_CRASH_DONT_SEND);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        EndDialog(dialog, IDC_CRASH_DONT_SEND);
        return TRUE;
    default:
        return FALSE;
    }
}

// If the dialog cannot be created the result is 0 or -1, which RunCrashReport treats as a refusal,
// so nothing is sent without consent.
INT_PTR ShowCrashReportDialog()
{
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CRASH_REPORT), nullptr,
                           &CrashReportDlgProc, 0);
}

std::string CrashReportAttachmentName(const std::string& path)
{
    const std::size_t slash = path.rfind('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot counts: "run.log" becomes "run.txt", but "run.log.old" keeps its name.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
        name.replace(dot, std::string::npos, ".txt");
    return name;
}

std::string SanitizeSenderName(const std::string& name)
{
    std::string clean;
    for (char c : name)
        if (c != '\r' && c != '\n' && c != '<' && c != '>')
            clean += c;
    return clean;
}

std::string CrashReportSenderAddress(const std::string& senderName, const std::string& domain)
{
    std::string local = SanitizeSenderName(senderName);
    std::replace(local.begin(), local.end(), ' ', '_');
    // Checked after the clean-up, because a name such as "<>" is not empty until its characters
    // are dropped. "Old <Mine>" gives the local part "Old_Mine".
    if (local.empty())
        local = kEmptySenderName;
    return local + "@" + domain;
}

std::string KeptCrashReportPath()
{
    const std::string folder = LogFileSystem().TempFolder();
    // The empty result tells KeepReport to skip this place.
    return IsFullPath(folder) ? WithFinalBackslash(folder) + kKeptName : std::string();
}

CrashReportOutcome RunCrashReport(const std::vector<std::string>& files, const std::string& senderName,
                                  const std::function<INT_PTR()>& ask, const CrashReportMailSettings& settings)
{
    if (ask() != IDC_CRASH_SEND)
        return CrashReportOutcome::Declined;
    // Runs before the files are attached, so the hook can still act on them.
    if (PreSendHook)
        PreSendHook();

    CMailMessage message;
    message.SetTo(settings.recipient);
    const std::string displayName = SanitizeSenderName(senderName);
    message.SetFrom(CrashReportSenderAddress(senderName, settings.senderDomain),
                    displayName.empty() ? kEmptySenderName : displayName);
    message.SetSubject(kSubject);
    for (const std::string& path : files)
        message.AddAttachment(path, CrashReportAttachmentName(path));

    // An incomplete configuration skips the sending attempt; that case and a failed Send both go
    // on to KeepReport.
    if (settings.IsComplete() && message.Send(settings.server))
        return CrashReportOutcome::Sent;
    return KeepReport(message, files);
}

void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName)
{
    // The settings are an argument, so they are read before the dialog appears. The outcome is
    // dropped because the process ends the same way in each case.
    RunCrashReport(files, senderName, &ShowCrashReportDialog, ReadCrashReportMailSettings());
    ExitProcess(1);
}
