/*
 * Drives a tuning console by simulated key presses and checks what they do to a tree of named
 * values, its cursor and its filter. Key tests first load a control text that switches drawing on,
 * then press keys and read the results from the control, the console's filter and a handler that
 * records change notifications. Drawing tests load a text in the same way, but send the output to
 * a fake text writer and a list of rectangles. Their expected positions follow from a text width
 * of 10 per character and a row height of 20. The filter and highlight functions are also tested
 * on their own, without the console.
 */
#include "Graphics/Overlays/TuningConsole.h"

#include "OverlayTextFake.h"
#include "Utils/TuningControl/TuningControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::ElementsAreArray;
using TuningOverlay::CConsole;
using TuningOverlay::COverlayStyle;
using TuningOverlay::COverlayTarget;
using TuningOverlay::CVisibleFilter;

namespace
{
constexpr int kKeepDisabled = TuningControl::CStructLoader::KeepDisabled;

// Keeps the notifications in the order they arrive, so a test can check the last one, the whole
// list, or that a key told nobody anything.
class RecordingHandler final : public TuningControl::CChangeHandler
{
public:
    void OnValueChanged(const std::string& path, float value) override { changes.emplace_back(path, value); }
    std::vector<std::pair<std::string, float>> changes;
};

// Kept as an aggregate with a defaulted comparison, so a test can compare a whole background
// rectangle in one expectation.
struct Rect
{
    int left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

// The console is declared last because it is built from control and from a function that reads
// held. Both must exist before it and are destroyed after it.
class TuningConsoleTest : public testing::Test
{
protected:
    // Puts Tuning.EnableDraw in front of the test's own text, because with drawing off the console
    // ignores nearly all keys. This is also why a Tuning branch turns up in the row lists below.
    // The handler is attached after loading, so loading itself leaves no entry in changes. A
    // failed assertion here leaves this helper but not the calling test.
    void Load(const std::string& text)
    {
        ASSERT_TRUE(control.LoadControlText("Tuning.EnableDraw 1 (bool)\n" + text, kKeepDisabled));
        control.SetChangeHandler(&handler);
    }

    // A key with the modifiers held that the test names.
    void Press(int key, std::set<int> modifiers = {})
    {
        // The console asks for modifiers through its callback while it handles the key, so held
        // must be filled before the call. Clearing it afterwards keeps a modifier from leaking
        // into the next key.
        held = std::move(modifiers);
        console.OnKeyDown(key);
        held.clear();
    }
    // Uses characters directly as virtual key codes, which works for digits and capital letters
    // only; lower case letters have the codes of other keys. The dot needs translating for the
    // same reason: its character code is that of VK_DELETE, which would clear the filter instead
    // of adding to it.
    void Type(const std::string& keys, std::set<int> modifiers = {})
    {
        for (char c : keys)
            Press(c == '.' ? VK_OEM_PERIOD : c, modifiers);
    }

    bool Visible(const std::string& name) { return control.FindOrCreateNode(name).IsVisible(); }

