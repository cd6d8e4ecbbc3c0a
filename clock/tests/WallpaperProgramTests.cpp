// The renderer started as the animated wallpaper in the fake desktop shell:
// it attaches behind the icons, shows its notification-area icon, stops,
// starts, restarts and exits on the menu's commands with the user's desktop
// as it was, and "/a" writes the autostart value once it shows. Without the
// fake shell (plain Wine) it fails as it must.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <tuple>

#include "System/ChildProcess.h"
#include "RendererProgram.h"
#include "D3DApplication/Shell/ScreensaverApp.h"
#include "D3DApplication/d3dapp.h"
#include "D3DApplication/Wallpaper/TrayMenu.h"
#include "System/FakeDesktopShell.h"
#include "Utils/Autostart.h"
#include "Utils/Registry.h"
#include "System/WineWindows.h"
#include "TestPaths.h"

namespace
{
struct ChildSearch
{
    DWORD notProcess;
    HWND found;
};

BOOL CALLBACK FindRenderWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<ChildSearch*>(data);
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (std::string(className) != "Direct3D Window" || owner == search->notProcess)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The renderer's window inside the host, of any process but the given one.
HWND RenderWindowIn(HWND host, DWORD notProcess = 0)
{
    ChildSearch search{notProcess, nullptr};
    if (host)
        EnumChildWindows(host, &FindRenderWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK CountTrayIcon(HWND window, LPARAM data)
{
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    if (std::string(className) == "__winex11_tray_icon")
        ++*reinterpret_cast<int*>(data);
    return TRUE;
}

// The icons of Wine's notification area on this display.
int TrayIcons()
{
    int count = 0;
    if (HWND tray = FindWindowA("__winex11_standalone_tray", nullptr))
        EnumChildWindows(tray, &CountTrayIcon, reinterpret_cast<LPARAM>(&count));
    return count;
}

// What the user sees of the desktop: the wallpaper, its style and the
// background colour.
struct Desktop
{
    std::string wallpaper;
    std::string style;
    std::string registryWallpaper;
    COLORREF colour = 0;

    static Desktop Now()
    {
        Desktop desktop;
        char path[MAX_PATH] = {};
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
        desktop.wallpaper = path;
        desktop.style = "(missing)";
        ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", desktop.style, false);
        desktop.registryWallpaper = "(missing)";
        ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", desktop.registryWallpaper, false);
        desktop.colour = GetSysColor(COLOR_BACKGROUND);
        return desktop;
    }

    bool operator==(const Desktop& other) const
    {
        return wallpaper == other.wallpaper && style == other.style && registryWallpaper == other.registryWallpaper &&
               colour == other.colour;
    }
};

class WallpaperProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        if (TestSupport::RunsUnderWine())
            TestSupport::WriteUnmanagedWindowsSetting("Gallowmere.exe");
        ASSERT_TRUE(m_shell.Ready());
        DeleteFileA(m_log.c_str());
    }

    // The renderer's window once it draws in the host.
    HWND Attached(DWORD notProcess = 0)
    {
        HWND window = nullptr;
        TestSupport::WaitUntil([&] { return (window = RenderWindowIn(m_shell.HostWorker(), notProcess)) != nullptr; });
        return window;
    }

    static DWORD ProcessOf(HWND window)
    {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        return id;
    }

    std::string Log() const { return TestSupport::ReadTextFile(m_log); }
    // The first frame is drawn once the renderer logged its memory use.
    bool Drawing() const { return Log().find("Total video memory used: ") != std::string::npos; }

    static void Command(HWND window, WORD command) { PostMessageA(window, WM_COMMAND, command, 0); }

    // Waits for the process of the window to end; its exit code.
    static DWORD ExitOf(DWORD processId)
    {
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
        if (!process)
            return STILL_ACTIVE;
        WaitForSingleObject(process, 60000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }

    TestSupport::CFakeDesktopShell m_shell;
    const Desktop m_before = Desktop::Now();
    // Where the wallpaper writes its log when no folder is configured.
    const std::string m_log = LogFilePath("", LogBaseName("Gallowmere", true));
};

TEST_F(WallpaperProgram, AttachesAndTheMenuStopsStartsRestartsAndExitsIt)
{
    const int iconsBefore = TrayIcons();
    TestSupport::CChildProcess renderer("\"" + RendererPath() + "\" /w");
    ASSERT_TRUE(renderer.Started());
    const HWND window = Attached();
    ASSERT_NE(window, nullptr) << "the render window in the worker behind the icons";
    EXPECT_EQ(ProcessOf(window), renderer.Id());
    if (TestSupport::RunsUnderWine())
    {
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return TrayIcons() == iconsBefore + 1; }));
    }
    // The menu works while the scene loads too, but a copy cannot close
    // before its scene is loaded: a restart then ends it the hard way.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing(); })) << Log();
    const LRESULT resets = m_shell.ResetRequests();
    Command(window, kTrayStop);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !IsWindowVisible(window); }));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return m_shell.ResetRequests() > resets; }));
    Command(window, kTrayStart);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return IsWindowVisible(window) != FALSE; }));

    Command(window, kTrayRestart);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u) << "the first copy hands over";
    const HWND second = Attached(renderer.Id());
    ASSERT_NE(second, nullptr) << "the new copy attaches in its place";
    const DWORD secondProcess = ProcessOf(second);

    Command(second, kTrayExit);
    EXPECT_EQ(ExitOf(secondProcess), 0u);
    if (TestSupport::RunsUnderWine())
    {
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return TrayIcons() == iconsBefore; })) << "icon removed";
    }
    EXPECT_TRUE(Desktop::Now() == m_before) << "the user's desktop as it was";
}

