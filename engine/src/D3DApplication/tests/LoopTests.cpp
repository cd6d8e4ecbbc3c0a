// The message and frame loop on the fake device: drawing and presenting,
// waiting for the frame or a message, device loss and reset, failures that
// close the window, the fade, the usage-statistics heartbeat and the
// frames-per-second count. The loop's clock is the fixed-step global timer,
// moved on by the fake sleeps and waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/d3dapp.h"
#include "Devices/TestDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/RenderToTexture.h"
#include "Report/GoogleAnalytics4.h"
#include "Report/tests/RecordingTransport.h"
#include "Utils/Timer.h"

using AppTest::AppFixture;
using AppTest::CRecordingTimer;
using AppTest::CTestApp;
using testing::HasSubstr;

namespace
{
class Loop : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        GetGlobalTimer()->SetSpeed(0.01f);
        ASSERT_EQ(CreateApp(), S_OK);
        // A runaway loop fails the test instead of hanging it.
        m_system.onSleep = m_system.onWait = [this](DWORD) {
            if (++m_sleepCount == 100000)
                PostMessageA(App().m_hWnd, WM_CLOSE, 0, 0);
        };
    }

    // What one idle pass did, in order: "D" drew a frame, "P" presented it,
    // "W<ms>" waited for the frame or a message, "S<ms>" slept. Unless told
    // otherwise the messages waiting are handled first, as the loop does: a
    // message left waiting ends every wait at once.
    std::string Pass(bool handleMessages = true)
    {
        if (handleMessages)
        {
            EXPECT_FALSE(PumpMessages());
        }
        TestSupport::CTestDevice* device = Device();
        const std::size_t mark = device->Mark();
        const std::size_t journalMark = m_system.journal.size();
        App().IdlePass();
        std::string pass;
        for (const auto& call : device->CallsSince(mark))
        {
            if (call.QualifiedName() == "Device::Clear")
                pass += "D";
            else if (call.QualifiedName() == "Device::Present")
                pass += "P";
        }
        for (std::size_t i = journalMark; i < m_system.journal.size(); ++i)
        {
            const std::string& entry = m_system.journal[i];
            if (entry.rfind("WaitForMessage(", 0) == 0)
                pass += "W" + entry.substr(15, entry.size() - 16);
            else if (entry.rfind("Sleep(", 0) == 0)
                pass += "S" + entry.substr(6, entry.size() - 7);
        }
        return pass;
    }

    TestSupport::CFakeDevice* Fake() const { return Device()->Fake(); }

    int m_sleepCount = 0;
};

TEST_F(Loop, DrawsAndPresentsUntilTheWindowCloses)
{
    CTestApp& app = App();
    app.closeAfterFrames = 5;
    // Held so that the record can be read after the frame released the device.
    Microsoft::WRL::ComPtr<TestSupport::CTestDevice> device = Device();
    const std::size_t mark = device->Mark();

    EXPECT_EQ(app.Run(), 0);

    EXPECT_LT(m_sleepCount, 100000) << "the loop ended by itself";
    EXPECT_EQ(app.frames, 5);
    EXPECT_EQ(app.GetFramesDrawn(), 5u);
    EXPECT_EQ(device->CallsSince(mark, "Clear").size(), 5u);
    EXPECT_THAT(m_journal, testing::IsSupersetOf({"ReleaseDeviceResources", "DestroyDeviceObjects", "FinalCleanup"}));
    EXPECT_FALSE(IsWindow(app.m_hWnd));
    // Between presents the loop waits for the frame or a message; it never
    // sleeps in steps.
    EXPECT_THAT(m_system.sleeps, testing::IsEmpty());
    EXPECT_THAT(m_system.waits, testing::Not(testing::IsEmpty()));
}

TEST_F(Loop, TeardownGivesUpTheSharedDepthBuffersBeforeTheDevice)
{
    CTestApp& app = App();
    Microsoft::WRL::ComPtr<TestSupport::CTestDevice> device = Device();
    // A depth buffer left in the shared cache, as a render target that was
    // never destroyed leaves it; the test keeps a reference to watch it.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    DepthBufferCache::Add(depth);

    EXPECT_EQ(app.DestroyEnvironment(), S_OK);

    EXPECT_EQ(DepthBufferCache::Size(), 0u);
    EXPECT_EQ(depth->Release(), 0u) << "the cache released its own reference";
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(CRenderStateManager::Instance()->GetDevice(), nullptr);
}

