// Timed on-screen messages on a stepped timer, the hotkey list's layout and
// the F1 help with its early fade-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3DApplication/Shell/OnScreenMessages.h"
#include "OverlayTextFake.h"
#include "ShellTestSupport.h"

namespace ShellTest
{
namespace
{
// A timer the test sets by hand.
class CSteppedTimer : public CTimer
{
public:
    double GetTime() override { return now; }
    double now = 0.0;
};

TEST(OnScreenMessageFades, FadeInStayFadeOutExpire)
{
    // The message is due at 0.5 s and lasts 2 s, so it ends at 2.5 s. The fade is linear over 0.25
    // s at both ends: at 0.6 s alpha is 0.1 / 0.25 = 0.4, and at 2.4 s the 0.1 s still left gives
    // 0.4 again.
    CSteppedTimer timer;
    OnScreenMessages messages(&timer);
    messages.SetShadowOffset(0.8f, 0.9f);
    messages.Add("hello", 10.0f, 20.0f, D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f), 2.0f, 0.5f, 2.0f);

    struct Case
    {
        double time;
        int items;
        float alpha;
    };
    const Case cases[] = {
        {0.4, 0, 0.0f},   // still delayed
        {0.5, 0, 0.0f},   // starts now: not drawn yet
        {0.6, 2, 0.4f},   // fading in over 0.25 s
        {1.5, 2, 1.0f},   // fully shown
        {2.4, 2, 0.4f},   // fading out over the last 0.25 s
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        timer.now = c.time;
        FakeOverlayText text;
        messages.Draw(text);
        // A visible message makes two text items, first the shadow and then the coloured text. The
        // ASSERT also guards the indexing below.
        ASSERT_EQ(text.items.size(), static_cast<std::size_t>(c.items));
        if (c.items == 0)
            continue;
        EXPECT_EQ(text.items[0].position, D3DXVECTOR2(10.0f, 20.0f));
        EXPECT_EQ(text.items[0].colour.r + text.items[0].colour.g + text.items[0].colour.b, 0.0f)
            << "black shadow first";
        EXPECT_NEAR(text.items[0].colour.a, c.alpha, 1e-5f);
        // The shadow sits at the position given to Add and the coloured text is moved up and left
        // by the shadow offset, so a caller's coordinates are those of the shadow.
        EXPECT_EQ(text.items[1].position, D3DXVECTOR2(10.0f - 0.8f, 20.0f - 0.9f));
        EXPECT_NEAR(text.items[1].colour.a, c.alpha, 1e-5f);
        EXPECT_EQ(text.items[1].colour.r, 1.0f);
        EXPECT_FLOAT_EQ(text.items[1].scale, 2.0f);
        // currentAlpha is the drawn alpha on a scale of 0 to 255, cut to a whole number and not
        // rounded.
        EXPECT_EQ(messages.Messages()[0].currentAlpha, static_cast<int>(text.items[1].colour.a * 255.0f));
    }
    // The end at 2.5 s has passed: the Draw that finds this out puts out no text and also takes
    // the message off the list.
    timer.now = 2.6;
    FakeOverlayText text;
    messages.Draw(text);
    EXPECT_TRUE(text.items.empty());
    EXPECT_TRUE(messages.Messages().empty());
}

// A message moving up into a freed place is looked at in the next frame.
TEST(OnScreenMessageFades, ExpiredNeighboursLeaveOneFrameApart)
{
    CSteppedTimer timer;
    OnScreenMessages messages(&timer);
    messages.Add("a", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1.0f, 0.0f, 1.0f);
    messages.Add("b", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1.0f, 0.0f, 1.0f);
    messages.Add("c", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1.0f, 0.0f, 5.0f);
    // Both "a" and "b" ended at 1 s. The first Draw removes "a", "b" slides into index 0 and is
    // passed over, so a second Draw at the same time is needed to remove it.
    timer.now = 2.0;
    FakeOverlayText text;
    messages.Draw(text);
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[0].text, "b");
    messages.Draw(text);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "c");
}

class HotkeyHelp : public ShellFixture
{
protected:
    // An application with seven listed hotkeys on a 1024 x 768 back buffer.
    CTestShellApp& WithSevenHotkeys()
    {
        SetCompanyValue("EnableVideoRecording", "1");
        CTestShellApp& app = Shell();
        EXPECT_TRUE(app.Tuning().LoadControlResource());
        app.m_bFPSHotkeyOff = false;
        app.m_d3dpp.BackBufferWidth = 1024;
        app.m_d3dpp.BackBufferHeight = 768;
        app.m_fWidthScale = 1.0f;
        app.m_fHeightScale = 1.0f;
        app.AddDefaultHotkeys();
        // The tests that use this helper count on seven entries, which make 14 messages. The
        // checks here are EXPECTs because a fatal ASSERT can only be used in a function returning
        // void.
        EXPECT_EQ(app.m_Hotkeys.size(), 7u);
        return app;
    }

    static void At(double seconds) { GetGlobalTimer()->SetTime(static_cast<float>(seconds)); }

    // Seconds a message still has, on the messages' own clock.
    static float Left(const ScreenMessage& message)
    {
        return message.startTime + message.duration - OnScreenMessages::Instance().Now();
    }
};

