/*
 * Checks a bitmap font in two stages: parsing its text descriptor from memory streams, then
 * drawing with it on a fake Direct3D device. Most drawing tests load the font from a texture and a
 * descriptor written to a temporary folder, then install a DrawCapture before the call under test,
 * because it sees only later draws. The capture copies vertex bytes while an indexed draw runs, so
 * tests can compare exact pen positions, texture coordinates and colours. The device is also set
 * in a shared state manager, which the fixture clears again after each test.
 */
#include "Graphics/Text/Font.h"

#include "../FakeGraphicsDevice.h"
#include "FontTestBlocks.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "TestPaths.h"
#include "../StateManagerAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// 'A' (65) and 'B' (66) differ in every position, size and offset, so mixed-up fields show. The
// smallest yoffset, 7, becomes the zero line: 'A' loads as 9 - 7 = 2 and 'B' as 0. The worked
// numbers in later tests rest on these values.
constexpr const char* kDescriptor =
    "info face=\"Test\" size=16\n"
    "common lineHeight=24 base=20 scaleW=64 scaleH=32 pages=1\n"
    "chars count=2\n"
    "char id=65 x=0 y=0 width=10 height=16 xoffset=1 yoffset=9 xadvance=11 page=0\n"
    "char id=66 x=16 y=8 width=8 height=12 xoffset=0 yoffset=7 xadvance=9 page=0\n";

// ---- Descriptor ----------------------------------------------------------------------------------

TEST(FontDescriptorTest, CommonAndCharLinesFillTheFont)
{
    Font font;
    std::istringstream stream(kDescriptor);
    ASSERT_TRUE(font.ParseDescriptor(stream));
    EXPECT_EQ(font.GetLineHeight(), 24u);
    // The text says base 20, but a full parse leaves 14. The height starts equal to it, which is
    // why the scale is 1 below.
    EXPECT_EQ(font.GetBase(), 14u);
    EXPECT_FLOAT_EQ(font.GetHeight(), 14.0f);
    EXPECT_EQ(font.GetTextureWidth(), 64u);
    EXPECT_EQ(font.GetTextureHeight(), 32u);
    const Font::GlyphMetrics& b = font.GetGlyph('B');
    EXPECT_FLOAT_EQ(b.u, 16.0f / 64);
    EXPECT_FLOAT_EQ(b.v, 8.0f / 32);
    EXPECT_FLOAT_EQ(b.du, 8.0f / 64);
    EXPECT_FLOAT_EQ(b.dv, 12.0f / 32);
    EXPECT_FLOAT_EQ(b.width, 8.0f);
    EXPECT_FLOAT_EQ(b.height, 12.0f);
    EXPECT_FLOAT_EQ(b.yoffset, 0.0f);  // 7 - 7
    EXPECT_FLOAT_EQ(b.xadvance, 9.0f);
    EXPECT_FLOAT_EQ(font.GetGlyph('A').yoffset, 2.0f);
    EXPECT_FLOAT_EQ(font.GetScale(), 1.0f);
}

struct IgnoredLineCase
{
    const char* name;
    const char* line;
};

class FontIgnoredLineTest : public testing::TestWithParam<IgnoredLineCase>
{
};