TEST_F(Loop, PresentsAtTheFrameRateCap)
{
    CTestApp& app = App();
    app.closeAfterFrames = 11;
    app.m_fFrameRateCap = 25.0f;
    const double start = GetGlobalTimer()->GetTime();
    app.Run();
    // Ten intervals of 40 ms between eleven presents, at 1 ms per idle pass
    // plus 10 ms per drawn frame of fixed-step time.
    const double elapsed = GetGlobalTimer()->GetTime() - start;
    EXPECT_GE(elapsed, 0.40);
    EXPECT_LT(elapsed, 0.46);
}

// At a frame-rate cap each idle pass either presents or waits once, with the
// timer resolution raised only for the wait, until the frame is due: the
// first wait the whole interval, the later ones the interval less the 10 ms
// of fixed-step time a drawn frame takes.
TEST_F(Loop, BetweenPresentsEachPassWaitsOnceUntilTheFrameIsDue)
{
    struct Case
    {
        float cap;
        int interval;  // ms
    };
    for (const Case& c : {Case{5.0f, 200}, Case{25.0f, 40}})
    {
        SCOPED_TRACE(c.cap);
        DestroyApp();
        ASSERT_EQ(CreateApp(), S_OK);
        App().m_fFrameRateCap = c.cap;
        std::vector<int> raised;
        m_system.onWait = [&](DWORD) { raised.push_back(m_system.raisedTimerPeriods); };
        std::vector<std::string> passes;
        for (int pass = 0; pass < 8; ++pass)
            passes.push_back(Pass());
        ASSERT_EQ(passes.size(), 8u);
        for (std::size_t i = 0; i < passes.size(); i += 2)
        {
            // "D" and a wait, then "P".
            ASSERT_EQ(passes[i].substr(0, 2), "DW") << i;
            const int waited = std::stoi(passes[i].substr(2));
            EXPECT_NEAR(waited, i == 0 ? c.interval : c.interval - 10, 1) << i;
            EXPECT_EQ(passes[i + 1], "P") << i + 1;
        }
        EXPECT_THAT(raised, testing::Each(1)) << "the resolution is raised around each wait";
        EXPECT_EQ(m_system.raisedTimerPeriods, 0);
    }
}

// A message ends the wait early: it is handled, nothing is drawn again, and
// the next pass waits out the rest of the interval; the frame then comes
// when it is due.
TEST_F(Loop, AMessageEndsTheWaitAndTheFrameStillComesWhenDue)
{
    CTestApp& app = App();
    app.m_fFrameRateCap = 5.0f;
    ASSERT_EQ(Pass().substr(0, 2), "DW");
    ASSERT_EQ(Pass(), "P");
    PostMessageA(app.m_hWnd, WM_USER + 77, 0, 0);
    const std::string interrupted = Pass(false);
    ASSERT_EQ(interrupted.substr(0, 2), "DW");
    const std::string resumed = Pass();
    ASSERT_EQ(resumed.substr(0, 1), "W") << "not drawn again";
    EXPECT_EQ(resumed.substr(1), interrupted.substr(2)) << "the message took no time: the same rest is waited";
    EXPECT_EQ(Pass(), "P");
}

// The system's wait ends when a message is waiting, also one that an earlier
// peek already saw (the loop peeks before it waits), and otherwise when its
// time is up.
TEST(LoopWait, TheSystemsWaitEndsForAWaitingMessageEvenOneAlreadySeen)
{
    // On a thread of its own: the test thread's windows from earlier tests
    // (a pending paint, a timer) would end the first wait early.
    std::thread([] {
        CD3DAppSystem system;
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
        EXPECT_FALSE(system.WaitForMessage(1)) << "nothing waiting: the time runs out";
        ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 78, 0, 0));
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_TRUE(system.WaitForMessage(60000)) << "a message a peek saw still ends the wait";
    }).join();
}

TEST_F(Loop, ALostDeviceIsNeverDrawnAndComesBackAfterTheReset)
{
    CTestApp& app = App();
    // Held so that the fake can be asked after the frame released the device.
    Microsoft::WRL::ComPtr<TestSupport::CTestDevice> device = Device();
    TestSupport::CFakeDevice* fake = Fake();
    app.onFrameEnd = [fake](CTestApp& self) {
        if (self.frames == 2)
            fake->SetLossState(D3DERR_DEVICELOST);
    };
    int lostWaits = 0;
    m_system.onSleep = [&](DWORD milliseconds) {
        if (milliseconds == 100 && ++lostWaits == 3)
            fake->SetLossState(D3DERR_DEVICENOTRESET);
        if (++m_sleepCount == 100000)
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    };
    app.closeAfterFrames = 5;

    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(fake->CallsWhileLost(), 0) << "no Clear, scene or draw on a lost device";
    EXPECT_EQ(lostWaits, 3);
    EXPECT_EQ(app.restoreCalls, 1);
    EXPECT_EQ(app.frames, 5);
    EXPECT_THAT(m_journal, testing::Contains("RestoreDeviceObjects"));
}