// A screensaver run beside the wallpaper (which it pauses) keeps to a log of
// its own: the wallpaper's log keeps its start and its end, and the
// screensaver's holds only its own run.
TEST_F(WallpaperProgram, AScreensaverRunBesideItLeavesTheWallpapersLogWhole)
{
    const std::string screensaverLog = LogFilePath("", LogBaseName("Gallowmere", false));
    DeleteFileA(screensaverLog.c_str());
    const auto screensaversLog = [&] { return TestSupport::ReadTextFile(screensaverLog); };
    // Each run's banner: its title and version.
    const std::regex wallpaperBanner(" - Gallowmere Animated Wallpaper [0-9.]+ \\(");
    const std::regex screensaverBanner(" - Gallowmere [0-9.]+ \\(");
    TestSupport::CChildProcess wallpaper("\"" + RendererPath() + "\" /w");
    ASSERT_TRUE(wallpaper.Started());
    const HWND window = Attached();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing(); })) << Log();

    TestSupport::CChildProcess screensaver("\"" + RendererPath() + "\"");
    ASSERT_TRUE(screensaver.Started());
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        // Its own clock on the screen, after its own banner: only then do
        // keys end it.
        const std::string log = screensaversLog();
        std::smatch banner;
        return std::regex_search(log, banner, screensaverBanner) &&
               log.find("First frame after the fade-in shown\n", static_cast<std::size_t>(banner.position(0))) !=
                   std::string::npos;
    })) << screensaversLog();
    EXPECT_TRUE(std::regex_search(Log(), wallpaperBanner)) << "while both run\n" << Log();
    const HWND screensaverWindow = screensaver.FindWindow("Direct3D Window");
    ASSERT_NE(screensaverWindow, nullptr);
    PostMessageA(screensaverWindow, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(screensaver.Exit(TestSupport::kProgramStepMs), 0u);
    Command(window, kTrayExit);
    EXPECT_EQ(wallpaper.Exit(TestSupport::kProgramStepMs), 0u);

    for (const auto& [log, own, other] :
         {std::tuple{Log(), wallpaperBanner, screensaverBanner},
          std::tuple{screensaversLog(), screensaverBanner, wallpaperBanner}})
    {
        EXPECT_TRUE(std::regex_search(log, own)) << "the run's start\n" << log;
        EXPECT_FALSE(std::regex_search(log, other)) << "the other run's lines\n" << log;
        EXPECT_THAT(log, testing::HasSubstr("FinalCleanup\n")) << "the run's end";
    }
}

