/*
 * Runs small script blocks through a ScriptHost and compares the expanded text with what the host
 * functions should have printed. Block wraps code in the delimiters, host.Run expands the whole
 * text, and the returned string joins plain text with the output of the blocks. A failing block
 * does not fail Run: its report is looked up in the main log, behind a mark taken before the run.
 * The instruction budget, the effect file path and the main storage are set through free
 * functions, not through the host object. The last tests call CLuaState, CLuaMetaText and two text
 * helpers directly.
 */
#include "Effects/Scripting/LuaHost.h"
#include "ScriptHost.h"
#include "Storage/Storage.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

using TestSupport::LogMark;
using TestSupport::LogSince;

namespace
{
std::string Block(const std::string& code)
{
    return "<lua>" + code + "</lua>";
}

// ---------------------------------------------------------------- print

struct PrintCase
{
    const char* code;
    const char* expected;
};

class ScriptPrint : public testing::TestWithParam<PrintCase>
{
};

TEST_P(ScriptPrint, AppendsTextsWithoutSeparators)
{
    ScriptHost host;
    // The brackets lie outside the block, so an empty output shows as "[]" and cannot be mistaken
    // for a text that was lost altogether.
    EXPECT_EQ(GetParam().expected, host.Run("[" + Block(GetParam().code) + "]"));
}

// The doubled backslashes reach Lua as its own escapes, so Lua, not the C++ compiler, makes the
// line feeds. In 'a\\nb\\r\\nc' the first line feed gains its carriage return and the second
// already has one.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptPrint,
                         testing::Values(PrintCase{"print(1, 2)", "[12]"}, PrintCase{"print()", "[]"},
                                         PrintCase{"print('a') print('b')", "[ab]"},
                                         PrintCase{"print(1.5)", "[1.5]"},
                                         // Bare line feeds gain a carriage return; pairs stay single.
                                         PrintCase{"print('a\\nb\\r\\nc')", "[a\r\nb\r\nc]"},
                                         PrintCase{"print('\\n', '\\n')", "[\r\n\r\n]"}));

TEST(LuaPrintFailure, NilFailsTheBlockButKeepsEarlierOutput)
{
    ScriptHost host;
    const size_t mark = LogMark();
    // The nil error ends the first block before 'y' but keeps the 'x' printed before it. The plain
    // "|" and the second block are untouched, which gives "x|z".
    EXPECT_EQ("x|z", host.Run(Block("print('x') print(nil) print('y')") + "|" + Block("print('z')")));
    const std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("Error CLuaMetaText::Update in block:\n"));
    // The report quotes the code of the failing block, so the faulty script can be found from the
    // log alone.
    EXPECT_NE(std::string::npos, log.find("print('x') print(nil) print('y')\n"));
    EXPECT_NE(std::string::npos, log.find("Error message: incorrect argument\n"));
}

// Lua's stock print would write a table as its type and address; this one rejects it, and the
// block gives no output.
TEST(LuaPrintFailure, TableArgumentIsIncorrect)
{
    ScriptHost host;
    const size_t mark = LogMark();
    EXPECT_EQ("", host.Run(Block("print({})")));
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error message: incorrect argument\n"));
}

// ---------------------------------------------------------------- Variable

TEST(LuaVariable, ReadsStaticValuesAndReportsUnknownNames)
{
    ScriptHost host;
    int32_t channel = 3;
    int32_t negative = -7;
    // Three kinds of name are told apart: one with a value, one in the map whose pointer is null,
    // and one that is not in the map at all.
    const StaticVariableMap variables = {{"DiffuseTexCoordIndex", &channel}, {"Known", nullptr}, {"Neg", &negative}};
    VariableNameSet unresolved;
    EXPECT_EQ("3,0,0,-7",
              host.Run(Block("print(Variable.DiffuseTexCoordIndex, ',', Variable.Known, ',', Variable.Missing, ',', "
                             "Variable['Neg'])"),
                       variables, &unresolved));
    // Known with no value reads 0 but is not reported.
    EXPECT_EQ(VariableNameSet({"Missing"}), unresolved);
}

