// Adapters, display modes, depth formats and monitors on a scripted
// IDirect3D9 and scripted display devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "D3DApplication/d3dapp.h"

using AppTest::AppFixture;
using AppTest::FakeDisplay;
using AppTest::FakeMonitor;
using AppTest::MakeAdapter;
using TestSupport::FakeAdapter;
using TestSupport::FakeDirect3DOptions;
using TestSupport::Mode;
using TestSupport::ModeKey;
using AppTest::CTestApp;

namespace
{
// Fixture for adapter, mode and depth-format tests. AppOver prepares the app, the test sets the
// limits it needs and calls the enumeration itself, and Modes reads the result back from the app's
// records, so Modes means nothing before EnumerateAdapters has run.
class Enumeration : public AppFixture
{
protected:
    // The app with the fake Direct3D made from the options, not yet created.
    CTestApp& AppOver(const FakeDirect3DOptions& options)
    {
        // The options go in first, because Direct3D() below hands out the fake made from them.
        UseDirect3D(options);
        CTestApp& app = App();
        app.m_pD3D = Direct3D();
        // The app's copy of the pointer counts as a COM reference of its own; without it, a
        // release through m_pD3D would use up a reference the app never took.
        app.m_pD3D->AddRef();
        return app;
    }

    // Reads the adapter's first device in stored order and drops the refresh rate, so that a test
    // can compare the whole list. Entries from modeCount on are not part of the list.
    std::vector<ModeKey> Modes(UINT adapter = 0)
    {
        std::vector<ModeKey> keys;
        const DeviceRecord& device = App().m_Adapters[adapter].devices[0];
        for (UINT m = 0; m < device.modeCount; ++m)
            keys.push_back({device.modes[m].width, device.modes[m].height, device.modes[m].format});
        return keys;
    }
};

// Eight modes go in and five come out: 320x200 and 640x400 are left out, and 640x480 X8R8G8B8 at
// 60 and 75 Hz becomes one entry. Within one size R5G6B5 precedes X8R8G8B8.
TEST_F(Enumeration, ListsDistinctModesSmallestFirstWith16BitBefore32Bit)
{
    FakeDirect3DOptions options;
    options.adapters = {MakeAdapter("\\\\.\\DISPLAY1", {Mode(320, 200, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8),
                                                       Mode(640, 480, D3DFMT_X8R8G8B8, 60), Mode(640, 480, D3DFMT_X8R8G8B8, 75),
                                                       Mode(800, 600, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_R5G6B5),
                                                       Mode(640, 400, D3DFMT_R5G6B5), Mode(640, 480, D3DFMT_R5G6B5)})};
    // This mode sorts to the end of the five, which is why currentMode is expected to be 4: an
    // index into the sorted list, not into the driver's order, where it would be 1.
    options.adapters[0].currentMode = Mode(1024, 768, D3DFMT_X8R8G8B8);
    CTestApp& app = AppOver(options);

    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    ASSERT_EQ(app.m_dwNumAdapters, 1u);
    EXPECT_THAT(Modes(), testing::ElementsAre(ModeKey{640, 480, D3DFMT_R5G6B5}, ModeKey{640, 480, D3DFMT_X8R8G8B8},
                                              ModeKey{800, 600, D3DFMT_R5G6B5}, ModeKey{800, 600, D3DFMT_X8R8G8B8},
                                              ModeKey{1024, 768, D3DFMT_X8R8G8B8}));
    const DeviceRecord& device = app.m_Adapters[0].devices[0];
    EXPECT_EQ(device.deviceType, D3DDEVTYPE_HAL);
    EXPECT_STREQ(device.description, "HAL");
    EXPECT_TRUE(device.canDoWindowed);
    EXPECT_EQ(device.currentMode, 4u) << "the desktop mode is the current one";
    // The cast gives both sides the same unsigned type, since the D3DCREATE constants are signed.
    EXPECT_EQ(device.modes[0].behaviorFlags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(device.modes[0].depthStencilFormat, D3DFMT_D32);
    EXPECT_TRUE(app.m_bWindowed);
}

// Windowed drawing depends on the device accepting the desktop's format. Refusing X8R8G8B8 also
// removes the 32-bit modes, so the adapter stays usable with its 16-bit modes but not in a window.
TEST_F(Enumeration, ADesktopFormatTheDeviceRefusesMeansNoWindowedDevice)
{
    FakeDirect3DOptions options;
    options.adapters[0].currentMode = Mode(1024, 768, D3DFMT_X8R8G8B8);
    options.unsupportedFormats = {D3DFMT_X8R8G8B8};
    CTestApp& app = AppOver(options);

    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    const DeviceRecord& device = app.m_Adapters[0].devices[0];
    EXPECT_FALSE(device.canDoWindowed);
    for (const ModeKey& mode : Modes())
        EXPECT_EQ(mode.format, D3DFMT_R5G6B5) << mode;
    // The loop above would pass on an empty list; this count proves that 16-bit modes were really
    // kept.
    EXPECT_EQ(device.modeCount, 4u);
}

// The minimum is a plain decimal number, while the caps hold packed versions: D3DPS_VERSION(1, 4)
// is 0xFFFF0104. Compared directly, both adapters would exceed 20, so the version has to be
// unpacked first. Then 2.0 meets 20 and 1.4 does not.
TEST_F(Enumeration, AdaptersBelowTheMinimumPixelShaderAreNotUsable)
{
    FakeDirect3DOptions options;
    options.adapters = {MakeAdapter("\\\\.\\DISPLAY1"), MakeAdapter("\\\\.\\DISPLAY2")};
    options.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    options.adapters[1].caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    CTestApp& app = AppOver(options);
    app.m_dwMinPixelShaderVersion = 20;

    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    ASSERT_EQ(app.m_dwNumAdapters, 1u) << "the 1.4 adapter is skipped";
    // The remaining adapter moves up to record 0, so a record's index need not be its Direct3D
    // ordinal.
    EXPECT_STREQ(app.m_Adapters[0].identifier.DeviceName, "\\\\.\\DISPLAY2");

    // The same app enumerates again. The count must fall from 1 to 0, which shows that a new
    // enumeration does not keep the records of the last one.
    app.m_dwMinPixelShaderVersion = 30;
    EXPECT_EQ(app.EnumerateAdapters(), D3DAPPERR_NOCOMPATIBLEDEVICES);
    EXPECT_EQ(app.m_dwNumAdapters, 0u);
}

// Hardware processing needs both transform and lighting in DevCaps and a vertex shader version,
// and the application may still refuse it. Software is tried next; when that is refused too, no
// mode is left and the adapter drops out.
TEST_F(Enumeration, VertexProcessingFallsBackToSoftware)
{
    struct Case
    {
        const char* what;
        DWORD devCaps;
        DWORD vertexShader;
        // Behavior flags that the test app turns down when the enumeration offers them.
        std::vector<DWORD> refused;
        DWORD expected;  // 0: no mode at all
    };
    const DWORD hw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    const DWORD sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    const Case cases[] = {
        {"hardware T&L with shaders", D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0), {}, hw},
        {"no hardware T&L", 0, D3DVS_VERSION(2, 0), {}, sw},
        {"hardware T&L without vertex shaders", D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0, {}, sw},
        {"application refuses hardware", D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0), {hw}, sw},
        {"application refuses both", D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0), {hw, sw}, 0},
    };
    for (const Case& c : cases)
    {
        FakeDirect3DOptions options;
        options.adapters[0].caps.DevCaps = c.devCaps;
        options.adapters[0].caps.VertexShaderVersion = c.vertexShader;
        CTestApp& app = AppOver(options);
        app.refusedBehavior = c.refused;
        const HRESULT hr = app.EnumerateAdapters();
        if (c.expected == 0)
        {
            EXPECT_EQ(hr, D3DAPPERR_NOCOMPATIBLEDEVICES) << c.what;
        }
        else
        {
            // An assertion, because the line below reads a mode record that is filled only when
            // the enumeration succeeded.
            ASSERT_EQ(hr, S_OK) << c.what;
            EXPECT_EQ(app.m_Adapters[0].devices[0].modes[0].behaviorFlags, c.expected) << c.what;
        }
        // Ends this case's app, so that the next one does not inherit its refusals or its Direct3D
        // pointer.
        DestroyApp();
    }
}

