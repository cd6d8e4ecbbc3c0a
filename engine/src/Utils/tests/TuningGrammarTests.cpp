/*
 * Tests how CStructLoader turns single lines of settings text into nodes of a TuningControl tree.
 * The tests pass lines to ParseLine and then look at three things: the returned flag, the nodes
 * now in the tree and, in several of them, the captured log. The flag and the log are independent,
 * since a line may be accepted and still log a complaint about its tail, or be refused without a
 * word. Tests that use the fixture's root and loader build up state from line to line, so the
 * order of their lines matters. Tests that need isolated cases create a fresh tree and loader for
 * each one.
 */
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/Log.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::LogCapture;

namespace
{
using CLeafInfo = TuningControl::CLeafInfo;
using CStructLoader = TuningControl::CStructLoader;

// Says that a non-vector parameter holds more than one value. It is compared with the logged line
// byte for byte, so the encoding of this literal matters.
const char kNotVector[] = "Ошибка файла настроек: невекторный параметр содержит более одного значения.";

// Builds the message for text that could not be read after an accepted number. The column counts
// from 1 and is the one right after the last accepted part: in "CameraSpeed 1 bar" the 1 stands in
// column 13, so the error names 14.
std::string ErrorGuardAt(int column)
{
    return FormatString("Get : Error: Expected command or object tag [Line: 1; Column: %d]", column);
}

// GoogleTest builds a new fixture object for each test, so nothing stored by one test reaches the
// next.
class TuningGrammar : public testing::Test
{
protected:
    // Runs after both members are built, so the loader already holds the address of root when root
    // is marked.
    TuningGrammar() { root.MarkRoot(); }

    TuningControl::CLeaf* Leaf(const std::string& dotted)
    {
        return root.FindLeaf(TuningControl::SplitName(dotted));
    }

    // Uses PeekValue, which leaves the used and disabled state alone. A missing path gives an
    // empty list, the same as a parameter without values.
    std::vector<float> Values(const std::string& dotted)
    {
        TuningControl::CLeaf* leaf = Leaf(dotted);
        std::vector<float> values;
        for (std::size_t i = 0; leaf && i < leaf->GetValueCount(); ++i)
            values.push_back(leaf->PeekValue(i).GetFloat());
        return values;
    }

    // Returns a reference into the leaf itself, so a later line for the same path changes what an
    // earlier result shows.
    const CLeafInfo& Info(const std::string& dotted)
    {
        // Static because it is returned by reference and has to outlive the call. A path that is
        // not found therefore reads as a default description.
        static const CLeafInfo none;
        TuningControl::CLeaf* leaf = Leaf(dotted);
        return leaf ? leaf->GetInfo() : none;
    }

    // Looking at the root's own children is enough, because a deeper parameter needs a branch
    // directly under the root.
    bool NothingStored() const { return root.GetBranches().empty() && root.GetLeaves().empty(); }

    TuningControl::CBranch root;
    // Must stay below root: members are initialised in the order they are declared, and the loader
    // takes root's address.
    CStructLoader loader{&root};
};
}

