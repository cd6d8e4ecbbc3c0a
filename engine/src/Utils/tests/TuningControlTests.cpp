// Index of this file:
//   helpers
//   lookup
//   bindings
//   loading
//   cursor
//   saving
//   the shipped control file
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/Log.h"

#include "LogCapture.h"
#include "Storage/Storage.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using TestSupport::LogCapture;

// ---------------------------------------------------------------- helpers

namespace
{
using CLeafInfo = TuningControl::CLeafInfo;

// Resources of this test program: the shipped control file, and a control
// text whose third line does not parse.
const int kShippedControl = TuningControl::kControlResourceId;
// The loading tests count on the lines before the bad one setting CameraSpeed to 1 and CameraNo to
// 2, and on Wheel01RotSpeed not being set before it.
const int kBadThirdLine = 107;
// Must stay an id with no resource behind it, since the tests that use it check what happens when
// a load finds nothing.
const int kMissingResource = 999;
// With this mode a line that starts with "#" still makes a parameter, marked as disabled. The
// tests that look up "List" or "Unused" after loading need it to be there.
const int kKeepDisabled = TuningControl::CStructLoader::KeepDisabled;

// Reads in binary so that "\r\n" and "\n" stay distinct in comparisons. A file that cannot be
// opened gives a marker text, which keeps it apart from an empty file.
std::string ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True for directories as well as files, because it only asks whether the path has attributes.
bool Exists(const std::string& name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads a number without marking it as used. A name that does not exist is created here and reads
// as 0, so a test that expects 0 has to check HasValue first.
float Number(TuningControl& control, const std::string& name)
{
    return control.FindOrCreateNode(name).PeekValue(0).GetFloat();
}

// Returns what WriteTo produces, with "\n" line ends since the stream is binary; a file made by
// Save has "\r\n". Each call overwrites the same file in the directory, but the text is returned
// as a copy, so two results can be compared in one expression.
std::string Written(const TuningControl& control, const TestSupport::ScopedTempDir& dir)
{
    const std::string name = dir.File("written.txt");
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return "<cannot write>";
    control.WriteTo(file);
    std::fclose(file);
    return ReadFile(name);
}

// Writes to the same list as the callbacks of the binding tests, so one comparison shows both what
// was called and in which order.
class RecordingHandler : public TuningControl::CChangeHandler
{
public:
    // Keeps a reference, so the list must outlive the handler.
    explicit RecordingHandler(std::vector<std::string>& calls) : m_calls(calls) {}
    void OnValueChanged(const std::string& path, float value) override
    {
        // std::to_string prints a float with six decimals, which is why the expected texts read
        // "5.000000".
        m_calls.push_back("handler " + path + " " + std::to_string(value));
    }

private:
    std::vector<std::string>& m_calls;
};
}

// ---------------------------------------------------------------- lookup

TEST(TuningLookup, GetValueCreatesWithTheDefaultOnce)
{
    TuningControl control;
    float* value = control.GetValue("Scene.Speed", 2.5f);
    EXPECT_EQ(2.5f, *value);
    // The second default is ignored: the parameter exists, so the same address comes back and the
    // number stays 2.5.
    EXPECT_EQ(value, control.GetValue("Scene.Speed", 7.0f));
    EXPECT_EQ(2.5f, *value);
    // The record form reaches the same parameter, so its default of 9 has no effect either, while
    // a new name takes the default given.
    EXPECT_EQ(2.5f, control.GetValueRecord("Scene.Speed", 9.0f).GetFloat());
    EXPECT_EQ(1.0f, control.GetValueRecord("Scene.Other", 1.0f).GetFloat());
}

TEST(TuningLookup, FindOrCreateNodeBuildsThePathWithoutUsingIt)
{
    TestSupport::ScopedTempDir dir;
    TuningControl control;
    // Asking must not create the parameter, or the next check would prove nothing about
    // FindOrCreateNode.
    EXPECT_FALSE(control.HasValue("A.B.c"));
    TuningControl::CLeaf& leaf = control.FindOrCreateNode("A.B.c");
    EXPECT_TRUE(control.HasValue("A.B.c"));
    // "A.B" now exists as a branch, and a branch does not count as a value.
    EXPECT_FALSE(control.HasValue("A.B"));
    ASSERT_EQ(1u, leaf.GetValueCount());
    EXPECT_EQ(0.0f, leaf.PeekValue(0).GetFloat());
    EXPECT_FALSE(leaf.PeekValue(0).IsUsed());
    EXPECT_EQ(&leaf, &control.FindOrCreateNode("A.B.c"));
    // The "#" shows that no code has taken the parameter yet. FindOrCreateNode and PeekValue leave
    // that state alone, so tools and tests can inspect the tree without changing what gets saved.
    EXPECT_EQ("#A.B.c 0.0000000000\n", Written(control, dir));

    // Taking the pointer counts as use by the program, so the same parameter is now written
    // without "#".
    control.GetValuePtr("A.B.c");
    EXPECT_EQ("A.B.c 0.0000000000\n", Written(control, dir));
}

TEST(TuningLookup, GetValuesMakesAnArrayAndUsesEveryValue)
{
    TuningControl control;
    // Starts from a disabled array so that the next call has something to enable.
    ASSERT_TRUE(control.LoadControlText("#List[] 1; 2; 3\n", kKeepDisabled));
    // One call has to enable the parameter and mark all three values; the last value is checked
    // below because marking just the first would be an easy mistake.
    EXPECT_EQ((std::vector<float>{1.0f, 2.0f, 3.0f}), control.GetValues("List"));
    EXPECT_FALSE(control.FindOrCreateNode("List").IsDisabled());
    EXPECT_TRUE(control.FindOrCreateNode("List").PeekValue(2).IsUsed());
    // A new name becomes an array with one element, 0, and not an empty one.
    EXPECT_EQ(std::vector<float>{0.0f}, control.GetValues("NewList"));
    EXPECT_TRUE(control.FindOrCreateNode("NewList").IsArray());
}

TEST(TuningLookup, SplitNameKeepsEmptyComponents)
{
    // Two dots in a row give an empty component between them, and an empty name gives one empty
    // component instead of an empty list. Code that walks the result can therefore rely on at
    // least one element here.
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), TuningControl::SplitName("a..b"));
    EXPECT_EQ(std::vector<std::string>{""}, TuningControl::SplitName(""));
    EXPECT_EQ((std::vector<std::string>{"Tuning", "Pos", "x"}), TuningControl::SplitName("Tuning.Pos.x"));
}