// The bits asked for are minimums, and the format found may have more: 16/0 gives D32 when the
// device has it, then D24X8, and D16 once the 24-bit formats are refused too.
TEST_F(Enumeration, DepthFormatFollowsTheBitsAskedFor)
{
    struct Case
    {
        DWORD depthBits;
        DWORD stencilBits;
        std::set<D3DFORMAT> unsupported;
        D3DFORMAT expected;  // D3DFMT_UNKNOWN: none
    };
    // The stencil rows show both limits at work. 15/1 can fall back to D15S1, but 16/1 cannot, as
    // that format has one depth bit too few. 24/16 fails with all formats supported, because none
    // of them has 16 stencil bits.
    const Case cases[] = {
        {16, 0, {}, D3DFMT_D32},
        {16, 0, {D3DFMT_D32}, D3DFMT_D24X8},
        {16, 0, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_D16},
        {24, 8, {}, D3DFMT_D24S8},
        {24, 4, {D3DFMT_D24S8}, D3DFMT_D24X4S4},
        {15, 1, {D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_D15S1},
        {16, 1, {D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_UNKNOWN},
        {32, 0, {D3DFMT_D32}, D3DFMT_UNKNOWN},
        {24, 16, {}, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        FakeDirect3DOptions options;
        options.unsupportedFormats = c.unsupported;
        CTestApp& app = AppOver(options);
        app.m_dwMinDepthBits = c.depthBits;
        app.m_dwMinStencilBits = c.stencilBits;
        // Starts as unknown, so that the check after a failed search also shows that no rejected
        // candidate was left in it.
        D3DFORMAT found = D3DFMT_UNKNOWN;
        const bool ok = app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &found);
        EXPECT_EQ(ok, c.expected != D3DFMT_UNKNOWN) << c.depthBits << "/" << c.stencilBits;
        EXPECT_EQ(found, c.expected) << c.depthBits << "/" << c.stencilBits;
        DestroyApp();
    }
}

// The format returned would not reveal an earlier probe of another format, so this test reads the
// order of the calls from the fake's log.
TEST_F(Enumeration, With24DepthAnd8StencilBitsD24S8IsTriedFirst)
{
    CTestApp& app = AppOver(FakeDirect3DOptions{});
    app.m_dwMinDepthBits = 24;
    app.m_dwMinStencilBits = 8;
    D3DFORMAT found = D3DFMT_UNKNOWN;
    const std::size_t mark = Direct3D()->Log().Mark();
    ASSERT_TRUE(app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &found));
    const auto calls = Direct3D()->Log().CallsSince(mark, "CheckDeviceFormat");
    // Guards front() below, which must not be called on an empty list.
    ASSERT_FALSE(calls.empty());
    // Arguments count from 0, so 5 is the sixth parameter of CheckDeviceFormat, the format being
    // checked.
    EXPECT_EQ(calls.front().U(5), static_cast<std::uint32_t>(D3DFMT_D24S8));
}

// With the six depth formats refused, the adapter is usable only if the frame does without depth.
// The same app is enumerated twice, and its modes then carry D3DFMT_UNKNOWN as their depth format.
TEST_F(Enumeration, AnAdapterWithoutDepthFormatIsNotUsableWhenTheFrameNeedsDepth)
{
    FakeDirect3DOptions options;
    options.unsupportedFormats = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1};
    CTestApp& app = AppOver(options);
    EXPECT_EQ(app.EnumerateAdapters(), D3DAPPERR_NOCOMPATIBLEDEVICES);
    app.m_bUseDepthBuffer = false;
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    EXPECT_EQ(app.m_Adapters[0].devices[0].modes[0].depthStencilFormat, D3DFMT_UNKNOWN);
}

