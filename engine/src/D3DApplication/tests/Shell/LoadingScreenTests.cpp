// The loading screen: pacing of its pictures, the 100 % picture and its
// capture, a total of 0, a lost device, a close request while loading, the
// texts, and the captured picture on a real device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Graphics/Images/RenderToTexture.h"
#include "OverlayTextFake.h"
#include "Devices/RealDevice.h"
#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "Devices/TestDevice.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace ShellTest
{
namespace
{
// Runs a test shell through its loading phase and checks what its loading picture code did. The
// fixture sets the step total, the number of steps and a callback before CreateShell, which goes
// through the loading before it returns. The callback runs after the picture of its own step, with
// steps counted from 0, so what it changes (clock, device failure, mode, text batch) first shows
// in the next picture. Results are read back from the shell's notes, the calls recorded by the
// fake device, the log or, on real Direct3D, the pixels of the capture texture.
class LoadingScreen : public ShellFixture
{
protected:
    // Keeps the notes that start with "picture " in the order they were made; rfind with position
    // 0 matches only at the start. Other notes, such as "DeleteSounds", share the same list and
    // must not disturb the comparison.
    std::vector<std::string> Pictures() const
    {
        std::vector<std::string> pictures;
        for (const std::string& note : m_shell->notes)
            if (note.rfind("picture ", 0) == 0)
                pictures.push_back(note);
        return pictures;
    }
};

// A picture at most every 50 ms and only for a new percentage; the last step
// draws 100 % at once, into the capture the frame fades in from.
TEST_F(LoadingScreen, PicturesArePacedAndTheLastIsCaptured)
{
    for (const bool capture : {true, false})
    {
        SCOPED_TRACE(capture ? "captured" : "presented");
        // The Present counts below are meant per pass, so each pass starts on a fake device of its
        // own.
        UseDirect3D(TestSupport::FakeDirect3DOptions{});
        m_shell = std::make_unique<CTestShellApp>();
        CTestShellApp& app = Shell();
        app.m_bCaptureLoadingScreen = capture;
        app.loadingTotal = 10;
        app.loadingSteps = 10;
        // With 20 ms a step, the picture after 10 % is due once 50 ms have passed, which is three
        // steps or 60 ms later: 10, 40, 70. The tenth step then gives 100.
        app.onLoadingStep = [this](CTestShellApp&, unsigned) { m_system.timeNow += 20; };
        ASSERT_EQ(CreateShell(), S_OK);
        EXPECT_THAT(Pictures(), ElementsAre("picture 10", "picture 40", "picture 70", "picture 100"));
        // Four pictures are drawn in both passes; with the capture on, the 100 % one goes into the
        // render target instead of being presented, which leaves three.
        EXPECT_EQ(Device()->Count("Present"), capture ? 3u : 4u);
        EXPECT_EQ(app.m_pSplashRenderTarget != nullptr, capture);
        EXPECT_EQ(app.m_uLoadingCounter, 10u + 100000u);
        EXPECT_EQ(app.m_Loading.logo, nullptr);
        app.DestroyEnvironment();
    }
}

// Loading stops after three of five counted steps. The clock stands still here, so only the first
// step (1 of 5, 20 %) draws, and 40 % and 60 % fall to the pacing. The end of loading still brings
// the picture to 100 %, and the log gives the difference as 3 - 5 = -2.
TEST_F(LoadingScreen, MoreStepsThanTheTotalShowOneHundredPercent)
{
    CTestShellApp& app = Shell();
    app.loadingTotal = 5;
    app.loadingSteps = 3;
    const std::size_t mark = AppTest::LogMark();
    ASSERT_EQ(CreateShell(), S_OK);
    EXPECT_THAT(Pictures(), ElementsAre("picture 20", "picture 100"));
    EXPECT_EQ(Device()->Count("Present"), 1u) << "the 100 % picture went into the capture";
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("Loading index: 3 of 5 (diff. -2)\n"));
}

// Nothing to count: the picture is complete at once instead of dividing by
// zero, and it is drawn (and captured) once.
TEST_F(LoadingScreen, ATotalOfZeroIsComplete)
{
    ASSERT_EQ(CreateShell(), S_OK);
    EXPECT_THAT(Pictures(), ElementsAre("picture 100"));
    // A call after completion adds no second 100 % picture.
    Shell().DrawLoadingScreen(1);
    EXPECT_THAT(Pictures(), ElementsAre("picture 100"));
}

// The device fails only after the 50 % picture of the single step is drawn, so the picture skipped
// is the final one. The loss is logged and creation still succeeds.
TEST_F(LoadingScreen, ALostDeviceSkipsThePicture)
{
    CTestShellApp& app = Shell();
    app.loadingTotal = 2;
    app.loadingSteps = 1;
    app.onLoadingStep = [this](CTestShellApp&, unsigned) {
        Device()->Fail("TestCooperativeLevel", D3DERR_DEVICELOST);
    };
    const std::size_t mark = AppTest::LogMark();
    ASSERT_EQ(CreateShell(), S_OK);
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("DrawLoadingScreen FAILED: D3DERR_DEVICELOST\n"));
    EXPECT_THAT(Pictures(), ElementsAre("picture 50"));
}