TEST(TuningLookup, PointersStayValidWhileTheTreeGrows)
{
    TuningControl control;
    // Callers keep this pointer and read through it later, so adding parameters must not move
    // existing ones.
    float* speed = control.GetValuePtr("Camera.Speed");
    // Two hundred siblings in the same branch would force a growing contiguous container to
    // reallocate, which would change the address compared below.
    for (int i = 0; i < 200; ++i)
        control.GetValuePtr("Camera.P" + std::to_string(i));
    EXPECT_EQ(speed, control.GetValuePtr("Camera.Speed"));
    // A change made through the node has to show through the old pointer, so both must refer to
    // the same storage.
    control.FindOrCreateNode("Camera.Speed").ValueAt(0).SetValue(4.0f);
    EXPECT_EQ(4.0f, *speed);
}

// ---------------------------------------------------------------- bindings

class TuningBindings : public testing::Test
{
protected:
    // Runs after all members are built, so the handler already exists when its address is handed
    // over.
    TuningBindings() { control.SetChangeHandler(&handler); }

    // The callback captures the fixture and appends to its list. Binding calls back at once, so
    // tests clear the list after setup to see just the later calls.
    TuningControl::Callback1 Record(const std::string& label)
    {
        return [this, label](float x) { calls.push_back(label + " " + std::to_string(x)); };
    }

    // The order of these three members matters: the handler refers to the list, and the control
    // holds the handler's address. Destruction runs in reverse, so the control goes first and its
    // handler and list are still there.
    std::vector<std::string> calls;
    RecordingHandler handler{calls};
    TuningControl control;
};

TEST_F(TuningBindings, BindValueCallsAtOnceAndOnEachChange)
{
    *control.GetValue("Speed", 2.0f) = 3.0f;
    // The first call passes the current number, 3, and not the default of 2 that created the
    // parameter.
    control.BindValue("Speed", Record("first"));
    control.BindValue("Speed", Record("second"));
    EXPECT_EQ((std::vector<std::string>{"first 3.000000", "second 3.000000"}), calls);
    calls.clear();

    // The handler comes first, then the bindings in the order they were made. They get the number
    // passed in, 5, although the parameter itself still holds 3.
    control.NotifyChange("Speed", 5.0f);
    EXPECT_EQ((std::vector<std::string>{"handler Speed 5.000000", "first 5.000000", "second 5.000000"}), calls);
    calls.clear();
    // A name without bindings still reaches the handler.
    control.NotifyChange("Other", 1.0f);
    EXPECT_EQ(std::vector<std::string>{"handler Other 1.000000"}, calls);
}

TEST_F(TuningBindings, GroupBindingIsStoredUnderEachName)
{
    ASSERT_TRUE(control.LoadControlText("Color.r 0.25\nColor.g 0.5\nColor.b 0.75\n", kKeepDisabled));
    std::vector<std::vector<float>> received;
    // Binding the group calls it once, although it is then stored three times, once under each
    // name.
    control.BindValues("Color.r", "Color.g", "Color.b",
                       [&](float r, float g, float b) { received.push_back({r, g, b}); });
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.75f}), received[0]);

    // Goes through the stored copies, so the group is called three more times: 1 + 3 = 4.
    control.NotifyBindings();
    EXPECT_EQ(4u, received.size()) << "one call per stored copy";

    // A change of one name passes the current numbers of all three.
    received.clear();
    *control.GetValuePtr("Color.g") = 0.125f;
    // The 99 reaches the handler but not the group, which reads its numbers from the parameters.
    // That is why the new 0.125 was written through the pointer beforehand.
    control.NotifyChange("Color.g", 99.0f);
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ((std::vector<float>{0.25f, 0.125f, 0.75f}), received[0]);
    // Announces a change by name alone; the group runs once more, through the copy stored under
    // "Color.b".
    control.NotifyName("Color.b");
    EXPECT_EQ(2u, received.size());
}

