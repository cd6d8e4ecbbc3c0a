/*
 * Checks how CLuaMetaText splits a text into plain pieces and script blocks, and how Update turns
 * them back into one expanded text. Parsing is tested without a script state: Parsed builds the
 * object, Pieces flattens it, and a regular expression serves as a second opinion on short texts.
 * The Update tests go through ScriptHost, which keeps the text object in metaText for inspection
 * after the run. The last group drives UpdateUntilResolved, where a callback supplies values for
 * unknown variables between runs until none is left or a bound is reached.
 */
#include "Effects/Scripting/LuaMetaText.h"
#include "ScriptHost.h"

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <string>
#include <vector>

using TestSupport::LogMark;
using TestSupport::LogSince;

namespace
{
// A flat view of a parsed text: "P:" plain pieces and "B:" block codes in
// document order.
std::vector<std::string> Pieces(const CLuaMetaText& text)
{
    std::vector<std::string> pieces;
    // Blocks and plain pieces live in two separate lists; only the order entries tell how they
    // interleave, each with a flag for the list and an index into it.
    for (const CLuaMetaText::OrderEntry& entry : text.GetOrder())
    {
        if (entry.isBlock)
            pieces.push_back("B:" + text.GetBlocks()[entry.index].code);
        else
            pieces.push_back("P:" + text.GetPlainPieces()[entry.index]);
    }
    return pieces;
}

CLuaMetaText Parsed(const std::string& source, const char* open = "<lua>", const char* close = "</lua>")
{
    // Delimiters and source have to be set before Parse. No script state is attached, so the
    // result is split but not expanded.
    CLuaMetaText text;
    text.SetDelimiters(open, close);
    text.SetText(source.data(), source.size());
    text.Parse();
    return text;
}

// The split as the regular expression "(open)([\s\S]*?)(close)" makes it;
// only fit for short texts.
std::vector<std::string> ReferencePieces(const std::string& source)
{
    // The dot does not match line breaks in this grammar, hence the class [\s\S]. The lazy *?
    // stops at the nearest close delimiter; a greedy one would swallow everything up to the last.
    static const std::regex expression("(<lua>)([\\s\\S]*?)(</lua>)", std::regex::ECMAScript);
    std::vector<std::string> pieces;
    size_t position = 0;
    for (auto match = std::sregex_iterator(source.begin(), source.end(), expression); match != std::sregex_iterator();
         ++match)
    {
        const size_t begin = static_cast<size_t>(match->position(0));
        // No empty plain piece is made between adjacent blocks or before a block at the very
        // start; the parser has to leave them out as well.
        if (begin > position)
            pieces.push_back("P:" + source.substr(position, begin - position));
        pieces.push_back("B:" + match->str(2));
        // Goes on behind the close delimiter, so neither delimiter shows up in a plain piece.
        position = begin + static_cast<size_t>(match->length(0));
    }
    if (position < source.size())
        pieces.push_back("P:" + source.substr(position));
    return pieces;
}

struct ParseCase
{
    const char* source;
    std::vector<std::string> expected;
};

class MetaTextParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(MetaTextParse, SplitsAsTheRegularExpressionDoes)
{
    const std::string source = GetParam().source;
    const CLuaMetaText text = Parsed(source);
    EXPECT_EQ(GetParam().expected, Pieces(text));
    // The written list guards against a mistake shared by parser and expression, and the
    // expression against a slip in the list.
    EXPECT_EQ(ReferencePieces(source), Pieces(text));
    EXPECT_EQ(!text.GetBlocks().empty(), text.HasBlocks());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetaTextParse,
    testing::Values(ParseCase{"", {}}, ParseCase{"no blocks", {"P:no blocks"}},
                    ParseCase{"A<lua>print('x')</lua>B<lua></lua>C",
                              {"P:A", "B:print('x')", "P:B", "B:", "P:C"}},
                    // Back to back, at the very start and at the very end.
                    ParseCase{"<lua>1</lua><lua>2</lua>", {"B:1", "B:2"}},
                    // The nearest close delimiter ends a block.
                    ParseCase{"<lua>a</lua>b</lua>", {"B:a", "P:b</lua>"}},
                    // A second open delimiter inside a block is code.
                    ParseCase{"x<lua>a<lua>b</lua>y", {"P:x", "B:a<lua>b", "P:y"}},
                    // An unclosed block is plain text.
                    ParseCase{"x<lua>a</lua>y<lua>open", {"P:x", "B:a", "P:y<lua>open"}},
                    ParseCase{"</lua><lua>", {"P:</lua><lua>"}},
                    ParseCase{"<lua>line1\r\nline2\n</lua>", {"B:line1\r\nline2\n"}},
                    // Delimiters are case-sensitive.
                    ParseCase{"<LUA>x</LUA>", {"P:<LUA>x</LUA>"}}));

TEST(MetaTextParseDelimiters, OtherDelimitersAreTakenLiterally)
{
    EXPECT_EQ(std::vector<std::string>({"P:a", "B:x", "P:b"}), Pieces(Parsed("a[[x]]b", "[[", "]]")));
    // Brackets, stars and dots have a meaning in regular expressions. Here they must be searched
    // for as they stand, so the dot stays in the plain piece "a.".
    EXPECT_EQ(std::vector<std::string>({"P:a.", "B:x", "P:b"}), Pieces(Parsed("a.(*x*)b", "(*", "*)")));
}

TEST(MetaTextParseDelimiters, EmptyDelimitersDoNotLoop)
{
    // An empty close delimiter is found right behind the open one, which gives an empty block and
    // leaves "abc" plain. An empty open delimiter starts no block at all; otherwise the search
    // could match at the same place for ever.
    EXPECT_EQ(std::vector<std::string>({"B:", "P:abc"}), Pieces(Parsed("<lua>abc", "<lua>", "")));
    EXPECT_EQ(std::vector<std::string>({"P:abc"}), Pieces(Parsed("abc", "", "")));
}

TEST(MetaTextParse, ParsingAgainStartsOver)
{
    CLuaMetaText text = Parsed("a<lua>1</lua>b");
    // Parse has to clear its lists first; appending would leave six pieces instead of three.
    text.Parse();
    EXPECT_EQ(std::vector<std::string>({"P:a", "B:1", "P:b"}), Pieces(text));
}

// Long texts: what makes a regular-expression split overflow its stack.
TEST(MetaTextParseLong, LongBlocksAndPlainPieces)
{
    const std::string code(2000000, ' ');
    const std::string plain(2000000, 'p');
    const CLuaMetaText text = Parsed(plain + "<lua>" + code + "</lua>" + plain);
    ASSERT_EQ(3u, text.GetOrder().size());
    EXPECT_EQ(code, text.GetBlocks()[0].code);
    // The plain list does not count the block, so the text behind it has index 1 there, though it
    // is third in the order.
    EXPECT_EQ(plain, text.GetPlainPieces()[1]);
}

TEST(MetaTextParseLong, ManyBlocks)
{
    std::string source;
    // Each round adds one plain "x" and one block, and the text ends with a block, so both lists
    // reach exactly 50000.
    for (int i = 0; i < 50000; ++i)
        source += "x<lua>print(" + std::to_string(i) + ")</lua>";
    const CLuaMetaText text = Parsed(source);
    ASSERT_EQ(50000u, text.GetBlocks().size());
    EXPECT_EQ(50000u, text.GetPlainPieces().size());
    EXPECT_EQ("print(49999)", text.GetBlocks().back().code);
}

TEST(MetaTextUpdateLong, LongBlockRunsAndPrints)
{
    ScriptHost host;
    const std::string literal(300000, 'q');
    // The first half of the output comes from a long literal in the code, the second from a short
    // call with a long result, so both long code and long output are covered: 600000 characters.
    const std::string expanded = host.Run("<lua>print('" + literal + "') print(string.rep('r', 300000))</lua>");
    EXPECT_EQ(literal + std::string(300000, 'r'), expanded);
}

// ---------------------------------------------------------------- Update

TEST(MetaTextUpdate, JoinsPlainPiecesAndBlockOutputs)
{
    ScriptHost host;
    EXPECT_EQ("AxBC", host.Run("A<lua>print('x')</lua>B<lua></lua>C"));
    EXPECT_TRUE(host.metaText.IsExpanded());
    // Each block also keeps its own output, apart from the joined text.
    EXPECT_EQ("x", host.metaText.GetBlocks()[0].output);
}

TEST(MetaTextUpdate, TextWithoutBlocksExpandsToItself)
{
    ScriptHost host;
    EXPECT_EQ("<Effect/>\n", host.Run("<Effect/>\n"));
    // The mark says that expansion is done, not that a script ran.
    EXPECT_TRUE(host.metaText.IsExpanded());
}

TEST(MetaTextUpdate, BlocksOfOneRunShareTheirGlobals)
{
    ScriptHost host;
    // The state is reset between runs, not between blocks, so a function defined in the first
    // block can be called in the second: Twice(3) prints 6.
    EXPECT_EQ("6", host.Run("<lua>function Twice(n) return n * 2 end</lua><lua>print(Twice(3))</lua>"));
}

TEST(MetaTextUpdate, BlockThatDoesNotCompileLeavesTheOthers)
{
    ScriptHost host;
    const size_t mark = LogMark();
    // The middle block lacks its closing parenthesis. The brackets around it show that it gives
    // nothing while its neighbours run.
    EXPECT_EQ("a[]b", host.Run("<lua>print('a')</lua>[<lua>print('x'</lua>]<lua>print('b')</lua>"));
    const std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("Error CLuaMetaText::Update in block:\n"));
    EXPECT_NE(std::string::npos, log.find("print('x'\n"));
    // Only the prefix is compared, because the wording after it comes from Lua's compiler.
    EXPECT_NE(std::string::npos, log.find("Error message: "));
}