TEST_F(Loop, TheAnimationStandsStillWhileTheDeviceIsLostAndRunsOnAfterwards)
{
    CTestApp& app = App();
    std::vector<std::string> timer;
    CRecordingTimer recording(timer);
    app.m_pGlobalTimer = &recording;
    TestSupport::CFakeDevice* fake = Fake();

    ASSERT_EQ(app.DrawFrame(), S_OK);  // the first frame starts the animation
    fake->SetLossState(D3DERR_DEVICELOST);
    timer.clear();
    m_system.sleeps.clear();
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_THAT(timer, testing::ElementsAre("Pause"));
    EXPECT_THAT(m_system.sleeps, testing::ElementsAre(100u));

    fake->SetLossState(D3DERR_DEVICENOTRESET);
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_EQ(app.restoreCalls, 1);
    ASSERT_EQ(fake->LossState(), D3D_OK);

    timer.clear();
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_THAT(timer, testing::ElementsAre("Resume", "Update")) << "the time runs again after the reset";
}

// A device that went away under the run (its display gone) fails the test
// of the device: the run ends, and ends as a failure.
TEST_F(Loop, AFailingDeviceTestClosesTheWindowAndTheRunFails)
{
    CTestApp& app = App();
    Device()->FailAlways("TestCooperativeLevel", D3DERR_INVALIDCALL);
    EXPECT_EQ(app.Run(), static_cast<int>(kExitRunFailed));
    EXPECT_FALSE(IsWindow(app.m_hWnd));
    EXPECT_EQ(app.frames, 0);
    const std::string log = AppTest::LogSince(m_logMark);
    EXPECT_THAT(log, HasSubstr("TestCooperativeLevel FAILED: D3DERR_INVALIDCALL\n"));
    EXPECT_THAT(log, HasSubstr("The run ended by a failure: exiting with code " + std::to_string(kExitRunFailed)));
}

TEST_F(Loop, AFailingUpdateEndsTheFrameClosesTheWindowAndTheRunFails)
{
    CTestApp& app = App();
    app.updateFrameResult = E_FAIL;
    const std::size_t mark = Device()->Mark();
    EXPECT_EQ(app.DrawFrame(), E_FAIL);
    EXPECT_TRUE(Device()->CallsSince(mark, "Clear").empty()) << "no rendering after a failed update";
    EXPECT_EQ(app.Run(), static_cast<int>(kExitRunFailed));
    EXPECT_FALSE(IsWindow(app.m_hWnd));
    EXPECT_THAT(AppTest::LogSince(m_logMark), HasSubstr("Drawing a frame failed: E_FAIL\n"));
}

TEST_F(Loop, InactiveRenderingOnlyWaits)
{
    CTestApp& app = App();
    app.m_bActive = false;
    const std::size_t mark = Device()->Mark();
    m_system.sleeps.clear();
    app.IdlePass();
    app.IdlePass();
    EXPECT_THAT(m_system.sleeps, testing::ElementsAre(100u, 100u));
    EXPECT_TRUE(Device()->CallsSince(mark, "Clear").empty());
    EXPECT_TRUE(Device()->CallsSince(mark, "Present").empty());
}

TEST_F(Loop, AFrameIsDrawnOnceAndPresentedWhenDue)
{
    CTestApp& app = App();
    app.m_fFrameRateCap = 25.0f;
    TestSupport::CTestDevice* device = Device();
    const std::size_t mark = device->Mark();
    std::vector<char> order;
    for (int pass = 0; pass < 200; ++pass)
    {
        // What is waiting is handled first, as the loop does.
        EXPECT_FALSE(PumpMessages());
        const std::size_t before = device->Mark();
        app.IdlePass();
        for (const auto& call : device->CallsSince(before))
        {
            if (call.QualifiedName() == "Device::Clear")
                order.push_back('D');
            else if (call.QualifiedName() == "Device::Present")
                order.push_back('P');
        }
    }
    ASSERT_GE(order.size(), 6u);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i % 2 == 0 ? 'D' : 'P') << "at " << i;
    EXPECT_GT(device->CallsSince(mark, "Device::Present").size(), 2u);
}

