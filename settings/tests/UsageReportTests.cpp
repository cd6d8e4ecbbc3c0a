// What the settings page's usage report tells about the machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "UsageReport.h"

using testing::ElementsAre;
using testing::Pair;

namespace
{
TEST(UsageProperties, NameEveryScreenAfterTheFirstByItsNumber)
{
    UsageEnvironment environment;
    environment.language = "de";
    environment.osVersion = "10.0.19045";
    environment.monitors = {RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}, RECT{-800, 0, 0, 600}};
    environment.country = "DE";
    environment.osLanguage = "de";
    EXPECT_THAT(BuildUsageProperties(environment),
                ElementsAre(Pair("language", "de"), Pair("os_version", "10.0.19045"), Pair("screen_count", "3"),
                            Pair("screen_size", "1920x1080"), Pair("screen_size2", "1280x1024"),
                            Pair("screen_size3", "800x600"), Pair("country", "DE"), Pair("os_language", "de")));
}

TEST(UsageProperties, LeaveOutWhatTheSystemCannotTell)
{
    UsageEnvironment environment;
    environment.language = "en";
    environment.monitors = {RECT{0, 0, 1024, 768}};
    environment.country = "";
    EXPECT_THAT(BuildUsageProperties(environment),
                ElementsAre(Pair("language", "en"), Pair("screen_count", "1"), Pair("screen_size", "1024x768"),
                            Pair("country", "")));
}

TEST(UsageSystem, TellsTheVersionAndMakesClientIds)
{
    OSVERSIONINFOEXA info{};
    ASSERT_TRUE(GetOsVersionInfo(info));
    EXPECT_EQ(info.dwOSVersionInfoSize, 156u);
    EXPECT_GE(info.dwMajorVersion, 5u);
    EXPECT_TRUE(std::regex_match(ReadOsVersionText().value_or(""), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));

    const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    const std::string first = CreateGuidText();
    EXPECT_TRUE(std::regex_match(first, guid)) << first;
    EXPECT_NE(CreateGuidText(), first);
}

TEST(UsageReport, SwitchedOffMakesNoSender)
{
    SettingsTest::ScratchSettingsRegistry registry;
    SettingsTest::CFakeSettingsSystem system;
    registry.SetVendorValue("DisableAnalytics", "0");
    system.UseDirect3D(SettingsTest::FakeAdapters(1), SettingsTest::FakeMonitors(1));
    CSettingsDlg dialog;
    ASSERT_EQ(dialog.FillMonitorsAndModes(), S_OK);
    EXPECT_EQ(SettingsUsageSender(), nullptr);
}
}  // namespace
