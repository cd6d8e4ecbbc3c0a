// Power management on a scripted system: the set-up, the monitor and system
// countdowns on a fake clock, the screensaver manager's events, power
// broadcasts and the polled monitor of wallpaper mode. Nothing here reaches
// the real monitor or power state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "D3DApplication/d3dapp.h"
#include "Devices/TestDevice.h"

using AppTest::AppFixture;
using AppTest::CRecordingTimer;
using AppTest::CTestApp;
using testing::HasSubstr;

namespace
{
// The application looks these events up by name, so a test must create the ones it wants before
// CreateApp. An event that is not created stands for a manager that does not offer it.
const char kStopEvent[] = "Quorvatek screensaver manager event stop timer";
const char kStartEvent[] = "Quorvatek screensaver manager event start timer";
const char kRestartEvent[] = "Quorvatek screensaver manager event restart timer";
const char kPowerOffEvent[] = "Quorvatek screensaver manager event monitor power off";

// Polls with a zero timeout, so it never blocks. On an auto-reset event a successful wait also
// consumes the signal: a second call returns false until the event is set again. Tests rely on
// this to tell one signal from the next.
bool IsSignalled(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// GUID_MONITOR_POWER_ON
const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};

// A power-setting notification with one 32-bit value.
struct PowerSetting
{
    // The layout follows POWERBROADCAST_SETTING: the GUID, the data length in bytes, then the
    // data. That is why the address of this struct can be passed as the LPARAM of a power
    // broadcast.
    GUID guid;
    DWORD length;
    DWORD value;
};

class Power : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // 30 s of idle time before the start.
        m_system.tickCount = 130000;
        // Ticks are milliseconds: 130000 - 100000 is 30 s of idle time. Set-up takes it off the
        // timeout, so a 600 s timeout starts with 570 s left.
        m_system.lastInputTick = 100000;
        m_system.powerOffTimeout = 600;
        // By default the power policies cannot be read, so the monitor timeout comes from
        // powerOffTimeout and there is no system timeout. Tests that need policies set this to
        // ERROR_SUCCESS before they create the application.
        m_system.powerPolicyError = ERROR_ACCESS_DENIED;
    }
    void TearDown() override
    {
        // The base class is torn down first, so the named events still exist while it finishes.
        AppFixture::TearDown();
        for (HANDLE event : m_events)
            CloseHandle(event);
    }

    HANDLE MakeEvent(const char* name, bool manualReset = false)
    {
        // Events start unsignalled and are auto-reset unless asked otherwise. The handle stays
        // open until TearDown, which keeps the name findable for the whole test.
        HANDLE event = CreateEventA(nullptr, manualReset, FALSE, name);
        m_events.push_back(event);
        return event;
    }

    void CreateWithRecordingTimer()
    {
        ASSERT_EQ(CreateApp(), S_OK);
        // The recording timer is put in after creation, so the journal covers only what the test
        // itself triggers. The timer is a fixture member and therefore outlives the test body.
        App().m_pGlobalTimer = &m_timer;
        // Cleared here as well because some tests create the application several times in a loop,
        // and each round must begin with an empty journal.
        m_timerJournal.clear();
    }

    std::string Log() const { return AppTest::LogSince(m_logMark); }

    std::vector<HANDLE> m_events;
    std::vector<std::string> m_timerJournal;
    // Must stay declared after m_timerJournal: members are constructed in declaration order, and
    // the timer is given the journal.
    CRecordingTimer m_timer{m_timerJournal};
};

// ---------------------------------------------------------------- set-up

TEST_F(Power, ScreensaverSetUpWithoutPowerPolicies)
{
    // Only two of the four events are created, so the log must report these as found and say
    // nothing about the start event.
    MakeEvent(kStopEvent);
    MakeEvent(kPowerOffEvent, true);
    ASSERT_EQ(CreateApp(), S_OK);
    CTestApp& app = App();
    EXPECT_EQ(app.m_dwMonitorPowerOffTimeout, 600u);
    // 600 s of timeout less the 30 s already spent idle.
    EXPECT_EQ(app.m_fMonitorPowerOffCountdown, 570.0f);
    EXPECT_EQ(app.m_dwSystemIdleTimeout, 0u);
    EXPECT_THAT(m_system.journal, testing::Contains("ScreensaverRunning(TRUE)"));
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("PM: current idle timeout: 30.000000\n"));
    EXPECT_THAT(log, HasSubstr("PM: MonitorPowerOffTimeOut: 600\n"));
    EXPECT_THAT(log, HasSubstr("PM: Found m_hMonitorPowerTimerStopEvent\n"));
    EXPECT_THAT(log, testing::Not(HasSubstr("PM: Found m_hMonitorPowerTimerStartEvent")));
    EXPECT_THAT(log, HasSubstr("PM: Found m_hMonitorPowerOffEvent\n"));
    EXPECT_THAT(log, HasSubstr("PM: GetCurrentPowerPolicies call failed! Error code: 5\n"));
}

