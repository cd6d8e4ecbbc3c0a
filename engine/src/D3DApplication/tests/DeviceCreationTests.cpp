// Start-up of the frame on the fake IDirect3D9: windows, device creation with
// its fallback chain, several monitors and adapter groups, start-up failures.
//
// Index of this file:
//   fixture
//   one monitor
//   several monitors
//   wallpaper mode
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "D3DApplication/d3dapp.h"
#include "Devices/TestDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Report/CrashCapture.h"
#include "Utils/Timer.h"

using AppTest::AppFixture;
using AppTest::CTestApp;
using AppTest::FakeDisplay;
using AppTest::MakeAdapter;
using TestSupport::DeviceCall;
using TestSupport::FakeDirect3DOptions;
using testing::HasSubstr;

// ---------------------------------------------------------------- fixture

namespace
{
// CrashHook takes a plain function pointer, so the counting function cannot carry state of its own
// and counts in this global. It is shared by the tests of the program, so a test that uses it sets
// it to 0 before it installs the hook.
int g_errorHookCalls = 0;
void CountCrashHook()
{
    ++g_errorHookCalls;
}

// Adds readers for what the fake Direct3D recorded: tests start the app through CreateApp and then
// look at the arguments of its CreateDevice calls instead of at a real device. Log returns the
// text written since the fixture's mark, so a test that starts the app several times takes marks
// of its own.
class DeviceCreation : public AppFixture
{
protected:
    // The calls come in the order they were made, so index 0 is the first try and a later index is
    // a fallback step. They are read from the fake in use now; after UseDirect3D the count starts
    // again, which the loops below rely on.
    std::vector<DeviceCall> CreateDeviceCalls() const { return Direct3D()->Log().Calls("Direct3D::CreateDevice"); }
    // Arguments are counted from 0 in the order of IDirect3D9::CreateDevice: 0 the adapter, 1 the
    // device type, 2 the focus window, 3 the behaviour flags, 4 the present parameters. The tests
    // below use the same numbers with U and P.
    static D3DPRESENT_PARAMETERS Params(const DeviceCall& call) { return call.As<D3DPRESENT_PARAMETERS>(4); }
    std::string Log() const { return AppTest::LogSince(m_logMark); }
};

// ---------------------------------------------------------------- one monitor

TEST_F(DeviceCreation, OpensAWindowedDeviceOnTheMainMonitor)
{
    // An assertion that ends the test, because the lines below use the window and the device of a
    // successful start.
    ASSERT_EQ(CreateApp(), S_OK);
    CTestApp& app = App();

    ASSERT_TRUE(IsWindow(app.m_hWnd));
    char className[64] = {};
    GetClassNameA(app.m_hWnd, className, sizeof(className));
    EXPECT_STREQ(className, "Direct3D Window");
    RECT client{};
    GetClientRect(app.m_hWnd, &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300);
    EXPECT_EQ(app.m_hWndFocus, app.m_hWnd);

    const auto calls = CreateDeviceCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].U(0), 0u);
    // D3DCREATE_FPU_PRESERVE keeps Direct3D from switching the calling thread's floating-point
    // unit to single precision.
    EXPECT_EQ(calls[0].U(3), static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    const D3DPRESENT_PARAMETERS params = Params(calls[0]);
    EXPECT_TRUE(params.Windowed);
    EXPECT_EQ(params.BackBufferWidth, 400u);
    EXPECT_EQ(params.BackBufferHeight, 300u);
    EXPECT_EQ(params.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(params.BackBufferCount, 1u);
    EXPECT_EQ(params.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(params.EnableAutoDepthStencil);
    EXPECT_EQ(params.AutoDepthStencilFormat, D3DFMT_D32);
    // Vsync is on unless a test turns it off through m_bVSync; then the first try asks for
    // D3DPRESENT_INTERVAL_IMMEDIATE instead.
    EXPECT_EQ(params.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
    EXPECT_EQ(params.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(params.hDeviceWindow, app.m_hWnd);

    EXPECT_EQ(CRenderStateManager::Instance()->GetDevice(), app.m_pd3dDevice);
    EXPECT_TRUE(app.IsRenderingActive());
    EXPECT_TRUE(app.IsStarted());
    // The cap divides the refresh rate evenly: 60 / 2 = 30 here, and 75 / 3 = 25 for the 75 Hz
    // monitor further down.
    EXPECT_EQ(app.m_fFrameRateCap, 30.0f) << "60 Hz monitor";
    EXPECT_EQ(app.m_fRefreshRate, 60.0f);
    // Held in bytes. The texture memory in the log, 256 MB, is a different figure and does not
    // have to match it.
    EXPECT_EQ(app.m_dwVideoMemory, 512u * 1024 * 1024);
    EXPECT_EQ(GetGlobalTimer()->GetTime(), 0.0) << "the animation starts with the first frame";

    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Using device: HAL (hw vp): Fake Direct3D 9 adapter\n"));
    EXPECT_THAT(log, HasSubstr("Available texture memory: 256.00 MB\n"));
    EXPECT_THAT(log, HasSubstr("Multimedia timer resolution: 1\n"));
    // ElementsAre compares the whole journal, so this also proves that the settings are chosen
    // before the device objects are made and that a good start releases nothing.
    EXPECT_THAT(m_journal, testing::ElementsAre("ChooseInitialSettings", "InitDeviceObjects"));
    EXPECT_EQ(m_system.journal.front(), "LogSystemInformation");
    EXPECT_EQ(m_system.Count("StartApplicationTimer"), 1u);
    EXPECT_TRUE(m_system.exitCodes.empty());
}

TEST_F(DeviceCreation, AcquiresTheMouseWithItsDataFormatOnceTheDeviceExists)
{
    // Checked before the start, since otherwise a mouse acquired too early would pass the checks
    // below as well.
    ASSERT_FALSE(m_mouse->IsAcquired());
    ASSERT_EQ(CreateApp(), S_OK);
    // Set when the mouse was made and once more by the frame, never with a
    // cooperative level.
    EXPECT_EQ(m_mouse->DataFormatCalls(), 2);
    EXPECT_EQ(m_mouse->AcquireCalls(), 1);
    EXPECT_EQ(m_mouse->CooperativeLevelCalls(), 0);
    EXPECT_TRUE(m_mouse->IsAcquired());
    m_mouse->Move(7, -3);
    // The movement is fed into the fake and read back through the singleton, which shows that the
    // acquired mouse is the one the app polls. The two other totals stay 0 because only the axes
    // moved.
    EXPECT_EQ(CDirectInputMouse::Instance()->Poll(), (CDirectInputMouse::Totals{7, -3, 0, 0}));
}

TEST_F(DeviceCreation, FallsBackStepByStepToLessDemandingSettings)
{
    // failures is the number of CreateDevice calls in a row that the fake refuses; lastLine is the
    // log line of the last step this leads to.
    struct Case
    {
        int failures;
        const char* lastLine;
    };
    // With 1 failure the second call, now with vsync, succeeds; with 2 the windowed one does; with
    // 3 the 640x480 one. With 4 failures no step is left and the start itself fails.
    const Case cases[] = {
        {1, "       Trying to create device with D3DPRESENT_INTERVAL_ONE\n"},
        {2, "       Trying to create device in windowed mode\n"},
        {3, "       Trying to create device in 640x480x16 mode\n"},
        {4, "Can't CreateDevice: D3DERR_NOTAVAILABLE!\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failures);
        FakeDirect3DOptions options;
        options.adapters[0].currentMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
        // The new fake has to be in place before the failure is planned, because the plan is kept
        // in the log of the fake that is current at that moment.
        UseDirect3D(options);
        Direct3D()->Log().Fail("CreateDevice", D3DERR_NOTAVAILABLE, c.failures);
        const std::size_t mark = AppTest::LogMark();
        CTestApp& app = App();
        // Full screen without vsync is the most demanding start. Only from there does each step
        // have something to give up: first the immediate presentation, then the full screen, then
        // the size and colour depth.
        app.chooseWindowed = false;
        app.m_bVSync = false;
        const HRESULT hr = CreateApp();

        const auto calls = CreateDeviceCalls();
        // One call more than there are failures, up to the four settings of the chain: 1 failure
        // gives 2 calls, 3 give 4, and 4 failures still give 4 because there is no fifth setting
        // to try.
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(std::min(c.failures + 1, 4)));
        const D3DPRESENT_PARAMETERS first = Params(calls[0]);
        EXPECT_FALSE(first.Windowed);
        EXPECT_EQ(first.BackBufferWidth, 1024u);
        EXPECT_EQ(first.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE));
        if (c.failures >= 1)
        {
            EXPECT_EQ(Params(calls[1]).PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
            // Still full screen: the first step changes the presentation interval and leaves the
            // mode alone.
            EXPECT_FALSE(Params(calls[1]).Windowed);
        }
        if (c.failures >= 2)
        {
            EXPECT_TRUE(Params(calls[2]).Windowed);
        }
        if (c.failures >= 3)
        {
            const D3DPRESENT_PARAMETERS small = Params(calls[3]);
            EXPECT_EQ(small.BackBufferWidth, 640u);
            EXPECT_EQ(small.BackBufferHeight, 480u);
            EXPECT_EQ(small.BackBufferFormat, D3DFMT_R5G6B5);
            // The last step copies its back buffer where a normal start discards it. Direct3D 9
            // allows multisampling only with D3DSWAPEFFECT_DISCARD, which matters for the next
            // test.
            EXPECT_EQ(small.SwapEffect, D3DSWAPEFFECT_COPY);
            // The flags carry no D3DCREATE_FPU_PRESERVE here, unlike those of a normal start.
            EXPECT_EQ(calls[3].U(3), static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING))
                << "the enumerated behaviour exactly";
        }
        const std::string log = AppTest::LogSince(mark);
        EXPECT_THAT(log, HasSubstr(c.lastLine));
        // Expected in every row, also where a later step succeeds, since each row has at least one
        // refused call.
        EXPECT_THAT(log, HasSubstr("ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"));
        if (c.failures < 4)
        {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(m_system.exitCodes.empty());
            if (c.failures == 3)
            {
                EXPECT_EQ(app.m_Adapters[0].devices[0].currentMode, 0u) << "640x480 R5G6B5 is the current mode";
            }
        }
        else
        {
            EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
            EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(kExitDeviceCreation));
            EXPECT_THAT(log, HasSubstr("Error in src\\D3DApplication\\d3dapp, line "));
            EXPECT_TRUE(IsIconic(app.m_hWnd)) << "the window is minimized";
        }
        // The next row needs a new app, because this one has its settings changed and its device
        // made. The exit codes are kept in m_system, which outlives the app, so they are cleared
        // by hand.
        DestroyApp();
        m_system.exitCodes.clear();
    }
}

// A fallback step whose back buffer cannot be multisampled as the first try's
// drops the multisampling instead of failing for it.
TEST_F(DeviceCreation, FallbacksDropMultisamplingTheirBackBufferCannotHave)
{
    // offeredInAWindow says whether the fake grants four samples to a windowed device. If it is
    // false, they exist for full screen only and a fault rule refuses the windowed query.
    struct Case
    {
        const char* name;
        int failures;
        bool offeredInAWindow;
    };
    // Vsync stays on here, so the step that would turn it on drops out of the chain: 1 refused
    // call leads straight to the windowed step and 2 lead to the 640x480 step. In the test above
    // the same steps need 2 and 3.
    const Case cases[] = {
        {"windowed step, four samples only full screen", 1, false},
        {"640x480 step, a copied back buffer", 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDirect3DOptions options;
        options.multiSampleTypes = {D3DMULTISAMPLE_4_SAMPLES};
        TestSupport::CTestDirect3D* direct3D = UseDirect3D(options);
        direct3D->Log().Fail("CreateDevice", D3DERR_NOTAVAILABLE, c.failures);
        if (!c.offeredInAWindow)
        {
            // Argument 3 of CheckDeviceMultiSampleType is its Windowed flag. The rule reads it
            // from the newest entry in the log, so it counts on the call being recorded before the
            // rule is asked. Returning nullopt leaves the call to its normal result, so the
            // full-screen query still finds four samples.
            direct3D->Log().AddFaultRule([direct3D](const std::string&, const std::string& method) {
                const bool windowed = method == "CheckDeviceMultiSampleType" && direct3D->Log().Calls().back().I(3) != 0;
                return windowed ? std::optional<HRESULT>(D3DERR_NOTAVAILABLE) : std::nullopt;
            });
        }
        CTestApp& app = App();
        app.chooseWindowed = false;
        // Kind 2 with level 2 asks for four samples, as the table of
        // AntialiasingChoosesTheMultisampleKind shows.
        app.m_dwAntialiasingKind = 2;
        app.m_dwAntialiasingLevel = 2;
        const std::size_t mark = AppTest::LogMark();
        ASSERT_EQ(CreateApp(), S_OK) << AppTest::LogSince(mark);

        const auto calls = CreateDeviceCalls();
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.failures + 1));
        EXPECT_EQ(Params(calls[0]).MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
        // In the second row the samples are offered in a window too, yet they must go, because the
        // copying swap effect of the 640x480 step does not allow them.
        EXPECT_EQ(Params(calls.back()).MultiSampleType, D3DMULTISAMPLE_NONE);
        // The parameters the app keeps must match those the device was made with, not those of the
        // first try.
        EXPECT_EQ(app.m_d3dpp.MultiSampleType, D3DMULTISAMPLE_NONE);
        DestroyApp();
    }
}

TEST_F(DeviceCreation, ALostDeviceEndsTheChainAtOnce)
{
    // Just one call is refused, so a second one would succeed. The count of 1 below therefore
    // shows that the chain stopped, although full screen without vsync left further steps to try.
    Direct3D()->Log().Fail("CreateDevice", D3DERR_DEVICELOST, 1);
    CTestApp& app = App();
    app.chooseWindowed = false;
    app.m_bVSync = false;
    EXPECT_EQ(CreateApp(), D3DERR_DEVICELOST);
    EXPECT_EQ(CreateDeviceCalls().size(), 1u);
    // A lost device ends the start without a box and without an error line, but the exit code
    // still reports the failure.
    EXPECT_TRUE(m_system.messageBoxTexts.empty());
    EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(kExitDeviceCreation));
    EXPECT_THAT(Log(), testing::Not(HasSubstr("Error in ")));
}

TEST_F(DeviceCreation, OutOfVideoMemoryShowsItsErrorBoxAndExitsNonZero)
{
    // Every call is refused, not just a number of them, so no fallback step can rescue the start
    // and hide the box.
    Direct3D()->Log().FailAlways("CreateDevice", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(CreateApp(), D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(m_system.messageBoxTexts.size(), 1u);
    EXPECT_EQ(m_system.messageBoxTexts[0], "Not enough video memory for selected mode.\n\nThis screensaver will now exit.");
    EXPECT_EQ(m_system.messageBoxCaptions[0], "D3D9 Application");
    EXPECT_THAT(Log(), HasSubstr("Error box: Not enough video memory for selected mode."));
    EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(kExitDeviceCreation));
}

TEST_F(DeviceCreation, FailedDeviceObjectsReleaseTheDevice)
{
    g_errorHookCalls = 0;
    // The hook is global and is taken out again right after CreateApp. The check in between is an
    // EXPECT: an ASSERT would leave the test on failure, with the hook still installed for the
    // tests that follow.
    CrashHook = &CountCrashHook;
    App().initDeviceObjectsResult = E_OUTOFMEMORY;
    EXPECT_EQ(CreateApp(), E_OUTOFMEMORY);
    CrashHook = nullptr;
    EXPECT_THAT(Log(), HasSubstr("Error: InitDeviceObjects FAILED!\n"));
    // The release steps run even though InitDeviceObjects failed, so both have to cope with
    // objects that were made in part or not at all.
    EXPECT_THAT(m_journal, testing::ElementsAre("ChooseInitialSettings", "InitDeviceObjects", "ReleaseDeviceResources",
                                                "DestroyDeviceObjects"));
    EXPECT_EQ(App().m_pd3dDevice, nullptr);
    EXPECT_TRUE(Direct3D()->Devices().empty()) << "no reference to the device is left";
    EXPECT_EQ(CRenderStateManager::Instance()->GetDevice(), nullptr);
    EXPECT_THAT(m_system.messageBoxTexts, testing::ElementsAre("Not enough memory.\n\nThis screensaver will now exit."));
    EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(kExitDeviceCreation));
    EXPECT_EQ(g_errorHookCalls, 0) << "a reported failure is no internal error";
}

TEST_F(DeviceCreation, ADeviceFailureOfNoKnownKindIsAnInternalError)
{
    g_errorHookCalls = 0;
    CrashHook = &CountCrashHook;
    // The path is that of the test above and only the result differs. E_OUTOFMEMORY has a text for
    // the user and gets a box; E_FAIL has none and calls the hook instead.
    App().initDeviceObjectsResult = E_FAIL;
    EXPECT_EQ(CreateApp(), E_FAIL);
    CrashHook = nullptr;
    EXPECT_EQ(g_errorHookCalls, 1);
    EXPECT_TRUE(m_system.messageBoxTexts.empty());
    EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(kExitDeviceCreation));
}

