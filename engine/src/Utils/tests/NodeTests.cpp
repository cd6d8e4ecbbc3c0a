// Index of this file:
//   helpers
//   NodeValue
//   paths
//   registry form
//   text form
#include "Utils/Node.h"

#include "LogCapture.h"
#include "System/NestedRegistryKeys.h"
#include "System/ScratchRegistryKey.h"
#include "TestPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// ---------------------------------------------------------------- helpers

namespace
{
using TestSupport::ScratchRegistryKey;

// Checks a tree of typed settings through its public calls: the value type alone, slash-separated
// paths, and the two stored forms, registry and text file. A test fills a tree or writes raw
// stored data, runs a save or a load, and compares what comes out. Types are often checked through
// TypesAt, which asks HasValue once for each type listed here, so a path is shown to hold one type
// and no other. Registry tests share a scratch key and file tests a temporary directory through
// their fixtures. Tests that compare log lines create the LogCapture before the load that writes
// them.
constexpr uint32_t AllTypes[] = {NodeValue::TypeSubtree, NodeValue::TypeFloat, NodeValue::TypeInt,
                                 NodeValue::TypeString, NodeValue::TypeEmpty};

// The types for which HasValue(path, type) holds: at most one.
std::vector<uint32_t> TypesAt(const Node& tree, const std::string& path)
{
    // An empty result means that nothing exists at the path. That differs from a result holding
    // TypeEmpty, which is an entry that exists but has no value yet.
    std::vector<uint32_t> found;
    for (uint32_t type : AllTypes)
        if (tree.HasValue(path, type))
            found.push_back(type);
    return found;
}

// Wraps one type so that it compares directly with the result of TypesAt. Equality then demands
// two things at once: this type matches, and none of the others does.
std::vector<uint32_t> Only(uint32_t type)
{
    return {type};
}

// ---------------------------------------------------------------- NodeValue

TEST(NodeValueTest, AccessorsReadOnlyTheirOwnType)
{
    struct Case
    {
        const char* label;
        NodeValue value;
        uint32_t type;
        int32_t asInt;
        bool asBool;
        float asFloat;
        std::string asString;
    };
    // An accessor of the wrong type gives zero, false or an empty text and converts nothing: the
    // text "12" reads as integer 0, and the float 3.0 reads as integer 0 and as false. Only an
    // integer other than 0 reads as true, negative ones included.
    Case cases[] = {
        {"empty", NodeValue(), NodeValue::TypeEmpty, 0, false, 0.0f, ""},
        {"integer", NodeValue(7), NodeValue::TypeInt, 7, true, 0.0f, ""},
        {"zero integer", NodeValue(0), NodeValue::TypeInt, 0, false, 0.0f, ""},
        {"negative integer", NodeValue(-3), NodeValue::TypeInt, -3, true, 0.0f, ""},
        {"float", NodeValue(3.0f), NodeValue::TypeFloat, 0, false, 3.0f, ""},
        {"double literal", NodeValue(0.25), NodeValue::TypeFloat, 0, false, 0.25f, ""},
        {"text", NodeValue("12"), NodeValue::TypeString, 0, false, 0.0f, "12"},
        {"empty text", NodeValue::MakeEmptyString(), NodeValue::TypeString, 0, false, 0.0f, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.GetType(), c.type);
        EXPECT_EQ(c.value.GetInt(), c.asInt);
        EXPECT_EQ(c.value.GetBool(), c.asBool);
        // An exact comparison is enough here because the two float rows, 3.0 and 0.25, have exact
        // binary forms. A row such as 0.1 given as a double would need its expected value written
        // as a float too.
        EXPECT_EQ(c.value.GetFloat(), c.asFloat);
        EXPECT_EQ(c.value.GetString(), c.asString);
        EXPECT_EQ(c.value.GetNode(), nullptr);
    }
}

TEST(NodeValueTest, SubtreeValueGivesItsNodeAndNoNumbers)
{
    Node* child = new Node();
    NodeValue value(child);
    EXPECT_EQ(value.GetType(), NodeValue::TypeSubtree);
    // The same pointer must come back, not a copy of the node, because callers reach the subtree
    // through it.
    EXPECT_EQ(value.GetNode(), child);
    EXPECT_EQ(value.GetInt(), 0);
    EXPECT_FALSE(value.GetBool());
    EXPECT_EQ(value.GetString(), "");
}

TEST(NodeValueTest, AssignmentTakesOverTheTextAndEmptiesTheSource)
{
    NodeValue source("kept");
    // The target starts as an integer so that the check for GetInt() being 0 shows the old 5 can
    // no longer be read once the type has become text.
    NodeValue target(5);
    target = std::move(source);
    EXPECT_EQ(target.GetType(), NodeValue::TypeString);
    EXPECT_EQ(target.GetString(), "kept");
    EXPECT_EQ(target.GetInt(), 0);
    // Reading a moved-from object is deliberate. The value type has to promise an empty text
    // itself, since the standard library alone leaves a moved-from string unspecified.
    EXPECT_EQ(source.GetString(), "");
}

TEST(NodeValueTest, MovedSubtreeLeavesTheSourceEmptyNotDangling)
{
    Node* child = new Node();
    NodeValue source(child);
    NodeValue target;
    target = std::move(source);
    EXPECT_EQ(target.GetNode(), child);
    // If the source kept its type and pointer, two values would refer to the same child, so a move
    // has to reset both.
    EXPECT_EQ(source.GetType(), NodeValue::TypeEmpty);
    EXPECT_EQ(source.GetNode(), nullptr);
}

// ---------------------------------------------------------------- paths

TEST(NodePathTest, SplitsAtTheFirstSlash)
{
    struct Case
    {
        const char* setPath;
        // Path and the only type HasValue must report there.
        std::vector<std::pair<std::string, uint32_t>> expected;
        // Paths at which no type at all may be reported, not even TypeEmpty.
        std::vector<std::string> absent;
    };
    // Each step takes the name before the first slash and hands the rest to the subtree of that
    // name. An empty rest ends the path, so "a/" means "a". An empty name in front of a slash
    // counts as a name, so "/a" puts a into a subtree called "". By the same rule "a//b" runs
    // through a, then "", then b, and "a/b" stays absent.
    const Case cases[] = {
        {"a", {{"a", NodeValue::TypeInt}}, {"", "a/b"}},
        {"a/", {{"a", NodeValue::TypeInt}}, {""}},
        {"/a", {{"", NodeValue::TypeSubtree}, {"/a", NodeValue::TypeInt}}, {"a"}},
        {"a/b/c",
         {{"a", NodeValue::TypeSubtree}, {"a/b", NodeValue::TypeSubtree}, {"a/b/c", NodeValue::TypeInt}},
         {"b", "c", "a/c", "a/b/c/d"}},
        {"a//b", {{"a", NodeValue::TypeSubtree}, {"a/", NodeValue::TypeSubtree}, {"a//b", NodeValue::TypeInt}}, {"a/b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setPath);
        Node tree;
        // GetValue creates the entry and returns a reference to it, so the assignment writes into
        // the tree. Each row has a new tree, as entries left by an earlier row would spoil the
        // absent checks.
        tree.GetValue(c.setPath) = NodeValue(42);
        for (const auto& [path, type] : c.expected)
        {
            SCOPED_TRACE(path);
            EXPECT_EQ(TypesAt(tree, path), Only(type));
        }
        for (const std::string& path : c.absent)
        {
            SCOPED_TRACE(path);
            EXPECT_TRUE(TypesAt(tree, path).empty());
        }
        // Reading with the spelling used for writing must reach the same entry, also for odd ones
        // such as "a/".
        EXPECT_EQ(tree.GetValue(c.setPath).GetInt(), 42);
    }
}

TEST(NodePathTest, MissingPathIsCreatedAsBranchesAndAnEmptyValue)
{
    Node tree;
    // Asking for a missing path already changes the tree. This is why absence is tested with
    // HasValue or TypesAt elsewhere: a GetValue call would create the very entry it looks for.
    NodeValue& width = tree.GetValue("Display/Width");
    EXPECT_EQ(width.GetType(), NodeValue::TypeEmpty);
    EXPECT_EQ(TypesAt(tree, "Display"), Only(NodeValue::TypeSubtree));
    EXPECT_EQ(TypesAt(tree, "Display/Width"), Only(NodeValue::TypeEmpty));
    // The same address shows that the second call finds the existing entry and does not replace
    // it.
    EXPECT_EQ(&tree.GetValue("Display/Width"), &width);
}

TEST(NodePathTest, PathThroughAPlainValueThrowsAndChangesNothing)
{
    Node tree;
    tree.GetValue("Volume") = NodeValue(80);
    // Volume holds an integer and so has no subtree in which Left could be created. The call
    // throws at that point and must not turn Volume into a branch, which the checks for the type
    // and the 80 confirm. The deeper path fails at the same step.
    EXPECT_THROW(tree.GetValue("Volume/Left"), Node::KeyNotFound);
    EXPECT_THROW(tree.GetValue("Volume/Left/Deeper"), Node::KeyNotFound);
    EXPECT_TRUE(TypesAt(tree, "Volume/Left").empty());
    EXPECT_EQ(TypesAt(tree, "Volume"), Only(NodeValue::TypeInt));
    EXPECT_EQ(tree.GetValue("Volume").GetInt(), 80);
}

TEST(NodePathTest, HasValueNeverCreates)
{
    Node tree;
    // TypeEmpty is the type to ask for, because a lookup that created its path by mistake would
    // leave just such an empty entry behind. The last check then looks for a branch "x" of any
    // type.
    EXPECT_FALSE(tree.HasValue("x/y", NodeValue::TypeEmpty));
    EXPECT_FALSE(tree.HasValue("x", NodeValue::TypeEmpty));
    EXPECT_TRUE(TypesAt(tree, "x").empty());
}

TEST(NodePathTest, HasValueMatchesExactlyTheStoredType)
{
    Node tree;
    tree.GetValue("f") = NodeValue(1.5f);
    tree.GetValue("i") = NodeValue(2);
    tree.GetValue("s") = NodeValue("t");
    // The bare call is the write: it leaves an entry of TypeEmpty, in contrast to "es" below,
    // which holds a text of length zero and reports TypeString.
    tree.GetValue("e");
    tree.GetValue("n/leaf") = NodeValue(1);
    tree.GetValue("es") = NodeValue::MakeEmptyString();
    const std::pair<const char*, uint32_t> cases[] = {
        {"f", NodeValue::TypeFloat},   {"i", NodeValue::TypeInt},     {"s", NodeValue::TypeString},
        {"e", NodeValue::TypeEmpty},   {"n", NodeValue::TypeSubtree}, {"n/leaf", NodeValue::TypeInt},
        {"es", NodeValue::TypeString},
    };
    for (const auto& [path, type] : cases)
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(TypesAt(tree, path), Only(type));
    }
}

TEST(NodePathTest, GetValueOrFallsBackOnlyWhenTheValueIsEmpty)
{
    Node tree;
    tree.GetValue("ModeWidth") = NodeValue(1024);

    // The result is a reference to the fallback entry itself, so writing through it would change
    // ModeWidth. Asking also leaves ModeWidth1 in the tree as an empty entry, and an empty entry
    // still counts as missing on the next call.
    NodeValue& fallback = tree.GetValueOr("ModeWidth1", "ModeWidth");
    EXPECT_EQ(&fallback, &tree.GetValue("ModeWidth"));
    EXPECT_EQ(TypesAt(tree, "ModeWidth1"), Only(NodeValue::TypeEmpty));

    tree.GetValue("ModeWidth1") = NodeValue(800);
    EXPECT_EQ(tree.GetValueOr("ModeWidth1", "ModeWidth").GetInt(), 800);
    // An empty text is a value, not a missing one.
    tree.GetValue("ModeWidth2") = NodeValue::MakeEmptyString();
    EXPECT_EQ(tree.GetValueOr("ModeWidth2", "ModeWidth").GetType(), NodeValue::TypeString);
}

TEST(NodePathTest, AssigningOverASubtreeReplacesIt)
{
    Node tree;
    tree.GetValue("a/b") = NodeValue(1);
    // The old subtree goes with everything in it. Afterwards "a/b" runs through an integer, so
    // GetValue throws and does not build the branch again.
    tree.GetValue("a") = NodeValue(2);
    EXPECT_EQ(TypesAt(tree, "a"), Only(NodeValue::TypeInt));
    EXPECT_TRUE(TypesAt(tree, "a/b").empty());
    EXPECT_THROW(tree.GetValue("a/b"), Node::KeyNotFound);
}

// ---------------------------------------------------------------- registry form

class NodeRegistryTest : public testing::Test
{
protected:
    // A written text, which must end with its terminating zero.
    std::string Raw(const std::string& name, const std::string& subkey = std::string())
    {
        // GetText gives "<missing>" where there is no such value, and the tests below compare
        // against that text to show that nothing was written.
        return key.GetText(name, subkey);
    }

    // Googletest builds a new fixture object for each test, so each test has its own
    // ScratchRegistryKey.
    ScratchRegistryKey key;
};

TEST_F(NodeRegistryTest, ValuesAreWrittenAsTypeColonBlankValue)
{
    struct Case
    {
        const char* name;
        NodeValue value;
        const char* stored;
    };
    // The digit is the type: 1 for float, 2 for integer, 3 for text. Floats are written with six
    // decimals, so 0.1234567 is rounded to 0.123457. An empty text and an empty value produce no
    // registry value at all, which means a load cannot tell them from entries that were not there.
    Case cases[] = {
        {"Float", NodeValue(0.1234567f), "1: 0.123457"},
        {"Half", NodeValue(0.5f), "1: 0.500000"},
        {"Negative", NodeValue(-42), "2: -42"},
        {"Text", NodeValue("hello world"), "3: hello world"},
        {"Tabbed", NodeValue("a\tb"), "3: a\tb"},
        {"EmptyText", NodeValue::MakeEmptyString(), "<missing>"},
        {"Empty", NodeValue(), "<missing>"},
    };
    Node tree;
    // The values are moved into the tree, so the table cannot be const, and after this loop only
    // name and stored may still be used.
    for (Case& c : cases)
        tree.GetValue(c.name) = std::move(c.value);
    ASSERT_TRUE(tree.SaveToRegistry(key.Hive(), key.Path()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Raw(c.name), c.stored);
    }
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(key.GetRaw("Text", bytes, &type));
    EXPECT_EQ(type, DWORD(REG_SZ));
}

TEST_F(NodeRegistryTest, SubtreesBecomeSubkeys)
{
    Node tree;
    tree.GetValue("Display/Mode/Width") = NodeValue(800);
    tree.GetValue("Display/Name") = NodeValue("main");
    ASSERT_TRUE(tree.SaveToRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(Raw("Width", "Display\\Mode"), "2: 800");
    EXPECT_EQ(Raw("Name", "Display"), "3: main");
    // A branch appears only as a subkey. No value of the same name is written beside it in the
    // parent key.
    EXPECT_EQ(Raw("Display"), "<missing>");
}

TEST_F(NodeRegistryTest, RoundTripKeepsWhatTheFormCanHold)
{
    Node saved;
    saved.GetValue("Float") = NodeValue(0.1234567f);
    saved.GetValue("Int") = NodeValue(-7);
    saved.GetValue("Text") = NodeValue("plain text");
    saved.GetValue("Tabbed") = NodeValue("before\tafter");
    saved.GetValue("Leading") = NodeValue("   padded ");
    saved.GetValue("EmptyText") = NodeValue::MakeEmptyString();
    saved.GetValue("Empty");
    saved.GetValue("Sub/Deep/Value") = NodeValue(3);
    ASSERT_TRUE(saved.SaveToRegistry(key.Hive(), key.Path()));

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(key.Hive(), key.Path()));
    // The expected number is the rounded one from the stored text, "1: 0.123457", and not the
    // 0.1234567 that was saved.
    EXPECT_FLOAT_EQ(loaded.GetValue("Float").GetFloat(), 0.123457f);
    EXPECT_EQ(loaded.GetValue("Int").GetInt(), -7);
    EXPECT_EQ(loaded.GetValue("Text").GetString(), "plain text");
    // Reading a stored text back loses some blanks: it ends at the first tab, and blanks at its
    // start are dropped while those at its end stay. The text file form keeps tabs.
    EXPECT_EQ(loaded.GetValue("Tabbed").GetString(), "before");
    EXPECT_EQ(loaded.GetValue("Leading").GetString(), "padded ");
    EXPECT_EQ(loaded.GetValue("Sub/Deep/Value").GetInt(), 3);
    // Neither entry was written, so neither exists after the load, not even as TypeEmpty.
    EXPECT_TRUE(TypesAt(loaded, "EmptyText").empty());
    EXPECT_TRUE(TypesAt(loaded, "Empty").empty());
}

TEST_F(NodeRegistryTest, LoadingMergesIntoDefaultsAndReplacesTypes)
{
    ASSERT_TRUE(key.SetRaw("Volume", REG_SZ, "2: 30"));
    ASSERT_TRUE(key.SetRaw("Name", REG_SZ, "2: 5"));
    Node tree;
    // The stored type wins over the type of the default: Name changes from text to integer. A
    // default with no stored value, such as Untouched, stays as it was.
    tree.GetValue("Volume") = NodeValue(80);
    tree.GetValue("Name") = NodeValue("default");
    tree.GetValue("Untouched") = NodeValue(1.5f);
    ASSERT_TRUE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(tree.GetValue("Volume").GetInt(), 30);
    EXPECT_EQ(TypesAt(tree, "Name"), Only(NodeValue::TypeInt));
    EXPECT_EQ(tree.GetValue("Name").GetInt(), 5);
    EXPECT_FLOAT_EQ(tree.GetValue("Untouched").GetFloat(), 1.5f);
}

// Every stored form over a default integer 99: what it reads as, and the log
// line of each one refused (whose default then stays).
TEST_F(NodeRegistryTest, StoredFormsReadAsWrittenOrAreRefusedWithALine)
{
    // These strings are the ends of the expected log lines, compared character by character, so a
    // change to the wording of a message has to be made here as well.
    const std::string notWhole = " is not a whole number from -2147483648 to 2147483647";
    const std::string notForm = " is not of the form \"<type>: <value>\" with type 1, 2 or 3";
    const std::string otherType = " value, where a REG_SZ \"<type>: <value>\" or a REG_DWORD is expected";
    const std::string longText(5000, 't');
    struct Case
    {
        const char* name;
        DWORD registryType;
        std::string data;
        // Type the entry has after the load. A refused row keeps TypeInt together with the default
        // 99.
        uint32_t type;
        int32_t asInt;
        float asFloat;
        std::string asString;
        // Empty: read without a line.
        std::string why;
    };
    // Integers are decimal, so "010" is 10 and "0x1F" is refused. In log lines a control character
    // shows as "?", and data beyond 64 characters is cut and ends in "...". Binary rows are
    // little-endian: FF FF FF 7F is 2147483647, while FF FF FF FF is 4294967295, which is refused
    // and does not wrap to -1. The explicit string lengths keep embedded zeros in the data. A
    // REG_DWORD of only two bytes is reported as REG_BINARY.
    const Case cases[] = {
        {"Decimal", REG_SZ, "2: 010", NodeValue::TypeInt, 10, 0, "", ""},
        {"LeadingZero", REG_SZ, "2: 08", NodeValue::TypeInt, 8, 0, "", ""},
        {"Negative", REG_SZ, "2: -12", NodeValue::TypeInt, -12, 0, "", ""},
        {"Plus", REG_SZ, "2: +7", NodeValue::TypeInt, 7, 0, "", ""},
        {"ExtraBlanks", REG_SZ, "2:     77 ", NodeValue::TypeInt, 77, 0, "", ""},
        {"Smallest", REG_SZ, "2: -2147483648", NodeValue::TypeInt, INT32_MIN, 0, "", ""},
        {"LongNumber", REG_SZ, "2: " + std::string(3000, '0') + "7", NodeValue::TypeInt, 7, 0, "", ""},
        {"Hex", REG_SZ, "2: 0x1F", NodeValue::TypeInt, 99, 0, "", "\"2: 0x1F\"" + notWhole},
        {"Trailing", REG_SZ, "2: 1 trailing", NodeValue::TypeInt, 99, 0, "", "\"2: 1 trailing\"" + notWhole},
        {"TabbedNumber", REG_SZ, "2: 1\tjunk", NodeValue::TypeInt, 99, 0, "", "\"2: 1?junk\"" + notWhole},
        {"IntNotNumber", REG_SZ, "2: abc", NodeValue::TypeInt, 99, 0, "", "\"2: abc\"" + notWhole},
        {"IntEmpty", REG_SZ, "2: ", NodeValue::TypeInt, 99, 0, "", "\"2: \"" + notWhole},
        {"TooLarge", REG_SZ, "2: 2147483648", NodeValue::TypeInt, 99, 0, "", "\"2: 2147483648\"" + notWhole},
        {"IntFraction", REG_SZ, "2: 1.5", NodeValue::TypeInt, 99, 0, "", "\"2: 1.5\"" + notWhole},
        {"FloatText", REG_SZ, "1: 2.5", NodeValue::TypeFloat, 0, 2.5f, "", ""},
        {"FloatWritten", REG_SZ, "1: -0.500000", NodeValue::TypeFloat, 0, -0.5f, "", ""},
        {"FloatWhole", REG_SZ, "1: 5", NodeValue::TypeFloat, 0, 5.0f, "", ""},
        {"NaN", REG_SZ, "1: nan", NodeValue::TypeInt, 99, 0, "", "\"1: nan\" is not a finite number"},
        {"Infinity", REG_SZ, "1: inf", NodeValue::TypeInt, 99, 0, "", "\"1: inf\" is not a finite number"},
        {"FloatJunk", REG_SZ, "1: 2.5x", NodeValue::TypeInt, 99, 0, "", "\"1: 2.5x\" is not a finite number"},
        {"FloatNotNumber", REG_SZ, "1: x1", NodeValue::TypeInt, 99, 0, "", "\"1: x1\" is not a finite number"},
        {"NoBlank", REG_SZ, "2:1", NodeValue::TypeInt, 99, 0, "", "\"2:1\"" + notForm},
        {"TypeNine", REG_SZ, "9: 1", NodeValue::TypeInt, 99, 0, "", "\"9: 1\"" + notForm},
        {"TypeZero", REG_SZ, "0: x", NodeValue::TypeInt, 99, 0, "", "\"0: x\"" + notForm},
        {"TwoDigits", REG_SZ, "21: 5", NodeValue::TypeInt, 99, 0, "", "\"21: 5\"" + notForm},
        {"PlainText", REG_SZ, "hello\r\nthere", NodeValue::TypeInt, 99, 0, "", "\"hello??there\"" + notForm},
        {"LongPlain", REG_SZ, std::string(100, 'p'), NodeValue::TypeInt, 99, 0, "",
         "\"" + std::string(64, 'p') + "...\"" + notForm},
        {"TabAfterColon", REG_SZ, "3: \tafter tab", NodeValue::TypeString, 0, 0, "after tab", ""},
        {"TextWithNewline", REG_SZ, "3: one\ntwo", NodeValue::TypeString, 0, 0, "one\ntwo", ""},
        {"Terminated", REG_SZ, std::string("3: zero\0rest", 12), NodeValue::TypeString, 0, 0, "zero", ""},
        {"EmptyText", REG_SZ, "3: ", NodeValue::TypeString, 0, 0, "", ""},
        {"LongText", REG_SZ, "3: " + longText, NodeValue::TypeString, 0, 0, longText, ""},
        {"ExpandType", REG_EXPAND_SZ, "2: 5", NodeValue::TypeInt, 99, 0, "", "a REG_EXPAND_SZ" + otherType},
        {"Dword", REG_DWORD, std::string("\x01\0\0\0", 4), NodeValue::TypeInt, 1, 0, "", ""},
        {"DwordLargest", REG_DWORD, std::string("\xFF\xFF\xFF\x7F", 4), NodeValue::TypeInt, INT32_MAX, 0, "", ""},
        {"DwordTooLarge", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4), NodeValue::TypeInt, 99, 0, "",
         "a REG_DWORD of 4294967295, more than 2147483647"},
        {"Qword", REG_QWORD, std::string("\x03\0\0\0\0\0\0\0", 8), NodeValue::TypeInt, 3, 0, "", ""},
        {"QwordTooLarge", REG_QWORD, std::string("\0\0\0\0\x01\0\0\0", 8), NodeValue::TypeInt, 99, 0, "",
         "a REG_QWORD of 4294967296, more than 2147483647"},
        {"ShortDword", REG_DWORD, std::string("\x01\0", 2), NodeValue::TypeInt, 99, 0, "", "a REG_BINARY" + otherType},
        {"Binary", REG_BINARY, "3: bin", NodeValue::TypeInt, 99, 0, "", "a REG_BINARY" + otherType},
        {"Multi", REG_MULTI_SZ, std::string("2: 1\0\0", 6), NodeValue::TypeInt, 99, 0, "",
         "a REG_MULTI_SZ" + otherType},
    };
    // All rows are stored in one key and loaded together, so each name must be unique: a second
    // row of the same name would overwrite the first.
    for (const Case& c : cases)
        ASSERT_TRUE(key.SetRaw(c.name, c.registryType, c.data)) << c.name;

    Node tree;
    // No row stores 99, so reading 99 afterwards can only mean that the stored value was refused
    // and the default stayed.
    for (const Case& c : cases)
        tree.GetValue(c.name) = NodeValue(99);
    TestSupport::LogCapture log;
    ASSERT_TRUE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    std::vector<std::string> lines;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NodeValue& value = tree.GetValue(c.name);
        EXPECT_EQ(value.GetType(), c.type);
        EXPECT_EQ(value.GetInt(), c.asInt);
        EXPECT_EQ(value.GetFloat(), c.asFloat);
        EXPECT_EQ(value.GetString(), c.asString);
        if (!c.why.empty())
            lines.push_back("Setting " + std::string(c.name) + " ignored: " + c.why);
    }
    // The order is left open because the registry does not promise to list values in the order
    // they were written. The number of lines still has to match, so a line for an accepted row
    // fails the test too.
    EXPECT_THAT(log.Lines(), testing::UnorderedElementsAreArray(lines));
}

