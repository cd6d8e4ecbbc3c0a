// Frames on the desktop without a window behind the icons: the overlay that
// Wine's DirectDraw cannot make, the set-up that then gives the desktop back,
// and the frames read back and handed to a fake renderer, converted by the
// shipped overlay shader or as they are, with the colour key on the second
// frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "D3DApplication/Wallpaper/OverlayRenderer.h"
#include "LogCapture.h"
#include "TestPaths.h"
#include "WallpaperTestSupport.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace WallpaperTest
{
namespace
{
class DesktopRendering : public WallpaperFixture
{
protected:
    void SetUp() override
    {
        WallpaperFixture::SetUp();
        // Without a window behind the icons, frames must go through the desktop renderer, the path
        // these tests watch. It is set here, before a test creates the wallpaper.
        m_system.canAttachToDesktop = false;
    }

    // A running wallpaper whose frames go to the fake renderer, cleared in
    // one colour.
    CWallpaperTestApp& Running(D3DCOLOR clear)
    {
        CWallpaperTestApp& app = Wallpaper();
        // EXPECT, because the ASSERT macros return without a value and this helper returns a
        // reference.
        EXPECT_EQ(CreateWallpaper(), S_OK);
        app.m_ClearColour = clear;
        return app;
    }

    // A failed ASSERT in here ends this helper alone; the calling test goes on.
    void OneFrame(CWallpaperTestApp& app)
    {
        ASSERT_EQ(app.DrawFrame(), S_OK);
        ASSERT_EQ(app.PresentFrame(), S_OK);
    }

    // The last frame's centre pixel without its unused byte.
    DWORD CentrePixel() const
    {
        const auto& log = *m_factory.log;
        // The top byte 0xDE survives here, while a real pixel has it masked to zero, so an exact
        // comparison against a colour fails when no frame came.
        if (log.frames.empty())
            return 0xDEADBEEF;
        const UINT width = log.widths.back();
        const UINT height = log.heights.back();
        // Pixels lie row by row without padding. At 640 by 480 the index is 240 * 640 + 320 =
        // 153920, and at() throws if the frame is shorter than its size claims.
        return log.frames.back().at(static_cast<std::size_t>(height / 2) * width + width / 2) & 0x00FFFFFF;
    }

    FakeRendererFactory m_factory;
};

bool Near(DWORD pixel, DWORD expected)
{
    // Shifts 0, 8 and 16 compare blue, green and red, each with a tolerance of 2 for shader
    // rounding: 0x5A accepts 0x58 to 0x5C. The casts to int keep a smaller channel from wrapping
    // in the subtraction.
    for (int shift = 0; shift <= 16; shift += 8)
    {
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 2)
            return false;
    }
    return true;
}

TEST(OverlayRendererUnderWine, BadOverlayCapsEndTheSetUp)
{
    TestSupport::LogCapture log;
    OverlayRenderer renderer;
    const HRESULT result = renderer.Init(640, 480);
    if (SUCCEEDED(result))
        GTEST_SKIP() << "SKIPPED LOUDLY: this display driver offers overlays";
    EXPECT_EQ(result, E_FAIL);
    EXPECT_FALSE(renderer.IsInitialized());
    // ElementsAre takes the whole log in order: set-up gets past DirectDraw, stops at the caps,
    // and then logs its three overlay states as off.
    EXPECT_THAT(log.Lines(), ElementsAre("Initializing overlay desktop renderer.", "Direct draw initialized correctly.",
                                         "Bad overlay caps.", "Overlay.Enabled (false).", "Overlay.Stretch(false).",
                                         "Overlay.DestCKey(false)."));
    // Drawing after a failed set-up must report the failure, even for an empty frame.
    EXPECT_EQ(renderer.Draw(DesktopFrame{}), E_FAIL);
}

TEST_F(DesktopRendering, WithoutAnOverlayTheSetUpFailsAndGivesCompositionBack)
{
    // This replaces the fixture's fake, so it has to come before CreateWallpaper picks its
    // renderer.
    SetDesktopRendererFactory(nullptr);  // the real overlay
    TestSupport::LogCapture log;
    CWallpaperTestApp& app = Wallpaper();
    EXPECT_TRUE(FAILED(CreateWallpaper()));
    EXPECT_THAT(log.Text(), HasSubstr("Bad overlay caps.\n"));
    EXPECT_THAT(log.Text(), HasSubstr("Failed to initialize RenderToDesktop object: E_FAIL\n"));
    EXPECT_THAT(m_system.messageBoxTexts, ElementsAre("Failed to setup wallpaper"));
    EXPECT_THAT(m_system.exitCodes, ElementsAre(kExitWallpaperSetup));
    EXPECT_FALSE(app.IsWallpaperShown());
    // Composition went off before the overlay was tried, so the failed set-up owes exactly one
    // switch back on.
    EXPECT_THAT(m_desktop.compositionSwitches, ElementsAre(false, true));
    EXPECT_EQ(CDesktopSystem().GetWallpaper(), m_user.Wallpaper());
    EXPECT_EQ(CDesktopSystem().GetBackgroundColour(), m_user.Colour());
}

TEST_F(DesktopRendering, FramesAreConvertedByTheShippedShaderOnARealDevice)
{
    if (!UseRealDirect3D())
        GTEST_SKIP() << "SKIPPED LOUDLY: this machine has no Direct3D 9";
    // Opaque red. Scaled to 255, the shares named below give 0.319 = 81 (0x51), 0.939 = 239 (0xEF)
    // and 0.352 = 90 (0x5A).
    CWallpaperTestApp& app = Running(0xFFFF0000);
    ASSERT_NE(app.m_pOverlayShader, nullptr) << "assembled from the program's resource";
    OneFrame(app);
    ASSERT_EQ(m_factory.log->draws, 1);
    EXPECT_EQ(m_factory.log->widths[0], app.m_d3dpp.BackBufferWidth);
    EXPECT_EQ(m_factory.log->heights[0], app.m_d3dpp.BackBufferHeight);
    // Red: Y 0.319, V 0.939, U 0.352 in red, green and blue.
    EXPECT_TRUE(Near(CentrePixel(), 0x51EF5A)) << std::hex << CentrePixel();
}

TEST_F(DesktopRendering, AShaderThatDoesNotAssembleLeavesTheFramesAsTheyAre)
{
    if (!UseRealDirect3D())
        GTEST_SKIP() << "SKIPPED LOUDLY: this machine has no Direct3D 9";
    TestSupport::ScopedTempDir folder;
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("Overlay.psh"), "ps_2_0\nnot an instruction\n"));
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(previous), previous);
    // The working folder matters only while the wallpaper is created, when the shader is looked
    // up.
    SetCurrentDirectoryA(folder.Path().c_str());
    TestSupport::LogCapture log;
    CWallpaperTestApp& app = Running(0xFF204080);
    // Put back before any check that could end the test, and before the temporary folder goes:
    // Windows does not delete a folder that is a process's current one.
    SetCurrentDirectoryA(previous);

    EXPECT_EQ(app.m_pOverlayShader, nullptr) << "the file in the working folder comes first";
    EXPECT_THAT(log.Text(), HasSubstr("Failed to assemble overlay shader.\n"));
    OneFrame(app);
    EXPECT_EQ(CentrePixel(), 0x204080u);
}