TEST_F(DeviceCreation, WithoutDirect3DTheErrorBoxIsShownAndCreateFails)
{
    // The app finds no Direct3D object at all, so it fails before there are adapters to look at.
    m_system.direct3D = nullptr;
    EXPECT_EQ(CreateApp(), E_FAIL);
    ASSERT_EQ(m_system.messageBoxTexts.size(), 1u);
    EXPECT_THAT(m_system.messageBoxTexts[0], testing::StartsWith("Could not initialize Direct3D."));
    // CreateApp asks for no exit here. The code of this failure is what CreateAndRun returns,
    // which AFailedStartEndsTheProgramWithItsExitCode checks.
    EXPECT_TRUE(m_system.exitCodes.empty());
}

TEST_F(DeviceCreation, WithoutUsableAdapterTheAdaptersAreLoggedAndTheProcessExitsNonZero)
{
    FakeDirect3DOptions options;
    // Pixel shader 1.1 falls short of the minimum of 20 set below. The only adapter is therefore
    // ruled out, although Direct3D itself works.
    options.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    UseDirect3D(options);
    App().m_dwMinPixelShaderVersion = 20;
    EXPECT_TRUE(FAILED(CreateApp()));
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("- No hardware-accelerated Direct3D devices\n"));
    EXPECT_THAT(log, HasSubstr("- Device 0:\n"));
    EXPECT_THAT(log, HasSubstr("Adapter description: Fake Direct3D 9 adapter"));
    ASSERT_EQ(m_system.messageBoxTexts.size(), 1u);
    EXPECT_THAT(m_system.messageBoxTexts[0], testing::StartsWith("No hardware-accelerated Direct3D devices were found."));
    EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(kExitNoUsableAdapter));
    EXPECT_EQ(App().m_pD3D, nullptr);
}