// The raw values beside the tree in the settings key are no fault; the same
// names deeper down are, and every line names the value by its path.
TEST_F(NodeRegistryTest, RawValuesOfTheSettingsKeyPassWithoutALine)
{
    ASSERT_TRUE(key.SetRaw("AppPath", REG_SZ, "C:\\Program Files\\Gallowmere"));
    ASSERT_TRUE(key.SetRaw("LastErrorReportTime", REG_SZ, std::string("070324\0", 7)));
    ASSERT_TRUE(key.SetRaw("PlayList", REG_MULTI_SZ, std::string("C:\\a.ogg\0\0", 10)));
    // The same name as above but one key deeper, where it is checked like any other setting. Its
    // line gives the path "Sub/PlayList" and shows the newline as "?".
    ASSERT_TRUE(key.SetRaw("PlayList", REG_SZ, "C:\\b.ogg\n", "Sub"));
    // Volume is the integer 80 in the tree below, so this name has no place in it. That earns a
    // line even in the top key, yet the load still returns true.
    ASSERT_TRUE(key.SetRaw("Volume/Left", REG_SZ, "2: 4"));
    Node tree;
    tree.GetValue("Volume") = NodeValue(80);
    TestSupport::LogCapture log;
    ASSERT_TRUE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_TRUE(TypesAt(tree, "AppPath").empty());
    EXPECT_THAT(log.Lines(),
                testing::UnorderedElementsAre("Setting Sub/PlayList ignored: \"C:\\b.ogg?\" is not of the form "
                                              "\"<type>: <value>\" with type 1, 2 or 3",
                                              "Setting Volume/Left ignored: its path runs through a setting that is "
                                              "no key"));
}