TEST_P(FontIgnoredLineTest, LeavesTheGlyphTableAlone)
{
    Font font;
    // The extra line follows a complete descriptor, so it can't be dropped merely for coming
    // before the common line.
    std::istringstream stream(std::string(kDescriptor) + GetParam().line + "\n");
    ASSERT_TRUE(font.ParseDescriptor(stream));
    // The whole table is checked, not just the line's own id: an unchecked 256 cut to eight bits
    // would land in slot 0, and -1 in slot 255.
    for (unsigned code = 0; code < 256; ++code)
    {
        if (code != 'A' && code != 'B')
        {
            EXPECT_EQ(font.GetGlyph(code).width, 0.0f) << code;
        }
    }
    EXPECT_FLOAT_EQ(font.GetGlyph('A').width, 10.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FontIgnoredLineTest,
    testing::Values(
        IgnoredLineCase{"Id256", "char id=256 x=1 y=1 width=5 height=5 xoffset=0 yoffset=0 xadvance=5 page=0"},
        IgnoredLineCase{"IdMinusOne", "char id=-1 x=1 y=1 width=5 height=5 xoffset=0 yoffset=0 xadvance=5 page=0"},
        IgnoredLineCase{"MissingPage", "char id=67 x=1 y=1 width=5 height=5 xoffset=0 yoffset=0 xadvance=5"},
        IgnoredLineCase{"CharsCount", "chars count=67"}, IgnoredLineCase{"Kerning", "kerning first=65 second=66 amount=-1"},
        IgnoredLineCase{"Garbage", "\x01\x02 char"}),
    [](const testing::TestParamInfo<IgnoredLineCase>& info) { return info.param.name; });

TEST(FontDescriptorTest, OverlongLineIsSkippedAndReadingGoesOn)
{
    Font font;
    std::string text = "common lineHeight=24 base=20 scaleW=64 scaleH=32 pages=1\n";
    // The padding makes the line over 5000 characters long. The next one gives 'D' a width of 6,
    // against 5 here, so a match proves that parsing picked up again at the following line.
    text += "char id=67 x=1 y=1 width=5 height=5 xoffset=0 yoffset=0 xadvance=5 page=0" + std::string(5000, ' ') +
            "tail\n";
    text += "char id=68 x=1 y=1 width=6 height=5 xoffset=0 yoffset=0 xadvance=5 page=0\n";
    std::istringstream stream(text);
    ASSERT_TRUE(font.ParseDescriptor(stream));
    EXPECT_FLOAT_EQ(font.GetGlyph('D').width, 6.0f);
}

TEST(FontDescriptorTest, IncompleteCommonLineKeepsBaseUnreduced)
{
    Font font;
    std::istringstream stream("common lineHeight=24 base=20 scaleW=64\n");
    EXPECT_FALSE(font.ParseDescriptor(stream));  // no complete common line, no glyphs
    EXPECT_EQ(font.GetLineHeight(), 24u);
    EXPECT_EQ(font.GetBase(), 20u);
    EXPECT_EQ(font.GetTextureWidth(), 64u);
}

TEST(FontDescriptorTest, CharBeforeCommonIsDropped)
{
    Font font;
    // The same 'A' line loads in the main descriptor; only its place ahead of the common line
    // differs, so scaleW and scaleH aren't known yet when it is read.
    std::istringstream stream(
        "char id=65 x=0 y=0 width=10 height=16 xoffset=1 yoffset=9 xadvance=11 page=0\n"
        "common lineHeight=24 base=20 scaleW=64 scaleH=32 pages=1\n");
    EXPECT_FALSE(font.ParseDescriptor(stream));
    EXPECT_EQ(font.GetGlyph('A').width, 0.0f);
}

TEST(FontDescriptorTest, HeightSetsTheScaleAgainstTheBase)
{
    Font font;
    std::istringstream stream(kDescriptor);
    ASSERT_TRUE(font.ParseDescriptor(stream));
    font.SetHeight(28.0f);
    EXPECT_FLOAT_EQ(font.GetScale(), 2.0f);
    EXPECT_FLOAT_EQ(font.GetHeight(), 28.0f);
    // (11 + 9 + 11) x 2
    EXPECT_EQ(font.GetTextWidth("ABA"), 62u);
}

// ---- Drawing on the fake device -----------------------------------------------------------------

// The vertices each DrawIndexedPrimitive read, copied while the call runs.
class DrawCapture
{
public:
    DrawCapture(FakeGraphicsDevice& fake)
    {
        TestSupport::CFakeDevice* device = fake.Fake();
        TestSupport::CDeviceCallLog& log = fake.Log();
        // The lambda shares ownership of the vector, so a rule still held by the log after this
        // object is gone writes to live memory. Device and log are held without ownership and must
        // outlive the rule's use.
        log.AddFaultRule([draws = m_draws, device, &log](const std::string&,
                                                         const std::string& method) -> std::optional<HRESULT> {
            if (method != "DrawIndexedPrimitive" || log.Calls().empty())
                return std::nullopt;
            // The fourth argument of DrawIndexedPrimitive is the vertex count, and it limits the
            // copy below. The last logged call is taken to be the one running now.
            const UINT vertices = log.Calls().back().U(3);
            ComPtr<IDirect3DVertexBuffer9> buffer;
            UINT offset = 0, stride = 0;
            device->GetStreamSource(0, &buffer, &offset, &stride);
            void* data = nullptr;
            Draw draw{stride, {}};
            // A zero size locks the whole buffer. If there is no buffer or the lock fails, the
            // draw is still recorded with no bytes, so the number of draws stays right.
            if (buffer && SUCCEEDED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY)))
            {
                const BYTE* first = static_cast<const BYTE*>(data) + offset;
                draw.bytes.assign(first, first + std::size_t(vertices) * stride);
                buffer->Unlock();
            }
            draws->push_back(std::move(draw));
            return std::nullopt;
        });
    }

    struct Draw
    {
        UINT stride;
        std::vector<BYTE> bytes;

        // Copies the bytes rather than casting the pointer, so alignment and aliasing don't
        // matter; a remainder smaller than T is dropped. T must match the vertex layout of the
        // draw, which isn't checked here.
        template <class T>
        std::vector<T> As() const
        {
            std::vector<T> out(bytes.size() / sizeof(T));
            std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
            return out;
        }
    };
    const std::vector<Draw>& Draws() const { return *m_draws; }

