// The frame's usage statistics: the sender made after the device, the
// properties and start-up events it sends, and the switch that keeps it off.
// The settings point at a scratch key and a local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "Network/LocalHttpSink.h"
#include "Report/GoogleAnalytics4.h"
#include "Report/tests/ReportTestSupport.h"

using AppTest::AppFixture;
using AppTest::CTestApp;
using testing::HasSubstr;

namespace
{
// Fixed texts, so the tests can spell out the query they expect: the name arrives as Demo_Clock,
// and version 1.4 with build main_12f arrives as 1.4.12f.
class CNamedApp : public CTestApp
{
public:
    std::string GetApplicationName() override { return "Demo Clock"; }
    std::string GetVersionString() override { return "1.4"; }
    std::string GetBuildHash() override { return "main_12f"; }
    std::string GetLanguage() override { return "de"; }
};

class Analytics : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // App() only makes a plain CTestApp when m_app is empty, so filling it here makes every
        // test run CNamedApp. App() then also skips connecting the journal, so Note records
        // nothing in these tests.
        m_app = std::make_unique<CNamedApp>();
        m_settings = std::make_unique<ReportTest::ScratchReportSettings>();
    }
    void TearDown() override
    {
        // m_app belongs to the base class and would outlive the sink and the settings, so it is
        // destroyed here while both still exist. The base TearDown resets it again, which does
        // nothing on an empty pointer.
        DestroyApp();
        m_settings.reset();
        AppFixture::TearDown();
    }

    // Has to run before CreateApp or InitAnalytics, as the sender is made there; the last test
    // leaves it out to get a sender that does not send.
    void PointAtSink()
    {
        m_settings->Set("AnalyticsEndpoint", m_sink.Address());
        m_settings->Set("AnalyticsMeasurementId", "G-FRAME");
    }

    // The queries the sink received, in the order they were sent ("_s").
    std::vector<std::string> Queries()
    {
        auto requests = m_sink.Requests();
        // Skips the four characters of the marker and lets stoi stop at the first non-digit, so
        // "&_s=4&dl=" gives 4.
        auto hit = [](const std::string& target) {
            const std::size_t s = target.find("&_s=");
            return std::stoi(target.substr(s + 4));
        };
        // Comparing numbers rather than text keeps hit 10 behind hit 9.
        std::sort(requests.begin(), requests.end(),
                  [&](const auto& a, const auto& b) { return hit(a.target) < hit(b.target); });
        std::vector<std::string> queries;
        for (const auto& request : requests)
            queries.push_back(request.target);
        return queries;
    }

    TestSupport::LocalHttpSink m_sink;
    std::unique_ptr<ReportTest::ScratchReportSettings> m_settings;
};

TEST_F(Analytics, StartUpSendsTheRunsPropertiesTimingAndScreenView)
{
    PointAtSink();
    ASSERT_EQ(CreateApp(), S_OK);
    CTestApp& app = App();
    ASSERT_NE(app.m_pAnalytics, nullptr);
    EXPECT_EQ(app.m_strAnalyticsPage, "Demo_Clock/Screensaver");
    EXPECT_EQ(m_settings->Key().GetText("SessionCount"), "1");

    ASSERT_TRUE(m_sink.WaitForRequests(3, 10000));
    const auto queries = Queries();
    // Guards the indexes used below and also fails if a fourth request has already come in.
    ASSERT_EQ(queries.size(), 3u);
    // Taken from the created device's parameters, so the expected text follows whatever back
    // buffer size the frame chose.
    const std::string size = std::to_string(app.m_d3dpp.BackBufferWidth) + "x" +
                             std::to_string(app.m_d3dpp.BackBufferHeight);
    for (const std::string& query : queries)
    {
        EXPECT_THAT(query, HasSubstr("?v=2&tid=G-FRAME&cid="));
        EXPECT_THAT(query, HasSubstr("&seg=1&sr=" + size + "&ul=de&"));
        EXPECT_THAT(query, HasSubstr("&up.app_name=Demo_Clock&up.app_version=1.4.12f&"));
        EXPECT_THAT(query, HasSubstr("&up.is_wallpaper=False&up.language=de&"));
        EXPECT_THAT(query, HasSubstr("&up.os_version="));
        EXPECT_THAT(query, HasSubstr("&upn.screen_count=" + std::to_string(app.m_dwNumMonitors)));
        EXPECT_THAT(query, HasSubstr("&up.screen_size="));
    }
    EXPECT_THAT(queries[0], HasSubstr("&_fv=1&"));
    EXPECT_THAT(queries[0], HasSubstr("&en=timing&"));
    EXPECT_THAT(queries[1], HasSubstr("&dl=Demo_Clock%2FScreensaver&dt=Demo_Clock%2FScreensaver&en=page_view&"));
    EXPECT_THAT(queries[2], HasSubstr("&en=ScreenView&"));
}

