// The overlays on the real frame: both shipped fonts, debug shapes and the
// tuning console, which is driven by key messages posted to the window
// (drawing switched on, branches opened, a name filter typed with Control
// held, the cursor moved onto the row it left, a value typed and stepped).
// The picture is read back from the render target the demo draws into; set
// GALLOWMERE_TEST_PICTURES to a folder to keep it as PNG.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "AppTestSupport.h"
#include "Devices/RealDevice.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "OverlayDemoApp.h"
#include "TestPaths.h"
#include "Utils/Timer.h"

using AppTest::COverlayDemoApp;

namespace
{
constexpr DWORD kBackground = COverlayDemoApp::kBackground & 0xFFFFFF;

// Holds Control down for this thread's key state while it lives: posted key
// messages do not change the key state, so the console's modifier test reads
// what this sets.
class HeldControlKey
{
public:
    HeldControlKey() { SetControl(0x80); }
    ~HeldControlKey() { SetControl(0); }

private:
    static void SetControl(BYTE state)
    {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = state;
        SetKeyboardState(keys);
    }
};

// Counts of the pixels of a rectangle by kind.
struct Census
{
    int changed = 0;  // not the background
    int black = 0;
    int yellow = 0;
    int cyan = 0;
    int bright = 0;   // any channel above 0xC0
    int reddish = 0;  // red clearly above green and blue
};

Census Count(const TestSupport::Pixels& pixels, UINT left, UINT top, UINT right, UINT bottom)
{
    Census census;
    for (UINT y = top; y < bottom && y < pixels.height; ++y)
        for (UINT x = left; x < right && x < pixels.width; ++x)
        {
            const DWORD c = pixels.Rgb(x, y);
            const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            census.changed += c != kBackground;
            census.black += c == 0;
            census.yellow += r > 0xC0 && g > 0xC0 && b <= 0x40;
            census.cyan += r <= 0x10 && g > 0xC0 && b > 0xC0;
            census.bright += r > 0xC0 || g > 0xC0 || b > 0xC0;
            census.reddish += r > 0x60 && r > g + 0x20 && r > b + 0x20;
        }
    return census;
}

class OverlayDemo : public AppTest::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        if (!UseRealDirect3D())
            GTEST_SKIP() << "NO DIRECT3D 9 ON THIS MACHINE: the overlay demo did not run";

        // The debug overlay reads its font from the working folder.
        GetCurrentDirectoryA(sizeof(m_previousFolder), m_previousFolder);
        ASSERT_TRUE(CopyFontResource("NEWFONT.FNT", m_folder.File("NewFont.fnt")));
        SetCurrentDirectoryA(m_folder.Path().c_str());
        CDebugInfo::SetInstance(nullptr);

        m_app = std::make_unique<COverlayDemoApp>();
        m_app->journal = &m_journal;
        ASSERT_EQ(CreateApp(), S_OK) << AppTest::LogSince(m_logMark);
    }

    void TearDown() override
    {
        CDebugInfo::SetInstance(nullptr);
        if (m_previousFolder[0])
            SetCurrentDirectoryA(m_previousFolder);
        AppFixture::TearDown();
    }

    static bool CopyFontResource(const char* name, const std::string& path)
    {
        HRSRC found = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
        HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (!bytes)
            return false;
        const std::string data(static_cast<const char*>(bytes), SizeofResource(nullptr, found));
        return TestSupport::WriteFileBytes(path, data);
    }

    COverlayDemoApp& Demo() { return static_cast<COverlayDemoApp&>(App()); }

    TestSupport::Pixels Picture()
    {
        TestSupport::Pixels pixels;
        IDirect3DSurface9* level0 = nullptr;
        IDirect3DTexture9* texture = Demo().Picture()->GetTexture();
        if (texture && SUCCEEDED(texture->GetSurfaceLevel(0, &level0)))
        {
            EXPECT_EQ(TestSupport::ReadRenderTarget(Demo().m_pd3dDevice, level0, pixels), S_OK);
            level0->Release();
        }
        return pixels;
    }

    void KeepPicture(const char* name)
    {
        const char* folder = std::getenv("GALLOWMERE_TEST_PICTURES");
        if (folder && *folder)
            D3DXSaveTextureToFileA((std::string(folder) + "\\" + name).c_str(), D3DXIFF_PNG,
                                   Demo().Picture()->GetTexture(), nullptr);
    }

    static void PostKeys(HWND window, const std::string& keys)
    {
        for (char key : keys)
            PostMessageA(window, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
    }

    TestSupport::ScopedTempDir m_folder;
    char m_previousFolder[MAX_PATH] = {};
};

