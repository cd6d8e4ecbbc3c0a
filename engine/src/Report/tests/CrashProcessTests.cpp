// The crash report across processes: a forced fault in a helper program
// writes the dump and starts a copy in report mode, whose dialog a second
// helper answers like a user; the mail goes to a local SMTP sink. Also the
// usage-statistics behaviours only a whole process shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "Network/LocalHttpSink.h"
#include "Network/LocalSmtpSink.h"
#include "ReportTestSupport.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"
#include "Utils/SystemFunctions.h"

namespace
{
using TestSupport::CChildProcess;
using TestSupport::ScopedEnvironment;
using TestSupport::TestProgramFolder;
using testing::HasSubstr;

// Each step of a crash (the dump and the relaunch, the report copy's
// dialog, the mail) took up to about ten seconds with every core busy
// several times over; the bound only matters when one hangs.
constexpr DWORD kCrashTimeout = 120000;

// The directory of a minidump: the type and place of each stream.
std::vector<MINIDUMP_DIRECTORY> DumpDirectory(const std::string& dump)
{
    std::vector<MINIDUMP_DIRECTORY> entries;
    MINIDUMP_HEADER header{};
    if (dump.size() < sizeof header)
        return entries;
    std::memcpy(&header, dump.data(), sizeof header);
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i)
    {
        MINIDUMP_DIRECTORY entry{};
        const std::size_t at = header.StreamDirectoryRva + std::size_t{i} * sizeof entry;
        if (at + sizeof entry > dump.size())
            break;
        std::memcpy(&entry, dump.data() + at, sizeof entry);
        entries.push_back(entry);
    }
    return entries;
}

// The stream types a minidump's directory lists.
std::set<ULONG32> DumpStreams(const std::string& dump)
{
    std::set<ULONG32> types;
    for (const MINIDUMP_DIRECTORY& entry : DumpDirectory(dump))
        types.insert(entry.StreamType);
    return types;
}

// The exception a minidump records; none when it holds no readable one.
std::optional<MINIDUMP_EXCEPTION_STREAM> DumpException(const std::string& dump)
{
    for (const MINIDUMP_DIRECTORY& entry : DumpDirectory(dump))
    {
        MINIDUMP_EXCEPTION_STREAM stream{};
        if (entry.StreamType == ExceptionStream && entry.Location.DataSize >= sizeof stream &&
            std::size_t{entry.Location.Rva} + sizeof stream <= dump.size())
        {
            std::memcpy(&stream, dump.data() + entry.Location.Rva, sizeof stream);
            return stream;
        }
    }
    return std::nullopt;
}

// The processes `parent` started that still run, once it has ended (at or
// before `parentEndedBy`). Wine hands an ended process's id to the next new
// process at once, so a process whose parent id matches but that began after
// `parentEndedBy` is another program's child (a test program running beside
// this one), never one of the crash's.
std::vector<DWORD> RunningChildren(DWORD parent, const FILETIME& parentEndedBy)
{
    const auto processes = TestSupport::RunningProcesses();
    if (!processes)
        return {0};  // not known: one counts as running
    std::vector<DWORD> children;
    for (const auto& process : *processes)
    {
        if (process.parent != parent)
            continue;
        FILETIME created{}, ended{}, kernel{}, user{};
        HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.id);
        const bool known = child && GetProcessTimes(child, &created, &ended, &kernel, &user);
        if (child)
            CloseHandle(child);
        if (!known || CompareFileTime(&created, &parentEndedBy) <= 0)
            children.push_back(process.id);
    }
    return children;
}

// Ends what a failed crash left running, so that it outlives no test.
void EndChildren(DWORD parent, const FILETIME& parentEndedBy)
{
    for (DWORD child : RunningChildren(parent, parentEndedBy))
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, child))
        {
            TerminateProcess(process, 99);
            CloseHandle(process);
        }
}

std::string Helper(const std::string& arguments)
{
    return "\"" + TestProgramFolder() + "ReportHelper.exe\" " + arguments;
}

std::string Driver(const std::string& action)
{
    return "\"" + TestProgramFolder() + "DialogDriver.exe\" " + action;
}

