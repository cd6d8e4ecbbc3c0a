// The log: time stamps, LogPrintf, the formatting helpers, the log file (held
// text, other writers of the file, the folders it may go to, the line budget)
// and the forwarding log.
//
// Index of this file:
//   time stamps
//   LogPrintf
//   formatting
//   CLogFile
//   CExternLog
#include "Utils/Log.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char kWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";

SYSTEMTIME TimeOfDay(WORD hour, WORD minute, WORD second, WORD milliseconds)
{
    SYSTEMTIME time = {};
    time.wYear = 2024;
    time.wMonth = 3;
    time.wDay = 9;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = milliseconds;
    return time;
}

struct StampResult
{
    std::string text;
    bool endsWithNewline;
};

StampResult Stamp(const std::string& text, bool atLineStart, const SYSTEMTIME& time)
{
    std::vector<char> buffer(kLogBufferSize, '\0');
    text.copy(buffer.data(), kLogTextLimit);
    const bool endsWithNewline = InsertLogTimestamps(buffer.data(), atLineStart, time);
    return {buffer.data(), endsWithNewline};
}

// LogPrintf stamps with the wall clock: replace each stamp by a marker.
std::string Unstamp(const std::string& text)
{
    static const std::regex stamp("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - ");
    return std::regex_replace(text, stamp, "[T]");
}

// Keeps each text handed to Write apart.
class RecordingLog : public CLog
{
public:
    bool Write(const char* text) override
    {
        texts.emplace_back(text);
        return true;
    }

    std::vector<std::string> texts;
};

// The log file is a text-mode stream: its lines end in CR LF.
std::string WithCrLf(const std::string& text)
{
    std::string converted;
    for (char c : text)
        converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return converted;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int FormatWith(VsnprintfFunction primitive, char* buffer, std::size_t limit, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatBounded(buffer, limit, format, args, primitive);
    va_end(args);
    return result;
}

int MsvcrtVsnprintf(char* buffer, std::size_t count, const char* format, va_list args)
{
    return _vsnprintf(buffer, count, format, args);
}

int C99Vsnprintf(char* buffer, std::size_t count, const char* format, va_list args)
{
    return std::vsnprintf(buffer, count, format, args);
}
} // namespace

// ---------------------------------------------------------------- time stamps

struct StampCase
{
    const char* name;
    const char* text;
    bool atLineStart;
    const char* expected; // S marks a stamp
    bool endsWithNewline;
};

class InsertLogTimestampsTest : public testing::TestWithParam<StampCase>
{
};

