// The settings dialog's store against a scratch registry key: defaults,
// values it does not know, a key nested far too deep, per-monitor names, the
// language and a refused save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Dialogs/SettingsDlg.h"
#include "SettingsRegistry.h"
#include "SettingsTestSupport.h"
#include "System/NestedRegistryKeys.h"
#include "Utils/Localization.h"

using SettingsTest::CFakeSettingsSystem;
using SettingsTest::ScratchSettingsRegistry;
using testing::ElementsAreArray;
using testing::Optional;

namespace
{
// Each test gets its own instance of this fixture, and so its own registry location, fake system
// and dialog.
class SettingsStore : public testing::Test
{
protected:
    // The language lives in a process-wide singleton, and one test below switches it to German.
    // Selecting English before each test keeps the message texts independent of the order in which
    // tests run.
    void SetUp() override { CLocalization::Instance().SelectLanguage("en"); }

    // Member order matters: the scratch registry and the fake system are installed before the
    // dialog is constructed and are removed after it is destroyed, so the dialog does not outlive
    // its replacements.
    ScratchSettingsRegistry registry;
    CFakeSettingsSystem system;
    CSettingsDlg dialog;
};

TEST_F(SettingsStore, AFirstSaveWritesTheRendererDefaultsAsIntegers)
{
    // Nothing has been stored yet, so what the save writes comes from the defaults.
    dialog.LoadDialogSettings();
    // A setting that was only read stays unwritten.
    EXPECT_EQ(dialog.ReadSetting("CurMonitor"), 0);
    EXPECT_EQ(dialog.ReadMonitorSetting("ModeWidth", 0), 0);
    dialog.SaveSettings();

    // The digit before the colon marks the type of the value: 1 a float, 2 an integer, 3 a text.
    // Keep the entries in byte order of their names, because they are compared position by
    // position with a sorted list.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ChimesVolumePercentage", "2: 100"}, {"DisableChimes", "2: 0"},
        {"DisableMonitorSleep", "2: 0"},      {"DisableMusic", "2: 0"},
        {"DisableOnMouseActivate", "2: 1"},   {"DisableSound", "2: 0"},
        {"DisableTicking", "2: 0"},           {"EnableMultiMonitorMode", "2: 1"},
        {"GammaControl", "2: 50"},            {"HighQualityTextures", "2: 1"},
        {"MonitorAspectRatio", "2: 4"},       {"MusicVolumePercentage", "2: 50"},
        {"ShowBlackScreens", "2: 1"},         {"ShowFPS", "2: 0"},
        {"SoundsVolumePercentage", "2: 100"}, {"TickingVolumePercentage", "2: 100"},
        {"UseDesktopRes", "2: 1"},            {"WidescreenMode", "2: 0"},
    };
    // The registry promises no order of enumeration, hence the sort.
    std::vector<std::string> names = registry.SettingNames();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expectedNames;
    for (const auto& [name, text] : expected)
    {
        expectedNames.push_back(name);
        // Whole: "2: 0" is ten bytes, its terminating zero included.
        EXPECT_THAT(registry.StoredSetting(name), Optional(SettingsTest::StoredText(REG_SZ, text + '\0'))) << name;
    }
    // Comparing the whole list also catches extra values: CurMonitor and ModeWidth, read above but
    // not set, would fail here if the save wrote them.
    EXPECT_THAT(names, ElementsAreArray(expectedNames));
    EXPECT_TRUE(system.Boxes().empty());
}

TEST_F(SettingsStore, ValuesItDoesNotKnowSurviveASave)
{
    // GammaControl is a setting the dialog does know, stored as 70 instead of its default 50. It
    // shows that a loaded value wins over the default and that the save does not reset it.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"SoundsInWallpaper", "2: 1"},  // written by the renderer only
        {"Language", "3: de"},
        {"SomeFloat", "1: 0.250000"},
        {"GammaControl", "2: 70"},
        {"AppPath", "C:\\Program Files\\Gallowmere"},  // raw values, not in the tree
        {"PlayList", "C:\\a.ogg\n"},
        {"Odd", "7: x"},
    };
    for (const auto& [name, text] : stored)
        registry.SetSetting(name, text);
    dialog.LoadDialogSettings();
    EXPECT_EQ(dialog.ReadSetting("GammaControl"), 70);
    dialog.SaveSettings();
    for (const auto& [name, text] : stored)
        EXPECT_THAT(registry.Setting(name), Optional(text)) << name;
}

TEST_F(SettingsStore, ASettingOfAnotherTypeReadsZeroAndIsKeptUntilChanged)
{
    // The stored float is not converted: the integer read gives 0 and not 50. The read must not
    // change the entry either, so the save leaves the float text as it was.
    registry.SetSetting("GammaControl", "1: 50.000000");
    registry.SetSetting("ShowBlackScreens", "3: yes");
    dialog.LoadDialogSettings();
    EXPECT_EQ(dialog.ReadSetting("GammaControl"), 0);
    EXPECT_EQ(dialog.ReadSetting("ShowBlackScreens"), 0);
    // Writing replaces the type along with the value, so "3: yes" becomes "2: 1".
    dialog.WriteSetting("ShowBlackScreens", 1);
    dialog.SaveSettings();
    EXPECT_THAT(registry.Setting("GammaControl"), Optional(std::string("1: 50.000000")));
    EXPECT_THAT(registry.Setting("ShowBlackScreens"), Optional(std::string("2: 1")));
}