TEST_F(NodeRegistryTest, ValueNameWithSlashLoadsIntoASubtree)
{
    // A registry value name may contain "/", and the tree splits it like any other path. Saving
    // this tree would therefore give a subkey "a" with a value "b", not the original name.
    ASSERT_TRUE(key.SetRaw("a/b", REG_SZ, "2: 4"));
    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(TypesAt(tree, "a"), Only(NodeValue::TypeSubtree));
    EXPECT_EQ(tree.GetValue("a/b").GetInt(), 4);
}

TEST_F(NodeRegistryTest, NamesRunningThroughPlainSettingsAreSkipped)
{
    ASSERT_TRUE(key.SetRaw("Volume/Left", REG_SZ, "2: 4"));
    ASSERT_TRUE(key.SetRaw("Other", REG_SZ, "2: 6"));
    // "Mode/Sub" is a single key whose name contains a slash. A value without a place, like
    // Volume/Left above, does not fail a load by itself; a key without a place makes it return
    // false.
    ASSERT_TRUE(key.SetRaw("Inner", REG_SZ, "2: 1", "Mode/Sub"));
    Node tree;
    tree.GetValue("Volume") = NodeValue(80);
    tree.GetValue("Mode") = NodeValue(3);
    // The key "Mode/Sub" cannot be placed under the integer Mode: the load
    // says so but carries on with everything else.
    EXPECT_FALSE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(tree.GetValue("Volume").GetInt(), 80);
    EXPECT_EQ(tree.GetValue("Mode").GetInt(), 3);
    EXPECT_EQ(tree.GetValue("Other").GetInt(), 6);
}

