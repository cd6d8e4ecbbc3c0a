// Index of this file:
//   helpers
//   values
//   parameters
//   branches
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/Log.h"

#include "LogCapture.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using TestSupport::LogCapture;

// ---------------------------------------------------------------- helpers

namespace
{
using CBranch = TuningControl::CBranch;
using CLeaf = TuningControl::CLeaf;
using CLeafInfo = TuningControl::CLeafInfo;
using CValue = TuningControl::CValue;

// Makes a description that differs from the default in its type alone, so a test shows the effect
// of that type.
CLeafInfo Info(int type = CLeafInfo::TypeFloat)
{
    CLeafInfo info;
    info.type = type;
    return info;
}

// Does not check that min is below max, so a test can also build an inverted range.
CLeafInfo Ranged(float min, float max)
{
    CLeafInfo info;
    info.hasMin = true;
    info.min = min;
    info.hasMax = true;
    info.max = max;
    return info;
}

// Takes the list by value and moves it into the description, so callers can pass a braced list
// directly.
CLeafInfo WithConstants(std::vector<TuningControl::CNamedConstant> constants)
{
    CLeafInfo info;
    info.constants = std::move(constants);
    return info;
}

// What a node writes, through a temporary file (the writers take C streams).
class WrittenText
{
public:
    std::string Values(const TuningControl::CNode& node, const std::string& path)
    {
        return Write([&](std::FILE* file) { node.WriteValues(file, path); });
    }
    std::string Expansion(const TuningControl::CNode& node, const std::string& path)
    {
        return Write([&](std::FILE* file) { node.WriteExpansion(file, path); });
    }

private:
    // Lets the given writer fill a file, then reads that file back as one string. The name is the
    // same each time, but opening with "w" empties the file first, so a call returns its own text
    // alone.
    template <typename Writer>
    std::string Write(Writer writer)
    {
        const std::string name = m_dir.File("written.txt");
        // Binary mode on both sides keeps "\n" as it is. In text mode Windows would write "\r\n",
        // and the binary read below would then not match the expected strings.
        std::FILE* file = std::fopen(name.c_str(), "wb");
        if (!file)
            return "<cannot write>";
        writer(file);
        // Closing flushes the buffered text; reading before that could return an incomplete file.
        std::fclose(file);
        std::ifstream in(name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A member, so one directory serves all writes made through the same object.
    TestSupport::ScopedTempDir m_dir;
};

// Copies the names into strings, so a c_str() of a temporary may be passed. Used for paths as well
// as for lists of filter words.
std::vector<std::string> P(std::initializer_list<const char*> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}
}

// ---------------------------------------------------------------- values

TEST(TuningValue, SetValueAppliesRangeThenBoolRule)
{
    struct Case
    {
        CLeafInfo info;
        float input;
        float expected;
    };
    // Shows that the max is applied last: -10 is raised to the min 5 and then cut to the max 1. In
    // the opposite order the result would be 5.
    CLeafInfo inverted = Ranged(5.0f, 1.0f);
    // For a bool, numbers other than zero become 1, negative ones included. The comparison with
    // zero has a tolerance, so 1e-11 counts as 0.
    const Case cases[] = {
        {Ranged(0.0f, 1.0f), 0.5f, 0.5f},
        {Ranged(0.0f, 1.0f), -2.0f, 0.0f},
        {Ranged(0.0f, 1.0f), 7.0f, 1.0f},
        // With min above max every number becomes the max.
        {inverted, 3.0f, 1.0f},
        {inverted, -10.0f, 1.0f},
        {Info(CLeafInfo::TypeBool), 0.5f, 1.0f},
        {Info(CLeafInfo::TypeBool), 1e-11f, 0.0f},
        {Info(CLeafInfo::TypeBool), -3.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        CValue value(0.0f, &c.info, true);
        // The range takes effect here and not in the constructor, which is why the value starts
        // from a plain 0 and gets its input through SetValue.
        value.SetValue(c.input);
        EXPECT_EQ(c.expected, value.GetFloat()) << c.input;
    }
}

TEST(TuningValue, TextOfEachType)
{
    struct Case
    {
        int type;
        float number;
        const char* text;
    };
    // Floats are written with ten decimals, which brings out the rounding of the type: 0.79 shows
    // as 0.7900000215. Ints are cut toward zero, so -2.7 gives -2 and not -3.
    const Case cases[] = {
        {CLeafInfo::TypeFloat, 0.79f, "0.7900000215"},
        {CLeafInfo::TypeInt, -2.7f, "-2"},
        {CLeafInfo::TypeInt, 3.9f, "3"},
        {CLeafInfo::TypeBool, 0.0f, "false"},
        {CLeafInfo::TypeBool, 2.0f, "true"},
    };
    for (const Case& c : cases)
    {
        const CLeafInfo info = Info(c.type);
        CValue value(c.number, &info, true);
        EXPECT_EQ(c.text, value.GetText());
    }

    // Starts after the loop, so the captured line can come only from the unknown type below.
    LogCapture log;
    const CLeafInfo unknown = Info(7);
    CValue value(1.0f, &unknown, true);
    EXPECT_EQ("", value.GetText());
    EXPECT_EQ(std::vector<std::string>{"Error in src\\Utils\\TuningControl, line 501"}, log.Lines());
}

TEST(TuningValue, ApplyTextTakesTheLeadingNumber)
{
    struct Case
    {
        const char* typed;
        bool whole;
        float expected;
    };
    // The result tells whether the whole text was a number, blanks around it allowed. "1.5x" gives
    // false and still stores 1.5, while text without a leading number gives false and leaves the 9
    // untouched.
    const Case cases[] = {
        {"1.5", true, 1.5f},
        {" -2 ", true, -2.0f},
        {"1.5x", false, 1.5f},
        {"x1", false, 9.0f},
        {"-", false, 9.0f},
        {".5", true, 0.5f},
    };
    // No range and type float, so the applied number reaches the check unchanged.
    const CLeafInfo info;
    for (const Case& c : cases)
    {
        CValue value(9.0f, &info, true);
        for (const char* p = c.typed; *p; ++p)
            value.AddChar(*p);
        EXPECT_EQ(c.typed, value.GetText()) << "the typed text shows until applied";
        EXPECT_EQ(c.whole, value.ApplyText()) << c.typed;
        EXPECT_EQ(c.expected, value.GetFloat()) << c.typed;
        // The typed text is dropped after applying even when no number was found in it.
        EXPECT_EQ("", value.GetEditText());
    }
    // With nothing typed there is nothing to apply, and the result is false.
    CValue value(9.0f, &info, true);
    EXPECT_FALSE(value.ApplyText());
}

TEST(TuningValue, ModifiedAgainstTheStoredNumber)
{
    const CLeafInfo info;
    CValue value(1.0f, &info, true);
    EXPECT_FALSE(value.IsModified());
    // The sum rounds to the next float above 1, so the two numbers really differ. The comparison
    // has a tolerance and does not count this as a change.
    value.SetValue(1.0f + 1e-7f);
    EXPECT_FALSE(value.IsModified());
    value.SetValue(1.001f);
    EXPECT_TRUE(value.IsModified());
    // SetValue changes the current number and leaves the stored one as the reference for
    // IsModified.
    EXPECT_EQ(1.0f, value.GetStoredValue());
}

TEST(TuningValue, NamedConstants)
{
    const CLeafInfo info = WithConstants({{"Off", 0.0f}, {"Half", 0.5f}, {"Full", 1.0f}});
    CValue value(0.5f, &info, true);
    // Constants are shown from the start because 0.5 equals one of them.
    EXPECT_TRUE(value.IsShowConstant());
    EXPECT_EQ("Half", value.GetText());
    EXPECT_EQ(1, value.FindConstant());
    EXPECT_TRUE(value.Equals(0.500001f));

    // Cycling wraps both ways.
    value.SetValue(0.0f);
    // From "Off" at index 0 one step back leads to the last constant, "Full", with the value 1;
    // the step forward then returns to 0.
    value.Change(-1);
    EXPECT_EQ(1.0f, value.GetFloat());
    value.Change(1);
    EXPECT_EQ(0.0f, value.GetFloat());

    // No constant equal: one step forward gives the first.
    value.SetValue(0.3f);
    // Showing constants stays switched on when the number stops matching one, so the text is a
    // placeholder and not the number.
    EXPECT_EQ("--Undefined--", value.GetText());
    value.Change(1);
    EXPECT_EQ(0.0f, value.GetFloat());

    // Not shown by default when no constant is equal, and never without constants.
    CValue other(0.3f, &info, true);
    EXPECT_FALSE(other.IsShowConstant());
    const CLeafInfo plain;
    CValue bare(0.0f, &plain, true);
    // Without constants the request is refused, and the result reports the state that holds
    // afterwards.
    EXPECT_FALSE(bare.SetShowConstant(true));
}

TEST(TuningValue, ConstantOutsideTheRangeShowsUndefined)
{
    CLeafInfo info = WithConstants({{"Big", 10.0f}});
    info.hasMax = true;
    info.max = 5.0f;
    // The constructor keeps 10 although the max is 5, so the number equals "Big" and constants are
    // shown.
    CValue value(10.0f, &info, true);
    ASSERT_TRUE(value.IsShowConstant());
    // With a single constant the step wraps back to "Big". Its 10 is then cut to the max of 5,
    // which equals no constant.
    value.Change(1);
    EXPECT_EQ(5.0f, value.GetFloat());
    EXPECT_EQ("--Undefined--", value.GetText());
}

// ---------------------------------------------------------------- parameters

TEST(TuningLeaf, InfoIsNormalisedByType)
{
    struct Case
    {
        int type;
        int stepPower;
        int precision;
        int expectedStep;
        int expectedPrecision;
    };
    // Assign adjusts the description to the type. An int raises negative step powers and
    // precisions to 0 but keeps a positive precision of 2. A bool gets 0 for both, and a float
    // keeps what it was given.
    const Case cases[] = {
        {CLeafInfo::TypeInt, 0, -3, 0, 0},
        {CLeafInfo::TypeInt, -2, 2, 0, 2},
        {CLeafInfo::TypeBool, 3, -3, 0, 0},
        {CLeafInfo::TypeFloat, -2, -3, -2, -3},
    };
    for (const Case& c : cases)
    {
        CLeaf leaf;
        CLeafInfo info = Info(c.type);
        info.stepPower = c.stepPower;
        info.precision = c.precision;
        leaf.Assign(info, {1.0f});
        EXPECT_EQ(c.expectedStep, leaf.GetInfo().stepPower);
        EXPECT_EQ(c.expectedPrecision, leaf.GetInfo().precision);
        // Only a float can go to a finer step; for int and bool the power stays at 0.
        leaf.ChangeStep(-1);
        EXPECT_EQ(c.type == CLeafInfo::TypeFloat ? c.expectedStep - 1 : c.expectedStep, leaf.GetInfo().stepPower);
    }
}

TEST(TuningLeaf, OutOfRangeNumberStaysUntilChanged)
{
    CLeaf leaf;
    CLeafInfo info = Ranged(0.0f, 1.0f);
    info.stepPower = -1;
    // Assign takes the number as it is, so a value outside the range stays visible until someone
    // changes it.
    leaf.Assign(info, {3.0f});
    EXPECT_EQ(3.0f, leaf.PeekValue(0).GetFloat());
    // One step back is 0.1, so 3 becomes 2.9, and the range then cuts that to 1.
    leaf.ChangeValue(0, -1);
    EXPECT_EQ(1.0f, leaf.PeekValue(0).GetFloat());
}

TEST(TuningLeaf, ChangeValueStepsByTenToTheStepPower)
{
    CLeaf leaf;
    CLeafInfo info = Info(CLeafInfo::TypeInt);
    // The default step power of 0 means a step of 1, so the first change takes 4 to 5.
    leaf.Assign(info, {4.0f});
    leaf.ChangeValue(0, 1);
    EXPECT_EQ(5.0f, leaf.PeekValue(0).GetFloat());
    // The power rises to 1 and the step to 10, so two steps back give 5 - 20 = -15.
    leaf.ChangeStep(1);
    leaf.ChangeValue(0, -2);
    EXPECT_EQ(-15.0f, leaf.PeekValue(0).GetFloat());
}

TEST(TuningLeaf, InsertAndRemoveValues)
{
    CLeaf leaf;
    CLeafInfo info;
    info.array = true;
    leaf.Assign(info, {1.0f});
    // The last remaining value cannot be removed; the request is ignored.
    leaf.RemoveValue(0);
    ASSERT_EQ(1u, leaf.GetValueCount());

    // The index names the value after which a 0 is inserted, and -1 means the front. The list goes
    // from {1} to {0, 1}, and inserting after index 1 then gives {0, 1, 0}.
    leaf.InsertValue(-1);
    leaf.InsertValue(1);
    ASSERT_EQ(3u, leaf.GetValueCount());
    EXPECT_EQ(0.0f, leaf.PeekValue(0).GetFloat());
    EXPECT_EQ(1.0f, leaf.PeekValue(1).GetFloat());
    EXPECT_EQ(0.0f, leaf.PeekValue(2).GetFloat());
    EXPECT_FALSE(leaf.IsModified()) << "an inserted 0 is no modification";

    // Removes the 1 in the middle, so the last 0 moves up to index 1.
    leaf.RemoveValue(1);
    ASSERT_EQ(2u, leaf.GetValueCount());
    EXPECT_EQ(0.0f, leaf.PeekValue(1).GetFloat());
}

TEST(TuningLeaf, HeldNumbersNeverMove)
{
    CLeafInfo info;
    info.array = true;
    {
        CLeaf leaf;
        leaf.Assign(info, {1.0f});
        // Calling code may keep this pointer for good, so the number behind it must not move when
        // the list changes.
        float* first = leaf.UseFirstValue();
        for (int i = 0; i < 100; ++i)
            leaf.InsertValue(-1);
        // After 100 insertions at the front the original value has index 100, but its address is
        // the same. Floats stored directly in a growing vector would have moved.
        EXPECT_EQ(first, leaf.ValueAt(100).Use());
        EXPECT_EQ(1.0f, *first);
    }

    // The file read again: the same numbers take the new values in place, and
    // a value dropped from the list keeps its storage while code holds it.
    CLeaf leaf;
    leaf.Assign(info, {1.0f, 2.0f, 3.0f});
    float* first = leaf.UseFirstValue();
    float* third = leaf.ValueAt(2).Use();
    // The third value leaves the list here while `third` still points to it.
    leaf.Assign(info, {7.0f, 8.0f});
    EXPECT_EQ(first, leaf.UseFirstValue());
    EXPECT_EQ(7.0f, *first);
    leaf.Assign(info, {9.0f});
    EXPECT_EQ(first, leaf.UseFirstValue());
    EXPECT_EQ(9.0f, *first);
    // Still readable and unchanged, although the list no longer contains this value.
    EXPECT_EQ(3.0f, *third);
}

TEST(TuningLeaf, AccessorsPutTheParameterBackInUse)
{
    CLeaf leaf;
    CLeafInfo info;
    info.disabled = true;
    leaf.Assign(info, {1.0f, 2.0f});
    EXPECT_TRUE(leaf.IsDisabled());
    // Fetching the first value's record clears the disabled mark of the parameter. PeekValue is
    // the way to look without such an effect.
    leaf.GetFirstValue();
    EXPECT_FALSE(leaf.IsDisabled());
    EXPECT_FALSE(leaf.PeekValue(0).IsUsed()) << "taking the record does not use the number";

    leaf.Disable();
    // Reading all current values marks each of them as used and also puts the parameter back in
    // use.
    EXPECT_EQ((std::vector<float>{1.0f, 2.0f}), leaf.GetCurrentValues());
    EXPECT_FALSE(leaf.IsDisabled());
    EXPECT_TRUE(leaf.PeekValue(1).IsUsed());
}

TEST(TuningLeaf, WritesOneValueLine)
{
    WrittenText written;
    CLeaf leaf;
    CLeafInfo info = Ranged(0.0f, 1.0f);
    info.stepPower = -2;
    info.precision = -3;
    leaf.Assign(info, {0.79f});
    // The step comes from the power -2 and prints as 0.0099999998 because 0.01 has no exact float.
    // The parts stand in the order that ParseLine accepts, so the line can be read back.
    const std::string line = "Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n";
    // A parameter whose numbers no code has taken is written with "#", the same mark as for a
    // disabled one.
    EXPECT_EQ("#" + line, written.Values(leaf, "Tuning.Colors.ActiveAdd.r")) << "never taken by code";
    leaf.UseFirstValue();
    EXPECT_EQ(line, written.Values(leaf, "Tuning.Colors.ActiveAdd.r"));

    struct Case
    {
        CLeafInfo info;
        std::vector<float> values;
        const char* expected;
    };
    CLeafInfo array;
    array.array = true;
    // Its min stays at the default 0 and must still be written, because hasMin decides and not the
    // number.
    CLeafInfo minOnly = Info(CLeafInfo::TypeInt);
    minOnly.hasMin = true;
    CLeafInfo constants = WithConstants({{"Off", 0.0f}, {"On", 1.5f}});
    // A step of 1e-11 rounds to zero at ten decimals but is still written. A power of 0, meaning a
    // step of 1, leaves the step out, as the other cases show.
    CLeafInfo tinyStep;
    tinyStep.stepPower = -11;
    // A type that is not known adds no type part to the line.
    CLeafInfo unknownType = Info(9);
    CLeafInfo disabled = Info(CLeafInfo::TypeBool);
    disabled.disabled = true;
    const Case cases[] = {
        {array, {1.0f, 2.5f}, "P[] 1.0000000000; 2.5000000000\n"},
        {minOnly, {3.0f}, "P 3.0000000000 <0.0000000000, > (int)\n"},
        {constants, {0.0f}, "P 0.0000000000 {Off = 0.000000} {On = 1.500000}\n"},
        {tinyStep, {1.0f}, "P 1.0000000000 0.0000000000\n"},
        {unknownType, {1.0f}, "P 1.0000000000\n"},
        {disabled, {1.0f}, "#P 1.0000000000 (bool)\n"},
    };
    for (const Case& c : cases)
    {
        CLeaf other;
        other.Assign(c.info, c.values);
        // Marks the values as used; otherwise each expected line would start with "#".
        other.GetCurrentValues();
        // Must follow GetCurrentValues, since that call puts the parameter back in use and would
        // undo the mark.
        if (c.info.disabled)
            other.Disable();
        EXPECT_EQ(c.expected, written.Values(other, "P"));
    }
}

// ---------------------------------------------------------------- branches

TEST(TuningBranch, AddLeafCreatesWhatIsMissingAndReassigns)
{
    CBranch root;
    root.MarkRoot();
    // The branches A and B do not exist yet and are created on the way to the leaf.
    root.AddLeaf(P({"A", "B", "c"}), CLeafInfo(), {1.0f});
    root.AddLeaf(P({"A", "d"}), CLeafInfo(), {2.0f});
    CLeaf* c = root.FindLeaf(P({"A", "B", "c"}));
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(c, root.FindBranch(P({"A", "B"}))->FindLeaf("c"));
    // The path must match step by step; a leaf deeper down, here A.B.c, is not found by a shorter
    // path.
    EXPECT_EQ(nullptr, root.FindLeaf(P({"A", "c"})));
    EXPECT_EQ(nullptr, root.FindBranch(P({"A", "X"})));
    // An empty path names the node itself.
    EXPECT_EQ(&root, root.FindBranch(std::vector<std::string>()));

    // Adding nodes elsewhere moves nothing; a second add re-assigns in place.
    for (int i = 0; i < 50; ++i)
        root.AddLeaf(P({"A", "B", FormatString("n%d", i).c_str()}), CLeafInfo(), {0.0f});
    // The pointer `c` from before the 50 additions must still name this leaf and see the new
    // value.
    root.AddLeaf(P({"A", "B", "c"}), CLeafInfo(), {5.0f});
    EXPECT_EQ(c, root.FindLeaf(P({"A", "B", "c"})));
    EXPECT_EQ(5.0f, c->PeekValue(0).GetFloat());
    EXPECT_EQ("c", root.FindBranch(P({"A", "B"}))->GetLeaves().front().first) << "keeps its place";
}

TEST(TuningBranch, BranchAndParameterMayShareAName)
{
    WrittenText written;
    CBranch root;
    root.MarkRoot();
    root.AddLeaf(P({"Pos"}), CLeafInfo(), {1.0f});
    root.AddLeaf(P({"Pos", "x"}), CLeafInfo(), {2.0f});
    ASSERT_NE(nullptr, root.FindLeaf("Pos"));
    ASSERT_NE(nullptr, root.FindBranch("Pos"));
    // Both parameters are taken into use so that their lines are written without "#".
    root.FindLeaf("Pos")->UseFirstValue();
    root.FindLeaf(P({"Pos", "x"}))->UseFirstValue();
    // Branches are written before parameters, so Pos.x comes first although Pos was added first.
    EXPECT_EQ("Pos.x 2.0000000000\nPos 1.0000000000\n", written.Values(root, ""));
    root.SetExpanded(true);
    EXPECT_EQ(1, root.FindRow(P({"Pos"}), -1)) << "the branch's row comes first";
}

TEST(TuningBranch, DisabledAndVisible)
{
    CBranch root;
    root.MarkRoot();
    // An empty root is not disabled; the root is exempt from the rule for other branches, as the
    // end of the test shows.
    EXPECT_FALSE(root.IsDisabled());
    EXPECT_TRUE(root.IsVisible());
    root.AddLeaf(P({"A", "x"}), CLeafInfo(), {1.0f});
    root.AddLeaf(P({"A", "y"}), CLeafInfo(), {1.0f});
    CBranch& a = *root.FindBranch("A");
    EXPECT_FALSE(a.IsDisabled());
    // One disabled parameter is not enough: the branch stays in use while A.y is.
    a.FindLeaf("x")->Disable();
    EXPECT_FALSE(a.IsDisabled());
    EXPECT_TRUE(a.IsVisible());
    // Disables the parameters below, which makes A disabled and hides it. The root itself stays in
    // use and visible.
    root.Disable();
    EXPECT_TRUE(a.IsDisabled());
    EXPECT_FALSE(a.IsVisible());
    EXPECT_FALSE(root.IsDisabled());
    EXPECT_TRUE(root.IsVisible());
}

TEST(TuningBranch, HiddenParameterDoesNotCountAsModified)
{
    CBranch root;
    root.MarkRoot();
    root.AddLeaf(P({"A", "x"}), CLeafInfo(), {1.0f});
    // Changes the current number from 1 to 2 while the stored one stays 1, which makes the tree
    // modified.
    root.FindLeaf(P({"A", "x"}))->ValueAt(0).SetValue(2.0f);
    EXPECT_TRUE(root.IsModified());
    // No name matches the word, so the parameter is hidden and its change no longer counts. The
    // empty filter below brings both back.
    root.ApplyFilter(P({"NOTHING"}));
    EXPECT_FALSE(root.IsModified());
    root.ApplyFilter({});
    EXPECT_TRUE(root.IsModified());
    root.Disable();
    EXPECT_TRUE(root.IsModified()) << "a disabled parameter still counts";
}

TEST(TuningBranch, ExpansionLines)
{
    WrittenText written;
    CBranch root;
    root.MarkRoot();
    CLeafInfo array;
    // Marks the parameter as a list, which is what puts "[]" behind its path in the expected text.
    array.array = true;
    root.AddLeaf(P({"Tuning", "Colors", "r"}), CLeafInfo(), {1.0f});
    root.AddLeaf(P({"Tuning", "List"}), array, {1.0f});
    root.AddLeaf(P({"Other", "COLOR"}), CLeafInfo(), {1.0f});
    // The root is open but gets no line of its own in the expected text.
    root.SetExpanded(true);
    root.FindBranch(P({"Tuning", "Colors"}))->SetExpanded(true);
    root.FindLeaf(P({"Tuning", "List"}))->SetExpanded(true);
    // Opened only through the filter: not written.
    root.ApplyFilter(P({"COLOR"}));
    // Open because the filter matched a name below it, not because its own flag was set.
    EXPECT_TRUE(root.FindBranch("Other")->IsExpanded());
    EXPECT_EQ("%Tuning.Colors \n%Tuning.List[] \n", written.Expansion(root, ""));
}

TEST(TuningBranch, RowsOfTheConsoleList)
{
    CBranch root;
    root.MarkRoot();
    CLeafInfo array;
    array.array = true;
    root.AddLeaf(P({"A", "x"}), CLeafInfo(), {1.0f});
    root.AddLeaf(P({"A", "list"}), array, {1.0f, 2.0f});
    root.AddLeaf(P({"z"}), CLeafInfo(), {1.0f});
    root.SetExpanded(true);
    // Rows: root, A, z.
    EXPECT_EQ(3, root.GetRowCount());
    root.FindBranch("A")->SetExpanded(true);
    // Rows: root, A, A.x, A.list, z.
    EXPECT_EQ(5, root.GetRowCount());
    // Rows count from 0 for the root, so row 3 is A.list. A row for the parameter itself, and not
    // for one of its values, has the value index -1.
    const TuningControl::CRowInfo collapsed = root.GetRow(3, "");
    EXPECT_EQ(root.FindLeaf(P({"A", "list"})), collapsed.node);
    EXPECT_EQ(-1, collapsed.valueIndex);
    EXPECT_EQ("A.list", collapsed.path);
    // Five rows have the indices 0 to 4, so row 5 is past the end and has no node.
    EXPECT_EQ(nullptr, root.GetRow(5, "").node);

    // Opening the list adds one row per value: the rows are now root, A, A.x, A.list, its values 0
    // and 1, and z at index 6.
    root.FindLeaf(P({"A", "list"}))->SetExpanded(true);
    EXPECT_EQ(7, root.GetRowCount());
    EXPECT_EQ(1, root.GetRow(5, "").valueIndex);
    EXPECT_EQ(5, root.FindRow(P({"A", "list"}), 1));
    EXPECT_EQ(3, root.FindRow(P({"A", "list"}), -1));
    // z has no rows for its values, so asking for value 0 gives the row of the parameter itself.
    EXPECT_EQ(6, root.FindRow(P({"z"}), 0));
    EXPECT_EQ(1, root.FindRow(P({"A", "missing"}), 0)) << "the row of the branch that would hold it";
    // Not even the first name exists, and the answer is negative instead of the root's row.
    EXPECT_LT(root.FindRow(P({"B", "x"}), 0), 0);
    // A disabled parameter has no row, and the lookup reports that with a negative number.
    root.FindLeaf(P({"A", "x"}))->Disable();
    EXPECT_LT(root.FindRow(P({"A", "x"}), 0), 0);
}

TEST(TuningBranch, FilterMatchesWordsAlongThePath)
{
    CBranch root;
    root.MarkRoot();
    root.AddLeaf(P({"Tuning", "Pos", "x"}), CLeafInfo(), {1.0f});
    root.AddLeaf(P({"Tuning", "TabShift"}), CLeafInfo(), {1.0f});
    root.AddLeaf(P({"Camera", "Tune"}), CLeafInfo(), {1.0f});
    root.AddLeaf(P({"Camera", "Speed"}), CLeafInfo(), {1.0f});
    root.SetExpanded(true);

    // Dereferences the result of FindLeaf at once, so the path must exist in the tree built above.
    auto visible = [&](std::initializer_list<const char*> path) { return root.FindLeaf(P(path))->IsVisible(); };
    // The upper-case word matches names in other case, and part of a name is enough. A match on
    // the branch Tuning shows all that lies below it, while in Camera only Tune matches.
    root.ApplyFilter(P({"TUN"}));
    EXPECT_TRUE(visible({"Tuning", "Pos", "x"}));
    EXPECT_TRUE(visible({"Tuning", "TabShift"}));
    EXPECT_TRUE(visible({"Camera", "Tune"}));
    EXPECT_FALSE(visible({"Camera", "Speed"}));
    EXPECT_TRUE(root.FindBranch("Camera")->IsExpanded());

    root.ClearFilterExpanded();
    // Both words have to be found along one path: TUNING in the branch and X in the leaf. TabShift
    // contains no X, and Tune does not contain TUNING.
    root.ApplyFilter(P({"TUNING", "X"}));
    EXPECT_TRUE(visible({"Tuning", "Pos", "x"}));
    EXPECT_FALSE(visible({"Tuning", "TabShift"}));
    EXPECT_FALSE(visible({"Camera", "Tune"}));

    root.ClearFilterExpanded();
    // Checks the comparison with a word longer than the names; nothing matches, and the root's row
    // is the one that remains.
    root.ApplyFilter(P({"A_WORD_LONGER_THAN_EVERY_NAME"}));
    EXPECT_EQ(1, root.GetRowCount());
    // A single empty word hides nothing, like an empty filter.
    root.ApplyFilter(P({""}));
    EXPECT_TRUE(visible({"Camera", "Speed"}));
}

TEST(TuningBranch, SetExpandedAllLeavesTheRootAlone)
{
    CBranch root;
    root.MarkRoot();
    CLeafInfo array;
    array.array = true;
    root.AddLeaf(P({"A", "B", "list"}), array, {1.0f});
    // Opens the branches and the list below the root but leaves the root's own flag as it was.
    root.SetExpandedAll(true);
    EXPECT_FALSE(root.GetExpandedFlag());
    EXPECT_TRUE(root.FindBranch(P({"A", "B"}))->IsExpanded());
    EXPECT_TRUE(root.FindLeaf(P({"A", "B", "list"}))->IsExpanded());
    root.SetExpandedAll(false);
    EXPECT_FALSE(root.FindBranch("A")->IsExpanded());

    // Opens branches as long as the path can be followed and stops at the first missing name. A is
    // opened, while A.B stays closed although B appears later in the path.
    root.ExpandPath(P({"A", "missing", "B"}));
    EXPECT_TRUE(root.FindBranch("A")->IsExpanded());
    EXPECT_FALSE(root.FindBranch(P({"A", "B"}))->IsExpanded());
}