TEST_F(DeviceCreation, APerfHudAdapterGetsTheReferenceDevice)
{
    FakeDirect3DOptions options;
    options.adapters = {MakeAdapter("\\\\.\\DISPLAY1"), MakeAdapter("\\\\.\\DISPLAY2")};
    std::strcpy(options.adapters[1].identifier.Description, "NVIDIA PerfHUD");
    UseDirect3D(options);
    ASSERT_EQ(CreateApp(), S_OK);
    const auto calls = CreateDeviceCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Nothing sets m_dwAdapter, so it is the description alone that moves the start from adapter 0
    // to adapter 1.
    EXPECT_EQ(calls[0].U(0), 1u);
    EXPECT_EQ(calls[0].U(1), static_cast<std::uint32_t>(D3DDEVTYPE_REF));
    // The vertex processing flags are the same as for a hardware device; only the device type
    // changes.
    EXPECT_EQ(calls[0].U(3), static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
}

TEST_F(DeviceCreation, AntialiasingChoosesTheMultisampleKind)
{
    struct Case
    {
        DWORD kind;
        DWORD level;
        bool offered;
        D3DMULTISAMPLE_TYPE type;
        DWORD quality;
    };
    // Kind 1 asks for a quality level and kind 2 for a number of samples: level 1 gives 2, level 2
    // gives 4 and level 7 gives 8. Level 0 means none, even where samples are offered. With kind
    // 1, level 3 is cut to what exists: one quality level has the single index 0.
    const Case cases[] = {
        {0, 3, true, D3DMULTISAMPLE_NONE, 0},
        {1, 3, true, D3DMULTISAMPLE_NONMASKABLE, 0},  // one quality level offered: the highest is 0
        {1, 3, false, D3DMULTISAMPLE_NONE, 0},         // not offered: no multisampling
        {2, 0, true, D3DMULTISAMPLE_NONE, 0},
        {2, 1, true, D3DMULTISAMPLE_2_SAMPLES, 0},
        {2, 2, true, D3DMULTISAMPLE_4_SAMPLES, 0},
        {2, 7, true, D3DMULTISAMPLE_8_SAMPLES, 0},
        {2, 7, false, D3DMULTISAMPLE_NONE, 0},
    };
    for (const Case& c : cases)
    {
        FakeDirect3DOptions options;
        // Options left as they are made offer no multisampling, which is the case the rows with
        // false need.
        if (c.offered)
            options.multiSampleTypes = {D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                        D3DMULTISAMPLE_8_SAMPLES};
        UseDirect3D(options);
        CTestApp& app = App();
        app.m_dwAntialiasingKind = c.kind;
        app.m_dwAntialiasingLevel = c.level;
        ASSERT_EQ(CreateApp(), S_OK);
        const D3DPRESENT_PARAMETERS params = Params(CreateDeviceCalls().at(0));
        EXPECT_EQ(params.MultiSampleType, c.type) << c.kind << "/" << c.level;
        EXPECT_EQ(params.MultiSampleQuality, c.quality) << c.kind << "/" << c.level;
        DestroyApp();
    }
}

TEST_F(DeviceCreation, ALongAdapterDescriptionIsCutToTheDescriptionField)
{
    FakeDirect3DOptions options;
    std::memset(options.adapters[0].identifier.Description, 'x', 300);
    // The terminator goes in by hand at index 300, behind the characters at 0 to 299, because
    // memset wrote none.
    options.adapters[0].identifier.Description[300] = '\0';
    UseDirect3D(options);
    ASSERT_EQ(CreateApp(), S_OK);
    // 89 characters and their terminator take 90 bytes. The prefix and the space after it use 13
    // of them, so 76 of the 300 description characters remain.
    EXPECT_EQ(std::strlen(App().m_strDeviceStats), 89u);
    EXPECT_EQ(std::string(App().m_strDeviceStats).substr(0, 12), "HAL (hw vp):");
    EXPECT_THAT(Log(), HasSubstr("Device description cut to 89 characters\n"));
}

TEST_F(DeviceCreation, AFailedChoiceOfSettingsReleasesDirect3D)
{
    App().chooseInitialSettingsResult = E_FAIL;
    EXPECT_EQ(CreateApp(), E_FAIL);
    EXPECT_EQ(App().m_pD3D, nullptr);
    // The settings are chosen before any device is made, so a failure there must leave no
    // CreateDevice call behind.
    EXPECT_TRUE(CreateDeviceCalls().empty());
    EXPECT_THAT(Log(), HasSubstr("Error in src\\D3DApplication\\d3dapp, line "));
}

// Whoever started the program learns that the start failed: every failed
// start ends with a code that is not 0, the code of its box where it showed
// one.
TEST_F(DeviceCreation, AFailedStartEndsTheProgramWithItsExitCode)
{
    struct Case
    {
        const char* name;
        // Called inside the loop, after the old app is gone. App() in these functions therefore
        // means the app of the current row and not one that existed when the table was built.
        std::function<void()> prepare;
        UINT exitCode;
    };
    const Case cases[] = {
        {"no Direct3D", [this] { m_system.direct3D = nullptr; }, kExitNoDirect3D},
        {"no usable adapter",
         [this] {
             FakeDirect3DOptions options;
             options.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
             UseDirect3D(options);
             App().m_dwMinPixelShaderVersion = 20;
         },
         kExitNoUsableAdapter},
        {"out of video memory",
         [this] { Direct3D()->Log().FailAlways("CreateDevice", D3DERR_OUTOFVIDEOMEMORY); },
         kExitDeviceCreation},
        {"no window behind the desktop icons",
         [this] {
             // Attaching is possible but no host window is found, which is a different failure
             // from a desktop that cannot be attached to.
             m_system.canAttachToDesktop = true;
             App().m_bWallpaperMode = true;
         },
         kExitNoWallpaperHost},
        {"no settings chosen, no box", [this] { App().chooseInitialSettingsResult = E_FAIL; },
         kExitStartupFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The old app goes first, then a fresh fake replaces the one before. This undoes the null
        // Direct3D of the first row and the lasting refusal of the third, so no row inherits the
        // failure of another.
        DestroyApp();
        UseDirect3D(FakeDirect3DOptions{});
        m_system.exitCodes.clear();
        c.prepare();
        const std::size_t mark = AppTest::LogMark();
        // CreateAndRun is used instead of CreateApp because its return value is what the program
        // ends with.
        EXPECT_EQ(App().CreateAndRun(GetModuleHandleA(nullptr)), static_cast<int>(c.exitCode));
        EXPECT_THAT(AppTest::LogSince(mark),
                    HasSubstr("Start-up failed: exiting with code " + std::to_string(c.exitCode) + "\n"));
        EXPECT_EQ(App().frames, 0);
    }
}

// ---------------------------------------------------------------- several monitors

class SeveralMonitors : public DeviceCreation
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that the second display is added behind the one it
        // provides and becomes monitor 1.
        DeviceCreation::SetUp();
        FakeDisplay second;
        second.deviceName = "\\\\.\\DISPLAY2";
        second.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
        // The first monitor is 1024 wide, so the second starts directly at its right edge. Its
        // other size, shape and refresh rate let the tests tell the two apart.
        second.x = 1024;
        second.width = 1280;
        second.height = 1024;
        second.frequency = 75;
        m_system.displays.push_back(second);
    }

    // Two adapters; in a group of two when grouped.
    void UseAdapters(bool grouped)
    {
        FakeDirect3DOptions options;
        options.adapters = {MakeAdapter("\\\\.\\DISPLAY1"), MakeAdapter("\\\\.\\DISPLAY2")};
        options.adapters[1].currentMode = {1280, 1024, 75, D3DFMT_X8R8G8B8};
        if (grouped)
        {
            for (UINT i = 0; i < 2; ++i)
            {
                // Both adapters name adapter 0 as their master and differ in their ordinal within
                // the group, 0 and 1. That is how Direct3D 9 describes one card with two heads.
                options.adapters[i].caps.NumberOfAdaptersInGroup = 2;
                options.adapters[i].caps.MasterAdapterOrdinal = 0;
                options.adapters[i].caps.AdapterOrdinalInGroup = i;
            }
        }
        UseDirect3D(options);
    }
};