    TuningControl control;
    RecordingHandler handler;
    std::set<int> held;
    CConsole console{control, [this](int key) { return held.count(key) != 0; }};
};
}  // namespace

// ---------------------------------------------------------------- filter

TEST(TuningFilter, GrammarAndRewrittenText)
{
    struct Case
    {
        const char* text;
        bool full;
        std::vector<std::string> words;
        const char* rewritten;
    };
    // Words are separated by dots, and blanks around a word are dropped. An empty word vanishes
    // from the rewritten text, so "A..B" becomes "A.B", while a trailing dot stays because more
    // may be typed after it. A character that does not fit ends the reading: "A-B" gives false but
    // still keeps the word "A" and the text "A".
    const Case cases[] = {
        {"", true, {}, ""},
        {"TUN", true, {"TUN"}, "TUN"},
        {"TUNING.POS", true, {"TUNING", "POS"}, "TUNING.POS"},
        {"TUNING.", true, {"TUNING"}, "TUNING."},
        {"A..B", true, {"A", "B"}, "A.B"},
        {".", true, {}, "."},
        {" A . B ", true, {"A", "B"}, "A.B"},
        {"A_1.x2", true, {"A_1", "x2"}, "A_1.x2"},
        {"A B", false, {"A"}, "A"},
        {"A-B", false, {"A"}, "A"},
        {"-", false, {}, ""},
    };
    for (const Case& c : cases)
    {
        TuningControl control;
        CVisibleFilter filter(&control.GetRoot());
        EXPECT_EQ(c.full, filter.SetText(c.text)) << c.text;
        EXPECT_EQ(c.words, filter.GetWords()) << c.text;
        EXPECT_EQ(c.rewritten, filter.GetText()) << c.text;
    }
}

// Hiding the leaf by hand serves as a probe: an empty filter that is applied shows the leaf again.
// RemoveLastChar has nothing to remove and leaves the leaf hidden, yet still returns true. Clear
// applies the filter even though the text was empty already.
TEST(TuningFilter, RemoveLastCharOnAnEmptyTextAppliesNothing)
{
    TuningControl control;
    ASSERT_TRUE(control.LoadControlText("A.x 1\n", kKeepDisabled));
    CVisibleFilter filter(&control.GetRoot());
    control.FindOrCreateNode("A.x").SetVisible(false);
    EXPECT_TRUE(filter.RemoveLastChar());
    EXPECT_FALSE(control.FindOrCreateNode("A.x").IsVisible()) << "not applied";
    EXPECT_TRUE(filter.Clear());
    EXPECT_TRUE(control.FindOrCreateNode("A.x").IsVisible());
}

TEST_F(TuningConsoleTest, ControlKeysTypeTheFilter)
{
    // In these texts a line with % names a branch that starts open, and a path in parentheses
    // places the cursor. The filter ignores case, so TUN finds both "Tuning" and "Tune".
    Load("Tuning.Pos.x 10\nCamera.Tune 1\nCamera.Speed 2\nOther.x 3\n%Camera\n(Camera.Speed)\n");
    Type("TUN", {VK_CONTROL});
    EXPECT_EQ("TUN", console.GetFilter().GetText());
    EXPECT_TRUE(Visible("Tuning.Pos.x")) << "the branch name holds the word";
    EXPECT_TRUE(Visible("Tuning.EnableDraw"));
    EXPECT_TRUE(Visible("Camera.Tune")) << "its own name holds the word";
    EXPECT_FALSE(Visible("Camera.Speed"));
    EXPECT_FALSE(Visible("Other.x"));

    // Backspace and Delete edit the filter without Ctrl; just the characters need it.
    Press(VK_BACK);
    EXPECT_EQ("TU", console.GetFilter().GetText());
    Press(VK_DELETE);
    EXPECT_EQ("", console.GetFilter().GetText());
    EXPECT_TRUE(Visible("Camera.Speed"));
    EXPECT_TRUE(Visible("Other.x"));
}

TEST_F(TuningConsoleTest, DeleteClearsTheFilterAndPutsTheCursorBack)
{
    Load("Camera.Speed 2\nCamera.Tune 1\n%Camera\n(Camera.Speed)\n");
    // Rows: root, Tuning, Camera, Camera.Speed, Camera.Tune.
    ASSERT_EQ(3, control.GetCursorRow());
    // SPEED hides the Tuning branch and Camera.Tune. The rows left are root 0, Camera 1 and
    // Camera.Speed 2, so the cursor keeps its path while its row number drops from 3 to 2.
    // Clearing the filter must bring row 3 back.
    Type("SPEED", {VK_CONTROL});
    ASSERT_EQ("Camera.Speed", control.GetCursorPath()) << "the filtered list is shorter";
    ASSERT_EQ(2, control.GetCursorRow());
    Press(VK_DELETE);
    EXPECT_EQ("Camera.Speed", control.GetCursorPath());
    EXPECT_EQ(3, control.GetCursorRow());
}

TEST_F(TuningConsoleTest, DotAfterAWordFiltersBelowTheMatchingBranches)
{
    Load("Tuning.Pos.x 10\nTuning.Speed 1\nCamera.Pos.x 3\n");
    Type("TUNING", {VK_CONTROL});
    Press(VK_OEM_PERIOD, {VK_CONTROL});
    EXPECT_EQ("TUNING.", console.GetFilter().GetText());
    Type("SP", {VK_CONTROL});
    EXPECT_EQ("TUNING.SP", console.GetFilter().GetText());
    EXPECT_TRUE(Visible("Tuning.Speed"));
    EXPECT_FALSE(Visible("Tuning.Pos.x"));
    EXPECT_FALSE(Visible("Camera.Pos.x"));
    // With Ctrl held the minus key adds an underscore, since a minus cannot be part of a filter
    // word.
    Press(VK_OEM_MINUS, {VK_CONTROL});
    EXPECT_EQ("TUNING.SP_", console.GetFilter().GetText());
    Press(VK_HOME, {VK_CONTROL});
    EXPECT_EQ("TUNING.SP_", console.GetFilter().GetText()) << "other keys add nothing";
}

// ---------------------------------------------------------------- keys

TEST_F(TuningConsoleTest, WhileDrawingIsOffOnlyXActs)
{
    Load("Camera.Speed 2\n%Camera\n(Camera.Speed)\n");
    std::vector<float> told;
    // Binding calls the function at once with the current value 1, which is the first entry in
    // told.
    control.BindValue("Tuning.EnableDraw", [&](float value) { told.push_back(value); });
    *control.GetValuePtr("Tuning.EnableDraw") = 0.0f;
    // The write through the pointer notifies neither the bound function nor the handler: no 0
    // appears in the lists checked at the end.
    const int row = control.GetCursorRow();
    // With drawing on, these keys would leave traces: W changes the value, F6 moves the cursor to
    // row 0, and Ctrl+T adds to the filter.
    for (int key : std::vector<int>{'A', 'Q', 'W', VK_F6, 'T'})
        Press(key);
    Press('T', {VK_CONTROL});
    EXPECT_EQ(row, control.GetCursorRow());
    EXPECT_EQ(2.0f, *control.GetValuePtr("Camera.Speed"));
    EXPECT_EQ("", console.GetFilter().GetText());

    Press('X');
    EXPECT_EQ(1.0f, *control.GetValuePtr("Tuning.EnableDraw"));
    EXPECT_THAT(handler.changes, ElementsAre(std::make_pair(std::string("Tuning.EnableDraw"), 1.0f)));
    EXPECT_THAT(told, ElementsAre(1.0f, 1.0f)) << "at binding, then on the change";
}

TEST_F(TuningConsoleTest, TypedTextShowsUntilEnterAppliesIt)
{
    Load("Camera.Speed 2 0.1\n%Camera\n(Camera.Speed)\n");
    TuningControl::CLeaf& speed = control.FindOrCreateNode("Camera.Speed");
    Press('1');
    Press(VK_OEM_PERIOD);
    Press('5');
    EXPECT_EQ("1.5", speed.PeekValue(0).GetText());
    Press('W');
    EXPECT_FLOAT_EQ(2.1f, speed.PeekValue(0).GetFloat()) << "W changes the value";
    EXPECT_EQ("1.5", speed.PeekValue(0).GetText()) << "the row keeps the typed text";
    Press(VK_RETURN);
    EXPECT_FLOAT_EQ(1.5f, speed.PeekValue(0).GetFloat());
    ASSERT_FALSE(handler.changes.empty());
    EXPECT_EQ("Camera.Speed", handler.changes.back().first);
    EXPECT_FLOAT_EQ(1.5f, handler.changes.back().second);

    // Typing after Enter starts a new text, so this gives -3 and not something appended to "1.5".
    // S then takes one step of 0.1 off, giving -3.1.
    Press(VK_SUBTRACT);
    Press('3');
    Press(VK_RETURN);
    EXPECT_FLOAT_EQ(-3.0f, speed.PeekValue(0).GetFloat());
    Press('S');
    EXPECT_FLOAT_EQ(-3.1f, speed.PeekValue(0).GetFloat());
}

// The step is a power of ten. An integer starts at power 0, so W takes 3 to 4, and D cannot go
// below that power. E raises it to 1, so the next W adds 10 and gives 14.
TEST_F(TuningConsoleTest, IntegerStepsByOneAndNoFiner)
{
    Load("Camera.Count 3 (int)\n%Camera\n(Camera.Count)\n");
    Press('W');
    EXPECT_EQ(4.0f, *control.GetValuePtr("Camera.Count"));
    Press('D');
    EXPECT_EQ(0, control.FindOrCreateNode("Camera.Count").GetInfo().stepPower);
    Press('E');
    EXPECT_EQ(1, control.FindOrCreateNode("Camera.Count").GetInfo().stepPower);
    Press('W');
    EXPECT_EQ(14.0f, *control.GetValuePtr("Camera.Count"));
}

// The cursor stands on a branch, which has no value to edit. The keys must neither reach a value
// elsewhere in the tree nor notify the handler.
TEST_F(TuningConsoleTest, ValueKeysDoNothingOffAValueRow)
{
    Load("Camera.Speed 2\nList[] 1; 2\n%Camera\n(Camera)\n");
    ASSERT_EQ("Camera", control.GetCursorPath());
    for (int key : std::vector<int>{'W', 'S', '1', VK_RETURN, 'N', VK_OEM_PERIOD, VK_SUBTRACT, 'D', 'E'})
        Press(key);
    EXPECT_EQ(2.0f, *control.GetValuePtr("Camera.Speed"));
    EXPECT_TRUE(handler.changes.empty());
}

TEST_F(TuningConsoleTest, CursorKeysTabAndExpansion)
{
    Load("A.x 1\nA.y 2\nB.z 3\n%A\n(A.x)\n");
    // Rows: root, Tuning, A, A.x, A.y, B.
    ASSERT_EQ("A.x", control.GetCursorPath());
    Press('A');
    EXPECT_EQ("A.y", control.GetCursorPath());
    // From A.y in row 4, two steps up pass A.x and reach the branch A in row 2, where Tab can
    // close it. That leaves root, Tuning, A and B.
    Press('Q');
    Press('Q');
    EXPECT_EQ("A", control.GetCursorPath());
    Press(VK_TAB);
    EXPECT_EQ(4, control.GetRoot().GetRowCount()) << "A closed";
    Press(VK_TAB);
    EXPECT_EQ(6, control.GetRoot().GetRowCount());
    Press('A');
    Press(VK_TAB);
    EXPECT_EQ(6, control.GetRoot().GetRowCount()) << "tab on a scalar does nothing";

    // F6 closes the branches below the root and puts the cursor on the root, leaving root, Tuning,
    // A and B. F5 opens them all: the four rows gain Tuning.EnableDraw, A.x, A.y and B.z, which
    // makes 8.
    Press(VK_F6);
    EXPECT_EQ(0, control.GetCursorRow());
    EXPECT_EQ(4, control.GetRoot().GetRowCount());
    Press(VK_F5);
    EXPECT_EQ(8, control.GetRoot().GetRowCount());
}

TEST_F(TuningConsoleTest, ArrayRowsInsertRemoveAndOpen)
{
    Load("List[] 1\n%List[]\n(List)\n");
    // Rows: root, List, List[0].
    TuningControl::CLeaf& list = control.FindOrCreateNode("List", true);
    // The second argument picks a value of the array; -1, used further down, picks the array's own
    // row.
    control.SelectPath({"List"}, 0);
    // An array never loses its last value this way, and unlike a scalar it is not disabled
    // instead.
    Press(VK_DELETE, {VK_SHIFT});
    EXPECT_EQ(1u, list.GetValueCount()) << "the last value stays";
    EXPECT_FALSE(list.IsDisabled());

    Press(VK_ADD);
    EXPECT_EQ(2u, list.GetValueCount());
    EXPECT_EQ(1, control.GetCursorValueIndex()) << "the cursor moves to the new value";
    Press(VK_DELETE, {VK_SHIFT});
    EXPECT_EQ(1u, list.GetValueCount());

    // Tab closes the array from its own row. Plus would then add a value the user cannot see, so
    // the count must stay at 1.
    control.SelectPath({"List"}, -1);
    Press(VK_TAB);
    EXPECT_FALSE(list.IsExpanded());
    Press(VK_ADD);
    EXPECT_EQ(1u, list.GetValueCount()) << "a closed array takes no value";
}

// Shift separates this from plain Delete, which clears the filter. A disabled leaf also drops out
// of view. The empty list at the end covers both keys, so disabling does not notify the handler
// either.
TEST_F(TuningConsoleTest, ShiftDeleteDisablesAScalar)
{
    Load("Camera.Speed 2\nCamera.Tune 1\n%Camera\n(Camera.Speed)\n");
    Press(VK_DELETE, {VK_SHIFT});
    EXPECT_TRUE(control.FindOrCreateNode("Camera.Speed").IsDisabled());
    EXPECT_FALSE(Visible("Camera.Speed"));
    Press('W', {VK_SHIFT});
    EXPECT_TRUE(handler.changes.empty()) << "Shift with other keys does nothing";
}

TEST_F(TuningConsoleTest, DetailsAndBackgroundSwitches)
{
    Load("");
    ASSERT_TRUE(control.IsShowDetails());
    Press('I');
    EXPECT_FALSE(control.IsShowDetails());
    // Copied by value, because Z changes the parameter in place. Unlike X, which reports
    // Tuning.EnableDraw, Z reports nothing.
    const float before = *control.GetValuePtr("Tuning.EnableBackground");
    Press('Z');
    EXPECT_NE(before, *control.GetValuePtr("Tuning.EnableBackground"));
    EXPECT_TRUE(handler.changes.empty()) << "no notification for the background";
}

// Reading the style fills gaps as it goes: a colour part or scale missing from the text reads as
// 1. The tab shift is cut to a whole number, not rounded, so 15.7 gives 15.
TEST_F(TuningConsoleTest, StyleComesFromThePrefixedParameters)
{
    Load("Tuning.Colors.Path.r 0.7\nTuning.Colors.Path.g 0.2\nTuning.TabShift 15.7\nTuning.Pos.y 240\n"
         "Tuning.ShowedParametersDispl 7\nTuning.EnableBackground 1 (bool)\n");
    const COverlayStyle style = CConsole::ReadOverlayStyle(control, "Tuning");
    EXPECT_FLOAT_EQ(0.7f, style.path.r);
    EXPECT_FLOAT_EQ(0.2f, style.path.g);
    EXPECT_EQ(1.0f, style.path.a);
    EXPECT_EQ(15, style.tabShift);
    EXPECT_EQ(240.0f, style.posY);
    EXPECT_EQ(7, style.showedParametersDispl);
    EXPECT_TRUE(style.enableBackground);
    EXPECT_EQ(1.0f, style.fontScale) << "absent: 1";
    EXPECT_TRUE(control.HasValue("Tuning.Colors.Filter.b")) << "missing parameters are created";
    EXPECT_FALSE(control.FindOrCreateNode("Tuning.Colors.Filter.b").IsDisabled());
}

// ---------------------------------------------------------------- drawing

namespace
{
// Gives the parts of a row clearly different colours and uses round layout numbers, so a wrong
// colour or offset shows up in an expectation. The background stays off unless a test turns it on.
class TuningDrawingTest : public TuningConsoleTest
{
protected:
    TuningDrawingTest()
    {
        style.posX = 10;
        style.posY = 240;
        style.tabShift = 15;
        style.showedParametersDispl = 7;
        style.leaves = D3DXCOLOR(0.2f, 0.6f, 0.0f, 1);
        style.values = D3DXCOLOR(0.4f, 0.2f, 0.5f, 1);
        style.activeAdd = D3DXCOLOR(0.9f, 0.1f, 0.1f, 1);
        style.filter = D3DXCOLOR(0.8f, 0.7f, 0.5f, 1);
        style.backgroundDisplX = 3;
        style.backgroundDisplY = 5;
    }