TEST(MetaTextUpdate, NonTextErrorValueIsStillLogged)
{
    ScriptHost host;
    const size_t mark = LogMark();
    // Lua cannot convert a table to a text, so there is no message to log, and a fixed phrase
    // takes its place.
    EXPECT_EQ("", host.Run("<lua>error({})</lua>"));
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error message: (error value is not a text)\n"));
}

TEST(MetaTextUpdate, ChangesClearTheExpandedMark)
{
    ScriptHost host;
    host.Run("<lua>print(1)</lua>");
    host.metaText.ClearExpanded();
    EXPECT_FALSE(host.metaText.IsExpanded());
    EXPECT_EQ("", host.metaText.GetExpandedText());

    // Every check needs a fresh run first; without it the mark would still be clear from the step
    // before, and the check would pass for the wrong reason.
    host.Run("<lua>print(1)</lua>");
    host.metaText.SetDelimiters("<lua>", "</lua>");
    EXPECT_FALSE(host.metaText.IsExpanded());

    host.Run("<lua>print(1)</lua>");
    // A null pointer with length 0 is accepted as an empty source.
    host.metaText.SetText(nullptr, 0);
    EXPECT_FALSE(host.metaText.IsExpanded());
    EXPECT_EQ("", host.metaText.GetSource());
}

