// The renderer started as the screensaver: its log shows the banner with the
// build hash and the system's real Windows version, the settings read and the
// loading of the scene, a key posted once the clock shows ends it cleanly, a
// settings key nested far too deep does not stop it, and a second copy takes
// over from the first. In testing mode, and on the screenshot key, it writes
// pictures of the clock; a malformed testing mode ends it at once. The
// settings key opens the settings program.
//
// Index of this file:
//   helpers: pictures, the program's resources, the Windows version
//   a screensaver run: start, keys, testing-mode switch, a deep settings key
//   music: files that cannot play; DirectShow in a copy of its own (the
//     renderer's hosts)
//   a second copy
//   pictures: testing mode and the screenshot key
//   the settings key
#include <windows.h>


#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "System/ChildProcess.h"
#include "System/NestedRegistryKeys.h"
#include "System/ScopedMachineValue.h"
#include "RendererProgram.h"
#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Shell/ScreensaverApp.h"
#include "Sound/DirectShow/DirectShowHost.h"
#include "Devices/RealDevice.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"
#include "ZeroTailFile.h"

using testing::HasSubstr;

namespace
{
class RendererStart : public testing::Test
{
protected:
    void SetUp() override { DeleteFileA(m_log.c_str()); }

    std::string Log() const { return TestSupport::ReadTextFile(m_log); }
    // The first frame is drawn once the renderer logged its memory use.
    bool Drawing() const { return Log().find("Total video memory used: ") != std::string::npos; }
    // Keys end the run only once the clock is on the screen, its fade-in
    // over.
    bool Shown() const { return Log().find("First frame after the fade-in shown\n") != std::string::npos; }

    // Where the renderer writes its log when no folder is configured.
    const std::string m_log = LogFilePath("", "Gallowmere");
};

// The share of pixels with a channel above the dark wall behind the clock.
double BrightShare(const TestSupport::Pixels& pixels)
{
    size_t bright = 0;
    for (DWORD pixel : pixels.values)
        if (((pixel >> 16) & 0xFF) > 96 || ((pixel >> 8) & 0xFF) > 96 || (pixel & 0xFF) > 96)
            ++bright;
    return pixels.values.empty() ? 0.0 : static_cast<double>(bright) / static_cast<double>(pixels.values.size());
}

// How many pixels of two pictures of one size differ beyond JPEG noise.
size_t ChangedPixels(const TestSupport::Pixels& a, const TestSupport::Pixels& b)
{
    size_t changed = 0;
    for (size_t i = 0; i < a.values.size() && i < b.values.size(); ++i)
        changed += (a.values[i] & 0xF0F0F0) != (b.values[i] & 0xF0F0F0);
    return changed;
}

// The pictures of the test's files, read with a device of the test's own
// once the renderer is gone (its full-screen window must keep the foreground
// while it runs); each has the display's size.
std::vector<TestSupport::Pixels> ReadPictures(const std::vector<std::string>& files)
{
    TestSupport::CRealDevice probe;
    EXPECT_EQ(probe.Create(16, 16), TestSupport::CRealDevice::Outcome::Created) << probe.Error();
    D3DDISPLAYMODE mode{};
    if (probe.Direct3D())
        probe.Direct3D()->GetAdapterDisplayMode(0, &mode);
    std::vector<TestSupport::Pixels> pictures;
    for (const std::string& file : files)
    {
        pictures.emplace_back();
        TestSupport::Pixels& picture = pictures.back();
        EXPECT_EQ(TestSupport::ReadPictureFile(probe.Device(), file, picture), D3D_OK) << file;
        EXPECT_EQ(picture.width, mode.Width) << file;
        EXPECT_EQ(picture.height, mode.Height) << file;
    }
    return pictures;
}

// A file that exists, is not empty and is no longer open for writing.
bool WrittenFile(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    const bool written = GetFileSizeEx(file, &size) && size.QuadPart > 0;
    CloseHandle(file);
    return written;
}

// The user's pictures folder of the prefix, pointed at a folder of the test
// while the object lives: the folder the shell names for CSIDL_MYPICTURES.
class ScopedPicturesFolder
{
public:
    explicit ScopedPicturesFolder(const std::string& folder)
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
        char old[MAX_PATH] = {};
        DWORD size = sizeof(old);
        m_had = RegQueryValueExA(m_key, kValue, nullptr, &m_type, reinterpret_cast<BYTE*>(old), &size) ==
                ERROR_SUCCESS;
        m_old.assign(old, strnlen(old, sizeof(old)));
        Set(REG_EXPAND_SZ, folder);
    }
    ~ScopedPicturesFolder()
    {
        if (m_had)
            Set(m_type, m_old);
        else
            RegDeleteValueA(m_key, kValue);
        RegCloseKey(m_key);
    }
    ScopedPicturesFolder(const ScopedPicturesFolder&) = delete;
    ScopedPicturesFolder& operator=(const ScopedPicturesFolder&) = delete;

private:
    static constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const char* kValue = "My Pictures";