TEST_F(SeveralMonitors, BlackScreensCoverTheOtherMonitors)
{
    UseAdapters(false);
    App().m_dwAdapter = 1;
    ASSERT_EQ(CreateApp(), S_OK);
    CTestApp& app = App();
    ASSERT_EQ(app.m_dwNumMonitors, 2u);
    EXPECT_EQ(app.m_Monitors[1].window, app.m_hWnd) << "the main window is on the main adapter's monitor";
    RECT main{};
    GetWindowRect(app.m_hWnd, &main);
    // The second monitor begins at x = 1024, so this places the window there and not merely at the
    // right size.
    EXPECT_EQ(main.left, 1024);
    EXPECT_EQ(main.right - main.left, 1280) << "off adapter 0 the window covers its monitor";
    EXPECT_EQ(app.m_fFrameRateCap, 25.0f) << "75 Hz";
    ASSERT_TRUE(IsWindow(app.m_Monitors[0].window));
    EXPECT_TRUE(IsZoomed(app.m_Monitors[0].window)) << "the black window is shown maximized";
    EXPECT_EQ(CreateDeviceCalls().at(0).U(0), 1u);
}

TEST_F(SeveralMonitors, AMainAdapterBeyondTheMonitorsBecomesTheFirst)
{
    UseAdapters(false);
    App().m_dwAdapter = 5;
    App().m_bBlackScreens = false;
    ASSERT_EQ(CreateApp(), S_OK);
    // 5 is out of range with two monitors. The choice goes back to adapter 0, not to the nearest
    // valid one, which would be 1.
    EXPECT_EQ(App().m_dwAdapter, 0u);
    EXPECT_EQ(App().m_Monitors[0].window, App().m_hWnd);
    EXPECT_EQ(App().m_Monitors[1].window, nullptr) << "no black screens asked for";
}