TEST_F(TuningBindings, GroupsOfEveryWidthCreateTheirParametersLastFirst)
{
    std::vector<std::string> seen;
    // Turns a call's arguments into one string of digits, so that (1, 2) becomes "12" and a
    // swapped or dropped argument is easy to see.
    auto numbers = [&](std::initializer_list<float> values) {
        std::string text;
        for (float v : values)
            text += std::to_string(static_cast<int>(v));
        seen.push_back(text);
    };
    *control.GetValue("N.a", 1.0f) = 1.0f;
    control.GetValue("N.b", 2.0f);
    control.GetValue("N.c", 3.0f);
    control.GetValue("N.d", 4.0f);
    control.GetValue("N.e", 5.0f);
    control.BindValues("N.a", "N.b", [&](float a, float b) { numbers({a, b}); });
    control.BindValues("N.a", "N.b", "N.c", "N.d", [&](float a, float b, float c, float d) { numbers({a, b, c, d}); });
    // The names are given in reverse, so "54321" shows that arguments follow the order of the
    // names in the call and not the order in the tree.
    control.BindValues("N.e", "N.d", "N.c", "N.b", "N.a",
                       [&](float a, float b, float c, float d, float e) { numbers({a, b, c, d, e}); });
    EXPECT_EQ((std::vector<std::string>{"12", "1234", "54321"}), seen);

    // None of these names exists yet, so this call creates all three, and the order of creation
    // can be read from the leaves.
    control.BindValues("G.a", "G.b", "G.c", [](float, float, float) {});
    std::vector<std::string> order;
    for (const auto& leaf : control.GetRoot().FindBranch("G")->GetLeaves())
        order.push_back(leaf.first);
    // The last name is created first. This order is visible outside the binding code because the
    // branch lists its leaves in it.
    EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), order);
    // Binding counts as use, just like taking a pointer, so a bound parameter is enabled without
    // any further call.
    EXPECT_FALSE(control.FindOrCreateNode("G.a").IsDisabled());
    EXPECT_TRUE(control.FindOrCreateNode("G.a").PeekValue(0).IsUsed());
}

TEST_F(TuningBindings, RemoveBindingsByPattern)
{
    control.BindValue("Scene.Light.r", Record("light"));
    control.BindValue("Camera.Speed", Record("camera"));
    // Stored under both names, of which the pattern below matches one.
    control.BindValues("Scene.a", "Other.b", [&](float, float) { calls.push_back("pair"); });
    calls.clear();
    // Removal works per name: "Scene.Light.r" loses its binding and "Scene.a" its copy of the
    // pair.
    EXPECT_TRUE(control.RemoveBindings("Scene\\..*"));
    control.NotifyBindings();
    // The pair stays under "Other.b" only.
    EXPECT_EQ((std::vector<std::string>{"camera 0.000000", "pair"}), calls);
    // A pattern that is not a valid regular expression is reported through the result.
    EXPECT_FALSE(control.RemoveBindings("(unclosed"));
}

