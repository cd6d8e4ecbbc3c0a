// The settings dialog's display tables on fake adapters: which modes are
// listed in which order, which adapters and device types are kept, how
// monitors are named, and the bounds of the saved choices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "D3DApplication/VideoMemory.h"
#include "Dialogs/SettingsDlg.h"
#include "MonitorNames.h"
#include "SettingsTestSupport.h"

using SettingsTest::CFakeSettingsSystem;
using SettingsTest::FakeAdapters;
using SettingsTest::FakeMonitors;
using SettingsTest::ScratchSettingsRegistry;
using TestSupport::Mode;
using TestSupport::ModeKey;
using testing::ElementsAre;

namespace
{
// Each test gets its own registry, fake system and dialog. Enumerate installs the fake adapters
// and fills the dialog's tables, which the tests then read through Displays() or Modes(). Until
// Enumerate or UseDirect3D is called there is no Direct3D to enumerate, and one test relies on
// that.
class Displays : public testing::Test
{
protected:
    // Enumerates n adapters (each with its monitor) after the script ran on
    // their options.
    HRESULT Enumerate(UINT count, const std::function<void(TestSupport::FakeDirect3DOptions&)>& script = {},
                      std::vector<SettingsTest::FakeMonitor> monitors = {})
    {
        TestSupport::FakeDirect3DOptions options = FakeAdapters(count);
        if (script)
            script(options);
        // The script has to run before this, because the options are moved into the system here.
        // An empty monitor list stands for the default ones, so a test cannot ask for no monitors
        // this way.
        system.UseDirect3D(std::move(options), monitors.empty() ? FakeMonitors(count) : std::move(monitors));
        return dialog.FillMonitorsAndModes();
    }

    // Reads only the first modeCount entries and leaves out the refresh rate. The indexes are not
    // checked, so a test must first assert that the enumeration succeeded.
    std::vector<ModeKey> Modes(UINT adapter = 0, UINT device = 0) const
    {
        std::vector<ModeKey> keys;
        const DeviceRecord& record = dialog.Displays().adapters[adapter].devices[device];
        for (UINT m = 0; m < record.modeCount; ++m)
            keys.push_back({record.modes[m].width, record.modes[m].height, record.modes[m].format});
        return keys;
    }