TEST_P(InsertLogTimestampsTest, StampsEveryLineStart)
{
    const StampCase& c = GetParam();
    const std::string stamp = "14:03:07:0045 - ";
    std::string expected;
    for (const char* p = c.expected; *p; ++p)
        expected += *p == 'S' ? stamp : std::string(1, *p);

    const StampResult result = Stamp(c.text, c.atLineStart, TimeOfDay(14, 3, 7, 45));
    EXPECT_EQ(result.text, expected);
    EXPECT_EQ(result.endsWithNewline, c.endsWithNewline);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertLogTimestampsTest,
    testing::Values(StampCase{"TwoLines", "a\nb\n", true, "Sa\nSb\n", true},
                    StampCase{"NoNewline", "a", true, "Sa", false},
                    StampCase{"NewlineAlone", "\n", true, "S\n", true},
                    StampCase{"EmptyAtLineStart", "", true, "S", false},
                    StampCase{"EmptyLineBetween", "a\n\nb", true, "Sa\nS\nSb", false},
                    StampCase{"MidLine", "a\nb", false, "a\nSb", false},
                    StampCase{"MidLineEndingLine", "a\n", false, "a\n", true},
                    StampCase{"EmptyMidLine", "", false, "", false}),
    [](const testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

TEST(InsertLogTimestamps, PadsEveryField)
{
    EXPECT_EQ(Stamp("x", true, TimeOfDay(9, 8, 7, 5)).text, "09:08:07:0005 - x");
    EXPECT_EQ(Stamp("x", true, TimeOfDay(0, 0, 0, 0)).text, "00:00:00:0000 - x");
    EXPECT_EQ(Stamp("x", true, TimeOfDay(23, 59, 59, 999)).text, "23:59:59:0999 - x");
}

TEST(InsertLogTimestamps, CutsTheStampedTextToTheLimit)
{
    const std::string lines = std::string(kLogTextLimit - 1, 'a') + "\n";
    const StampResult result = Stamp(lines, true, TimeOfDay(1, 2, 3, 4));
    ASSERT_EQ(result.text.size(), kLogTextLimit);
    EXPECT_EQ(result.text.substr(0, 16), "01:02:03:0004 - ");
    EXPECT_EQ(result.text.find_first_not_of('a', 16), std::string::npos);
    // The result describes the text before the cut.
    EXPECT_TRUE(result.endsWithNewline);
}

// ---------------------------------------------------------------- LogPrintf

TEST(LogPrintf, StampsOnlyAtLineStarts)
{
    RecordingLog log;
    EXPECT_TRUE(log.IsAtLineStart());

    LogPrintf(log, "first %d", 1);
    EXPECT_FALSE(log.IsAtLineStart());
    LogPrintf(log, " and second\n");
    EXPECT_TRUE(log.IsAtLineStart());
    LogPrintf(log, "%s\n%s\n", "x", "y");

    ASSERT_EQ(log.texts.size(), 3u);
    EXPECT_EQ(Unstamp(log.texts[0]), "[T]first 1");
    EXPECT_EQ(log.texts[1], " and second\n");
    EXPECT_EQ(Unstamp(log.texts[2]), "[T]x\n[T]y\n");
    EXPECT_TRUE(log.IsAtLineStart());
}

TEST(LogPrintf, EmptyTextWritesTheStampAlone)
{
    RecordingLog log;
    LogPrintf(log, "%s", "");
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(Unstamp(log.texts[0]), "[T]");
    EXPECT_FALSE(log.IsAtLineStart());
}

TEST(LogPrintf, KeepsTheLineStateOfEachLogApart)
{
    RecordingLog first;
    RecordingLog second;
    LogPrintf(first, "open");
    LogPrintf(second, "line\n");
    LogPrintf(first, " end\n");
    EXPECT_EQ(first.texts[1], " end\n");
    EXPECT_TRUE(first.IsAtLineStart());
    EXPECT_TRUE(second.IsAtLineStart());
}

class LogPrintfLengthTest : public testing::TestWithParam<std::size_t>
{
};

// Mid-line no stamp is added, so the written text is the formatted text.
TEST_P(LogPrintfLengthTest, CutsLongTextsInsteadOfDroppingThem)
{
    const std::size_t length = GetParam();
    RecordingLog log;
    LogPrintf(log, "x");
    LogPrintf(log, "%s", std::string(length, 'b').c_str());

    ASSERT_EQ(log.texts.size(), 2u);
    const std::size_t kept = length < kLogTextLimit ? length : kLogTextLimit;
    EXPECT_EQ(log.texts[1], std::string(kept, 'b'));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, LogPrintfLengthTest,
                         testing::Values(kLogTextLimit - 1, kLogTextLimit, kLogTextLimit + 1, 20000));

TEST(LogPrintf, CutsAgainAfterStamping)
{
    RecordingLog log;
    LogPrintf(log, "%s", std::string(20000, 'c').c_str());
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    ASSERT_EQ(text.size(), kLogTextLimit);
    EXPECT_EQ(Unstamp(text), "[T]" + std::string(kLogTextLimit - 16, 'c'));
}

TEST(LogPrintf, SerialisesConcurrentCallers)
{
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    CLogFile log;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            // Long lines widen the window in which unguarded callers would
            // overwrite each other's text.
            const std::string payload(600, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                LogPrintf(log, "thread %d line %d %s\n", t, i, payload.c_str());
        });
    for (std::thread& thread : threads)
        thread.join();

    std::istringstream lines(log.GetText());
    const std::regex pattern("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - thread ([0-9]) line ([0-9]+) ([a-z]+)");
    std::vector<int> nextLine(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        const int thread = std::stoi(match[1]);
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(std::stoi(match[2]), nextLine[thread]++);
        ASSERT_EQ(match[3].str(), std::string(600, static_cast<char>('a' + thread)));
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// ---------------------------------------------------------------- formatting

struct FormatBoundedCase
{
    const char* name;
    VsnprintfFunction primitive;
};

class FormatBoundedTest : public testing::TestWithParam<FormatBoundedCase>
{
};

// The same answers whatever the flavour of the C runtime's formatter.
TEST_P(FormatBoundedTest, GivesVsnprintfAnswersWithAnyPrimitive)
{
    constexpr std::size_t kLimit = 8;
    constexpr std::size_t kGuard = 8;
    for (std::size_t length = 0; length <= kLimit + 3; ++length)
    {
        SCOPED_TRACE(length);
        char buffer[kLimit + 1 + kGuard];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        const std::string text(length, 'z');

        const int result = FormatWith(GetParam().primitive, buffer, kLimit, "%s", text.c_str());

        EXPECT_EQ(result, length <= kLimit ? static_cast<int>(length) : -1);
        EXPECT_EQ(std::string(buffer), text.substr(0, kLimit));
        EXPECT_EQ(std::string(buffer + kLimit + 1, kGuard), std::string(kGuard, '#'));
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, FormatBoundedTest,
                         testing::Values(FormatBoundedCase{"Msvcrt", &MsvcrtVsnprintf},
                                         FormatBoundedCase{"C99", &C99Vsnprintf}),
                         [](const testing::TestParamInfo<FormatBoundedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FormatString, FormatsArguments)
{
    EXPECT_EQ(FormatString("%s %03d %.2f", "n", 7, 1.5), "n 007 1.50");
    EXPECT_EQ(FormatString("%s", ""), "");
}

TEST(FormatString, ReturnsWholeTextsUpToTheLimitAndNothingBeyond)
{
    const std::string fits(kFormatStringLimit, 'f');
    EXPECT_EQ(FormatString("%s", fits.c_str()), fits);
    EXPECT_EQ(FormatString("%s!", fits.c_str()), "");
    EXPECT_EQ(FormatString("%s", std::string(10000, 'f').c_str()), "");
}

TEST(FormatToRotatingBuffer, KeepsTextsForTenCalls)
{
    std::vector<char*> buffers;
    for (int i = 0; i < 10; ++i)
        buffers.push_back(FormatToRotatingBuffer("text %d", i));

    EXPECT_EQ(std::set<char*>(buffers.begin(), buffers.end()).size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(buffers[i], ("text " + std::to_string(i)).c_str());

    EXPECT_EQ(FormatToRotatingBuffer("again"), buffers[0]);
    EXPECT_STREQ(buffers[1], "text 1");
}

TEST(FormatToRotatingBuffer, CutsLongTexts)
{
    const char* text = FormatToRotatingBuffer("%s", std::string(20000, 'r').c_str());
    EXPECT_EQ(std::string(text), std::string(kLogTextLimit, 'r'));
}

// ---------------------------------------------------------------- CLogFile

class LogFileTest : public testing::Test
{
protected:
    std::string Path(const char* name) const { return m_dir.File(name); }

    TestSupport::ScopedTempDir m_dir;
};

// What was logged while no file was open reaches the next file that opens,
// and only that one.
TEST_F(LogFileTest, TextsWithoutAFileReachTheNextFileThatOpens)
{
    CLogFile log;
    log.Write("early\n");
    ASSERT_TRUE(log.Open(Path("run.log")));
    log.Write("late\n");

    EXPECT_EQ(log.GetText(), "early\nlate\n");
    // Each write is flushed at once: the file is complete while still open.
    EXPECT_EQ(ReadFile(Path("run.log")), WithCrLf("early\nlate\n"));
    EXPECT_EQ(log.GetName(), Path("run.log"));

    log.Close();
    log.Write("between\n");
    ASSERT_TRUE(log.Open(Path("next.log")));
    log.Write("last\n");
    EXPECT_EQ(ReadFile(Path("next.log")), WithCrLf("between\nlast\n"));
    EXPECT_EQ(ReadFile(Path("run.log")), WithCrLf("early\nlate\n"));
}

// However long the start was, the file gets only its latest lines, whole.
TEST_F(LogFileTest, TheHeldTextAFileGetsIsBounded)
{
    CLogFile log;
    const std::string line = std::string(99, 'x') + "\n";
    for (std::size_t written = 0; written < 3 * kLogHeldTextLimit; written += line.size())
        log.Write(line.c_str());
    log.Write("newest\n");
    ASSERT_TRUE(log.Open(Path("run.log")));
    log.Close();

    const std::string text = ReadFile(Path("run.log"));
    const std::string cut = WithCrLf("(earlier lines of this run are left out)\n");
    ASSERT_EQ(text.substr(0, cut.size()), cut);
    const std::string held = text.substr(cut.size());
    EXPECT_LE(held.size(), kLogHeldTextLimit + kLogHeldTextLimit / line.size() + 1) << "CR LF line ends";
    EXPECT_GE(held.size(), kLogHeldTextLimit - line.size());
    EXPECT_EQ(held.substr(0, line.size() + 1), WithCrLf(line)) << "starts with a whole line";
    EXPECT_EQ(held.substr(held.size() - 8), WithCrLf("newest\n"));
}

TEST_F(LogFileTest, OpenEmptiesAnExistingFile)
{
    ASSERT_TRUE(TestSupport::WriteFileBytes(Path("old.log"), "old contents"));
    CLogFile log;
    ASSERT_TRUE(log.Open(Path("old.log")));
    log.Write("new");
    EXPECT_EQ(ReadFile(Path("old.log")), "new");
}

TEST_F(LogFileTest, FailedOpenLeavesTheLogInMemory)
{
    CLogFile log;
    EXPECT_FALSE(log.Open(Path("missing\\folder\\run.log")));
    EXPECT_EQ(log.GetName(), "");
    log.Write("kept\n");
    EXPECT_EQ(log.GetText(), "kept\n");
}

// A second copy of the program empties the shared file while the first
// still writes: each line goes to the end the file has then, never to the
// offset the first copy wrote last (which left a run of zero bytes).
TEST_F(LogFileTest, ALineNeverLandsWhereAnotherWriterCutTheFileShort)
{
    CLogFile first;
    ASSERT_TRUE(first.Open(Path("shared.log")));
    for (int line = 0; line < 100; ++line)
        first.Write("a line of the first copy's run\n");
    CLogFile second;
    ASSERT_TRUE(second.Open(Path("shared.log")));
    second.Write("second copy's banner\n");
    first.Write("the first copy's last line\n");
    second.Write("second copy goes on\n");

    const std::string bytes = ReadFile(Path("shared.log"));
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << bytes.size() << " bytes";
    EXPECT_EQ(bytes, WithCrLf("second copy's banner\nthe first copy's last line\nsecond copy goes on\n"));
}

// The lines that say why other folders were passed over open the file, before
// what was held; the text keeps them where they were written.
TEST_F(LogFileTest, TheFirstUsableFolderTakesTheLogAfterTheLinesSayingWhy)
{
    ASSERT_TRUE(TestSupport::WriteFileBytes(Path("a file"), "not a folder"));
    const std::string made = Path("made\\deeper\\");
    CLogFile log;
    log.Write("held\n");
    ASSERT_TRUE(OpenLogInFirstUsableFolder(log, {Path("a file"), made}, "run.log"));
    EXPECT_EQ(log.GetName(), made + "run.log");
    log.Write("after\n");

    const std::string notice = "Log folder \"" + Path("a file") + "\\\" cannot be used (error 267";
    const std::string file = ReadFile(made + "run.log");
    EXPECT_EQ(file.find(notice), 16u) << file;
    EXPECT_NE(file.find(": logging to \"" + made + "\" instead\r\nheld\r\nafter\r\n"), std::string::npos) << file;
    EXPECT_EQ(log.GetText().find("held\n"), 0u);

    CLogFile nowhere;
    EXPECT_FALSE(OpenLogInFirstUsableFolder(nowhere, {Path("a file")}, "run.log"));
    // The code and the system's text for it.
    EXPECT_NE(nowhere.GetText().find(notice + ": "), std::string::npos) << nowhere.GetText();
    EXPECT_NE(nowhere.GetText().find("No log folder can be used: the log stays in memory\n"), std::string::npos);
}

TEST_F(LogFileTest, WritesAfterCloseReachOnlyTheText)
{
    CLogFile log;
    ASSERT_TRUE(log.Open(Path("run.log")));
    log.Write("a");
    EXPECT_TRUE(log.Close());
    EXPECT_TRUE(log.Close());
    log.Write("b");
    EXPECT_EQ(ReadFile(Path("run.log")), "a");
    EXPECT_EQ(log.GetText(), "ab");
}

TEST_F(LogFileTest, ReopeningReleasesThePreviousFile)
{
    CLogFile log;
    ASSERT_TRUE(log.Open(Path("first.log")));
    log.Write("1");
    ASSERT_TRUE(log.Open(Path("second.log")));
    log.Write("2");

    EXPECT_EQ(ReadFile(Path("first.log")), "1");
    EXPECT_EQ(ReadFile(Path("second.log")), "2");
    EXPECT_EQ(log.GetName(), Path("second.log"));
    EXPECT_TRUE(DeleteFileA(Path("first.log").c_str())) << "the first file is still held open";
}

TEST_F(LogFileTest, LineBudgetSuspendsAndRingReplaysTheLatestTexts)
{
    CLogFile log;
    ASSERT_TRUE(log.Open(Path("run.log")));
    log.SetLineBudget(2);
    log.Write("one\n");
    log.Write("two\n");
    const std::string throttled = std::string("one\ntwo\n") + kWarning;
    EXPECT_EQ(ReadFile(Path("run.log")), WithCrLf(throttled));

    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(log.Write(("t" + std::to_string(i) + "\n").c_str()));
    EXPECT_EQ(log.GetText(), throttled);
    EXPECT_EQ(ReadFile(Path("run.log")), WithCrLf(throttled));

    log.SetLineBudget(-1);
    std::string replayed;
    for (int i = 5; i < 15; ++i)
        replayed += "t" + std::to_string(i) + "\n";
    EXPECT_EQ(log.GetText(), throttled + replayed);

    log.Write("after\n");
    EXPECT_EQ(ReadFile(Path("run.log")), WithCrLf(throttled + replayed + "after\n"));
    EXPECT_EQ(log.GetText(), throttled + replayed + "after\n");
}

TEST_F(LogFileTest, OnlyUnlimitedBudgetReplaysTheRing)
{
    CLogFile log;
    log.SetLineBudget(0);
    log.Write("held\n");
    log.SetLineBudget(3);
    EXPECT_EQ(log.GetText(), "");
    log.Write("direct\n");
    EXPECT_EQ(log.GetText(), "direct\n");
    log.SetLineBudget(-1);
    EXPECT_EQ(log.GetText(), "direct\nheld\n");
}

// ---------------------------------------------------------------- CExternLog

TEST(ExternLog, ForwardsMessagesVerbatimWithStamps)
{
    RecordingLog target;
    CExternLog forwarder(&target);
    forwarder.LogMessage("100% done %s %n\nnext");

    ASSERT_EQ(target.texts.size(), 1u);
    EXPECT_EQ(Unstamp(target.texts[0]), "[T]100% done %s %n\n[T]next");
    EXPECT_EQ(forwarder.GetText(), "");
}

TEST(MainLog, IsOneProcessWideLog)
{
    EXPECT_EQ(&GetMainLog(), &GetMainLog());
}
