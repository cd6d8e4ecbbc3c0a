// The settings dialog run modally on its own thread and driven like a user
// would: its texts, lists, boxes and sliders, what OK writes and what Cancel
// leaves alone.
//
// Index of this file:
//   fixture
//   controls, saving and cancelling
//   aspect ratios, monitors and modes
//   languages
//   autostart
#include <windows.h>

#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Dialogs/SettingsDlg.h"
#include "ReloadMessage.h"
#include "SettingsTestSupport.h"
#include "TestPaths.h"
#include "Utils/Localization.h"
#include "resource.h"

using namespace SettingsTest;
using testing::ElementsAre;
using testing::Optional;

// ---------------------------------------------------------------- fixture

namespace
{
// Runs the modal settings dialog on a second thread while the test thread reads and operates its
// controls, then checks the stored settings, the posted messages and the message boxes. SetUp
// fixes the language and a single fake monitor; a test that needs other settings or monitors puts
// them in place before it opens the dialog. Close waits for the dialog to end, so what OK wrote is
// read after it. Tests that need a separate dialog object or registry make their own and run it on
// its own thread beside the fixture's.
class SettingsDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        // The localization is one shared object, so a language left selected by an earlier test
        // has to be replaced here.
        CLocalization::Instance().SelectLanguage("en");
        system.UseDirect3D(FakeAdapters(1), FakeMonitors(1));
    }

    // The dialog up on its own thread.
    HWND Open() { return m_runner.Open([this] { dialog.DoModal(IDD_SETTINGS, nullptr); }); }
    // Ends the dialog with a button (or closes its window) and waits.
    void Close(HWND window, int button) { m_runner.Close(window, button); }

    // Gives the stored text with its prefix, such as "2: 80" for a number or "3: fr" for the
    // language, and nullopt when there is no such value. Tests can so tell a setting that was
    // never written from one written with its default.
    std::optional<std::string> Saved(const char* name) const { return registry.Setting(name); }

    // The registry and the fake system are declared before the dialog, so they exist before it is
    // constructed and are destroyed after it.
    ScratchSettingsRegistry registry;
    CFakeSettingsSystem system;
    CSettingsDlg dialog;

private:
    // Declared last and so destroyed first, before the dialog that its thread works on.
    ModalDialogRunner m_runner;
};

// ---------------------------------------------------------------- controls, saving and cancelling

TEST(SliderLabels, ShowTheStoredNumbers)
{
    // This is a plain test without the fixture, so SetUp does not choose the language for it.
    CLocalization::Instance().SelectLanguage("en");
    struct Case
    {
        int slider;
        int value;
        const char* text;
    };
    // The gamma label shows (position + 50) / 100: position 37 gives 0.87, and the ends 0 and 100
    // give 0.50 and 1.50. The volume labels show the number itself as a percentage.
    const Case cases[] = {
        {IDC_GAMMA, 0, "Gamma control: 0.50"},         {IDC_GAMMA, 50, "Gamma control: 1.00"},
        {IDC_GAMMA, 100, "Gamma control: 1.50"},       {IDC_GAMMA, 37, "Gamma control: 0.87"},
        {IDC_MUSIC_VOLUME, 0, "Music volume: 0%"},     {IDC_MUSIC_VOLUME, 50, "Music volume: 50%"},
        {IDC_TICK_TOCK_VOLUME, 100, "Tick-tock volume: 100%"}, {IDC_CHIMES_VOLUME, 7, "Chimes volume: 7%"},
        // A number out of the slider's range is shown as it is stored.
        {IDC_MUSIC_VOLUME, 250, "Music volume: 250%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliderLabelText(c.slider, c.value), c.text);
}

TEST_F(SettingsDialog, StartsFromTheStoredSettings)
{
    registry.SetSetting("GammaControl", "2: 0");
    registry.SetSetting("MusicVolumePercentage", "2: 0");
    registry.SetSetting("TickingVolumePercentage", "2: 37");
    // The sound switches are stored as Disable... but shown as enabled, so 1 here unchecks the
    // chimes box. The mouse setting is turned round in the same way, while DisableMonitorSleep
    // matches its box directly.
    registry.SetSetting("DisableChimes", "2: 1");
    registry.SetSetting("DisableOnMouseActivate", "2: 0");
    registry.SetSetting("HighQualityTextures", "2: 0");
    registry.SetSetting("DisableMonitorSleep", "2: 1");
    HWND window = Open();
    EXPECT_EQ(WindowText(window), "Gallowmere 1.4 Configuration");
    EXPECT_EQ(ItemText(window, IDC_GAMMA_LABEL), "Gamma control: 0.50");
    EXPECT_EQ(ItemText(window, IDC_MUSIC_LABEL), "Music volume: 0%");
    EXPECT_EQ(ItemText(window, IDC_TICK_TOCK_LABEL), "Tick-tock volume: 37%");
    // No chimes volume is stored, so this is the default, and it is shown although the chimes are
    // switched off.
    EXPECT_EQ(ItemText(window, IDC_CHIMES_LABEL), "Chimes volume: 100%");
    EXPECT_EQ(SliderPosition(window, IDC_TICK_TOCK_VOLUME), 37);
    EXPECT_EQ(SliderPosition(window, IDC_MUSIC_VOLUME), 0);
    EXPECT_TRUE(IsItemChecked(window, IDC_TICK_TOCK));
    EXPECT_FALSE(IsItemChecked(window, IDC_CHIMES));
    EXPECT_FALSE(IsItemEnabled(window, IDC_CHIMES_VOLUME));
    EXPECT_FALSE(IsItemEnabled(window, IDC_CHIMES_LABEL));
    EXPECT_TRUE(IsItemEnabled(window, IDC_TICK_TOCK_VOLUME));
    EXPECT_TRUE(IsItemChecked(window, IDC_EXIT_ON_MOUSE));
    EXPECT_FALSE(IsItemChecked(window, IDC_HIGH_QUALITY));
    EXPECT_TRUE(IsItemChecked(window, IDC_NO_MONITOR_SLEEP));
    // Nothing is stored for the desktop box: it is checked by default, and that is what disables
    // the list of video modes.
    EXPECT_TRUE(IsItemChecked(window, IDC_USE_DESKTOP));
    EXPECT_FALSE(IsItemEnabled(window, IDC_VIDEO_MODE));
    // The icon of the program's resources.
    EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_BIG, 0), 0);
    Close(window, IDCANCEL);
}