// The result is true once a path and a number were read, even if the rest of the line is rejected.
// The rest is then logged and the number stays stored. Without a number the line gives false,
// stores nothing and logs nothing.
TEST_F(TuningGrammar, ParameterLines)
{
    struct Case
    {
        const char* line;
        bool result;
        std::vector<float> values;  // of CameraSpeed (or of the path in `line`); empty: nothing stored
        std::vector<std::string> log;
    };
    // Without "[]" each further value replaces the one before and logs one message, so "1; 2; 3"
    // leaves 3 and two messages. The tail parts have a fixed order of step, range, type. A part
    // out of order stops the reading right before it: in "1 <0, 1> 0.1" the range ends in column
    // 20 and the error names 21.
    const Case cases[] = {
        {"CameraSpeed 0.100000", true, {0.1f}, {}},
        {"CameraSpeed 0.100000\r", true, {0.1f}, {}},
        {"CameraSpeed 0.100000\r\n", true, {0.1f}, {}},
        {"  CameraSpeed   -2.5e1  ", true, {-25.0f}, {}},
        // A dot right after the path continues the path: "CameraSpeed.5".
        {"CameraSpeed .5", false, {}, {}},
        {"CameraSpeed[] 5.; .5", true, {5.0f, 0.5f}, {}},
        {"CameraSpeed 1 bar", true, {1.0f}, {ErrorGuardAt(14)}},
        // Tabs move to the next stop of width 4: the "1" stands in column 17.
        {"CameraSpeed\t\t1\tbar", true, {1.0f}, {ErrorGuardAt(18)}},
        {"CameraSpeed", false, {}, {}},
        {"CameraSpeed bar", false, {}, {}},
        {"CameraSpeed 1; 2; 3", true, {3.0f}, {kNotVector, kNotVector}},
        {"CameraSpeed[] 1; 2; 3", true, {1.0f, 2.0f, 3.0f}, {}},
        {"CameraSpeed [ ] 1", false, {}, {}},
        {"CameraSpeed inf", true, {0.0f}, {}},
        {"CameraSpeed 1; inf", true, {1.0f}, {ErrorGuardAt(14)}},
        {"CameraSpeed 1 0.1 0.1", true, {1.0f}, {ErrorGuardAt(18)}},
        {"CameraSpeed 1 (int) <0, 1>", true, {1.0f}, {ErrorGuardAt(20)}},
        {"CameraSpeed 1 <0, 1> 0.1", true, {1.0f}, {ErrorGuardAt(21)}},
        {"CameraSpeed 1 (3.5)", true, {1.0f}, {ErrorGuardAt(14)}},
        {"CameraSpeed 1 a = 2", true, {1.0f}, {ErrorGuardAt(14)}},
        {"CameraSpeed 1 {9a = 2}", true, {1.0f}, {ErrorGuardAt(14)}},
        {"# hello", false, {}, {}},
    };
    for (const Case& c : cases)
    {
        // A fresh tree for each case. With a shared one, a value from an earlier case would still
        // be found, and repeating the path would log a message about a name that is not unique.
        TuningControl::CBranch fresh;
        fresh.MarkRoot();
        CStructLoader parser(&fresh);
        // Created inside the loop, so it holds the lines of this case alone.
        LogCapture log;
        EXPECT_EQ(c.result, parser.ParseLine(c.line, CStructLoader::KeepDisabled)) << c.line;
        TuningControl::CLeaf* leaf = fresh.FindLeaf("CameraSpeed");
        std::vector<float> values;
        // A leaf that was not created skips the loop and leaves the list empty, which is how the
        // table marks "nothing stored".
        for (std::size_t i = 0; leaf && i < leaf->GetValueCount(); ++i)
            values.push_back(leaf->PeekValue(i).GetFloat());
        EXPECT_EQ(c.values, values) << c.line;
        EXPECT_EQ(c.log, log.Lines()) << c.line;
    }
}

// Empty lines, bare line ends and notes succeed, while a line of blanks fails. A "%" line for an
// unknown node also succeeds and does not create the node.
TEST_F(TuningGrammar, LinesThatStoreNothing)
{
    struct Case
    {
        const char* line;
        bool result;
    };
    const Case cases[] = {
        {"", true},         {"\r", true},          {"\n", true},         {"\r\n", true},
        {" ", false},       {"\t", false},         {"; note", true},     {"/ note", true},
        {"// note", true},  {"\\ note", true},     {"  ; indented", true}, {"%Nothing.Here", true},
        {"%Missing[]", true}, {"#", false},        {"= 1", false},
    };
    LogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(c.result, loader.ParseLine(c.line, CStructLoader::KeepDisabled)) << c.line;
    // The cases share one tree, so this single check after the loop covers all of them.
    EXPECT_TRUE(NothingStored());
    EXPECT_EQ("", log.Text());
}

