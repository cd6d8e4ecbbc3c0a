// Settings and defaults from the test's registry key, the reload, a settings
// key nested far too deep, the raw values of the maker's key in each form
// they come in, the display mode per adapter on fake enumeration records,
// windowed start, the language of the on-screen texts and the data-file
// search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "D3DApplication/Shell/CrashHooks.h"
#include "LogCapture.h"
#include "Report/CrashRelaunch.h"
#include "ShellTestSupport.h"
#include "System/NestedRegistryKeys.h"
#include "TestPaths.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"
#include "Utils/TextEncoding.h"

using testing::HasSubstr;

namespace ShellTest
{
namespace
{
// Shell() builds the application on first use and the settings are read separately, so a test can
// write registry values, call ReadSettings or CreateShell, and then look at the result through
// Setting. A stored value starts with its type: "2: 80" is the whole number 80 and "3: de" the
// text de.
class ShellSettings : public ShellFixture
{
protected:
    int Setting(const std::string& name) { return Shell().Settings().GetValue(name).GetInt(); }
};

TEST_F(ShellSettings, DefaultsStayWhenTheKeyIsMissing)
{
    const std::size_t mark = AppTest::LogMark();
    // A missing key is no failure: the call still returns S_OK, and the log carries the warning.
    EXPECT_EQ(Shell().ReadSettings(), S_OK);
    const std::string log = AppTest::LogSince(mark);
    EXPECT_THAT(log, HasSubstr("Reading m_Settings\n"));
    EXPECT_THAT(log, HasSubstr("Warning: Can't load m_Settings!\n"));
    const std::pair<const char*, int> defaults[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},         {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1},   {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},            {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},           {"HighQualityTextures", 1},
    };
    for (const auto& [name, value] : defaults)
    {
        // The type is checked apart from the number, because the code that uses these settings
        // reads them as whole numbers.
        EXPECT_TRUE(Shell().Settings().HasValue(name, NodeValue::TypeInt)) << name;
        EXPECT_EQ(Setting(name), value) << name;
    }
}

// Every reading starts again from the defaults: what the registry no longer
// holds, and what the program changed at run time, comes back.
TEST_F(ShellSettings, ReloadStartsFromTheDefaultsAndOverlaysTheRegistry)
{
    SetSetting("GammaControl", "2: 80");
    SetSetting("DisableSound", "2: 0");
    SetSetting("Language", "3: de");
    Shell().ReadSettings();
    EXPECT_EQ(Setting("GammaControl"), 80);
    EXPECT_EQ(Shell().Settings().GetValue("Language").GetString(), "de");

    // This changes the value in memory, while the registry still holds 0. The next reading has to
    // bring the 0 back.
    Shell().Settings().GetValue("DisableSound") = NodeValue(1);
    RegDeleteKeyValueA(HKEY_CURRENT_USER, SettingsKeyPath().c_str(), "GammaControl");
    const std::size_t mark = AppTest::LogMark();
    Shell().ReadSettings();
    // GammaControl goes from 80 to the default 50, since its registry value is gone. An overlay on
    // the old tree without a fresh start would have kept the 80.
    EXPECT_EQ(Setting("GammaControl"), 50);
    EXPECT_EQ(Setting("DisableSound"), 0);
    EXPECT_THAT(AppTest::LogSince(mark), testing::Not(HasSubstr("Warning")));
}

TEST_F(ShellSettings, ReloadMessageReadsTheSettingsAgain)
{
    // The window has to exist, because the request to reload arrives as a message to it.
    ASSERT_EQ(CreateShell(), S_OK);
    SetSetting("GammaControl", "2: 70");
    // SendMessage returns after the window procedure has run, so the new value can be checked on
    // the next line without pumping messages.
    SendMessageA(Shell().m_hWnd, Shell().m_uReloadMessage, 0, 0);
    EXPECT_EQ(Setting("GammaControl"), 70);
}

// A start reads the settings once, so a refused value is named once; each
// reload message reads them again, on purpose.
TEST_F(ShellSettings, AStartReadsTheSettingsOnceAndEachReloadOnceMore)
{
    SetSetting("GammaControl", "2: abc");
    // The mark is set once and used for both looks at the log, so the counts add up: 1 after the
    // start and 2 after the reload.
    const std::size_t mark = AppTest::LogMark();
    ASSERT_EQ(CreateShell(), S_OK);
    const std::string refused = "Setting GammaControl ignored: \"2: abc\" is not a whole number";
    std::string log = AppTest::LogSince(mark);
    EXPECT_EQ(TestSupport::CountOf(log, "Reading m_Settings\n"), 1u);
    EXPECT_EQ(TestSupport::CountOf(log, refused), 1u);
    // The refused text leaves the default in place.
    EXPECT_EQ(Setting("GammaControl"), 50);
    SendMessageA(Shell().m_hWnd, Shell().m_uReloadMessage, 0, 0);
    log = AppTest::LogSince(mark);
    EXPECT_EQ(TestSupport::CountOf(log, "Reading m_Settings\n"), 2u);
    EXPECT_EQ(TestSupport::CountOf(log, refused), 2u);
}

// The day of the last crash report, which the crash path keeps in the
// settings key as a raw text, is the program's own value: the settings pass
// over it without a line, and it stays where it is.
TEST_F(ShellSettings, TheDayOfTheLastCrashReportIsPassedOverWithoutALine)
{
    ASSERT_EQ(CreateShell(), S_OK);
    StoreErrorReportDate();
    DWORD type = REG_NONE;
    std::string day;
    ASSERT_TRUE(m_key.GetRaw(kLastErrorReportTime, day, &type, "Simple 3D Screensaver"));
    // A plain text without the type prefix of the other settings. Read as a setting it would be
    // refused and logged, which is why it has to be left out by name.
    ASSERT_EQ(type, DWORD(REG_SZ));
    const std::size_t mark = AppTest::LogMark();
    SendMessageA(Shell().m_hWnd, Shell().m_uReloadMessage, 0, 0);
    const std::string log = AppTest::LogSince(mark);
    // Shows that the reload did take place. Without it the missing line about the date would prove
    // nothing.
    EXPECT_THAT(log, HasSubstr("Reading m_Settings\n"));
    EXPECT_THAT(log, testing::Not(HasSubstr(kLastErrorReportTime)));
    std::string kept;
    ASSERT_TRUE(m_key.GetRaw(kLastErrorReportTime, kept, nullptr, "Simple 3D Screensaver"));
    EXPECT_EQ(kept, day);
}

// Keys nested hundreds of levels below the settings key once overflowed the
// stack at "Reading m_Settings"; now the start goes on with what lies within
// reach, and the log says what was skipped.
TEST_F(ShellSettings, ASettingsKeyNestedTooDeepIsSkippedAndTheStartGoesOn)
{
    SetSetting("GammaControl", "2: 80");
    // A thousand levels are asked for, but the registry has a depth limit of its own, so the
    // number really made is returned and used for the clean-up. 400 is enough to go far beyond the
    // 16 levels that are read.
    const unsigned made = TestSupport::MakeNestedKeys(m_key.Hive(), SettingsKeyPath(), 1000);
    ASSERT_GE(made, 400u);
    const std::size_t mark = AppTest::LogMark();
    ASSERT_EQ(CreateShell(), S_OK);
    EXPECT_EQ(Setting("GammaControl"), 80);
    const std::string log = AppTest::LogSince(mark);
    // The count is 1 although hundreds of keys lie below: the walk stops at the first key that is
    // too deep and does not count what is under it.
    EXPECT_THAT(log, HasSubstr("Warning: 1 settings keys or values nested deeper than 16 levels skipped\n"));
    EXPECT_THAT(log, testing::Not(HasSubstr("Warning: Can't load m_Settings!")));
    TestSupport::DeleteNestedKeys(m_key.Hive(), SettingsKeyPath(), made);
}

// Every raw value of the maker's key in the forms a person may give it: what
// the program then uses, and whether a line tells that the value was refused.
TEST_F(ShellSettings, RawValuesAreReadInEveryPlainFormAndRefusalsAreLogged)
{
    // The length is given because the data contains zero bytes, at which a plain literal would
    // end. A REG_DWORD is stored with the lowest byte first, so 0x28 in front makes 40.
    const std::string dword1("\x01\0\0\0", 4);
    const std::string dword0("\0\0\0\0", 4);
    const std::string dword40("\x28\0\0\0", 4);
    const std::string dwordMax("\xFF\xFF\xFF\xFF", 4);
    const std::string multi("1\0\0", 3);
    struct Case
    {
        const char* name;
        DWORD type;  // REG_NONE: the value is missing
        std::string data;
        std::string used;
        // The log line's text after "Setting <name> "; empty: no such line.
        std::string line;
    };
    // A refused value has the same effect as a missing one: the frame-rate display stays off,
    // vertical sync on and the limit at 30. The line breaks in the "maybe" text are logged as
    // question marks, so a value cannot start a log line of its own. A limit above 1000 is used
    // after capping, but still gets a line.
    const Case cases[] = {
        {"EnableShowFPS", REG_NONE, "", "off", ""},
        {"EnableShowFPS", REG_SZ, "1", "on", ""},
        {"EnableShowFPS", REG_SZ, "01", "on", ""},
        {"EnableShowFPS", REG_SZ, "true", "on", ""},
        {"EnableShowFPS", REG_SZ, "Yes", "on", ""},
        {"EnableShowFPS", REG_SZ, "false", "off", ""},
        {"EnableShowFPS", REG_DWORD, dword1, "on", ""},
        {"EnableShowFPS", REG_DWORD, dword0, "off", ""},
        {"EnableShowFPS", REG_SZ, "maybe\r\nforged line", "off",
         "ignored: \"maybe??forged line\" is no switch (1 or 0, true or false, yes or no, on or off)"},
        {"EnableShowFPS", REG_BINARY, "\x01", "off",
         "ignored: a REG_BINARY value, where a text or a REG_DWORD is expected"},
        {"EnableVSync", REG_NONE, "", "on", ""},
        {"EnableVSync", REG_DWORD, dword0, "off", ""},
        {"EnableVSync", REG_SZ, "OFF", "off", ""},
        {"EnableVSync", REG_SZ, "1", "on", ""},
        {"EnableVSync", REG_SZ, "sometimes", "on", "ignored: \"sometimes\" is no switch"},
        {"EnableVideoRecording", REG_DWORD, dword1, "on", ""},
        {"EnableVideoRecording", REG_SZ, "true", "on", ""},
        {"EnableVideoRecording", REG_SZ, "0", "off", ""},
        {"DisableLogging", REG_DWORD, dword1, "no log", ""},
        {"DisableLogging", REG_SZ, "01", "no log", ""},
        {"DisableLogging", REG_SZ, "true", "no log", ""},
        {"DisableLogging", REG_SZ, "0", "log", ""},
        {"DisableLogging", REG_DWORD, dword0, "log", ""},
        {"DisableLogging", REG_MULTI_SZ, multi, "log",
         "ignored: a REG_MULTI_SZ value, where a text or a REG_DWORD is expected"},
        {"LogsRootDir", REG_SZ, "<folder>", "<folder>Simple.log", ""},
        {"LogsRootDir", REG_EXPAND_SZ, "%GALLOWMERE_SHELL_LOGS%", "<folder>Simple.log", ""},
        {"LogsRootDir", REG_DWORD, dword1, LogFilePath("", "Simple"),
         "ignored: a REG_DWORD value, where a text is expected"},
        {"CustomFPSLimit", REG_NONE, "", "30.0", ""},
        {"CustomFPSLimit", REG_SZ, "40", "40.0", ""},
        {"CustomFPSLimit", REG_DWORD, dword40, "40.0", ""},
        {"CustomFPSLimit", REG_SZ, "0", "30.0", ""},
        {"CustomFPSLimit", REG_SZ, "2147483648", "1000.0",
         "2147483648 is above 1000 frames per second: 1000 is used"},
        {"CustomFPSLimit", REG_DWORD, dwordMax, "1000.0", "4294967295 is above 1000 frames per second"},
        {"CustomFPSLimit", REG_SZ, "12.5", "30.0", "ignored: \"12.5\" is not a whole number"},
        {"CustomFPSLimit", REG_BINARY, "40", "30.0", "ignored: a REG_BINARY value"},
    };
    const char* const names[] = {"EnableShowFPS", "EnableVSync",   "EnableVideoRecording",
                                 "DisableLogging", "LogsRootDir", "CustomFPSLimit"};
    // Puts the temporary folder in place of the marker, which is 8 characters long. The folder's
    // path ends with a backslash, so the file name can follow directly.
    const auto replaceFolder = [](std::string text, const std::string& folder) {
        const std::size_t at = text.find("<folder>");
        return at == std::string::npos ? text : text.replace(at, 8, folder);
    };
    for (const Case& c : cases)
    {
        // A new folder for each case, so that a log file found in it was written by this case.
        TestSupport::ScopedTempDir folder;
        const std::string data = replaceFolder(c.data, folder.Path());
        std::string shown;
        // Bytes outside printable ASCII are shown as hex in the trace. The byte is taken as
        // unsigned, since 0xFF as a signed char would be negative and print wrongly.
        for (unsigned char byte : data)
            shown += byte >= 0x20 && byte < 0x7F ? std::string(1, char(byte)) : FormatString("\\x%02X", byte);
        SCOPED_TRACE(std::string(c.name) + " " + RegistryTypeName(c.type) + " \"" + shown + "\"");
        SetEnvironmentVariableA("GALLOWMERE_SHELL_LOGS", folder.Path().c_str());
        // Removes the six values before each case, so that the one under test is the only one that
        // differs from the defaults, apart from the helper value set next.
        for (const char* name : names)
            RegDeleteKeyValueA(m_key.Hive(), m_key.Path().c_str(), name);
        const std::string name = c.name;
        // To see whether a log was written, its folder has to be known. The other cases switch the
        // log off, except those about the folder itself, where the log has to open.
        if (name == "DisableLogging")
            SetCompanyValue("LogsRootDir", folder.Path());
        else if (name != "LogsRootDir")
            SetCompanyValue("DisableLogging", "1");
        if (c.type != REG_NONE)
        {
            ASSERT_TRUE(m_key.SetRaw(c.name, c.type, data));
        }

        const std::size_t mark = AppTest::LogMark();
        std::string used;
        // These three switches take effect in the constructor and in the hotkey list, so no window
        // or device is needed. The remaining values show only after a full start.
        if (name == "EnableShowFPS" || name == "EnableVSync" || name == "EnableVideoRecording")
        {
            CTestShellApp app("Demo.exe");
            app.AddDefaultHotkeys();
            bool on = name == "EnableShowFPS" ? !app.m_bFPSHotkeyOff : app.m_bVSync;
            // Video recording is seen through its hotkey: F9 comes last in the list when it is
            // enabled.
            if (name == "EnableVideoRecording")
                on = !app.m_Hotkeys.empty() && app.m_Hotkeys.back().keyText == "F9";
            used = on ? "on" : "off";
        }
        else
        {
            m_shell = std::make_unique<CTestShellApp>();
            ASSERT_EQ(CreateShell(), S_OK);
            if (name == "CustomFPSLimit")
                used = FormatString("%.1f", Shell().m_fFrameRateCap);
            else if (name == "DisableLogging")
                used = GetFileAttributesA(folder.File("Simple.log").c_str()) != INVALID_FILE_ATTRIBUTES ? "log"
                                                                                                    : "no log";
            else
                used = GetMainLog().GetName();
            // The log may lie in this case's temporary folder. It has to be closed before the
            // folder is removed at the end of the round.
            GetMainLog().Close();
            Shell().DestroyEnvironment();
            m_shell.reset();
        }
        EXPECT_EQ(used, replaceFolder(c.used, folder.Path()));
        // The lines about this value, not the whole start-up's log.
        std::string lines;
        const std::string prefix = "Setting " + name + " ";
        std::istringstream log(AppTest::LogSince(mark));
        for (std::string line; std::getline(log, line);)
        {
            // Matching the name together with "Setting " in front keeps out the other lines of a
            // full start, so an empty result really means that nothing was said about this value.
            if (line.find(prefix) != std::string::npos)
                lines += line + "\n";
        }
        if (c.line.empty())
            EXPECT_EQ(lines, "");
        else
            EXPECT_THAT(lines, HasSubstr(prefix + c.line));
    }
    // A null value removes the variable from the process, so later tests do not see it.
    SetEnvironmentVariableA("GALLOWMERE_SHELL_LOGS", nullptr);
}

// A folder in any script reaches the program whole: the text comes from the
// wide registry call as UTF-8, not through the ANSI code page.
TEST_F(ShellSettings, RawTextsKeepEveryScript)
{
    // Japanese and Cyrillic in one path: no single ANSI code page of Windows holds both, so a
    // detour through one would lose part of the text.
    const std::wstring folder = L"C:\\\u65e5\u672c\u8a9e\\\u0416\u0443\u0440\u043d\u0430\u043b";
    // The size is in bytes and includes the closing zero: characters plus one, times the size of
    // wchar_t.
    ASSERT_EQ(RegSetKeyValueW(m_key.Hive(), Utf8ToWide(m_key.Path()).c_str(), L"LogsRootDir", REG_SZ, folder.c_str(),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadCompanyValue("LogsRootDir"), WideToUtf8(folder));
}

TEST_F(ShellSettings, GraphicsQualityLeftFromAnEarlierReadingIsLogged)
{
    SetSetting("GraphicsQuality", "2: 3");
    Shell().ReadSettings();
    std::size_t mark = AppTest::LogMark();
    // The second reading is the one checked: the line appears when the value is already there from
    // a reading before. The later start then logs that the same value is applied.
    Shell().ReadSettings();
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("Autodetected graphics quality: 3\n"));
    mark = AppTest::LogMark();
    ASSERT_EQ(CreateShell(), S_OK);
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("Setting graphics quality: 3\n"));
}