TEST_F(SettingsDialog, TabsThroughTheControlsInTheirOrder)
{
    HWND window = Open();
    const int order[] = {IDC_USE_DESKTOP,      IDOK,           IDCANCEL,         IDC_VIDEO_MODE,    IDC_TICK_TOCK,
                         IDC_TICK_TOCK_VOLUME, IDC_EXIT_ON_MOUSE, IDC_NO_MONITOR_SLEEP, IDC_VISIT,   IDC_GAMMA,
                         IDC_BLANK_SCREENS,    IDC_MONITOR,    IDC_HIGH_QUALITY, IDC_CHIMES,        IDC_CHIMES_VOLUME,
                         IDC_ASPECT_RATIO,     IDC_MUSIC,      IDC_MUSIC_VOLUME, IDC_EDIT_PLAYLIST, IDC_RUN_AT_STARTUP};
    // Walk the tab stops of the template, disabled ones included.
    std::vector<int> walked;
    // A dialog's controls are created in the order of its template and Tab follows that order,
    // which GW_HWNDNEXT walks from the first child on. GetNextDlgTabItem would pass over disabled
    // controls, such as the video mode list here.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowLongA(child, GWL_STYLE) & WS_TABSTOP)
            walked.push_back(GetDlgCtrlID(child));
    EXPECT_THAT(walked, testing::ElementsAreArray(order));
    Close(window, IDCANCEL);
}

TEST_F(SettingsDialog, MovingASliderStoresItsPositionAndRelabelsIt)
{
    HWND window = Open();
    MoveSlider(window, IDC_MUSIC_VOLUME, 80);
    EXPECT_EQ(ItemText(window, IDC_MUSIC_LABEL), "Music volume: 80%");
    MoveSlider(window, IDC_GAMMA, 100);
    EXPECT_EQ(ItemText(window, IDC_GAMMA_LABEL), "Gamma control: 1.50");
    // This slider's label is not looked at; its saved value shows that each slider writes under
    // its own name.
    MoveSlider(window, IDC_CHIMES_VOLUME, 3);
    Close(window, IDOK);
    // The slider's position is saved, not the number in the label: gamma is stored as 100 while
    // the label says 1.50.
    EXPECT_THAT(Saved("MusicVolumePercentage"), Optional(std::string("2: 80")));
    EXPECT_THAT(Saved("GammaControl"), Optional(std::string("2: 100")));
    EXPECT_THAT(Saved("ChimesVolumePercentage"), Optional(std::string("2: 3")));
}

