// The log: time stamps, LogPrintf (lines too long for its buffer), the
// formatting helpers, the log file (held text, other writers of the file, the
// folders it may go to, a disk that fills, the line budget) and the
// forwarding log.
//
// Index of this file:
//   time stamps
//   LogPrintf
//   formatting
//   CLogFile
//   CExternLog
#include "Utils/Log.h"

#include "LogCapture.h"
#include "TestPaths.h"
#include "Utils/LogFileSystem.h"
#include "Utils/TextEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char kWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
const std::string kMark = kLogCutMark;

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

// The stamps may carry a text past the limit: the cut line still ends, with
// the mark, whether or not the text did.
TEST(InsertLogTimestamps, CutsTheStampedTextToTheLimitAndEndsItsLine)
{
    for (const char* end : {"\n", "", "\nnext"})
    {
        SCOPED_TRACE(end);
        const std::string lines = std::string(kLogTextLimit - 1 - std::strlen(end), 'a') + end;
        const StampResult result = Stamp(lines, true, TimeOfDay(1, 2, 3, 4));
        ASSERT_EQ(result.text.size(), kLogTextLimit);
        EXPECT_EQ(result.text.substr(0, 16), "01:02:03:0004 - ");
        EXPECT_EQ(result.text.substr(16), std::string(kLogTextLimit - 16 - kMark.size(), 'a') + kMark);
        EXPECT_TRUE(result.endsWithNewline);
    }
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
    const bool fits = length <= kLogTextLimit;
    EXPECT_EQ(log.texts[1], fits ? std::string(length, 'b') : std::string(kLogTextLimit - kMark.size(), 'b') + kMark);
    EXPECT_EQ(log.IsAtLineStart(), !fits);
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
    EXPECT_EQ(Unstamp(text), "[T]" + std::string(kLogTextLimit - 16 - kMark.size(), 'c') + kMark);
}

// Whatever cut a text (its own length, or the stamps of many short lines),
// the cut line ends with the mark and the next line is whole, with its
// stamp, in the text and in the file; a character is never cut in two.
TEST(LogPrintf, ALineTooLongForTheBufferIsEndedAndTheNextLineIsWhole)
{
    std::string shortLines;
    while (shortLines.size() < kLogTextLimit - 2)
        shortLines += "x\n";
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a 40,000-character line", std::string(40000, 'a') + "\n"},
        {"a 40,000-character text without its line end", std::string(40000, 'a')},
        {"short lines whose stamps overflow", shortLines},
        // Two bytes a character, the cut falls inside one of them.
        {"Cyrillic", "\xd0\x96" + [] {
             std::string text;
             for (int i = 0; i < 20000; ++i)
                 text += "\xd0\x96";
             return text;
         }()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedTempDir folder;
        CLogFile log;
        ASSERT_TRUE(log.Open(folder.File("run.log")));
        LogPrintf(log, "%s", c.text.c_str());
        LogPrintf(log, "Available texture memory: %.2f MB\n", 4012.71);
        log.Close();

        std::string file = ReadFile(folder.File("run.log"));
        file.erase(std::remove(file.begin(), file.end(), '\r'), file.end());
        for (const std::string& text : {log.GetText(), file})
        {
            const std::string unstamped = Unstamp(text);
            const std::string last = "[T]Available texture memory: 4012.71 MB\n";
            ASSERT_GE(unstamped.size(), last.size());
            EXPECT_EQ(unstamped.substr(unstamped.size() - last.size()), last);
            const std::string cut = unstamped.substr(0, unstamped.size() - last.size());
            EXPECT_EQ(cut.substr(cut.size() - kMark.size()), kMark);
            EXPECT_NE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0),
                      0)
                << "a character cut in two";
        }
    }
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