TEST_F(SeveralMonitors, OneGroupDeviceDrivesBothMonitors)
{
    UseAdapters(true);
    App().m_bMultiHead = true;
    ASSERT_EQ(CreateApp(), S_OK);
    CTestApp& app = App();
    const auto calls = CreateDeviceCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].U(3), static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE |
                                                D3DCREATE_ADAPTERGROUP_DEVICE));
    EXPECT_EQ(calls[0].P(2), static_cast<const void*>(app.m_Monitors[0].window)) << "the focus is adapter 0's window";
    const D3DPRESENT_PARAMETERS params = Params(calls[0]);
    EXPECT_FALSE(params.EnableAutoDepthStencil) << "the group device gets its depth surface separately";
    EXPECT_EQ(params.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE))
        << "vsync is off for adapter groups";
    // The app is asked for the mode of the second head as well, since a group device needs a mode
    // for each of its adapters.
    EXPECT_THAT(m_journal, testing::Contains("ChooseAdapterDisplayMode(1)"));
    const auto depth = Device()->Calls("CreateDepthStencilSurface");
    ASSERT_EQ(depth.size(), 1u);
    // One depth surface is made, in the 1024x768 size of the first monitor, and set once.
    EXPECT_EQ(depth[0].U(0), 1024u);
    EXPECT_EQ(depth[0].U(1), 768u);
    EXPECT_EQ(Device()->Count("SetDepthStencilSurface"), 1u);
    EXPECT_TRUE(app.m_bMultiHead);

    // The fake has no implicit swap chain for the second head: the copy skips
    // it, and the device still presents.
    const std::size_t mark = Device()->Mark();
    app.PresentFrame();
    EXPECT_THAT(Log(), HasSubstr("m_pd3dDevice->GetSwapChain FAILED: \n"));
    EXPECT_TRUE(Device()->CallsSince(mark, "StretchRect").empty());
    EXPECT_EQ(Device()->CallsSince(mark, "Device::Present").size(), 1u);
}