    void Set(DWORD type, const std::string& text)
    {
        RegSetValueExA(m_key, kValue, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }

    HKEY m_key = nullptr;
    bool m_had = false;
    DWORD m_type = REG_EXPAND_SZ;
    std::string m_old;
};

// The bytes of one of the renderer's RCDATA resources; nothing when the
// program has no such resource.
std::optional<std::string> RendererResource(const char* name)
{
    HMODULE module = LoadLibraryExA(RendererPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return std::nullopt;
    std::optional<std::string> bytes;
    if (HRSRC resource = FindResourceA(module, name, MAKEINTRESOURCEA(10)))
    {
        const DWORD size = SizeofResource(module, resource);
        HGLOBAL loaded = LoadResource(module, resource);
        if (const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr)
            bytes = std::string(data, size);
    }
    FreeLibrary(module);
    return bytes;
}

// The text of the renderer's resource "BUILDHASH" up to its terminator;
// nothing when the program has no such resource.
std::optional<std::string> BuildHashResource()
{
    const std::optional<std::string> bytes = RendererResource("BUILDHASH");
    if (!bytes || bytes->empty() || bytes->back() != '\0')
        return std::nullopt;
    return bytes->substr(0, bytes->size() - 1);
}

// The system as the prefix reports it to a program that knows every system
// (RtlGetVersion, which no manifest changes): the name and the build that the
// log's system line must carry.
struct WindowsFacts
{
    std::string name;
    std::string build;
};

WindowsFacts ActualWindows()
{
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!getVersion || getVersion(&version) != 0)
        return {};
    std::string name = "Microsoft Windows " + std::to_string(version.dwMajorVersion);
    if (version.dwMajorVersion == 10)
        name = version.dwBuildNumber >= 22000 ? "Microsoft Windows 11 " : "Microsoft Windows 10 ";
    return {name, " (build " + std::to_string(version.dwBuildNumber) + ")"};
}

TEST(RendererBuild, CarriesTheCommitsShortHash)
{
    const std::optional<std::string> hash = BuildHashResource();
    ASSERT_TRUE(hash.has_value()) << "no zero-terminated BUILDHASH resource";
    // Sources outside a checkout have no commit to name.
    if (std::getenv("GALLOWMERE_SOURCES_IN_CHECKOUT"))
    {
        EXPECT_TRUE(std::regex_match(*hash, std::regex("[0-9a-f]{7,40}"))) << *hash;
    }
    else
    {
        EXPECT_TRUE(std::regex_match(*hash, std::regex("[0-9a-f]{7,40}|unknown"))) << *hash;
    }
}

TEST_F(RendererStart, StartsAsTheScreensaverAndAKeyEndsIt)
{
    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing(); })) << Log();
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Gallowmere 1.4 ("));
#if defined(_WIN64)
    EXPECT_THAT(log, HasSubstr("Architecture: x64\n"));
#endif
    EXPECT_THAT(log, HasSubstr("Build Hash: " + BuildHashResource().value_or("(none)") + "\n"));
    // The system line names the system the prefix reports (Windows 10), not
    // the Windows 8 told to programs that do not list it as supported.
    const WindowsFacts windows = ActualWindows();
    ASSERT_FALSE(windows.name.empty());
    EXPECT_THAT(log, HasSubstr(windows.name));
    EXPECT_THAT(log, HasSubstr(windows.build));
    EXPECT_THAT(log, HasSubstr("Reading m_Settings\n"));
    EXPECT_THAT(log, HasSubstr("Loading scene...\n"));
    EXPECT_THAT(log, HasSubstr("Loading scene completed\n"));
    // No font file lies beside the renderer: its overlays draw with the font
    // among its resources.
    EXPECT_THAT(log, testing::Not(HasSubstr("FAILED to find any fonts")));

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown(); })) << Log();
    const HWND window = renderer.FindWindow("Direct3D Window");
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u);
    EXPECT_THAT(Log(), HasSubstr("Deleting resources completed\n"));
    EXPECT_THAT(Log(), HasSubstr("FinalCleanup\n"));
}

