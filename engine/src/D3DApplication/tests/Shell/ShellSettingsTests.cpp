// Settings and defaults from the test's registry key, the reload, a settings
// key nested far too deep, the display mode per adapter on fake enumeration
// records, windowed start, the language of the on-screen texts and the
// data-file search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ShellTestSupport.h"
#include "System/NestedRegistryKeys.h"
#include "TestPaths.h"
#include "Utils/Localization.h"

using testing::HasSubstr;

namespace ShellTest
{
namespace
{
class ShellSettings : public ShellFixture
{
protected:
    int Setting(const std::string& name) { return Shell().Settings().GetValue(name).GetInt(); }
};

TEST_F(ShellSettings, DefaultsStayWhenTheKeyIsMissing)
{
    const std::size_t mark = AppTest::LogMark();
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

    Shell().Settings().GetValue("DisableSound") = NodeValue(1);
    RegDeleteKeyValueA(HKEY_CURRENT_USER, SettingsKeyPath().c_str(), "GammaControl");
    const std::size_t mark = AppTest::LogMark();
    Shell().ReadSettings();
    EXPECT_EQ(Setting("GammaControl"), 50);
    EXPECT_EQ(Setting("DisableSound"), 0);
    EXPECT_THAT(AppTest::LogSince(mark), testing::Not(HasSubstr("Warning")));
}

TEST_F(ShellSettings, ReloadMessageReadsTheSettingsAgain)
{
    ASSERT_EQ(CreateShell(), S_OK);
    SetSetting("GammaControl", "2: 70");
    SendMessageA(Shell().m_hWnd, Shell().m_uReloadMessage, 0, 0);
    EXPECT_EQ(Setting("GammaControl"), 70);
}

// Keys nested hundreds of levels below the settings key once overflowed the
// stack at "Reading m_Settings"; now the start goes on with what lies within
// reach, and the log says what was skipped.
TEST_F(ShellSettings, ASettingsKeyNestedTooDeepIsSkippedAndTheStartGoesOn)
{
    SetSetting("GammaControl", "2: 80");
    const unsigned made = TestSupport::MakeNestedKeys(m_key.Hive(), SettingsKeyPath(), 1000);
    ASSERT_GE(made, 400u);
    const std::size_t mark = AppTest::LogMark();
    ASSERT_EQ(CreateShell(), S_OK);
    EXPECT_EQ(Setting("GammaControl"), 80);
    const std::string log = AppTest::LogSince(mark);
    EXPECT_THAT(log, HasSubstr("Warning: 1 settings keys or values nested deeper than 16 levels skipped\n"));
    EXPECT_THAT(log, testing::Not(HasSubstr("Warning: Can't load m_Settings!")));
    TestSupport::DeleteNestedKeys(m_key.Hive(), SettingsKeyPath(), made);
}

TEST_F(ShellSettings, GraphicsQualityLeftFromAnEarlierReadingIsLogged)
{
    SetSetting("GraphicsQuality", "2: 3");
    Shell().ReadSettings();
    std::size_t mark = AppTest::LogMark();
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
    options.adapters.erase(options.adapters.begin());
    UseDirect3D(options);

    struct Case
    {
        const char* name;
        const char* commandLine;
        std::vector<std::pair<const char*, const char*>> settings;
        std::vector<std::pair<UINT, UINT>> sizes;
    };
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
        app.m_pD3D->AddRef();
        ASSERT_EQ(app.EnumerateAdapters(), S_OK);
        ASSERT_EQ(app.m_dwNumAdapters, 3u);
        app.ReadSettings();
        for (UINT adapter = 0; adapter < 3; ++adapter)
        {
            app.ChooseAdapterDisplayMode(adapter);
            const DeviceRecord& device = app.m_Adapters[adapter].devices[0];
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
    const std::string german = app.TranslateText("- Help");
    EXPECT_NE(german, "- Help");
    SetSetting("Language", "3: fr");
    EXPECT_EQ(app.GetLanguage(), "fr");
    EXPECT_EQ(app.TranslateText("- Help"), german) << "the language is chosen once";
    CLocalization::Instance().SelectLanguage("en");
}

TEST_F(ShellSettings, DataFilesBesideTheProgramOrUnderTheInstallationFolder)
{
    TestSupport::ScopedTempDir folder;
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("clock.sss"), "pack"));
    CTestShellApp& app = Shell();
    app.m_strApplicationId = "clock";
    EXPECT_EQ(app.FindDataFile("no such file.sss"), "");

    SetSetting("AppPath", folder.Path().substr(0, folder.Path().size() - 1));
    EXPECT_EQ(app.FindDataFile("clock.sss"), folder.Path() + "clock.sss");
    EXPECT_EQ(app.GetScenePackFolder(), folder.Path());
    EXPECT_TRUE(m_system.exitCodes.empty());
}

// Without the pack the program starts a copy of itself that tells the user,
// and ends.
TEST_F(ShellSettings, MissingScenePackStartsTheResourceBox)
{
    Shell().m_strApplicationId = "nowhere-to-be-found";
    EXPECT_EQ(Shell().GetScenePackFolder(), "");
    ASSERT_EQ(m_system.startedProcesses.size(), 1u);
    EXPECT_THAT(m_system.startedProcesses[0], HasSubstr(".exe\" /SHOWNORES wait 0"));
    EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(1u));
}
}  // namespace
}  // namespace ShellTest
