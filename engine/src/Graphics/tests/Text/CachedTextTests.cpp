/*
 * Exercises how CachedText measures, lays out, clips, caches and draws batches of text, using a
 * fake Direct3D 9 device and a three-glyph font built in memory. A test queues text and calls Draw
 * or Build, then reads the vertices and indices back from the buffers still bound on the device,
 * or counts the device calls recorded since a mark. The device is given to the shared state
 * manager before the font is loaded, and taken away after the font is released. Once a batch is
 * built it keeps its quads, so tests that draw different text call Clear first.
 */
#include "Graphics/Text/CachedText.h"

#include "../FakeGraphicsDevice.h"
#include "FontTestBlocks.h"
#include "Graphics/Text/PackedFont.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "../StateManagerAccess.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// What one DrawIndexedPrimitive drew: its vertices and indices, read back
// from the buffers bound at the time.
struct DrawnText
{
    std::vector<TextVertex> vertices;
    std::vector<WORD> indices;
    // One quad per drawn glyph, worked out as half the triangle count of the draw call.
    UINT quads = 0;
};

// The small test font (A, V, W; A-V kerned by -2) on the fake device.
class CachedTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fake = FakeGraphicsDevice::Make(640, 480);
        Manager().SetDevice(m_fake.device.Get());
        LoadFont(SmallFontBlock());
        m_text.SetFont(&m_font);
    }
    void TearDown() override
    {
        // The font gives up its texture while the manager still has the device. The manager
        // outlives the fixture, so it must not keep a pointer to this test's device.
        m_font.Release();
        Manager().SetDevice(nullptr);
    }

    // Reloads the same font object, so the pointer held by m_text stays valid and SetFont is not
    // needed again. A failed ASSERT leaves only this helper, and the calling test runs on.
    void LoadFont(const FontBlock& block)
    {
        m_font.Release();
        const std::string bytes = block.Bytes();
        ASSERT_TRUE(m_font.LoadFromMemory(bytes.data(), UINT(bytes.size())));
    }

    std::size_t Draws() const { return m_fake.Test()->Count("DrawIndexedPrimitive"); }

    // Reads the buffers that are bound now, so it describes the latest draw only, and only until
    // something rebinds or refills them. Without any draw it returns empty lists and 0 quads.
    DrawnText LastDraw() const
    {
        DrawnText drawn;
        const auto calls = m_fake.Test()->Calls("DrawIndexedPrimitive");
        if (calls.empty())
            return drawn;
        const auto& call = calls.back();
        // Positions follow the DrawIndexedPrimitive parameters: 3 is the vertex count, 4 the start
        // index and 5 the triangle count. The base vertex and the lowest index are not applied, so
        // the reading relies on both being zero.
        const UINT vertexCount = call.U(3), startIndex = call.U(4);
        drawn.quads = call.U(5) / 2;
        IDirect3DDevice9* device = m_fake.device.Get();
        ComPtr<IDirect3DVertexBuffer9> vertices;
        UINT offset = 0, stride = 0;
        device->GetStreamSource(0, &vertices, &offset, &stride);
        EXPECT_EQ(stride, sizeof(TextVertex));
        void* data = nullptr;
        if (vertices && SUCCEEDED(vertices->Lock(0, 0, &data, D3DLOCK_READONLY)))
        {
            // The stream offset is in bytes, so it is added before the cast to TextVertex.
            const auto* first = reinterpret_cast<const TextVertex*>(static_cast<const BYTE*>(data) + offset);
            drawn.vertices.assign(first, first + vertexCount);
            vertices->Unlock();
        }
        ComPtr<IDirect3DIndexBuffer9> indices;
        device->GetIndices(&indices);
        if (indices && SUCCEEDED(indices->Lock(0, 0, &data, D3DLOCK_READONLY)))
        {
            // Unlike the stream offset, startIndex counts indices, so it is added to a WORD
            // pointer.
            const auto* first = static_cast<const WORD*>(data) + startIndex;
            drawn.indices.assign(first, first + 6 * drawn.quads);
            indices->Unlock();
        }
        return drawn;
    }

    FakeGraphicsDevice m_fake;
    CPackedFont m_font;
    CachedText m_text;
    const D3DXCOLOR m_white{1.0f, 1.0f, 1.0f, 1.0f};
};

