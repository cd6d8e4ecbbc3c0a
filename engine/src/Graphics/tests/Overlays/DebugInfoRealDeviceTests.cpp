/*
 * Draws debug shapes, a text in the resource font and a tuning console on a managed Direct3D 9
 * device, and judges each by the pixels that come back. The tests share one path: clear to opaque
 * black, draw between BeginScene and EndScene, then read the back buffer. The read comes after
 * EndScene, when the drawing is complete. Colours are chosen so that one channel or one exact
 * value tells a shape from the background.
 */
#include "Graphics/Overlays/DebugInfo.h"

#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/Text/PackedFont.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Overlays/TuningConsole.h"
#include "OverlayTextFake.h"
#include "Devices/ManagedRealDevice.h"
#include "LogCapture.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
class OverlayRealDeviceTest : public CManagedRealDeviceTest
{
protected:
    explicit OverlayRealDeviceTest(UINT width = kWidth) : CManagedRealDeviceTest(width, kHeight) {}

    // The depth of 1.0 is the farthest value, so whatever the overlay draws first can pass a depth
    // test. A failed ASSERT here leaves this helper but not the test that called it.
    void Clear(D3DCOLOR colour)
    {
        ASSERT_EQ(D3D_OK, Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0));
    }
};

// A line of text in the shipped font is wider than the usual target.
class OverlayTextRealDeviceTest : public OverlayRealDeviceTest
{
protected:
    OverlayTextRealDeviceTest() : OverlayRealDeviceTest(320) {}
};

// Seconds that never pass, for the timed messages.
class StillTimer final : public CTimer
{
public:
    double GetTime() override { return 0.0; }
};
}  // namespace

TEST_F(OverlayRealDeviceTest, DebugShapesReachTheBackBuffer)
{
    StillTimer timer;
    // The empty set offers no font to the overlay, so only shapes can colour the target.
    auto fonts = std::make_shared<FakeOverlayTextFactory::Shared>();
    CDebugInfo info(CRenderStateManager::Instance(),
                    std::make_unique<FakeOverlayTextFactory>(fonts, std::set<std::string>{}), &timer);
    // With identity transforms the triangle covers the whole target, half-way deep.
    const D3DXCOLOR red(1, 0, 0, 1);
    const D3DXCOLOR green(0, 1, 0, 1);
    const D3DXVECTOR3 a(-1, -1, 0.5f);
    const D3DXVECTOR3 b(-1, 3, 0.5f);
    const D3DXVECTOR3 c(3, -1, 0.5f);
    info.AddTriangle(&a, &b, &c, &red);
    // A screen line in front of it: drawn first, and nearer.
    const D3DXVECTOR2 from(0, 10.5f);
    const D3DXVECTOR2 to(64, 10.5f);
    info.AddScreenLine(&from, &to, &green);

    Clear(0xFF000000);
    ASSERT_EQ(D3D_OK, Device()->BeginScene());
    // EndFrame draws the queued shapes and then empties the queues, so it must run inside the
    // scene; the vertex count at the end checks the second half.
    info.EndFrame();
    ASSERT_EQ(D3D_OK, Device()->EndScene());

    const Pixels pixels = ReadBackBuffer();
    // Both shapes cover row 10, and green there means that the line wins over the triangle. Row 40
    // lies clear of the line, and (5, 5) shows that the triangle reaches towards the corner.
    EXPECT_EQ(0x00FF00u, pixels.Rgb(32, 10)) << "the line";
    EXPECT_EQ(0xFF0000u, pixels.Rgb(32, 40)) << "the triangle";
    EXPECT_EQ(0xFF0000u, pixels.Rgb(5, 5));
    EXPECT_EQ(0u, info.GetTriangles().GetVertexCount()) << "the frame's queues are empty again";
}