TEST_F(ShellSettings, DisplayModePerAdapterWithThePlainNameAsFallback)
{
    TestSupport::FakeDirect3DOptions options;
    for (const char* name : {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"})
    {
        options.adapters.push_back(AppTest::MakeAdapter(name, {Mode(640, 480), Mode(800, 600), Mode(1024, 768)}));
        options.adapters.back().currentMode = Mode(1024, 768);
    }
    // The options come with an adapter of their own at the front. Removing it leaves exactly the
    // three made here, so the index matches the order of the names.
    options.adapters.erase(options.adapters.begin());
    UseDirect3D(options);

    struct Case
    {
        const char* name;
        const char* commandLine;
        std::vector<std::pair<const char*, const char*>> settings;
        std::vector<std::pair<UINT, UINT>> sizes;
    };
    // A name with the adapter's number goes before the plain one. In the second case adapter 1
    // gets 640x480 while 0 and 2 keep 800x600. Its format has no numbered value, so the plain one
    // is used: the fallback works value by value.
    const Case cases[] = {
        {"plain name for every adapter",
         "Demo.exe",
         {{"UseDesktopRes", "2: 0"}, {"ModeWidth", "2: 800"}, {"ModeHeight", "2: 600"}, {"ModeFormat", "2: 22"}},
         {{800, 600}, {800, 600}, {800, 600}}},
        {"adapter 1 overrides",
         "Demo.exe",
         {{"UseDesktopRes", "2: 0"}, {"ModeWidth", "2: 800"}, {"ModeHeight", "2: 600"}, {"ModeFormat", "2: 22"},
          {"ModeWidth1", "2: 640"}, {"ModeHeight1", "2: 480"}},
         {{800, 600}, {640, 480}, {800, 600}}},
        {"desktop resolution", "Demo.exe", {{"UseDesktopRes", "2: 1"}, {"ModeWidth", "2: 800"}},
         {{1024, 768}, {1024, 768}, {1024, 768}}},
        {"wallpaper takes the desktop", "Demo.exe /w",
         {{"UseDesktopRes", "2: 0"}, {"ModeWidth", "2: 800"}, {"ModeHeight", "2: 600"}, {"ModeFormat", "2: 22"}},
         {{1024, 768}, {1024, 768}, {1024, 768}}},
        {"unknown mode gives the desktop's", "Demo.exe",
         {{"UseDesktopRes", "2: 0"}, {"ModeWidth", "2: 1600"}, {"ModeHeight", "2: 1200"}, {"ModeFormat", "2: 22"}},
         {{1024, 768}, {1024, 768}, {1024, 768}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath().c_str());
        for (const auto& [name, value] : c.settings)
            SetSetting(name, value);
        CTestShellApp app(c.commandLine);
        app.m_pD3D = Direct3D();
        // The application gets a reference of its own to the shared Direct3D object, so that
        // releasing it does not take away the one the fixture holds.
        app.m_pD3D->AddRef();
        ASSERT_EQ(app.EnumerateAdapters(), S_OK);
        ASSERT_EQ(app.m_dwNumAdapters, 3u);
        // The mode is chosen from the enumerated list by the stored settings, so both steps have
        // to come before ChooseAdapterDisplayMode.
        app.ReadSettings();
        for (UINT adapter = 0; adapter < 3; ++adapter)
        {
            app.ChooseAdapterDisplayMode(adapter);
            const DeviceRecord& device = app.m_Adapters[adapter].devices[0];
            // currentMode is an index into the device's own list of modes and not a mode itself.
            const DisplayModeRecord& mode = device.modes[device.currentMode];
            EXPECT_EQ(std::make_pair(mode.width, mode.height), c.sizes[adapter]) << "adapter " << adapter;
        }
    }
}

// One bad value of a stored mode gives the desktop's mode, not the adapter's
// first (a small 16-bit one), and the log says so.
TEST_F(ShellSettings, ABadStoredModeGivesTheDesktopMode)
{
    struct Case
    {
        const char* name;
        const char* value;
        bool offered;
    };
    // One of the four stored values is spoilt in each row. "3: 800" has the right digits but is a
    // text and not a number, so it does not count. The last row is the counter-check: format 23 is
    // offered, and 800x600 is then really taken.
    const Case cases[] = {
        {"ModeWidth", "2: 801", false},        {"ModeWidth", "2: -1", false},
        {"ModeWidth", "3: 800", false},        {"ModeHeight", "2: 0", false},
        {"ModeHeight", "2: 2147483647", false}, {"ModeFormat", "2: 0", false},
        {"ModeFormat", "2: -2147483648", false}, {"ModeFormat", "2: 21", false},
        {"ModeFormat", "2: 23", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath().c_str());
        const std::pair<const char*, const char*> stored[] = {
            {"UseDesktopRes", "2: 0"}, {"ModeWidth", "2: 800"}, {"ModeHeight", "2: 600"}, {"ModeFormat", "2: 22"}};
        // The other three values stay good, so a fallback to the desktop can come from the
        // replaced one alone.
        for (const auto& [name, value] : stored)
            SetSetting(name, std::string(name) == c.name ? c.value : value);
        CTestShellApp app;
        app.m_pD3D = Direct3D();
        app.m_pD3D->AddRef();
        ASSERT_EQ(app.EnumerateAdapters(), S_OK);
        app.ReadSettings();
        const std::size_t mark = AppTest::LogMark();
        app.ChooseAdapterDisplayMode(0);

        const DeviceRecord& device = app.m_Adapters[0].devices[0];
        const DisplayModeRecord& mode = device.modes[device.currentMode];
        const std::string log = AppTest::LogSince(mark);
        if (c.offered)
        {
            EXPECT_EQ(std::make_tuple(mode.width, mode.height, mode.format), std::make_tuple(800u, 600u, D3DFMT_R5G6B5));
            EXPECT_THAT(log, HasSubstr("Setting video mode: 800x600xD3DFMT_R5G6B5\n"));
            continue;
        }
        // The format is compared as well, because a 16-bit mode of the same size would otherwise
        // pass for the desktop's.
        EXPECT_EQ(std::make_tuple(mode.width, mode.height, mode.format),
                  std::make_tuple(1024u, 768u, D3DFMT_X8R8G8B8));
        EXPECT_THAT(log, HasSubstr(" is not offered: using the desktop resolution\n"));
        EXPECT_THAT(log, HasSubstr("Setting desktop resolution: 1024x768xD3DFMT_X8R8G8B8\n"));
    }
}

TEST_F(ShellSettings, WallpaperIsAlwaysWindowed)
{
    struct Case
    {
        const char* commandLine;
        float windowedTuning;
        bool windowed;
    };
    // The second row shows that a window can also be asked for through the tuning value. The log
    // line belongs to the wallpaper alone, so it must be missing there although the result is
    // windowed too.
    const Case cases[] = {{"Demo.exe", 0.0f, false}, {"Demo.exe", 1.0f, true}, {"Demo.exe /w", 0.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commandLine);
        CTestShellApp app(c.commandLine);
        *app.Tuning().GetValue("Windowed", 0.0f) = c.windowedTuning;
        const std::size_t mark = AppTest::LogMark();
        EXPECT_EQ(app.ChooseInitialSettings(), S_OK);
        EXPECT_EQ(app.m_bWindowed, c.windowed);
        EXPECT_EQ(AppTest::LogSince(mark).find("Switching to windowed mode") != std::string::npos,
                  app.IsWallpaperMode());
    }
}

TEST_F(ShellSettings, TextsFollowTheLanguageOfTheFirstTranslation)
{
    SetSetting("Language", "3: de");
    CTestShellApp& app = Shell();
    EXPECT_EQ(app.GetLanguage(), "de");
    // This first translation fixes the language of the texts. GetLanguage goes on following the
    // registry, which is why it returns fr below while the text stays German.
    const std::string german = app.TranslateText("- Help");
    EXPECT_NE(german, "- Help");
    SetSetting("Language", "3: fr");
    EXPECT_EQ(app.GetLanguage(), "fr");
    EXPECT_EQ(app.TranslateText("- Help"), german) << "the language is chosen once";
    // The translations are one shared object. Without going back to English, later tests would get
    // German texts.
    CLocalization::Instance().SelectLanguage("en");
}

TEST_F(ShellSettings, DataFilesBesideTheProgramOrUnderTheInstallationFolder)
{
    TestSupport::ScopedTempDir folder;
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("clock.sss"), "pack"));
    CTestShellApp& app = Shell();
    app.m_strApplicationId = "clock";
    // A missing ordinary file just gives an empty path. The end of the program is reserved for a
    // missing scene pack, and the last check makes sure that none was asked for here.
    EXPECT_EQ(app.FindDataFile("no such file.sss"), "");

    // The closing backslash is cut off to show that the search adds one itself. The paths expected
    // below have it again.
    SetSetting("AppPath", folder.Path().substr(0, folder.Path().size() - 1));
    EXPECT_EQ(app.FindDataFile("clock.sss"), folder.Path() + "clock.sss");
    EXPECT_EQ(app.GetScenePackFolder(), folder.Path());
    EXPECT_TRUE(m_system.exitCodes.empty());
}

// Without the pack the program starts a copy of itself that tells the user,
// and ends with a code of its own (1 is a crash's), whether that copy
// started or not; the log says why.
TEST_F(ShellSettings, MissingScenePackStartsTheResourceBoxAndEndsWithItsOwnCode)
{
    for (const bool starts : {true, false})
    {
        SCOPED_TRACE(starts ? "the copy starts" : "the copy does not start");
        m_system.startedProcesses.clear();
        m_system.exitCodes.clear();
        // The fake system returns this as the result of starting a process, so both outcomes can
        // be played through without starting anything.
        m_system.startError = starts ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        // A new shell for each round, so that nothing found or remembered in the first one is used
        // in the second.
        m_shell.reset();
        Shell().m_strApplicationId = "nowhere-to-be-found";
        const std::size_t mark = AppTest::LogMark();
        // The fake system writes down the exit code instead of ending the process, so the call
        // comes back here with an empty folder.
        EXPECT_EQ(Shell().GetScenePackFolder(), "");
        ASSERT_EQ(m_system.startedProcesses.size(), 1u);
        EXPECT_THAT(m_system.startedProcesses[0], HasSubstr(".exe\" /SHOWNORES wait 0"));
        // Exactly one exit with the code of its own, in both rounds: a copy that fails to start
        // neither changes the code nor adds a second exit.
        EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(kExitNoDataFile));
        const std::string log = AppTest::LogSince(mark);
        EXPECT_THAT(log, HasSubstr("ERROR: Can't find external SSS file\n"));
        EXPECT_THAT(log, HasSubstr("Start-up failed: exiting with code 14\n"));
        // The extra line is expected only when the copy did not start. Otherwise the user has been
        // told, and the line would mislead.
        EXPECT_EQ(log.find("could not be shown") != std::string::npos, !starts);
    }
}
}  // namespace
}  // namespace ShellTest