// While the clock fades in over the loading picture the user still sees it
// loading: Escape then does not end the run; once the whole clock is shown
// it does.
TEST_F(RendererStart, EscapeDuringTheFadeInLeavesTheRunGoing)
{
    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing() || !renderer.Running(); })) << Log();
    const HWND window = renderer.FindWindow("Direct3D Window");
    ASSERT_NE(window, nullptr) << Log();
    // A machine that held this test back for the whole fade-in cannot tell.
    const bool fading = !Shown();
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown() || !renderer.Running(); })) << Log();
    if (fading)
    {
        EXPECT_TRUE(renderer.Running()) << "ended with " << renderer.Exit(0) << "\n" << Log();
    }
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u) << Log();
    EXPECT_THAT(Log(), HasSubstr("Deleting splash screen\n"));
}

// A testing-mode switch that cannot be read ends the start at once, before
// any window, with a code of its own: whoever asked for pictures must learn
// that none come. The log file says why, although the line was written
// before the file was opened.
TEST_F(RendererStart, AMalformedTestingModeEndsAtOnceWithItsOwnCodeAndTheLogSaysWhy)
{
    for (const std::string& value :
         {std::string("-1,1,1"), std::string("abc"), std::string("1,1"), std::string("2147483648,1,1"), std::string(),
          "1,1," + std::string(20000, '9')})
    {
        SCOPED_TRACE("/TESTINGMODE=" + value.substr(0, 20));
        DeleteFileA(m_log.c_str());
        TestSupport::CChildProcess renderer(QuotedRenderer() + " /TESTINGMODE=" + value);
        ASSERT_TRUE(renderer.Started());
        EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), kExitBadTestingMode) << Log();
        const std::string log = Log();
        EXPECT_THAT(log, HasSubstr("Testing mode refused: it needs three numbers that fit 32 bits\n"));
        EXPECT_THAT(log, HasSubstr("Start-up failed: exiting with code 15\n"));
        EXPECT_THAT(log, testing::Not(HasSubstr("Reading m_Settings"))) << "the start went on";
    }
}

// Keys nested 400 levels below the settings key once overflowed the stack at
// "Reading m_Settings": exit 1, no dump, no report. The renderer now skips
// what lies too deep, says so, and runs.
TEST_F(RendererStart, StartsWithASettingsKeyNestedFourHundredLevelsDeep)
{
    struct Cleanup
    {
        unsigned made;
        ~Cleanup() { TestSupport::DeleteNestedKeys(HKEY_LOCAL_MACHINE, kRendererSettingsKey, made); }
    } nested{TestSupport::MakeNestedKeys(HKEY_LOCAL_MACHINE, kRendererSettingsKey, 400)};
    ASSERT_EQ(nested.made, 400u);

    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing() || !renderer.Running(); })) << Log();
    ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();
    EXPECT_THAT(Log(), HasSubstr("Reading m_Settings\n"));
    EXPECT_THAT(Log(), HasSubstr("Warning: 1 settings keys or values nested deeper than 16 levels skipped\n"));

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown() || !renderer.Running(); })) << Log();
    const HWND window = renderer.FindWindow("Direct3D Window");
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u);
}