TEST_F(NodeRegistryTest, SubkeyReplacesAPlainEntryOfTheSameName)
{
    ASSERT_TRUE(key.SetRaw("Left", REG_SZ, "2: 10", "Volume"));
    Node tree;
    // Here the plain entry bears the name of the key itself and is replaced by a subtree. This
    // differs from the test before, where the name of the key runs through a plain entry and the
    // key is skipped.
    tree.GetValue("Volume") = NodeValue(80);
    ASSERT_TRUE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(TypesAt(tree, "Volume"), Only(NodeValue::TypeSubtree));
    EXPECT_EQ(tree.GetValue("Volume/Left").GetInt(), 10);
}

TEST_F(NodeRegistryTest, SubkeyMergesIntoAnExistingSubtree)
{
    ASSERT_TRUE(key.SetRaw("Left", REG_SZ, "2: 10", "Volume"));
    Node tree;
    tree.GetValue("Volume/Right") = NodeValue(20);
    // The node is remembered to show that the load fills the existing subtree. A new node in its
    // place would lose Right, which has no stored value.
    Node* before = tree.GetValue("Volume").GetNode();
    ASSERT_TRUE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(tree.GetValue("Volume").GetNode(), before);
    EXPECT_EQ(tree.GetValue("Volume/Left").GetInt(), 10);
    EXPECT_EQ(tree.GetValue("Volume/Right").GetInt(), 20);
}