// A close request while loading must not end the process on the spot (the
// desktop may already be changed): the run ends through the usual teardown
// once loading is over.
TEST_F(LoadingScreen, CloseWhileLoadingEndsThroughTheTeardown)
{
    for (const bool posted : {true, false})
    {
        SCOPED_TRACE(posted ? "posted" : "sent");
        m_shell = std::make_unique<CTestShellApp>();
        CTestShellApp& app = Shell();
        app.loadingTotal = 4;
        app.loadingSteps = 4;
        app.onLoadingStep = [posted](CTestShellApp& loading, unsigned step) {
            // Step 1 is the second of four, so two more steps have to follow the close request.
            if (step != 1)
                return;
            if (posted)
                PostMessageA(loading.m_hWnd, WM_CLOSE, 0, 0);
            else
                SendMessageA(loading.m_hWnd, WM_CLOSE, 0, 0);
            // SendMessage returns after the window procedure has handled WM_CLOSE, so in the sent
            // pass this sees the handler's effect at once. In the posted pass the message may
            // still be waiting in the queue.
            EXPECT_NE(loading.GetDevice(), nullptr) << "the device stays while loading";
        };
        const std::size_t mark = AppTest::LogMark();
        ASSERT_EQ(CreateShell(), S_OK);
        EXPECT_TRUE(m_system.exitCodes.empty());
        // The test has not pumped messages itself yet, so the posted WM_CLOSE must have been
        // handled before CreateShell returned.
        EXPECT_TRUE(app.m_bCloseAfterLoading);
        EXPECT_EQ(app.m_uLoadingCounter, 4u + 100000u) << "loading went on to its end";
        EXPECT_FALSE(app.IsRenderingActive());
        EXPECT_TRUE(PumpMessages()) << "WM_CLOSE, then WM_QUIT";
        // The device goes only while the messages are pumped, not inside CreateShell.
        EXPECT_EQ(app.GetDevice(), nullptr);
        EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("FinalCleanup\n"));
        EXPECT_THAT(app.notes, testing::Contains("DeleteSounds"));
    }
}

