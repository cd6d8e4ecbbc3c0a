// The renderer started as the screensaver: its log shows the banner, the
// settings read and the loading of the scene, a posted key ends it cleanly,
// and a second copy takes over from the first.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "RendererProgram.h"
#include "D3DApplication/Shell/ScreensaverApp.h"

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
}  // namespace