TEST_F(TuningGrammar, DescriptionParts)
{
    // Covers the whole run of correct lines below; the one line that logs on purpose comes after
    // the check for an empty log.
    LogCapture log;
    // The parts in order are value, step, range and precision. The step is kept as a power of ten,
    // so 0.01 becomes -2, whereas the precision in brackets is kept as written.
    ASSERT_TRUE(loader.ParseLine("Tuning.Colors.ActiveAdd.r 0.790000 0.010000 <0.000000, 1.000000> (-3)\r", 2));
    const CLeafInfo& color = Info("Tuning.Colors.ActiveAdd.r");
    EXPECT_EQ((std::vector<float>{0.79f}), Values("Tuning.Colors.ActiveAdd.r"));
    EXPECT_EQ(-2, color.stepPower);
    // Separate flags tell a limit of 0 from no limit at all, since 0 is a valid bound.
    EXPECT_TRUE(color.hasMin && color.hasMax);
    EXPECT_EQ(0.0f, color.min);
    EXPECT_EQ(1.0f, color.max);
    EXPECT_EQ(-3, color.precision);
    EXPECT_EQ(CLeafInfo::TypeFloat, color.type);

    ASSERT_TRUE(loader.ParseLine("Tuning.BackgroundDispl.x 3.000000 <0.000000, > (int)", 2));
    const CLeafInfo& displ = Info("Tuning.BackgroundDispl.x");
    EXPECT_TRUE(displ.hasMin);
    EXPECT_FALSE(displ.hasMax);
    EXPECT_EQ(CLeafInfo::TypeInt, displ.type);

    ASSERT_TRUE(loader.ParseLine("Tuning.EnableBackground 1.000000 (bool)", 2));
    EXPECT_EQ(CLeafInfo::TypeBool, Info("Tuning.EnableBackground").type);

    // Either side of the comma may be empty, and with both empty the range is accepted but sets no
    // limit.
    ASSERT_TRUE(loader.ParseLine("Both 1 <, >", 2));
    EXPECT_FALSE(Info("Both").hasMin || Info("Both").hasMax);
    ASSERT_TRUE(loader.ParseLine("MaxOnly 1 <, 5>", 2));
    EXPECT_FALSE(Info("MaxOnly").hasMin);
    EXPECT_TRUE(Info("MaxOnly").hasMax);

    ASSERT_TRUE(loader.ParseLine("Spaced 1 ( int )", 2));
    EXPECT_EQ(CLeafInfo::TypeInt, Info("Spaced").type);
    ASSERT_TRUE(loader.ParseLine("Float 1 (float)", 2));
    EXPECT_EQ(CLeafInfo::TypeFloat, Info("Float").type);

    // Each pair of braces adds one constant, in the order of the line, and blanks around the name
    // and "=" do not matter.
    ASSERT_TRUE(loader.ParseLine("Named 1 {Off = 0} { On=1.5 }", 2));
    const CLeafInfo& named = Info("Named");
    // Asserts the size first, because the lines below index into the vector.
    ASSERT_EQ(2u, named.constants.size());
    EXPECT_EQ("Off", named.constants[0].name);
    EXPECT_EQ("On", named.constants[1].name);
    EXPECT_EQ(1.5f, named.constants[1].value);

    ASSERT_TRUE(loader.ParseLine("Tuning . Pos . x 3", 2));
    EXPECT_NE(nullptr, Leaf("Tuning.Pos.x"));
    // A parameter name may start with a digit. A constant's name may not, as the "{9a = 2}" case
    // in ParameterLines shows.
    ASSERT_TRUE(loader.ParseLine("9Lives 1", 2));
    EXPECT_NE(nullptr, Leaf("9Lives"));
    EXPECT_EQ("", log.Text());

    // Type names are case sensitive. An unknown one is logged, the type stays float and the line
    // still counts as read.
    ASSERT_TRUE(loader.ParseLine("Typo 1 (Int)", 2));
    EXPECT_EQ(CLeafInfo::TypeFloat, Info("Typo").type);
    EXPECT_EQ(std::vector<std::string>{"Ошибка файла настроек: неизвестный тип параметра: Int "}, log.Lines());
}

TEST_F(TuningGrammar, StepGivesAPowerOfTen)
{
    struct Case
    {
        const char* step;
        int power;
    };
    // The expected powers equal the base-ten logarithm cut toward zero: 0.05 has about -1.3 and
    // gives -1, 50 has about 1.7 and gives 1. Zero and negative steps give 0. Exact powers need
    // care: 0.001 as a float lies slightly above 0.001, so its logarithm is just above -3 and
    // plain cutting would give -2.
    const Case cases[] = {
        {"0.05", -1}, {"0.5", 0},  {"50", 1},      {"0", 0},       {"-5", 0},       {"0.1", -1},
        {"0.01", -2}, {"0.001", -3}, {"0.0001", -4}, {"10", 1},     {"100.000000", 2}, {"1", 0},
    };
    for (const Case& c : cases)
    {
        // The same path is used again for each case, which works because a later line replaces the
        // whole description.
        ASSERT_TRUE(loader.ParseLine(std::string("S 1 ") + c.step, 2));
        EXPECT_EQ(c.power, Info("S").stepPower) << c.step;
    }
}