private:
    std::shared_ptr<std::vector<Draw>> m_draws = std::make_shared<std::vector<Draw>>();
};

class FontDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fake = FakeGraphicsDevice::Make(640, 480);
        Manager().SetDevice(m_fake.device.Get());
        // The image measures 64 by 32 like the descriptor's scaleW and scaleH. Both files share
        // one base name, which Name() returns without an extension for InitFromFiles.
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("Test.tga"), MakeTga(64, 32)));
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("Test.fnt"), kDescriptor));
    }
    void TearDown() override
    {
        // The font lets go of its resources while the manager still has the device; the manager is
        // cleared last so that no later test inherits a stale pointer.
        m_font.Release();
        Manager().SetDevice(nullptr);
    }

    std::string Name() const { return m_dir.File("Test"); }

    TestSupport::ScopedTempDir m_dir;
    FakeGraphicsDevice m_fake;
    // Room for 8 characters, small enough for the growth tests to exceed.
    Font m_font{8};
};

TEST_F(FontDrawTest, InitFromFilesLoadsTextureAndGlyphs)
{
    const DWORD textureBytes = Manager().GetTextureBytes();
    ASSERT_EQ(m_font.InitFromFiles(m_fake.device.Get(), Name().c_str()), S_OK);
    ASSERT_NE(m_font.GetTexture(), nullptr);
    EXPECT_GT(Manager().GetTextureBytes(), textureBytes);
    EXPECT_FLOAT_EQ(m_font.GetGlyph('A').width, 10.0f);
}

TEST_F(FontDrawTest, InitFailuresAreReported)
{
    EXPECT_TRUE(FAILED(m_font.InitFromFiles(m_fake.device.Get(), m_dir.File("Missing").c_str())));

    // Texture without descriptor: E_FAIL, the texture stays until Release.
    ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("Lone.tga"), MakeTga(8, 8)));
    Font lone;
    EXPECT_EQ(lone.InitFromFiles(m_fake.device.Get(), m_dir.File("Lone").c_str()), E_FAIL);
    EXPECT_NE(lone.GetTexture(), nullptr);

    // A descriptor that parses to nothing is no success.
    ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("Empty.tga"), MakeTga(8, 8)));
    ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("Empty.fnt"), "info face=x\n"));
    Font empty;
    EXPECT_EQ(empty.InitFromFiles(m_fake.device.Get(), m_dir.File("Empty").c_str()), E_FAIL);

    Font resource;
    EXPECT_TRUE(FAILED(resource.InitFromResources(m_fake.device.Get(), 9991, 9992)));
}