// Keys nested hundreds of levels below the settings key once overflowed the
// program's stack while it loaded them; what lies within reach loads, and a
// save writes it back without touching the rest.
TEST_F(SettingsStore, ASettingsKeyNestedTooDeepLoadsWithinReachAndSaves)
{
    registry.SetSetting("GammaControl", "2: 70");
    const std::string settingsKey = registry.Location().settingsKey;
    // Fewer levels than the 1000 asked for may be made, so the count is kept for the check and for
    // the removal at the end. Below 400 levels the test would say little about deep nesting.
    const unsigned made = TestSupport::MakeNestedKeys(registry.Location().machineHive, settingsKey, 1000);
    ASSERT_GE(made, 400u);
    dialog.LoadDialogSettings();
    EXPECT_EQ(dialog.ReadSetting("GammaControl"), 70);
    // This setting was not stored, so 1 is its default: loading still fills in defaults when the
    // key holds a deep tree.
    EXPECT_EQ(dialog.ReadSetting("ShowBlackScreens"), 1);
    dialog.SaveSettings();
    EXPECT_TRUE(system.Boxes().empty());
    EXPECT_THAT(registry.Setting("ShowBlackScreens"), Optional(std::string("2: 1")));
    TestSupport::DeleteNestedKeys(registry.Location().machineHive, settingsKey, made);
}

TEST_F(SettingsStore, PerMonitorSettingsFallBackToThePlainName)
{
    // Monitor 2 has a value of its own, UseDesktopRes2, and reads 0. Monitor 1 has none and falls
    // back to the plain name, which holds 1; index 0 ends at the plain name too. ModeWidth3 is
    // missing, so monitor 3 reads 1024.
    registry.SetSetting("UseDesktopRes", "2: 1");
    registry.SetSetting("UseDesktopRes2", "2: 0");
    registry.SetSetting("ModeWidth", "2: 1024");
    dialog.LoadDialogSettings();
    EXPECT_EQ(dialog.ReadMonitorSetting("UseDesktopRes", 2), 0);
    EXPECT_EQ(dialog.ReadMonitorSetting("UseDesktopRes", 1), 1);
    EXPECT_EQ(dialog.ReadMonitorSetting("UseDesktopRes", 0), 1);
    EXPECT_EQ(dialog.ReadMonitorSetting("ModeWidth", 3), 1024);

    // Writing follows the same naming: indexes 0 and -1 go to the plain name, while 1 is appended
    // to give ModeHeight1.
    dialog.WriteMonitorSetting("ModeHeight", 0, 768);
    dialog.WriteMonitorSetting("ModeHeight", 1, 600);
    dialog.WriteMonitorSetting("ModeFormat", -1, 22);
    dialog.SaveSettings();
    EXPECT_THAT(registry.Setting("ModeHeight"), Optional(std::string("2: 768")));
    EXPECT_THAT(registry.Setting("ModeHeight1"), Optional(std::string("2: 600")));
    EXPECT_THAT(registry.Setting("ModeFormat"), Optional(std::string("2: 22")));
    // Reads under names with an index leave empty entries, which are never
    // written.
    EXPECT_EQ(registry.Setting("ModeWidth3"), std::nullopt);
    EXPECT_EQ(registry.Setting("UseDesktopRes0"), std::nullopt);
    EXPECT_EQ(registry.Setting("ModeHeight0"), std::nullopt);
}

TEST_F(SettingsStore, ARefusedSaveSaysSoInTheDialogsLanguage)
{
    // This moves the settings location, so it comes before the load; load and save then both use
    // the key that cannot be created.
    registry.RefuseSettingsWrites();
    dialog.LoadDialogSettings();
    EXPECT_EQ(dialog.SaveSettings(), 0);
    const auto boxes = system.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].text, "Error writing to the system registry. Please NOTE: You need to have sufficient "
                             "administrative rights to run this program successfully.");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR));

    // The caption follows the language selected at the time of the save. The English box is still
    // recorded, so the newest one is checked.
    CLocalization::Instance().SelectLanguage("de");
    dialog.SaveSettings();
    EXPECT_EQ(system.Boxes().back().caption, "Fehler!");
}

TEST(UiLanguage, IsOneOfTheThreeExactTextsElseEnglish)
{
    // A null raw text means that no Language value is stored at all.
    struct Case
    {
        const char* raw;
        const char* language;
    };
    // Case, a trailing space, a missing type prefix and another type each lead to English, as does
    // a language outside the three.
    const Case cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: DE", "en"}, {"3: de ", "en"},
        {"de", "en"},    {"2: 1", "en"},  {"3: it", "en"}, {nullptr, "en"},
    };
    for (const Case& c : cases)
    {
        // A registry for each case keeps an earlier Language value out of the next one; the last
        // case depends on finding none.
        ScratchSettingsRegistry registry;
        if (c.raw)
            registry.SetSetting("Language", c.raw);
        EXPECT_EQ(GetUiLanguage(), c.language) << (c.raw ? c.raw : "(none)");
    }
}
}  // namespace