    // The returned target refers to this fixture's text and rects, so results add up over several
    // draws until a test clears them. Rectangle colours are not recorded.
    COverlayTarget Target()
    {
        return COverlayTarget{text, [this](int l, int t, int r, int b, const D3DXCOLOR&) {
                                  rects.push_back({l, t, r, b});
                              }};
    }

    // Keeps drawing order and empty texts. A leaf's empty prefix therefore counts as an item in
    // the lists and indices below.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& item : text.items)
            texts.push_back(item.text);
        return texts;
    }

    // Returns the first match. The header is drawn first and shows the cursor path, so a top-level
    // name under the cursor would be found there and not in its row; such tests use an index. A
    // miss records a failure and returns a static item, so the reference stays valid and the test
    // can go on.
    const FakeOverlayText::Item& ItemOf(const std::string& wanted) const
    {
        for (const auto& item : text.items)
        {
            if (item.text == wanted)
                return item;
        }
        static const FakeOverlayText::Item none{};
        ADD_FAILURE() << "no text " << wanted;
        return none;
    }

    COverlayStyle style;
    FakeOverlayText text;
    std::vector<Rect> rects;
};
}  // namespace

TEST_F(TuningDrawingTest, RowsStandAroundTheCursorRow)
{
    Load("A.x 1 (int)\nA.y 2 (int)\nB.z 3 (int)\n%A\n(A.y)\n");
    // Rows: root 0, Tuning 1, A 2, A.x 3, A.y 4, B 5; the cursor on A.y.
    ASSERT_EQ(4, control.GetCursorRow());
    // Open branches are prefixed with "- ", closed ones with "+ " and leaves with an empty text.
    // Only the cursor row spells out its details, here the step "(1)"; the other leaf shows
    // "(..)".
    console.DrawOverlay(Target(), style);
    EXPECT_THAT(Texts(), ElementsAre("A.y", "- ", " --------", "+ ", "Tuning", "- ", "A", "", "x", " = ", "1", " ",
                                     "(..)", "", "y", " = ", "2", " ", "(1)", "+ ", "B"));
    // The header stands ShowedParametersDispl + 2 rows above the cursor row.
    EXPECT_EQ(D3DXVECTOR2(10, 240 - 9 * 20), ItemOf("A.y").position);
    // Row 0 is four rows above the cursor row. The two-character prefix is 20 wide, so taking it
    // off the name's position gives the start of the row.
    EXPECT_EQ(D3DXVECTOR2(10, 240 - 4 * 20), ItemOf(" --------").position - D3DXVECTOR2(20, 0));
    EXPECT_EQ(D3DXVECTOR2(25, 240 - 2 * 20), ItemOf("A").position - D3DXVECTOR2(20, 0));
    // The cursor row at Pos.y, indented twice, pieces end to end.
    EXPECT_EQ(D3DXVECTOR2(40, 240), ItemOf("y").position);
    // " = " also occurs in the row of A.x, so this one is taken by index. The row starts at 10 + 2
    // * 15 = 40, the name "y" adds 10, and " = " adds 30 more to reach the value at 80.
    ASSERT_EQ(" = ", text.items[15].text);
    EXPECT_EQ(D3DXVECTOR2(50, 240), text.items[15].position);
    EXPECT_EQ(D3DXVECTOR2(80, 240), ItemOf("2").position);
    EXPECT_EQ(D3DXVECTOR2(100, 240), ItemOf("(1)").position);
    EXPECT_EQ(D3DXVECTOR2(25, 260), ItemOf("B").position - D3DXVECTOR2(20, 0));
    EXPECT_TRUE(rects.empty()) << "background off";
}