TEST_F(SeveralMonitors, AFailedGroupDeviceBecomesOneWindowedDeviceWithASwapChainPerMonitor)
{
    UseAdapters(true);
    // Just the group device is refused. The next CreateDevice call succeeds, so the start ends on
    // the first fallback.
    Direct3D()->Log().Fail("CreateDevice", D3DERR_NOTAVAILABLE, 1);
    App().m_bMultiHead = true;
    ASSERT_EQ(CreateApp(), S_OK);
    CTestApp& app = App();
    EXPECT_THAT(Log(), HasSubstr("ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n"));
    const auto calls = CreateDeviceCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].U(3) & D3DCREATE_ADAPTERGROUP_DEVICE, 0u);
    const D3DPRESENT_PARAMETERS single = Params(calls[1]);
    EXPECT_TRUE(single.Windowed);
    EXPECT_EQ(single.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
    // Each head's window takes its monitor's desktop size first.
    EXPECT_EQ(single.BackBufferWidth, 1024u);
    EXPECT_EQ(single.BackBufferHeight, 768u);
    EXPECT_TRUE(app.m_bMultiHead);
    // The device brings a swap chain of its own for the main window, so two monitors need one
    // more.
    EXPECT_EQ(app.m_additionalSwapChainCount, 1u);

    // Each present copies the centre of the main picture to the other monitor.
    const std::size_t mark = Device()->Mark();
    app.PresentFrame();
    const auto copies = Device()->CallsSince(mark, "StretchRect");
    ASSERT_EQ(copies.size(), 1u);
    const RECT source = copies[0].As<RECT>(1);
    // The source is cut to the shape of the 1280x1024 target at full height. Of 1024 - 960 = 64
    // spare columns half go on each side, so it runs from 32 to 32 + 960 = 992.
    EXPECT_EQ(source.left, 32);  // 768 / 1024 * 1280 = 960 of 1024 wide
    EXPECT_EQ(source.right, 992);
    EXPECT_EQ(source.top, 0);
    EXPECT_EQ(source.bottom, 768);
    EXPECT_EQ(Device()->CallsSince(mark, "SwapChain::Present").size(), 1u);
    EXPECT_EQ(Device()->CallsSince(mark, "Device::Present").size(), 1u);
}