// A text longer than the limit comes back cut to it, not lost; a cut never
// splits the bytes of a UTF-8 character.
TEST(FormatString, CutsTextsPastTheLimitBetweenCharacters)
{
    constexpr std::size_t kLimit = kFormatStringLimit;
    const std::string accent = "\xc3\xa9";          // two bytes
    const std::string clock = "\xf0\x9f\x95\x90";  // four bytes
    std::string clocks;
    while (clocks.size() <= kLimit)
        clocks += clock;
    struct Case
    {
        const char* name;
        std::string text;
        std::string result;
    };
    const Case cases[] = {
        {"below the limit", std::string(kLimit - 1, 'f'), std::string(kLimit - 1, 'f')},
        {"at the limit", std::string(kLimit, 'f'), std::string(kLimit, 'f')},
        {"one past", std::string(kLimit + 1, 'f'), std::string(kLimit, 'f')},
        {"far past", std::string(10000, 'f'), std::string(kLimit, 'f')},
        {"two bytes ending at the limit", std::string(kLimit - 2, 'f') + accent + "!",
         std::string(kLimit - 2, 'f') + accent},
        {"two bytes across the limit", std::string(kLimit - 1, 'f') + accent, std::string(kLimit - 1, 'f')},
        {"four bytes, one past", std::string(kLimit - 3, 'f') + clock, std::string(kLimit - 3, 'f')},
        {"four bytes, three past", std::string(kLimit - 1, 'f') + clock, std::string(kLimit - 1, 'f')},
        {"four-byte characters only", clocks, clocks.substr(0, kLimit / 4 * 4)},
        // Bytes of another code page that look like the middle of a
        // character: cut at the limit all the same.
        {"not UTF-8", std::string(kLimit + 5, '\x96'), std::string(kLimit, '\x96')},
    };
    for (const Case& c : cases)
    {
        const std::string result = FormatString("%s", c.text.c_str());
        EXPECT_EQ(result.size(), c.result.size()) << c.name;
        EXPECT_TRUE(result == c.result) << c.name;
    }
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
    ASSERT_TRUE(log.OpenInFirstUsableFolder({Path("a file"), made}, "run.log"));
    EXPECT_EQ(log.GetName(), made + "run.log");
    log.Write("after\n");

    const std::string notice = "Log folder \"" + Path("a file") + "\\\" cannot be used (error 267";
    const std::string file = ReadFile(made + "run.log");
    EXPECT_EQ(file.find(notice), 16u) << file;
    EXPECT_NE(file.find(": logging to \"" + made + "\" instead\r\nheld\r\nafter\r\n"), std::string::npos) << file;
    EXPECT_EQ(log.GetText().find("held\n"), 0u);

    CLogFile nowhere;
    EXPECT_FALSE(nowhere.OpenInFirstUsableFolder({Path("a file")}, "run.log"));
    // The code and the system's text for it.
    EXPECT_NE(nowhere.GetText().find(notice + ": "), std::string::npos) << nowhere.GetText();
    EXPECT_NE(nowhere.GetText().find("No log folder can be used: the log stays in memory\n"), std::string::npos);
}

// Disks of the test's own, which the test machine's file system cannot make:
// a folder listed in rooms takes new files but only that many more bytes.
class CSmallDisks : public CLogFileSystem
{
public:
    CSmallDisks() { SetLogFileSystem(this); }
    ~CSmallDisks() override { SetLogFileSystem(nullptr); }

    HANDLE CreateLogFile(const std::wstring& path, DWORD& error) override
    {
        HANDLE file = CLogFileSystem::CreateLogFile(path, error);
        m_paths[file] = WideToUtf8(path);
        return file;
    }
    DWORD AppendToLogFile(HANDLE file, const std::string& bytes) override
    {
        for (auto& [folder, room] : rooms)
        {
            if (m_paths[file].rfind(folder, 0) != 0)
                continue;
            if (bytes.size() > room)
                return ERROR_DISK_FULL;
            room -= bytes.size();
        }
        return CLogFileSystem::AppendToLogFile(file, bytes);
    }

    std::map<std::string, std::size_t> rooms;

private:
    std::map<HANDLE, std::string> m_paths;
};