TEST_F(SettingsDialog, CheckBoxesWriteTheirSettingsAndGovernTheirControls)
{
    HWND window = Open();
    // The registry is empty, so one click turns each box away from its default. The mouse box
    // starts unchecked, and checking it stores DisableOnMouseActivate as 0.
    for (int box : {IDC_BLANK_SCREENS, IDC_HIGH_QUALITY, IDC_NO_MONITOR_SLEEP, IDC_EXIT_ON_MOUSE, IDC_TICK_TOCK,
                    IDC_CHIMES, IDC_MUSIC})
        Click(window, box);
    // Sounds switched off take their sliders, labels and the playlist along.
    for (int id : {IDC_TICK_TOCK_VOLUME, IDC_TICK_TOCK_LABEL, IDC_CHIMES_VOLUME, IDC_CHIMES_LABEL, IDC_MUSIC_VOLUME,
                   IDC_MUSIC_LABEL, IDC_EDIT_PLAYLIST})
        EXPECT_FALSE(IsItemEnabled(window, id)) << id;
    // A second click switches the chimes back on, so their slider and label must return while the
    // ticking and the music stay off.
    Click(window, IDC_CHIMES);
    EXPECT_TRUE(IsItemEnabled(window, IDC_CHIMES_VOLUME));
    EXPECT_TRUE(IsItemEnabled(window, IDC_CHIMES_LABEL));
    Close(window, IDOK);

    // DisableChimes is back at its default and is still written, because OK also stores settings
    // that had no value before.
    const std::pair<const char*, const char*> expected[] = {
        {"ShowBlackScreens", "2: 0"},  {"HighQualityTextures", "2: 0"},    {"DisableMonitorSleep", "2: 1"},
        {"DisableOnMouseActivate", "2: 0"}, {"DisableTicking", "2: 1"}, {"DisableChimes", "2: 0"},
        {"DisableMusic", "2: 1"},
    };
    for (const auto& [name, text] : expected)
        EXPECT_THAT(Saved(name), Optional(std::string(text))) << name;
}

TEST_F(SettingsDialog, CancelAndClosingTheWindowWriteNoSetting)
{
    // The 0 stands for closing the window instead of pressing a button. Both rounds change a box
    // and a slider first, so a dialog that saved while its controls move would fail here.
    for (int button : {IDCANCEL, 0})
    {
        HWND window = Open();
        Click(window, IDC_HIGH_QUALITY);
        MoveSlider(window, IDC_MUSIC_VOLUME, 10);
        Close(window, button);
        EXPECT_TRUE(registry.SettingNames().empty());
    }
    // Checked once after both rounds: without a save the renderer must not be told to reload.
    EXPECT_TRUE(system.Posted().empty());
}