TEST(LuaVariable, NumberKeysAreNamesOtherKeysComeBack)
{
    ScriptHost host;
    VariableNameSet unresolved;
    // The number 7 is turned into the name "7", which is unknown, so it reads 0 and is reported.
    // The boolean is no name: the read gives the key itself back, hence "true", and nothing is
    // reported for it.
    EXPECT_EQ("0 true", host.Run(Block("print(Variable[7], ' ', tostring(Variable[true]))"), {}, &unresolved));
    EXPECT_EQ(VariableNameSet({"7"}), unresolved);
}

TEST(LuaVariable, TableStaysEmptySoEveryReadAsksTheHost)
{
    ScriptHost host;
    VariableNameSet unresolved;
    // Lua consults __index only for keys a table does not hold. If a read stored its result in
    // Variable, later reads would bypass the host, and pairs would count 1 instead of 0.
    EXPECT_EQ("0", host.Run(Block("local a = Variable.A local n = 0 for _ in pairs(Variable) do n = n + 1 end "
                                  "local b = Variable.A print(n)"),
                            {}, &unresolved));
    // A was read twice, but the set holds each name once.
    EXPECT_EQ(VariableNameSet({"A"}), unresolved);
}

TEST(LuaVariable, UnresolvedNamesStartEmptyInEveryRun)
{
    ScriptHost host;
    VariableNameSet unresolved;
    host.Run(Block("print(Variable.First)"), {}, &unresolved);
    // The same set is passed again without being cleared here, so it is the run itself that drops
    // "First".
    host.Run(Block("print(Variable.Second)"), {}, &unresolved);
    EXPECT_EQ(VariableNameSet({"Second"}), unresolved);
}

// ---------------------------------------------------------------- require

const char* const kCountingLibrary = "Loads = (Loads or 0) + 1\n"
                                     "function Greeting(n) return 'hello' .. n end\n";

TEST(LuaRequire, LoadsEachModuleOncePerRunAndAgainInTheNextRun)
{
    ScriptHost host;
    host.storage.Add("Greet.lua", kCountingLibrary);
    // The first block loads the library and prints 1. The second require finds it loaded, so Loads
    // stays 1 and Greeting(2) adds "hello2": together "11hello2". A second load within the run
    // would print 2.
    const std::string text = Block("require('Greet') print(Loads)") + Block("require('Greet') print(Loads, Greeting(2))");
    EXPECT_EQ("11hello2", host.Run(text));
    // The next run starts from a fresh state: the library runs again.
    EXPECT_EQ("11hello2", host.Run(text));
    // Two runs with two require calls each open the file twice, not four times.
    EXPECT_EQ(2, host.storage.GetOpenCount("Greet.lua"));
}

TEST(LuaRequire, TriesBothPatternsAndMatchesNamesAsExpressions)
{
    ScriptHost host;
    // "?.lua" finds both Greet.lua and GREETxLUA (the dot matches any
    // character, case is ignored); "?" finds the bare name as well.
    host.storage.Add("Greet.lua", "Loads = (Loads or 0) + 1");
    // Each file adds its own power of ten, so the sum tells which files ran and how often: 1 + 10
    // + 100 = 111.
    host.storage.Add("GREETxLUA", "Loads = (Loads or 0) + 10");
    host.storage.Add("Greet", "Loads = (Loads or 0) + 100");
    // The pattern has to match the whole name. If a match at the start were enough, this file
    // would add 1000.
    host.storage.Add("Greet.lua.old", "Loads = (Loads or 0) + 1000");
    EXPECT_EQ("111", host.Run(Block("require('Greet') print(Loads)")));
    // The list holds the expanded patterns, not the files found: GREETxLUA ran but is not in it.
    EXPECT_EQ(VariableNameSet({"Greet", "Greet.lua"}), GetRequiredFiles());
}

TEST(LuaRequire, SeveralArgumentsAndNoArguments)
{
    ScriptHost host;
    host.storage.Add("A.lua", "A = 1");
    host.storage.Add("B.lua", "B = 2");
    // An empty require is no error, and the next call loads both modules, so 1 + 2 prints 3.
    EXPECT_EQ("3", host.Run(Block("require() require('A', 'B') print(A + B)")));
}