TEST(MetaTextUpdate, SetsTheBlockIndexForEachBlock)
{
    ScriptHost host;
    host.Run("<lua></lua><lua></lua><lua>print(1)</lua>");
    // The index is not reset after the run: it stays at the last block, the third one counted from
    // 0.
    EXPECT_EQ(2, GetLuaBlockIndex());
}

TEST(MetaTextUpdate, WithoutAHostBlocksGiveNothing)
{
    CLuaMetaText text = Parsed("a<lua>print('x')</lua>b");
    // No state was attached, so the block is passed over with empty output instead of being an
    // error.
    text.Update({});
    EXPECT_EQ("ab", text.GetExpandedText());
    EXPECT_TRUE(text.IsExpanded());
}

TEST(MetaTextCopy, CopiesPiecesOrderAndHost)
{
    ScriptHost host;
    host.Run("a<lua>print('x')</lua>b");
    const CLuaMetaText copy(host.metaText);
    // The copy points to the same script state and does not own one, so the host has to outlive
    // it.
    EXPECT_EQ(&host.Lua(), copy.GetLuaState());
    EXPECT_EQ(Pieces(host.metaText), Pieces(copy));
    EXPECT_EQ("axb", copy.GetExpandedText());
    EXPECT_TRUE(copy.IsExpanded());
}

