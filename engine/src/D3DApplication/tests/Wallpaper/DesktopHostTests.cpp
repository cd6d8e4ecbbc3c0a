// The window behind the desktop icons, found in the fake desktop shell: the
// worker window of Windows 8 and later, Progman with the worker hidden on
// Windows 7, Progman as a layered host when the shell makes no worker, and
// no host without a shell. The poll's clock is the fake system's, so the
// 5-second wait costs nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "D3DApplication/Wallpaper/DesktopHost.h"
#include "D3DApplication/Wallpaper/TrayMenu.h"
#include "Devices/RealDevice.h"
#include "System/ChildProcess.h"
#include "System/FakeDesktopShell.h"
#include "WallpaperTestSupport.h"

using testing::ElementsAre;

namespace WallpaperTest
{
namespace
{
class DesktopHostSearch : public AppTest::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_system.onSleep = [this](DWORD milliseconds) { m_system.tickCount += milliseconds; };
    }

    // The time the poll waited, in milliseconds.
    DWORD Waited() const
    {
        DWORD total = 0;
        for (DWORD sleep : m_system.sleeps)
            total += sleep;
        return total;
    }

    CRecordingDesktop m_desktop;
};

// The poll's clock is the fake one, so a shell that answers after the
// request's limit would find the poll over: the slow shell (three times the
// limit, as on a busy machine) shows that the test's requests wait for it.
TEST_F(DesktopHostSearch, OnWindows8AndLaterTheWorkerBehindTheIconsIsTheHost)
{
    for (DWORD spawnDelayMs : {0u, 3000u})
    {
        SCOPED_TRACE("the shell makes its workers after " + std::to_string(spawnDelayMs) + " ms");
        TestSupport::CFakeDesktopShell shell(false, spawnDelayMs);
        ASSERT_TRUE(shell.Ready());
        const DWORD waitedBefore = Waited();
        const DesktopHost host = FindDesktopHost(false, 1);
        ASSERT_NE(shell.HostWorker(), nullptr);
        EXPECT_EQ(host.window, shell.HostWorker());
        EXPECT_FALSE(host.useProgman);
        EXPECT_EQ(shell.SpawnRequests(), 2) << "lParam 0, then 1";
        EXPECT_TRUE(m_desktop.hiddenWindows.empty());
        EXPECT_LT(Waited() - waitedBefore, 100u) << "found on the first passes";
    }
}

TEST_F(DesktopHostSearch, OnWindows7TheWorkerIsHiddenAndProgmanIsTheHost)
{
    m_desktop.windows8OrLater = false;
    TestSupport::CFakeDesktopShell shell;
    ASSERT_TRUE(shell.Ready());
    const DesktopHost host = FindDesktopHost(false, 1);
    EXPECT_EQ(host.window, shell.Progman());
    EXPECT_FALSE(host.useProgman);
    EXPECT_THAT(m_desktop.hiddenWindows, ElementsAre(shell.HostWorker()));
    EXPECT_FALSE(IsWindowVisible(shell.HostWorker()));
}

TEST_F(DesktopHostSearch, AShellWithoutWorkersLeavesProgmanAfterFiveSeconds)
{
    TestSupport::CFakeDesktopShell shell(true);
    ASSERT_TRUE(shell.Ready());
    const DesktopHost host = FindDesktopHost(false, 1);
    EXPECT_EQ(host.window, shell.Progman());
    EXPECT_TRUE(host.useProgman) << "the window must then be a layered child under the icons";
    EXPECT_GE(Waited(), kWorkerPollMs);
    EXPECT_LT(Waited(), kWorkerPollMs + 100);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return shell.SpawnRequests() >= 4; }));
    EXPECT_EQ(shell.SpawnRequests(), 4) << "asked again when forced";
    EXPECT_THAT(AppTest::LogSince(m_logMark),
                testing::HasSubstr("Wallpaper: no top-level \"WorkerW\" window holding the icon view "
                                   "\"SHELLDLL_DefView\" within 5000 ms: Progman becomes the host\n"));
}

TEST_F(DesktopHostSearch, ForcedSearchTakesProgmanAtOnce)
{
    TestSupport::CFakeDesktopShell shell;
    ASSERT_TRUE(shell.Ready());
    const DesktopHost host = FindDesktopHost(true, 1);
    EXPECT_EQ(host.window, shell.Progman());
    EXPECT_TRUE(host.useProgman);
    EXPECT_EQ(Waited(), 0u);
}

// Plain Wine: the log names what is missing, so that a failed wallpaper
// start says why.
TEST_F(DesktopHostSearch, WithoutAShellThereIsNoHostAndTheLogSaysWhatIsMissing)
{
    const DesktopHost host = FindDesktopHost(false, 1);
    EXPECT_EQ(host.window, nullptr);
    EXPECT_EQ(Waited(), 0u);
    EXPECT_THAT(AppTest::LogSince(m_logMark),
                testing::HasSubstr("Wallpaper: no window of class \"Progman\" titled \"Program Manager\""));
}