TEST_F(TuningDrawingTest, CursorRowIsHighlightedAndShowsDetails)
{
    Load("Speed 0.5 0.01 <0, 1>\nOther 1\n(Speed)\n");
    console.DrawOverlay(Target(), style);
    // Items: the header, root, Tuning, then the Speed row: "", "Speed", " = ", value, " ", details.
    ASSERT_GE(text.items.size(), 11u);
    ASSERT_EQ("Speed", text.items[6].text);
    // Leaves plus added colour is (0.2 + 0.9, 0.6 + 0.1, 0.0 + 0.1), so red is capped at 1. For
    // the value it is 0.2 + 0.1 = 0.3 in green and 0.5 + 0.1 = 0.6 in blue.
    const D3DXCOLOR lit = text.items[6].colour;
    EXPECT_EQ(1.0f, lit.r) << "leaves + added colour, capped at 1";
    EXPECT_FLOAT_EQ(0.7f, lit.g);
    EXPECT_FLOAT_EQ(0.1f, lit.b);
    EXPECT_EQ(lit, text.items[7].colour);
    EXPECT_FLOAT_EQ(0.3f, text.items[8].colour.g) << "the value in Values + added colour";
    EXPECT_FLOAT_EQ(0.6f, text.items[8].colour.b);
    EXPECT_EQ(style.leaves, text.items[9].colour) << "the blank before the details is never lit";
    EXPECT_EQ(style.leaves, ItemOf("Other").colour);
    // The step 0.01 is printed with ten decimals, which shows the nearest float rather than 0.01
    // itself.
    EXPECT_THAT(Texts(), testing::Contains("(0.0099999998 [0.0000000000 - 1.0000000000])"));
    EXPECT_THAT(Texts(), testing::Contains("(..)")) << "the other row";

    text.items.clear();
    control.SetShowDetails(false);
    console.DrawOverlay(Target(), style);
    EXPECT_THAT(Texts(), testing::Not(testing::Contains("(0.0099999998 [0.0000000000 - 1.0000000000])")));
}

