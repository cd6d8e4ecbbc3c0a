// The libraries the renderer loads at run time come only from where they
// belong: the optional music library from the program's own folder, never
// from the working folder or PATH; D3DX from the system folder, and without
// it the renderer says so itself instead of failing to start.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "D3DApplication/Shell/ScreensaverApp.h"
#include "D3DApplication/d3dapp.h"
#include "RendererProgram.h"
#include "System/ChildProcess.h"
#include "System/WineWindows.h"
#include "TestPaths.h"

using testing::HasSubstr;

namespace
{
std::string WindowText(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

class RendererLibraries : public testing::Test
{
protected:
    void SetUp() override { DeleteFileA(m_log.c_str()); }

    std::string Log() const { return TestSupport::ReadTextFile(m_log); }

    const std::string m_log = LogFilePath("", "Gallowmere");
};

TEST_F(RendererLibraries, TheMusicLibraryIsLoadedFromBesideTheProgramOnly)
{
    const std::string standIn = TestSupport::TestProgramFolder() + "bass-standin\\bass.dll";
    TestSupport::ScopedTempDir planted;
    TestSupport::ScopedTempDir installed;
    ASSERT_TRUE(CopyFileA(standIn.c_str(), planted.File("bass.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(standIn.c_str(), installed.File("bass.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(RendererPath().c_str(), installed.File("Gallowmere.exe").c_str(), FALSE));
    // Both copies start in the planted folder, which is on PATH as well.
    TestSupport::ScopedEnvironment path("PATH", planted.Path() + ";" + TestSupport::EnvironmentVariable("PATH"));

    const struct
    {
        const char* name;
        std::string program;
        const char* logged;
    } cases[] = {
        {"planted in the working folder and on PATH", RendererPath(), "Loading bass library FAILED!\n"},
        {"beside the program", installed.File("Gallowmere.exe"), "Using bass library 2041000\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeleteFileA(m_log.c_str());
        TestSupport::CChildProcess renderer("\"" + c.program + "\"", planted.Path());
        ASSERT_TRUE(renderer.Started());
        // A key ends the run once the clock is on the screen.
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return Log().find("First frame after the fade-in shown\n") != std::string::npos;
        })) << Log();
        EXPECT_THAT(Log(), HasSubstr(c.logged));
        PostMessageA(renderer.FindWindow("Direct3D Window"), WM_KEYDOWN, VK_SPACE, 0);
        EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u);
    }
}

TEST_F(RendererLibraries, WithoutD3DXTheRendererShowsItsOwnMessageAndFails)
{
    if (!TestSupport::RunsUnderWine())
        GTEST_SKIP() << "D3DX is switched off for one program through Wine's per-program library overrides";
    const TestSupport::ScopedWineLibraryOff noD3DX("Gallowmere.exe", "d3dx9_43");
    TestSupport::CChildProcess renderer("\"" + RendererPath() + "\"");
    ASSERT_TRUE(renderer.Started());
    HWND box = nullptr;
    std::string text;
    // The box can be found before it has set its text (a busy machine): wait
    // until it shows the message or the time runs out.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        box = renderer.FindWindow("#32770");
        text = box ? WindowText(GetDlgItem(box, 0xFFFF)) : std::string();
        return text.find("Could not initialize Direct3D.") != std::string::npos;
    })) << (box ? "the box says: " + text : "no message box") << "; exit code " << renderer.Exit(0) << "\n" << Log();
    EXPECT_THAT(text, HasSubstr("DirectX is correctly installed"));
    EXPECT_THAT(text, HasSubstr("This screensaver will now exit."));
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), kExitNoD3DX);
    EXPECT_THAT(Log(), HasSubstr("Error: the D3DX library d3dx9_43.dll is not in the system folder\n"));
    EXPECT_THAT(Log(), HasSubstr("Error box: Could not initialize Direct3D."));
}
}  // namespace