// The product ships no font file: its debug texts are drawn with the font
// among the program's resources, and no missing font is logged.
TEST_F(OverlayTextRealDeviceTest, TextsAreDrawnWithTheShippedFontWhereNoFontFileIs)
{
    const ScopedTempDir noFontFiles;
    // The overlay looks for fonts in its constructor, so the empty folder and the log capture must
    // both be in place before it is built.
    const ScopedWorkingFolder working(noFontFiles.Path());
    const LogCapture log;
    StillTimer timer;
    CDebugInfo info(CRenderStateManager::Instance(), CreatePackedTextFactory(), &timer);
    EXPECT_EQ(log.Raw().find("FAILED to find any fonts"), std::string::npos) << log.Raw();
    ASSERT_GT(info.GetFontLineHeight(), 0) << "no font";

    const D3DXCOLOR white(1, 1, 1, 1);
    Clear(0xFF000000);
    ASSERT_EQ(D3D_OK, Device()->BeginScene());
    // The last argument asks for immediate drawing: the text reaches the target during this call,
    // without Render or EndFrame.
    info.PrintText(4, 4, "FPS: 25.0", &white, true);
    ASSERT_EQ(D3D_OK, Device()->EndScene());

    const Pixels pixels = ReadBackBuffer();
    const UINT bottom = 4 + static_cast<UINT>(info.GetFontLineHeight());
    const UINT right = 4 + static_cast<UINT>(info.GetTextWidth("FPS: 25.0"));
    int lit = 0;
    // Counts the pixels in the text's box whose red channel is above half. Softened edges below
    // that are left out, and the loop bounds also stop at the edge of the picture.
    for (UINT y = 4; y < bottom && y < pixels.height; ++y)
        for (UINT x = 4; x < right && x < pixels.width; ++x)
            lit += ((pixels.Rgb(x, y) >> 16) & 0xFF) > 0x80;
    EXPECT_GT(lit, 30) << "the text's pixels";
    // The next check reads eight pixels to the right of the text, so that column must exist.
    ASSERT_LT(right + 8, pixels.width);
    EXPECT_EQ(0u, pixels.Rgb(right + 8, 20)) << "nothing beside the text";
}

TEST_F(OverlayRealDeviceTest, TuningConsolePicture)
{
    CPackedFont font;
    if (!font.LoadFromResource("NEWFONT.FNT") || !font.GetTexture())
        GTEST_SKIP() << "the test program carries no usable NEWFONT.FNT";
    // The batch holds a pointer to the font. Being declared later, it is destroyed first, while
    // the font is still there.
    std::unique_ptr<IOverlayText> text = CreateCachedOverlayText(&font, false);

    TuningControl control;
    ASSERT_TRUE(control.LoadControlText("Tuning.EnableDraw 1 (bool)\nA.Speed 1 (int)\n%A\n(A.Speed)\n",
                                        TuningControl::CStructLoader::KeepDisabled));
    TuningOverlay::CConsole console(control, [](int) { return false; });
    TuningOverlay::COverlayStyle style;
    const D3DXCOLOR white(1, 1, 1, 1);
    // White text on a blue background can be told apart by red alone: 0xFF for the letters, 0
    // behind them.
    style.leaves = style.values = style.details = style.branches = style.path = style.activeAdd = white;
    style.backgroundColor = D3DXCOLOR(0, 0, 1, 1);
    style.enableBackground = true;
    style.fontScale = 0.25f;
    style.posX = 4;
    style.posY = 40;
    style.tabShift = 4;
    style.showedParametersDispl = 0;

    Clear(0xFF000000);
    ASSERT_EQ(D3D_OK, Device()->BeginScene());
    console.DrawOverlay(TuningOverlay::COverlayTarget{*text, TuningOverlay::CConsole::ScreenRectangles()}, style);
    text->Draw();
    ASSERT_EQ(D3D_OK, Device()->EndScene());

    const Pixels pixels = ReadBackBuffer();
    // The cursor row (A.Speed) sits at y 40 over its blue background; its text is white.
    const int rowHeight = static_cast<int>(font.GetLineHeight() * style.fontScale);
    int blue = 0;
    int bright = 0;
    for (UINT y = 40; y < static_cast<UINT>(40 + rowHeight); ++y)
    {
        for (UINT x = 8; x < 60; ++x)
        {
            // Background pixels must match exactly, while text needs only a red value above 0x80,
            // so blended edges may count as neither.
            const DWORD rgb = pixels.Rgb(x, y);
            blue += rgb == 0x0000FFu;
            bright += ((rgb >> 16) & 0xFF) > 0x80;
        }
    }
    EXPECT_GT(blue, 0) << "the row's background";
    EXPECT_GT(bright, 0) << "the row's text";
    EXPECT_EQ(0u, pixels.Rgb(2, 63)) << "nothing below the rows";
}