TEST_F(FontDrawTest, InitFromResourcesReadsDescriptorAndPage)
{
    Font font;
    ASSERT_EQ(font.InitFromResources(m_fake.device.Get(), 9001, 9002), S_OK);
    ASSERT_NE(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetBase(), 14u);
    EXPECT_FLOAT_EQ(font.GetGlyph('A').xadvance, 11.0f);
    // A page without its descriptor resource is a failure.
    Font lone;
    EXPECT_EQ(lone.InitFromResources(m_fake.device.Get(), 9003, 9002), E_FAIL);
}

TEST_F(FontDrawTest, QuadsFollowThePenAtScale)
{
    ASSERT_EQ(m_font.InitFromFiles(m_fake.device.Get(), Name().c_str()), S_OK);
    m_font.SetHeight(28.0f);  // scale 2
    m_font.SetColor(D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f));
    DrawCapture capture(m_fake);
    m_font.DrawText(10, 20, "AB");
    ASSERT_EQ(capture.Draws().size(), 1u);
    const auto v = capture.Draws()[0].As<TextVertex>();
    // Two glyphs at four vertices each: 'A' fills 0 to 3, 'B' fills 4 to 7.
    ASSERT_EQ(v.size(), 8u);
    // A: xoffset 1, yoffset 9 - 7 = 2, 10 x 16; order top-left, top-right, bottom-left, bottom-right.
    const float a[4][2] = {{12, 24}, {32, 24}, {12, 56}, {32, 56}};
    // B starts at the pen 10 + 11 x 2; yoffset 0, 8 x 12.
    const float b[4][2] = {{32, 20}, {48, 20}, {32, 44}, {48, 44}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].x, a[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, a[i][1]) << i;
        EXPECT_FLOAT_EQ(v[4 + i].x, b[i][0]) << i;
        EXPECT_FLOAT_EQ(v[4 + i].y, b[i][1]) << i;
        EXPECT_EQ(v[i].colour, 0xFFFF0000u);
        EXPECT_FLOAT_EQ(v[i].rhw, 1.0f);
    }
    // The scale of 2 enlarges the quad only. Texture coordinates stay unscaled: u = (16 + 8) / 64
    // and v = (8 + 12) / 32.
    EXPECT_FLOAT_EQ(v[5].u, 24.0f / 64);  // B's top-right
    EXPECT_FLOAT_EQ(v[6].v, 20.0f / 32);  // B's bottom-left
    EXPECT_EQ(Manager().GetStateLevel(), 0u);
}

TEST_F(FontDrawTest, LongerTextGrowsTheBuffersInsteadOfOverrunning)
{
    ASSERT_EQ(m_font.InitFromFiles(m_fake.device.Get(), Name().c_str()), S_OK);
    EXPECT_EQ(m_font.GetCapacity(), 8);
    DrawCapture capture(m_fake);
    const std::string text(20, 'A');
    m_fake.device->BeginScene();
    m_font.DrawText(0, 0, text.c_str());
    m_fake.device->EndScene();
    EXPECT_EQ(m_font.GetCapacity(), 20);
    ASSERT_EQ(capture.Draws().size(), 1u);
    const auto v = capture.Draws()[0].As<TextVertex>();
    ASSERT_EQ(v.size(), 80u);
    // Vertex 76 is the top-left of the twentieth glyph, 19 x 4: xoffset 1 plus 19 advances of 11
    // gives x 210.
    EXPECT_FLOAT_EQ(v[76].x, 1 + 19 * 11.0f);
    for (const std::string& problem : m_fake.Fake()->DrawProblems())
        ADD_FAILURE() << problem;
}

TEST_F(FontDrawTest, CapacityRaisedAfterInitRemakesTheBuffers)
{
    ASSERT_EQ(m_font.InitFromFiles(m_fake.device.Get(), Name().c_str()), S_OK);
    // The 30 characters drawn below exceed the 8 the font was made with but fit in 40, so the
    // capacity must stay at 40 and not follow the text's length.
    m_font.SetCapacity(40);
    DrawCapture capture(m_fake);
    const std::string text(30, 'B');
    m_fake.device->BeginScene();
    m_font.DrawText(0, 0, text.c_str());
    m_fake.device->EndScene();
    EXPECT_EQ(m_font.GetCapacity(), 40);
    ASSERT_EQ(capture.Draws().size(), 1u);
    EXPECT_EQ(capture.Draws()[0].As<TextVertex>().size(), 120u);
    for (const std::string& problem : m_fake.Fake()->DrawProblems())
        ADD_FAILURE() << problem;
}

