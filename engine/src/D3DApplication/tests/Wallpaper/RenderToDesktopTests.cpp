// The user's desktop while frames go to it: the key-colour background and
// background colour are applied and taken back, settings the user changed
// meanwhile stay, and composition comes back only when it was on. The
// wallpaper and the background colour are the test prefix's own; the style
// value lives under a scratch key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WallpaperTestSupport.h"

using testing::ElementsAre;

namespace WallpaperTest
{
namespace
{
class DesktopSettings : public testing::Test
{
protected:
    // The renderer is in place, the desktop saved and changed.
    void Apply(RenderToDesktop& render)
    {
        ASSERT_EQ(render.SaveDesktop(), S_OK);
        // The renderer is handed over, but its log is shared, so the test can still read the keys
        // it was given.
        render.SetActiveRenderer(std::make_unique<CFakeDesktopRenderer>(m_log));
        ASSERT_EQ(render.ApplyBackground(), S_OK);
        ASSERT_EQ(render.ApplyColorKey(), S_OK);
    }

    std::string Style() const
    {
        std::string style;
        // The marker keeps a value that does not exist apart from one that is empty.
        return m_registry.DesktopValue("WallpaperStyle", style) ? style : "(missing)";
    }

    // Each RenderToDesktop is a local of its test, so its destructor runs while these members
    // still exist.
    UserDesktop m_user;
    ScratchWallpaperRegistry m_registry;
    CRecordingDesktop m_desktop;
    std::shared_ptr<CFakeDesktopRenderer::Log> m_log = std::make_shared<CFakeDesktopRenderer::Log>();
};

TEST_F(DesktopSettings, EverythingReadsBackAsItWasAfterTheRestore)
{
    // The missing value has to come first, since nothing in the loop removes the value once a
    // later round has set it. With "2" the user's own style equals the applied one and must
    // survive too.
    for (const char* before : {"(missing)", "0", "2", "10"})
    {
        if (std::string(before) != "(missing)")
            m_registry.SetDesktopValue("WallpaperStyle", before);
        RenderToDesktop render;
        Apply(render);
        EXPECT_EQ(Style(), "2") << before;
        EXPECT_EQ(m_desktop.GetWallpaper(), render.GetBackgroundFile()) << before;
        EXPECT_EQ(m_desktop.GetBackgroundColour(), kDesktopKeyColour) << before;
        EXPECT_THAT(m_log->keys, ElementsAre(kDesktopKeyColour));

        ASSERT_EQ(render.RestoreDesktop(), S_OK);
        // For the missing case the restore has to delete the value; writing an empty text would
        // not read as "(missing)".
        EXPECT_EQ(Style(), before);
        EXPECT_EQ(m_desktop.GetWallpaper(), m_user.Wallpaper()) << before;
        EXPECT_EQ(m_desktop.GetBackgroundColour(), m_user.Colour()) << before;
        // The log is shared by the renderers of all rounds, and each round expects exactly one key
        // in it.
        m_log->keys.clear();
    }
}

TEST_F(DesktopSettings, WhatTheUserChangedMeanwhileStays)
{
    RenderToDesktop render;
    Apply(render);
    const std::string picked = m_user.NewPicture("Mountains.bmp");
    // Both settings now differ from what Apply put there. The restore recognises them as the
    // user's, leaves them, and still reports success.
    m_desktop.SetWallpaper(picked);
    m_desktop.SetBackgroundColour(0x0000FF00);

    ASSERT_EQ(render.RestoreDesktop(), S_OK);
    EXPECT_EQ(m_desktop.GetWallpaper(), picked);
    EXPECT_EQ(m_desktop.GetBackgroundColour(), 0x0000FF00u);
}

TEST_F(DesktopSettings, NothingSavedNothingRestored)
{
    RenderToDesktop render;
    // Without a saved state there is nothing to write back, and the call says so instead of
    // succeeding.
    EXPECT_EQ(render.RestoreDesktop(), E_FAIL);
    EXPECT_EQ(render.ApplyColorKey(), E_FAIL) << "no renderer yet";
}

TEST_F(DesktopSettings, GoingAwayPutsBackWhatIsStillChanged)
{
    {
        // The inner block ends the object's life without a call to RestoreDesktop, so the checks
        // after it see the work of the destructor.
        RenderToDesktop render;
        Apply(render);
    }
    EXPECT_EQ(Style(), "(missing)");
    EXPECT_EQ(m_desktop.GetWallpaper(), m_user.Wallpaper());
    EXPECT_EQ(m_desktop.GetBackgroundColour(), m_user.Colour());
}

TEST_F(DesktopSettings, WallpaperStyleChangedUnlessItReadsTwo)
{
    RenderToDesktop render;
    // A missing value counts as changed.
    EXPECT_TRUE(render.IsWallpaperStyleChanged());
    m_registry.SetDesktopValue("WallpaperStyle", "2");
    EXPECT_FALSE(render.IsWallpaperStyleChanged());
    // The whole text is compared, so a value that merely begins with 2 is still a change.
    m_registry.SetDesktopValue("WallpaperStyle", "22");
    EXPECT_TRUE(render.IsWallpaperStyleChanged());
}

TEST_F(DesktopSettings, CompositionComesBackOnlyWhenItWasOn)
{
    struct Case
    {
        bool onBefore;
        bool switchWorks;
        // The switch calls expected, in order. An empty list means that composition was off and is
        // not touched at all.
        std::vector<bool> switches;
    };
    const Case cases[] = {
        {true, true, {false, true}},
        {false, true, {}},
        // Windows 8 and later keep composition on whatever is asked.
        {true, false, {false}},
    };
    for (const Case& c : cases)
    {
        m_desktop.composition = c.onBefore;
        m_desktop.compositionSwitchWorks = c.switchWorks;
        m_desktop.compositionSwitches.clear();
        {
            // The block makes the destructor run before the comparison, so a further switch from
            // there would show in the list.
            RenderToDesktop render;
            render.SwitchCompositionOff();
            render.SwitchCompositionBackOn();
            // The second call must add nothing: the first row expects a single true. In the last
            // row the switch off had no effect, so there is nothing to switch back.
            render.SwitchCompositionBackOn();
        }
        EXPECT_EQ(m_desktop.compositionSwitches, c.switches) << c.onBefore << c.switchWorks;
        EXPECT_EQ(m_desktop.composition, c.onBefore);
    }
}
}  // namespace
}  // namespace WallpaperTest