TEST(LuaRequire, BrokenLibrariesAreLoggedAndTheRunGoesOn)
{
    ScriptHost host;
    host.storage.Add("Syntax.lua", "function (");
    host.storage.Add("Runtime.lua", "Before = 1 error('boom') After = 1");
    const size_t mark = LogMark();
    // Syntax.lua does not compile and Runtime.lua fails halfway, yet neither ends the calling
    // block. What ran before the error stays, so Before is 1 while After was never set. A module
    // without a file is passed over silently.
    EXPECT_EQ("1 nil",
              host.Run(Block("require('Syntax', 'Runtime', 'Absent') print(Before, ' ', tostring(After))")));
    const std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("Error LoadLuaLibraries in file 'Syntax.lua' = 1 \n"));
    EXPECT_NE(std::string::npos, log.find("Error LoadLuaLibraries in file 'Runtime.lua' = 1 \n"));
    // The report of a failed block would quote its code, which contains this name, so the check
    // also shows that the block itself did not fail.
    EXPECT_EQ(std::string::npos, log.find("Absent"));
}

TEST(LuaRequire, LibraryTextEndsAtItsFirstZeroByte)
{
    ScriptHost host;
    // The explicit length covers 9 characters of code, the zero byte and 16 characters behind it.
    // Built from the literal alone, the string would end at the zero and the test would show
    // nothing.
    host.storage.Add("Zero.lua", std::string("Value = 5\0 this is not Lua", 26));
    EXPECT_EQ("5", host.Run(Block("require('Zero') print(Value)")));
}

TEST(LuaRequire, ALibraryMayRequireAnotherAndCyclesEnd)
{
    ScriptHost host;
    host.storage.Add("Outer.lua", "require('Inner') Outer = Inner + 1");
    host.storage.Add("Inner.lua", "require('Outer') Inner = 1");
    // Outer counts as loaded before its code has finished, so the require inside Inner returns at
    // once instead of recursing. Inner then becomes 1 and Outer 2.
    EXPECT_EQ("2", host.Run(Block("require('Outer') print(Outer)")));
}

TEST(LuaRequire, NilArgumentIsIncorrect)
{
    ScriptHost host;
    const size_t mark = LogMark();
    // A module that cannot be found is skipped, but an argument that is not a name fails the whole
    // block.
    EXPECT_EQ("", host.Run(Block("require(nil)")));
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error message: incorrect argument\n"));
}

// The program's own resources, as the shipped effects find their libraries.
TEST(LuaRequire, FindsLibrariesInTheMainStoragesResources)
{
    ScriptHost host;
    // Points require at the program-wide storage instead of the host.storage that the other tests
    // fill.
    SetLuaMainStorage(Storage::CMainStorage::Instance());
    int32_t channel = 1;
    EXPECT_EQ("<TextureStageState State=\"TEXCOORDINDEX\" Value=\"1\"/>",
              host.Run(Block("require('EffTestLib') print(EffTestLib.TexCoordIndex(Variable.DiffuseTexCoordIndex))"),
                       {{"DiffuseTexCoordIndex", &channel}}));
}

// A C++ exception inside a host function must come back as a Lua error of the
// block: never through Lua's unwinding, never hanging, and the host stays usable.
TEST(LuaHostFunctions, CppExceptionBecomesABlockError)
{
    ScriptHost host;
    host.storage.Add("Lib.lua", "Lib = 1");
    host.storage.SetThrowOnList(true);
    const size_t mark = LogMark();
    // Text printed before the exception is kept, 'lost' is not reached, and the second block runs
    // normally.
    EXPECT_EQ("before|after",
              host.Run(Block("print('before') require('Lib') print('lost')") + "|" + Block("print('after')")));
    // The text of the exception follows a fixed prefix, so the log names the cause as well as the
    // kind of failure.
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error message: host function failed: listing failed\n"));

    // pcall inside the script sees it as an ordinary error.
    EXPECT_EQ("false", host.Run(Block("print(tostring(pcall(require, 'Lib')))")));

    host.storage.SetThrowOnList(false);
    // The same host loads the library now, so the two failed runs left nothing behind that blocks
    // it.
    EXPECT_EQ("1", host.Run(Block("require('Lib') print(Lib)")));
}

// ---------------------------------------------------------------- run time