// The frame places its window in the host it found.
class AttachedWindow : public WallpaperFixture
{
protected:
    void SetUp() override
    {
        WallpaperFixture::SetUp();
        m_system.onSleep = [this](DWORD milliseconds) { m_system.tickCount += milliseconds; };
    }
};

TEST_F(AttachedWindow, IsAPlainChildOfTheWorker)
{
    TestSupport::CFakeDesktopShell shell;
    ASSERT_TRUE(shell.Ready());
    CWallpaperTestApp& app = Wallpaper();
    ASSERT_EQ(CreateWallpaper(), S_OK);
    ASSERT_TRUE(app.m_bAttachedToDesktop);
    EXPECT_EQ(GetAncestor(app.m_hWnd, GA_PARENT), shell.HostWorker());
    EXPECT_EQ(GetWindowLongA(app.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_TRUE(GetWindowLongA(app.m_hWnd, GWL_STYLE) & WS_CHILD);
}

TEST_F(AttachedWindow, UnderProgmanIsALayeredChildBelowTheIcons)
{
    TestSupport::CFakeDesktopShell shell(true);
    ASSERT_TRUE(shell.Ready());
    CWallpaperTestApp& app = Wallpaper();
    ASSERT_EQ(CreateWallpaper(), S_OK);
    EXPECT_EQ(GetAncestor(app.m_hWnd, GA_PARENT), shell.Progman());
    EXPECT_TRUE(GetWindowLongA(app.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(GetWindow(shell.IconView(), GW_HWNDNEXT), app.m_hWnd) << "directly under the icon view";
}

// Without composition the window can no longer stay behind the icons: a
// start makes a new copy decide again.
TEST_F(AttachedWindow, StartWithoutCompositionRestarts)
{
    TestSupport::CFakeDesktopShell shell;
    ASSERT_TRUE(shell.Ready());
    CWallpaperTestApp& app = Wallpaper();
    ASSERT_EQ(CreateWallpaper(), S_OK);
    SendMessageA(app.m_hWnd, WM_COMMAND, kTrayStop, 0);
    m_desktop.composition = false;
    SendMessageA(app.m_hWnd, WM_COMMAND, kTrayStart, 0);
    EXPECT_EQ(m_system.startedProcesses.size(), 1u);
    EXPECT_FALSE(app.IsRenderingActive());
    EXPECT_FALSE(IsWindowVisible(app.m_hWnd));
}

// The whole attached run on a real device: the frames are drawn for the
// window in the host (read back: a window of another process's shows black
// on this display), the icon is there, and the menu's commands stop, start
// and end the wallpaper, the user's desktop untouched.
TEST_F(AttachedWindow, DrawsInTheHostAndTheMenuStopsStartsAndEndsIt)
{
    if (!UseRealDirect3D())
        GTEST_SKIP() << "SKIPPED LOUDLY: this machine has no Direct3D 9";
    TestSupport::CFakeDesktopShell shell;
    ASSERT_TRUE(shell.Ready());
    CWallpaperTestApp& app = Wallpaper();
    ASSERT_EQ(CreateWallpaper(), S_OK);
    ASSERT_EQ(GetAncestor(app.m_hWnd, GA_PARENT), shell.HostWorker());
    EXPECT_THAT(m_desktop.IconMessages(), ElementsAre(static_cast<DWORD>(NIM_ADD)));

    app.m_ClearColour = 0xFF3366CC;
    ASSERT_EQ(app.DrawFrame(), S_OK);
    TestSupport::Pixels pixels;
    ASSERT_EQ(TestSupport::ReadBackBuffer(app.GetDevice(), pixels), D3D_OK);
    EXPECT_EQ(pixels.width, app.m_d3dpp.BackBufferWidth);
    EXPECT_EQ(pixels.Rgb(pixels.width / 2, pixels.height / 2), 0x3366CCu);
    EXPECT_EQ(app.PresentFrame(), S_OK);

    const LRESULT resets = shell.ResetRequests();
    SendMessageA(app.m_hWnd, WM_COMMAND, kTrayStop, 0);
    EXPECT_FALSE(app.IsRenderingActive());
    EXPECT_FALSE(IsWindowVisible(app.m_hWnd));
    EXPECT_EQ(shell.ResetRequests(), resets + 1) << "the shell redraws its worker";
    SendMessageA(app.m_hWnd, WM_COMMAND, kTrayStart, 0);
    EXPECT_TRUE(app.IsRenderingActive());
    EXPECT_TRUE(IsWindowVisible(app.m_hWnd));
    EXPECT_EQ(shell.ResetRequests(), resets + 2);

    SendMessageA(app.m_hWnd, WM_COMMAND, kTrayExit, 0);
    app.Run();
    EXPECT_EQ(app.GetDevice(), nullptr);
    EXPECT_THAT(m_desktop.IconMessages(), ElementsAre(static_cast<DWORD>(NIM_ADD), static_cast<DWORD>(NIM_DELETE)));
    EXPECT_EQ(CDesktopSystem().GetWallpaper(), m_user.Wallpaper());
    EXPECT_EQ(CDesktopSystem().GetBackgroundColour(), m_user.Colour());
}
}  // namespace
}  // namespace WallpaperTest