TEST_F(TuningBindings, AliasMovesSingleBindingsToTheNewName)
{
    const std::string oldName = "Scene.Materials.Bump_Wood_01.Params.x";
    control.BindValue(oldName, Record("bump"));
    control.BindValues(oldName, "Scene.y", [&](float, float) { calls.push_back("pair"); });
    calls.clear();

    // For the old name the first group takes "Wood", as it stops at the first underscore that lets
    // the rest match, and the second takes "x" after the last dot. The result is
    // "BumpMaterials.Wood.x".
    ASSERT_TRUE(control.AddBindingAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2"));
    EXPECT_EQ(std::vector<std::string>{"bump 0.000000"}, calls) << "called with the new parameter's value";
    EXPECT_TRUE(control.HasValue("BumpMaterials.Wood.x"));
    // Once its single binding has moved, the old parameter is disabled, even though the pair is
    // still stored under it.
    EXPECT_TRUE(control.FindOrCreateNode(oldName).IsDisabled());

    calls.clear();
    // The moved binding now answers to the new name, and a change of the old name reaches just the
    // pair.
    control.NotifyChange("BumpMaterials.Wood.x", 2.0f);
    control.NotifyChange(oldName, 3.0f);
    // The pair binding stays under its names.
    EXPECT_EQ((std::vector<std::string>{"handler BumpMaterials.Wood.x 2.000000", "bump 2.000000",
                                        "handler " + oldName + " 3.000000", "pair"}),
              calls);
}

TEST_F(TuningBindings, AliasIsCalledWithAnExistingValue)
{
    // The target exists before the alias is added, so moving the binding must keep its 4.5 and not
    // reset it to a default.
    control.GetValue("BumpMaterials.Stone.x", 4.5f);
    control.BindValue("Scene.Materials.bump_Stone_2.P.x", Record("stone"));
    calls.clear();
    ASSERT_TRUE(control.AddBindingAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2"));
    EXPECT_EQ(std::vector<std::string>{"stone 4.500000"}, calls);
}

TEST_F(TuningBindings, AliasNameExpansion)
{
    struct Case
    {
        const char* pattern;
        const char* replacement;
        const char* name;
        const char* expected;
    };
    // In order: groups can be swapped; "&" stands for the whole match; "$1" is plain text; a group
    // number that does not exist gives nothing; a backslash before another character yields that
    // character; a backslash at the end is dropped; and a name matched just in part gives an empty
    // result.
    const Case cases[] = {
        {"(a)(b)", "\\2\\1", "ab", "ba"},
        {"(a)b", "[&]", "ab", "[ab]"},
        {"(a)b", "$1", "ab", "$1"},
        {"(a)b", "x\\9y", "ab", "xy"},
        {"(a)b", "\\q\\\\", "ab", "q\\"},
        {"(a)b", "end\\", "ab", "end"},
        {"(a)b", "none", "abc", ""},
    };
    for (const Case& c : cases)
    {
        // A new control for each case keeps the aliases of earlier cases from matching, since most
        // names here are the same "ab".
        TuningControl fresh;
        ASSERT_TRUE(fresh.AddBindingAlias(c.pattern, c.replacement));
        EXPECT_EQ(c.expected, fresh.GetAliasName(c.name)) << c.pattern << " " << c.replacement;
    }
    EXPECT_FALSE(control.AddBindingAlias("[", "x"));
    // The rejected pattern must not have been stored, so there is no alias to find.
    EXPECT_EQ("", control.GetAliasName("["));
}

TEST_F(TuningBindings, AliasOntoTheSameNameKeepsTheBindings)
{
    control.BindValue("Keep.me", Record("kept"));
    calls.clear();
    // "&" maps the name onto itself. Moving would then disable the very parameter that holds the
    // bindings, so this case has to leave it as it was and also makes no call.
    ASSERT_TRUE(control.AddBindingAlias("Keep\\..*", "&"));
    EXPECT_FALSE(control.FindOrCreateNode("Keep.me").IsDisabled());
    control.NotifyChange("Keep.me", 1.0f);
    EXPECT_EQ((std::vector<std::string>{"handler Keep.me 1.000000", "kept 1.000000"}), calls);
}

// ---------------------------------------------------------------- loading

TEST(TuningLoading, ResourceStopsAtTheFirstBadLine)
{
    LogCapture log;
    TuningControl control;
    // The two lines before the bad one stay in effect, later ones are not read, and nothing is
    // logged; the result is the sole sign of failure.
    EXPECT_FALSE(control.LoadControlResource(kBadThirdLine, kKeepDisabled));
    EXPECT_EQ(1.0f, Number(control, "CameraSpeed"));
    EXPECT_EQ(2.0f, Number(control, "CameraNo"));
    EXPECT_FALSE(control.HasValue("Wheel01RotSpeed"));
    EXPECT_EQ("", log.Text());
}

TEST(TuningLoading, FileParsesEveryLineAndLogsTheBadOnes)
{
    TestSupport::ScopedTempDir dir;
    const std::string name = dir.File("control.txt");
    ASSERT_TRUE(TestSupport::WriteFileBytes(name, "CameraSpeed 1\r\nCameraNo 2\r\nCameraAnim\r\nWheel01RotSpeed 3\r\n"));
    LogCapture log;
    TuningControl control;
    EXPECT_FALSE(control.LoadControlFile(name, kKeepDisabled));
    EXPECT_EQ(3.0f, Number(control, "Wheel01RotSpeed"));
    // The message quotes the line as it was read, with its "\r\n", and counts lines from 1.
    EXPECT_EQ("ошибка описания параметра в строке 3 'CameraAnim\r\n'\n", log.Text());

    LogCapture missingLog;
    const std::string missing = dir.File("missing.txt");
    // A missing file also gives false, but with a message of its own.
    EXPECT_FALSE(control.LoadControlFile(missing, kKeepDisabled));
    EXPECT_EQ("ERROR: File '" + missing + "' not found\n", missingLog.Text());
}

TEST(TuningLoading, FileOrResource)
{
    TestSupport::ScopedTempDir dir;
    const std::string name = dir.File("control.txt");
    ASSERT_TRUE(TestSupport::WriteFileBytes(name, "FromFile 1\nbad line\nAfter 2\n"));
    LogCapture log;
    {
        TuningControl control;
        // The file exists, so it decides the outcome even though it fails to parse. The resource
        // is not tried, and reading stops at the bad line without a message, in contrast to
        // LoadControlFile.
        EXPECT_FALSE(control.LoadControlFileOrResource(name, kBadThirdLine, kKeepDisabled));
        EXPECT_TRUE(control.HasValue("FromFile"));
        EXPECT_FALSE(control.HasValue("After"));
        EXPECT_FALSE(control.HasValue("CameraSpeed"));
    }
    {
        TuningControl control;
        // Without the file the resource is used, under the same rule of stopping at its bad line.
        EXPECT_FALSE(control.LoadControlFileOrResource(dir.File("missing.txt"), kBadThirdLine, kKeepDisabled));
        EXPECT_TRUE(control.HasValue("CameraNo"));
        EXPECT_FALSE(control.HasValue("Wheel01RotSpeed"));
    }
    {
        TuningControl control;
        // Having neither source counts as success with an empty tree, whereas LoadControlResource
        // alone returns false for the same id.
        EXPECT_TRUE(control.LoadControlFileOrResource(dir.File("missing.txt"), kMissingResource, kKeepDisabled));
        EXPECT_TRUE(control.GetRoot().GetLeaves().empty());
    }
    EXPECT_EQ("", log.Text());
}

TEST(TuningLoading, FromTheMainStorage)
{
    TestSupport::ScopedTempDir dir;
    // Also covers an empty line and the two kinds of state line: "%" for an expanded node and
    // parentheses for the cursor.
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("tuning.ctl"), "Stored 4\r\n\r\n%Stored\r\n(Stored)\r\n"));
    Storage::CDiskStorage disk;
    disk.SetRoot(dir.Path().c_str());
    Storage::CMainStorage::Instance()->Mount(&disk, true);
    TuningControl control;
    // The result is kept and checked later so that the local disk is taken out of the shared
    // storage first; otherwise a mounted pointer could outlive it and disturb other tests.
    const bool loaded = control.LoadControlFromStorage("tuning.ctl", kKeepDisabled);
    Storage::CMainStorage::Instance()->Unmount(&disk);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(4.0f, Number(control, "Stored"));
    EXPECT_EQ("Stored", control.GetCursorPath());
}