// Music the renderer cannot play holds neither its frames nor its end: a
// file of random bytes named x.mp3 (DirectShow's stop of such a graph once
// never returned under Wine, and the process hung after Escape; its graph
// may also play a moment of noise, or never end, which the player's watchdog
// stops), and a valid Ogg followed by 1 GB of zeros (whose open scans the
// whole file, once for minutes on the main thread with a tail of 256 MB; the
// open must outlast the player's bound of 15 s on any machine). Escape ends
// the whole process once the player's own line shows that the track was
// tried while frames went on: for x.mp3, whose noise may also play for a
// moment without a line, the entry after it is noise without a frame start,
// which no decoder takes, so that a line comes in any case.
TEST_F(RendererStart, EscapeEndsARunWhoseMusicCannotPlay)
{
    const std::optional<std::string> ogg = RendererResource(MAKEINTRESOURCEA(200));
    ASSERT_TRUE(ogg && ogg->compare(0, 4, "OggS") == 0) << "the renderer's resource 200 is no Ogg file";
    std::string noise(64 * 1024, '\0');
    unsigned seed = 12345;
    for (char& byte : noise)
    {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    std::string noiseWithoutFrames = noise;
    std::replace(noiseWithoutFrames.begin(), noiseWithoutFrames.end(), '\xFF', '\x7F');
    struct Case
    {
        const char* file;
        // The entry after it, or none.
        const char* next;
    };
    for (const Case& c : {Case{"x.mp3", "y.mp3"}, Case{"tail.ogg", nullptr}})
    {
        SCOPED_TRACE(c.file);
        TestSupport::ScopedTempDir music;
        const std::string path = music.File(c.file);
        std::string list = path + "\n";
        std::string triedLine = "Music: opening " + path + " took longer than 15 s, given up";
        if (c.next)
        {
            ASSERT_TRUE(TestSupport::WriteFileBytes(path, noise));
            ASSERT_TRUE(TestSupport::WriteFileBytes(music.File(c.next), noiseWithoutFrames));
            list += music.File(c.next) + "\n";
            // The first line of the player: about x.mp3 (it did not play,
            // or left a graph behind), or about the entry after it.
            triedLine = "Music: ";
        }
        else
            ASSERT_TRUE(TestSupport::WriteFileWithZeroTail(path, *ogg, 1024ll * 1024 * 1024));
        const TestSupport::ScopedMachineValue playlist(kRendererSettingsKey, "PlayList", list);
        DeleteFileA(m_log.c_str());

        TestSupport::CChildProcess renderer(QuotedRenderer());
        ASSERT_TRUE(renderer.Started());
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing() || !renderer.Running(); })) << Log();
        // Keys are taken only once the clock is on the screen, which may come
        // after the player's line.
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return (Shown() && Log().find(triedLine, Log().find("Total video memory used: ")) != std::string::npos) ||
                   !renderer.Running();
        })) << Log();
        ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();

        const HWND window = renderer.FindWindow("Direct3D Window");
        ASSERT_NE(window, nullptr);
        PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u) << Log();
        EXPECT_THAT(Log(), HasSubstr("FinalCleanup\n"));
    }
}

// Handles of the copies of the renderer that the process started (its
// DirectShow hosts), opened to wait for their end.
std::vector<HANDLE> HostsOf(DWORD renderer)
{
    std::vector<HANDLE> hosts;
    for (const CD3DAppSystem::ProcessEntry& entry : CD3DAppSystem().ListProcesses())
        if (entry.parentId == renderer && _stricmp(entry.exeName.c_str(), "Gallowmere.exe") == 0)
            if (HANDLE host = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.id))
                hosts.push_back(host);
    return hosts;
}

// DirectShow music (here a WAV file) plays in a process of its own, a copy
// of the renderer, so that a graph that sticks there costs only that
// process. The copies (with the spare kept ready) end with the renderer, in
// order, with their own exit codes: after Escape, which ends the run with
// exit code 0, told to quit (or, had a graph been slow to stop, let go), and
// after the renderer is ended from outside (a crash, the task manager), when
// nothing could tell them to quit, with it: the system ends them with the
// renderer's job (exit code 0 under Wine), unless a copy saw its input break
// first.
TEST_F(RendererStart, DirectShowMusicPlaysInACopyThatEndsWithTheRenderer)
{
    TestSupport::ScopedTempDir music;
    const std::string path = music.File("tone.wav");
    ASSERT_TRUE(
        TestSupport::WriteFileBytes(path, SoundTest::MakeWave(SoundTest::PcmFormat(1, 22050, 16), {}, 22050 * 2 * 120)));
    const TestSupport::ScopedMachineValue playlist(kRendererSettingsKey, "PlayList", path + "\n");
    for (const bool endedFromOutside : {false, true})
    {
        SCOPED_TRACE(endedFromOutside ? "ended from outside" : "Escape");
        DeleteFileA(m_log.c_str());
        TestSupport::CChildProcess renderer(QuotedRenderer());
        ASSERT_TRUE(renderer.Started());
        std::vector<HANDLE> hosts;
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            hosts = HostsOf(renderer.Id());
            return (Shown() && !hosts.empty()) || !renderer.Running();
        })) << Log();
        ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();
        EXPECT_EQ(Log().find("Music: cannot play"), std::string::npos) << Log();
        if (endedFromOutside)
            TerminateProcess(renderer.Handle(), 1);
        else
            PostMessageA(renderer.FindWindow("Direct3D Window"), WM_KEYDOWN, VK_ESCAPE, 0);
        const DWORD exitCode = renderer.Exit(TestSupport::kProgramStepMs);
        if (!endedFromOutside)
        {
            EXPECT_EQ(exitCode, 0u) << Log();
            EXPECT_THAT(Log(), HasSubstr("FinalCleanup\n"));
            EXPECT_THAT(Log(), testing::Not(HasSubstr("Sound work left running")));
        }
        for (HANDLE host : hosts)
        {
            EXPECT_EQ(WaitForSingleObject(host, TestSupport::kProgramStepMs), WAIT_OBJECT_0);
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(host, &code);
            if (endedFromOutside)
                EXPECT_TRUE(code == 0u || code == static_cast<DWORD>(DirectShowHost::kExitInputBroken)) << code;
            else
                EXPECT_TRUE(code == static_cast<DWORD>(DirectShowHost::kExitDone) ||
                            code == static_cast<DWORD>(DirectShowHost::kExitInputBroken))
                    << code;
            CloseHandle(host);
        }
    }
}