// Values in forms the dialog never writes show what the renderer reads of
// them (a refused one its default), and an OK leaves every one the user did
// not change exactly as it is.
TEST_F(SettingsDialog, ValuesInOtherFormsKeepTheirMeaningThroughOk)
{
    struct Case
    {
        const char* name;
        // Made from a registry type and its data, so a number can be stored as a REG_DWORD or
        // REG_QWORD as well as in text.
        StoredValue stored;
        // A check box and its state, or a label and its text.
        int control;
        bool checked;
        // Null for a check box. When it is set, the control is a label and checked is not looked
        // at.
        const char* label;
    };
    // Leading zeros do not mean octal: "2: 010" is 10. Text with anything after the number is
    // refused as a whole, so "2: 1 trailing" shows the default 100 and not 1. "2: 0x20" falls back
    // to gamma position 50, shown as 1.00; read as 32 it would show 0.82.
    const Case cases[] = {
        {"DisableMusic", StoredNumber(REG_DWORD, 1), IDC_MUSIC, false, nullptr},
        {"DisableOnMouseActivate", StoredText(REG_SZ, "2: 00"), IDC_EXIT_ON_MOUSE, true, nullptr},
        // Refused: the renderer's default.
        {"DisableTicking", StoredText(REG_EXPAND_SZ, "2: 1"), IDC_TICK_TOCK, true, nullptr},
        {"DisableChimes", StoredText(REG_SZ, "2: abc"), IDC_CHIMES, true, nullptr},
        {"TickingVolumePercentage", StoredText(REG_SZ, "2: 010"), IDC_TICK_TOCK_LABEL, false, "Tick-tock volume: 10%"},
        {"MusicVolumePercentage", StoredNumber(REG_QWORD, 30), IDC_MUSIC_LABEL, false, "Music volume: 30%"},
        {"ChimesVolumePercentage", StoredText(REG_SZ, "2: 1 trailing"), IDC_CHIMES_LABEL, false,
         "Chimes volume: 100%"},
        {"GammaControl", StoredText(REG_SZ, "2: 0x20"), IDC_GAMMA_LABEL, false, "Gamma control: 1.00"},
    };
    // All values are stored before the dialog opens, so a single OK has to keep every one of them.
    for (const Case& c : cases)
        registry.SetStoredSetting(c.name, c.stored);
    HWND window = Open();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.label)
        {
            EXPECT_EQ(ItemText(window, c.control), c.label);
        }
        else
        {
            EXPECT_EQ(IsItemChecked(window, c.control), c.checked);
        }
    }
    Close(window, IDOK);
    // Refused values must survive as well: GammaControl stays "2: 0x20" although the dialog showed
    // 1.00. Writing back what the controls show would replace it.
    for (const Case& c : cases)
        EXPECT_THAT(registry.StoredSetting(c.name), Optional(c.stored)) << c.name;

    // What the user changes is written in the dialog's form; the rest stays.
    window = Open();
    // The music was off through a REG_DWORD of 1, so this click switches it on and replaces that
    // number with the text "2: 0".
    Click(window, IDC_MUSIC);
    Close(window, IDOK);
    EXPECT_THAT(Saved("DisableMusic"), Optional(std::string("2: 0")));
    for (const Case& c : cases)
    {
        if (std::string(c.name) != "DisableMusic")
        {
            EXPECT_THAT(registry.StoredSetting(c.name), Optional(c.stored)) << c.name;
        }
    }
}

TEST_F(SettingsDialog, OkTellsTheRunningRendererToReload)
{
    HWND window = Open();
    Close(window, IDOK);
    const auto posted = system.Posted();
    ASSERT_EQ(posted.size(), 1u);
    // RegisterWindowMessage gives every program in the session the same number for the same text,
    // so the dialog and the renderer meet only through this string. It is spelled out here so that
    // a change to the shared constant fails the test.
    EXPECT_EQ(posted[0].message, RegisterWindowMessageA("QuorvatekReloadRegInfoMessage"));
}

TEST_F(SettingsDialog, ARefusedSaveShowsTheErrorAndStillReloadsAndCloses)
{
    // Refusing the writes before the dialog opens makes the save itself fail when OK is pressed.
    registry.RefuseSettingsWrites();
    HWND window = Open();
    Close(window, IDOK);
    const auto boxes = system.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The dialog has ended by now, so its handle is only compared as a number: the error box must
    // have been owned by the dialog.
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(system.Posted().size(), 1u);
}

TEST_F(SettingsDialog, GammaWithoutFullScreenGammaIsShownButDisabled)
{
    TestSupport::FakeDirect3DOptions options = FakeAdapters(1);
    // Only this one capability bit is cleared, so the adapter otherwise stays as in the other
    // tests.
    options.adapters[0].caps.Caps2 &= ~DWORD(D3DCAPS2_FULLSCREENGAMMA);
    system.UseDirect3D(options, FakeMonitors(1));
    registry.SetSetting("GammaControl", "2: 100");
    HWND window = Open();
    EXPECT_FALSE(IsItemEnabled(window, IDC_GAMMA));
    EXPECT_FALSE(IsItemEnabled(window, IDC_GAMMA_LABEL));
    EXPECT_EQ(ItemText(window, IDC_GAMMA_LABEL), "Gamma control: 1.50");
    EXPECT_EQ(SliderPosition(window, IDC_GAMMA), 100);
    Close(window, IDCANCEL);
}

// ---------------------------------------------------------------- aspect ratios, monitors and modes