TEST(TuningLoading, MissingResourceLeavesAnEmptyTree)
{
    TuningControl control;
    EXPECT_FALSE(control.LoadControlResource(kMissingResource, kKeepDisabled));
    EXPECT_TRUE(control.GetRoot().GetLeaves().empty());
    // After a failed load the cursor still stands on the root, and the control can be used as
    // usual.
    EXPECT_EQ(&control.GetRoot(), control.GetCursorNode());
    EXPECT_EQ(0.0f, *control.GetValuePtr("Anything"));
}

// ---------------------------------------------------------------- cursor

TEST(TuningCursor, MovesWithinTheRowsShown)
{
    TuningControl control;
    // "%A" expands A, so its leaves have rows; B stays closed and B.z has none. The cursor line
    // therefore leads to row 3.
    ASSERT_TRUE(control.LoadControlText("A.x 1\nA.y 2\nB.z 3\n%A\n(A.y)\n", kKeepDisabled));
    // Rows: root, A, A.x, A.y, B.
    EXPECT_EQ(3, control.GetCursorRow());
    EXPECT_EQ("A.y", control.GetCursorPath());
    EXPECT_TRUE(control.FindOrCreateNode("A.y").IsSelected());
    EXPECT_EQ(0, control.FindOrCreateNode("A.y").GetSelectedValue());

    control.SelectPath({"A", "x"}, 0);
    EXPECT_EQ(2, control.GetCursorRow());
    // From row 2 this would lead to -3, so it stops at row 0, the root. The selection mark must
    // leave A.x as well.
    control.MoveCursor(-5);
    EXPECT_EQ(0, control.GetCursorRow());
    EXPECT_EQ(&control.GetRoot(), control.GetCursorNode());
    EXPECT_FALSE(control.FindOrCreateNode("A.x").IsSelected());
    // Stops at the last row, 4, which is B because its leaf is hidden.
    control.MoveCursor(100);
    EXPECT_EQ(4, control.GetCursorRow());
    EXPECT_EQ("B", control.GetCursorPath());

    // The root stays open when everything is closed, leaving three rows: root, A and B. The cursor
    // returns to the first of them.
    control.SetAllExpanded(false);
    EXPECT_EQ(0, control.GetCursorRow());
    EXPECT_EQ(3, control.GetRoot().GetRowCount());
    // Now all six rows show: root, A, A.x, A.y, B and B.z.
    control.SetAllExpanded(true);
    EXPECT_EQ(6, control.GetRoot().GetRowCount());

    // A hidden node puts the cursor on the first row.
    control.FindOrCreateNode("B.z").Disable();
    control.SelectPath({"B", "z"}, 0);
    EXPECT_EQ(0, control.GetCursorRow());
}

TEST(TuningCursor, ArrayRowsCarryTheValueIndex)
{
    TuningControl control;
    ASSERT_TRUE(control.LoadControlText("List[] 1; 2; 3\n%List[]\n", kKeepDisabled));
    // Rows are root 0, List 1 and the values 2 to 4, so value 1 is on row 3.
    control.SelectPath({"List"}, 1);
    EXPECT_EQ(1, control.GetCursorValueIndex());
    EXPECT_EQ(1, control.FindOrCreateNode("List").GetSelectedValue());
    // Two rows up from row 3 is row 1, the array's header, which belongs to no single value and so
    // has the index -1.
    control.MoveCursor(-2);
    EXPECT_EQ(-1, control.GetCursorValueIndex()) << "the array's own row";
}

// ---------------------------------------------------------------- saving

class TuningSave : public testing::Test
{
protected:
    // GetValue marks the parameter as used, so the saved line has no "#".
    TuningSave() { control.GetValue("Speed", 1.5f); }

    std::string Backup(int n) const { return file + ".bak" + std::to_string(n); }