TEST_F(Loop, TheFadeDarkensTheFrameUntilItIsDone)
{
    CTestApp& app = App();
    app.fadeIn = false;
    TestSupport::CTestDevice* device = Device();
    CRenderStateManager* states = CRenderStateManager::Instance();

    app.m_fFadeLevel = 0.25f;
    std::size_t mark = device->Mark();
    ASSERT_EQ(app.DrawFrame(), S_OK);
    const auto draws = device->CallsSince(mark, "DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].U(1), 0u);
    EXPECT_EQ(draws[0].U(2), 4u);
    EXPECT_EQ(draws[0].U(3), 2u);
    EXPECT_THAT(device->TextsSince(mark, "SetRenderState"), testing::Contains("SetRenderState(27, 1)"));
    EXPECT_EQ(states->GetStateLevel(), 0u);
    EXPECT_EQ(states->GetRenderState(D3DRS_ALPHABLENDENABLE), 0u) << "the fade leaves the states as it found them";
    EXPECT_EQ(states->GetRenderState(D3DRS_ZENABLE), 1u);
    const auto viewports = device->CallsSince(mark, "SetViewport");
    ASSERT_EQ(viewports.size(), 1u);
    EXPECT_EQ(viewports[0].As<D3DVIEWPORT9>(0).Width, 400u);
    EXPECT_EQ(viewports[0].As<D3DVIEWPORT9>(0).Height, 300u);

    app.m_fFadeLevel = 254.0f / 255.0f;
    mark = device->Mark();
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_TRUE(device->CallsSince(mark, "DrawIndexedPrimitiveUP").empty()) << "at 254/255 the fade is over";
}

TEST_F(Loop, TheSplashPictureFadesOutAndIsDeletedWhenTheFadeIsDone)
{
    CTestApp& app = App();
    app.fadeIn = false;
    TestSupport::CTestDevice* device = Device();
    auto splash = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(splash->Create(app.m_pd3dDevice), S_OK);
    app.m_pSplashRenderTarget = std::move(splash);

    app.m_fFadeLevel = 0.5f;
    std::size_t mark = device->Mark();
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_EQ(device->CallsSince(mark, "DrawPrimitiveUP").size(), 1u) << "the splash quad";
    EXPECT_TRUE(device->CallsSince(mark, "DrawIndexedPrimitiveUP").empty()) << "instead of the black fade";
    EXPECT_NE(app.m_pSplashRenderTarget, nullptr);

    app.m_fFadeLevel = 254.0f / 255.0f;
    mark = device->Mark();
    const std::size_t logMark = AppTest::LogMark();
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_TRUE(device->CallsSince(mark, "DrawPrimitiveUP").empty());
    EXPECT_EQ(app.m_pSplashRenderTarget, nullptr);
    EXPECT_THAT(AppTest::LogSince(logMark), HasSubstr("Deleting splash screen\n"));
}

TEST_F(Loop, TheHeartbeatFollowsTheFrameTimer)
{
    CTestApp& app = App();
    auto log = std::make_shared<ReportTest::TransportLog>();
    app.m_pAnalytics = std::make_shared<GoogleAnalytics4>(1, false, "CID", ReportTest::RecordingOptions(log));
    app.m_strAnalyticsPage = "Demo/Screensaver";
    app.m_fAnalyticsTime = 0.0f;
    struct Step
    {
        float time;
        std::vector<std::string> events;
    };
    const Step steps[] = {
        {0.0f, {}},
        {300.0f, {}},  // 300 s or less: nothing
        {301.0f, {"page_view"}},
        {600.0f, {}},
        {602.0f, {"page_view"}},
        {2403.0f, {"page_view", "ScreenView"}},  // after more than half an hour
    };
    for (const Step& step : steps)
    {
        log->calls.clear();
        app.m_pFrameTimer->SetTime(step.time);
        app.UsageHeartbeat();
        std::vector<std::string> events;
        for (std::size_t i = 0; i < log->calls.size(); ++i)
            events.push_back(log->Event(i));
        EXPECT_EQ(events, step.events) << step.time;
    }
    EXPECT_THAT(log->Query(1), HasSubstr("&dl=Demo%2FScreensaver&"));
}

TEST_F(Loop, FramesPerSecondIsMeasuredAfterMoreThanASecond)
{
    CTestApp& app = App();
    GetGlobalTimer()->SetSpeed(0.01f);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_EQ(app.GetFramesPerSecond(), 0.0f) << "half a second: not measured yet";
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_NEAR(app.GetFramesPerSecond(), 100.0f, 2.0f) << "10 ms of fixed-step time per frame";
}
}  // namespace