TEST_F(TuningGrammar, DisabledLinesByMode)
{
    struct Case
    {
        int mode;
        bool stored;
        bool disabled;
    };
    // All three modes report success for a "#" line. They differ in the outcome: no parameter, a
    // parameter in use as if the "#" were absent, or a parameter marked as disabled.
    const Case cases[] = {
        {CStructLoader::DropDisabled, false, false},
        {CStructLoader::IgnoreDisabled, true, false},
        {CStructLoader::KeepDisabled, true, true},
    };
    for (const Case& c : cases)
    {
        TuningControl::CBranch fresh;
        fresh.MarkRoot();
        CStructLoader parser(&fresh);
        EXPECT_TRUE(parser.ParseLine("#CameraSpeed 1", c.mode));
        TuningControl::CLeaf* leaf = fresh.FindLeaf("CameraSpeed");
        EXPECT_EQ(c.stored, leaf != nullptr) << c.mode;
        // In the DropDisabled case there is no leaf to ask.
        if (leaf)
        {
            EXPECT_EQ(c.disabled, leaf->IsDisabled()) << c.mode;
        }
    }
}

TEST_F(TuningGrammar, SecondLineForAPathWinsInPlace)
{
    LogCapture log;
    ASSERT_TRUE(loader.ParseLine("A.first 1 (int)", 2));
    ASSERT_TRUE(loader.ParseLine("A.second 2", 2));
    // Kept across the second line for this path, to show that the node is reused and not replaced.
    TuningControl::CLeaf* first = Leaf("A.first");
    ASSERT_TRUE(loader.ParseLine("A.first 5 <0, 1>", 2));
    EXPECT_EQ(first, Leaf("A.first"));
    EXPECT_EQ((std::vector<float>{5.0f}), Values("A.first")) << "the number is taken as read";
    // The description is replaced as a whole, not merged: the second line names no type, so the
    // earlier int is gone.
    EXPECT_EQ(CLeafInfo::TypeFloat, Info("A.first").type);
    // The parameter also keeps its place in front of A.second.
    EXPECT_EQ("first", root.FindBranch("A")->GetLeaves().front().first);
    EXPECT_EQ(std::vector<std::string>{"ошибка файла настроек: неуникальное имя параметра ...A.first"}, log.Lines());
}

TEST_F(TuningGrammar, BranchAndPositionLines)
{
    ASSERT_TRUE(loader.ParseLine("Tuning.Colors.r 1", 2));
    ASSERT_TRUE(loader.ParseLine("Tuning.List[] 1; 2", 2));
    // A "%" line opens the named branch alone; its parent stays closed, as the check on "Tuning"
    // shows.
    ASSERT_TRUE(loader.ParseLine("%Tuning.Colors", 2));
    EXPECT_TRUE(root.FindBranch(TuningControl::SplitName("Tuning.Colors"))->IsExpanded());
    EXPECT_FALSE(root.FindBranch("Tuning")->IsExpanded());
    // With "[]" the path names a list parameter, without it a branch. The blank before the line
    // end is accepted, which matters because WriteExpansion puts one there.
    ASSERT_TRUE(loader.ParseLine("%Tuning.List[] \r", 2));
    EXPECT_TRUE(Leaf("Tuning.List")->IsExpanded());
    ASSERT_TRUE(loader.ParseLine("%Tuning.List", 2)) << "no branch of that name: nothing";
    ASSERT_TRUE(loader.ParseLine("%Tuning trailing text", 2));
    EXPECT_TRUE(root.FindBranch("Tuning")->IsExpanded());

    EXPECT_TRUE(loader.GetPosition().empty());
    ASSERT_TRUE(loader.ParseLine("(Tuning.Pos.x)", 2));
    EXPECT_EQ((std::vector<std::string>{"Tuning", "Pos", "x"}), loader.GetPosition());
    // The position survives later lines, and pieces of a failed line do not leak into it.
    ASSERT_FALSE(loader.ParseLine("Some.Path", 2));
    ASSERT_TRUE(loader.ParseLine("Other 1", 2));
    EXPECT_EQ((std::vector<std::string>{"Tuning", "Pos", "x"}), loader.GetPosition());
    // A new position replaces the old one as a whole; its names are not appended.
    ASSERT_TRUE(loader.ParseLine("(CameraSpeed) ", 2));
    EXPECT_EQ(std::vector<std::string>{"CameraSpeed"}, loader.GetPosition());
    EXPECT_EQ(nullptr, Leaf("CameraSpeed")) << "a position needs no parameter";
}