class InstructionBudget
{
public:
    // The budget is set through a free function and would outlast the test, so the destructor puts
    // the former value back even when an assertion leaves the test early.
    explicit InstructionBudget(int64_t instructions) { SetLuaInstructionBudget(instructions); }
    ~InstructionBudget() { SetLuaInstructionBudget(m_previous); }
    // A copy would restore the old budget at its own end, while the original is still in scope.
    InstructionBudget(const InstructionBudget&) = delete;
    InstructionBudget& operator=(const InstructionBudget&) = delete;

private:
    // Member initialisers run before the constructor body, so this reads the budget before it is
    // changed. Read any later, it would hold the test's own value, and nothing would be restored.
    int64_t m_previous = GetLuaInstructionBudget();
};

TEST(LuaRunTime, EndlessBlockFailsAndTheNextBlockRuns)
{
    ScriptHost host;
    InstructionBudget budget(1000000);
    const size_t mark = LogMark();
    // The stop arrives as an ordinary block error: the 'a' printed before the loop stays, and the
    // next block still runs.
    EXPECT_EQ("a|b", host.Run("<lua>print('a') while true do end</lua>|<lua>print('b')</lua>"));
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error message: script ran too long\n"));
}

TEST(LuaRunTime, EndlessLibraryIsStoppedAndLogged)
{
    ScriptHost host;
    host.storage.Add("Spin.lua", "while true do end");
    InstructionBudget budget(1000000);
    const size_t mark = LogMark();
    // The expanded text is not looked at; that the call returns and the log names the library is
    // the whole check.
    host.Run(Block("require('Spin')"));
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error LoadLuaLibraries in file 'Spin.lua' = 1 \n"));
}

TEST(LuaRunTime, EveryBlockGetsTheWholeBudget)
{
    ScriptHost host;
    InstructionBudget budget(2000000);
    // Each block needs about half the budget; together they need more.
    const std::string block = Block("Sum = 0 for i = 1, 250000 do Sum = Sum + 1 end print(Sum, ';')");
    // A pass of the loop takes about four instructions, so a block needs about 1,000,000 of the
    // 2,000,000 allowed and three need about 3,000,000. A budget shared by the run would stop a
    // later block.
    EXPECT_EQ("250000;250000;250000;", host.Run(block + block + block));
}

TEST(LuaRunTime, DefaultBudgetLeavesRoomForRealScripts)
{
    ScriptHost host;
    // No budget is set here, so the default applies. The sum is 100000 * 100001 / 2 = 5000050000,
    // and '%d' prints all its digits whatever the default number format is.
    EXPECT_EQ("5000050000", host.Run(Block("local s = 0 for i = 1, 100000 do s = s + i end print(string.format('%d', s))")));
}

// ---------------------------------------------------------------- PrintToLog

TEST(LuaPrintToLog, OneLinePerArgumentWithPathAndBlockIndex)
{
    ScriptHost host;
    SetLuaEffectFilePath("Effects\\Fx.xml");
    const size_t mark = LogMark();
    // Blocks count from 0 and empty ones count too, so the third block logs with index 2.
    host.Run(Block("") + Block("") + Block("PrintToLog('first', 2)"));
    const std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("Effects\\Fx.xml(2) - first \n"));
    EXPECT_NE(std::string::npos, log.find("Effects\\Fx.xml(2) - 2 \n"));
}

TEST(LuaPrintToLog, LogsArgumentsBeforeAnIncorrectOne)
{
    ScriptHost host;
    SetLuaEffectFilePath("P.xml");
    const size_t mark = LogMark();
    host.Run(Block("PrintToLog('kept', {}, 'dropped')"));
    const std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("P.xml(0) - kept \n"));
    // The space before the line feed matters: the error report quotes the block's code, which
    // contains 'dropped' followed by a quote. Only a line logged by PrintToLog ends in "dropped"
    // and a space.
    EXPECT_EQ(std::string::npos, log.find("dropped \n"));
    EXPECT_NE(std::string::npos, log.find("Error message: incorrect argument\n"));
}

// ---------------------------------------------------------------- libraries

struct GlobalCase
{
    const char* expression;
    const char* type;
};

class LuaLibraries : public testing::TestWithParam<GlobalCase>
{
};

