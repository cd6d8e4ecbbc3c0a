// Start-up of the shell on the fake system: banner and log, start-up
// switches, what the frame gets of the settings, the autorun delay and the
// end of the run.
//
// Index of this file:
//   banner and log file, and the folders the log may go to
//   settings handed to the frame, raw values of the maker's key
//   start-up switches and report mode
//   autorun delay and the settings program
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "D3DApplication/Shell/CrashHooks.h"
#include "Report/CrashCapture.h"
#include "ShellTestSupport.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"
#include "Utils/Log.h"
#include "Utils/LogFileSystem.h"
#include "Utils/TextEncoding.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace ShellTest
{
namespace
{
// Adds nothing to the fixture. Google Test builds a fresh one for each test, so the fake system's
// records, the scratch key and the application start anew, and "DisableLogging" is already "1"
// when a test body begins.
class ShellStart : public ShellFixture
{
};

// ---------------------------------------------------------------- banner and log file

TEST_F(ShellStart, CreateLogsTheBannerAndReadsTheSettings)
{
    SetCompanyValue("DisableLogging", "1");
    SetSetting("AppPath", "C:\\Clock");
    ASSERT_EQ(CreateShell(), S_OK);
    const std::string log = AppTest::LogSince(m_logMark);
    EXPECT_THAT(log, HasSubstr("Simple 3D Screensaver 1 ("));
#if defined(_WIN64)
    EXPECT_THAT(log, HasSubstr("Architecture: x64\n"));
#else
    EXPECT_THAT(log, HasSubstr("Architecture: x86\n"));
#endif
    EXPECT_THAT(log, HasSubstr("Build Hash: \n"));
    EXPECT_THAT(log, HasSubstr("Installation directory: C:\\Clock\n"));
    EXPECT_THAT(log, HasSubstr("Reading m_Settings\n"));
    // Both texts are known to be present by now, so comparing their positions proves the order:
    // the banner is out before the settings are read.
    EXPECT_LT(log.find("Build Hash"), log.find("Reading m_Settings"));

    // The title carries the current year, so the expected text is built from the UTC clock instead
    // of being a literal.
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(std::string(Shell().m_strWindowTitle),
              "Simple 3D Screensaver (c) " + std::to_string(now.wYear) + " Quorvatek");
    EXPECT_NE(Shell().m_uReloadMessage, 0u);
    // RegisterWindowMessageA gives the same number for the same text throughout a session.
    // Registering the text again therefore checks the name behind the number, which other programs
    // must use to reach this window.
    EXPECT_EQ(Shell().m_uReloadMessage, RegisterWindowMessageA("QuorvatekReloadRegInfoMessage"));
    EXPECT_TRUE(Shell().IsRenderingActive());
    // The fake counts the installs, so 1 also rules out a second one. The two hooks checked next
    // are globals that outlive the shell; the fixture's TearDown clears them.
    EXPECT_EQ(m_system.crashFilterInstalls, 1);
    EXPECT_EQ(CrashHook, &RelaunchForCrashReport);
    EXPECT_EQ(PreSendHook, &StoreErrorReportDate);
}

// The file gets what was logged before it could be named too: here why the
// testing mode of the command line was refused, which ends the start with a
// code of its own.
TEST_F(ShellStart, LogFileUnderTheLogsRootOrNone)
{
    for (const char* disableLogging : {"1", "0"})
    {
        SCOPED_TRACE(std::string("DisableLogging ") + disableLogging);
        TestSupport::ScopedTempDir folder;
        SetCompanyValue("DisableLogging", disableLogging);
        SetCompanyValue("LogsRootDir", folder.Path());
        // Two numbers where three are needed, so the testing mode is refused. The registry values
        // are set before the shell is built, because the constructor already reads some of them.
        m_shell = std::make_unique<CTestShellApp>("Demo.exe /TESTINGMODE=1,2");
        EXPECT_EQ(CreateShell(), E_INVALIDARG);
        EXPECT_EQ(Shell().GetFailureExitCode(), kExitBadTestingMode);
        EXPECT_EQ(Shell().GetDevice(), nullptr) << "nothing was made";
        const std::string path = folder.File("Simple.log");
        if (std::string(disableLogging) == "1")
        {
            // The main log is shared by the whole process and may still carry a name from earlier,
            // so the check is that it did not take this path, not that its name is empty.
            EXPECT_NE(GetMainLog().GetName(), path);
            EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "no file is opened";
        }
        else
        {
            EXPECT_EQ(GetMainLog().GetName(), path);
            // Closed before reading, so that what was written is in the file and no open handle
            // stands in the way.
            GetMainLog().Close();
            const std::string text = TestSupport::ReadTextFile(path);
            EXPECT_THAT(text, HasSubstr("Testing mode refused: it needs three numbers that fit 32 bits\n"));
            EXPECT_THAT(text, HasSubstr("Simple 3D Screensaver 1 ("));
            // rfind takes the last banner, so a banner held in the log from earlier does not
            // disturb the check: the refusal has to stand before this start's own banner.
            EXPECT_LT(text.find("Testing mode refused"), text.rfind("Simple 3D Screensaver 1 ("));
        }
        // The temporary folder goes at the end of the iteration, and Windows does not remove a
        // folder that holds an open file.
        GetMainLog().Close();
        Shell().DestroyEnvironment();
        m_shell.reset();
    }
}

// The system folders of a test's own, and a folder that refuses new files,
// which the test machine cannot make: its tests run as the owner of every
// folder, and a read-only folder takes their files.
class CTestLogFolders : public CLogFileSystem
{
public:
    // The scratch path must end with a backslash, since the names are appended as they are. The
    // object registers itself for the process, so it has to outlive the log calls that should see
    // it, and two of them must not overlap: the first one destroyed would unregister the other.
    explicit CTestLogFolders(const std::string& scratch)
        : appData(scratch + "appdata\\"), temp(scratch + "temp\\")
    {
        SetLogFileSystem(this);
    }
    ~CTestLogFolders() override { SetLogFileSystem(nullptr); }

    std::string LocalAppDataFolder() override { return appData; }
    std::string TempFolder() override { return temp; }
    HANDLE CreateLogFile(const std::wstring& path, DWORD& error) override
    {
        // A prefix test: with refusing set to the folder "locked", "locked\Simple.log" is turned
        // down with the code a real refusal gives. While refusing is empty nothing is turned down
        // and the real file system does the work.
        if (!refusing.empty() && path.rfind(Utf8ToWide(refusing), 0) == 0)
        {
            error = ERROR_ACCESS_DENIED;
            return INVALID_HANDLE_VALUE;
        }
        return CLogFileSystem::CreateLogFile(path, error);
    }

    const std::string appData;
    const std::string temp;
    std::string refusing;
};

// A file's text with LF line ends; its name may be in any script.
std::string ReadLogFile(const std::string& path)
{
    // The name goes through UTF-16, because a narrow path would be read in the system's code page
    // and lose letters outside it. A file that cannot be opened yields an empty text.
    std::ifstream in(std::filesystem::path(Utf8ToWide(path)), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// A drive letter no drive has.
std::string MissingDrive()
{
    // Bit 0 stands for A, so 'Y' tests bit 24. The search runs from Y down to D and gives the
    // first free letter, such as "Y:", or an empty string when they are all taken, which the
    // caller has to check.
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Y'; letter > 'C'; --letter)
        if (!(drives & (1u << (letter - 'A'))))
            return std::string(1, letter) + ":";
    return std::string();
}

// The lines that open a log which passed over folders, from line on: each a
// stamp, the folder, the error code with the system's text, and where the
// log is instead. line ends after them.
void ExpectPassedOverLines(const std::string& text, std::size_t& line, const std::vector<std::string>& passedOver,
                           DWORD firstError, const std::string& where)
{
    // With no folder passed over the loop does nothing and line stays where it was. A failed
    // ASSERT leaves this function but not the calling test, with line still at the start of the
    // entry that failed.
    for (std::size_t passed = 0; passed < passedOver.size(); ++passed)
    {
        SCOPED_TRACE(passedOver[passed]);
        const std::size_t end = text.find('\n', line);
        ASSERT_NE(end, std::string::npos) << text;
        // The stamp takes 16 characters; a shorter line would make the length computed next wrap
        // around, as it is unsigned.
        ASSERT_GT(end, line + 16) << text;
        const std::string whole = text.substr(line + 16, end + 1 - line - 16);
        const std::string said = "Log folder \"" + passedOver[passed] + "\" cannot be used (error ";
        ASSERT_EQ(whole.rfind(said, 0), 0u) << text;
        // Guards the two subtractions below: on a line too short for both its opening and its
        // ending they would wrap around.
        ASSERT_GE(whole.size(), said.size() + where.size()) << text;
        EXPECT_EQ(whole.substr(whole.size() - where.size()), where) << text;
        // What is left between the fixed opening and the ending is the code, the system's text and
        // the closing bracket, for example "267: ...)" for ERROR_DIRECTORY.
        const std::string reason = whole.substr(said.size(), whole.size() - said.size() - where.size());
        // The expected code belongs to the first folder alone; for later folders, or when 0 is
        // given, a run of digits will do.
        const std::string code = passed == 0 && firstError != 0 ? std::to_string(firstError) : "[0-9]+";
        // regex_match has to cover the whole reason, and '.' does not match a line end, so this
        // also proves that the system's text was put on one line.
        EXPECT_TRUE(std::regex_match(reason, std::regex(code + ": .+\\)"))) << reason;
        line = end + 1;
    }
}

// A log folder that cannot be used does not lose the log: it goes to the
// default folder, failing that to the temporary one, and its first lines name
// each folder passed over, why, and where the log is instead.
TEST_F(ShellStart, ALogFolderThatCannotBeUsedLeavesTheLogElsewhereSayingWhy)
{
    // The order is the order in which the folders are tried, and the values serve as indices into
    // the candidates below, so it must not be changed.
    enum Place
    {
        kRoot,
        kDefault,
        kTemp,
        kMemory
    };
    struct Case
    {
        const char* name;
        // "<s>" stands for the case's scratch folder.
        std::string root;
        // Plain files and folders made first, in the scratch folder.
        std::vector<const char*> files;
        std::vector<const char*> folders;
        const char* refusing;
        Place place;
        // Of the first folder passed over; 0: whichever the system gives.
        DWORD error;
    };
    // The two folders that do not exist yet expect kRoot: a missing folder is made, with its
    // parents, and is no reason to pass it over. The directory named like the log gives
    // ERROR_ACCESS_DENIED because CreateFile cannot open a directory as a plain file.
    const Case cases[] = {
        {"a file", "<s>file", {"file"}, {}, nullptr, kDefault, ERROR_DIRECTORY},
        {"a missing drive", MissingDrive() + "\\Logs", {}, {}, nullptr, kDefault, 0},
        {"a folder that does not exist", "<s>new\\deeper", {}, {}, nullptr, kRoot, 0},
        {"a read-only folder", "<s>locked", {}, {"locked"}, "<s>locked", kDefault, ERROR_ACCESS_DENIED},
        {"a folder holding a directory named like the log", "<s>logs\\", {}, {"logs", "logs\\Simple.log"}, nullptr,
         kDefault, ERROR_ACCESS_DENIED},
        {"an unreachable share", "\\\\127.0.0.1\\gallowmere-no-share\\logs", {}, {}, nullptr, kDefault, 0},
        {"a path in other scripts", "<s>\u0416\u0443\u0440\u043d\u0430\u043b \u30ed\u30b0", {}, {}, nullptr, kRoot, 0},
        {"no root, the default folder's place is a file", "", {"appdata\\Quorvatek"}, {}, nullptr, kTemp,
         ERROR_DIRECTORY},
        {"a file and the default folder's place a file", "<s>file", {"file", "appdata\\Quorvatek"}, {}, nullptr, kTemp,
         ERROR_DIRECTORY},
        {"no folder at all", "<s>file", {"file", "appdata\\Quorvatek", "temp"}, {}, nullptr, kMemory, ERROR_DIRECTORY},
    };
    // Without a free letter the second case's root would be "\Logs", a folder on the current drive
    // that may well be usable, and the case would test something else.
    ASSERT_FALSE(MissingDrive().empty());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedTempDir scratch;
        // Replaces the mark only at the very start, so a root such as the share or the missing
        // drive passes through unchanged.
        const auto inScratch = [&](std::string text) {
            if (text.rfind("<s>", 0) == 0)
                text.replace(0, 3, scratch.Path());
            return text;
        };
        // Declared after scratch and before log, so it is destroyed between them: first the log
        // closes its file, then the folders are unregistered, then the scratch folder goes.
        CTestLogFolders system(scratch.Path());
        // Comes before the files, since some cases put a plain file into this folder under the
        // name "Quorvatek". In the others that subfolder is left out, so using the default folder
        // includes making it.
        CreateDirectoryA(system.appData.c_str(), nullptr);
        for (const char* file : c.files)
            ASSERT_TRUE(TestSupport::WriteFileBytes(scratch.File(file), "a file"));
        // A case that made "temp" a plain file keeps it, as CreateDirectoryA does not replace a
        // file; that is how the temporary folder becomes unusable.
        if (GetFileAttributesA(system.temp.c_str()) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryA(system.temp.c_str(), nullptr);
        // CreateDirectoryA makes one level at a time, so a case must name a parent before what
        // goes into it.
        for (const char* folder : c.folders)
            ASSERT_TRUE(CreateDirectoryA(scratch.File(folder).c_str(), nullptr));
        if (c.refusing)
            system.refusing = inScratch(c.refusing);

        // The root is handed over as the case spells it, with or without the final backslash,
        // while names and messages are expected to have it.
        const std::string root = inScratch(c.root);
        const std::string rootFolder = root.empty() || root.back() == '\\' ? root : root + "\\";
        std::vector<std::string> candidates = {system.appData + "Quorvatek\\", system.temp};
        if (!root.empty())
            candidates.insert(candidates.begin(), rootFolder);
        // Both the index of the folder used and the number of folders passed over. With a root,
        // kTemp gives 2; without one the list is shorter by one and kTemp gives 1. kMemory gives
        // the size of the list, so the folders all count as passed over. A case without a root
        // must not expect kRoot, as 0 - 1 would wrap around.
        const std::size_t used = root.empty() ? c.place - 1 : c.place;
        CLogFile log;
        // Written before the log has a file: the text must turn up in whichever file is opened, or
        // stay in memory.
        log.Write("held\n");
        EXPECT_EQ(OpenRunLog(log, root, "Simple"), c.place != kMemory);

        std::string text = log.GetText();
        if (c.place != kMemory)
        {
            const std::string path = candidates[used] + "Simple.log";
            EXPECT_EQ(log.GetName(), path);
            log.Close();
            text = ReadLogFile(path);
            EXPECT_NE(text.find("held\n"), std::string::npos) << text;
        }
        // For kMemory the index is one past the end of the list, so candidates may be read in the
        // other branch alone.
        const std::string where =
            c.place == kMemory ? "\n" : ": logging to \"" + candidates[used] + "\" instead\n";
        // In a file the lines about the folders come first, ahead of the held text. In memory the
        // held text is already there, so they follow it; 5 is the length of "held\n".
        std::size_t line = c.place == kMemory ? text.find("held\n") + 5 : 0;
        ExpectPassedOverLines(text, line, {candidates.begin(), candidates.begin() + used}, c.error, where);
        if (c.place == kMemory)
        {
            // line now stands at the closing entry. The size is checked first because substr
            // throws when its start lies past the end, which would hide the text the failure
            // should print.
            EXPECT_EQ(line + 16 <= text.size() ? text.substr(line + 16) : std::string(),
                      "No log folder can be used: the log stays in memory\n")
                << text;
        }
        if (c.place == kRoot)
        {
            // With the root in use nothing was passed over and the helper compared nothing, so the
            // absence of such lines is checked here.
            EXPECT_EQ(text.find("cannot be used"), std::string::npos) << text;
        }
    }
}

// ---------------------------------------------------------------- settings handed to the frame

TEST_F(ShellStart, SettingsReachTheFrameBeforeTheDevice)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        UINT adapter;
        bool multiHead, blackScreens;
        DWORD antialiasingKind, antialiasingLevel;
    };
    // A level of 0 still counts as set: it gives kind 2 and the quality of 3 is ignored. The
    // switch gives kind 1 with the quality as level, and without the switch the quality is still
    // handed over under kind 0. In the last case the value is present with the wrong type, which
    // reads as off and not as the default, on.
    const Case cases[] = {
        {"defaults", {}, 0, true, true, 0, 0},
        {"switched off", {{"EnableMultiMonitorMode", "2: 0"}, {"ShowBlackScreens", "2: 0"}}, 0, false, false, 0, 0},
        {"second monitor", {{"CurMonitor", "2: 1"}}, 1, true, true, 0, 0},
        {"level wins over the switch",
         {{"AntialisingLevel", "2: 0"}, {"EnableAntialiasing", "2: 1"}, {"AntialiasingQualityLevel", "2: 3"}}, 0, true,
         true, 2, 0},
        {"switch with quality", {{"EnableAntialiasing", "2: 1"}, {"AntialiasingQualityLevel", "2: 3"}}, 0, true, true, 1,
         3},
        {"quality without the switch", {{"AntialiasingQualityLevel", "2: 3"}}, 0, true, true, 0, 3},
        {"a text is no integer", {{"EnableMultiMonitorMode", "3: 1"}}, 0, false, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the key with what the previous case wrote, so a setting missing from a case
        // really is missing. The result is ignored because there may be no key yet.
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath().c_str());
        for (const auto& [name, value] : c.settings)
            SetSetting(name, value);
        // Create is not called, so the frame's values are checked without a window or device. The
        // settings must be read before they are handed over.
        CTestShellApp app;
        app.ReadSettings();
        app.HandSettingsToFrame();
        EXPECT_EQ(app.m_dwAdapter, c.adapter);
        EXPECT_EQ(app.m_bMultiHead, c.multiHead);
        EXPECT_EQ(app.m_bBlackScreens, c.blackScreens);
        EXPECT_EQ(app.m_dwAntialiasingKind, c.antialiasingKind);
        EXPECT_EQ(app.m_dwAntialiasingLevel, c.antialiasingLevel);
    }
}

// Multisampling the adapter does not offer (here only four samples, level
// 2) starts without multisampling instead of failing every device creation.
TEST_F(ShellStart, AnAntialisingLevelTheAdapterRefusesStartsWithoutMultisampling)
{
    struct Case
    {
        const char* level;
        D3DMULTISAMPLE_TYPE type;
    };
    // "2" is the level the adapter offers. The others are levels it lacks, a negative one and both
    // ends of the signed 32-bit range, where a careless conversion or sum would overflow.
    const Case cases[] = {
        {"1", D3DMULTISAMPLE_NONE},          {"3", D3DMULTISAMPLE_NONE},
        {"-5", D3DMULTISAMPLE_NONE},         {"2147483647", D3DMULTISAMPLE_NONE},
        {"-2147483648", D3DMULTISAMPLE_NONE}, {"2", D3DMULTISAMPLE_4_SAMPLES},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("AntialisingLevel ") + c.level);
        TestSupport::FakeDirect3DOptions options;
        options.multiSampleTypes = {D3DMULTISAMPLE_4_SAMPLES};
        // The fake has to be in place before Create, which asks it for the sample types it offers.
        UseDirect3D(options);
        SetSetting("AntialisingLevel", std::string("2: ") + c.level);
        m_shell = std::make_unique<CTestShellApp>();
        const std::size_t mark = AppTest::LogMark();
        ASSERT_EQ(CreateShell(), S_OK);
        const auto created = Direct3D()->Log().Calls("Direct3D::CreateDevice");
        // A single call shows that the unsupported type was dropped beforehand, not after a device
        // creation had failed.
        ASSERT_EQ(created.size(), 1u) << "no fallback was needed";
        // Counted from 0, argument 4 of CreateDevice is the presentation parameters. The shell's
        // own copy is compared next, since later resets would otherwise bring the refused type
        // back.
        EXPECT_EQ(created[0].As<D3DPRESENT_PARAMETERS>(4).MultiSampleType, c.type);
        EXPECT_EQ(Shell().GetPresentParameters().MultiSampleType, c.type);
        const bool said = AppTest::LogSince(mark).find(": the device is made without it\n") != std::string::npos;
        // Compares in both directions: the message must appear when multisampling was dropped and
        // must be absent when it was granted.
        EXPECT_EQ(said, c.type == D3DMULTISAMPLE_NONE);
        EXPECT_TRUE(m_system.exitCodes.empty());
        Shell().DestroyEnvironment();
        m_shell.reset();
    }
}

// Checked after a whole Create, so the test covers both the reading of the typed value and its way
// to the frame.
TEST_F(ShellStart, MonitorSleepSettingKeepsTheMonitorOn)
{
    SetSetting("DisableMonitorSleep", "2: 1");
    ASSERT_EQ(CreateShell(), S_OK);
    EXPECT_TRUE(Shell().m_bDisableMonitorSleep);
}

TEST_F(ShellStart, RawValuesOfTheMakersKeyChooseHotkeysAndVsync)
{
    struct Case
    {
        const char* commandLine;
        const char* enableShowFps;
        const char* enableVsync;
        bool fpsHotkeyOff;
        bool vsync;
    };
    // The two values lean opposite ways. The FPS hotkey is off unless the text is "1", so a
    // missing value and "maybe" both leave it off; vsync is on when its value is missing and goes
    // off with "0".
    const Case cases[] = {
        {"Demo.exe", nullptr, nullptr, true, true},  {"Demo.exe", "1", "0", false, false},
        {"Demo.exe", "maybe", "1", true, true},        {"Demo.exe /w", "1", nullptr, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.commandLine) + " EnableShowFPS=" + (c.enableShowFps ? c.enableShowFps : "-"));
        // Values of the previous case would otherwise stay under the key. Deleting one that is not
        // there fails without harm.
        RegDeleteKeyValueA(HKEY_CURRENT_USER, ShellRegistry().companyKey.c_str(), "EnableShowFPS");
        RegDeleteKeyValueA(HKEY_CURRENT_USER, ShellRegistry().companyKey.c_str(), "EnableVSync");
        if (c.enableShowFps)
            SetCompanyValue("EnableShowFPS", c.enableShowFps);
        if (c.enableVsync)
            SetCompanyValue("EnableVSync", c.enableVsync);
        // The constructor alone picks these values up: neither Create nor ReadSettings runs here,
        // so the registry must be filled before this line.
        CTestShellApp app(c.commandLine);
        EXPECT_EQ(app.m_bFPSHotkeyOff, c.fpsHotkeyOff);
        EXPECT_EQ(app.m_bVSync, c.vsync);
        EXPECT_EQ(app.m_dwCreationWidth, 1024u);
        EXPECT_EQ(app.m_dwCreationHeight, 768u);
        EXPECT_EQ(app.IsWallpaperMode(), std::string(c.commandLine).find("/w") != std::string::npos);
    }
}

