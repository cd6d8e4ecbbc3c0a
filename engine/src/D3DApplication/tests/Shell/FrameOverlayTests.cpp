// The shell's frame drawing on the fake device: the clear with letterbox, the
// FPS line, the on-screen messages, the debug overlay once per frame, the
// tuning console switches and the frame statistics.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "D3DApplication/Shell/OnScreenMessages.h"
#include "Devices/TestDevice.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "OverlayTextFake.h"
#include "ShellTestSupport.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace ShellTest
{
namespace
{
class FrameOverlay : public ShellFixture
{
protected:
    // A created screensaver whose texts go to a recording batch.
    CTestShellApp& Drawing()
    {
        EXPECT_EQ(CreateShell(), S_OK);
        auto text = std::make_unique<FakeOverlayText>();
        m_text = text.get();
        Shell().m_pText = std::move(text);
        return Shell();
    }

    const std::vector<FakeOverlayText::Item>& LastDrawn() const
    {
        static const std::vector<FakeOverlayText::Item> none;
        return m_text->drawnItems.empty() ? none : m_text->drawnItems.back();
    }

    FakeOverlayText* m_text = nullptr;
};

TEST_F(FrameOverlay, FpsLineWithItsShadowInTheLogoColour)
{
    CTestShellApp& app = Drawing();
    app.m_fWidthScale = 1.0f;
    app.m_fHeightScale = 1.0f;
    app.m_iShowFPS = 1;
    app.m_fFPS = 42.5f;
    ASSERT_EQ(app.RenderFrame(), S_OK);
    const auto& items = LastDrawn();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "FPS: 42.5");
    EXPECT_EQ(items[0].position, D3DXVECTOR2(8.0f, 8.0f));
    EXPECT_EQ(items[0].colour, D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(items[1].position, D3DXVECTOR2(7.0f, 7.0f));
    EXPECT_EQ(items[1].colour, D3DXCOLOR(211.0f / 255.0f, 173.0f / 255.0f, 71.0f / 255.0f, 1.0f));
    EXPECT_FLOAT_EQ(items[1].scale, app.m_fTextScale);
    EXPECT_TRUE(m_text->items.empty()) << "the batch is emptied after each frame";

    app.m_iShowFPS = 0;
    app.RenderFrame();
    EXPECT_TRUE(LastDrawn().empty());
}

TEST_F(FrameOverlay, MessagesTakeTheShadowOffsetOfTheLayout)
{
    CTestShellApp& app = Drawing();
    app.m_fWidthScale = 2.0f;
    app.m_fHeightScale = 1.5f;
    OnScreenMessages::Instance().Add("hello", 100.0f, 50.0f, D3DXCOLOR(1, 1, 1, 1), 1.0f, -1.0f, 5.0f);
    app.RenderFrame();
    const auto& items = LastDrawn();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].position, D3DXVECTOR2(100.0f, 50.0f));
    EXPECT_EQ(items[1].position, D3DXVECTOR2(98.0f, 48.5f));
}

TEST_F(FrameOverlay, LetterboxedClearAndScene)
{
    struct Case
    {
        const char* name;
        bool emulation;
        bool wideTarget;
        std::vector<std::string> calls;
    };
    const std::string box = "SetViewport({0, 90, 1920, 900, 0, 1})";
    const std::string full = "SetViewport({0, 0, 1920, 1080, 0, 1})";
    const Case cases[] = {
        {"no letterbox", false, false, {"Clear(0, null, 7, 4278190080, 1, 0)"}},
        {"widescreen emulation",
         true,
         false,
         {"Clear(0, null, 7, 0, 1, 0)", box, "Clear(0, null, 7, 4278190080, 1, 0)", full, box, full}},
        {"widest target", false, true,
         {"Clear(0, null, 7, 0, 1, 0)", box, "Clear(0, null, 7, 4278190080, 1, 0)", full, box}},
    };
    CTestShellApp& app = Drawing();
    app.m_d3dpp.EnableAutoDepthStencil = TRUE;
    app.m_d3dpp.AutoDepthStencilFormat = D3DFMT_D24S8;
    app.m_FullViewport = D3DVIEWPORT9{0, 0, 1920, 1080, 0.0f, 1.0f};
    app.m_LetterboxViewport = D3DVIEWPORT9{0, 90, 1920, 900, 0.0f, 1.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        app.m_bWidescreenEmulation = c.emulation;
        app.m_bWideTarget = c.wideTarget;
        const int scenes = app.scenesRendered;
        const std::size_t mark = Device()->Mark();
        app.RenderFrame();
        std::vector<std::string> calls;
        for (const std::string& text : Device()->TextsSince(mark))
            if (text.rfind("Clear(", 0) == 0 || text.rfind("SetViewport(", 0) == 0)
                calls.push_back(text.substr(0, text.find(" -> ")));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(app.scenesRendered, scenes + 1);
    }
}