TEST_F(SeveralMonitors, WhenTheSwapChainFailsTheSingleDeviceIsReleasedAndMultiHeadEnds)
{
    UseAdapters(true);
    Direct3D()->Log().Fail("CreateDevice", D3DERR_NOTAVAILABLE, 1);
    // Two failures are planned: the group device is refused first, and then the swap chain of the
    // single device that replaces it.
    Direct3D()->Log().Fail("CreateAdditionalSwapChain", D3DERR_OUTOFVIDEOMEMORY, 1);
    App().m_bMultiHead = true;
    ASSERT_EQ(CreateApp(), S_OK);
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("ERROR: Failed to create additional swap chain\n"));
    EXPECT_THAT(log, HasSubstr("ERROR: Failed to create device in multi head mode: D3DERR_OUTOFVIDEOMEMORY\n"));
    EXPECT_THAT(log, HasSubstr("       Trying to create device when multi head mode is disabled\n"));
    // The three calls are the group device, the windowed device whose swap chain failed, and the
    // device made after multi-head was switched off.
    EXPECT_EQ(CreateDeviceCalls().size(), 3u);
    EXPECT_FALSE(App().m_bMultiHead);
    EXPECT_EQ(App().m_additionalSwapChainCount, 0u);
    EXPECT_EQ(Direct3D()->Devices().size(), 1u) << "the single device of the failed step was released";
}