TEST_F(SettingsDialog, AspectRatiosListAutodetectLastAndKeepAnUnknownValue)
{
    struct Case
    {
        const char* stored;
        const char* selected;
    };
    // With nothing stored the choice is Autodetect, whose number is 4. No item has the number 7,
    // so it is shown as 5:4, yet OK must leave the 7 in the registry.
    const Case cases[] = {{nullptr, "Autodetect"}, {"2: 5", "21:9 (ultra widescreen LCDs)"},
                          {"2: 7", "5:4 (most LCDs 17-19\")"}};
    for (const Case& c : cases)
    {
        // Each row has a dialog and a registry of its own, so the value saved by one row cannot
        // decide the selection in the next.
        FreshDialog fresh("MonitorAspectRatio", c.stored);
        HWND window = fresh.window;
        // Each item carries its stored number as item data, which lets 5 stand before 4. Code that
        // took the position in the list for the number would mix up the last two items.
        EXPECT_THAT(ComboData(window, IDC_ASPECT_RATIO), ElementsAre(0, 1, 2, 3, 5, 4));
        EXPECT_EQ(ComboSelection(window, IDC_ASPECT_RATIO), c.selected);
        ASSERT_TRUE(fresh.thread->End(window, IDOK));
        // Written back as it was unless the user picks an item.
        EXPECT_THAT(fresh.registry.Setting("MonitorAspectRatio"),
                    Optional(std::string(c.stored ? c.stored : "2: 4")));
    }
    HWND window = Open();
    ASSERT_TRUE(ChooseComboData(window, IDC_ASPECT_RATIO, 2));
    Close(window, IDOK);
    EXPECT_THAT(Saved("MonitorAspectRatio"), Optional(std::string("2: 2")));
}

TEST_F(SettingsDialog, WithOneMonitorTheMonitorChoiceIsDisabled)
{
    HWND window = Open();
    EXPECT_FALSE(IsItemEnabled(window, IDC_MONITOR));
    EXPECT_FALSE(IsItemEnabled(window, IDC_BLANK_SCREENS));
    EXPECT_THAT(ComboItems(window, IDC_MONITOR), ElementsAre("Fake monitor 1"));
    EXPECT_EQ(ComboSelection(window, IDC_MONITOR), "Fake monitor 1");
    Close(window, IDCANCEL);
}

TEST_F(SettingsDialog, MultiMonitorItemsOnlyForOneAdapterGroup)
{
    for (UINT group : {1u, 2u})
    {
        TestSupport::FakeDirect3DOptions options = FakeAdapters(2);
        // In Direct3D 9 the master of a multihead card reports its number of heads here, and an
        // ordinary adapter reports 1. Both rounds have two monitors, so this number alone decides
        // whether the master items appear.
        options.adapters[0].caps.NumberOfAdaptersInGroup = group;
        system.UseDirect3D(options, FakeMonitors(2));
        // Declared before the thread, whose lambda refers to it, so it is destroyed after the
        // thread object even when an assertion leaves the round early.
        CSettingsDlg fresh;
        DialogThread thread([&] { fresh.DoModal(IDD_SETTINGS, nullptr); });
        HWND window = thread.WaitForDialog();
        EXPECT_TRUE(IsItemEnabled(window, IDC_MONITOR));
        if (group == 1)
        {
            EXPECT_THAT(ComboItems(window, IDC_MONITOR), ElementsAre("Fake monitor 1", "Fake monitor 2"));
        }
        else
        {
            EXPECT_THAT(ComboItems(window, IDC_MONITOR),
                        ElementsAre("Fake monitor 1", "Fake monitor 2", "Multi-monitor: Fake monitor 1 master",
                                    "Multi-monitor: Fake monitor 2 master"));
            // A plain monitor carries its index and a master item carries 1000 plus the index, so
            // 1001 is monitor 1 as master.
            EXPECT_THAT(ComboData(window, IDC_MONITOR), ElementsAre(0, 1, 1000, 1001));
            // Multi-monitor mode is on by default with monitor 0 as master.
            EXPECT_EQ(ComboSelection(window, IDC_MONITOR), "Multi-monitor: Fake monitor 1 master");
            EXPECT_FALSE(IsItemEnabled(window, IDC_BLANK_SCREENS));
        }
        ASSERT_TRUE(thread.End(window, IDCANCEL));
    }
}