// Compares the four corners clockwise from the top left; quad n owns vertices 4n to 4n + 3. The
// ASSERT returns before a missing quad could be read past the end of the list.
void ExpectQuad(const DrawnText& drawn, UINT quad, float x0, float y0, float w, float h)
{
    ASSERT_LT(4 * quad + 3, drawn.vertices.size());
    const TextVertex* v = &drawn.vertices[4 * quad];
    const float xs[4] = {x0, x0 + w, x0 + w, x0};
    const float ys[4] = {y0, y0, y0 + h, y0 + h};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].x, xs[i]) << "quad " << quad << " corner " << i;
        EXPECT_FLOAT_EQ(v[i].y, ys[i]) << "quad " << quad << " corner " << i;
        EXPECT_FLOAT_EQ(v[i].z, 0.0f);
        EXPECT_FLOAT_EQ(v[i].rhw, 1.0f);
    }
}

TEST_F(CachedTextTest, KernedPairAtScaleTwo)
{
    // (advance A - 2 + advance V) x 2
    EXPECT_FLOAT_EQ(m_text.MeasureText("AV", 2.0f), (10 - 2 + 12) * 2.0f);
    // The return value is the same 40 pixels that MeasureText gives. The position moves to the
    // centre of its pixel: 10.7 becomes 10.5 and 20.2 becomes 20.5.
    EXPECT_EQ(m_text.AddText("AV", D3DXVECTOR2(10.7f, 20.2f), m_white, 2.0f), 40);
    ASSERT_EQ(m_text.GetItems().size(), 1u);
    EXPECT_FLOAT_EQ(m_text.GetItems()[0].x, 10.5f);
    EXPECT_FLOAT_EQ(m_text.GetItems()[0].y, 20.5f);
    m_text.Draw();
    const DrawnText drawn = LastDraw();
    ASSERT_EQ(drawn.quads, 2u);
    // A: xoffset 1, yoffset 2; V starts at the pen 10, kerned 2 closer, doubled.
    ExpectQuad(drawn, 0, 10.5f + 1 * 2, 20.5f + 2 * 2, 20, 32);
    // The pen, the kerning and the glyph offsets are all scaled: A starts at 12.5, V at 10.5 + 16
    // = 26.5.
    ExpectQuad(drawn, 1, 10.5f + (10 - 2) * 2, 20.5f, 24, 32);

    // The same without kerning: V sits 4 pixels further right.
    FontBlock plain = SmallFontBlock();
    plain.kerning.clear();
    LoadFont(plain);
    // The batch was built by the first Draw, so without Clear the old kerned quads would be drawn
    // again.
    m_text.Clear();
    m_text.AddText("AV", D3DXVECTOR2(10.7f, 20.2f), m_white, 2.0f);
    m_text.Draw();
    ExpectQuad(LastDraw(), 1, 10.5f + 10 * 2, 20.5f, 24, 32);
}