TEST_F(HotkeyHelp, LinesComeOneAfterAnother)
{
    CTestShellApp& app = WithSevenHotkeys();
    At(10.0);
    app.ShowHotkeyHelp();
    const std::vector<ScreenMessage>& lines = OnScreenMessages::Instance().Messages();
    // Each hotkey adds two messages, the key text and then its description, so even indices are
    // keys and lines[12] is the key of the seventh row.
    ASSERT_EQ(lines.size(), 14u);
    const float start = lines[0].startTime;
    EXPECT_EQ(lines[0].text, "F1");
    EXPECT_FLOAT_EQ(lines[0].duration, 7.0f);
    EXPECT_EQ(lines[12].text, "F9");
    // The bottom row starts 0.6 s after the top one but lasts only 5.5 s instead of 7 s. It
    // therefore ends at 6.1 s, 0.9 s before the top row.
    EXPECT_NEAR(lines[12].startTime - start, 0.6f, 1e-5f);
    EXPECT_FLOAT_EQ(lines[12].duration, 5.5f);
    // Key texts at x 37, descriptions 20 further, rows 15 + 2 x 1.2 apart.
    EXPECT_FLOAT_EQ(lines[0].x, 37.0f);
    EXPECT_FLOAT_EQ(lines[1].x, 57.0f);
    EXPECT_FLOAT_EQ(lines[0].y, 100.0f);
    // The second row would be at 100 + 17.4 = 117.4 and is cut to a whole pixel.
    EXPECT_FLOAT_EQ(lines[2].y, 117.0f);
    EXPECT_EQ(lines[0].colour, D3DXCOLOR(211.0f / 255.0f, 173.0f / 255.0f, 71.0f / 255.0f, 1.0f));
}

// Pressed again while the list shows, every line moves on to its fade-out.
TEST_F(HotkeyHelp, PressedAgainTheLinesLeaveEarly)
{
    CTestShellApp& app = WithSevenHotkeys();
    At(20.0);
    app.ShowHotkeyHelp();
    // This refers to the live list, so the checks below see what each further ShowHotkeyHelp does
    // to it.
    std::vector<ScreenMessage>& lines = OnScreenMessages::Instance().Messages();

    At(20.5);
    app.ShowHotkeyHelp();
    EXPECT_EQ(lines.size(), 14u);
    EXPECT_NEAR(Left(lines[0]), 6.5f, 1e-4f) << "within the first 0.95 s nothing changes";

    At(23.0);
    app.ShowHotkeyHelp();
    ASSERT_EQ(lines.size(), 14u);
    // Without this press the top row would have 4 s left and the bottom row 3.1 s. Both lose 2.95
    // s, which keeps the 0.9 s between their ends.
    EXPECT_NEAR(Left(lines[12]), 0.15f, 1e-4f) << "the bottom row is nearly gone";
    EXPECT_NEAR(Left(lines[0]), 1.05f, 1e-4f);

    At(31.0);
    app.ShowHotkeyHelp();
    // No Draw runs in this test, so the 14 ended messages are still in the list next to the 14 new
    // ones.
    EXPECT_EQ(lines.size(), 28u) << "after seven seconds the list shows anew";
}

TEST_F(HotkeyHelp, ListRowsScaleWithTheLayoutAndSkipEmptyEntries)
{
    CTestShellApp& app = Shell();
    auto text = std::make_unique<FakeOverlayText>();
    // The application takes over the fake text, and this plain pointer stays usable for as long as
    // m_pText holds it.
    FakeOverlayText* items = text.get();
    app.m_pText = std::move(text);
    app.m_d3dpp.BackBufferWidth = 800;
    app.m_d3dpp.BackBufferHeight = 600;
    app.m_fWidthScale = 800.0f / 1024.0f;
    app.m_fHeightScale = 600.0f / 768.0f;
    const auto none = [](void*) { return false; };
    app.AddHotkey('A', 0, WM_KEYDOWN, "A", "- first", none, nullptr);
    app.AddHotkey('B', 0, WM_KEYDOWN, "B", "", none, nullptr);
    app.AddHotkey('C', 0, WM_KEYDOWN, "C", "- third", none, nullptr);
    app.DrawHotkeyList(0xFF2E5E93, 37, 645, 15);

    // Two rows of two texts: "B" has an empty description and is left out together with its key.
    // Unlike the on-screen messages, the list has no shadow items.
    ASSERT_EQ(items->items.size(), 4u);
    // Both scales are 0.78125 here. The first row is at 645 x 0.78125 = 503.9, cut to 503, and the
    // step is 11.7 + 2.7 = 14.4, cut to 14, so "C" ends at 517. The cut comes before the step is
    // added.
    const int row = static_cast<int>(645.0f * app.m_fHeightScale);
    const int step = static_cast<int>(15.0f * app.m_fHeightScale + 2.7f);
    const float lineHeight = FakeOverlayText::kLineHeight * app.m_fTextScale;
    EXPECT_EQ(items->items[0].text, "A");
    EXPECT_FLOAT_EQ(items->items[0].position.x, static_cast<float>(static_cast<int>(37.0f * app.m_fWidthScale)));
    EXPECT_FLOAT_EQ(items->items[0].position.y + lineHeight, static_cast<float>(row)) << "aligned on its bottom";
    EXPECT_EQ(items->items[2].text, "C");
    EXPECT_FLOAT_EQ(items->items[2].position.y + lineHeight, static_cast<float>(row + step)) << "no gap for B";
    // The colour argument is packed as alpha, red, green, blue from the highest byte down.
    EXPECT_EQ(items->items[0].colour, D3DXCOLOR(0x2E / 255.0f, 0x5E / 255.0f, 0x93 / 255.0f, 1.0f));
}
}  // namespace
}  // namespace ShellTest