// Too many adapters are not an error: the first ten are kept, the call still returns S_OK, and the
// log tells of the rest. The number in the message counts from 0, so adapter 10 is the eleventh,
// DISPLAY11.
TEST_F(Enumeration, AdaptersBeyondTenAreRefusedAndLogged)
{
    FakeDirect3DOptions options;
    options.adapters.clear();
    for (int i = 1; i <= 11; ++i)
        options.adapters.push_back(MakeAdapter(("\\\\.\\DISPLAY" + std::to_string(i)).c_str()));
    CTestApp& app = AppOver(options);
    const std::size_t mark = AppTest::LogMark();
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    EXPECT_EQ(app.m_dwNumAdapters, 10u);
    EXPECT_STREQ(app.m_Adapters[9].identifier.DeviceName, "\\\\.\\DISPLAY10");
    EXPECT_NE(AppTest::LogSince(mark).find("Adapter 10 and later are not listed"), std::string::npos);
}

// The widths run from 640 to 759, so no two modes are duplicates, and the cut from 120 to 100
// comes from the limit alone.
TEST_F(Enumeration, ModesBeyondAHundredAreRefusedAndLogged)
{
    std::vector<D3DDISPLAYMODE> modes;
    for (UINT i = 0; i < 120; ++i)
        modes.push_back(Mode(640 + i, 480, D3DFMT_X8R8G8B8));
    FakeDirect3DOptions options;
    options.adapters = {MakeAdapter("\\\\.\\DISPLAY1", modes)};
    CTestApp& app = AppOver(options);
    const std::size_t mark = AppTest::LogMark();
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    EXPECT_EQ(app.m_Adapters[0].devices[0].modeCount, 100u);
    EXPECT_NE(AppTest::LogSince(mark).find("modes beyond 100 are not listed"), std::string::npos);
}