// A crash or report run with its own settings, temporary folder and log, all
// handed to the helpers through the environment.
class CrashProcess : public testing::Test
{
protected:
    CrashProcess()
        : m_settingsEnv("GALLOWMERE_REPORT_SETTINGS", m_settings.Key().Path()),
          m_preSendEnv("GALLOWMERE_PRESEND_MARKER", m_dir.File("presend.called")),
          m_logEnv("GALLOWMERE_REPORT_LOG", m_dir.File("Gallowmere.log")),
          m_markerEnv("GALLOWMERE_REPORT_MARKER", m_dir.File("report-mode.started")),
          m_tmp("TMP", m_dir.Path()),
          m_temp("TEMP", m_dir.Path())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("Gallowmere.log"), "09:00:00:0000 - run\r\n"));
    }

    void ConfigureMail()
    {
        m_settings.Set("CrashReportMailServer", m_sink.Address());
        m_settings.Set("CrashReportRecipient", "support@report.test");
        m_settings.Set("CrashReportSenderDomain", "report.test");
        m_settings.Set("CrashReportMailSecurity", "plain");
    }

    // Crashes the helper (fault, overflow) with a hook that never returns
    // and a handling limit of 2 s; the temporary folder is missing, so that
    // no dump is written and the stuck hook is reached at once. The run's
    // log once the process has ended, with the crash's code 1.
    std::string LogOfAStuckCrash(const char* how)
    {
        ScopedEnvironment stuck("GALLOWMERE_STUCK_HANDLING", "1");
        ScopedEnvironment tmp("TMP", m_dir.File("missing\\"));
        ScopedEnvironment temp("TEMP", m_dir.File("missing\\"));
        CChildProcess crashed(Helper(std::string("crash ") + how));
        EXPECT_TRUE(crashed.Started());
        EXPECT_EQ(crashed.Exit(kCrashTimeout), 1u);
        return TestSupport::ReadFileBytes(m_dir.File("Gallowmere.log"));
    }

    std::string DumpPath() const { return m_dir.File("minidump.dmp"); }
    bool ReportModeStarted() const { return FileExists(m_dir.File("report-mode.started").c_str()); }
    bool PreSendCalled() const { return FileExists(m_dir.File("presend.called").c_str()); }

    TestSupport::ScopedTempDir m_dir;
    ReportTest::ScratchReportSettings m_settings;
    ScopedEnvironment m_settingsEnv;
    ScopedEnvironment m_preSendEnv;
    ScopedEnvironment m_logEnv;
    ScopedEnvironment m_markerEnv;
    ScopedEnvironment m_tmp;
    ScopedEnvironment m_temp;
    TestSupport::LocalSmtpSink m_sink;
};

TEST_F(CrashProcess, ACrashWritesTheDumpAndTheReportCopySendsIt)
{
    ConfigureMail();
    CChildProcess crashed(Helper("crash"));
    ASSERT_TRUE(crashed.Started());
    // The crashed process ends once the dump is written and the copy started.
    EXPECT_EQ(crashed.Exit(kCrashTimeout), 1u);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return ReportModeStarted(); }, kCrashTimeout));
    CChildProcess user(Driver("send " + std::to_string(kCrashTimeout) + " \"" + m_dir.File("dialog.txt") + "\""));
    EXPECT_EQ(user.Exit(kCrashTimeout + 10000), 0u) << "the report dialog appeared";
    EXPECT_THAT(TestSupport::ReadFileBytes(m_dir.File("dialog.txt")), HasSubstr("202=Send Error Report\n"));
    ASSERT_TRUE(m_sink.WaitForMails(1, kCrashTimeout));

    const TestSupport::SmtpSinkMail mail = m_sink.Mails()[0];
    EXPECT_EQ(mail.from, "<Night_Owl_7@report.test>");
    EXPECT_THAT(mail.data, HasSubstr("filename=\"Gallowmere.txt\""));
    EXPECT_THAT(mail.data, HasSubstr("filename=\"minidump.dmp\"\r\n\r\nTURNU"))
        << "the dump, starting with its signature";
    const std::string dump = TestSupport::ReadFileBytes(DumpPath());
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
    EXPECT_THAT(DumpStreams(dump), testing::IsSupersetOf({ThreadListStream, ModuleListStream, ExceptionStream}))
        << "a quick dump still shows the threads, the modules and the exception";

    EXPECT_TRUE(PreSendCalled());
}