// ---------------------------------------------------------------- start-up switches and report mode

TEST_F(ShellStart, MissingResourcesBoxEndsTheProcessFirst)
{
    // Both switches are given, and the missing resources win: the exit code below is 0, and report
    // mode, which would add a 1, is not reached.
    Shell().m_strProcessCommandLine = "Gallowmere.exe /SHOWEXCEPTION /SHOWNORES";
    EXPECT_EQ(CreateShell(), E_FAIL);
    EXPECT_THAT(m_system.messageBoxTexts, ElementsAre("Can't find the resource file! Please reinstall screensaver."));
    EXPECT_THAT(m_system.messageBoxCaptions, ElementsAre("Error!"));
    // The fake notes the exit code and returns, so the start goes on to hand back E_FAIL where the
    // real process would be gone.
    EXPECT_THAT(m_system.exitCodes, ElementsAre(0u));
    EXPECT_FALSE(Shell().m_Instance.HoldsMutex());
}

// The report of a crash must carry the log that the crashed run wrote: the
// same path, under LogsRootDir when it is set.
TEST_F(ShellStart, ReportModeSendsTheLogOfTheCrashedRun)
{
    for (const char* root : {"C:\\Logs", ""})
    {
        SCOPED_TRACE(root);
        // System folders of the test's own, without a log other tests left.
        TestSupport::ScopedTempDir scratch;
        // Without a root the expected path lies in the default folder, so this object must stay
        // registered both while Create looks for the log and while LogFilePath builds the path to
        // compare.
        const CTestLogFolders folders(scratch.Path());
        SetCompanyValue("LogsRootDir", root);
        m_shell = std::make_unique<CTestShellApp>();
        // The switch is read from this field and not from the command line given to the
        // constructor, so it is set between building the shell and Create.
        Shell().m_strProcessCommandLine = "Gallowmere.exe /SHOWEXCEPTION";
        const std::size_t mark = AppTest::LogMark();
        EXPECT_EQ(CreateShell(), E_FAIL);
        const std::string log = AppTest::LogSince(mark);
        EXPECT_THAT(log, HasSubstr("Reading m_Settings\n"));
        ASSERT_FALSE(m_system.crashReports.empty());
        // "DisableLogging" is still "1" from SetUp, yet the log is named in the report along with
        // the dump.
        EXPECT_THAT(m_system.crashReports.back(), ElementsAre(LogFilePath(root, "Simple"), MiniDumpPath()));
        EXPECT_EQ(m_system.crashReportSenders.back(), "Simple 3D Screensaver");
        EXPECT_EQ(m_system.exitCodes.back(), 1u);
        EXPECT_EQ(m_system.crashFilterInstalls, 0) << "report mode installs no crash capture";
        EXPECT_FALSE(Shell().m_Instance.HoldsMutex()) << "report mode runs beside the crashed copy";
    }
}