TEST_F(NodeRegistryTest, ValueOfTheSameNameAsASubkeyWins)
{
    ASSERT_TRUE(key.SetRaw("Left", REG_SZ, "2: 10", "Volume"));
    // The registry allows a value and a subkey of one name side by side, but the tree has one
    // entry per name. The value wins, and the subtree with Left in it is gone.
    ASSERT_TRUE(key.SetRaw("Volume", REG_SZ, "2: 5"));
    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(TypesAt(tree, "Volume"), Only(NodeValue::TypeInt));
    EXPECT_EQ(tree.GetValue("Volume").GetInt(), 5);
}

// Names and texts in any script go through the wide calls, as UTF-8 (the
// source is UTF-8, and so are its narrow literals).
TEST_F(NodeRegistryTest, NamesAndTextsInAnyScriptRoundTrip)
{
    Node saved;
    // Covers a key name, a value name and a text in one entry. The emoji lies outside the basic
    // plane and takes two UTF-16 units, so a conversion working on single units would break it.
    saved.GetValue("Ключ/名前") = NodeValue("Кириллица 日本語 😀");
    ASSERT_TRUE(saved.SaveToRegistry(key.Hive(), key.Path()));
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(loaded.GetValue("Ключ/名前").GetString(), "Кириллица 日本語 😀");
}