TEST_F(CrashProcess, ADbgHelpBesideTheProgramIsNeverLoaded)
{
    namespace fs = std::filesystem;
    const std::string folder = m_dir.File("planted\\");
    fs::create_directories(folder);
    fs::copy_file(TestProgramFolder() + "ReportHelper.exe", folder + "PlantedHelper.exe");
    fs::copy_file(TestProgramFolder() + "planted\\dbghelp.dll", folder + "dbghelp.dll");
    ScopedEnvironment marker("GALLOWMERE_PLANTED_MARKER", m_dir.File("planted.loaded"));
    // Windows prefers a DLL found in the program's folder; Wine prefers its
    // own copy unless told for this program to behave the same.
    const std::string overrides = "Software\\Wine\\AppDefaults\\PlantedHelper.exe\\DllOverrides";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, overrides.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "dbghelp", 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
    RegCloseKey(key);
    struct RemoveOverride
    {
        std::string path;
        ~RemoveOverride() { RegDeleteTreeA(HKEY_CURRENT_USER, path.substr(0, path.rfind('\\')).c_str()); }
    } removeOverride{overrides};
    ScopedEnvironment noReport("GALLOWMERE_NO_REPORT_COPY", "1");

    // Run from the planted folder, which is also the current folder.
    CChildProcess crashed("\"" + folder + "PlantedHelper.exe\" crash", folder);
    EXPECT_EQ(crashed.Exit(kCrashTimeout), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION))
        << "the dump was written, so the filter ended the process";
    EXPECT_FALSE(FileExists(m_dir.File("planted.loaded").c_str()));
    EXPECT_EQ(TestSupport::ReadFileBytes(DumpPath()).substr(0, 4), "MDMP") << "written by the system's DbgHelp";

    // The planted copy is a real threat: loading by name picks it up.
    CChildProcess naive("\"" + folder + "PlantedHelper.exe\" load-by-name", folder);
    EXPECT_EQ(naive.Exit(TestSupport::kProgramStepMs), 0u);
    EXPECT_TRUE(FileExists(m_dir.File("planted.loaded").c_str()));
}

// The hard cases of a crash: a stack overflow leaves its thread no stack, a
// corrupted heap faults the next allocation, and two threads may crash at
// once. Each still leaves one dump that records its exception, and starts
// exactly one report copy (which here only notes that it started).
TEST_F(CrashProcess, EveryKindOfCrashLeavesItsDumpAndOneReportCopy)
{
    struct Case
    {
        const char* how;
        DWORD code;
    };
    const Case cases[] = {{"fault", EXCEPTION_ACCESS_VIOLATION},
                          {"overflow", EXCEPTION_STACK_OVERFLOW},
                          {"heap", EXCEPTION_ACCESS_VIOLATION},
                          {"two-threads", EXCEPTION_ACCESS_VIOLATION}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        const std::string copies = m_dir.File(std::string(c.how) + ".copies");
        ScopedEnvironment copiesEnv("GALLOWMERE_REPORT_COPIES", copies);
        DeleteFileA(DumpPath().c_str());

        CChildProcess crashed(Helper(std::string("crash ") + c.how));
        ASSERT_TRUE(crashed.Started());
        EXPECT_EQ(crashed.Exit(kCrashTimeout), 1u);
        FILETIME endedBy{};
        GetSystemTimeAsFileTime(&endedBy);
        // Every copy was started before the crashed process ended.
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return RunningChildren(crashed.Id(), endedBy).empty(); },
                                           kCrashTimeout));
        EndChildren(crashed.Id(), endedBy);
        const std::string started = TestSupport::ReadFileBytes(copies);
        EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 1) << "report copies started";
        // The run's log says why it ended, once.
        char line[64];
        std::snprintf(line, sizeof line, " - Crashed with exception 0x%08lx: the process ends\r\n",
                      static_cast<unsigned long>(c.code));
        const std::string log = TestSupport::ReadFileBytes(m_dir.File("Gallowmere.log"));
        EXPECT_EQ(TestSupport::CountOf(log, " - Crashed with exception"), 1u) << log;
        EXPECT_THAT(log, HasSubstr(line));

        const std::string dump = TestSupport::ReadFileBytes(DumpPath());
        EXPECT_EQ(dump.substr(0, 4), "MDMP");
        const auto exception = DumpException(dump);
        EXPECT_TRUE(exception.has_value()) << "the dump records the exception";
        if (exception)
        {
            EXPECT_EQ(exception->ExceptionRecord.ExceptionCode, c.code);
        }
    }
}