// Calls InitAnalytics directly, without a device, and moves the frame timer by hand. Start-up at 2
// s gives three hits, the heartbeat at 303 s adds a page view, and the one at 2200 s adds a page
// view and a ScreenView, six in all.
TEST_F(Analytics, HeartbeatsReachTheEndpoint)
{
    PointAtSink();
    CTestApp& app = App();
    app.m_pFrameTimer->SetTime(2.0f);
    app.InitAnalytics();
    ASSERT_TRUE(m_sink.WaitForRequests(3, 10000));
    app.m_pFrameTimer->SetTime(303.0f);
    app.UsageHeartbeat();
    ASSERT_TRUE(m_sink.WaitForRequests(4, 10000));
    app.m_pFrameTimer->SetTime(2200.0f);
    app.UsageHeartbeat();
    ASSERT_TRUE(m_sink.WaitForRequests(6, 10000));
    const auto queries = Queries();
    // The counter goes on from the three start-up hits, so the first heartbeat is number 4.
    EXPECT_THAT(queries[3], HasSubstr("&_s=4&dl=Demo_Clock%2FScreensaver&dt=Demo_Clock%2FScreensaver&en=page_view&"));
    EXPECT_THAT(queries[4], HasSubstr("&en=page_view&"));
    EXPECT_THAT(queries[5], HasSubstr("&en=ScreenView&"));
}

TEST_F(Analytics, EveryMonitorHasItsSizeProperty)
{
    // Create is not run here; the monitor fields are filled by hand before InitAnalytics reads
    // them.
    CTestApp& app = App();
    app.m_bWallpaperMode = true;
    app.m_dwNumMonitors = 3;
    app.m_Monitors[0].rect = {0, 0, 1920, 1080};
    app.m_Monitors[1].rect = {1920, 0, 3200, 1024};
    app.m_Monitors[2].rect = {-800, 0, 0, 600};
    PointAtSink();
    app.InitAnalytics();
    ASSERT_NE(app.m_pAnalytics, nullptr);
    EXPECT_EQ(app.m_strAnalyticsPage, "Demo_Clock/Wallpaper");
    ASSERT_TRUE(m_sink.WaitForRequests(3, 10000));
    const std::string query = Queries()[0];
    EXPECT_THAT(query, HasSubstr("&up.is_wallpaper=True&"));
    // Sizes are right minus left and bottom minus top: 3200 - 1920 gives 1280, and 0 - (-800)
    // gives 800. The first monitor carries no number and the second starts at 2, hence the check
    // against screen_size1 below.
    EXPECT_THAT(query, HasSubstr("&up.screen_size=1920x1080&up.screen_size2=1280x1024&up.screen_size3=800x600&"));
    EXPECT_THAT(query, HasSubstr("&upn.screen_count=3"));
    EXPECT_THAT(query, testing::Not(HasSubstr("screen_size1")));
}

TEST_F(Analytics, SwitchedOffStatisticsTouchNothing)
{
    PointAtSink();
    m_settings->Set("DisableAnalytics", "0");
    ASSERT_EQ(CreateApp(), S_OK);
    EXPECT_EQ(App().m_pAnalytics, nullptr);
    std::string value;
    // GetRaw returning false shows that neither the run count nor a client id was written to the
    // settings.
    EXPECT_FALSE(m_settings->Key().GetRaw("SessionCount", value));
    EXPECT_FALSE(m_settings->Key().GetRaw("ClientGuid", value));
    // Well past the 2200 s at which the heartbeat test gets its last hits, so the heartbeat has to
    // cope with a null sender here.
    App().m_pFrameTimer->SetTime(4000.0f);
    App().UsageHeartbeat();
    // Destroyed before the last check, so a request sent during teardown would be caught as well.
    DestroyApp();
    EXPECT_FALSE(m_sink.WaitForRequests(1, 500));
}

TEST_F(Analytics, AnEmptyClientIdMakesNoSender)
{
    PointAtSink();
    m_settings->Set("ClientGuid", "");
    App().InitAnalytics();
    EXPECT_EQ(App().m_pAnalytics, nullptr);
    std::string value;
    // A run without a sender is not counted either.
    EXPECT_FALSE(m_settings->Key().GetRaw("SessionCount", value));
}

TEST_F(Analytics, WithoutAnEndpointTheRunIsCountedButNothingLeaves)
{
    // PointAtSink is left out on purpose: the sender exists and the session count is written, but
    // IsSending stays false.
    App().InitAnalytics();
    ASSERT_NE(App().m_pAnalytics, nullptr);
    EXPECT_FALSE(App().m_pAnalytics->IsSending());
    std::string count;
    EXPECT_TRUE(m_settings->Key().GetRaw("SessionCount", count));
    DestroyApp();
    EXPECT_FALSE(m_sink.WaitForRequests(1, 500));
}
}
