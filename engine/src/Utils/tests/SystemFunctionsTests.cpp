/*
 * Checks the system helpers: busy waits and the CPU speed derived from them, file queries, the
 * program's own folder, line splitting, program launches and the administrator check. The timing
 * tests replace the performance counter with a scripted one and count its readings, so their
 * results don't depend on the machine. The file tests work in temporary folders, and the storage
 * tests mount such a folder in the process-wide main storage and unmount it afterwards. The launch
 * and account tests use the real system.
 */
#include "Utils/SystemFunctions.h"

#include "Storage/Storage.h"
#include "TestPaths.h"
#include "Utils/Log.h"
#include "LogCapture.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// ---------------------------------------------------------------- clock measurement

// A counter that advances by a fixed step on every reading.
class SteppingCounter
{
public:
    SteppingCounter(int64_t frequency, int64_t step, bool hasFrequency = true)
        : m_frequency(frequency), m_step(step), m_hasFrequency(hasFrequency)
    {
    }

    // The returned functions keep a pointer to this object, so the counter must outlive the source
    // made from it.
    PerformanceCounterSource Source()
    {
        return {[this](int64_t& frequency) {
                    // The frequency is filled in even when the call reports failure, so code under
                    // test has to go by the returned flag and not by the value.
                    frequency = m_frequency;
                    return m_hasFrequency;
                },
                [this](int64_t& count) {
                    // Hands out the count before stepping it: the first reading is 1000, the
                    // second 1000 + step. Time moves only when it is read, which makes the number
                    // of readings predictable.
                    count = m_now;
                    m_now += m_step;
                    ++m_reads;
                    return true;
                }};
    }

    // Counts readings of the counter only; asking for the frequency does not add to it.
    int Reads() const { return m_reads; }

private:
    int64_t m_frequency;
    int64_t m_step;
    bool m_hasFrequency;
    int64_t m_now = 1000;
    int m_reads = 0;
};