TEST_F(TuningDrawingTest, DetailsOfBoolAndOpenRanges)
{
    Load("Flag 1 (bool)\nLimit 2 <1, >\n(Flag)\n");
    console.DrawOverlay(Target(), style);
    EXPECT_THAT(Texts(), testing::Contains("(true)"));
    // Details are spelled out for the cursor row alone, so the cursor must move to Limit before
    // its range can be checked. The missing upper bound prints as "..".
    control.SelectPath({"Limit"}, 0);
    text.items.clear();
    console.DrawOverlay(Target(), style);
    EXPECT_THAT(Texts(), testing::Contains(testing::HasSubstr(" - ..])")));
}

TEST_F(TuningDrawingTest, ArrayRowsOneIndentFurther)
{
    Load("List[] 4; 5\n%List[]\n(List)\n");
    control.SelectPath({"List"}, 1);
    console.DrawOverlay(Target(), style);
    // Rows: root 0, Tuning 1, List 2, [0] 3, [1] 4 (cursor); the header is "List" too.
    ASSERT_EQ("List", text.items.at(6).text);
    EXPECT_EQ(D3DXVECTOR2(45, 200), text.items[6].position) << "after its prefix";
    // Collects the cursor row by its height, Pos.y. It starts at 40, and its pieces are 1, 1 and 4
    // characters wide, which puts the value at 40 + 10 + 10 + 40 = 100.
    std::vector<std::string> valueRow;
    std::vector<float> valueRowX;
    for (const auto& item : text.items)
    {
        if (item.position.y == 240.0f)
        {
            valueRow.push_back(item.text);
            valueRowX.push_back(item.position.x);
        }
    }
    const std::string five = control.FindOrCreateNode("List", true).PeekValue(1).GetText();
    EXPECT_THAT(valueRow, ElementsAre("[", "1", "] = ", five));
    EXPECT_THAT(valueRowX, ElementsAre(40.0f, 50.0f, 60.0f, 100.0f)) << "one indent further, pieces end to end";
}