    // Must be declared before the file name, whose initializer asks it for a path.
    TestSupport::ScopedTempDir dir;
    std::string file = dir.File("values.txt");
    TuningControl control;
};

TEST_F(TuningSave, RotatesFiveBackups)
{
    ASSERT_TRUE(TestSupport::WriteFileBytes(file, "current"));
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(TestSupport::WriteFileBytes(Backup(n), FormatString("b%d", n)));
    // Each backup moves up by one: the old "b1" goes to number 2, "b4" to number 5, and "b5" is
    // dropped. The current file becomes number 1.
    ASSERT_TRUE(control.Save(file));
    EXPECT_EQ("Speed 1.5000000000\r\n", ReadFile(file));
    EXPECT_EQ("current", ReadFile(Backup(1)));
    for (int n = 2; n <= 5; ++n)
        EXPECT_EQ("b" + std::to_string(n - 1), ReadFile(Backup(n)));
    EXPECT_FALSE(Exists(file + ".tmp"));
}

TEST_F(TuningSave, FirstSaveHasNoBackup)
{
    // With no earlier file there is nothing to rotate, and that must not count as an error.
    ASSERT_TRUE(control.Save(file));
    EXPECT_EQ("Speed 1.5000000000\r\n", ReadFile(file));
    EXPECT_FALSE(Exists(Backup(1)));
}

TEST_F(TuningSave, FailsWithoutTouchingAnythingWhenTheTemporaryFileCannotBeMade)
{
    ASSERT_TRUE(TestSupport::WriteFileBytes(file, "current"));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Backup(1), "b1"));
    // A directory with the temporary file's name keeps that file from being opened. Save has to
    // find this out before it rotates anything, or the current file would already have moved.
    ASSERT_TRUE(CreateDirectoryA((file + ".tmp").c_str(), nullptr));
    EXPECT_FALSE(control.Save(file));
    EXPECT_EQ("current", ReadFile(file));
    EXPECT_EQ("b1", ReadFile(Backup(1)));
}

TEST_F(TuningSave, ReportsFailureWhenTheFileCannotBeReplaced)
{
    ASSERT_TRUE(TestSupport::WriteFileBytes(file, "current"));
    // Backups that cannot be moved or deleted keep the old file in place.
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(CreateDirectoryA(Backup(n).c_str(), nullptr));
    EXPECT_FALSE(control.Save(file));
    EXPECT_EQ("current", ReadFile(file));
    // The checks above do not end the test when they fail, so this cleanup is still reached.
    for (int n = 1; n <= 5; ++n)
        RemoveDirectoryA(Backup(n).c_str());
    // The result is ignored, as the call simply fails when there is no temporary file.
    DeleteFileA((file + ".tmp").c_str());
}

TEST_F(TuningSave, WriteToReportsAStreamError)
{
    ASSERT_TRUE(TestSupport::WriteFileBytes(file, "read only"));
    std::FILE* readOnly = std::fopen(file.c_str(), "rb");
    ASSERT_NE(nullptr, readOnly);
    // Writing to a stream opened for reading sets its error state, and WriteTo has to pass that
    // on. Save depends on such a result to know whether a file is complete.
    EXPECT_FALSE(control.WriteTo(readOnly));
    std::fclose(readOnly);
}