TEST_F(DesktopRendering, TheColourKeyComesWithTheSecondFrame)
{
    CWallpaperTestApp& app = Running(0xFF000000);
    OneFrame(app);
    // After one frame neither the renderer has the key nor has the user's background colour
    // changed; both follow together with the next frame.
    EXPECT_THAT(m_factory.log->keys, IsEmpty());
    EXPECT_EQ(CDesktopSystem().GetBackgroundColour(), m_user.Colour());
    OneFrame(app);
    EXPECT_THAT(m_factory.log->keys, ElementsAre(kDesktopKeyColour));
    EXPECT_EQ(CDesktopSystem().GetBackgroundColour(), kDesktopKeyColour);
    OneFrame(app);
    EXPECT_EQ(m_factory.log->keys.size(), 1u) << "once";
    EXPECT_EQ(m_factory.log->draws, 3);
}

TEST_F(DesktopRendering, APresentWithoutARendererIsLoggedOnce)
{
    CWallpaperTestApp& app = Running(0xFF000000);
    // The renderer goes while the object that held it stays, so PresentToDesktop meets an object
    // with nothing to draw to.
    app.m_pRenderToDesktop->ReleaseRenderers();
    // Opened after the set-up, so the list below holds the lines of the two presents and nothing
    // earlier.
    TestSupport::LogCapture log;
    EXPECT_EQ(app.PresentToDesktop(), E_FAIL);
    EXPECT_EQ(app.PresentToDesktop(), E_FAIL);
    EXPECT_THAT(log.Lines(), ElementsAre("Wallpaper render error: render to desktop is not initialized."));
}
}  // namespace
}  // namespace WallpaperTest