TEST_F(TuningDrawingTest, OnlyRowsWithinTheWindowAreDrawn)
{
    Load("A.x 1\nA.y 2\nB.z 3\n%A\n(A.y)\n");
    // A window of 0 leaves just the cursor row, and the header is still drawn.
    style.showedParametersDispl = 0;
    console.DrawOverlay(Target(), style);
    EXPECT_THAT(Texts(), ElementsAre("A.y", "", "y", " = ", "2.0000000000", " ",
                                     "(1.0000000000)"));
}

TEST_F(TuningDrawingTest, HeaderShowsTheFilterAndBackgroundsCoverTheRows)
{
    Load("Tuning.Pos.x 10\n%Tuning\n(Tuning.Pos.x)\n");
    Type("TUN", {VK_CONTROL});
    style.enableBackground = true;
    style.showedParametersDispl = 0;
    console.DrawHeader(Target(), style);
    ASSERT_EQ(2u, text.items.size());
    EXPECT_EQ(" (TUN)", text.items[1].text);
    EXPECT_EQ(style.filter, text.items[1].colour);
    // The path's width is computed from its length, so the expectation holds whatever row the
    // filter leaves the cursor on.
    const int path = static_cast<int>(control.GetCursorPath().size()) * 10;
    EXPECT_EQ(D3DXVECTOR2(static_cast<float>(10 + path), 200), text.items[1].position);
    ASSERT_EQ(1u, rects.size());
    // One rectangle spans path and filter text. The header is at 240 - 2 * 20 = 200, and the
    // margins of 3 and 5 widen it on both sides, giving 195 to 225 vertically. The 60 is the width
    // of " (TUN)".
    EXPECT_EQ((Rect{7, 195, 10 + path + 60 + 3, 225}), rects[0]);

    rects.clear();
    text.items.clear();
    // Row and cursor row are both 3, so the row stands at Pos.y; one indent puts it at 25. The
    // prefix and name together have 6 characters, so a single background 60 wide plus margins
    // covers both.
    TuningOverlay::DrawRow(Target(), style, 3, 1, "name", "+ ", style.branches, 3);
    ASSERT_EQ(1u, rects.size());
    EXPECT_EQ((Rect{25 - 3, 240 - 5, 25 + 60 + 3, 240 + 20 + 5}), rects[0]);
}

// Channels are added and capped one by one, alpha included: 0.3 + 1.0 gives 1. Without the
// highlight the base colour comes back unchanged.
TEST(TuningHighlight, AddsTheColourCappedAtOne)
{
    const D3DXCOLOR base(0.5f, 0.2f, 0.9f, 0.3f);
    const D3DXCOLOR add(0.6f, 0.1f, 0.05f, 1.0f);
    EXPECT_EQ(base, TuningOverlay::HighlightColour(base, add, false));
    const D3DXCOLOR lit = TuningOverlay::HighlightColour(base, add, true);
    EXPECT_FLOAT_EQ(1.0f, lit.r);
    EXPECT_FLOAT_EQ(0.3f, lit.g);
    EXPECT_FLOAT_EQ(0.95f, lit.b);
    EXPECT_EQ(1.0f, lit.a);
}
