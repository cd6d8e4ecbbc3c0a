/*
 * Checks the properties that describe the program and the system in usage statistics. Text helpers
 * are compared with fixed results, while values read from the running system are matched by shape,
 * since they differ between machines. The screen test sends an event through a recording transport
 * and inspects the logged query.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "RecordingTransport.h"
#include "Report/UsageProperties.h"

namespace
{
using testing::HasSubstr;

TEST(UsageProperties, TheVersionTakesTheBuildHashAfterItsLastUnderscore)
{
    // With no underscore the whole hash is used; with nothing after the last one, the version ends
    // in its dot.
    const std::pair<const char*, const char*> cases[] = {
        {"abc_12f", "1.4.12f"},
        {"a_b_c9", "1.4.c9"},
        {"12f", "1.4.12f"},
        {"", "1.4."},
        {"trailing_", "1.4."},
    };
    for (const auto& [hash, version] : cases)
        EXPECT_EQ(UsageAppVersion("1.4", hash), version) << hash;
    EXPECT_EQ(UsageAppName("Night Owl  Clock"), "Night_Owl__Clock");
}

TEST(UsageProperties, TheSystemDescribesItself)
{
    const auto version = OsVersionText();
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(std::regex_match(*version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << *version;
    // The country and the language may be absent, which passes.
    if (const auto country = UserCountryCode())
    {
        EXPECT_TRUE(std::regex_match(*country, std::regex("[A-Z]{2}"))) << *country;
    }
    if (const auto language = UserInterfaceLanguage())
    {
        EXPECT_TRUE(std::regex_match(*language, std::regex("[a-z]{2,3}"))) << *language;
    }
    EXPECT_FALSE(GetWindowsVersionText().empty());
}

TEST(UsageProperties, ScreensAreCountedAndSizedFromOne)
{
    auto log = std::make_shared<ReportTest::TransportLog>();
    GoogleAnalytics4 sender(1, false, "CID", ReportTest::RecordingOptions(log));
    SetSystemUserProperties(sender, {{1920, 1080}, {1280, 1024}, {800, 600}});
    sender.SendEvent("e");
    const std::string query = log->Query(0);
    // The first screen has no number, and the closing "&" shows that the third size ends there.
    EXPECT_THAT(query, HasSubstr("&up.screen_size=1920x1080&up.screen_size2=1280x1024&up.screen_size3=800x600&"));
    EXPECT_THAT(query, HasSubstr("&upn.screen_count=3"));
    EXPECT_THAT(query, HasSubstr("&up.os_version="));
}
}