// ---------------------------------------------------------------- wallpaper mode

TEST_F(DeviceCreation, WallpaperWithoutCompositionRunsUnattachedOnTheFirstMonitor)
{
    m_system.canAttachToDesktop = false;
    CTestApp& app = App();
    app.m_bWallpaperMode = true;
    // Adapter 1 and multi-head are asked for on purpose, to show that wallpaper mode overrides
    // both: it ends on adapter 0 with one head and no black screens.
    app.m_dwAdapter = 1;
    app.m_bMultiHead = true;
    EXPECT_TRUE(FAILED(CreateApp()));
    EXPECT_FALSE(app.m_bAttachedToDesktop);
    EXPECT_EQ(app.m_dwAdapter, 0u);
    EXPECT_FALSE(app.m_bBlackScreens);
    EXPECT_FALSE(app.m_bMultiHead);
    EXPECT_FALSE(IsWindowVisible(app.m_hWnd)) << "the unattached wallpaper window stays hidden";
    // Drawing to the desktop comes with the shell; until then its set-up fails.
    EXPECT_THAT(m_system.messageBoxTexts, testing::ElementsAre("Failed to setup wallpaper"));
    EXPECT_THAT(m_system.messageBoxCaptions, testing::ElementsAre("Error"));
    EXPECT_THAT(m_system.exitCodes, testing::ElementsAre(kExitWallpaperSetup));
}

TEST_F(DeviceCreation, AttachedWallpaperWithoutHostWindowFails)
{
    m_system.canAttachToDesktop = true;
    App().m_bWallpaperMode = true;
    // Translated texts come back in brackets, so the box shows which parts went through
    // translation. The two sentences are translated separately and joined by a blank line that is
    // not.
    App().markTranslations = true;
    EXPECT_EQ(CreateApp(), E_FAIL);
    ASSERT_EQ(m_system.messageBoxTexts.size(), 1u);
    EXPECT_THAT(m_system.messageBoxTexts[0],
                testing::StartsWith("[Could not initialize wallpaper mode. Please write us at support@quorvatek.example]"));
    EXPECT_THAT(m_system.messageBoxTexts[0], testing::EndsWith("\n\n[This screensaver will now exit.]"));
    // The host window is looked for before the device is made, so this failure has no device to
    // release.
    EXPECT_TRUE(CreateDeviceCalls().empty());
}
}  // namespace