TEST_F(CachedTextTest, QuadsCarryColourCornersAndIndexPattern)
{
    // Components outside 0 to 1 are clamped: alpha 2 gives FF, blue -1 gives 00, and green 0.5
    // rounds to 80, which makes the ARGB value FFFF8000.
    m_text.AddText("W", D3DXVECTOR2(0, 0), D3DXCOLOR(1.0f, 0.5f, -1.0f, 2.0f), 1.0f);
    m_text.AddText("A", D3DXVECTOR2(0, 40), m_white, 1.0f);
    m_text.Draw();
    const DrawnText drawn = LastDraw();
    ASSERT_EQ(drawn.quads, 2u);
    const auto& corners = m_font.GetGlyph('W').corners;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(drawn.vertices[i].colour, 0xFFFF8000u);
        EXPECT_FLOAT_EQ(drawn.vertices[i].u, corners[i].x);
        EXPECT_FLOAT_EQ(drawn.vertices[i].v, corners[i].y);
    }
    EXPECT_EQ(drawn.vertices[4].colour, 0xFFFFFFFFu);
    // Two triangles share the diagonal from corner 0 to corner 2, and each further quad adds 4 to
    // the same six indices.
    EXPECT_EQ(drawn.indices, (std::vector<WORD>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
}

TEST_F(CachedTextTest, EmptyTextsDrawNothing)
{
    m_text.AddText("", D3DXVECTOR2(0, 0), m_white, 1.0f);
    m_text.AddText("", D3DXVECTOR2(5, 5), m_white, 1.0f);
    EXPECT_EQ(m_text.GetCharacterTotal(), 0);
    m_text.Draw();
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(CachedTextTest, UndefinedCodesCountButMakeNoQuads)
{
    EXPECT_FLOAT_EQ(m_text.MeasureText("??", 1.0f), 0.0f);
    m_text.AddText("??", D3DXVECTOR2(0, 0), m_white, 1.0f);
    // V is kerned against A, the last defined character before it.
    m_text.AddText("A?V", D3DXVECTOR2(0, 50), m_white, 1.0f);
    // The total is 2 + 3 = 5 because it counts characters of the text, while only A and V become
    // quads.
    EXPECT_EQ(m_text.GetCharacterTotal(), 5);
    m_text.Draw();
    const DrawnText drawn = LastDraw();
    ASSERT_EQ(drawn.quads, 2u);
    // The undefined character adds no advance, so V starts at 0.5 + 10 - 2 = 8.5.
    ExpectQuad(drawn, 1, 0.5f + 10 - 2, 50.5f, 12, 16);
}

TEST_F(CachedTextTest, MeasureKernsAgainstTheNextCharacterEvenWhenUndefined)
{
    FontBlock block = SmallFontBlock();
    block.kerning.push_back({'A', '?', 5});
    LoadFont(block);
    // A advances 10 and the pair adds 5. The undefined character itself has no width, yet its code
    // still finds the kerning pair.
    EXPECT_FLOAT_EQ(m_text.MeasureText("A?", 1.0f), 15.0f);
    EXPECT_FLOAT_EQ(m_text.MeasureText("", 1.0f), 0.0f);
}

struct AlignCase
{
    const char* name;
    // Fraction of the text's width and height that lies left of and above the given position.
    D3DXVECTOR2 align;
    float expectedLeft;  // of the text's pen origin
    float expectedTop;
};

class CachedTextAlignTest : public CachedTextTest, public testing::WithParamInterface<AlignCase>
{
};

TEST_P(CachedTextAlignTest, PlacesTheAlignedPointOnThePosition)
{
    // "VW" is 26 wide; the line is 20 high.
    m_text.AddTextAligned("VW", D3DXVECTOR2(100, 60), GetParam().align, m_white, 1.0f);
    ASSERT_EQ(m_text.GetItems().size(), 1u);
    EXPECT_FLOAT_EQ(m_text.GetItems()[0].x, GetParam().expectedLeft);
    EXPECT_FLOAT_EQ(m_text.GetItems()[0].y, GetParam().expectedTop);
}

// The offset is taken off before the half pixel is added: centred text starts at 100 - 26 x 0.5 =
// 87, giving 87.5, and at 60 - 20 x 0.5 = 50, giving 50.5.
INSTANTIATE_TEST_SUITE_P(Aligns, CachedTextAlignTest,
                         testing::Values(AlignCase{"TopLeft", {0, 0}, 100.5f, 60.5f},
                                         AlignCase{"Centred", {0.5f, 0.5f}, 87.5f, 50.5f},
                                         AlignCase{"RightEdge", {1, 0}, 74.5f, 60.5f},
                                         AlignCase{"BottomRight", {1, 1}, 74.5f, 40.5f}),
                         [](const testing::TestParamInfo<AlignCase>& info) { return info.param.name; });

// ---- Clipping ----------------------------------------------------------------------------------

struct ClipCase
{
    const char* name;
    float x, y;  // position of a single "W" (14 x 16)
    // Whether the outer rectangle, 50 to 250 both ways, is set besides the inner one.
    bool outerSet;
    bool drawn;
};

class CachedTextClipTest : public CachedTextTest, public testing::WithParamInterface<ClipCase>
{
};

// A glyph wholly inside the inner rectangle is kept and one wholly outside it is dropped. A glyph
// crossing its edge is kept only if an outer rectangle is set and holds it completely; quads are
// not cut.
TEST_P(CachedTextClipTest, WholeGlyphsAreKeptOrDropped)
{
    m_text.SetClipRect(100, 100, 200, 200);
    if (GetParam().outerSet)
        m_text.SetOuterClipRect(50, 50, 250, 250);
    m_text.AddText("W", D3DXVECTOR2(GetParam().x, GetParam().y), m_white, 1.0f);
    m_text.Build();
    EXPECT_EQ(m_text.GetVisibleQuadCount(), GetParam().drawn ? 1 : 0);
}

// A W at x 95 covers 95.5 to 109.5 and so crosses the inner edge at 100, but stays inside the
// outer rectangle. At y 240 it reaches 256.5, past the outer edge at 250.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, CachedTextClipTest,
    testing::Values(ClipCase{"Inside", 120, 120, false, true}, ClipCase{"LeftOf", 60, 120, false, false},
                    ClipCase{"RightOf", 210, 120, false, false}, ClipCase{"Above", 120, 60, false, false},
                    ClipCase{"Below", 120, 210, false, false}, ClipCase{"AboveLeft", 60, 60, false, false},
                    ClipCase{"CrossingWithoutOuter", 95, 120, false, false},
                    ClipCase{"CrossingInsideOuter", 95, 120, true, true},
                    ClipCase{"CrossingBeyondOuter", 95, 240, true, false},
                    ClipCase{"CrossingTwoSidesInsideOuter", 195, 195, true, true}),
    [](const testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

TEST_F(CachedTextTest, WithoutClipRectEveryGlyphIsDrawn)
{
    m_text.AddText("AVW", D3DXVECTOR2(-500, -500), m_white, 1.0f);
    m_text.AddText("W", D3DXVECTOR2(5000, 5000), m_white, 1.0f);
    m_text.Build();
    // All 3 + 1 glyphs count although they lie far outside the 640 x 480 screen, so the screen
    // size does no clipping.
    EXPECT_EQ(m_text.GetVisibleQuadCount(), 4);
}

TEST_F(CachedTextTest, DroppedGlyphIsOverwrittenByTheNext)
{
    m_text.SetClipRect(0, 0, 100, 100);
    // A at 95 crosses the right edge (dropped); W follows on the next line, inside.
    m_text.AddText("A", D3DXVECTOR2(95, 10), m_white, 1.0f);
    m_text.AddText("W", D3DXVECTOR2(10, 40), m_white, 1.0f);
    m_text.Draw();
    const DrawnText drawn = LastDraw();
    ASSERT_EQ(drawn.quads, 1u);
    // A covers 96.5 to 106.5 and is dropped. W then takes quad 0, so the drawn range holds no gap.
    ExpectQuad(drawn, 0, 10.5f, 40.5f, 14, 16);
}

// ---- Capacity and caching ----------------------------------------------------------------------

TEST_F(CachedTextTest, CapacityGrowsWithHeadroom)
{
    // Direct3D 9 expects draws between BeginScene and EndScene, and the draw problems recorded by
    // the fake are checked at the end.
    m_fake.device->BeginScene();
    m_text.AddText(std::string(10, 'A'), D3DXVECTOR2(0, 0), m_white, 1.0f);
    m_text.Draw();
    // Room is made for the 10 characters needed plus 1000 spare.
    EXPECT_EQ(m_text.GetCharacterCapacity(), 1010);
    const std::size_t buffers = m_fake.Test()->Count("CreateVertexBuffer");

    m_text.Clear();
    // 1000 + 10 characters fill the capacity exactly, which must not create another vertex buffer.
    m_text.AddText(std::string(1000, 'A'), D3DXVECTOR2(0, 0), m_white, 1.0f);
    m_text.AddText(std::string(10, 'V'), D3DXVECTOR2(0, 20), m_white, 1.0f);
    m_text.Draw();
    EXPECT_EQ(m_text.GetCharacterCapacity(), 1010);
    EXPECT_EQ(m_fake.Test()->Count("CreateVertexBuffer"), buffers);
    EXPECT_EQ(LastDraw().quads, 1010u);

    m_text.Clear();
    // One character more than fits forces new buffers of 1011 + 1000 = 2011.
    m_text.AddText(std::string(1011, 'W'), D3DXVECTOR2(0, 0), m_white, 1.0f);
    m_text.Draw();
    m_fake.device->EndScene();
    for (const std::string& problem : m_fake.Fake()->DrawProblems())
        ADD_FAILURE() << problem;
    EXPECT_EQ(m_text.GetCharacterCapacity(), 2011);
    const DrawnText drawn = LastDraw();
    ASSERT_EQ(drawn.quads, 1011u);
    ExpectQuad(drawn, 1010, 0.5f + 1010 * 14, 0.5f, 14, 16);
    // The index pattern must reach the added quads too: the last one starts at vertex 4040.
    EXPECT_EQ(drawn.indices[6 * 1010], 4 * 1010);
}

TEST_F(CachedTextTest, UnchangedBatchWritesNoVertices)
{
    m_text.AddText("AVW", D3DXVECTOR2(0, 0), m_white, 1.0f);
    m_text.Draw();
    // Marked after the first Draw, which fills the buffer. LastDraw locks the buffer itself, so it
    // is not used between here and the check.
    const std::size_t mark = m_fake.Test()->Mark();
    m_text.Draw();
    m_text.Draw();
    EXPECT_TRUE(m_fake.Test()->CallsSince(mark, "VertexBuffer::Lock").empty());
    EXPECT_EQ(m_fake.Test()->CallsSince(mark, "DrawIndexedPrimitive").size(), 2u);
}

TEST_F(CachedTextTest, TextAddedAfterDrawWaitsForClear)
{
    m_text.AddText("A", D3DXVECTOR2(0, 0), m_white, 1.0f);
    m_text.Draw();
    m_text.AddText("VW", D3DXVECTOR2(0, 20), m_white, 1.0f);
    // The new characters are counted at once, 1 + 2 = 3, but the built batch still draws the
    // single A. Clear then drops the waiting text as well.
    EXPECT_EQ(m_text.GetCharacterTotal(), 3);
    m_text.Draw();
    EXPECT_EQ(LastDraw().quads, 1u);
    m_text.Clear();
    EXPECT_EQ(m_text.GetCharacterTotal(), 0);
    EXPECT_FALSE(m_text.IsBuilt());
}

TEST_F(CachedTextTest, DrawWithoutFontDoesNothing)
{
    CachedText text;
    text.AddText("AV", D3DXVECTOR2(0, 0), m_white, 1.0f);
    text.Draw();
    EXPECT_EQ(Draws(), 0u);
}

// ---- States --------------------------------------------------------------------------------------

// The value the draw set (the first call; the last one is the pop's restore).
DWORD SamplerValueSet(const std::vector<TestSupport::DeviceCall>& calls, DWORD type)
{
    // SetSamplerState takes the sampler, the state type and the value; only sampler 0 is looked
    // at.
    for (const auto& call : calls)
        if (call.U(0) == 0 && call.U(1) == type)
            return call.U(2);
    // Zero stands for no matching call. It is also the value of D3DTEXF_NONE, so the two cannot be
    // told apart here.
    return 0;
}

TEST_F(CachedTextTest, DrawBracketsItsStatesAndBindsTheFont)
{
    const DWORD blendBefore = Manager().GetRenderState(D3DRS_ALPHABLENDENABLE);
    m_text.AddText("A", D3DXVECTOR2(0, 0), m_white, 1.0f);
    const std::size_t mark = m_fake.Test()->Mark();
    m_text.Draw();
    // Level 0 means that each state level pushed by Draw was popped again, which also brings the
    // blend state back.
    EXPECT_EQ(Manager().GetStateLevel(), 0u);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_ALPHABLENDENABLE), blendBefore);
    EXPECT_EQ(SamplerValueSet(m_fake.Test()->CallsSince(mark, "SetSamplerState"), D3DSAMP_MINFILTER),
              DWORD(D3DTEXF_LINEAR));
    const auto fvf = m_fake.Test()->CallsSince(mark, "SetFVF");
    ASSERT_FALSE(fvf.empty());
    EXPECT_EQ(fvf.back().U(0), kTextVertexFvf);
    bool fontBound = false;
    // Looks through all the SetTexture calls, so the check does not depend on the font being the
    // last texture set.
    for (const auto& call : m_fake.Test()->CallsSince(mark, "SetTexture"))
        fontBound = fontBound || (call.U(0) == 0 && call.P(1) == m_font.GetTexture());
    EXPECT_TRUE(fontBound);

    CachedText point;
    point.SetFont(&m_font);
    point.SetPointFiltering();
    point.AddText("A", D3DXVECTOR2(0, 0), m_white, 1.0f);
    const std::size_t pointMark = m_fake.Test()->Mark();
    point.Draw();
    // MAGFILTER and MINFILTER start at POINT on a new device, so only the mip filter is sent.
    EXPECT_EQ(SamplerValueSet(m_fake.Test()->CallsSince(pointMark, "SetSamplerState"), D3DSAMP_MIPFILTER),
              DWORD(D3DTEXF_POINT));
    // This also shows that the linear filter of the first draw was undone; otherwise POINT would
    // have to be sent again.
    EXPECT_EQ(SamplerValueSet(m_fake.Test()->CallsSince(pointMark, "SetSamplerState"), D3DSAMP_MINFILTER), 0u);
}
}  // namespace