TEST_F(LoadingScreen, TextsOfThePicture)
{
    CTestShellApp& app = Shell();
    app.loadingTotal = 4;
    app.loadingSteps = 3;
    FakeOverlayText* text = nullptr;
    app.onLoadingStep = [&](CTestShellApp& loading, unsigned step) {
        // 100 ms a step is more than the 50 ms pace, so no step's picture is held back.
        m_system.timeNow += 100;
        if (step == 0)
        {
            // The shell owns the fake; the raw pointer is good only while m_pText is not replaced.
            // The 25 % picture is already drawn at this point, so the first batch recorded is the
            // 50 % one.
            auto fake = std::make_unique<FakeOverlayText>();
            text = fake.get();
            loading.m_pText = std::move(fake);
        }
        // Switched after the 50 % picture, so 75 % is the first one drawn in wallpaper mode.
        if (step == 1)
            loading.m_bWallpaperMode = true;
    };
    ASSERT_EQ(CreateShell(), S_OK);
    ASSERT_NE(text, nullptr);
    ASSERT_GE(text->drawnItems.size(), 2u);
    RECT window{};
    GetWindowRect(app.m_hWnd, &window);
    // Expected positions are given in an 800 wide layout and scaled to the real window width.
    const float sx = static_cast<float>(window.right - window.left) / 800.0f;

    const auto& screensaverPicture = text->drawnItems[0];
    ASSERT_FALSE(screensaverPicture.empty());
    EXPECT_EQ(screensaverPicture[0].text, "Loading... 50%");
    // The position is the text's left edge, so half the drawn width is added to reach the middle:
    // "Loading... 50%" is 14 characters times the fake's fixed character width and the scale.
    const float width = static_cast<float>(screensaverPicture[0].text.size() * FakeOverlayText::kCharWidth) *
                        screensaverPicture[0].scale;
    EXPECT_FLOAT_EQ(screensaverPicture[0].position.x + width * 0.5f, 400.0f * sx) << "centred";
    EXPECT_EQ(screensaverPicture[0].colour, D3DXCOLOR(0.41960785f, 0.13725491f, 0.13725491f, 1.0f));
    EXPECT_FLOAT_EQ(screensaverPicture[0].scale, 1.5f * app.m_fTextScale);
    EXPECT_EQ(screensaverPicture.size(), 1u + 2u * app.m_Hotkeys.size()) << "the hotkey list, two texts a key";

    const auto& wallpaperPicture = text->drawnItems[1];
    ASSERT_EQ(wallpaperPicture.size(), 1u) << "no hotkey list for the wallpaper";
    EXPECT_EQ(wallpaperPicture[0].text, "Loading... 75%");
    // Put back so that the teardown runs in the mode the shell was created in.
    app.m_bWallpaperMode = false;
}

// On a real device: the finished picture lands in the capture, with the
// progress bar filled across its track.
TEST_F(LoadingScreen, FinishedPictureIsCapturedOnARealDevice)
{
    if (!UseRealDirect3D())
        GTEST_SKIP() << "SKIPPED LOUDLY: this machine has no Direct3D 9";
    CTestShellApp& app = WindowedShell();
    ASSERT_EQ(CreateShell(), S_OK);
    ASSERT_NE(app.m_pSplashRenderTarget, nullptr);
    IDirect3DTexture9* texture = app.m_pSplashRenderTarget->GetTexture();
    ASSERT_NE(texture, nullptr);
    // GetSurfaceLevel adds a reference; the ComPtr drops it when the test body ends, before the
    // fixture and its shell are destroyed.
    Microsoft::WRL::ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    TestSupport::Pixels pixels;
    ASSERT_EQ(TestSupport::ReadRenderTarget(app.GetDevice(), level.Get(), pixels), D3D_OK);

    RECT window{};
    GetWindowRect(app.m_hWnd, &window);
    const float sx = static_cast<float>(window.right - window.left) / 800.0f;
    const float sy = static_cast<float>(window.bottom - window.top) / 600.0f;
    // Pre-transformed vertices: the rows whose integer centres the bar covers.
    const UINT barY = static_cast<UINT>(std::ceil(499.0f * sy));
    // For a window of 640 x 480 both factors are 0.8: 499 becomes 399.2, so row 400 is read, at
    // columns 272, 372 and 384 for the three samples.
    EXPECT_EQ(pixels.Rgb(static_cast<UINT>(340.0f * sx), barY), 0xF21906u) << "filled at the start";
    EXPECT_EQ(pixels.Rgb(static_cast<UINT>(465.0f * sx), barY), 0xF21906u) << "filled to the end";
    EXPECT_EQ(pixels.Rgb(static_cast<UINT>(480.0f * sx), barY), 0x000000u) << "nothing beyond the track";
    EXPECT_EQ(pixels.Rgb(5, 5), 0x000000u);
}