TEST_F(RendererStart, ASecondCopyTakesOver)
{
    TestSupport::CChildProcess first(QuotedRenderer());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing(); })) << Log();
    TestSupport::CChildProcess second(QuotedRenderer());
    ASSERT_TRUE(second.Started());
    // The first copy closes when asked; one that has not let go of the
    // instance a second later (a busy machine slows its teardown) is ended
    // with 9. Either way it is gone. That a copy closes cleanly on the request
    // is shown by the real-copies tests of the shell, whose program tears
    // down in a fraction of the time.
    const DWORD firstExit = first.Exit(TestSupport::kProgramStepMs);
    EXPECT_TRUE(firstExit == 0u || firstExit == 9u) << "exit code " << firstExit;
    // The second copy writes the log anew once it has taken over, starting
    // with the line it held meanwhile; until then the file still holds the
    // first copy's run, drawing included.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        const std::string log = Log();
        const bool secondCopysLog =
            log.substr(0, log.find('\n')).find("Another copy is running: asking it to close") != std::string::npos;
        return secondCopysLog && Shown() && second.FindWindow("Direct3D Window") != nullptr;
    })) << Log();
    // The first copy wrote no more into the file once it let go: none of its
    // last lines stands at its old offset behind a run of zero bytes.
    const std::string whileRunning = TestSupport::ReadFileBytes(m_log);
    EXPECT_EQ(whileRunning.find('\0'), std::string::npos) << "zero bytes in the log";
    EXPECT_EQ(whileRunning.find("FinalCleanup"), std::string::npos) << "a line of the first copy";
    PostMessageA(second.FindWindow("Direct3D Window"), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(second.Exit(TestSupport::kProgramStepMs), 0u);
    EXPECT_EQ(TestSupport::ReadFileBytes(m_log).find('\0'), std::string::npos) << "zero bytes in the log";
}

TEST_F(RendererStart, TestingModeWritesItsPicturesOfTheClock)
{
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder working(folder.Path());
    TestSupport::CChildProcess renderer(QuotedRenderer() + " /TESTINGMODE=3,1,5");
    ASSERT_TRUE(renderer.Started());
    ASSERT_EQ(renderer.Exit(240000), 0u) << Log();
    EXPECT_THAT(Log(), HasSubstr("Release m_pd3dDevice\n"));

    const std::vector<TestSupport::Pixels> pictures = ReadPictures(
        {folder.File("Gallowmere01.jpg"), folder.File("Gallowmere02.jpg"), folder.File("Gallowmere03.jpg")});
    // The clock's face and case stand bright against the dark wall.
    for (const TestSupport::Pixels& picture : pictures)
        EXPECT_GT(BrightShare(picture), 0.05) << "no picture of the clock";
    EXPECT_EQ(GetFileAttributesA(folder.File("Gallowmere04.jpg").c_str()), INVALID_FILE_ATTRIBUTES);
    // Five seconds later the second hand stands elsewhere.
    EXPECT_GT(ChangedPixels(pictures[1], pictures[2]), 100u);
}