TEST_F(TuningSave, WrittenLinesReadBackTheSame)
{
    // Covers both limits, one limit on either side, number types, named constants, an array, a
    // disabled parameter and a very small step.
    const char* text =
        "Tuning.Colors.ActiveAdd.r 0.790000 0.010000 <0.000000, 1.000000> (-3)\n"
        "Tuning.Pos.y 240.000000 10.000000 <0.000000, > (int)\n"
        "Tuning.EnableBackground 1.000000 (bool)\n"
        "Mode 1 {Off = 0} {On = 1}\n"
        "List[] 1; 2.5; -3\n"
        "#Unused 4 0.5\n"
        "Tiny 1 0.00001 <, 2>\n";
    TuningControl first;
    ASSERT_TRUE(first.LoadControlText(text, kKeepDisabled));
    // Marks these as used so that they are saved without "#". "Unused" is left out on purpose and
    // has to come back disabled.
    for (const char* name : {"Tuning.Colors.ActiveAdd.r", "Tuning.Pos.y", "Tuning.EnableBackground", "Mode", "Tiny"})
        first.GetValuePtr(name);
    // The array needs GetValues, which marks each of its values.
    first.GetValues("List");
    // Expansion and cursor are part of the saved text too, so both are set to something other than
    // their initial state.
    first.GetRoot().FindBranch("Tuning")->SetExpanded(true);
    first.FindOrCreateNode("List").SetExpanded(true);
    first.SelectPath({"Tuning", "Pos", "y"}, 0);
    ASSERT_TRUE(first.Save(file));

    LogCapture log;
    TuningControl second;
    ASSERT_TRUE(second.LoadControlFile(file, kKeepDisabled));
    EXPECT_EQ("", log.Text());
    EXPECT_EQ("Tuning.Pos.y", second.GetCursorPath());
    EXPECT_TRUE(second.GetRoot().FindBranch("Tuning")->GetExpandedFlag());
    // Expanding a branch must not spread to the branches below it.
    EXPECT_FALSE(second.GetRoot().FindBranch(TuningControl::SplitName("Tuning.Colors"))->GetExpandedFlag());
    EXPECT_TRUE(second.FindOrCreateNode("List").IsExpanded());
    EXPECT_TRUE(second.FindOrCreateNode("Unused").IsDisabled());
    EXPECT_FALSE(second.FindOrCreateNode("Mode").IsDisabled());

    for (const char* name : {"Tuning.Colors.ActiveAdd.r", "Tuning.Pos.y", "Tuning.EnableBackground", "Mode", "List",
                             "Unused", "Tiny"})
    {
        const CLeafInfo& a = first.FindOrCreateNode(name).GetInfo();
        const CLeafInfo& b = second.FindOrCreateNode(name).GetInfo();
        EXPECT_EQ(a.stepPower, b.stepPower) << name;
        EXPECT_EQ(a.precision, b.precision) << name;
        EXPECT_EQ(a.hasMin, b.hasMin) << name;
        EXPECT_EQ(a.min, b.min) << name;
        EXPECT_EQ(a.hasMax, b.hasMax) << name;
        EXPECT_EQ(a.max, b.max) << name;
        EXPECT_EQ(a.type, b.type) << name;
        EXPECT_EQ(a.array, b.array) << name;
        // Stops the test on a difference in size, because the loop indexes both lists with the
        // first one's count.
        ASSERT_EQ(a.constants.size(), b.constants.size()) << name;
        for (std::size_t i = 0; i < a.constants.size(); ++i)
        {
            EXPECT_EQ(a.constants[i].name, b.constants[i].name);
            EXPECT_EQ(a.constants[i].value, b.constants[i].value);
        }
        const TuningControl::CLeaf& leafA = first.FindOrCreateNode(name);
        const TuningControl::CLeaf& leafB = second.FindOrCreateNode(name);
        ASSERT_EQ(leafA.GetValueCount(), leafB.GetValueCount()) << name;
        // Compared exactly: the saved decimals have to restore the very same float.
        for (std::size_t i = 0; i < leafA.GetValueCount(); ++i)
            EXPECT_EQ(leafA.PeekValue(i).GetFloat(), leafB.PeekValue(i).GetFloat()) << name;
    }
}

TEST_F(TuningSave, ModifiedFollowsTheNumbers)
{
    TuningControl fresh;
    ASSERT_TRUE(fresh.LoadControlText("A 1\n", kKeepDisabled));
    EXPECT_FALSE(fresh.IsModified());
    *fresh.GetValuePtr("A") = 2.0f;
    // The write went through a plain pointer, with no notification, so the control can notice it
    // just by comparing numbers.
    EXPECT_TRUE(fresh.IsModified());
    ASSERT_TRUE(fresh.Save(file));
    EXPECT_TRUE(fresh.IsModified()) << "saving does not clear it";
}

// ---------------------------------------------------------------- the shipped control file

class ShippedControlFile : public testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture log;
        // This is in SetUp because ASSERT macros cannot be used in a constructor. If the load
        // fails, the test body is not run.
        ASSERT_TRUE(control.LoadControlResource(kShippedControl, kKeepDisabled));
        EXPECT_EQ("", log.Text()) << "the shipped file loads without a message";
    }

    TuningControl control;
};

