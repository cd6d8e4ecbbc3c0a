// The shell's rules that need no application: text factors, letterbox, gamma,
// frame-rate limit, language, parent process, settings-program path, log
// path and the loading line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "D3DApplication/Shell/ScreensaverApp.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Utils/TextSplit.h"

namespace
{
TEST(ShellRules, TextFactorFollowsTheBackBufferWidth)
{
    const std::array<float, 4> factors{1.5f, 1.35f, 1.2f, 1.1f};
    const std::pair<UINT, float> cases[] = {{320, 1.5f},  {640, 1.5f},  {641, 1.35f}, {800, 1.35f},
                                            {1024, 1.2f}, {1280, 1.1f}, {1281, 1.0f}, {1920, 1.0f}};
    for (const auto& [width, factor] : cases)
        EXPECT_FLOAT_EQ(TextWidthFactor(width, factors), factor) << width;
}

TEST(ShellRules, LetterboxKeepsTheTargetAspectOnThePhysicalScreen)
{
    struct Case
    {
        DWORD width, height;
        float target, monitor;
        DWORD x, y, boxWidth, boxHeight;
    };
    // The box is worked out from the monitor's real shape, not from the ratio of the pixels. In
    // the first row the height is 1080 * 1.3333 / 1.6 = 900, and half of the missing 180 gives y =
    // 90. In the second the width is 1920 * 1.6 / 1.7778 = 1728, and half of 192 gives x = 96.
    const Case cases[] = {
        // A 4:3 monitor driven at 1920x1080: the box spans the width.
        {1920, 1080, 1.6f, 1.3333334f, 0, 90, 1920, 900},
        // A 16:9 monitor: the box spans the height.
        {1920, 1080, 1.6f, 1.7777778f, 96, 0, 1728, 1080},
        // Three 16:9 monitors side by side, boxed to 32/9.
        {5760, 1080, 3.5555556f, 5.3333335f, 960, 0, 3840, 1080},
        // Target equal to the monitor: the whole screen.
        {1280, 800, 1.6f, 1.6f, 0, 0, 1280, 800},
    };
    for (const Case& c : cases)
    {
        // The depth range is part of the viewport, so the result has to carry it over. A MaxZ of 0
        // would flatten the depth of the whole scene.
        const D3DVIEWPORT9 full{0, 0, c.width, c.height, 0.0f, 1.0f};
        const D3DVIEWPORT9 box = LetterboxViewport(full, c.target, c.monitor);
        EXPECT_EQ(box.X, c.x) << c.width << "x" << c.height << " monitor " << c.monitor;
        EXPECT_EQ(box.Y, c.y);
        EXPECT_EQ(box.Width, c.boxWidth);
        EXPECT_EQ(box.Height, c.boxHeight);
        EXPECT_EQ(box.MaxZ, 1.0f);
    }
}

TEST(ShellRules, GammaIsLinearUpToFactorOneAndAPowerCurveAbove)
{
    struct Case
    {
        WORD entry;
        double factor;
        int expected;
    };
    // Results are cut and not rounded: 65535 * 0.5 is 32767.5 and gives 32767. Above 1 the
    // exponent is 1 / factor on the value scaled to 0..1, so 32768 at 1.5 gives about 41284.9 and
    // then 41284. Both ends stay fixed, which keeps black black and white white.
    const Case cases[] = {
        {65535, 0.5, 32767}, {1000, 0.5, 500},     {65535, 1.0, 65535},
        {0, 1.5, 0},         {32768, 1.5, 41284},  {65535, 1.5, 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GammaEntry(c.entry, c.factor), c.expected) << c.entry << " at " << c.factor;
}

// A text that is no whole number asks for the default (0) like 0 does; a
// number beyond what the limiter can tell apart is capped, never taken as a
// float of billions.
TEST(ShellRules, CustomFrameRateLimitNeedsAWholeNumberOfAtLeastOne)
{
    // Blanks around the number are allowed, anything else beside the digits is not. 2147483648 is
    // one more than a signed 32-bit int holds; wrapped round it would turn negative and switch the
    // limit off instead of capping it at 1000.
    const std::pair<const char*, float> cases[] = {
        {"40", 40.0f},         {"1", 1.0f},     {"0", 0.0f},      {"-5", 0.0f},          {"", 0.0f},
        {"abc", 0.0f},         {"12x", 0.0f},   {"12.5", 0.0f},   {" 40 ", 40.0f},       {"1000", 1000.0f},
        {"1001", 1000.0f},     {"2147483648", 1000.0f},           {"99999999999999999999999", 1000.0f},
        {"-99999999999999999999999", 0.0f},
    };
    // Two steps in a row: the text becomes a number or nothing, and nothing becomes 0. The cap
    // then turns numbers below 1 into 0 and those above 1000 into 1000.
    for (const auto& [text, cap] : cases)
        EXPECT_EQ(CustomFrameRateCap(WholeNumberFromText(text).value_or(0)), cap) << '"' << text << '"';
}

TEST(ShellRules, SwitchTextsReadTheSameWhateverTheirSpelling)
{
    // There are three outcomes, and the third, no value, lets the caller keep its default and
    // report the text. An empty or blank text is a plain no and not an unknown one. Numbers count
    // by their value, so 01 and -1 are on and 00 and -0 are off.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"1", true},       {"01", true},    {"2", true},      {"-1", true},      {"true", true},
        {"TRUE", true},    {"yes", true},   {"On", true},     {" 1 ", true},     {"\t1\r\n", true},
        {"0", false},      {"00", false},   {"-0", false},    {"", false},       {"  ", false},
        {"false", false},  {"No", false},   {"OFF", false},   {"maybe", std::nullopt},
        {"1x", std::nullopt}, {"0x1", std::nullopt}, {"y", std::nullopt}, {"enabled", std::nullopt},
    };
    for (const auto& [text, on] : cases)
        EXPECT_EQ(SwitchFromText(text), on) << '"' << text << '"';
}

TEST(ShellRules, LanguageNeedsTheExactSettingText)
{
    // The type prefix and the lower-case code both have to match. An unsupported language, another
    // type or an empty text gives English, so the result can always be used.
    const std::pair<const char*, const char*> cases[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"},
                                                         {"3: en", "en"}, {"3: DE", "en"}, {"3: es", "en"},
                                                         {"2: 1", "en"},  {"", "en"}};
    for (const auto& [setting, language] : cases)
        EXPECT_EQ(LanguageFromSetting(setting), language) << '"' << setting << '"';
}

// Under Wine no process is an explorer.exe: the rule is checked on lists
// made by hand, in the order a snapshot gives them.
TEST(ShellRules, ParentExplorerByOneWalkOverTheProcessList)
{
    using Entry = CD3DAppSystem::ProcessEntry;
    struct Case
    {
        const char* name;
        std::vector<Entry> processes;
        bool expected;
    };
    const DWORD self = 500;
    // An entry holds the process id, the parent's id and the file name. In the first row process
    // 500 names 100 as its parent, and 100 is explorer.exe. The two may come in either order. In
    // the row where the first explorer decides, 300 is met first and does not match, so the later
    // 100 no longer counts.
    const Case cases[] = {
        {"explorer listed first", {{100, 4, "explorer.exe"}, {self, 100, "Gallowmere.exe"}}, true},
        {"explorer listed after", {{self, 100, "Gallowmere.exe"}, {100, 4, "explorer.exe"}}, true},
        {"name in capitals", {{100, 4, "EXPLORER.EXE"}, {self, 100, "Gallowmere.exe"}}, true},
        {"started by another program", {{100, 4, "explorer.exe"}, {self, 200, "Gallowmere.exe"}}, false},
        {"no explorer at all", {{200, 4, "start.exe"}, {self, 200, "Gallowmere.exe"}}, false},
        {"first explorer decides", {{300, 4, "explorer.exe"}, {self, 100, "Gallowmere.exe"}, {100, 4, "explorer.exe"}},
         false},
        {"this process not listed", {{100, 4, "explorer.exe"}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsParentExplorer(c.processes, self), c.expected) << c.name;
}

// Beside the renderer first, then in the system folder; the name with
// underscores only on NTFS and only where it exists.
TEST(ShellRules, SettingsProgramBesideTheRendererFirstThenInTheSystemFolder)
{
    struct Case
    {
        const char* fileSystem;
        std::set<std::string> files;
        const char* expected;
    };
    // The result can name a file that does not exist: with nothing found it is the system folder's
    // path with the blank. In the third row the underscore file exists, but on FAT32 it is passed
    // over, and the blank name is returned although it is missing.
    const Case cases[] = {
        {"NTFS", {"C:\\Win\\System32\\Big_Clock.scr"}, "C:\\Win\\System32\\Big_Clock.scr"},
        {"NTFS", {}, "C:\\Win\\System32\\Big Clock.scr"},
        {"FAT32", {"C:\\Win\\System32\\Big_Clock.scr"}, "C:\\Win\\System32\\Big Clock.scr"},
        {"NTFS", {"D:\\Clock\\Big Clock.scr", "C:\\Win\\System32\\Big Clock.scr"}, "D:\\Clock\\Big Clock.scr"},
        {"NTFS", {"D:\\Clock\\Big_Clock.scr", "C:\\Win\\System32\\Big_Clock.scr"}, "D:\\Clock\\Big_Clock.scr"},
        {"FAT32", {"D:\\Clock\\Big Clock.scr"}, "D:\\Clock\\Big Clock.scr"},
        {"NTFS", {"C:\\Win\\System32\\Big Clock.scr"}, "C:\\Win\\System32\\Big Clock.scr"},
    };
    for (const Case& c : cases)
    {
        // The existence check is handed in as a function, so the rule runs on a set of paths and
        // never touches the disk.
        const auto exists = [&](const std::string& path) { return c.files.count(path) != 0; };
        // One folder ends with a backslash and the other does not. The expected paths have exactly
        // one before the file name in both cases.
        EXPECT_EQ(SettingsProgramPath({"D:\\Clock\\", "C:\\Win\\System32"}, c.fileSystem, "Big Clock", exists),
                  c.expected)
            << c.fileSystem << ", expected " << c.expected;
    }
    const auto none = [](const std::string&) { return false; };
    // An empty first folder must not lead to a bare file name, which would be looked up in the
    // current directory. The system folder is used instead.
    EXPECT_EQ(SettingsProgramPath({"", "C:\\Win\\System32"}, "NTFS", "Big Clock", none),
              "C:\\Win\\System32\\Big Clock.scr")
        << "a renderer folder that could not be had";
}

TEST(ShellRules, LogPathUnderTheRootOrInAFolderTheUserCanWrite)
{
    EXPECT_EQ(LogFilePath("C:\\Logs", "Gallowmere"), "C:\\Logs\\Gallowmere.log");
    // A root with or without its closing backslash gives the same path.
    EXPECT_EQ(LogFilePath("C:\\Logs\\", "Gallowmere"), "C:\\Logs\\Gallowmere.log");

    const std::string path = LogFilePath("", "ShellRulesTest");
    EXPECT_THAT(path, testing::EndsWith("\\Quorvatek\\ShellRulesTest.log"));
    // Opening the file is the real check. A file stream does not create folders, so it succeeds
    // only if the folder in the path is already there and can be written to.
    std::ofstream file(path);
    EXPECT_TRUE(file.good()) << path;
    // Closed before it is deleted, since Windows refuses to remove a file that is still open here.
    file.close();
    std::remove(path.c_str());
}

TEST(ShellRules, LoadingLineTakesThePercentageWithoutFormatting)
{
    // The percentage is put in by replacing text: "%.1i" becomes the number and "%%" a single
    // percent sign. The line comes from a translation, and a real printf would look for arguments
    // that were not passed when it meets %s or %n.
    EXPECT_EQ(LoadingLine("Loading... %.1i%%", 42), "Loading... 42%");
    EXPECT_EQ(LoadingLine("%.1i%% geladen", 100), "100% geladen");
    // A translation with other conversions is shown as it stands.
    EXPECT_EQ(LoadingLine("%s %n %.1i", 7), "%s %n 7");
}

// The same macro that sets the target chooses the expected text at compile time, so a build checks
// one branch. The contents are compared, not the pointers.
TEST(ShellRules, BannerStatesTheBuildsArchitecture)
{
#if defined(_WIN64)
    EXPECT_STREQ(BuildArchitecture(), "x64");
#else
    EXPECT_STREQ(BuildArchitecture(), "x86");
#endif
}
}  // namespace

namespace
{
TEST(ShellRules, SceneVisitsTouchOnlyTheirKindOfNode)
{
    Camera camera("Camera01");
    GeomObject geometry("Wheel01");
    Object plain("Dummy01");
    // The node is given an ambient colour first, so that its absence at the end shows the
    // visitor's work.
    geometry.SetAmbient(0x00FF0000);
    const float before = camera.GetAspectRatio();
    // Guards the test itself: if a new camera already had the aspect 1.6, the check at the end
    // would pass without the visitor.
    ASSERT_NE(before, 1.6f);

    // Both visitors get all three nodes, as in a walk over a whole scene, and have to find out the
    // kind of node themselves. The casts give the list one common pointer type, which the braced
    // list needs.
    for (Object* node : {static_cast<Object*>(&camera), static_cast<Object*>(&geometry), &plain})
    {
        SetCameraAspectVisitor(node, 1.6f);
        ClearAmbientOverrideVisitor(node);
    }
    // A null node is passed over. The different aspect of 2.0 would show in the camera if this
    // call had reached it.
    SetCameraAspectVisitor(nullptr, 2.0f);
    ClearAmbientOverrideVisitor(nullptr);
    EXPECT_FLOAT_EQ(camera.GetAspectRatio(), 1.6f);
    EXPECT_FALSE(geometry.HasAmbient());
}
}  // namespace