TEST(BusyWaitTest, WaitsUntilTheTargetCountHasPassed)
{
    struct Case
    {
        int64_t frequency;
        int64_t step;
        uint32_t ms;
        // One reading for the start plus those taken while waiting.
        int reads;
    };
    // Steps of 300000 pass 500000 on the second reading. The 999 row needs the division by 1000 to
    // come before the multiplication: 999 * 50 / 1000 would be 49 counts and far more readings. A
    // target of 0 still costs one reading after the start.
    const Case cases[] = {
        // 10 MHz: 50 ms are 500000 counts; with steps of 100000 the fifth
        // reading after the start reaches them.
        {10'000'000, 100'000, 50, 1 + 5},
        {10'000'000, 300'000, 50, 1 + 2},
        // Frequency below 1000 per second: the target rounds down to 0.
        {999, 1, 50, 1 + 1},
        {1000, 1, 0, 1 + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frequency << " / " << c.step << " / " << c.ms);
        SteppingCounter counter(c.frequency, c.step);
        BusyWaitMillisecondsOn(counter.Source(), c.ms);
        EXPECT_EQ(counter.Reads(), c.reads);
    }
}

TEST(BusyWaitTest, ReferenceLeavesAtTheFirstReadingOffTheTarget)
{
    // The target lies 500000 counts after the start. The first reading is only 100000 on, which is
    // not equal to it, so the loop ends there.
    SteppingCounter counter(10'000'000, 100'000);
    BusyWaitReferenceOn(counter.Source(), 50);
    EXPECT_EQ(counter.Reads(), 1 + 1);

    // Only a reading that lands exactly on the target keeps it going.
    SteppingCounter exact(1'000'000, 50'000);
    // 50 ms at 1 MHz are 50000 counts, exactly one step. The first reading hits the target and the
    // loop goes on; the second, at 100000, misses it and ends the loop.
    BusyWaitReferenceOn(exact.Source(), 50);
    EXPECT_EQ(exact.Reads(), 1 + 2);
}

TEST(BusyWaitTest, WithoutFrequencyBothReturnAtOnce)
{
    // With no usable frequency there is no target to compute, so neither routine may take even its
    // starting reading.
    SteppingCounter counter(10'000'000, 1, false);
    BusyWaitMillisecondsOn(counter.Source(), 50);
    BusyWaitReferenceOn(counter.Source(), 50);
    EXPECT_EQ(counter.Reads(), 0);
}

TEST(CpuSpeedTest, CyclesPerMicrosecondOfTheFiftyMillisecondWait)
{
    struct Case
    {
        uint64_t wait;
        uint64_t reference;
        int32_t mhz;
    };
    // 50 ms are 50000 microseconds, and cycles per microsecond are MHz: (150000000 - 50000) /
    // 50000 = 2999. The difference has to be taken as signed although both inputs are unsigned:
    // 100 - 60000 = -59900 gives -1, not a huge number.
    const Case cases[] = {
        {150'000'000, 50'000, 2999},
        {150'050'000, 50'000, 3000},
        {49'999, 0, 0},
        // No performance counter: both runs cost about the same.
        {1200, 1100, 0},
        // The reference may cost more than the wait; division truncates
        // toward zero.
        {100, 60'000, -1},
        {0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.wait << " - " << c.reference);
        EXPECT_EQ(CpuSpeedFromCycles(c.wait, c.reference), c.mhz);
    }
}

TEST(CpuSpeedTest, MeasureCyclesRunsTheRoutineForFiftyMilliseconds)
{
    // Records the argument of each call, so both the duration and the single run are checked.
    // CpuSpeedFromCycles divides by a fixed 50 ms, so the two must stay in step.
    std::vector<uint32_t> calls;
    MeasureCycles([&calls](uint32_t ms) { calls.push_back(ms); });
    EXPECT_EQ(calls, std::vector<uint32_t>{50});
}

// ---------------------------------------------------------------- files

TEST(FileTest, FileExistsForFilesAndFolders)
{
    TestSupport::ScopedTempDir dir;
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("present.txt"), "x"));
    EXPECT_TRUE(FileExists(dir.File("present.txt").c_str()));
    EXPECT_TRUE(FileExists(dir.Path().c_str()));
    EXPECT_FALSE(FileExists(dir.File("absent.txt").c_str()));
}

TEST(FileTest, IsDirectoryOnlyForFolders)
{
    TestSupport::ScopedTempDir dir;
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("present.txt"), "x"));
    EXPECT_TRUE(IsDirectory(dir.Path().c_str()));
    // The same folder without its last character, taken to be the closing backslash: a folder must
    // be recognised with or without it.
    EXPECT_TRUE(IsDirectory(dir.Path().substr(0, dir.Path().size() - 1).c_str()));
    EXPECT_FALSE(IsDirectory(dir.File("present.txt").c_str()));
    EXPECT_FALSE(IsDirectory(dir.File("absent").c_str()));
}

TEST(FileTest, GetFileLengthReportsSizeAndWhetherItOpened)
{
    TestSupport::ScopedTempDir dir;
    // Six bytes with a zero and a line feed among them, so a length that stopped at a zero or
    // translated line ends would differ.
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("five.bin"), std::string("ab\0\ncd", 6)));
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("empty.bin"), ""));
    struct Case
    {
        std::string path;
        int32_t length;
        bool opened;
    };
    const Case cases[] = {
        {dir.File("five.bin"), 6, true},
        {dir.File("empty.bin"), 0, true},
        {dir.File("absent.bin"), 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Starts as the opposite of the expected value, so the call has to write the flag on
        // success and on failure alike.
        bool opened = !c.opened;
        // An empty file and a missing one both give length 0; only the flag tells them apart.
        EXPECT_EQ(GetFileLength(c.path.c_str(), &opened), c.length);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(GetFileLength(c.path.c_str()), c.length);
    }
}

TEST(ExecutableDirectoryTest, KeepsTheFolderWithItsBackslash)
{
    struct Case
    {
        const char* path;
        const char* folder;
    };
    // Only the backslash counts as a separator. A path without one, including one written with
    // forward slashes, is reduced to empty text, while a path already ending in one stays as it
    // is.
    const Case cases[] = {
        {"C:\\Program Files\\Clock\\clock.exe", "C:\\Program Files\\Clock\\"},
        {"C:\\clock.exe", "C:\\"},
        {"\\\\server\\share\\a.exe", "\\\\server\\share\\"},
        {"C:\\folder\\", "C:\\folder\\"},
        {"clock.exe", ""},
        {"C:/forward/slashes.exe", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        char buffer[MAX_PATH];
        // KeepDirectoryPart shortens the text in place, so it needs a writable copy and not the
        // literal.
        std::strcpy(buffer, c.path);
        KeepDirectoryPart(buffer);
        EXPECT_STREQ(buffer, c.folder);
    }
}

TEST(ExecutableDirectoryTest, IsTheFolderOfThisProgram)
{
    char module[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameA(nullptr, module, MAX_PATH), 0u);
    const std::string modulePath = module;
    const std::string expected = modulePath.substr(0, modulePath.rfind('\\') + 1);

    char buffer[MAX_PATH];
    // Filled with 'x' so that a missing terminator would show up as extra characters after the
    // folder.
    std::memset(buffer, 'x', sizeof(buffer));
    GetExecutableDirectory(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(expected.back(), '\\');
}

TEST(ExecutableDirectoryTest, TooSmallBufferGivesEmptyTextNotAParentFolder)
{
    char module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    ASSERT_GT(length, 4u);
    // The returned length leaves out the terminator, so this buffer is one byte short of the whole
    // module path. The folder alone would fit, yet the result must be empty, because a path cut
    // short could name a different folder.
    std::vector<char> buffer(length, 'x');
    GetExecutableDirectory(buffer.data(), buffer.size());
    EXPECT_STREQ(buffer.data(), "");

    // With a size of 0 there is no room even for a terminator, so nothing may be written.
    char untouched = 'u';
    GetExecutableDirectory(&untouched, 0);
    EXPECT_EQ(untouched, 'u');
}

// ---------------------------------------------------------------- storage lines

TEST(StorageLinesTest, SplitsAtEveryLineEndCharacter)
{
    struct Case
    {
        const char* label;
        std::string text;
        std::vector<std::string> lines;
    };
    // CR and LF each end a line, so a Windows line end adds an empty line after the text. Text
    // after the last line end counts as a line only if it isn't empty, which is why "one\ntwo\n"
    // gives two lines and not three.
    const Case cases[] = {
        {"windows line ends", "one\r\ntwo\r\n", {"one", "", "two", ""}},
        {"unix line ends", "one\ntwo\n", {"one", "two"}},
        {"last line unterminated", "one\ntwo", {"one", "two"}},
        {"old mac line ends", "a\rb\r", {"a", "b"}},
        {"blank lines", "\n\n", {"", ""}},
        {"no line end", "single", {"single"}},
        {"zero bytes kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SplitStorageLines(c.text), c.lines);
    }
}

// Mounts a temporary disk folder in front of the main storage.
class StorageLinesFileTest : public testing::Test
{
protected:
    StorageLinesFileTest()
    {
        disk.SetRoot(dir.Path().c_str());
        Storage::CMainStorage::Instance()->Mount(&disk, true);
    }

    // Unmounts before the members are destroyed, since the main storage was given the address of
    // disk.
    ~StorageLinesFileTest() override { Storage::CMainStorage::Instance()->Unmount(&disk); }

    // ASSERT_TRUE returns from this helper only. If the write fails, the test is marked as failed
    // but its body goes on.
    void Write(const char* name, const std::string& bytes)
    {
        ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File(name), bytes));
    }

    TestSupport::ScopedTempDir dir;
    Storage::CDiskStorage disk;
};

TEST_F(StorageLinesFileTest, ReplacesTheListWithTheFileLines)
{
    Write("lines.txt", "first\r\nsecond\r\n");
    std::vector<std::string> lines{"old"};
    ReadStorageLines("lines.txt", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "second", ""}));
}