// The last lines of a run whose crash handling never ended.
const std::string kOutOfTimeLines = "[0-9:]{13} - Crashed with exception 0x[0-9a-f]{8}: the process ends\r\n"
                                    "[0-9:]{13} - The crash handling did not end within 2 s: exiting with code 1\r\n$";

// A handling that never ends (a crash thread or a hook waiting on a lock
// that another crashed thread holds) still ends the process, after its
// limit, with the crash's code 1 and a line in the log.
TEST_F(CrashProcess, AHandlingThatNeverEndsStillEndsTheProcessAndSaysSo)
{
    for (const char* how : {"fault", "overflow"})
    {
        SCOPED_TRACE(how);
        const std::string log = LogOfAStuckCrash(how);
        EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)" + kOutOfTimeLines))) << log;
    }
}

// A run that lasts three times the limit on a machine so loaded that the
// crash path's threads run before their maker goes on: the limit runs only
// from a crash, so the run is not ended before it, and a crash whose
// handling never ends is still ended after it.
TEST_F(CrashProcess, TheCrashLimitRunsOnlyFromACrash)
{
    ScopedEnvironment runFirst("GALLOWMERE_THREADS_RUN_FIRST", "1");
    ScopedEnvironment runFor("GALLOWMERE_RUN_BEFORE_CRASH_MS", "6000");
    for (const char* how : {"fault", "overflow"})
    {
        SCOPED_TRACE(how);
        const std::string log = LogOfAStuckCrash(how);
        EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)[0-9:]{13} - Ran for 6000 ms\r\n" + kOutOfTimeLines)))
            << log;
    }
}

// The log moved off a full disk before the crash: the crash says so in the
// file the log writes then, which the report attaches, and not in the one
// left behind.
TEST_F(CrashProcess, TheCrashNoteGoesToTheLogFileInUse)
{
    ScopedEnvironment fills("GALLOWMERE_LOG_FILLS_IN", m_dir.File("full\\"));
    ScopedEnvironment noReport("GALLOWMERE_NO_REPORT_COPY", "1");
    CChildProcess crashed(Helper("crash fault"));
    ASSERT_TRUE(crashed.Started());
    EXPECT_EQ(crashed.Exit(kCrashTimeout), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));

    const std::string log = TestSupport::ReadFileBytes(m_dir.File("Gallowmere.log"));
    EXPECT_THAT(log, HasSubstr("Log file \"" + m_dir.File("full\\Gallowmere.log") + "\" cannot be written (error 112"));
    EXPECT_TRUE(std::regex_search(log, std::regex("The disk is full now\r\n[0-9:]{13} - Crashed with exception "
                                                  "0xc0000005: the process ends\r\n$")))
        << log;
    const std::string leftBehind = TestSupport::ReadFileBytes(m_dir.File("full\\Gallowmere.log"));
    EXPECT_EQ(leftBehind.find("Crashed"), std::string::npos) << leftBehind;
}

class ReportDialog : public CrashProcess
{
protected:
    // Shows the report for the log and the dump, answers it, and returns the
    // report program's exit code.
    DWORD Answer(const std::string& action, std::string* shown = nullptr)
    {
        const std::string files = "\"" + m_dir.File("Gallowmere.log") + "\" \"" + DumpPath() + "\"";
        const std::string description = m_dir.File("dialog.txt");
        CChildProcess report(Helper("report " + files));
        const std::string patience = std::to_string(TestSupport::kProgramStepMs);
        CChildProcess user(Driver(action + " " + patience + " \"" + description + "\""));
        // Without either program nobody would answer or end the other.
        if (!report.Started() || !user.Started())
        {
            ADD_FAILURE() << (report.Started() ? "the dialog driver" : "the report program") << " did not start";
            return STILL_ACTIVE;
        }
        EXPECT_EQ(user.Exit(TestSupport::kProgramStepMs), 0u) << action;
        if (shown)
            *shown = TestSupport::ReadFileBytes(description);
        return report.Exit(TestSupport::kProgramStepMs);
    }
};