// ---------------------------------------------------------------- re-runs

// Stable storage for resolved values, as a material keeps its named values.
struct Resolver
{
    StaticVariableMap table;
    // The table keeps pointers to these values. A deque leaves its elements in place when it grows
    // at the end; a vector could move them and leave the pointers dangling.
    std::deque<int32_t> values;
    int32_t valueForNewNames;
    std::vector<std::string> resolved;

    void operator()(const std::string& name)
    {
        resolved.push_back(name);
        values.push_back(valueForNewNames);
        table[name] = &values.back();
    }
};

TEST(MetaTextReruns, RunsAgainUntilEveryNameIsKnown)
{
    ScriptHost host;
    const std::string source = "<lua>print(Variable.B + Variable.A)</lua>";
    host.metaText.SetText(source.data(), source.size());
    host.metaText.Parse();
    Resolver resolver{{}, {}, 4, {}};
    // The first run reads both names as 0 and reports them. Each gets the value 4, so the second
    // run prints 4 + 4 = 8 and asks for nothing new.
    EXPECT_TRUE(host.metaText.UpdateUntilResolved(resolver.table, [&](const std::string& n) { resolver(n); }));
    EXPECT_EQ("8", host.metaText.GetExpandedText());
    // Names come in byte order.
    EXPECT_EQ(std::vector<std::string>({"A", "B"}), resolver.resolved);
}

TEST(MetaTextReruns, ScriptThatKeepsAskingIsStoppedAtTheBound)
{
    ScriptHost host;
    // Every resolved name makes the script ask for one more.
    const std::string source = "<lua>local i = 0 while Variable['V' .. i] ~= 0 do i = i + 1 end print(i)</lua>";
    host.metaText.SetText(source.data(), source.size());
    host.metaText.Parse();
    // The value has to be non-zero: the loop in the script ends at the first variable that reads
    // 0.
    Resolver resolver{{}, {}, 1, {}};
    const size_t mark = LogMark();
    // The first run stops at V0, the second, which knows V0, at V1, and so on. Five runs therefore
    // resolve V0 to V4, and a sixth would ask for V5.
    EXPECT_FALSE(host.metaText.UpdateUntilResolved(resolver.table, [&](const std::string& n) { resolver(n); }, 5));
    EXPECT_EQ(5u, resolver.resolved.size());
    // Giving up still leaves the result of the last run in place.
    EXPECT_TRUE(host.metaText.IsExpanded());
    EXPECT_NE(std::string::npos, LogSince(mark).find("still read unknown variables after 5 runs"));
}

TEST(MetaTextReruns, ResolverThatAddsNothingIsStoppedToo)
{
    ScriptHost host;
    const std::string source = "<lua>print(Variable.Never)</lua>";
    host.metaText.SetText(source.data(), source.size());
    host.metaText.Parse();
    StaticVariableMap table;
    int calls = 0;
    EXPECT_FALSE(host.metaText.UpdateUntilResolved(table, [&](const std::string&) { ++calls; }));
    // The name never enters the table, so it is reported once per run, and the number of calls
    // equals the default bound.
    EXPECT_EQ(CLuaMetaText::kMaxRuns, calls);
}
}