TEST_F(Power, PowerPoliciesGiveTheTimeoutsForTheCurrentSupply)
{
    struct Case
    {
        BYTE acLine;
        DWORD statusError;
        DWORD monitor;
        DWORD system;
    };
    // The expected timeouts are the full ones, and the countdowns are 30 s shorter: on battery 60
    // and 120 give 30 and 90. In the last row the supply query fails and the AC values are
    // expected.
    const Case cases[] = {
        {1, ERROR_SUCCESS, 300, 1200},  // mains: AC values
        {0, ERROR_SUCCESS, 60, 120},    // battery: DC values
        {1, ERROR_INVALID_FUNCTION, 300, 1200},
    };
    for (const Case& c : cases)
    {
        m_system.powerPolicyError = ERROR_SUCCESS;
        USER_POWER_POLICY& user = m_system.powerPolicy.user;
        user.VideoTimeoutAc = 300;
        user.VideoTimeoutDc = 60;
        user.IdleTimeoutAc = 1200;
        user.IdleTimeoutDc = 120;
        user.IdleAc.Action = PowerActionSleep;
        m_system.powerStatus.ACLineStatus = c.acLine;
        m_system.powerStatusError = c.statusError;
        // A new mark for each case keeps log lines of an earlier case from satisfying the checks
        // of this one.
        const std::size_t mark = AppTest::LogMark();
        ASSERT_EQ(CreateApp(), S_OK);
        CTestApp& app = App();
        EXPECT_EQ(app.m_dwMonitorPowerOffTimeout, c.monitor);
        EXPECT_EQ(app.m_dwSystemIdleTimeout, c.system);
        EXPECT_EQ(app.m_fMonitorPowerOffCountdown, static_cast<float>(c.monitor) - 30.0f);
        EXPECT_EQ(app.m_fSystemIdleCountdown, static_cast<float>(c.system) - 30.0f);
        const std::string log = AppTest::LogSince(mark);
        EXPECT_THAT(log, HasSubstr("PM: VideoTimeoutAc: 300\n"));
        EXPECT_THAT(log, HasSubstr("PM: IdleTimeoutDc: 120\n"));
        // PowerActionSleep has the value 2 in the Windows headers, and the log prints the number.
        EXPECT_THAT(log, HasSubstr("PM: IdleAc.Action: 2\n"));
        if (c.statusError)
            EXPECT_THAT(log, HasSubstr("PM: GetSystemPowerStatus call failed! Error code: 1\n"));
        else
            EXPECT_THAT(log, HasSubstr("PM: ACLineStatus: " + std::to_string(c.acLine) + "\n"));
        // Each round needs a fresh application, because the timeouts are worked out during
        // creation.
        DestroyApp();
    }
}

TEST_F(Power, DisabledMonitorSleepKeepsOnlyTheSystemCountdown)
{
    m_system.powerPolicyError = ERROR_SUCCESS;
    m_system.powerPolicy.user.VideoTimeoutAc = 300;
    m_system.powerPolicy.user.IdleTimeoutAc = 1200;
    // Set before CreateApp, since set-up reads the flag when it works out the timeouts.
    App().m_bDisableMonitorSleep = true;
    ASSERT_EQ(CreateApp(), S_OK);
    // A timeout of 0 means that no monitor countdown runs, although the policy offers 300 s. The
    // system timeout from the same policy is untouched.
    EXPECT_EQ(App().m_dwMonitorPowerOffTimeout, 0u);
    EXPECT_EQ(App().m_fMonitorPowerOffCountdown, 0.0f);
    EXPECT_EQ(App().m_dwSystemIdleTimeout, 1200u);
    EXPECT_THAT(Log(), HasSubstr("PM: Disabling monitor sleep mode\n"));
}