// The wallpaper and a screensaver run beside it write a log each: the report
// of a crash carries the log of the role that crashed (the copy of a crashed
// wallpaper is started with "/w"), even when the other wrote its own later.
TEST_F(ShellStart, ReportModeSendsTheLogOfTheRoleThatCrashed)
{
    for (const bool wallpaper : {true, false})
    {
        SCOPED_TRACE(wallpaper ? "wallpaper" : "screensaver");
        TestSupport::ScopedTempDir scratch;
        const CTestLogFolders folders(scratch.Path());
        SetCompanyValue("LogsRootDir", scratch.Path());
        const std::string crashed = scratch.File(LogBaseName("Simple", wallpaper) + ".log");
        const std::string other = scratch.File(LogBaseName("Simple", !wallpaper) + ".log");
        // With equal names the second write would replace the first file and the test would prove
        // nothing.
        ASSERT_NE(crashed, other);
        ASSERT_TRUE(TestSupport::WriteFileBytes(crashed, "the crashed run's log"));
        HANDLE older = CreateFileA(crashed.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // Two files written in quick succession can get the same time, so the crashed role's log
        // is set back explicitly. It is then clearly the older one, and choosing by time alone
        // would send the wrong log.
        const FILETIME yesterday = {0, 0x01D9A000};
        EXPECT_TRUE(SetFileTime(older, nullptr, nullptr, &yesterday));
        // Opened without sharing, so the handle must be closed before the shell looks at the file.
        CloseHandle(older);
        ASSERT_TRUE(TestSupport::WriteFileBytes(other, "the other role's log, written later"));

        // The line goes to the constructor, which takes the role from "/w", and to the process
        // field, where Create finds the report switch.
        const std::string commandLine = wallpaper ? "Demo.exe /SHOWEXCEPTION /w" : "Demo.exe /SHOWEXCEPTION";
        m_shell = std::make_unique<CTestShellApp>(commandLine);
        Shell().m_strProcessCommandLine = commandLine;
        EXPECT_EQ(CreateShell(), E_FAIL);
        ASSERT_FALSE(m_system.crashReports.empty());
        EXPECT_THAT(m_system.crashReports.back(), ElementsAre(crashed, MiniDumpPath()));
    }
}

// A crashed run whose log folder could not be used wrote its log elsewhere:
// the report carries that log, the one written last.
TEST_F(ShellStart, ReportModeSendsTheLogWhereverTheCrashedRunWroteIt)
{
    struct Case
    {
        const char* name;
        const char* root;
        const char* olderLog;
        const char* newerLog;
        const char* sent;
    };
    // The last two cases swap which place holds the newer log. In the third a log in the temporary
    // folder beats one in the root, so the time decides and not the order in which folders are
    // tried.
    const Case cases[] = {
        {"the root is a file", "file", nullptr, "appdata\\Quorvatek\\Simple.log", "appdata\\Quorvatek\\Simple.log"},
        {"an older log at the default place", "logs", "appdata\\Quorvatek\\Simple.log", "logs\\Simple.log",
         "logs\\Simple.log"},
        {"an older log in the root", "logs", "logs\\Simple.log", "temp\\Simple.log", "temp\\Simple.log"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedTempDir scratch;
        CTestLogFolders system(scratch.Path());
        // Parents come before children. The folders exist in each case, so the cases differ just
        // in the logs they hold and in the root.
        for (const char* folder : {"appdata", "appdata\\Quorvatek", "temp", "logs"})
            CreateDirectoryA(scratch.File(folder).c_str(), nullptr);
        ASSERT_TRUE(TestSupport::WriteFileBytes(scratch.File("file"), "a file"));
        for (const char* log : {c.olderLog, c.newerLog})
        {
            if (log)
            {
                ASSERT_TRUE(TestSupport::WriteFileBytes(scratch.File(log), "a run's log"));
            }
        }
        // The older log alone is set back; the newer one keeps the time of its writing. The first
        // case has no older log.
        if (c.olderLog)
        {
            HANDLE older = CreateFileA(scratch.File(c.olderLog).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
            const FILETIME yesterday = {0, 0x01D9A000};
            EXPECT_TRUE(SetFileTime(older, nullptr, nullptr, &yesterday));
            CloseHandle(older);
        }
        SetCompanyValue("LogsRootDir", scratch.File(c.root));
        m_shell = std::make_unique<CTestShellApp>();
        Shell().m_strProcessCommandLine = "Gallowmere.exe /SHOWEXCEPTION";
        EXPECT_EQ(CreateShell(), E_FAIL);
        ASSERT_FALSE(m_system.crashReports.empty());
        EXPECT_THAT(m_system.crashReports.back(), ElementsAre(scratch.File(c.sent), MiniDumpPath()));
    }
}

// ---------------------------------------------------------------- autorun delay and the settings program

TEST_F(ShellStart, WallpaperStartedAtLogonWaitsFiveSeconds)
{
    for (const bool byExplorer : {true, false})
    {
        SCOPED_TRACE(byExplorer ? "parent explorer.exe" : "another parent");
        // Each entry is a process id, its parent's id and its name. This process is given parent
        // 77, and the name of 77 is what changes between the two rounds.
        m_system.processes = {{77, 4, byExplorer ? "explorer.exe" : "cmd.exe"}, {GetCurrentProcessId(), 77, "x.exe"}};
        m_system.sleeps.clear();
        m_system.canAttachToDesktop = false;
        m_shell = std::make_unique<CTestShellApp>("Demo.exe /w");
        const std::size_t mark = AppTest::LogMark();
        // The result is ignored, because the desktop cannot be attached to and this test is about
        // the wait that comes before. The teardown below therefore asks whether a device was made.
        CreateShell();
        const bool delayed = AppTest::LogSince(mark).find("Autorun\n") != std::string::npos;
        EXPECT_EQ(delayed, byExplorer);
        // Counts the sleeps of 5000 ms alone, so shorter waits elsewhere in the start do not
        // matter.
        EXPECT_EQ(std::count(m_system.sleeps.begin(), m_system.sleeps.end(), 5000u), byExplorer ? 1 : 0);
        if (Shell().GetDevice())
            Shell().DestroyEnvironment();
        m_shell.reset();
    }
}

TEST_F(ShellStart, SettingsProgramStartsQuotedAndFallsBackToTheHelpPage)
{
    CTestShellApp& app = Shell();
    app.StartSettingsProgram(60000);
    ASSERT_EQ(m_system.startedProcesses.size(), 1u);
    const std::string& started = m_system.startedProcesses[0];
    // The program's name contains spaces; unquoted, Windows could take "Simple" as the end of the
    // path. The closing quote is checked with the ending, ahead of the arguments.
    EXPECT_EQ(started.front(), '"');
    EXPECT_THAT(started, testing::EndsWith("\\Simple 3D Screensaver.scr\" wait 60000"));
    EXPECT_THAT(m_system.shellOpens, IsEmpty());

    // ERROR_FILE_NOT_FOUND is 2, the number expected in the log. The failed start must then open
    // the help page exactly once.
    m_system.startError = ERROR_FILE_NOT_FOUND;
    const std::size_t mark = AppTest::LogMark();
    app.StartSettingsProgram(0);
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("failed (2)\n"));
    ASSERT_EQ(m_system.shellOpens.size(), 1u);
    EXPECT_THAT(m_system.shellOpens[0], testing::EndsWith("\\Simple 3D Screensaver.html"));
}

// S ends the screensaver and opens the settings program once the run is over.
TEST_F(ShellStart, SettingsKeyStartsTheSettingsProgramAfterTheRun)
{
    ASSERT_EQ(CreateShell(), S_OK);
    CTestShellApp& app = Shell();
    app.m_bFadeInShown = true;
    // Sent straight to the window procedure, so the key is handled before the next line without a
    // message loop.
    app.WindowProc(app.m_hWnd, WM_KEYDOWN, 'S', 0);
    EXPECT_TRUE(m_system.startedProcesses.empty()) << "not while the screensaver runs";
    // Run finds the end already asked for and returns; the settings program may start only after
    // that, when the device is gone and the screen is free.
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.GetDevice(), nullptr) << "the run ended through the teardown";
    ASSERT_EQ(m_system.startedProcesses.size(), 1u);
    EXPECT_THAT(m_system.startedProcesses[0], testing::EndsWith("\\Simple 3D Screensaver.scr\" wait 60000"));
}
}  // namespace
}  // namespace ShellTest