TEST_P(LuaLibraries, OnlyTheHarmlessFunctionsAreThere)
{
    ScriptHost host;
    // An absent field of an existing table gives "nil". If the table itself were missing, indexing
    // it would fail the block and give an empty text, so the os cases also show that os is there.
    EXPECT_EQ(GetParam().type, host.Run(Block(std::string("print(type(") + GetParam().expression + "))")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LuaLibraries,
    testing::Values(
        // Programs, files, the environment and the process stay out of reach.
        GlobalCase{"os.execute", "nil"}, GlobalCase{"os.remove", "nil"}, GlobalCase{"os.rename", "nil"},
        GlobalCase{"os.exit", "nil"}, GlobalCase{"os.getenv", "nil"}, GlobalCase{"dofile", "nil"},
        GlobalCase{"loadfile", "nil"}, GlobalCase{"io", "nil"}, GlobalCase{"package", "nil"},
        // What scripts use stays.
        GlobalCase{"os.time", "function"}, GlobalCase{"os.clock", "function"}, GlobalCase{"os.date", "function"},
        GlobalCase{"string.format", "function"}, GlobalCase{"table.concat", "function"},
        GlobalCase{"math.floor", "function"}, GlobalCase{"tostring", "function"}, GlobalCase{"Variable", "table"},
        GlobalCase{"__variable_index", "function"}, GlobalCase{"require", "function"},
        GlobalCase{"PrintToLog", "function"}));

TEST(LuaState, ResetForgetsGlobalsButKeepsHostFunctions)
{
    ScriptHost host;
    host.Run(Block("Leftover = 1"));
    // The print in this second run works although the state was reset, so the host functions were
    // registered again.
    EXPECT_EQ("nil", host.Run(Block("print(tostring(Leftover))")));
}

TEST(LuaState, TextWithoutBlocksLeavesTheStateAlone)
{
    ScriptHost host;
    host.Run(Block("Leftover = 'kept'"));
    lua_State* before = host.Lua().GetState();
    EXPECT_EQ("plain text", host.Run("plain text"));
    // The pointer is used below, so a state that was replaced has to end the test here. Equal
    // addresses alone prove little, as a new state could reuse the old one's memory; hence the
    // look at Leftover.
    ASSERT_EQ(before, host.Lua().GetState());
    lua_getglobal(before, "Leftover");
    EXPECT_STREQ("kept", lua_tostring(before, -1));
    // lua_getglobal pushed one value; popping it leaves the stack as it was found.
    lua_pop(before, 1);
}

TEST(LuaState, RegisterSetsTheGlobalAndResetKeepsIt)
{
    CLuaState lua;
    lua.Register(LuaPrint, "emit");
    // Reset has to register 'emit' again by itself; a state that knew only its built-in names
    // would fail the block.
    lua.Reset();
    CLuaMetaText text;
    text.SetLuaState(&lua);
    const std::string source = Block("emit('x')");
    text.SetText(source.data(), source.size());
    text.Parse();
    text.Update({});
    EXPECT_EQ("x", text.GetExpandedText());
}

// ---------------------------------------------------------------- text helpers

TEST(LuaTextHelpers, ExpandRequirePatternReplacesEveryMark)
{
    EXPECT_EQ("Bump.lua", ExpandRequirePattern("?.lua", "Bump"));
    EXPECT_EQ("Bump", ExpandRequirePattern("?", "Bump"));
    EXPECT_EQ("lib/Bump/Bump.lua", ExpandRequirePattern("lib/?/?.lua", "Bump"));
    // A pattern without a mark comes back unchanged, whatever the module is called.
    EXPECT_EQ("fixed", ExpandRequirePattern("fixed", "Bump"));
}

TEST(LuaTextHelpers, ConvertToCRLF)
{
    EXPECT_EQ("", ConvertToCRLF(""));
    EXPECT_EQ("\r\n", ConvertToCRLF("\n"));
    EXPECT_EQ("a\r\nb", ConvertToCRLF("a\nb"));
    EXPECT_EQ("a\r\nb", ConvertToCRLF("a\r\nb"));
    EXPECT_EQ("\r\n\r\n", ConvertToCRLF("\n\n"));
    // Only the character right before a line feed decides. Here it is a carriage return, so
    // nothing is added, and the extra one in front stays.
    EXPECT_EQ("\r\r\n", ConvertToCRLF("\r\r\n"));
    // A carriage return without a line feed is not completed to a pair.
    EXPECT_EQ("a\r", ConvertToCRLF("a\r"));
}
}