// The user's start-up value of the renderer, removed while the object lives
// and put back as it was afterwards.
class ScopedNoAutostartValue
{
public:
    ScopedNoAutostartValue()
    {
        m_had = ReadRegistryString(HKEY_CURRENT_USER, kAutostartRunKey, kAutostartValueName, m_previous, true) == S_OK;
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kAutostartRunKey, kAutostartValueName);
    }
    ~ScopedNoAutostartValue()
    {
        if (m_had)
            WriteRegistryString(HKEY_CURRENT_USER, kAutostartRunKey, kAutostartValueName, m_previous, true);
        else
            RegDeleteKeyValueA(HKEY_CURRENT_USER, kAutostartRunKey, kAutostartValueName);
    }
    ScopedNoAutostartValue(const ScopedNoAutostartValue&) = delete;
    ScopedNoAutostartValue& operator=(const ScopedNoAutostartValue&) = delete;

    // The value as it stands now; nothing when there is none.
    static std::optional<std::string> Current()
    {
        std::string value;
        if (ReadRegistryString(HKEY_CURRENT_USER, kAutostartRunKey, kAutostartValueName, value, true) != S_OK)
            return std::nullopt;
        return value;
    }

private:
    bool m_had = false;
    std::string m_previous;
};

TEST_F(WallpaperProgram, TheAutostartSwitchWritesTheRunValue)
{
    const ScopedNoAutostartValue autostart;
    TestSupport::CChildProcess renderer("\"" + RendererPath() + "\" /w /a");
    ASSERT_TRUE(renderer.Started());
    const HWND window = Attached();
    ASSERT_NE(window, nullptr);
    // Written once the wallpaper shows, which is after its window is placed.
    std::string value;
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        value = ScopedNoAutostartValue::Current().value_or(std::string());
        return !value.empty();
    })) << Log();
    EXPECT_TRUE(IsSameAutostartCommand(value, BuildAutostartCommand(RendererPath()))) << value;
    EXPECT_EQ(value.substr(0, 1), "\"");
    EXPECT_THAT(value, testing::EndsWith("\" /w"));

    Command(window, kTrayExit);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u);
}
// Plain Wine has no window behind the desktop icons: the wallpaper cannot
// start, says so in its box and its log, ends with a code that is not 0 and
// leaves no start-up value behind, so that nothing shows the box again at
// the next log-on.
TEST(WallpaperWithoutDesktopShell, EndsNonZeroSaysWhatIsMissingAndWritesNoAutostart)
{
    if (TestSupport::RunsUnderWine())
        TestSupport::WriteUnmanagedWindowsSetting("Gallowmere.exe");
    ASSERT_EQ(FindWindowA("Progman", nullptr), nullptr) << "a desktop shell is running";
    const std::string logPath = LogFilePath("", LogBaseName("Gallowmere", true));
    DeleteFileA(logPath.c_str());
    const ScopedNoAutostartValue autostart;

    TestSupport::CChildProcess renderer("\"" + RendererPath() + "\" /w /a");
    ASSERT_TRUE(renderer.Started());
    HWND box = nullptr;
    char text[1024] = {};
    // The box can be found before it has set its text: wait for the text.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        box = renderer.FindWindow("#32770");
        text[0] = '\0';
        if (box)
            GetWindowTextA(GetDlgItem(box, 0xFFFF), text, sizeof text);
        return std::string(text).find("Could not initialize wallpaper mode.") != std::string::npos;
    })) << "exit code " << renderer.Exit(0) << "\n" << TestSupport::ReadTextFile(logPath);
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), kExitNoWallpaperHost);

    const std::string log = TestSupport::ReadTextFile(logPath);
    EXPECT_THAT(log, testing::HasSubstr("Wallpaper: no window of class \"Progman\" titled \"Program Manager\""));
    EXPECT_THAT(log, testing::HasSubstr("Start-up failed: exiting with code " + std::to_string(kExitNoWallpaperHost)));
    const std::optional<std::string> written = ScopedNoAutostartValue::Current();
    EXPECT_FALSE(written.has_value()) << "written: " << written.value_or("");
}
}  // namespace