TEST_F(SettingsDialog, ChoosingAMasterOrAPlainMonitor)
{
    TestSupport::FakeDirect3DOptions options = FakeAdapters(2);
    options.adapters[0].caps.NumberOfAdaptersInGroup = 2;
    system.UseDirect3D(options, FakeMonitors(2));
    // Multi-monitor mode is on by default here and has to be switched off for a plain monitor to
    // be selected at the start.
    registry.SetSetting("EnableMultiMonitorMode", "2: 0");
    HWND window = Open();
    EXPECT_EQ(ComboSelection(window, IDC_MONITOR), "Fake monitor 1");
    EXPECT_TRUE(IsItemEnabled(window, IDC_BLANK_SCREENS));

    // One choice is saved as two settings: 1001 becomes EnableMultiMonitorMode 1 and CurMonitor 1.
    // The box for black screens is disabled as soon as a master is chosen.
    ASSERT_TRUE(ChooseComboData(window, IDC_MONITOR, 1001));
    EXPECT_FALSE(IsItemEnabled(window, IDC_BLANK_SCREENS));
    Close(window, IDOK);
    EXPECT_THAT(Saved("EnableMultiMonitorMode"), Optional(std::string("2: 1")));
    EXPECT_THAT(Saved("CurMonitor"), Optional(std::string("2: 1")));

    // A new dialog object has no memory of the choice above, so its selection must come from the
    // saved settings.
    CSettingsDlg again;
    DialogThread thread([&] { again.DoModal(IDD_SETTINGS, nullptr); });
    window = thread.WaitForDialog();
    EXPECT_EQ(ComboSelection(window, IDC_MONITOR), "Multi-monitor: Fake monitor 2 master");
    // Going back to a plain monitor has to clear the multi-monitor mode as well as the index, or
    // the next start would show monitor 0 as master.
    ASSERT_TRUE(ChooseComboData(window, IDC_MONITOR, 0));
    EXPECT_TRUE(IsItemEnabled(window, IDC_BLANK_SCREENS));
    ASSERT_TRUE(thread.End(window, IDOK));
    EXPECT_THAT(Saved("EnableMultiMonitorMode"), Optional(std::string("2: 0")));
    EXPECT_THAT(Saved("CurMonitor"), Optional(std::string("2: 0")));
}

TEST_F(SettingsDialog, TheDesktopBoxAndTheModeBelongToTheCurrentMonitor)
{
    system.UseDirect3D(FakeAdapters(2), FakeMonitors(2));
    // With monitor 1 current, its settings are the ones whose names end in 1, such as ModeWidth1.
    registry.SetSetting("CurMonitor", "2: 1");
    HWND window = Open();
    EXPECT_THAT(ComboItems(window, IDC_VIDEO_MODE),
                ElementsAre("1280 x 1024", "1024 x 768", "800 x 600", "640 x 480"));
    // The desktop's mode (1024 x 768) is selected while the box is checked.
    EXPECT_EQ(ComboSelection(window, IDC_VIDEO_MODE), "1024 x 768");
    Click(window, IDC_USE_DESKTOP);
    EXPECT_TRUE(IsItemEnabled(window, IDC_VIDEO_MODE));
    // Item data 2 is the third mode in the list, 800 x 600, which is then saved as a separate
    // width and height.
    ASSERT_TRUE(ChooseComboData(window, IDC_VIDEO_MODE, 2));
    Close(window, IDOK);
    EXPECT_THAT(Saved("UseDesktopRes1"), Optional(std::string("2: 0")));
    // OK also writes the desktop switch of monitor 0, but no mode for it, because none was chosen
    // there.
    EXPECT_THAT(Saved("UseDesktopRes"), Optional(std::string("2: 1")));
    EXPECT_THAT(Saved("ModeWidth1"), Optional(std::string("2: 800")));
    EXPECT_THAT(Saved("ModeHeight1"), Optional(std::string("2: 600")));
    EXPECT_THAT(Saved("ModeFormat1"), Optional(std::string("2: 22")));
    EXPECT_EQ(Saved("ModeWidth"), std::nullopt);

    // Monitor 0 uses the plain names, and its saved mode is selected again.
    CSettingsDlg first;
    // These values are set after the dialog object was made and before it runs, so they also show
    // that the settings are read on opening and not in the constructor.
    registry.SetSetting("CurMonitor", "2: 0");
    registry.SetSetting("UseDesktopRes", "2: 0");
    registry.SetSetting("ModeWidth", "2: 640");
    registry.SetSetting("ModeHeight", "2: 480");
    registry.SetSetting("ModeFormat", "2: 22");
    DialogThread thread([&] { first.DoModal(IDD_SETTINGS, nullptr); });
    window = thread.WaitForDialog();
    EXPECT_EQ(ComboSelection(window, IDC_VIDEO_MODE), "640 x 480");
    // Checking the box selects the desktop's mode, and unchecking it must bring back the saved 640
    // x 480 instead of staying on 1024 x 768. The last click leaves the box checked, so the switch
    // is saved as 1.
    Click(window, IDC_USE_DESKTOP);
    EXPECT_EQ(ComboSelection(window, IDC_VIDEO_MODE), "1024 x 768");
    Click(window, IDC_USE_DESKTOP);
    EXPECT_EQ(ComboSelection(window, IDC_VIDEO_MODE), "640 x 480");
    Click(window, IDC_USE_DESKTOP);
    ASSERT_TRUE(thread.End(window, IDOK));
    EXPECT_THAT(Saved("UseDesktopRes"), Optional(std::string("2: 1")));
    // Monitor 0 has no number in its names, so a value ending in 0 must not appear.
    EXPECT_EQ(Saved("UseDesktopRes0"), std::nullopt);
}