TEST_F(FontDrawTest, DrawBeforeInitDrawsNothing)
{
    Font font;
    font.DrawText(0, 0, "AB");
    EXPECT_EQ(m_fake.Test()->Count("DrawIndexedPrimitive"), 0u);
}

struct BackgroundCase
{
    const char* name;
    D3DCOLOR background;
    std::size_t draws;
};

// FontDrawTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class FontBackgroundTest : public FontDrawTest, public testing::WithParamInterface<BackgroundCase>
{
};

TEST_P(FontBackgroundTest, RectangleFramesTheText)
{
    ASSERT_EQ(m_font.InitFromFiles(m_fake.device.Get(), Name().c_str()), S_OK);
    m_font.SetBackgroundColor(GetParam().background);
    DrawCapture capture(m_fake);
    m_font.DrawText(10, 20, "AB");
    ASSERT_EQ(capture.Draws().size(), GetParam().draws);
    if (GetParam().draws == 1)
        return;
    // From 2 left of x to 2 right of the width (20), 1 above y to 1 below y + height (14).
    const auto rect = capture.Draws()[0].As<RectVertex>();
    // The first draw has the rectangle's vertex size: the background goes down before the text,
    // which it would otherwise cover.
    ASSERT_EQ(capture.Draws()[0].stride, sizeof(RectVertex));
    ASSERT_EQ(rect.size(), 4u);
    // x runs from 10 - 2 = 8 to 10 + 20 + 2 = 32, y from 20 - 1 = 19 to 20 + 14 + 1 = 35.
    const float corners[4][2] = {{8, 19}, {32, 19}, {8, 35}, {32, 35}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(rect[i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(rect[i].y, corners[i][1]) << i;
        EXPECT_EQ(rect[i].colour, GetParam().background);
    }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, FontBackgroundTest,
                         testing::Values(BackgroundCase{"Transparent", 0x00FF0000, 1},
                                         BackgroundCase{"HalfAlpha", 0x80102030, 2}),
                         [](const testing::TestParamInfo<BackgroundCase>& info) { return info.param.name; });

TEST_F(FontDrawTest, AlignedTextMovesByItsSize)
{
    ASSERT_EQ(m_font.InitFromFiles(m_fake.device.Get(), Name().c_str()), S_OK);
    DrawCapture capture(m_fake);
    // Width of "AB" is 20, height 14: centred on (100, 50) the pen starts at (90, 43).
    m_font.DrawTextAligned(100, 50, 0.5f, 0.5f, "AB");
    ASSERT_EQ(capture.Draws().size(), 1u);
    const auto v = capture.Draws()[0].As<TextVertex>();
    // Vertex 4 is the top-left of 'B', whose loaded offsets are both 0, so it shows the pen itself
    // after A's advance of 11.
    EXPECT_FLOAT_EQ(v[4].x, 90 + 11.0f);
    EXPECT_FLOAT_EQ(v[4].y, 43.0f);
}

TEST_F(FontDrawTest, DrawRectWithoutAnyDeviceDrawsNothing)
{
    Manager().SetDevice(nullptr);
    Font::DrawRect(nullptr, 0, 0, 10, 10, 1, 1, 1, 1);
    EXPECT_EQ(m_fake.Test()->Count("DrawIndexedPrimitive"), 0u);
    // With a null device argument the rectangle goes to the manager's device. The count runs on
    // from the check above, so 1 means that only the second call drew.
    Manager().SetDevice(m_fake.device.Get());
    Font::DrawRect(nullptr, 0, 0, 10, 10, 1, 1, 1, 1);
    EXPECT_EQ(m_fake.Test()->Count("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(Manager().GetStateLevel(), 0u);
}
}  // namespace
