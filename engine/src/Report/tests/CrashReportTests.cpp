/*
 * Exercises crash reporting inside the test's own process: how paths, sender names and server
 * settings become mail fields, what a report run does with the user's answer, and what is recorded
 * of an exception. The CrashReportRun tests write a small log and dump, pass a fixed answer where
 * the dialog would be, and compare what a local SMTP sink or the kept file holds with the original
 * bytes. The two hooks and the log file system are process-wide state, so a test that sets one
 * puts null back, and the call counters are zeroed before they are used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "System/ChildProcess.h"
#include "Network/LocalSmtpSink.h"
#include "Report/CrashCapture.h"
#include "Report/CrashReport.h"
#include "Report/CrashReportResources.h"
#include "ReportTestSupport.h"
#include "TestPaths.h"
#include "Utils/LogFileSystem.h"
#include "Utils/SystemFunctions.h"
#include "Utils/TextEncoding.h"
#include "LogCapture.h"

namespace
{
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using TestSupport::LogCapture;

// The decoded bytes of the base64 part named so in a received mail.
std::string AttachmentBytes(const std::string& mail, const std::string& name)
{
    // The blank line is part of the search text, so the file name has to end the part's last
    // header. A part with another header after it counts as absent.
    const std::size_t header = mail.find("filename=\"" + name + "\"\r\n\r\n");
    if (header == std::string::npos)
        return "(no part " + name + ")";
    // Starts just past the blank line, at the first line of base64 text.
    std::size_t line = mail.find("\r\n\r\n", header) + 4;
    std::string text;
    // Joins the encoded lines until an empty line, where the line end is found at the line's own
    // start, or until no line end is left.
    for (std::size_t end; (end = mail.find("\r\n", line)) != line && end != std::string::npos; line = end + 2)
        text += mail.substr(line, end - line);
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text)
    {
        if (c == '=')
            break;
        // Every character adds six bits at the low end; older bits that shift out of the 32 have
        // already been written as bytes. For "TURN" the values are 19, 20, 17 and 13: after "U" 12
        // bits are held, the upper eight give 0x4D ("M") and four stay for the next byte. The four
        // characters together give "MDM".
        bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
        if ((count += 6) >= 8)
        {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// The table fixes three rules: just the part after the last backslash is used, a dot in a folder
// name does not count as an extension, and ".log" becomes ".txt" only at the very end and in lower
// case. So "RUN.LOG" and "a.log.bak" keep their names.
TEST(CrashReportNames, LogFilesAreAttachedAsText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Windows\\System32\\x.log", "x.txt"},
        {"C:\\Temp\\minidump.dmp", "minidump.dmp"},
        {"run.log", "run.txt"},
        {"C:\\Logs\\RUN.LOG", "RUN.LOG"},
        {"C:\\Logs\\noextension", "noextension"},
        {"C:\\dir.d\\file", "file"},
        {"C:\\a.log.bak", "a.log.bak"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(CrashReportAttachmentName(path), name) << path;
}

// Line breaks and angle brackets are dropped, so a name stays on one header line and cannot close
// the address early. The address also turns spaces into underscores, and falls back to
// "CrashReport" when nothing is left: "\r\n<>" shows an empty name but still gives a usable
// address.
TEST(CrashReportNames, TheSenderNameCannotForgeHeadersOrAddresses)
{
    struct Case
    {
        const char* name;
        const char* display;
        const char* address;
    };
    const Case cases[] = {
        {"Night Owl 7", "Night Owl 7", "Night_Owl_7@report.test"},
        {"Eve\r\nBcc: all@example.test", "EveBcc: all@example.test", "EveBcc:_all@example.test@report.test"},
        {"<root@evil.test>", "root@evil.test", "root@evil.test@report.test"},
        {"", "", "CrashReport@report.test"},
        {"\r\n<>", "", "CrashReport@report.test"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SanitizeSenderName(c.name), c.display) << c.name;
        EXPECT_EQ(CrashReportSenderAddress(c.name, "report.test"), c.address) << c.name;
    }
}

// Without a colon the port is 25. A colon must be followed by a port from 1 to 65535, so an empty
// one, 0 and 70000 are refused, as is a host holding "@", "/" or a line break.
TEST(CrashReportSettings, TheMailServerTakesAnOptionalPort)
{
    struct Case
    {
        const char* text;
        bool valid;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"mail.test", true, "mail.test", 25},     {"127.0.0.1:2525", true, "127.0.0.1", 2525},
        {"", false, "", 0},                       {"mail.test:", false, "", 0},
        {"mail.test:70000", false, "", 0},        {"mail.test:0", false, "", 0},
        {"user@mail.test", false, "", 0},         {"mail.test/x", false, "", 0},
        {"mail.test\r\nRCPT", false, "", 0},
    };
    for (const Case& c : cases)
    {
        MailServer server;
        EXPECT_EQ(ParseMailServer(c.text, server), c.valid) << c.text;
        // Host and port are compared for accepted texts alone; what a refused text leaves in the
        // server is not part of this check.
        if (c.valid)
        {
            EXPECT_EQ(server.host, c.host);
            EXPECT_EQ(server.port, c.port);
        }
    }
}

TEST(CrashReportSettings, AllThreeAddressesAreNeeded)
{
    ReportTest::ScratchReportSettings settings;
    // The scratch settings are still empty here, and two of the three values below are not enough
    // either.
    EXPECT_FALSE(ReadCrashReportMailSettings().IsComplete());
    settings.Set("CrashReportMailServer", "127.0.0.1:2525");
    settings.Set("CrashReportRecipient", "support@report.test");
    EXPECT_FALSE(ReadCrashReportMailSettings().IsComplete());
    settings.Set("CrashReportSenderDomain", "report.test");
    CrashReportMailSettings read = ReadCrashReportMailSettings();
    EXPECT_TRUE(read.IsComplete());
    EXPECT_FALSE(read.server.plain) << "TLS when offered, unless told otherwise";
    settings.Set("CrashReportMailSecurity", "plain");
    // The settings are read again because the earlier result is a copy that does not follow later
    // changes.
    read = ReadCrashReportMailSettings();
    EXPECT_TRUE(read.server.plain);
    EXPECT_EQ(read.server.port, 2525);
}

// The hook is a plain function pointer and cannot carry state of its own, so its calls are counted
// in a global that SetUp sets back to zero.
int g_preSendCalls = 0;
void CountPreSend()
{
    ++g_preSendCalls;
}

class CrashReportRun : public testing::Test
{
protected:
    void SetUp() override
    {
        g_preSendCalls = 0;
        PreSendHook = &CountPreSend;
        m_log = m_dir.File("Gallowmere.log");
        m_dump = m_dir.File("minidump.dmp");
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_log, "12:00:00:0000 - run log\r\n"));
        // The length of 8 is given because the text holds zero bytes: without it the string would
        // end after "MDMP\x93\xa7". With the 300 filler bytes the dump has 308 bytes, among them
        // values that plain text mail could not carry unencoded.
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dump, std::string("MDMP\x93\xa7\0\0", 8) + std::string(300, 'd')));
    }
    // The hook outlives the fixture, so it is cleared here, or a later test's report would still
    // be counted.
    void TearDown() override { PreSendHook = nullptr; }

    // Builds complete settings by hand, without the stored ones. Tests change the copy they get,
    // for example by clearing the host to leave no server to send to.
    CrashReportMailSettings SinkSettings() const
    {
        CrashReportMailSettings settings;
        ParseMailServer(m_sink.Address(), settings.server);
        settings.server.plain = m_plain;
        settings.recipient = "support@report.test";
        settings.senderDomain = "report.test";
        return settings;
    }

    // Runs a whole report with the answer a dialog would have returned. The paths are read at the
    // time of the call, so a test may point m_log and m_dump elsewhere first.
    CrashReportOutcome Run(INT_PTR answer, const CrashReportMailSettings& settings)
    {
        return RunCrashReport({m_log, m_dump}, "Night Owl 7", [answer] { return answer; }, settings);
    }

    // Has to stay above m_tmp: members are built in the order of declaration, and m_tmp takes its
    // value from this folder's path.
    TestSupport::ScopedTempDir m_dir;
    // The kept report goes to the temporary folder.
    TestSupport::ScopedEnvironment m_tmp{"TMP", m_dir.Path()};
    TestSupport::LocalSmtpSink m_sink;
    std::string m_log;
    std::string m_dump;
    // Whether SinkSettings asks for plain mail; false leaves TLS preferred but not required.
    bool m_plain = true;
};

TEST_F(CrashReportRun, DeclinedReportsSendAndKeepNothing)
{
    EXPECT_EQ(Run(IDC_CRASH_DONT_SEND, SinkSettings()), CrashReportOutcome::Declined);
    // A dialog box call returns -1 when the dialog cannot be created, and that must count as a
    // refusal, not as consent.
    EXPECT_EQ(Run(-1, SinkSettings()), CrashReportOutcome::Declined) << "no dialog at all";
    EXPECT_EQ(g_preSendCalls, 0);
    // Waits briefly for something that must not come, so that a mail sent late would still be
    // noticed.
    EXPECT_FALSE(m_sink.WaitForMails(1, 300));
    EXPECT_FALSE(FileExists(KeptCrashReportPath().c_str()));
}

TEST_F(CrashReportRun, TheMailArrivesWholeWithItsAttachments)
{
    // A server without STARTTLS still gets the mail when TLS is only preferred.
    for (bool plain : {true, false})
    {
        m_plain = plain;
        // The sink keeps the first round's mail, so the second round waits for one more than
        // before; waiting for a single mail would be met at once by the old one.
        const std::size_t before = m_sink.Mails().size();
        EXPECT_EQ(Run(IDC_CRASH_SEND, SinkSettings()), CrashReportOutcome::Sent);
        ASSERT_TRUE(m_sink.WaitForMails(before + 1, 10000));
        const TestSupport::SmtpSinkMail mail = m_sink.Mails().back();
        EXPECT_EQ(mail.from, "<Night_Owl_7@report.test>") << "the sender, not the support mailbox";
        EXPECT_THAT(mail.recipients, ElementsAre("<support@report.test>"));
        EXPECT_THAT(mail.data, testing::StartsWith("To: <support@report.test>\r\n"
                                                   "From: Night Owl 7 <Night_Owl_7@report.test>\r\n"
                                                   "Subject: Crash report data\r\n"
                                                   "Content-Type: multipart/mixed; boundary="));
        // The expected bytes are read from the files themselves, so a line end or zero byte
        // changed on the way shows up.
        EXPECT_EQ(AttachmentBytes(mail.data, "Gallowmere.txt"), TestSupport::ReadFileBytes(m_log));
        EXPECT_EQ(AttachmentBytes(mail.data, "minidump.dmp"), TestSupport::ReadFileBytes(m_dump));
    }
    // One call for each of the two rounds.
    EXPECT_EQ(g_preSendCalls, 2);
    EXPECT_FALSE(FileExists(KeptCrashReportPath().c_str()));
}

TEST_F(CrashReportRun, WithoutAMailServerTheReportIsKeptAndTheLogSaysWhere)
{
    LogCapture log;
    CrashReportMailSettings settings = SinkSettings();
    // An empty host makes the settings incomplete, while recipient and sender domain stay set.
    settings.server.host.clear();
    EXPECT_EQ(Run(IDC_CRASH_SEND, settings), CrashReportOutcome::Kept);
    EXPECT_EQ(g_preSendCalls, 1);
    EXPECT_FALSE(m_sink.WaitForMails(1, 300)) << "nothing leaves the process";
    EXPECT_TRUE(m_sink.Commands().empty());

    const std::string kept = KeptCrashReportPath();
    EXPECT_EQ(kept, m_dir.File("crashreport.eml"));
    const std::string text = TestSupport::ReadFileBytes(kept);
    EXPECT_THAT(text, HasSubstr("Subject: Crash report data\r\n"));
    EXPECT_EQ(AttachmentBytes(text, "minidump.dmp"), TestSupport::ReadFileBytes(m_dump));
    EXPECT_THAT(log.Text(), HasSubstr("Crash report kept in " + kept + "\n"));
    // The time stamp is 13 characters long, as in "12:00:00:0000". The leading line break shows
    // that the note was added on a line of its own after the text SetUp wrote, and the "$" that
    // nothing follows it.
    EXPECT_TRUE(std::regex_search(TestSupport::ReadFileBytes(m_log), std::regex("\n[0-9:]{13} - Crash report kept in .*crashreport\\.eml\n$")))
        << "the run's own log names the file";
}

// Without a temporary folder (a missing one, or none the system names) the
// report goes beside the run's log, in that log's own folder, and never into
// the current folder, which is wherever the program was started. When the
// log's folder is gone too, or the log is named only from the current
// folder, the log says that the report was not kept, and why.
TEST_F(CrashReportRun, WithoutTheTemporaryFolderTheReportIsKeptBesideTheLogOrMissed)
{
    // Stands for a system that names no temporary folder at all, which the TMP variable alone
    // cannot bring about here.
    class CNoTemporaryFolder : public CLogFileSystem
    {
    public:
        std::string TempFolder() override { return std::string(); }
    };
    struct Case
    {
        const char* name;
        bool tempNamed;      // the system names a temporary folder, which is missing
        const char* folder;  // of the log, below the test's folder; null: from the current folder
        CrashReportOutcome outcome;
        const char* why;     // after "Crash report could not be kept"
    };
    const char* const relative = ": the log \"Gallowmere.log\" is not named by a full path";
    const Case cases[] = {
        {"missing temporary folder", true, "logs\\", CrashReportOutcome::Kept, ""},
        {"no temporary folder", false, "logs\\", CrashReportOutcome::Kept, ""},
        {"missing temporary folder, log folder gone", true, "gone\\", CrashReportOutcome::Lost, ""},
        {"no temporary folder, log folder gone", false, "gone\\", CrashReportOutcome::Lost, ""},
        {"missing temporary folder, log from the current folder", true, nullptr, CrashReportOutcome::Lost, relative},
        {"no temporary folder, log from the current folder", false, nullptr, CrashReportOutcome::Lost, relative},
    };
    // Replaces the fixture's value for this test. The folder is not created, so the path is well
    // formed but leads nowhere.
    TestSupport::ScopedEnvironment missingTemp("TMP", m_dir.File("no-temp\\"));
    // "gone" is left out on purpose: the cases that use it need a log folder that does not exist.
    for (const char* folder : {"logs", "current"})
    {
        ASSERT_TRUE(CreateDirectoryA(m_dir.File(folder).c_str(), nullptr));
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File(folder) + "\\Gallowmere.log", "12:00:00:0000 - run log\r\n"));
    }
    // From here on a bare "Gallowmere.log" means the one in "current". That log exists, so those
    // cases fail to keep the report because of how the log is named, not because it is missing.
    const TestSupport::ScopedWorkingFolder inCurrent(m_dir.File("current"));
    CrashReportMailSettings settings = SinkSettings();
    settings.server.host.clear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNoTemporaryFolder noTemporaryFolder;
        if (!c.tempNamed)
            SetLogFileSystem(&noTemporaryFolder);
        m_log = c.folder ? m_dir.File(c.folder) + "Gallowmere.log" : "Gallowmere.log";
        // For a log without a folder this is where a report would land if the current folder were
        // used, and the file must not appear there.
        const std::string kept = m_dir.File(c.folder ? c.folder : "current\\") + "crashreport.eml";
        LogCapture log;
        EXPECT_EQ(Run(IDC_CRASH_SEND, settings), c.outcome);
        // Taken back before the checks, since the object lives only for this round and the global
        // pointer would otherwise outlast it.
        SetLogFileSystem(nullptr);
        if (c.outcome == CrashReportOutcome::Kept)
        {
            EXPECT_EQ(AttachmentBytes(TestSupport::ReadFileBytes(kept), "minidump.dmp"),
                      TestSupport::ReadFileBytes(m_dump));
            EXPECT_THAT(log.Text(), HasSubstr("Crash report kept in " + kept + "\n"));
            EXPECT_THAT(TestSupport::ReadFileBytes(m_log), HasSubstr(" - Crash report kept in " + kept + "\n"));
            // Two cases share the "logs" folder; a report left by the first would let the second
            // pass without writing anything.
            DeleteFileA(kept.c_str());
        }
        else
        {
            EXPECT_FALSE(FileExists(kept.c_str()));
            EXPECT_THAT(log.Text(), HasSubstr("Crash report could not be kept" + std::string(c.why) + "\n"));
        }
        EXPECT_FALSE(FileExists(m_dir.File("current\\crashreport.eml").c_str())) << "kept in the current folder";
        EXPECT_FALSE(FileExists(m_dir.File("no-temp\\crashreport.eml").c_str()));
    }
}

// The log's folder may be named in any script (LogsRootDir) and the
// temporary folder in the user's language: the report still carries both
// files under their own names, and a report that is kept lands in the
// temporary folder and is named in the run's log.
TEST_F(CrashReportRun, FilesInFoldersNamedInAnyScriptAreCarried)
{
    struct Case
    {
        const char* logFolder;   // below the test's folder, UTF-8
        const char* tempFolder;  // the same; the system names it in its ANSI code page
    };
    const Case cases[] = {
        {"Журнал\\ログ\\", "Temp\\"},
        {"Café\\", "Température\\"},
    };
    const std::string dump = std::string("MDMP\x93\xa7\0\0", 8) + std::string(100, 'e');
    CrashReportMailSettings unsent = SinkSettings();
    unsent.server.host.clear();
    for (const Case& c : cases)
    {
        const std::string temp = m_dir.File(c.tempFolder);
        // The variable is set in the ANSI code page, while the test's own paths are UTF-8. The
        // check below converts the name back, because a character the code page lacks would be
        // replaced and the variable would then name another folder.
        const std::string ansiTemp = WideToMultiByte(Utf8ToWide(temp), CP_ACP);
        ASSERT_EQ(MultiByteToWide(ansiTemp, CP_ACP), Utf8ToWide(temp)) << "the ANSI code page holds " << temp;
        std::filesystem::create_directories(TestSupport::Utf8Path(m_dir.File(c.logFolder)));
        std::filesystem::create_directories(TestSupport::Utf8Path(temp));
        TestSupport::ScopedEnvironment tmp("TMP", ansiTemp);
        m_log = m_dir.File(c.logFolder) + "Gallowmere.log";
        // Must come after TMP is set, since the path is built from it. The dump is written below
        // under its UTF-8 name, so the attachment matches only if both spellings lead to the same
        // file.
        m_dump = MiniDumpPath();
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_log, "12:00:00:0000 - run log\r\n"));
        ASSERT_TRUE(TestSupport::WriteFileBytes(temp + "minidump.dmp", dump));
        // Taken before the runs because keeping a report adds a line to the log. The kept report
        // is compared with this earlier text, as the note is written after the log has been
        // attached.
        const std::string log = TestSupport::ReadFileBytes(m_log);

        const std::size_t before = m_sink.Mails().size();
        EXPECT_EQ(Run(IDC_CRASH_SEND, SinkSettings()), CrashReportOutcome::Sent) << c.logFolder;
        ASSERT_TRUE(m_sink.WaitForMails(before + 1, TestSupport::kProgramStepMs));
        const std::string mail = m_sink.Mails().back().data;
        EXPECT_EQ(AttachmentBytes(mail, "Gallowmere.txt"), log) << c.logFolder;
        EXPECT_EQ(AttachmentBytes(mail, "minidump.dmp"), dump) << c.tempFolder;

        EXPECT_EQ(Run(IDC_CRASH_SEND, unsent), CrashReportOutcome::Kept) << c.logFolder;
        const std::string kept = temp + "crashreport.eml";
        EXPECT_EQ(AttachmentBytes(TestSupport::ReadFileBytes(kept), "Gallowmere.txt"), log) << kept;
        EXPECT_THAT(TestSupport::ReadFileBytes(m_log), HasSubstr(" - Crash report kept in " + kept + "\n"));
    }
}

TEST_F(CrashReportRun, AReportTheServerDoesNotTakeIsKept)
{
    CrashReportMailSettings settings = SinkSettings();
    {
        // Lives just long enough to give a port number; once the block ends nothing listens there,
        // and the connection has to fail.
        TestSupport::LocalSmtpSink gone;
        settings.server.port = gone.Port();
    }
    EXPECT_EQ(Run(IDC_CRASH_SEND, settings), CrashReportOutcome::Kept);
    EXPECT_TRUE(FileExists(KeptCrashReportPath().c_str()));
}

// A null folder gives a path in the current one, and a path that does not fit is reported by false
// instead of being cut short.
TEST(CrashCapture, TheDumpGoesToTheTemporaryFolderOrTheCurrentOne)
{
    char path[64];
    ASSERT_TRUE(BuildMiniDumpPath("C:\\Temp\\", path, sizeof path));
    EXPECT_STREQ(path, "C:\\Temp\\minidump.dmp");
    ASSERT_TRUE(BuildMiniDumpPath(nullptr, path, sizeof path));
    EXPECT_STREQ(path, ".\\minidump.dmp");
    // The whole path takes 57 characters and a closing zero, which the 64-byte array could hold.
    // It is the stated size of 40 that must be obeyed.
    EXPECT_FALSE(BuildMiniDumpPath("C:\\A\\Very\\Long\\Folder\\Name\\That\\Does\\Not\\Fit\\", path, 40));

    TestSupport::ScopedTempDir dir;
    TestSupport::ScopedEnvironment tmp("TMP", dir.Path());
    EXPECT_EQ(MiniDumpPath(), dir.File("minidump.dmp"));
    EXPECT_TRUE(PrepareMiniDump()) << "the system's DbgHelp";
}

int g_crashHookCalls = 0;
void CountCrashHook()
{
    ++g_crashHookCalls;
}

TEST(CrashCapture, LoggedExceptionsShowStackAndRegistersWithoutReadingPastTheStack)
{
    CONTEXT context{};
    // A real context is needed, because logging reads the words its stack pointer leads to. The
    // exception's address, in contrast, is just printed and may be made up.
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = reinterpret_cast<void*>(0x1234);
    EXCEPTION_POINTERS pointers{&record, &context};

    // Near the stack's base only a few words can be read.
    MEMORY_BASIC_INFORMATION region{};
    // The context is a local variable, so the region found is this thread's stack. The stack grows
    // downwards, which makes the region's end its base, the first address that may not be read.
    ASSERT_NE(VirtualQuery(&context, &region, sizeof region), 0u);
    const ULONG_PTR stackBase = reinterpret_cast<ULONG_PTR>(region.BaseAddress) + region.RegionSize;
    CONTEXT nearBase = context;
#if defined(__x86_64__)
    // Leaves 12 bytes before the end: three words can be read, and a fourth would lie outside the
    // stack.
    nearBase.Rsp = stackBase - 3 * sizeof(DWORD);
#else
    nearBase.Esp = stackBase - 3 * sizeof(DWORD);
#endif
    EXCEPTION_POINTERS atBase{&record, &nearBase};

    CrashHook = &CountCrashHook;
    g_crashHookCalls = 0;
    LogCapture log;
    // 1 is the value of EXCEPTION_EXECUTE_HANDLER, which lets the result be used directly as an
    // exception filter's answer.
    EXPECT_EQ(LogException(&pointers), 1);
    const std::string full = log.Text();
    LogCapture shortLog;
    EXPECT_EQ(LogException(&atBase), 1);
    CrashHook = nullptr;
    EXPECT_EQ(g_crashHookCalls, 2);

    EXPECT_THAT(full, HasSubstr("Exception Address: <0x1234>\nException Code: c0000005\nStack:\n"));
    EXPECT_THAT(full, HasSubstr("\n\nRegisters: \n"));
    EXPECT_THAT(full, HasSubstr("SegCS: 0x"));
    // Skips the seven characters of "Stack:\n" and keeps one line break of the two before
    // "Registers", so that the last line of words is counted too. With the label at 0 and the
    // break at 100, it takes 94 characters from 7, up to and including position 100.
    const std::string stack = full.substr(full.find("Stack:\n") + 7, full.find("\n\nRegisters") - full.find("Stack:\n") - 6);
    EXPECT_EQ(std::count(stack.begin(), stack.end(), '\n'), 40);
    // Exactly three words may appear before the registers: fewer would mean that readable ones
    // were left out, more that the end was passed.
    EXPECT_TRUE(std::regex_search(shortLog.Text(),
                                  std::regex("Stack:\n0x[0-9a-f]{8} 0x[0-9a-f]{8} 0x[0-9a-f]{8} \n\nRegisters")))
        << shortLog.Text();
}
}
