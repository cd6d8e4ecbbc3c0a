// The frame's small rules: command line, digit strings, frame pacing, the
// frame limiter, the copy rectangle for other monitors, device descriptions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "D3DApplication/FrameLimiter.h"
#include "D3DApplication/d3dapp.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

using AppTest::AppFixture;
using AppTest::CTestApp;

namespace
{
// One command line and what parsing it must give. The numbers count only when the switch is taken;
// the refused cases leave them empty.
struct TestingModeCase
{
    const char* commandLine;
    bool on;
    std::array<int, 3> numbers;
};

class TestingModeParse : public testing::TestWithParam<TestingModeCase>
{
};

// The array starts with -7, a value no case expects, so a parser that stores numbers before it has
// checked the whole switch is caught.
TEST_P(TestingModeParse, TakesOnlyAWholeSwitchWithThreeNumbers)
{
    const TestingModeCase& c = GetParam();
    std::array<int, 3> numbers{-7, -7, -7};
    EXPECT_EQ(ParseTestingMode(c.commandLine, numbers), c.on);
    if (c.on)
        EXPECT_EQ(numbers, c.numbers);
    else
        EXPECT_EQ(numbers, (std::array<int, 3>{-7, -7, -7})) << "numbers untouched without the switch";
}

// A number far too long for 32 bits, as a hostile command line may carry.
const std::string kOverlongNumber = "/TESTINGMODE=1,1," + std::string(30000, '7');

// Blanks and tabs part the words, but quotes keep a path together, so a switch inside a quoted
// path does not count. A malformed switch does not stop the search: 2,3 is passed over and the
// later 4,5,6 is taken. Leading zeros are fine, signs are not, and 2147483647 is the largest
// number accepted. The overlong case holds only a pointer, so its string has to outlive the tests.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, TestingModeParse,
    testing::Values(TestingModeCase{"/TESTINGMODE=2,3,4", true, {2, 3, 4}},
                    TestingModeCase{"\"C:\\x\\Gallowmere.exe\" /w /TESTINGMODE=3,2,1 /a", true, {3, 2, 1}},
                    TestingModeCase{"/TESTINGMODE=007,10,2147483647", true, {7, 10, 2147483647}},
                    // Windows hands a switch on as it was typed.
                    TestingModeCase{"/testingmode=2,3,4", true, {2, 3, 4}},
                    TestingModeCase{"Demo.exe\t/TESTINGMODE=0,0,0", true, {0, 0, 0}},
                    TestingModeCase{"/TESTINGMODE=2,3 /TESTINGMODE=4,5,6", true, {4, 5, 6}},
                    // Only a whole word is the switch.
                    TestingModeCase{"x/TESTINGMODE=0,5,5y", false, {}},
                    TestingModeCase{"/TESTINGMODE=1,2,3abc", false, {}},
                    TestingModeCase{"/TESTINGMODE=1,2,3,", false, {}},
                    TestingModeCase{"\"C:\\a /TESTINGMODE=1,2,3\\Gallowmere.exe\"", false, {}},
                    TestingModeCase{"/TESTINGMODE=2,3", false, {}},
                    TestingModeCase{"/TESTINGMODE=1,,3", false, {}},
                    TestingModeCase{"/TESTINGMODE=2,-3,4", false, {}},
                    TestingModeCase{"/TESTINGMODE=+2,3,4", false, {}},
                    // A number that does not fit 32 bits cannot be honoured.
                    TestingModeCase{"/TESTINGMODE=1,2147483648,1", false, {}},
                    TestingModeCase{kOverlongNumber.c_str(), false, {}},
                    TestingModeCase{"", false, {}}));

TEST(FramePacing, RefreshRatesThatAreMultiplesOf25GetHalfOf50)
{
    // The cap is 25 where the rate divides by 25 without rest, and 30 otherwise: 75 leaves 0, 120
    // leaves 20, 144 leaves 19. A rate of 0 also leaves 0 and so gets 25.
    const std::vector<std::pair<UINT, float>> cases = {
        {0, 25.0f}, {50, 25.0f}, {75, 25.0f}, {100, 25.0f}, {60, 30.0f}, {59, 30.0f}, {144, 30.0f}, {120, 30.0f}};
    for (const auto& [rate, cap] : cases)
        EXPECT_EQ(FrameRateCapForRefreshRate(rate), cap) << rate << " Hz";
}