TEST_F(NodeRegistryTest, MissingKeyFailsAndLeavesTheTree)
{
    Node tree;
    tree.GetValue("Kept") = NodeValue(1);
    EXPECT_FALSE(tree.LoadFromRegistry(key.Hive(), key.Sub("Missing")));
    EXPECT_EQ(tree.GetValue("Kept").GetInt(), 1);
}

TEST_F(NodeRegistryTest, FailingValueEndsTheSaveAndKeepsWhatWasWritten)
{
    // Value names are limited to 16383 characters; map order puts the
    // oversized name between the other two.
    const std::string tooLong = "B" + std::string(20000, 'n');
    Node tree;
    tree.GetValue("A") = NodeValue(1);
    tree.GetValue(tooLong) = NodeValue(2);
    tree.GetValue("C") = NodeValue(3);
    // A failed save is not undone: "A" is already in the key, and "C", which follows the oversized
    // name, is not attempted. Callers must expect a partly written key when the result is false.
    EXPECT_FALSE(tree.SaveToRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(Raw("A"), "2: 1");
    EXPECT_EQ(Raw("C"), "<missing>");
}

// A key nested far deeper than any setting (seen: 400 levels overflowed the
// stack of both programs) loads what lies within the bound, skips the rest
// with one log line, and the load still counts as done. Names with "/" nest
// as deep as keys do and are bounded the same way.
TEST_F(NodeRegistryTest, NestingBeyondTheBoundIsSkippedWithOneLogLine)
{
    // The number of levels made differs between systems, so it is kept for the clean-up at the end
    // of the test.
    const unsigned made = TestSupport::MakeNestedKeys(key.Hive(), key.Path(), 1000);
    // Windows allows 512 levels in all; Wine makes all of them.
    ASSERT_GE(made, 400u);
    ASSERT_TRUE(key.SetRaw("Top", REG_SZ, "2: 7"));
    // A value name of 500 "v/" parts and "x" has 1001 characters, well within the limit for value
    // names, yet as a path it is far deeper than the bound.
    std::string deepName;
    for (int level = 0; level < 500; ++level)
        deepName += "v/";
    ASSERT_TRUE(key.SetRaw(deepName + "x", REG_SZ, "2: 1"));
    // Key names may have at most 255 characters, so this one uses only 100 parts: "s/" a hundred
    // times and "t" make 201.
    std::string slashedKey;
    for (int level = 0; level < 100; ++level)
        slashedKey += "s/";
    ASSERT_TRUE(key.SetRaw("Inner", REG_SZ, "2: 1", slashedKey + "t"));

    // Gives the path of the value Level below the given number of nested keys: levelPath(2) is
    // "k/k/Level".
    const auto levelPath = [](unsigned levels) {
        std::string path;
        for (unsigned level = 0; level < levels; ++level)
            path += "k/";
        return path + "Level";
    };
    TestSupport::LogCapture log;
    Node tree;
    EXPECT_TRUE(tree.LoadFromRegistry(key.Hive(), key.Path()));
    EXPECT_EQ(tree.GetValue("Top").GetInt(), 7);
    EXPECT_TRUE(tree.HasValue(levelPath(Node::kMaxRegistryDepth), NodeValue::TypeInt));
    // The value Level holds its own depth, so the number proves that the entry comes from the
    // deepest permitted key and not from another one.
    EXPECT_EQ(tree.GetValue(levelPath(Node::kMaxRegistryDepth)).GetInt(), int(Node::kMaxRegistryDepth));
    EXPECT_FALSE(tree.HasValue(levelPath(Node::kMaxRegistryDepth + 1), NodeValue::TypeInt));
    // A name that is too deep is dropped whole and leaves no branches behind, not even the first
    // one.
    EXPECT_TRUE(TypesAt(tree, "v").empty());
    EXPECT_TRUE(TypesAt(tree, "s").empty());
    // The three are the chain of "k" keys, the "v" name and the "s" key. The chain counts once
    // however many levels lie below the cut. The expected line spells out 16 while the checks
    // above use kMaxRegistryDepth, so a new bound needs a new text here.
    EXPECT_THAT(log.Lines(), testing::ElementsAre("Warning: 3 settings keys or values nested deeper than 16 levels "
                                                  "skipped"));

    // What was loaded saves back within the bound.
    ScratchRegistryKey copy;
    ASSERT_TRUE(tree.SaveToRegistry(copy.Hive(), copy.Path()));
    EXPECT_TRUE(copy.HasSubkey(TestSupport::NestedKeyPath("k", Node::kMaxRegistryDepth - 1)));
    EXPECT_FALSE(copy.HasSubkey(TestSupport::NestedKeyPath("k", Node::kMaxRegistryDepth)));
    TestSupport::DeleteNestedKeys(key.Hive(), key.Path(), made);
}

// ---------------------------------------------------------------- text form

class NodeFileTest : public testing::Test
{
protected:
    std::string ReadAll(const std::string& path)
    {
        // The file is opened in text mode, so Windows line ends arrive as a plain "\n", as the
        // expected text has them. A file that cannot be opened gives an empty string.
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TestSupport::ScopedTempDir dir;
};

TEST_F(NodeFileTest, WritesPathTypeAndValueLinesDepthFirst)
{
    Node tree;
    tree.GetValue("b") = NodeValue(0.1234567f);
    tree.GetValue("a/x") = NodeValue(3);
    tree.GetValue("a/y") = NodeValue("text");
    tree.GetValue("c");
    tree.GetValue("d") = NodeValue::MakeEmptyString();
    const std::string file = dir.File("tree.txt");
    ASSERT_TRUE(tree.SaveToFile(file));
    // A record is a path line, a type line and a value line. The branch "a" has no record of its
    // own and shows only in the paths of its entries. An empty value, type 4, has no value line,
    // whereas the empty text "d" has one that is blank.
    EXPECT_EQ(ReadAll(file), "a/x\n2\n3\na/y\n3\ntext\nb\n1\n0.123457\nc\n4\nd\n3\n\n");
}

TEST_F(NodeFileTest, RoundTripRestoresEveryType)
{
    Node saved;
    saved.GetValue("f") = NodeValue(2.5f);
    saved.GetValue("i") = NodeValue(-9);
    saved.GetValue("s") = NodeValue("with\ttab and  blanks");
    saved.GetValue("es") = NodeValue::MakeEmptyString();
    saved.GetValue("e");
    saved.GetValue("n/m/deep") = NodeValue(1);
    const std::string file = dir.File("tree.txt");
    ASSERT_TRUE(saved.SaveToFile(file));

    Node loaded;
    // The preset 5 shows that a stored empty value overwrites what was there. The registry form
    // cannot do this, as it does not write empty values.
    loaded.GetValue("e") = NodeValue(5);
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_FLOAT_EQ(loaded.GetValue("f").GetFloat(), 2.5f);
    EXPECT_EQ(loaded.GetValue("i").GetInt(), -9);
    EXPECT_EQ(loaded.GetValue("s").GetString(), "with\ttab and  blanks");
    EXPECT_EQ(TypesAt(loaded, "es"), Only(NodeValue::TypeString));
    EXPECT_EQ(TypesAt(loaded, "e"), Only(NodeValue::TypeEmpty));
    EXPECT_EQ(loaded.GetValue("n/m/deep").GetInt(), 1);
}

TEST_F(NodeFileTest, ReadingStopsAtTheFirstUnreadableLine)
{
    struct Case
    {
        const char* label;
        std::string text;
    };
    // Each text starts with a good record for "a" and then breaks; where "z" follows, it must not
    // be reached. After a bad type the reader cannot know whether a value line comes next, since
    // that depends on the type, and so cannot tell where the next record begins.
    const Case cases[] = {
        {"path too long", "a\n2\n1\n" + std::string(200, 'p') + "\n2\n5\nz\n2\n9\n"},
        {"type not a number", "a\n2\n1\nb\nx\n5\nz\n2\n9\n"},
        {"type out of range", "a\n2\n1\nb\n7\n5\nz\n2\n9\n"},
        {"subtree type", "a\n2\n1\nb\n0\nz\n2\n9\n"},
        {"value line missing", "a\n2\n1\nb\n2\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string file = dir.File("lines.txt");
        ASSERT_TRUE(TestSupport::WriteFileBytes(file, c.text));
        Node tree;
        // Stopping early still counts as success, so a true result does not mean that the whole
        // file was read.
        EXPECT_TRUE(tree.LoadFromFile(file));
        EXPECT_EQ(tree.GetValue("a").GetInt(), 1);
        // A record cut off after its type line leaves nothing behind, not even an empty entry.
        EXPECT_TRUE(TypesAt(tree, "b").empty());
        EXPECT_TRUE(TypesAt(tree, "z").empty());
    }
}

TEST_F(NodeFileTest, RecordsWithoutAPlaceOrNumberAreSkipped)
{
    // These records have their three lines, so the reader can drop one and go on to the next, up
    // to "z". Refused are "a/b", which runs through the integer a, the values "abc", "1 trailing"
    // and "0x10", which are not whole decimal numbers, and "nan". As in the registry form, "010"
    // is read as 10.
    const std::string file = dir.File("lines.txt");
    ASSERT_TRUE(TestSupport::WriteFileBytes(
        file, "a\n2\n1\na/b\n2\n5\nn\n2\nabc\nt\n2\n1 trailing\nh\n2\n0x10\nf\n1\nnan\nd\n2\n010\nz\n2\n9\n"));
    Node tree;
    ASSERT_TRUE(tree.LoadFromFile(file));
    EXPECT_EQ(tree.GetValue("a").GetInt(), 1);
    for (const char* refused : {"n", "t", "h", "f"})
        EXPECT_TRUE(TypesAt(tree, refused).empty()) << refused;
    EXPECT_EQ(tree.GetValue("d").GetInt(), 10);
    EXPECT_EQ(tree.GetValue("z").GetInt(), 9);
}

TEST_F(NodeFileTest, MissingFileFailsAndUnwritablePathFails)
{
    Node tree;
    EXPECT_FALSE(tree.LoadFromFile(dir.File("missing.txt")));
    // The folder does not exist, and saving does not create it.
    EXPECT_FALSE(tree.SaveToFile(dir.File("no such folder\\tree.txt")));
}
}