// A saved monitor that is not there (none without Direct3D, or unplugged
// for now) shows as the first one and stays saved until the user picks one.
TEST_F(SettingsDialog, ASavedMonitorOutOfRangeIsKept)
{
    for (UINT adapters : {0u, 1u})
    {
        SCOPED_TRACE(adapters);
        // Set before the next line, because FreshDialog has its dialog window up once it is
        // constructed.
        system.UseDirect3D(FakeAdapters(adapters), FakeMonitors(adapters));
        FreshDialog fresh("CurMonitor", "2: 40");
        HWND window = fresh.window;
        EXPECT_EQ(ComboItems(window, IDC_MONITOR).size(), adapters);
        // Both sides are true or false: the list of modes is empty exactly when there is no
        // adapter.
        EXPECT_EQ(ComboItems(window, IDC_VIDEO_MODE).empty(), adapters == 0);
        if (adapters != 0)
        {
            EXPECT_EQ(ComboSelection(window, IDC_MONITOR), "Fake monitor 1");
        }
        ASSERT_TRUE(fresh.thread->End(window, IDOK));
        EXPECT_THAT(fresh.registry.Setting("CurMonitor"), Optional(std::string("2: 40")));
    }
}

// ---------------------------------------------------------------- languages

TEST_F(SettingsDialog, TheWebSiteMatchesTheInterfaceLanguage)
{
    struct Case
    {
        const char* language;
        const char* address;
    };
    // With no language stored the address starts with www; otherwise it starts with the language's
    // two letters.
    const Case cases[] = {
        {nullptr, "https://www.quorvatek.example/?source=clock&url=settings_more"},
        {"3: fr", "https://fr.quorvatek.example/?source=clock&url=settings_more"},
        {"3: de", "https://de.quorvatek.example/?source=clock&url=settings_more"},
        {"3: ru", "https://ru.quorvatek.example/?source=clock&url=settings_more"},
    };
    for (const Case& c : cases)
    {
        FreshDialog fresh("Language", c.language);
        HWND window = fresh.window;
        Click(window, IDC_VISIT);
        ASSERT_TRUE(fresh.thread->End(window, IDCANCEL));
        // The fake system records the address that the button opens. Its list grows over the
        // rounds, so only the last entry belongs to this one.
        EXPECT_EQ(system.Addresses().back(), c.address);
    }
}