// ---------------------------------------------------------------- frame limiter

std::uint32_t g_limiterMilliseconds = 0;

// The limiter's clock in these tests. It ignores its argument and returns the global, so time
// moves only when a test changes that number.
std::uint32_t ReadLimiterClock(std::uint32_t)
{
    return g_limiterMilliseconds;
}

TEST(FrameLimiter, CarriesEachOvershootIntoTheNextInterval)
{
    // The clock does not start at 0, so a limiter that counted from 0 would see 1000 ms at the
    // first question and wrongly call a frame due.
    g_limiterMilliseconds = 1000;
    CFrameLimiter limiter(&ReadLimiterClock);
    // Milliseconds since the previous question, and whether a frame is due at
    // a cap of 25 (every 40 ms).
    const std::vector<std::pair<std::uint32_t, bool>> steps = {
        {0, false},   // the clock starts with the first question
        {39, false},  {6, true},   // 45 ms: due, 5 ms carried
        {30, false},  // 30 + 5
        {10, true},   // 40 + 5: due, 5 carried
        {100, true},  // 100 + 5 = 105: due, 25 carried (never two frames at once)
        {10, false},  // 35
        {10, true},   // 45
    };
    int step = 0;
    for (const auto& [advance, due] : steps)
    {
        // Time moves before the question, so each row gives the milliseconds that passed since the
        // row above.
        g_limiterMilliseconds += advance;
        EXPECT_EQ(limiter.IsFrameDue(25.0f), due) << "step " << step;
        ++step;
    }
}

// How long the loop may wait for the next frame: the rest of the interval in
// whole milliseconds, rounded up so that the wait ends with the frame due,
// and counted from the overshoot a due frame carries.
TEST(FrameLimiter, SaysHowLongUntilTheNextFrameIsDue)
{
    g_limiterMilliseconds = 1000;
    CFrameLimiter limiter(&ReadLimiterClock);
    EXPECT_EQ(limiter.MillisecondsUntilDue(), 1u) << "nothing asked yet";
    struct Step
    {
        std::uint32_t advance;
        float cap;
        bool due;
        std::uint32_t wait;
    };
    // The wait is the interval less the time carried, rounded up. After 45 ms at a cap of 25, 5
    // are carried and 35 remain. A new cap applies to time already gathered: 25 + 10 = 35 ms at 60
    // frames a second holds two intervals of 16.7, leaving about 1.7 and a wait of 15.
    const Step steps[] = {
        {0, 25.0f, false, 40},   // the clock starts with the first question
        {10, 25.0f, false, 30},  // a drawn frame took 10 ms
        {29, 25.0f, false, 1},
        {6, 25.0f, true, 35},    // 45 ms: due, 5 ms carried
        {100, 25.0f, true, 15},  // 105: due, 25 carried
        {10, 60.0f, true, 15},   // 35 at 16.7 ms a frame: due, 1.7 carried
        {5, 60.0f, false, 10},   // 6.7
        {0, 100000.0f, true, 1}, // never less than a millisecond
    };
    int step = 0;
    for (const Step& s : steps)
    {
        g_limiterMilliseconds += s.advance;
        EXPECT_EQ(limiter.IsFrameDue(s.cap), s.due) << "step " << step;
        // Asked after IsFrameDue, because the wait takes no cap of its own and rests on the cap
        // and the carry of that last question.
        EXPECT_EQ(limiter.MillisecondsUntilDue(), s.wait) << "step " << step;
        ++step;
    }
}

// At 30 frames a second an interval is 33.3 ms, which a clock of whole milliseconds reaches only
// at 34. Without the carry, 10 seconds would give about 294 frames instead of 300, far outside the
// tolerance of one.
TEST(FrameLimiter, AveragesTheCapOverTime)
{
    g_limiterMilliseconds = 0;
    CFrameLimiter limiter(&ReadLimiterClock);
    for (float cap : {25.0f, 30.0f})
    {
        // Starts the clock on the first round and switches to the new cap on the second; its
        // answer is not counted.
        limiter.IsFrameDue(cap);
        int due = 0;
        for (int ms = 0; ms < 10000; ++ms)
        {
            ++g_limiterMilliseconds;
            due += limiter.IsFrameDue(cap) ? 1 : 0;
        }
        EXPECT_NEAR(due, cap * 10.0f, 1.0f) << "cap " << cap;
    }
}