// A disk that is full when the log opens, or fills while it runs, does not
// lose the log: it moves on along the folders after the one in use, as a
// folder that cannot be used does. The new file starts with the lines saying
// so and holds the whole run; the text says so where it happened.
TEST_F(LogFileTest, AWriteThatFailsMovesTheLogOnAlongTheFolders)
{
    struct Case
    {
        const char* name;
        bool held;
        std::map<int, std::size_t> rooms;  // by folder: 0, 1, 2
        int used;                          // 3: none
        std::vector<std::string> passedOver;
    };
    const Case cases[] = {
        {"full from the start", false, {{0, 0}}, 1, {"Log file \"<0>run.log\" cannot be written"}},
        {"full from the start, lines held", true, {{0, 0}}, 1, {"Log folder \"<0>\" cannot be used"}},
        {"fills during the run", true, {{0, 100}}, 1, {"Log file \"<0>run.log\" cannot be written"}},
        {"the next disk full too", false, {{0, 100}, {1, 0}}, 2,
         {"Log file \"<0>run.log\" cannot be written", "Log folder \"<1>\" cannot be used"}},
        {"every disk full", false, {{0, 100}, {1, 0}, {2, 0}}, 3,
         {"Log file \"<0>run.log\" cannot be written", "Log folder \"<1>\" cannot be used",
          "Log folder \"<2>\" cannot be used"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedTempDir scratch;
        const std::vector<std::string> folders = {scratch.File("d\\"), scratch.File("e\\"), scratch.File("f\\")};
        const auto named = [&](std::string text) {
            for (int i = 0; i < 3; ++i)
                if (const std::size_t at = text.find(FormatString("<%d>", i)); at != std::string::npos)
                    text.replace(at, 3, folders[i]);
            return text;
        };
        CSmallDisks disks;
        for (const auto& [folder, room] : c.rooms)
            disks.rooms[folders[folder]] = room;
        CLogFile log;
        std::string run = c.held ? "held line\n" : "";
        if (c.held)
            log.Write(run.c_str());
        ASSERT_TRUE(log.OpenInFirstUsableFolder(folders, "run.log"));
        for (int line = 0; line < 10; ++line)
        {
            const std::string text = "line " + std::to_string(line) + " of the run\n";
            log.Write(text.c_str());
            run += text;
        }
        log.Close();

        const std::string where =
            c.used == 3 ? "No log folder can be used" : ": logging to \"" + folders[c.used] + "\" instead";
        // Only the lines that say why stand between the run's lines.
        std::string text = log.GetText();
        std::string said;
        for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        {
            const std::string line = text.substr(from, end + 1 - from);
            if (run.find(line) == std::string::npos)
                said += line;
        }
        EXPECT_EQ(std::regex_replace(Unstamp(said), std::regex(" \\(error 112[^\n]*"), " (error 112"),
                  [&] {
                      std::string lines;
                      for (const std::string& what : c.passedOver)
                          lines += "[T]" + named(what) + " (error 112\n";
                      return lines + (c.used == 3 ? "[T]No log folder can be used: the log stays in memory\n" : "");
                  }())
            << text;
        if (c.used == 3)
        {
            EXPECT_EQ(log.GetName(), "");
            continue;
        }
        EXPECT_EQ(log.GetName(), folders[c.used] + "run.log");
        const std::string file = ReadFile(folders[c.used] + "run.log");
        const std::string crLfRun = WithCrLf(run);
        ASSERT_GE(file.size(), crLfRun.size()) << file;
        EXPECT_EQ(file.substr(file.size() - crLfRun.size()), crLfRun) << "the whole run";
        EXPECT_NE(file.find(where + "\r\n"), std::string::npos) << file;
        EXPECT_EQ(Unstamp(file).find("[T]" + named(c.passedOver[0]) + " (error 112"), 0u) << file;
    }
}

// What is written without the log's lock (a crash's note) goes to the file
// the log writes at that moment, however often it has moved: to the folder
// after the next one when two disks fill in a row. Once the log is closed
// it goes nowhere.
TEST_F(LogFileTest, WritesWithoutTheLockGoToTheFileInUse)
{
    struct Case
    {
        const char* name;
        int fills;  // disks that fill in a row, from the first
    };
    const Case cases[] = {{"no disk fills", 0}, {"one disk fills", 1}, {"two disks fill in a row", 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedTempDir scratch;
        const std::vector<std::string> folders = {scratch.File("d\\"), scratch.File("e\\"), scratch.File("f\\")};
        CSmallDisks disks;
        CLogFile log;
        ASSERT_TRUE(log.OpenInFirstUsableFolder(folders, "run.log"));
        std::vector<std::string> run = {"the run starts\n"};
        log.Write(run.back().c_str());
        for (int disk = 0; disk < c.fills; ++disk)
        {
            disks.rooms[folders[disk]] = 0;
            run.push_back("disk " + std::to_string(disk) + " is full\n");
            log.Write(run.back().c_str());
        }
        const std::string used = folders[c.fills] + "run.log";
        EXPECT_EQ(log.GetName(), used);
        const char note[] = "a note\r\n";
        EXPECT_TRUE(log.AppendToFileWithoutLock(note, sizeof note - 1));
        log.Write("after the note\n");
        log.Close();
        EXPECT_FALSE(log.AppendToFileWithoutLock(note, sizeof note - 1));

        const std::string file = ReadFile(used);
        EXPECT_EQ(file.substr(file.size() - 24), "a note\r\nafter the note\r\n") << file;
        for (const std::string& line : run)
            EXPECT_NE(file.find(WithCrLf(line)), std::string::npos) << line << file;
        for (int left = 0; left < c.fills; ++left)
            EXPECT_EQ(ReadFile(folders[left] + "run.log").find("note"), std::string::npos) << folders[left];
    }
}

// Notes written on another thread while the log moves twice and closes each
// land whole in one of its files, the latest ones in the file in use, and
// the log holds none of its files open once it is closed. (The log writes no
// line of its own meanwhile: two writers at a file's end at the same instant
// may overwrite each other under Wine, whose appends are not atomic.)
TEST_F(LogFileTest, WritesWithoutTheLockAreSafeWhileTheLogMoves)
{
    const std::vector<std::string> folders = {Path("d\\"), Path("e\\"), Path("f\\")};
    CSmallDisks disks;
    CLogFile log;
    ASSERT_TRUE(log.OpenInFirstUsableFolder(folders, "run.log"));
    log.Write("the run starts\n");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        const char note[] = "note\r\n";
        while (!stop.load())
            written += log.AppendToFileWithoutLock(note, sizeof note - 1) ? 1 : 0;
    });
    // Each step waits for notes written after the one before: two, as one
    // may have been on its way when the log moved.
    const auto moreNotes = [&written] {
        const int before = written.load();
        while (written.load() < before + 2)
            std::this_thread::yield();
    };
    for (int disk = 0; disk < 2; ++disk)
    {
        moreNotes();
        disks.rooms[folders[disk]] = 0;
        log.Write("the disk is full\n");
    }
    moreNotes();
    stop = true;
    writer.join();
    log.Close();

    EXPECT_EQ(log.GetName(), folders[2] + "run.log");
    EXPECT_NE(ReadFile(folders[2] + "run.log").find("note"), std::string::npos) << "the file in use";
    std::size_t notes = 0;
    for (const std::string& folder : folders)
    {
        const std::string file = ReadFile(folder + "run.log");
        notes += TestSupport::CountOf(file, "note\r\n");
        EXPECT_EQ(TestSupport::CountOf(file, "note"), TestSupport::CountOf(file, "note\r\n")) << folder;
        EXPECT_TRUE(DeleteFileA((folder + "run.log").c_str())) << folder << " is still held open";
    }
    EXPECT_EQ(notes, static_cast<std::size_t>(written.load()));
}

// A log opened on one file alone has nowhere to move to: it stays in memory
// and says why.
TEST_F(LogFileTest, AWriteThatFailsWithoutFoldersLeavesTheLogInMemorySayingWhy)
{
    CSmallDisks disks;
    disks.rooms[m_dir.Path()] = 0;
    CLogFile log;
    ASSERT_TRUE(log.Open(Path("run.log")));
    log.Write("lost on the disk\n");
    log.Write("kept\n");
    EXPECT_EQ(log.GetName(), "");
    const std::string text = Unstamp(log.GetText());
    EXPECT_EQ(text.find("lost on the disk\n[T]Log file \"" + Path("run.log") + "\" cannot be written (error 112"), 0u)
        << text;
    EXPECT_NE(text.find(")\n[T]No log folder can be used: the log stays in memory\nkept\n"), std::string::npos) << text;
}

// A folder that is no full path would put the log wherever the program was
// started (a variable the expansion left as it stood makes one too): such a
// folder is passed over, with the line saying why, and nothing is made in the
// current folder.
TEST_F(LogFileTest, AFolderThatDependsOnTheCurrentFolderIsPassedOver)
{
    struct Case
    {
        std::string folder;
        std::string why;
    };
    const Case cases[] = {
        {"logs", "not a full path: it names no drive or share"},
        {"\\logs", "not a full path: it names no drive or share"},
        {"C:logs", "not a full path: it names no drive or share"},
        {"%GALLOWMERE_NOT_SET%\\x", "it names %GALLOWMERE_NOT_SET%, which is not set"},
        {Path("%GALLOWMERE_NOT_SET%\\x"), "it names %GALLOWMERE_NOT_SET%, which is not set"},
    };
    TestSupport::ScopedTempDir current;
    const TestSupport::ScopedWorkingFolder inCurrent(current.Path());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        CLogFile log;
        ASSERT_TRUE(log.OpenInFirstUsableFolder({c.folder, Path("used")}, "run.log"));
        EXPECT_EQ(log.GetName(), Path("used\\run.log"));
        log.Close();
        const std::string line = "[T]Log folder \"" + c.folder + "\\\" cannot be used (" + c.why + "): logging to \"" +
                                 Path("used\\") + "\" instead\r\n";
        EXPECT_EQ(Unstamp(ReadFile(Path("used\\run.log"))), line);
        EXPECT_TRUE(std::filesystem::is_empty(current.Path())) << "made in the current folder";
        EXPECT_EQ(GetFileAttributesA(Path("%GALLOWMERE_NOT_SET%").c_str()), INVALID_FILE_ATTRIBUTES);
    }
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
        EXPECT_TRUE(log.Write(FormatString("t%d\n", i).c_str()));
    EXPECT_EQ(log.GetText(), throttled);
    EXPECT_EQ(ReadFile(Path("run.log")), WithCrLf(throttled));

    log.SetLineBudget(-1);
    std::string replayed;
    for (int i = 5; i < 15; ++i)
        replayed += FormatString("t%d\n", i);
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