TEST_F(SettingsDialog, TextsFollowTheInterfaceLanguage)
{
    struct Case
    {
        const char* language;
        const char* title;
        const char* blankScreens;
        const char* autodetect;
    };
    // A null means that no exact text is given for that language.
    const Case cases[] = {
        {nullptr, "Gallowmere 1.4 Configuration", "Black screen on other monitors", "Autodetect"},
        {"3: de", "Gallowmere 1.4 Konfiguration", "Andere Monitore schwarz schalten", nullptr},
        {"3: fr", "Configuration de Gallowmere 1.4", nullptr, nullptr},
        {"3: ru", "Gallowmere 1.4: \xD0\xBD\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB0",
         nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        FreshDialog fresh("Language", c.language);
        HWND window = fresh.window;
        // Skips the three characters "3: ", so "3: fr" gives "fr"; a missing setting counts as
        // English.
        const std::string language = c.language ? c.language + 3 : "en";
        // Compared as wide text, since the Russian title may have letters that the system's code
        // page lacks.
        EXPECT_EQ(WideWindowText(window), Utf8ToWide(c.title)) << language;
        if (c.blankScreens)
        {
            EXPECT_EQ(ItemText(window, IDC_BLANK_SCREENS), c.blankScreens) << language;
        }
        // For the other languages it is enough that these texts differ from the English ones,
        // which catches a text left untranslated.
        if (language != "en")
        {
            EXPECT_NE(ItemText(window, IDC_BLANK_SCREENS), "Black screen on other monitors") << language;
            EXPECT_NE(ItemText(window, IDC_EDIT_PLAYLIST), "Edit Playlist...") << language;
            EXPECT_NE(ComboItems(window, IDC_ASPECT_RATIO).back(), "Autodetect") << language;
        }
        else
        {
            EXPECT_EQ(ComboItems(window, IDC_ASPECT_RATIO).back(), c.autodetect);
        }
        // The tick-tock box and label are English in every language.
        EXPECT_EQ(ItemText(window, IDC_TICK_TOCK), "Enable tick-tock") << language;
        EXPECT_EQ(ItemText(window, IDC_TICK_TOCK_LABEL), "Tick-tock volume: 100%") << language;
        ASSERT_TRUE(fresh.thread->End(window, IDCANCEL));
    }
}

// ---------------------------------------------------------------- autostart

class Autostart : public SettingsDialog
{
protected:
    void SetUp() override
    {
        // This SetUp replaces the fixture's, so the language and the fake monitor are only set if
        // it is called here.
        SettingsDialog::SetUp();
        // The search accepts only a file that exists, so one is made under the renderer's name.
        MakeFile(folder.File("Gallowmere.exe"));
        // The installer's folder ends in a backslash; the search joins another.
        registry.SetSetting("AppPath", folder.Path());
        command = "\"" + folder.Path() + "\\Gallowmere.exe\" /w";
    }

    TestSupport::ScopedTempDir folder;
    // The exact text expected in the autostart value. The path is quoted because it may contain
    // spaces, with the switch after the closing quote.
    std::string command;
};

TEST_F(Autostart, IsWrittenAtOnceAndStaysWrittenAfterCancel)
{
    HWND window = Open();
    EXPECT_FALSE(IsItemChecked(window, IDC_RUN_AT_STARTUP));
    // Unlike the other settings this box does not wait for OK, so the value is checked while the
    // dialog is still open and again after Cancel.
    Click(window, IDC_RUN_AT_STARTUP);
    EXPECT_THAT(registry.Autostart(), Optional(command));
    Close(window, IDCANCEL);
    EXPECT_THAT(registry.Autostart(), Optional(command));

    window = Open();
    EXPECT_TRUE(IsItemChecked(window, IDC_RUN_AT_STARTUP));
    // Unchecking empties the value; it is never deleted.
    Click(window, IDC_RUN_AT_STARTUP);
    // An empty string inside the optional is a value that exists but holds nothing; a deleted
    // value would be nullopt and fail.
    EXPECT_THAT(registry.Autostart(), Optional(std::string()));
    Close(window, IDCANCEL);
}

TEST_F(Autostart, RecognisesTheValueTheRendererWrites)
{
    // The renderer writes its own path, in the case the system reports it
    // and with one backslash.
    std::string own = "\"" + folder.Path() + "Gallowmere.exe\" /w";
    // The whole command is put in capitals, the switch included. It then differs from what the
    // dialog writes in case and in its single backslash, and must still be recognised.
    CharUpperBuffA(own.data(), static_cast<DWORD>(own.size()));
    registry.SetAutostart(own);
    HWND window = Open();
    EXPECT_TRUE(IsItemChecked(window, IDC_RUN_AT_STARTUP));
    Close(window, IDCANCEL);

    // The file name and the switch are the same but the folder is another one, so the comparison
    // has to cover the whole path.
    registry.SetAutostart("\"C:\\Elsewhere\\Gallowmere.exe\" /w");
    window = Open();
    EXPECT_FALSE(IsItemChecked(window, IDC_RUN_AT_STARTUP));
    Close(window, IDCANCEL);
}

TEST_F(SettingsDialog, WithoutARendererAutostartIsOffAndWritesNothingToStart)
{
    // The plain fixture sets no AppPath and makes no renderer file. The value starts out empty,
    // and the click must leave it so, since there is no path to build a command from.
    registry.SetAutostart("");
    HWND window = Open();
    EXPECT_FALSE(IsItemChecked(window, IDC_RUN_AT_STARTUP));
    Click(window, IDC_RUN_AT_STARTUP);
    EXPECT_THAT(registry.Autostart(), Optional(std::string()));
    Close(window, IDCANCEL);
}
}  // namespace