// A cap of 100000 means an interval of 0.01 ms, so one millisecond is always enough. The last
// check asks again at the same time: what is carried must be less than one interval, or a frame
// would be due without time passing.
TEST(FrameLimiter, TheDefaultCapLetsEveryMillisecondThrough)
{
    g_limiterMilliseconds = 0;
    CFrameLimiter limiter(&ReadLimiterClock);
    limiter.IsFrameDue(100000.0f);
    for (int i = 0; i < 5; ++i)
    {
        ++g_limiterMilliseconds;
        EXPECT_TRUE(limiter.IsFrameDue(100000.0f));
    }
    EXPECT_FALSE(limiter.IsFrameDue(100000.0f)) << "no time passed";
}

// ---------------------------------------------------------------- copy rectangle

struct CopyCase
{
    UINT sourceWidth, sourceHeight, destWidth, destHeight;
    RECT expected;
};

// Keeps the full height or the full width of the source and centres the cut. For 1920x1080 to
// 1280x1024 the width is 1080 * 1280 / 1024 = 1350, so left is (1920 - 1350) / 2 = 285. For
// 1280x1024 to 1920x1080 the height is 720 and top is 152. The result is in source pixels.
TEST(CopyToOtherMonitors, CropsTheCentreWithTheDestinationsAspect)
{
    const std::vector<CopyCase> cases = {
        {1920, 1080, 1280, 1024, {285, 0, 1635, 1080}},  // narrower destination: cut the sides
        {1280, 1024, 1920, 1080, {0, 152, 1280, 872}},   // wider destination: cut top and bottom
        {1024, 768, 800, 600, {0, 0, 1024, 768}},        // same aspect: all of it
        {1024, 768, 1024, 768, {0, 0, 1024, 768}},
    };
    for (const CopyCase& c : cases)
    {
        const RECT r = CenteredSourceRect(c.sourceWidth, c.sourceHeight, c.destWidth, c.destHeight);
        EXPECT_EQ(r.left, c.expected.left) << c.sourceWidth << "x" << c.sourceHeight << " to " << c.destWidth;
        EXPECT_EQ(r.top, c.expected.top) << c.sourceWidth << "x" << c.sourceHeight << " to " << c.destWidth;
        EXPECT_EQ(r.right, c.expected.right) << c.sourceWidth << "x" << c.sourceHeight << " to " << c.destWidth;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.sourceWidth << "x" << c.sourceHeight << " to " << c.destWidth;
    }
}

// ---------------------------------------------------------------- device description

TEST(DeviceDescription, NamesTypeAndVertexProcessing)
{
    struct Case
    {
        D3DDEVTYPE type;
        DWORD behavior;
        const char* expected;
    };
    const DWORD hw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    // Only the HAL type names the card. The others say simulated unless vertex processing is
    // software. The pure flag shows only together with hardware processing, and unrelated flags
    // such as D3DCREATE_FPU_PRESERVE add nothing.
    const Case cases[] = {
        {D3DDEVTYPE_HAL, hw, "HAL (hw vp): Card"},
        {D3DDEVTYPE_HAL, hw | D3DCREATE_PUREDEVICE, "HAL (pure hw vp): Card"},
        {D3DDEVTYPE_HAL, D3DCREATE_PUREDEVICE, "HAL: Card"},
        {D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING, "HAL (mixed vp): Card"},
        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "HAL (sw vp): Card"},
        {D3DDEVTYPE_REF, hw | D3DCREATE_PUREDEVICE, "REF (simulated pure hw vp)"},
        {D3DDEVTYPE_REF, hw | D3DCREATE_FPU_PRESERVE, "REF (simulated hw vp)"},
        {D3DDEVTYPE_SW, D3DCREATE_MIXED_VERTEXPROCESSING, "SW (simulated mixed vp)"},
        {D3DDEVTYPE_SW, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "SW (sw vp)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceDescription(c.type, c.behavior, "Card"), c.expected);
}

// ---------------------------------------------------------------- construction

using Construction = AppFixture;

// The first block needs a system on which no such events exist yet; the second creates two of the
// four and expects exactly those two handles.
TEST_F(Construction, OpensTheManagersEventsOnlyWhenTheyExist)
{
    {
        CTestApp app;
        EXPECT_EQ(app.m_hMonitorPowerTimerStopEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerStartEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerRestartEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerOffEvent, nullptr);
        EXPECT_EQ(CurrentApplication, &app);
    }
    EXPECT_EQ(CurrentApplication, nullptr) << "no dangling application after destruction";

    // Both events exist before the app is built, because the handles are checked right after its
    // constructor.
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, "Quorvatek screensaver manager event stop timer");
    HANDLE off = CreateEventA(nullptr, TRUE, FALSE, "Quorvatek screensaver manager event monitor power off");
    {
        CTestApp app;
        EXPECT_NE(app.m_hMonitorPowerTimerStopEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerStartEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerRestartEvent, nullptr);
        EXPECT_NE(app.m_hMonitorPowerOffEvent, nullptr);
    }
    // A named event lasts as long as a handle to it is open, so closing these keeps later tests
    // from finding them.
    CloseHandle(stop);
    CloseHandle(off);
}