TEST_F(StorageLinesFileTest, MissingOrEmptyFileIsLoggedAndLeavesTheList)
{
    Write("empty.txt", "");
    // An empty file is treated like a missing one: same message, and the list keeps its old
    // content.
    for (const char* name : {"empty.txt", "absent.txt"})
    {
        SCOPED_TRACE(name);
        const TestSupport::LogCapture log;
        std::vector<std::string> lines{"kept"};
        ReadStorageLines(name, lines);
        EXPECT_EQ(lines, std::vector<std::string>{"kept"});
        const std::string added = log.Raw();
        EXPECT_NE(added.find(std::string("Error: Failed to open strings file name \"") + name + "\"."),
                  std::string::npos)
            << added;
    }
}

// ---------------------------------------------------------------- processes

class LaunchProgramTest : public testing::Test
{
protected:
    // Builds a full path, so the launch does not depend on the search path or the current folder.
    std::string SystemProgram(const char* name)
    {
        char folder[MAX_PATH] = {};
        GetSystemDirectoryA(folder, MAX_PATH);
        return std::string(folder) + "\\" + name;
    }
};

TEST_F(LaunchProgramTest, StartsAProgram)
{
    const std::string cmd = SystemProgram("cmd.exe");
    const std::string commandLine = "\"" + cmd + "\" /c exit 0";
    struct Case
    {
        const char* label;
        const char* path;
        const char* commandLine;
        bool useShell;
    };
    // A direct launch repeats the quoted program at the head of its command line, and with an
    // empty path the program is taken from there. Through the shell the second text holds the
    // arguments only.
    const Case cases[] = {
        {"path and command line", cmd.c_str(), commandLine.c_str(), false},
        {"command line only", "", commandLine.c_str(), false},
        {"through the shell", cmd.c_str(), "/c exit 0", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // 1 means the program was started; its exit code is not looked at.
        EXPECT_EQ(LaunchProgram(c.path, c.commandLine, c.useShell), 1);
    }
}

TEST_F(LaunchProgramTest, MissingProgramIsNotStarted)
{
    const std::string missing = SystemProgram("no-such-program.exe");
    EXPECT_EQ(LaunchProgram(missing.c_str(), "", false), 0);
    // With neither a path nor a command line there is nothing to start, which is reported as 0
    // like a missing program.
    EXPECT_EQ(LaunchProgram("", "", false), 0);
}

// ---------------------------------------------------------------- account

TEST(AccountTest, AdministratorAgreesWithTheShell)
{
    // Compares with the shell's answer instead of a fixed value, since the result depends on the
    // account running the tests. The comparison with FALSE turns the BOOL into a bool.
    EXPECT_EQ(IsUserAdministrator(), IsUserAnAdmin() != FALSE);
}
}
