// The settings page's usage report: when a sender is made and with which
// identity, and the system helpers nothing else calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "Dialogs/SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "UsageReport.h"

using SettingsTest::CFakeSettingsSystem;
using SettingsTest::ScratchSettingsRegistry;
using testing::Optional;

namespace
{
class UsageReport : public testing::Test
{
protected:
    // Other tests open the dialog too and may leave their sender behind.
    void SetUp() override
    {
        SettingsUsageSender().reset();
        system.UseDirect3D(SettingsTest::FakeAdapters(3), SettingsTest::FakeMonitors(3));
    }
    void TearDown() override { SettingsUsageSender().reset(); }

    // Opening the dialog's displays starts the report.
    void OpenSettings()
    {
        CSettingsDlg dialog;
        ASSERT_EQ(dialog.FillMonitorsAndModes(), S_OK);
    }

    ScratchSettingsRegistry registry;
    CFakeSettingsSystem system;
};

TEST_F(UsageReport, SwitchedOffCountsNoSessionAndMakesNoSender)
{
    registry.SetVendorValue("DisableAnalytics", "0");
    OpenSettings();
    EXPECT_EQ(SettingsUsageSender(), nullptr);
    EXPECT_EQ(registry.VendorValue("SessionCount"), std::nullopt);
    EXPECT_EQ(registry.VendorValue("ClientGuid"), std::nullopt);
}

TEST_F(UsageReport, AnEmptyClientIdMakesNoSender)
{
    registry.SetVendorValue("ClientGuid", "");
    OpenSettings();
    EXPECT_EQ(SettingsUsageSender(), nullptr);
    EXPECT_EQ(registry.VendorValue("SessionCount"), std::nullopt);
}

TEST_F(UsageReport, EachOpeningCountsASessionOfOneIdentity)
{
    registry.SetVendorValue("SessionCount", "41");
    OpenSettings();
    ASSERT_NE(SettingsUsageSender(), nullptr);
    EXPECT_EQ(SettingsUsageSender()->GetSessionCount(), 42);
    EXPECT_THAT(registry.VendorValue("SessionCount"), Optional(std::string("42")));
    const std::optional<std::string> id = registry.VendorValue("ClientGuid");
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(SettingsUsageSender()->GetBaseQuery().find("&cid=" + *id), std::string::npos);
    // The screen it reports is the primary one, the language the dialog's.
    EXPECT_NE(SettingsUsageSender()->GetBaseQuery().find("&ul=en"), std::string::npos);
    // No endpoint is configured: nothing leaves the process.
    EXPECT_FALSE(SettingsUsageSender()->IsSending());

    OpenSettings();
    EXPECT_THAT(registry.VendorValue("SessionCount"), Optional(std::string("43")));
    EXPECT_EQ(registry.VendorValue("ClientGuid"), id);
}

TEST(UsageSystem, TellsTheVersionAndMakesClientIds)
{
    OSVERSIONINFOEXA info{};
    ASSERT_TRUE(GetOsVersionInfo(info));
    EXPECT_EQ(info.dwOSVersionInfoSize, 156u);
    EXPECT_GE(info.dwMajorVersion, 5u);

    const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    const std::string first = CreateGuidText();
    EXPECT_TRUE(std::regex_match(first, guid)) << first;
    EXPECT_NE(CreateGuidText(), first);
}
}  // namespace