TEST_F(Construction, DefaultsOfTheFrame)
{
    CTestApp app("Demo.exe /TESTINGMODE=2,3,4");
    EXPECT_TRUE(app.IsTestingMode());
    EXPECT_EQ(app.GetTestingNumber(0), 2);
    EXPECT_EQ(app.GetTestingNumber(1), 3);
    EXPECT_EQ(app.GetTestingNumber(2), 4);
    EXPECT_TRUE(IsFixedStepTime());
    // At this value the limiter holds back no frame that comes a millisecond or more after the
    // last.
    EXPECT_EQ(app.m_fFrameRateCap, 100000.0f);
    EXPECT_EQ(app.m_fRefreshRate, 30.0f);
    EXPECT_TRUE(app.m_bVSync);
    EXPECT_TRUE(app.m_bBlackScreens);
    EXPECT_FALSE(app.m_bMultiHead);
    // The cast turns -1 into the largest DWORD, 0xFFFFFFFF.
    EXPECT_EQ(app.m_dwVideoMemory, static_cast<DWORD>(-1));
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_STREQ(app.m_strWindowTitle, "D3D9 Application");
    EXPECT_EQ(app.m_fFadeLevel, 1.0f);

    CTestApp plain("Demo.exe /TESTINGMODE=2,3");
    EXPECT_FALSE(plain.IsTestingMode());
}

// The message must appear exactly when the switch is present but refused, so the accepted last
// case also proves its absence.
TEST_F(Construction, ARefusedTestingModeSaysWhy)
{
    struct Case
    {
        std::string commandLine;
        bool testing;
    };
    const Case cases[] = {
        {"Demo.exe /TESTINGMODE=2,3", false},
        {"Demo.exe /TESTINGMODE=1,2147483648,1", false},
        {"Demo.exe " + kOverlongNumber, false},
        {"Demo.exe /TESTINGMODE=1,2,3", true},
    };
    for (const Case& c : cases)
    {
        // Cut to 40 characters, since one command line is over 30000 long.
        SCOPED_TRACE(c.commandLine.substr(0, 40));
        const std::size_t mark = AppTest::LogMark();
        CTestApp app(c.commandLine);
        EXPECT_EQ(app.IsTestingMode(), c.testing);
        const bool said =
            AppTest::LogSince(mark).find("Testing mode refused: it needs three numbers that fit 32 bits\n") !=
            std::string::npos;
        EXPECT_EQ(said, !c.testing);
    }
}

// No device is created here. The exact journal comparison shows that the steps which release
// device objects are not run, while the final cleanup still is.
TEST_F(Construction, TeardownWithoutDeviceOnlyRunsFinalCleanup)
{
    App();
    const std::size_t mark = AppTest::LogMark();
    EXPECT_EQ(App().DestroyEnvironment(), S_OK);
    EXPECT_EQ(AppTest::LogSince(mark).find("Release m_pd3dDevice"), std::string::npos);
    EXPECT_NE(AppTest::LogSince(mark).find("FinalCleanup\n"), std::string::npos);
    EXPECT_EQ(m_journal, (std::vector<std::string>{"FinalCleanup"}));
}
}  // namespace