// A lookup ignores the refresh rate, so 85 or 0 Hz finds the same entry. An index of 0 can mean
// the first mode or no match. The largest mode must grow in both directions: 1280x720 is wider
// than 1024x768 but lower, so it does not replace it.
TEST_F(Enumeration, FindsModesBySizeAndFormatNotRate)
{
    FakeDirect3DOptions options;
    options.adapters = {MakeAdapter("\\\\.\\DISPLAY1", {Mode(800, 600, D3DFMT_X8R8G8B8), Mode(1280, 720, D3DFMT_X8R8G8B8),
                                                       Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_R5G6B5)})};
    CTestApp& app = AppOver(options);
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    // 640x480 R5G6B5, 800x600, 1024x768, 1280x720
    EXPECT_EQ(app.FindDisplayModeIndex(0, Mode(1024, 768, D3DFMT_X8R8G8B8, 85)), 2u);
    EXPECT_EQ(app.FindDisplayModeIndex(0, Mode(640, 480, D3DFMT_R5G6B5, 0)), 0u);
    EXPECT_EQ(app.FindDisplayModeIndex(0, Mode(1600, 1200, D3DFMT_X8R8G8B8)), 0u) << "missing gives 0";
    EXPECT_EQ(app.FindDisplayModeIndex(7, Mode(800, 600, D3DFMT_X8R8G8B8)), 0u) << "no such adapter";
    // Wider and taller than every mode kept before: 1024x768 beats 1280x720.
    EXPECT_EQ(app.FindLargestDisplayMode(0), 2u);
}

// ---------------------------------------------------------------- monitors

class Monitors : public AppFixture
{
protected:
    // Two adapters with known device names are set up, so that displays can be matched to them by
    // name.
    void SetUp() override
    {
        AppFixture::SetUp();
        FakeDirect3DOptions options;
        options.adapters = {MakeAdapter("\\\\.\\DISPLAY1"), MakeAdapter("\\\\.\\DISPLAY2")};
        UseDirect3D(options);
    }

    // Adapters come before monitors, because each monitor entry stores the index of an adapter
    // record. An assertion that fails here returns from this helper only, not from the test that
    // called it.
    void Enumerate()
    {
        CTestApp& app = App();
        app.m_pD3D = Direct3D();
        app.m_pD3D->AddRef();
        ASSERT_EQ(app.EnumerateAdapters(), S_OK);
        app.EnumerateMonitors();
    }
};