// A picture file the image loader reads whatever its name says: a 64 x 32
// bitmap of one colour.
std::string SolidBitmap(BYTE red, BYTE green, BYTE blue)
{
    const DWORD width = 64;
    const DWORD height = 32;
    // 64 * 3 = 192 bytes is a multiple of four, so the rows need no padding; another width might,
    // and the size and the pixel loop would have to allow for it.
    const DWORD rowBytes = width * 3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + rowBytes * height;
    info.biSize = sizeof(info);
    info.biWidth = static_cast<LONG>(width);
    info.biHeight = static_cast<LONG>(height);
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    // Bitmap pixels are stored blue, green, red. A positive height means bottom row first, which
    // makes no difference with a single colour.
    for (DWORD i = 0; i < width * height; ++i)
        bytes += std::string{static_cast<char>(blue), static_cast<char>(green), static_cast<char>(red)};
    return bytes;
}

// The logo from the working folder, scaled to the back buffer's height and
// centred.
TEST_F(LoadingScreen, LogoFromTheWorkingFolderOnARealDevice)
{
    if (!UseRealDirect3D())
        GTEST_SKIP() << "SKIPPED LOUDLY: this machine has no Direct3D 9";
    TestSupport::ScopedTempDir folder;
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("logo.jpg"), SolidBitmap(0x20, 0xC0, 0x40)));
    char previous[MAX_PATH] = {};
    // The working folder belongs to the whole process, so it is remembered here and put back
    // below.
    GetCurrentDirectoryA(sizeof(previous), previous);
    SetCurrentDirectoryA(folder.Path().c_str());

    CTestShellApp& app = WindowedShell();
    // The result is kept and checked only after the folder is restored: a failing ASSERT leaves
    // the test at once and would strand later tests in the temporary folder.
    const HRESULT created = CreateShell();
    SetCurrentDirectoryA(previous);
    ASSERT_EQ(created, S_OK);
    // The expected rectangle is worked out for a monitor wider than it is high.
    ASSERT_GT(app.m_fMonitorAspect, 1.0f);
    // 64 x 32 scaled by 480 / 1080, centred on 640 x 480.
    EXPECT_EQ(app.m_Loading.logoRect.left, 306);
    // 32 * 480 / 1080 = 14.2 is cut to 14 and (480 - 14) / 2 = 233; across, 64 gives 28 and (640 -
    // 28) / 2 = 306.
    EXPECT_EQ(app.m_Loading.logoRect.top, 233);
    EXPECT_EQ(app.m_Loading.logoRect.right, 306 + 28);
    EXPECT_EQ(app.m_Loading.logoRect.bottom, 233 + 14);

    ASSERT_NE(app.m_pSplashRenderTarget, nullptr);
    Microsoft::WRL::ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(app.m_pSplashRenderTarget->GetTexture()->GetSurfaceLevel(0, &level), D3D_OK);
    TestSupport::Pixels pixels;
    ASSERT_EQ(TestSupport::ReadRenderTarget(app.GetDevice(), level.Get(), pixels), D3D_OK);
    // One sample in the middle of the logo, then one three pixels left of its edge, which must
    // still be background.
    EXPECT_EQ(pixels.Rgb(306 + 14, 233 + 7), 0x20C040u);
    EXPECT_EQ(pixels.Rgb(306 - 3, 233 + 7), 0x000000u);
}
}  // namespace
}  // namespace ShellTest