TEST_F(ReportDialog, ShowsItsTextsCentred)
{
    std::string shown;
    EXPECT_EQ(Answer("dontsend", &shown), 1u);
    EXPECT_THAT(shown, HasSubstr("caption=Error\n"));
    EXPECT_THAT(shown, HasSubstr("202=Send Error Report\n200=Don't send\n"));
    EXPECT_THAT(shown, HasSubstr("201=This 3D screensaver has encountered a problem\nand needs to close. "
                                 "We are sorry for the inconvenience.\n"));
    EXPECT_THAT(shown, HasSubstr("Please tell Quorvatek about this problem.\n"));
    long left, top, right, bottom, width, height;
    const std::size_t rect = shown.find("rect=");
    ASSERT_EQ(std::sscanf(shown.c_str() + rect, "rect=%ld,%ld,%ld,%ld\nscreen=%ld,%ld", &left, &top, &right,
                          &bottom, &width, &height),
              6);
    EXPECT_NEAR(left + (right - left) / 2, width / 2, 1);
    EXPECT_NEAR(top + (bottom - top) / 2, height / 2, 1);
}

TEST_F(ReportDialog, EveryWayOfDecliningSendsNothing)
{
    ConfigureMail();
    for (const char* action : {"dontsend", "escape", "close"})
        EXPECT_EQ(Answer(action), 1u) << action;
    EXPECT_FALSE(m_sink.WaitForMails(1, 300));
    EXPECT_FALSE(FileExists(m_dir.File("crashreport.eml").c_str()));
    EXPECT_FALSE(PreSendCalled());
}

TEST_F(ReportDialog, SendingWithoutAMailServerKeepsTheReport)
{
    EXPECT_EQ(Answer("send"), 1u);
    EXPECT_THAT(TestSupport::ReadFileBytes(m_dir.File("crashreport.eml")), HasSubstr("filename=\"Gallowmere.txt\""));
    EXPECT_THAT(TestSupport::ReadFileBytes(m_dir.File("Gallowmere.log")), HasSubstr(" - Crash report kept in "));
    EXPECT_TRUE(m_sink.Commands().empty());
}

TEST(UsageSenderProcess, EveryRunDrawsItsOwnSessionId)
{
    std::set<std::string> ids;
    for (int run = 0; run < 3; ++run)
    {
        TestSupport::ScopedTempDir dir;
        CChildProcess helper(Helper("session-id \"" + dir.File("id.txt") + "\""));
        ASSERT_EQ(helper.Exit(TestSupport::kProgramStepMs), 0u);
        ids.insert(TestSupport::ReadFileBytes(dir.File("id.txt")));
    }
    EXPECT_GT(ids.size(), 1u) << "a generator seeded the same way every run";
}

TEST(UsageSenderProcess, ASenderKeptUntilTheProgramEndsStillSaysEnd)
{
    TestSupport::LocalHttpSink sink;
    CChildProcess returning(Helper("hold-and-return " + sink.Address()));
    EXPECT_EQ(returning.Exit(TestSupport::kProgramStepMs), 0u);
    ASSERT_TRUE(sink.WaitForRequests(2, 10000));
    EXPECT_THAT(sink.Requests()[1].target + sink.Requests()[0].target, HasSubstr("&en=end&"));

    // Ended without the usual clean-up: nothing may touch the network library
    // while it goes, and the process must end cleanly.
    TestSupport::LocalHttpSink later;
    CChildProcess exiting(Helper("hold-and-exit " + later.Address()));
    EXPECT_EQ(exiting.Exit(TestSupport::kProgramStepMs), 0u);
}
}