// Of five displays three are listed: the mirroring driver and the detached display are skipped,
// while a display without an adapter record stays in the list with index -1.
TEST_F(Monitors, ListsAttachedDisplaysWithTheirAdapter)
{
    FakeDisplay primary;
    primary.x = 77;  // a primary display always starts at the origin
    FakeDisplay mirror;
    mirror.deviceName = "\\\\.\\DISPLAYV1";
    // The mirror is attached to the desktop as well, so it is the mirroring flag that must exclude
    // it.
    mirror.stateFlags = DISPLAY_DEVICE_MIRRORING_DRIVER | DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    FakeDisplay detached;
    detached.deviceName = "\\\\.\\DISPLAY3";
    detached.stateFlags = 0;
    FakeDisplay second;
    second.deviceName = "\\\\.\\DISPLAY2";
    second.adapterString = "Second adapter";
    second.monitorString = "Second monitor";
    second.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    second.x = 1024;
    // A display above the primary one has a negative top. The rectangle is position plus size:
    // right is 1024 + 1280 = 2304 and bottom is -100 + 1024 = 924.
    second.y = -100;
    second.width = 1280;
    second.height = 1024;
    second.frequency = 75;
    FakeDisplay unknown;
    unknown.deviceName = "\\\\.\\DISPLAY9";
    unknown.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    unknown.x = -800;
    unknown.width = 800;
    unknown.height = 600;
    m_system.displays = {primary, mirror, detached, second, unknown};

    const std::size_t mark = AppTest::LogMark();
    Enumerate();
    CTestApp& app = App();
    ASSERT_EQ(app.m_dwNumMonitors, 3u);
    const MonitorEntry& first = app.m_Monitors[0];
    EXPECT_EQ(first.adapterIndex, 0);
    EXPECT_EQ(first.monitor, FakeMonitor(0));
    EXPECT_EQ(first.rect.left, 0);
    EXPECT_EQ(first.rect.right, 1024);
    EXPECT_EQ(first.rect.bottom, 768);
    EXPECT_EQ(first.refreshRate, 60u);
    EXPECT_STREQ(first.adapterName, "Fake display adapter");
    EXPECT_STREQ(first.monitorName, "Fake monitor");

    const MonitorEntry& two = app.m_Monitors[1];
    EXPECT_EQ(two.adapterIndex, 1);
    EXPECT_STREQ(two.adapterName, "Second adapter");
    EXPECT_STREQ(two.monitorName, "Second monitor");
    EXPECT_EQ(two.rect.left, 1024);
    EXPECT_EQ(two.rect.top, -100);
    EXPECT_EQ(two.rect.right, 2304);
    EXPECT_EQ(two.rect.bottom, 924);
    // The handle belongs to the fourth display of the script, although the entry is the second:
    // skipped displays move the entry index but not the display's own number.
    EXPECT_EQ(two.monitor, FakeMonitor(3));

    EXPECT_EQ(app.m_Monitors[2].adapterIndex, -1) << "no adapter record has that name";

    const std::string log = AppTest::LogSince(mark);
    EXPECT_NE(log.find("Monitor 0 found. l: 0 r: 1024 t: 0 b: 768 60 Hz\n"), std::string::npos);
    EXPECT_NE(log.find("Monitor 1 found. l: 1024 r: 2304 t: -100 b: 924 75 Hz\n"), std::string::npos);
    EXPECT_NE(log.find("Monitor 2 found. l: -800 r: 0 t: 0 b: 600 60 Hz\n"), std::string::npos);
}

// Nine monitors fit. Displays 3 to 10 have no adapter record here but still take a place, and the
// one left out is named in the log.
TEST_F(Monitors, ATenthAttachedDisplayIsRefusedAndLogged)
{
    m_system.displays.clear();
    for (int i = 0; i < 10; ++i)
    {
        FakeDisplay display;
        display.deviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        display.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (i == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
        display.x = 1024 * i;
        m_system.displays.push_back(display);
    }
    const std::size_t mark = AppTest::LogMark();
    Enumerate();
    EXPECT_EQ(App().m_dwNumMonitors, 9u);
    EXPECT_NE(AppTest::LogSince(mark).find("Monitor of \\\\.\\DISPLAY10 is not listed"), std::string::npos);
}
}  // namespace