TEST_F(FrameOverlay, DebugOverlayIsEmptiedOncePerFrameEvenWithoutAScene)
{
    CTestShellApp& app = Drawing();
    const D3DXVECTOR3 from(0, 0, 0);
    const D3DXVECTOR3 to(1, 1, 1);
    const D3DXCOLOR white(1, 1, 1, 1);
    CDebugInfo::Instance()->AddLine(&from, &to, &white);
    app.RenderFrame();
    EXPECT_EQ(CDebugInfo::Instance()->GetLines().GetVertexCount(), 0u);

    CDebugInfo::Instance()->AddLine(&from, &to, &white);
    Device()->Fail("BeginScene", E_FAIL);
    const int scenes = app.scenesRendered;
    app.RenderFrame();
    EXPECT_EQ(CDebugInfo::Instance()->GetLines().GetVertexCount(), 0u);
    EXPECT_EQ(app.scenesRendered, scenes) << "nothing is drawn without a scene";
}

TEST_F(FrameOverlay, VideoMemoryLoggedAtTheFirstFrameOnly)
{
    CTestShellApp& app = Drawing();
    Device()->Fail("BeginScene", E_FAIL);
    std::size_t mark = AppTest::LogMark();
    app.RenderFrame();
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr("Total video memory used: "));
    EXPECT_THAT(AppTest::LogSince(mark), HasSubstr(" loaded textures: "));
    mark = AppTest::LogMark();
    app.RenderFrame();
    EXPECT_THAT(AppTest::LogSince(mark), testing::Not(HasSubstr("Total video memory used")));
}

// The console shows only in a developer run (read once) while its own
// drawing switch is on (read every frame, the console's 'X' key flips it).
TEST_F(FrameOverlay, TuningConsoleOnlyInADeveloperRun)
{
    CTestShellApp& app = Drawing();
    *app.Tuning().GetValuePtr("EnableControl") = 1.0f;
    *app.Tuning().GetValuePtr("Tuning.EnableDraw") = 1.0f;
    // Without FPS line and messages, every text of the frame is the console's.
    const auto consoleDrawn = [&] { return !LastDrawn().empty(); };
    app.RenderFrame();
    EXPECT_TRUE(consoleDrawn());
    *app.Tuning().GetValuePtr("Tuning.EnableDraw") = 0.0f;
    app.RenderFrame();
    EXPECT_FALSE(consoleDrawn());

    app.DestroyEnvironment();
    m_shell.reset();
    Drawing();
    *Shell().Tuning().GetValuePtr("Tuning.EnableDraw") = 1.0f;
    Shell().RenderFrame();
    EXPECT_FALSE(consoleDrawn()) << "the shipped control file keeps the console off";
}

// The clock the frame rates are measured on, moved by the test.
std::uint32_t g_fpsClockMs = 0;

// The exit line's three figures come from the same frames on the same
// clock: the average lies between the lowest and the highest, a run too
// short for a whole second still has its rate, and a pause (monitor off, a
// paused wallpaper) counts nowhere.
TEST_F(FrameOverlay, TheExitLinesFrameRatesComeFromTheSameFrames)
{
    struct Case
    {
        const char* name;
        // Milliseconds between frames, from the first frame on.
        std::vector<std::uint32_t> gaps;
        const char* line;
    };
    const auto repeat = [](std::initializer_list<std::pair<int, std::uint32_t>> runs) {
        std::vector<std::uint32_t> gaps;
        for (const auto& [count, gap] : runs)
            gaps.insert(gaps.end(), static_cast<std::size_t>(count), gap);
        return gaps;
    };
    const Case cases[] = {
        {"two frames a second", repeat({{20, 500}}), "Average FPS: 2.0 (lowest: 2.0, highest: 2.0)\n"},
        {"fast, then slow", repeat({{5, 250}, {6, 500}}), "Average FPS: 2.6 (lowest: 2.0, highest: 4.0)\n"},
        {"shorter than a second", repeat({{4, 100}}), "Average FPS: 10.0 (lowest: 10.0, highest: 10.0)\n"},
        {"a minute's pause", repeat({{6, 500}, {1, 60000}, {6, 500}}),
         "Average FPS: 2.0 (lowest: 2.0, highest: 2.0)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestShellApp& app = Drawing();
        g_fpsClockMs = 1000;
        app.m_pFpsTimer = std::make_unique<CMultimediaTimer>([](std::uint32_t) { return g_fpsClockMs; });
        ASSERT_EQ(app.DrawFrame(), S_OK);
        for (const std::uint32_t gap : c.gaps)
        {
            g_fpsClockMs += gap;
            ASSERT_EQ(app.DrawFrame(), S_OK);
        }
        const std::size_t mark = AppTest::LogMark();
        app.DestroyEnvironment();
        EXPECT_THAT(AppTest::LogSince(mark), HasSubstr(c.line));
        m_shell.reset();
    }
}
}  // namespace
}  // namespace ShellTest