TEST_F(Power, AFailedIdleTimeReadCountsFromNow)
{
    // Without a last input time the idle time counts as zero, so the countdown starts at the full
    // 600 s and not at 570.
    m_system.lastInputError = ERROR_ACCESS_DENIED;
    ASSERT_EQ(CreateApp(), S_OK);
    EXPECT_EQ(App().m_fMonitorPowerOffCountdown, 600.0f);
    EXPECT_THAT(Log(), HasSubstr("PM: GetLastInputInfo call failed! Error code: 5\n"));
}

// ---------------------------------------------------------------- monitor countdown

TEST_F(Power, TheMonitorGoesOffWhenTheCountdownRunsOutAndBackOnWithInput)
{
    HANDLE stop = MakeEvent(kStopEvent);
    HANDLE start = MakeEvent(kStartEvent);
    HANDLE restart = MakeEvent(kRestartEvent);
    CreateWithRecordingTimer();
    CTestApp& app = App();
    TestSupport::CTestDevice* device = Device();

    m_system.applicationTime = 10.0f;
    app.MonitorPowerOffStep();  // the first step only notes the time
    EXPECT_EQ(app.m_fMonitorPowerOffCountdown, 570.0f);
    // 569.5 s after the noted time of 10 s, which leaves 0.5 s of the 570. The step at 580.5 s
    // takes off one more second and brings the countdown below zero.
    m_system.applicationTime = 579.5f;
    app.MonitorPowerOffStep();
    EXPECT_FALSE(app.m_bMonitorTurnedOff) << "half a second left";

    // Marked and cleared just before the deciding step, so the device calls and notifications
    // checked below belong to the switch-off alone.
    const std::size_t mark = device->Mark();
    m_journal.clear();
    m_system.applicationTime = 580.5f;
    app.MonitorPowerOffStep();
    EXPECT_TRUE(app.m_bMonitorTurnedOff);
    EXPECT_FALSE(app.IsRenderingActive());
    EXPECT_THAT(Log(), HasSubstr("PM: sending SC_MONITORPOWER\n"));
    EXPECT_THAT(m_system.journal, testing::Contains("BroadcastMonitorOff"));
    EXPECT_THAT(m_system.journal, testing::Contains("StopApplicationTimer"));
    EXPECT_THAT(m_timerJournal, testing::ElementsAre("Pause"));
    EXPECT_THAT(app.userMessages, testing::ElementsAre(1u));
    EXPECT_TRUE(IsSignalled(stop));
    EXPECT_THAT(m_journal, testing::ElementsAre("OnMonitorPowerChanged(false)"));
    // The last picture is black.
    const auto clears = device->CallsSince(mark, "Clear");
    // Exactly one clear, of the colour target only and with colour 0, followed by one present that
    // shows it.
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].U(2), static_cast<DWORD>(D3DCLEAR_TARGET));
    EXPECT_EQ(clears[0].U(3), 0u);
    const auto presents = device->CallsSince(mark, "SwapChain::Present");
    ASSERT_EQ(presents.size(), 1u);
    EXPECT_EQ(presents[0].U(3), static_cast<DWORD>(D3DPRESENT_DONOTWAIT));

    // Any key brings it back and restarts the whole timeout.
    m_journal.clear();
    m_timerJournal.clear();
    // SendMessage returns only after the window procedure has handled the key, so the results can
    // be checked at once.
    SendMessageA(app.m_hWnd, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_FALSE(app.m_bMonitorTurnedOff);
    EXPECT_TRUE(app.IsRenderingActive());
    // The key is fresh input, so the idle time from before the start no longer counts and the full
    // 600 s apply.
    EXPECT_EQ(app.m_fMonitorPowerOffCountdown, 600.0f);
    EXPECT_THAT(Log(), HasSubstr("PM: monitor power on\n"));
    EXPECT_THAT(app.userMessages, testing::ElementsAre(1u, 0u));
    EXPECT_THAT(m_timerJournal, testing::ElementsAre("Resume"));
    EXPECT_EQ(m_system.journal.back(), "StartApplicationTimer");
    EXPECT_TRUE(IsSignalled(start));
    EXPECT_FALSE(IsSignalled(restart)) << "power-on input is no restart";
    EXPECT_TRUE(m_journal.empty()) << "the monitor came back through input, not a power setting";

    // The monitor is already on now, so this second key counts as a restart. The start event reads
    // unsignalled because the earlier check consumed its signal.
    SendMessageA(app.m_hWnd, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(IsSignalled(restart));
    EXPECT_FALSE(IsSignalled(start));
}

TEST_F(Power, TheManagersEventAloneDecidesWhileItExists)
{
    // Manual reset, so once set the event stays signalled however often the application polls it.
    HANDLE off = MakeEvent(kPowerOffEvent, true);
    CreateWithRecordingTimer();
    CTestApp& app = App();
    // The later times lie far beyond the 600 s timeout. While the manager's event exists the
    // countdown is held at 1, so elapsed time alone cannot switch the monitor off.
    for (float t : {0.0f, 1000.0f, 100000.0f})
    {
        m_system.applicationTime = t;
        app.MonitorPowerOffStep();
        EXPECT_EQ(app.m_fMonitorPowerOffCountdown, 1.0f);
        EXPECT_FALSE(app.m_bMonitorTurnedOff) << t;
    }
    SetEvent(off);
    app.MonitorPowerOffStep();
    EXPECT_TRUE(app.m_bMonitorTurnedOff);
    EXPECT_THAT(Log(), HasSubstr("PM: m_hMonitorPowerOffEvent is signaling\n"));
}

TEST_F(Power, SystemMonitorPowerTurnsTheMonitorOffAtTheNextIdlePass)
{
    CreateWithRecordingTimer();
    CTestApp& app = App();
    // An lParam of 2 asks for the monitor to be shut off. The message only records the request,
    // and the switch-off itself happens in the next idle pass.
    SendMessageA(app.m_hWnd, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_FALSE(app.m_bMonitorTurnedOff);
    app.IdlePass();
    EXPECT_TRUE(app.m_bMonitorTurnedOff);
    EXPECT_THAT(m_system.journal, testing::Contains("BroadcastMonitorOff"));
}

TEST_F(Power, ALostDeviceIsNotClearedWhenTheMonitorGoesOff)
{
    CreateWithRecordingTimer();
    CTestApp& app = App();
    Device()->Fake()->SetLossState(D3DERR_DEVICELOST);
    const std::size_t mark = Device()->Mark();
    // A countdown below zero makes a single step switch the monitor off. Without it the first step
    // would only note the time.
    app.m_fMonitorPowerOffCountdown = -1.0f;
    app.MonitorPowerOffStep();
    EXPECT_TRUE(app.m_bMonitorTurnedOff);
    // The switch-off must still go through, but with no call to the lost device, so the final
    // black picture is left out.
    EXPECT_EQ(Device()->Fake()->CallsWhileLost(), 0);
    EXPECT_TRUE(Device()->CallsSince(mark, "Clear").empty());
}

// ---------------------------------------------------------------- system sleep

TEST_F(Power, TheSystemSleepsWhenItsCountdownRunsOut)
{
    struct Case
    {
        DWORD suspendError;
        DWORD hibernateError;
        std::vector<std::string> calls;
        DWORD timeoutAfter;
    };
    // Suspending is tried first and hibernating only when that fails. If both fail, the timeout
    // drops to 0, while after either success it keeps its 90 s.
    const Case cases[] = {
        {ERROR_SUCCESS, ERROR_SUCCESS, {"SuspendSystem"}, 90},
        {ERROR_ACCESS_DENIED, ERROR_SUCCESS, {"SuspendSystem", "HibernateSystem"}, 90},
        {ERROR_ACCESS_DENIED, ERROR_NOT_SUPPORTED, {"SuspendSystem", "HibernateSystem"}, 0},
    };
    for (const Case& c : cases)
    {
        m_system.suspendError = c.suspendError;
        m_system.hibernateError = c.hibernateError;
        m_system.powerPolicyError = ERROR_SUCCESS;
        m_system.powerPolicy.user.IdleTimeoutAc = 90;  // 60 s left after 30 s idle
        const std::size_t mark = AppTest::LogMark();
        CreateWithRecordingTimer();
        CTestApp& app = App();
        // The whole journal is compared below, so the entries made during creation have to go
        // first.
        m_system.journal.clear();

        // This clock counts in milliseconds, unlike applicationTime. The first step only notes
        // 5000 and leaves the countdown at 90 - 30 = 60 s. Adding 59500 leaves 0.5 s, and the next
        // 1000 ends it.
        m_system.timeNow = 5000;
        app.SystemSleepStep();
        EXPECT_EQ(app.m_fSystemIdleCountdown, 60.0f);
        m_system.timeNow += 59500;
        app.SystemSleepStep();
        EXPECT_TRUE(app.IsRenderingActive()) << "half a second left";
        EXPECT_TRUE(m_system.journal.empty());

        m_system.timeNow += 1000;
        app.SystemSleepStep();
        EXPECT_FALSE(app.IsRenderingActive());
        EXPECT_EQ(m_system.journal, c.calls);
        EXPECT_EQ(app.m_dwSystemIdleTimeout, c.timeoutAfter);
        MSG msg{};
        // The close request is posted, not sent, so it waits in the queue. PM_REMOVE takes it out,
        // and it cannot be dispatched later.
        EXPECT_TRUE(PeekMessageA(&msg, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "the window closes";
        const std::string log = AppTest::LogSince(mark);
        EXPECT_THAT(log, HasSubstr("PM: executing SetSuspendState\n"));
        if (c.suspendError)
        {
            EXPECT_THAT(log, HasSubstr("PM: SetSuspendState call failed! Error code: 5\n"));
        }
        if (c.hibernateError)
        {
            EXPECT_THAT(log, HasSubstr("PM: SetSystemPowerState call failed! Error code: 50\n"));
        }
        DestroyApp();
    }
}

TEST_F(Power, WhileTheMonitorIsOffTheSystemStepWaitsLonger)
{
    m_system.powerPolicyError = ERROR_SUCCESS;
    m_system.powerPolicy.user.IdleTimeoutAc = 900;
    CreateWithRecordingTimer();
    CTestApp& app = App();
    // The flag is set directly, so none of the switch-off work runs and the only sleep recorded is
    // that of the system step.
    app.m_bMonitorTurnedOff = true;
    m_system.sleeps.clear();
    app.SystemSleepStep();
    EXPECT_THAT(m_system.sleeps, testing::ElementsAre(500u));
}

// ---------------------------------------------------------------- broadcasts

TEST_F(Power, PowerBroadcasts)
{
    CreateWithRecordingTimer();
    CTestApp& app = App();
    HWND window = app.m_hWnd;
    EXPECT_EQ(SendMessageA(window, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_EQ(SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), TRUE);
    EXPECT_THAT(m_journal, testing::Contains("OnResumeFromSuspend"));

    m_journal.clear();
    // A value of 0 reports the monitor as off and 1 as on. The length has to cover the 32-bit
    // value for the notification to count.
    PowerSetting setting{kMonitorPowerOn, sizeof(DWORD), 0};
    SendMessageA(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.IsRenderingActive());
    EXPECT_THAT(m_timerJournal, testing::ElementsAre("Pause"));
    EXPECT_EQ(m_system.journal.back(), "StopApplicationTimer");
    // The same state is sent a second time. The application must be told once only, so the journal
    // still holds a single entry.
    SendMessageA(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_THAT(m_journal, testing::ElementsAre("OnMonitorPowerChanged(false)")) << "an unchanged state is no change";

    setting.value = 1;
    SendMessageA(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.IsRenderingActive());
    EXPECT_THAT(m_journal, testing::ElementsAre("OnMonitorPowerChanged(false)", "OnMonitorPowerChanged(true)"));
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("PBT_POWERSETTINGCHANGE received: Monitor Off\n"));
    EXPECT_THAT(log, HasSubstr("PBT_POWERSETTINGCHANGE received: Monitor On\n"));

    // Other settings and short data are ignored.
    PowerSetting other{GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, sizeof(DWORD), 0};
    SendMessageA(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&other));
    // Both ignored notifications carry the value 0. If the GUID or the length were not checked,
    // either of them would turn the monitor state off, and the last expectation would fail.
    PowerSetting empty{kMonitorPowerOn, 0, 0};
    SendMessageA(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&empty));
    EXPECT_TRUE(app.m_bMonitorOn);
}

// ---------------------------------------------------------------- wallpaper mode

TEST_F(Power, WallpaperFollowsTheMonitorThroughNotificationsOrPolling)
{
    CreateWithRecordingTimer();
    CTestApp& app = App();
    // Creation has already run without wallpaper mode, so SetupPowerManagement is called again by
    // hand for each combination of sources.
    app.m_bWallpaperMode = true;

    // Only being non-null matters here: it makes the registration succeed, so no monitor device is
    // opened for polling.
    m_system.powerNotification = reinterpret_cast<HPOWERNOTIFY>(static_cast<UINT_PTR>(0x51));
    app.SetupPowerManagement(0.0f);
    EXPECT_THAT(Log(), HasSubstr("Register power setting notifications SUCCESSFUL\n"));
    EXPECT_EQ(m_system.Count("OpenMonitorDevice"), 0u);
    m_system.devicePowerOn = FALSE;
    app.CheckMonitorPower();
    EXPECT_TRUE(app.m_bMonitorOn) << "notifications decide, no polling";

    // Forgets the earlier registration, so that the next set-up starts without one and has to fall
    // back to the monitor device, which cannot be opened yet either.
    app.m_hPowerNotify = nullptr;
    m_system.powerNotification = nullptr;
    app.SetupPowerManagement(0.0f);
    EXPECT_THAT(Log(), HasSubstr("Register power setting notifications FAILED\n"));
    EXPECT_THAT(Log(), HasSubstr("Get monitor device handle FAILED\n"));
    EXPECT_EQ(app.m_hMonitorDevice, nullptr);

    m_system.monitorDevice = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x99));
    app.SetupPowerManagement(0.0f);
    EXPECT_THAT(Log(), HasSubstr("Get monitor device handle SUCCESSFUL\n"));
    m_journal.clear();
    app.CheckMonitorPower();
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.IsRenderingActive());
    EXPECT_FALSE(app.IsRenderingAllowed());
    EXPECT_THAT(Log(), HasSubstr("GetDevicePowerState: Monitor Off\n"));
    // The device would now report on, but the query itself fails. The last known state, off, has
    // to stay until a query succeeds.
    m_system.devicePowerAnswers = false;
    m_system.devicePowerOn = TRUE;
    app.CheckMonitorPower();
    EXPECT_FALSE(app.m_bMonitorOn) << "a failed query changes nothing";
    m_system.devicePowerAnswers = true;
    app.CheckMonitorPower();
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.IsRenderingActive());
    EXPECT_THAT(Log(), HasSubstr("GetDevicePowerState: Monitor On\n"));
    // Unlike a power broadcast, a polled change pauses and resumes the timer without calling
    // OnMonitorPowerChanged.
    EXPECT_TRUE(m_journal.empty()) << "polling does not tell the application";
    EXPECT_THAT(m_timerJournal, testing::ElementsAre("Pause", "Resume"));

    DestroyApp();
    // Of the set-ups above only the last obtained a device handle, so destroying the application
    // closes exactly one.
    EXPECT_EQ(m_system.Count("CloseMonitorDevice"), 1u);
}