// The P key saves what the screen shows, numbered, in the user's pictures
// folder, under Wine too, where the front buffer reads back black.
TEST_F(RendererStart, TheScreenshotKeySavesPicturesOfTheClock)
{
    TestSupport::ScopedTempDir folder;
    const ScopedPicturesFolder picturesFolder(folder.Path());
    const std::string first = folder.File("Gallowmere Screenshot 01.jpg");
    const std::string second = folder.File("Gallowmere Screenshot 02.jpg");
    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing(); })) << Log();
    const HWND window = renderer.FindWindow("Direct3D Window");
    ASSERT_NE(window, nullptr);

    PostMessageA(window, WM_KEYDOWN, 'P', 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return WrittenFile(first); })) << Log();
    // Five seconds of the clock between the pictures.
    Sleep(5000);
    PostMessageA(window, WM_KEYDOWN, 'P', 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return WrittenFile(second); })) << Log();
    EXPECT_TRUE(renderer.Running()) << "the key does not end the screensaver";
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown(); })) << Log();
    PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u);
    EXPECT_THAT(Log(), testing::Not(HasSubstr("Screenshot not saved")));

    const std::vector<TestSupport::Pixels> pictures = ReadPictures({first, second});
    for (const TestSupport::Pixels& picture : pictures)
        EXPECT_GT(BrightShare(picture), 0.05) << "no picture of the clock";
    EXPECT_GT(ChangedPixels(pictures[0], pictures[1]), 100u);
}
// A copy of a file that goes again with the object.
class ScopedCopy
{
public:
    ScopedCopy(const std::string& from, std::string to) : m_path(std::move(to))
    {
        m_copied = CopyFileA(from.c_str(), m_path.c_str(), FALSE) != FALSE;
    }
    ~ScopedCopy()
    {
        if (m_copied)
            DeleteFileA(m_path.c_str());
    }
    ScopedCopy(const ScopedCopy&) = delete;
    ScopedCopy& operator=(const ScopedCopy&) = delete;

    bool Copied() const { return m_copied; }

private:
    std::string m_path;
    bool m_copied = false;
};

std::string SystemFolderFile(const char* name)
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\" + name;
}

// S ends the run and opens the settings program. Both programs may stand in
// one folder of their own (the installation text allows it): the one beside
// the renderer is opened first, else the one in the system folder.
TEST_F(RendererStart, TheSettingsKeyOpensTheSettingsProgramBesideTheRendererElseInTheSystemFolder)
{
    const std::string standIn = TestSupport::TestProgramFolder() + "FakeSettingsProgram.exe";
    const std::string inSystemFolder = SystemFolderFile("Gallowmere.scr");
    ASSERT_EQ(GetFileAttributesA(inSystemFolder.c_str()), INVALID_FILE_ATTRIBUTES) << "left from another run";
    struct Case
    {
        const char* name;
        bool besideTheRenderer;
    };
    for (const Case& c : {Case{"beside the renderer and in the system folder", true},
                          Case{"only in the system folder", false}})
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedTempDir installed;
        const ScopedCopy renderer(RendererPath(), installed.File("Gallowmere.exe"));
        ASSERT_TRUE(renderer.Copied());
        std::optional<ScopedCopy> beside;
        if (c.besideTheRenderer)
        {
            beside.emplace(standIn, installed.File("Gallowmere.scr"));
            ASSERT_TRUE(beside->Copied());
        }
        const ScopedCopy system(standIn, inSystemFolder);
        ASSERT_TRUE(system.Copied());
        TestSupport::ScopedTempDir records;
        const TestSupport::ScopedEnvironment record("GALLOWMERE_SETTINGS_RECORD", records.File("started.txt"));
        DeleteFileA(m_log.c_str());

        TestSupport::CChildProcess run("\"" + installed.File("Gallowmere.exe") + "\"");
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown(); })) << Log();
        const HWND window = run.FindWindow("Direct3D Window");
        ASSERT_NE(window, nullptr);
        PostMessageA(window, WM_KEYDOWN, 'S', 0);
        EXPECT_EQ(run.Exit(TestSupport::kProgramStepMs), 0u) << Log();

        const std::string expected = c.besideTheRenderer ? installed.File("Gallowmere.scr") : inSystemFolder;
        const std::string started = TestSupport::ReadTextFile(records.File("started.txt"));
        EXPECT_EQ(lstrcmpiA(started.substr(0, started.find('\n')).c_str(), expected.c_str()), 0)
            << "started: " << started << "\n" << Log();
        const auto lower = [](std::string text) {
            CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
            return text;
        };
        EXPECT_THAT(lower(Log()), HasSubstr(lower("Opening settings window: " + expected + " ... succeeded\n")));
    }
}
}  // namespace