TEST_F(ShippedControlFile, HoldsTheValuesTheProgramReads)
{
    const std::vector<std::pair<const char*, float>> values = {
        {"EnableControl", 0.0f},
        {"NamesTextShadowShiftX", 1.0f},
        {"NamesTextShadowShiftY", 1.0f},
        {"LogoColorR", 211.0f},
        {"LogoColorG", 173.0f},
        {"LogoColorB", 71.0f},
        {"ColorKeyRange16", 0.0f},
        {"ColorKeyRange32", 0.0f},
        {"TextureCifraSpeedX", 0.0f},
        {"TextureCifraSpeedY", 0.2f},
        {"TextureCifraGlowSpeedX", 0.0f},
        {"TextureCifraGlowSpeedY", 0.4f},
        {"CameraNo", 1.0f},
        {"CameraSpeed", 0.1f},
        {"Debug.VectorsLength", 0.01f},
        {"Tuning.Colors.ActiveAdd.r", 0.79f},
        {"Tuning.Colors.ActiveAdd.g", 0.65f},
        {"Tuning.Colors.ActiveAdd.b", 0.65f},
        {"Tuning.Colors.Branches.r", 0.64f},
        {"Tuning.Colors.Branches.g", 0.40f},
        {"Tuning.Colors.Branches.b", 0.0f},
        {"Tuning.Colors.Leaves.r", 0.16f},
        {"Tuning.Colors.Leaves.g", 0.60f},
        {"Tuning.Colors.Leaves.b", 0.05f},
        {"Tuning.Colors.Values.r", 0.40f},
        {"Tuning.Colors.Values.g", 0.22f},
        {"Tuning.Colors.Values.b", 0.50f},
        {"Tuning.Colors.Details.r", 0.18f},
        {"Tuning.Colors.Details.g", 0.22f},
        {"Tuning.Colors.Details.b", 0.51f},
        {"Tuning.Colors.BackgroundColor.r", 0.0f},
        {"Tuning.Colors.BackgroundColor.g", 0.0f},
        {"Tuning.Colors.BackgroundColor.b", 0.0f},
        {"Tuning.Colors.Filter.r", 0.80f},
        {"Tuning.Colors.Filter.g", 0.70f},
        {"Tuning.Colors.Filter.b", 0.50f},
        {"Tuning.Colors.Path.r", 0.70f},
        {"Tuning.Colors.Path.g", 0.20f},
        {"Tuning.Colors.Path.b", 0.0f},
        {"Tuning.EnableBackground", 1.0f},
        {"Tuning.BackgroundDispl.x", 3.0f},
        {"Tuning.BackgroundDispl.y", 5.0f},
        {"Tuning.TabShift", 15.0f},
        {"Tuning.Pos.x", 10.0f},
        {"Tuning.Pos.y", 240.0f},
        {"Tuning.ShowedParametersDispl", 7.0f},
    };
    for (const auto& [name, value] : values)
    {
        // Has to come before Number, which would create a missing name with 0 and let the entries
        // that expect 0 pass.
        ASSERT_TRUE(control.HasValue(name)) << name;
        EXPECT_EQ(value, Number(control, name)) << name;
    }
    // Checked without Number for the same reason: reading them would create them.
    for (const char* absent : {"CameraAnim", "CameraAnimStart", "CameraAnimEnd", "Tuning.FontScale", "Tuning.EnableDraw"})
        EXPECT_FALSE(control.HasValue(absent)) << absent;

    const CLeafInfo& posY = control.FindOrCreateNode("Tuning.Pos.y").GetInfo();
    EXPECT_EQ(CLeafInfo::TypeInt, posY.type);
    EXPECT_EQ(1, posY.stepPower);
    EXPECT_TRUE(posY.hasMin);
    EXPECT_FALSE(posY.hasMax);
    EXPECT_EQ(CLeafInfo::TypeBool, control.FindOrCreateNode("Tuning.EnableBackground").GetInfo().type);
    EXPECT_EQ(-2, control.FindOrCreateNode("Tuning.Colors.ActiveAdd.r").GetInfo().stepPower);
    EXPECT_EQ("CameraSpeed", control.GetCursorPath());
}

TEST_F(ShippedControlFile, HoldsTheWheelTable)
{
    struct Wheel
    {
        const char* prefix;
        float speed;
        float step;
        float smooth;
    };
    // Prefix, then speed, step and smoothing. "Wheel01" stands for Wheel01RotSpeed -0.08,
    // Wheel01RotStep 0.04 and Wheel01RotSmooth 0.
    const Wheel wheels[] = {
        {"Globedisk01", 0.027f, 0.0f, 0.0f}, {"Wheel01", -0.08f, 0.04f, 0.0f}, {"Wheel02", -0.07f, 0.0f, 1.0f},
        {"Wheel03", 0.25f, 0.0f, 1.0f},      {"Wheel04", 0.2f, 0.0f, 1.0f},    {"Wheel05", -0.8f, 0.0f, 1.0f},
        {"Wheel06", 0.12f, 0.0f, 0.0f},      {"Wheel07", 0.08f, 0.01f, 1.0f},  {"Wheel08", 0.2f, 0.0f, 1.0f},
        {"Wheel09", 0.2f, 0.0f, 1.0f},       {"Wheel10", 0.2f, 0.0f, 1.0f},    {"Wheel11", 0.1f, 0.02f, 1.0f},
        {"Wheel12", -0.21f, 0.0f, 1.0f},     {"WheelSmall01", 0.08f, 0.0f, 1.0f},
    };
    for (const Wheel& w : wheels)
    {
        const std::string prefix = w.prefix;
        // Many expected numbers are 0, so all three names must be shown to exist before they are
        // read.
        for (const char* suffix : {"RotSpeed", "RotStep", "RotSmooth"})
            ASSERT_TRUE(control.HasValue(prefix + suffix)) << prefix + suffix;
        EXPECT_EQ(w.speed, Number(control, prefix + "RotSpeed")) << prefix;
        EXPECT_EQ(w.step, Number(control, prefix + "RotStep")) << prefix;
        EXPECT_EQ(w.smooth, Number(control, prefix + "RotSmooth")) << prefix;
    }
}

TEST_F(ShippedControlFile, SavedCopyReadsBackTheSame)
{
    TestSupport::ScopedTempDir dir;
    const std::string saved = dir.File("values.txt");
    ASSERT_TRUE(control.Save(saved));
    LogCapture log;
    TuningControl copy;
    // Loading still succeeds although the saved cursor line names a parameter that is hidden in
    // the copy.
    ASSERT_TRUE(copy.LoadControlFile(saved, kKeepDisabled));
    EXPECT_EQ("", log.Text());
    // The copy's lines all carry "#" (nothing was taken by code), so they are
    // read back disabled and hidden, and the cursor finds no row to stand on.
    EXPECT_EQ(Written(control, dir), Written(copy, dir) + "(CameraSpeed) \n");
    // The cursor has fallen back to the root, whose path is empty.
    EXPECT_EQ("", copy.GetCursorPath());
}