    // Members are built in this order and destroyed in reverse, so the registry and the fake
    // system are there before the dialog and outlast it.
    ScratchSettingsRegistry registry;
    CFakeSettingsSystem system;
    CSettingsDlg dialog;
};

TEST(DisplayModeOrder, WidestFirstThenTallestThenThirtyTwoBitFirst)
{
    struct Case
    {
        D3DDISPLAYMODE first;
        D3DDISPLAYMODE second;
    };
    // Each pair isolates one rule: 1280x720 comes before 1024x768 although it is lower, so width
    // decides before height; at equal width the taller mode wins; at equal size the 32-bit format
    // does.
    const Case ordered[] = {
        {Mode(1280, 720), Mode(1024, 768)},
        {Mode(1024, 768), Mode(800, 600)},
        {Mode(1280, 1024), Mode(1280, 960)},
        {Mode(800, 600, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_R5G6B5)},
    };
    for (const Case& c : ordered)
    {
        // Both directions are checked because a sort needs a comparison whose sign flips when its
        // arguments are swapped.
        EXPECT_LT(CompareDisplayModes(c.first, c.second), 0) << c.first.Width << "x" << c.first.Height;
        EXPECT_GT(CompareDisplayModes(c.second, c.first), 0) << c.second.Width << "x" << c.second.Height;
    }
    // Modes that differ only in refresh rate, here 60 and 75, compare as equal.
    EXPECT_EQ(CompareDisplayModes(Mode(800, 600, D3DFMT_R5G6B5, 60), Mode(800, 600, D3DFMT_R5G6B5, 75)), 0);
}

TEST_F(Displays, ListEachUsableModeOnceInDisplayOrder)
{
    ASSERT_EQ(Enumerate(1,
                        [](TestSupport::FakeDirect3DOptions& options) {
                            // Nine modes go in unsorted and five come out. 320x200 and 640x400 are
                            // too small, the latter by its height alone; the second 32-bit
                            // 1024x768 is a repeat; the 16-bit one gives way to the 32-bit modes.
                            options.adapters[0].modes = {Mode(800, 600),       Mode(1280, 720),  Mode(1024, 768, D3DFMT_X8R8G8B8, 60),
                                                         Mode(1024, 768, D3DFMT_X8R8G8B8, 75), Mode(320, 200), Mode(640, 400),
                                                         Mode(1280, 1024),     Mode(1280, 960),  Mode(1024, 768, D3DFMT_R5G6B5)};
                        }),
              S_OK);
    // No 16-bit mode where 32-bit ones exist; nothing below 640 x 480; one
    // entry per size whatever the refresh rates.
    EXPECT_THAT(Modes(), ElementsAre(ModeKey{1280, 1024, D3DFMT_X8R8G8B8}, ModeKey{1280, 960, D3DFMT_X8R8G8B8},
                                     ModeKey{1280, 720, D3DFMT_X8R8G8B8}, ModeKey{1024, 768, D3DFMT_X8R8G8B8},
                                     ModeKey{800, 600, D3DFMT_X8R8G8B8}));
}

TEST_F(Displays, AnAdapterWithOnlySixteenBitModesListsThose)
{
    ASSERT_EQ(Enumerate(1,
                        [](TestSupport::FakeDirect3DOptions& options) {
                            options.adapters[0].currentMode = Mode(1024, 768, D3DFMT_R5G6B5);
                            // The only 32-bit mode is too small to be listed, so it must not push
                            // out the 16-bit ones: the size limit counts before the preference for
                            // 32 bits.
                            options.adapters[0].modes = {Mode(640, 480, D3DFMT_R5G6B5), Mode(1024, 768, D3DFMT_R5G6B5),
                                                         Mode(320, 240, D3DFMT_X8R8G8B8)};
                        }),
              S_OK);
    EXPECT_THAT(Modes(), ElementsAre(ModeKey{1024, 768, D3DFMT_R5G6B5}, ModeKey{640, 480, D3DFMT_R5G6B5}));
}

TEST_F(Displays, KeepHardwareAndReferenceDevicesWithTheirVertexProcessingAndDepth)
{
    ASSERT_EQ(Enumerate(1,
                        [](TestSupport::FakeDirect3DOptions& options) {
                            // With D32 ruled out the enumeration has to settle on another depth
                            // format, and the last check expects D24X8.
                            options.unsupportedFormats = {D3DFMT_D32};
                        }),
              S_OK);
    const AdapterRecord& adapter = dialog.Displays().adapters[0];
    ASSERT_EQ(adapter.deviceCount, 2u);
    // Hardware comes before reference; the other tests rely on this when they read devices[0].
    EXPECT_EQ(adapter.devices[0].deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(adapter.devices[1].deviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(adapter.devices[0].modes[0].behaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(adapter.devices[0].modes[0].depthStencilFormat, D3DFMT_D24X8);
}

TEST_F(Displays, DevicesWithoutTransformAndLightingProcessVerticesInSoftware)
{
    ASSERT_EQ(Enumerate(1,
                        [](TestSupport::FakeDirect3DOptions& options) {
                            // Only this one capability is cleared, so the change to software
                            // processing can have no other cause.
                            options.adapters[0].caps.DevCaps &= ~DWORD(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
                        }),
              S_OK);
    EXPECT_EQ(dialog.Displays().adapters[0].devices[0].modes[0].behaviorFlags,
              DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
}

// Refuses the plain hardware flag and accepts every other behavior, so an enumeration that asks
// again with software processing still gets a device.
class RefusesHardwareVertexProcessing : public CSettingsDlg
{
public:
    HRESULT ConfirmDevice(const D3DCAPS9&, DWORD behavior, D3DFORMAT) override
    {
        return behavior == D3DCREATE_HARDWARE_VERTEXPROCESSING ? E_FAIL : S_OK;
    }
};

TEST_F(Displays, ADeviceConfirmationCanRefuseHardwareVertexProcessing)
{
    // Enumerate would fill the fixture's own dialog, so the fake is installed directly and the
    // refusing dialog enumerates itself. The capabilities are left alone: only the refusal can
    // lead to software processing here.
    system.UseDirect3D(FakeAdapters(1), FakeMonitors(1));
    RefusesHardwareVertexProcessing refusing;
    ASSERT_EQ(refusing.FillMonitorsAndModes(), S_OK);
    EXPECT_EQ(refusing.Displays().adapters[0].devices[0].modes[0].behaviorFlags,
              DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
}

TEST_F(Displays, AnAdapterWithoutUsableModeLeavesNoTrace)
{
    ASSERT_EQ(Enumerate(2,
                        [](TestSupport::FakeDirect3DOptions& options) {
                            // A single mode below the minimum size makes adapter 0 unusable, while
                            // adapter 1 keeps its default modes.
                            options.adapters[0].modes = {Mode(320, 200)};
                        }),
              S_OK);
    const DisplayTables& tables = dialog.Displays();
    ASSERT_EQ(tables.adapterCount, 1u);
    ASSERT_EQ(tables.monitorCount, 1u);
    EXPECT_STREQ(tables.adapters[0].identifier.Description, "Fake adapter 2");
    EXPECT_STREQ(tables.monitors[0].adapterDescription, "Fake adapter 2");
    // Table index and Direct3D ordinal part here: the second adapter moves up to index 0 but keeps
    // ordinal 1, the number Direct3D knows it by.
    EXPECT_EQ(tables.monitors[0].adapterOrdinal, 1u);
    EXPECT_EQ(tables.monitors[0].rect.left, 1024);
    // The lookup gives the table index, hence 0 for DISPLAY2, and -1 for the adapter that was
    // dropped.
    EXPECT_EQ(dialog.FindAdapterByDeviceName("\\\\.\\DISPLAY2"), 0);
    EXPECT_EQ(dialog.FindAdapterByDeviceName("\\\\.\\DISPLAY1"), -1);
}

TEST_F(Displays, FailWithoutDirect3DOrWithoutAnyUsableAdapter)
{
    // This has to come before Enumerate, which installs a fake Direct3D for the rest of the test.
    EXPECT_EQ(dialog.FillMonitorsAndModes(), E_FAIL);
    EXPECT_EQ(dialog.Displays().monitorCount, 0u);

    // No depth format on any device: nothing can run the clock.
    EXPECT_EQ(Enumerate(1,
                        [](TestSupport::FakeDirect3DOptions& options) {
                            options.unsupportedFormats = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4,
                                                          D3DFMT_D16};
                        }),
              E_FAIL);
    EXPECT_EQ(dialog.Displays().adapterCount, 0u);
}

TEST_F(Displays, StopAtNineMonitorsAndAHundredModes)
{
    ASSERT_EQ(Enumerate(12,
                        [](TestSupport::FakeDirect3DOptions& options) {
                            options.adapters[0].modes.clear();
                            // The widths run from 640 to 640 + 8 * 119 = 1592, all different and
                            // none too small, so nothing but the limit can bring 120 modes down to
                            // 100.
                            for (UINT i = 0; i < 120; ++i)
                                options.adapters[0].modes.push_back(Mode(640 + 8 * i, 480));
                        }),
              S_OK);
    EXPECT_EQ(dialog.Displays().monitorCount, 9u);
    EXPECT_EQ(dialog.Displays().adapters[0].devices[0].modeCount, 100u);
}

TEST_F(Displays, KeepTheSavedMonitorBelowTheMonitorCount)
{
    // With two monitors the valid values are 0 and 1, so 5 must be replaced by 0. It is written
    // before the enumeration because that is where the value is checked.
    dialog.WriteSetting("CurMonitor", 5);
    ASSERT_EQ(Enumerate(2), S_OK);
    // HasValue shows that a 0 is really stored, which the value read on the next line would not
    // prove by itself.
    EXPECT_TRUE(dialog.Settings().HasValue("CurMonitor", NodeValue::TypeInt));
    EXPECT_EQ(dialog.ReadSetting("CurMonitor"), 0);

    CSettingsDlg inRange;
    inRange.WriteSetting("CurMonitor", 1);
    // The two fake adapters from Enumerate above are still installed, so this dialog and the next
    // one need no setup of their own. 1 is the highest value that may stay.
    ASSERT_EQ(inRange.FillMonitorsAndModes(), S_OK);
    EXPECT_EQ(inRange.ReadSetting("CurMonitor"), 1);

    // A monitor that was never chosen stays unset.
    CSettingsDlg unset;
    ASSERT_EQ(unset.FillMonitorsAndModes(), S_OK);
    EXPECT_FALSE(unset.Settings().HasValue("CurMonitor", NodeValue::TypeInt));
}

TEST_F(Displays, TheSavedModeOfEachMonitorIsItsCurrentMode)
{
    // The three parts must be saved before the enumeration, which turns them into the device's
    // currentMode. Only monitor 1 gets them, so monitor 0 shows the default.
    dialog.WriteMonitorSetting("ModeWidth", 1, 800);
    dialog.WriteMonitorSetting("ModeHeight", 1, 600);
    dialog.WriteMonitorSetting("ModeFormat", 1, D3DFMT_X8R8G8B8);
    ASSERT_EQ(Enumerate(2), S_OK);
    // The fake adapters list 1280x1024, 1024x768, 800x600, 640x480.
    EXPECT_EQ(dialog.FindModeIndex(1, 800, 600, D3DFMT_X8R8G8B8), 2u);
    EXPECT_EQ(dialog.Displays().adapters[1].devices[0].currentMode, 2u);
    // Monitor 0 has no saved mode: the first of its list.
    EXPECT_EQ(dialog.Displays().adapters[0].devices[0].currentMode, 0u);
    // A mode the adapter no longer offers, and a monitor beyond the tables.
    EXPECT_EQ(dialog.FindModeIndex(1, 1600, 1200, D3DFMT_X8R8G8B8), 0u);
    // The size is in the list but not in this format, and all three values must match. As 0 is
    // also the index of the first mode, a result of 0 does not tell whether the mode was found.
    EXPECT_EQ(dialog.FindModeIndex(1, 800, 600, D3DFMT_R5G6B5), 0u);
    EXPECT_EQ(dialog.FindModeIndex(40, 800, 600, D3DFMT_X8R8G8B8), 0u);
}

TEST_F(Displays, NameMonitorsByWmiThenByTheirDeviceString)
{
    // Each of the four monitors lacks one more source of a name: the first has a friendly name,
    // the second falls back to its device string, the third to the GDI name, and the last has
    // nothing left.
    std::vector<SettingsTest::FakeMonitor> monitors = FakeMonitors(4);
    monitors[0].devices[0].friendlyName = "DELL U2415";
    // An inactive monitor device before the active one is passed over.
    monitors[1].devices.insert(monitors[1].devices.begin(), SettingsTest::FakeMonitorDevice{});
    // After the insertion, index 0 is the inactive device and index 1 the original one. The
    // inactive device gets a friendly name to show that even this better source is ignored when
    // the device is not active.
    monitors[1].devices[0].stateFlags = DISPLAY_DEVICE_ATTACHED;
    monitors[1].devices[0].friendlyName = "Inactive";
    monitors[1].devices[1].deviceString = "Active monitor";
    // No active monitor device: the GDI device name stays.
    monitors[2].devices[0].stateFlags = 0;
    // No monitor information at all: no name, no rectangle.
    monitors[3].known = false;
    ASSERT_EQ(Enumerate(4, {}, monitors), S_OK);
    const DisplayTables& tables = dialog.Displays();
    EXPECT_STREQ(tables.monitors[0].displayName, "DELL U2415");
    EXPECT_STREQ(tables.monitors[1].displayName, "Active monitor");
    EXPECT_STREQ(tables.monitors[2].displayName, "\\\\.\\DISPLAY3");
    EXPECT_STREQ(tables.monitors[3].displayName, "");
    EXPECT_EQ(tables.monitors[3].rect.right, 0);
    // The extra device changes the second monitor's name but not its place to the right of the
    // first, at 1024.
    EXPECT_EQ(tables.monitors[1].rect.left, 1024);
}

TEST_F(Displays, TheDisplayDevicesGiveTheSameMonitorsWithoutDirect3D)
{
    std::vector<SettingsTest::FakeMonitor> monitors = FakeMonitors(3);
    // A mirroring driver shows no desktop of its own.
    monitors.insert(monitors.begin() + 1, SettingsTest::FakeMonitor{});
    // The insertion shifts the later entries: the list is now first monitor, mirror, second,
    // third, so monitors[3] below is the original third one.
    monitors[1].gdiDevice = "\\\\.\\DISPLAYV1";
    monitors[1].adapterFlags = DISPLAY_DEVICE_MIRRORING_DRIVER;
    // Not attached to the desktop: listed without a rectangle.
    monitors[3].adapterFlags = 0;
    ASSERT_EQ(Enumerate(2, {}, monitors), S_OK);
    // Replaces the tables that Enumerate filled. Three monitors are expected from four entries, as
    // the mirror is left out.
    dialog.EnumerateDisplayDevices();
    const DisplayTables& tables = dialog.Displays();
    ASSERT_EQ(tables.monitorCount, 3u);
    EXPECT_STREQ(tables.monitors[0].displayName, "Fake monitor 1");
    // This text comes from the display device; the Direct3D identifier would read "Fake adapter
    // 1".
    EXPECT_STREQ(tables.monitors[0].adapterDescription, "Fake display adapter 1");
    EXPECT_EQ(tables.monitors[0].adapterIndex, 0);
    EXPECT_EQ(tables.monitors[0].monitor, CFakeSettingsSystem::FakeMonitorHandle(0));
    EXPECT_EQ(tables.monitors[1].rect.left, 1024);
    // Handles are numbered by the position in the fake list, where the mirror takes 1, so the
    // second monitor has table index 1 but handle 2.
    EXPECT_EQ(tables.monitors[1].monitor, CFakeSettingsSystem::FakeMonitorHandle(2));
    // A monitor off the desktop keeps its entry, with no adapter, no handle and an empty
    // rectangle.
    EXPECT_EQ(tables.monitors[2].adapterIndex, -1);
    EXPECT_EQ(tables.monitors[2].monitor, nullptr);
    EXPECT_EQ(tables.monitors[2].rect.right, 0);
}

TEST(SavedMonitor, NamesTheAdapterFromItsRawText)
{
    struct Case
    {
        const char* raw;
        UINT adapter;
    };
    // The number after the colon is the adapter, with or without a space before it, and must be
    // below the count of 2 passed in. Anything else, such as 2, -1 or a missing number, gives
    // adapter 0. The number before the colon does not have to be 2: "3: 1" still gives 1.
    const Case cases[] = {{"2: 1", 1}, {"2: 0", 0}, {"2: 2", 0}, {"2: -1", 0}, {"2", 0},
                          {"", 0},     {"2:", 0},   {"2:1", 1},  {"3: 1", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(AdapterOfSavedMonitor(c.raw, 2), c.adapter) << c.raw;
}

TEST_F(Displays, VideoMemoryIsThatOfTheSavedMonitorsAdapter)
{
    std::vector<SettingsTest::FakeMonitor> monitors = FakeMonitors(2);
    monitors[0].videoMemory = 256u << 20;
    monitors[1].videoMemory = 512u << 20;
    Enumerate(2, {}, monitors);
    // Nothing is saved yet, so the first adapter counts. The setting is read on each call: the
    // same function gives 512 MB once monitor 1 is saved, and the first adapter's 256 MB again
    // when the saved 5 is out of range.
    EXPECT_EQ(GetCurrentAdapterVideoMemory(), 256u << 20);
    registry.SetSetting("CurMonitor", "2: 1");
    EXPECT_EQ(GetCurrentAdapterVideoMemory(), 512u << 20);
    registry.SetSetting("CurMonitor", "2: 5");
    EXPECT_EQ(GetCurrentAdapterVideoMemory(), 256u << 20);
}

TEST_F(Displays, VideoMemoryFallsBackToDirectDraw)
{
    Enumerate(1);
    // The expected value is asked from the fallback itself instead of being written as a number;
    // the test only holds that both agree.
    EXPECT_EQ(GetCurrentAdapterVideoMemory(), QueryDirectDrawVideoMemory());
}

TEST(FormatBits, OfTheDisplayFormats)
{
    EXPECT_EQ(GetFormatBitsPerPixel(D3DFMT_A8R8G8B8), 32u);
    EXPECT_EQ(GetFormatBitsPerPixel(D3DFMT_X8R8G8B8), 32u);
    EXPECT_EQ(GetFormatBitsPerPixel(D3DFMT_R5G6B5), 16u);
    EXPECT_EQ(GetFormatBitsPerPixel(D3DFMT_X1R5G5B5), 16u);
    // 0 is the answer for a format outside the set the function knows, so callers must not take it
    // for a real depth.
    EXPECT_EQ(GetFormatBitsPerPixel(D3DFMT_A2R10G10B10), 0u);
}

// The key lies between the first and the second backslash, or runs to the end when there is no
// second. Paths that begin and end differently give the same key, which lets a monitor be matched
// across them. Without a backslash there is no second part and the key is empty.
TEST(MonitorNames, TheKeyIsTheSecondPartOfADevicePath)
{
    EXPECT_EQ(GetDeviceIdKey(L"MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"), L"ABC1234");
    EXPECT_EQ(GetDeviceIdKey(L"DISPLAY\\ABC1234\\5&2a&0&UID4352_0"), L"ABC1234");
    EXPECT_EQ(GetDeviceIdKey(L"DISPLAY\\ABC1234"), L"ABC1234");
    EXPECT_EQ(GetDeviceIdKey(L"ABC1234"), L"");
    EXPECT_EQ(GetDeviceIdKey(L""), L"");
}

// Widens each character to a long, the type in which the records hold them. Meant for plain ASCII:
// where char is signed, a higher character would turn negative.
std::vector<long> Characters(const std::string& text)
{
    return std::vector<long>(text.begin(), text.end());
}

TEST(MonitorNames, ComeFromTheMatchingWmiEntry)
{
    const std::wstring key = L"ABC1234";
    // A record holds a path, the stated name length and the characters. This one has another key,
    // so its name must never appear in a result.
    const MonitorIdRecord other{L"DISPLAY\\XYZ0001\\1_0", 5, Characters("Other")};
    const MonitorIdRecord dell{L"DISPLAY\\ABC1234\\1_0", 10, Characters("DELL U2415")};
    struct Case
    {
        std::vector<MonitorIdRecord> records;
        std::string expected;
    };
    // In the zero case the stated length is 10 but only four characters exist, and the name ends
    // at the zero after "AB". In the low byte case 0x141 becomes 0x41, which is 'A', and 0x142
    // becomes 'B'. With 80 stated and 80 given, 64 remain. A stated length of 0 gives no name even
    // though characters are there.
    const Case cases[] = {
        {{other, dell}, "DELL U2415"},
        {{other}, ""},
        // The stated length cuts; a zero ends early; characters sit in the
        // low byte.
        {{{L"DISPLAY\\ABC1234\\1_0", 4, Characters("DELL U2415")}}, "DELL"},
        {{{L"DISPLAY\\ABC1234\\1_0", 10, std::vector<long>{'A', 'B', 0, 'C'}}}, "AB"},
        {{{L"DISPLAY\\ABC1234\\1_0", 2, std::vector<long>{0x141, 0x142}}}, "AB"},
        // At most 64 characters.
        {{{L"DISPLAY\\ABC1234\\1_0", 80, Characters(std::string(80, 'x'))}}, std::string(64, 'x')},
        // A later match replaces an earlier one; one without a name does not.
        {{dell, {L"DISPLAY\\ABC1234\\2_0", 3, Characters("LG!")}}, "LG!"},
        {{dell, {L"DISPLAY\\ABC1234\\2_0", std::nullopt, std::nullopt}}, "DELL U2415"},
        {{{L"DISPLAY\\ABC1234\\1_0", 0, Characters("DELL")}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchMonitorFriendlyName(c.records, key), c.expected);
}
}  // namespace