TEST_F(Power, RenderingIsAllowedUnlessTheWallpaperShouldHide)
{
    struct Case
    {
        bool wallpaper;
        bool monitorOn;
        BOOL screensaverRunning;
        bool queryAnswers;
        bool allowed;
    };
    // Outside wallpaper mode neither a dark monitor nor a running screensaver matters. In
    // wallpaper mode either one forbids rendering. The last row has a failed screensaver query,
    // which counts as no screensaver, so rendering stays allowed.
    const Case cases[] = {
        {false, false, TRUE, true, true},   {true, true, FALSE, true, true},   {true, false, FALSE, true, false},
        {true, true, TRUE, true, false},    {true, true, TRUE, false, true},
    };
    // One application serves all the cases, because IsRenderingAllowed follows the flags and the
    // system answers as they are at the time of the call.
    CreateWithRecordingTimer();
    CTestApp& app = App();
    for (const Case& c : cases)
    {
        app.m_bWallpaperMode = c.wallpaper;
        app.m_bMonitorOn = c.monitorOn;
        m_system.screensaverRunning = c.screensaverRunning;
        m_system.screensaverQueryAnswers = c.queryAnswers;
        EXPECT_EQ(app.IsRenderingAllowed(), c.allowed)
            << c.wallpaper << c.monitorOn << c.screensaverRunning << c.queryAnswers;
    }
}
}  // namespace