TEST_F(OverlayDemo, KeysDriveTheConsoleAndThePictureShowsEveryOverlay)
{
    COverlayDemoApp& demo = Demo();
    TestSupport::Pixels before;
    TestSupport::Pixels after;
    std::string filterText;
    // What each frame's end does: the keys posted there are handled before
    // the next frame is drawn.
    const std::map<int, std::function<void(HWND)>> script = {
        {1, [&](HWND window) {
             before = Picture();
             PostKeys(window, "X");  // drawing on
         }},
        {2, [](HWND window) { PostMessageA(window, WM_KEYDOWN, VK_F5, 0); }},
        {3, [&](HWND window) {
             HeldControlKey control;
             PostKeys(window, "LOGOCOLORG");
             AppFixture::PumpMessages();
             filterText = demo.Console().GetFilter().GetText();
         }},
        {4, [](HWND window) {
             PostKeys(window, "A90");  // down to the one row the filter left
             PostMessageA(window, WM_KEYDOWN, VK_RETURN, 0);
         }},
        {5, [](HWND window) { PostKeys(window, "W"); }},
        {6, [&](HWND) {
             after = Picture();
             KeepPicture("OverlayDemo.png");
         }},
    };
    demo.onFrameEnd = [&](AppTest::CTestApp& app) {
        const auto step = script.find(app.frames);
        if (step != script.end())
            step->second(app.m_hWnd);
    };
    demo.closeAfterFrames = 6;

    EXPECT_EQ(demo.Run(), 0);
    ASSERT_EQ(demo.frames, 6);

    // The console's state after the keys.
    TuningControl& control = demo.Control();
    EXPECT_EQ(*control.GetValuePtr("Tuning.EnableDraw"), 1.0f);
    EXPECT_EQ(filterText, "LOGOCOLORG");
    EXPECT_EQ(control.GetCursorPath(), "LogoColorG");
    EXPECT_EQ(*control.GetValuePtr("LogoColorG"), 91.0f) << "typed 90, then one step up";
    ASSERT_GE(demo.LogoGreenChanges().size(), 2u);
    EXPECT_THAT(std::vector<float>(demo.LogoGreenChanges().end() - 2, demo.LogoGreenChanges().end()),
                testing::ElementsAre(90.0f, 91.0f));

    ASSERT_EQ(before.width, COverlayDemoApp::kPictureSize);
    ASSERT_EQ(after.width, COverlayDemoApp::kPictureSize);

    // Both fonts on their lines.
    const UINT latinTop = static_cast<UINT>(COverlayDemoApp::kLatinY);
    const UINT cyrillicTop = static_cast<UINT>(COverlayDemoApp::kCyrillicY);
    const Census latin = Count(after, 0, latinTop, 512, cyrillicTop);
    const Census cyrillic = Count(after, 0, cyrillicTop, 512, 512);
    EXPECT_GT(latin.yellow, 200);
    EXPECT_EQ(latin.cyan, 0);
    EXPECT_GT(cyrillic.cyan, 200);
    EXPECT_EQ(cyrillic.yellow, 0);

    // Debug shapes: the red triangle, the green circle's left edge beside it,
    // the white screen line, and the console line of the debug overlay.
    EXPECT_EQ(after.Rgb(128, 200), 0xFF0000u);
    EXPECT_GT(Count(after, 8, 222, 20, 238).changed, 0) << "the circle's leftmost segment";
    EXPECT_EQ(Count(after, 8, 222, 20, 238).reddish, 0);
    const UINT lineY = static_cast<UINT>(COverlayDemoApp::kScreenLineY);
    EXPECT_EQ(after.Rgb(130, lineY), 0xFFFFFFu);
    EXPECT_GT(Count(after, 10, 30, 250, 80).bright, 20) << "the debug console line";

    // The console: nothing on the right before X, then its rows with their
    // black backgrounds, and the header with the path and filter above them.
    EXPECT_EQ(Count(before, 256, 60, 512, 390).changed, 0);
    const float row = demo.LatinFont().GetLineHeight() * COverlayDemoApp::kConsoleFontScale;
    const UINT cursorTop = static_cast<UINT>(COverlayDemoApp::kConsoleY);
    const Census cursorRow = Count(after, 256, cursorTop, 512, cursorTop + static_cast<UINT>(row));
    EXPECT_GT(cursorRow.black, 50) << "the row's background";
    EXPECT_GT(cursorRow.bright, 20) << "the highlighted row's text";
    const UINT headerTop = static_cast<UINT>(COverlayDemoApp::kConsoleY - 9 * row);
    const Census header = Count(after, 256, headerTop, 512, headerTop + static_cast<UINT>(row));
    EXPECT_GT(header.reddish, 20) << "the path and filter texts";
    EXPECT_GT(header.black, 50);

    EXPECT_EQ(DepthBufferCache::Size(), 0u) << "the demo's depth buffer went with the device";
}
}  // namespace
