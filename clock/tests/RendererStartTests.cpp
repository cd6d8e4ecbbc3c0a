// The renderer started as the screensaver: its log shows the banner, the
// settings read and the loading of the scene, a posted key ends it cleanly,
// and a second copy takes over from the first. In testing mode it writes its
// pictures of the clock.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/ChildProcess.h"
#include "RendererProgram.h"
#include "D3DApplication/Shell/ScreensaverApp.h"
#include "Devices/RealDevice.h"
#include "TestPaths.h"

using testing::HasSubstr;

namespace
{
std::string QuotedRenderer()
{
    return "\"" + RendererPath() + "\"";
}

class RendererStart : public testing::Test
{
protected:
    void SetUp() override { DeleteFileA(m_log.c_str()); }

    std::string Log() const { return TestSupport::ReadTextFile(m_log); }
    // The first frame is drawn once the renderer logged its memory use.
    bool Drawing() const { return Log().find("Total video memory used: ") != std::string::npos; }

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
    EXPECT_THAT(log, HasSubstr("Reading m_Settings\n"));
    EXPECT_THAT(log, HasSubstr("Loading scene...\n"));
    EXPECT_THAT(log, HasSubstr("Loading scene completed\n"));

    const HWND window = renderer.FindWindow("Direct3D Window");
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(renderer.Exit(60000), 0u);
    EXPECT_THAT(Log(), HasSubstr("Deleting resources completed\n"));
    EXPECT_THAT(Log(), HasSubstr("FinalCleanup\n"));
}

// A testing-mode number far too long for 32 bits is refused: the renderer
// runs as the screensaver, and its log file says why, although the line was
// written before the file was opened.
TEST_F(RendererStart, AnOverlongTestingModeNumberIsRefusedAndTheLogSaysWhy)
{
    TestSupport::CChildProcess renderer(QuotedRenderer() + " /TESTINGMODE=1,1," + std::string(20000, '9'));
    ASSERT_TRUE(renderer.Started());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing() || !renderer.Running(); })) << Log();
    ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();
    EXPECT_THAT(Log(), HasSubstr("Testing mode ignored: it needs three numbers that fit 32 bits\n"));

    const HWND window = renderer.FindWindow("Direct3D Window");
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(renderer.Exit(60000), 0u);
}

TEST_F(RendererStart, ASecondCopyTakesOver)
{
    TestSupport::CChildProcess first(QuotedRenderer());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Drawing(); })) << Log();
    TestSupport::CChildProcess second(QuotedRenderer());
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(first.Exit(60000), 0u) << "the first copy closes when the second asks";
    // The second copy writes the log anew once it has taken over.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Drawing() && second.FindWindow("Direct3D Window") != nullptr; }))
        << Log();
    PostMessageA(second.FindWindow("Direct3D Window"), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(second.Exit(60000), 0u);
}

TEST_F(RendererStart, TestingModeWritesItsPicturesOfTheClock)
{
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder working(folder.Path());
    TestSupport::CChildProcess renderer(QuotedRenderer() + " /TESTINGMODE=3,1,5");
    ASSERT_TRUE(renderer.Started());
    ASSERT_EQ(renderer.Exit(240000), 0u) << Log();
    EXPECT_THAT(Log(), HasSubstr("Release m_pd3dDevice\n"));

    TestSupport::CRealDevice probe;
    ASSERT_EQ(probe.Create(16, 16), TestSupport::CRealDevice::Outcome::Created) << probe.Error();
    D3DDISPLAYMODE mode{};
    probe.Direct3D()->GetAdapterDisplayMode(0, &mode);
    std::vector<TestSupport::Pixels> pictures;
    for (const char* name : {"Gallowmere01.jpg", "Gallowmere02.jpg", "Gallowmere03.jpg"})
    {
        pictures.emplace_back();
        TestSupport::Pixels& picture = pictures.back();
        ASSERT_EQ(TestSupport::ReadPictureFile(probe.Device(), folder.File(name), picture), D3D_OK) << name;
        ASSERT_EQ(picture.width, mode.Width) << name;
        ASSERT_EQ(picture.height, mode.Height) << name;
        // The clock's face and case stand bright against the dark wall.
        EXPECT_GT(BrightShare(picture), 0.05) << name << " is no picture of the clock";
    }
    EXPECT_EQ(GetFileAttributesA(folder.File("Gallowmere04.jpg").c_str()), INVALID_FILE_ATTRIBUTES);
    // Five seconds later the second hand stands elsewhere.
    size_t changed = 0;
    for (size_t i = 0; i < pictures[1].values.size(); ++i)
        changed += (pictures[1].values[i] & 0xF0F0F0) != (pictures[2].values[i] & 0xF0F0F0);
    EXPECT_GT(changed, 100u);
}
}  // namespace
