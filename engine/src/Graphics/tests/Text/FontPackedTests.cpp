/*
 * Exercises how CPackedFont turns a packed block into a glyph table, kerning pairs and a texture,
 * whether the block comes from memory, a file or a resource. Tests build a block with FontBlock,
 * change one part of it, load its bytes and inspect the font. A block whose sizes or counts do not
 * fit is refused and the loaded font stays as it was, while a well-formed block with an unreadable
 * image still fills the tables. Textures are created through the fake device and counted by the
 * shared state manager, so the device is set before any load.
 */
#include "Graphics/Text/PackedFont.h"

#include "../FakeGraphicsDevice.h"
#include "FontTestBlocks.h"
#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "TestPaths.h"
#include "../StateManagerAccess.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The fake device (through which D3DX works) under the process-wide manager.
class PackedFontTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fake = FakeGraphicsDevice::Make(640, 480);
        Manager().SetDevice(m_fake.device.Get());
    }
    void TearDown() override
    {
        // The texture is released before the manager loses the device, and the manager, which
        // serves the whole process, keeps no pointer to this test's device.
        m_font.Release();
        Manager().SetDevice(nullptr);
    }

    // Passes the length explicitly, since the block is binary and may hold zero bytes.
    bool Load(const std::string& bytes) { return m_font.LoadFromMemory(bytes.data(), UINT(bytes.size())); }
    // Counts from the creation of the device, so tests compare the value before and after a step.
    std::size_t TexturesCreated() const { return m_fake.Test()->Count("CreateTexture"); }

    // Declared before the font because members are destroyed in reverse order, which keeps the
    // device alive longer than the font.
    FakeGraphicsDevice m_fake;
    CPackedFont m_font;
};

TEST_F(PackedFontTest, GlyphRecordsFillTheirCodes)
{
    ASSERT_TRUE(Load(SmallFontBlock().Bytes()));
    EXPECT_EQ(m_font.GetLineHeight(), 20);
    EXPECT_EQ(m_font.GetGlyphTableSize(), 256u);
    ASSERT_NE(m_font.GetTexture(), nullptr);

    const CPackedFont::Glyph& a = m_font.GetGlyph('A');
    EXPECT_TRUE(a.defined);
    EXPECT_FLOAT_EQ(a.width, 10.0f);
    EXPECT_FLOAT_EQ(a.height, 16.0f);
    // Texture coordinates are fractions of the page size stated in the block, 64 x 32, not of the
    // small decoded image, which is only 8 pixels wide.
    EXPECT_FLOAT_EQ(a.du, 10.0f / 64);
    EXPECT_FLOAT_EQ(a.dv, 16.0f / 32);
    EXPECT_FLOAT_EQ(a.xoffset, 1.0f);
    EXPECT_FLOAT_EQ(a.yoffset, 2.0f);
    EXPECT_FLOAT_EQ(a.xadvance, 10.0f);

    // W sits at (22, 16) of the 64 x 32 page: corners clockwise from top-left.
    const CPackedFont::Glyph& w = m_font.GetGlyph('W');
    ASSERT_EQ(w.corners.size(), 4u);
    // In numbers, W runs from u 0.34375 to 0.5625 and from v 0.5 to 1.0.
    const float u = 22.0f / 64, v = 16.0f / 32, du = 14.0f / 64, dv = 16.0f / 32;
    const float expected[4][2] = {{u, v}, {u + du, v}, {u + du, v + dv}, {u, v + dv}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(w.corners[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(w.corners[i].y, expected[i][1]) << i;
    }
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_EQ(m_font.GetGlyph(code).defined, code == 'A' || code == 'V' || code == 'W') << code;
    // Codes wrap at one byte.
    EXPECT_TRUE(m_font.GetGlyph(0x100 + 'A').defined);
}

TEST_F(PackedFontTest, KerningIsKeptInFileOrderAndMappedPerGlyph)
{
    FontBlock block = SmallFontBlock();
    block.kerning = {{'A', 'V', -2}, {'V', 'A', -1}, {'A', 'V', -3}, {'Q', 'A', 4}};
    ASSERT_TRUE(Load(block.Bytes()));
    // The list keeps all four records including the repeated pair, while the map of each glyph
    // holds one amount per following character.
    ASSERT_EQ(m_font.GetKerningPairs().size(), 4u);
    EXPECT_EQ(m_font.GetKerningPairs()[2].amount, -3);
    // A later record for the same pair wins; a first character without a glyph still keeps its pair.
    EXPECT_EQ(m_font.GetGlyph('A').kerning.at('V'), -3);
    EXPECT_EQ(m_font.GetGlyph('V').kerning.at('A'), -1);
    EXPECT_FALSE(m_font.GetGlyph('Q').defined);
    EXPECT_EQ(m_font.GetGlyph('Q').kerning.at('A'), 4);
}

TEST_F(PackedFontTest, RepeatedCodeTakesTheLaterMeasures)
{
    FontBlock block = SmallFontBlock();
    block.glyphs.push_back({'A', 0, 0, 40, 0, 7, 16, 8});
    ASSERT_TRUE(Load(block.Bytes()));
    const CPackedFont::Glyph& a = m_font.GetGlyph('A');
    EXPECT_FLOAT_EQ(a.width, 7.0f);
    EXPECT_FLOAT_EQ(a.xadvance, 8.0f);
    // Measures are replaced, but corners are appended, 4 + 4 = 8. A list of exactly four therefore
    // holds only for codes that occur once.
    EXPECT_EQ(a.corners.size(), 8u);
}

TEST_F(PackedFontTest, WideCodesAreConvertedToTheAnsiCodePage)
{
    FontBlock block = SmallFontBlock();
    // This digit marks the codes as 16-bit units, which are converted to the ANSI code page on
    // loading.
    block.digit = '1';
    // Replaces the record for A, which is why A ends up undefined. An ASCII code is the same in
    // every Windows ANSI code page, so the result does not depend on the machine.
    block.glyphs[0].code = 0x0042;  // 'B' as a UTF-16 code unit
    ASSERT_TRUE(Load(block.Bytes()));
    EXPECT_TRUE(m_font.GetGlyph('B').defined);
    EXPECT_FALSE(m_font.GetGlyph('A').defined);
}

TEST_F(PackedFontTest, KerningCodesFollowTheGlyphCodeWidth)
{
    // 8-bit fonts hold their byte codes widened: taken as they are.
    FontBlock narrow = SmallFontBlock();
    // A code above ASCII is chosen because a conversion could change it on some code pages, while
    // ASCII codes would pass either way.
    narrow.glyphs.push_back({0xC0, 0, 0, 0, 0, 4, 4, 4});
    narrow.kerning = {{0xC0, 'A', -1}};
    ASSERT_TRUE(Load(narrow.Bytes()));
    EXPECT_EQ(m_font.GetGlyph(0xC0).kerning.at('A'), -1);

    // Wide fonts convert every unit to the code page, as their glyph codes.
    FontBlock wide = SmallFontBlock();
    wide.digit = '1';
    wide.kerning = {{0x0041, 0x0056, -3}};
    ASSERT_TRUE(Load(wide.Bytes()));
    EXPECT_EQ(m_font.GetGlyph('A').kerning.at('V'), -3);
}

TEST_F(PackedFontTest, MoreThan256RecordsStillGiveA256Table)
{
    FontBlock block = SmallFontBlock();
    // The codes wrap after 255, so 0 to 43 occur twice. The table is sized by the range of a byte,
    // not by the 303 records.
    for (int i = 0; i < 300; ++i)
        block.glyphs.push_back({static_cast<std::uint16_t>(i & 0xFF), 0, 0, 0, 0, 1, 1, 1});
    ASSERT_TRUE(Load(block.Bytes()));
    EXPECT_EQ(m_font.GetGlyphTableSize(), 256u);
    EXPECT_TRUE(m_font.GetGlyph(0).defined);
}

TEST_F(PackedFontTest, NoGlyphsStillLoadsTheTexture)
{
    FontBlock block;
    ASSERT_TRUE(Load(block.Bytes()));
    EXPECT_NE(m_font.GetTexture(), nullptr);
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_FALSE(m_font.GetGlyph(code).defined);
}

TEST_F(PackedFontTest, TextureIsManagedAndCounted)
{
    // The manager's totals are shared by the whole process and need not start at zero, so only the
    // growth is checked.
    const DWORD textureBytes = Manager().GetTextureBytes();
    const DWORD totalBytes = Manager().GetTotalBytes();
    ASSERT_TRUE(Load(SmallFontBlock().Bytes()));
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(m_font.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Width, 8u);
    // A single level means that no smaller mip images are made.
    EXPECT_EQ(m_font.GetTexture()->GetLevelCount(), 1u);
    const UINT size = CRenderStateManager::GetTextureMemorySize(m_font.GetTexture());
    EXPECT_EQ(Manager().GetTextureBytes(), textureBytes + size);
    EXPECT_EQ(Manager().GetTotalBytes(), totalBytes + size);
}

TEST_F(PackedFontTest, UnreadableImageLeavesTablesWithoutTexture)
{
    FontBlock block = SmallFontBlock();
    // The block stays well formed and only the image cannot be decoded. Load returns false here
    // although the tables have been replaced, so a false result alone does not mean that the font
    // is unchanged.
    block.image = std::string(64, 'x');
    EXPECT_FALSE(Load(block.Bytes()));
    EXPECT_EQ(m_font.GetTexture(), nullptr);
    EXPECT_TRUE(m_font.GetGlyph('A').defined);
    EXPECT_EQ(m_font.GetGlyphTableSize(), 256u);
}

TEST_F(PackedFontTest, ReleaseEmptiesTheFont)
{
    ASSERT_TRUE(Load(SmallFontBlock().Bytes()));
    m_font.Release();
    EXPECT_EQ(m_font.GetTexture(), nullptr);
    EXPECT_FALSE(m_font.GetGlyph('A').defined);
    EXPECT_TRUE(m_font.GetKerningPairs().empty());
}

TEST_F(PackedFontTest, ReloadingReplacesThePreviousFont)
{
    ASSERT_TRUE(Load(SmallFontBlock().Bytes()));
    FontBlock other;
    other.lineHeight = 30;
    other.glyphs = {{'Z', 0, 0, 0, 0, 5, 5, 5}};
    ASSERT_TRUE(Load(other.Bytes()));
    EXPECT_EQ(m_font.GetLineHeight(), 30);
    EXPECT_FALSE(m_font.GetGlyph('A').defined);
    EXPECT_EQ(m_font.GetGlyph('Z').corners.size(), 4u);
    // The new block has no pairs, so any left here would come from the previous font.
    EXPECT_TRUE(m_font.GetKerningPairs().empty());
}

// ---- Blocks that are not whole fonts -----------------------------------------------------------

struct CorruptCase
{
    // Becomes the suffix of the generated test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::string bytes;
};


// Builds blocks that each break one thing in an otherwise good font, so a failing case points to
// the check concerned.
std::vector<CorruptCase> CorruptCases()
{
    const FontBlock good = SmallFontBlock();
    const std::string whole = good.Bytes();
    // Changes a copy, so one case cannot affect the next.
    auto with = [&](auto setter) {
        FontBlock block = good;
        setter(block);
        return block.Bytes();
    };
    // The small font has three glyphs and one kerning pair, so 4 and 2 are one too many; the image
    // size is 18 + 256 + 1 = 275, one byte too long. The huge value times a record size of several
    // bytes does not fit 32 bits, which catches a length check that wraps round.
    static const std::int32_t kHuge = 0x7FFFFFFF, kNegative = -1, kOneMore = 4, kImageTooLong = 18 + 8 * 8 * 4 + 1,
                              kZero = 0, kKerningOneMore = 2;
    // The three pointers replace the stored image size, glyph count and kerning count, in that
    // order; a null keeps the real value. The records themselves do not change, so the header
    // disagrees with the data.
    return {
        {"Empty", ""},
        {"ThirtyOneBytes", whole.substr(0, 31)},
        {"WrongMagic", "fnt1" + whole.substr(4)},
        {"TruncatedImage", whole.substr(0, whole.size() - 1)},
        {"TruncatedGlyphs", whole.substr(0, 32 + 40)},
        {"GlyphCountBeyondBlock", good.Bytes({nullptr, &kOneMore, nullptr})},
        {"GlyphCountHuge", good.Bytes({nullptr, &kHuge, nullptr})},
        {"GlyphCountNegative", good.Bytes({nullptr, &kNegative, nullptr})},
        {"KerningCountBeyondBlock", good.Bytes({nullptr, nullptr, &kKerningOneMore})},
        {"KerningCountHuge", good.Bytes({nullptr, nullptr, &kHuge})},
        {"KerningCountNegative", good.Bytes({nullptr, nullptr, &kNegative})},
        {"ImageSizeBeyondBlock", good.Bytes({&kImageTooLong, nullptr, nullptr})},
        {"ImageSizeHuge", good.Bytes({&kHuge, nullptr, nullptr})},
        {"ImageSizeNegative", good.Bytes({&kNegative, nullptr, nullptr})},
        {"ImageSizeZero", good.Bytes({&kZero, nullptr, nullptr})},
        {"TextureWidthZero", with([](FontBlock& b) { b.textureWidth = 0; })},
        {"TextureHeightNegative", with([](FontBlock& b) { b.textureHeight = -4; })},
    };
}

class PackedFontCorruptTest : public PackedFontTest, public testing::WithParamInterface<CorruptCase>
{
};

TEST_P(PackedFontCorruptTest, IsRefusedAndLeavesTheLoadedFontAlone)
{
    FontBlock loaded;
    loaded.lineHeight = 33;
    loaded.glyphs = {{'K', 0, 0, 0, 0, 5, 5, 6}};
    ASSERT_TRUE(Load(loaded.Bytes()));
    // Kept to show later that the font still holds this very texture, not a new one made from the
    // same image.
    IDirect3DTexture9* texture = m_font.GetTexture();
    const std::size_t textures = TexturesCreated();

    // Copied into a buffer of exactly its size, so a read past the end is a read past the block.
    const std::string& bytes = GetParam().bytes;
    std::vector<char> exact(bytes.begin(), bytes.end());
    // The empty case passes null with size 0, so it covers both at once.
    EXPECT_FALSE(m_font.LoadFromMemory(exact.empty() ? nullptr : exact.data(), UINT(exact.size())));

    EXPECT_EQ(m_font.GetLineHeight(), 33);
    EXPECT_EQ(m_font.GetTexture(), texture);
    EXPECT_TRUE(m_font.GetGlyph('K').defined);
    // Most of the refused blocks contain a valid record for A, so this shows that no part of them
    // was taken over.
    EXPECT_FALSE(m_font.GetGlyph('A').defined);
    // An equal count shows that the block was refused before any texture was created, not created
    // and then thrown away.
    EXPECT_EQ(TexturesCreated(), textures);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PackedFontCorruptTest, testing::ValuesIn(CorruptCases()),
                         [](const testing::TestParamInfo<CorruptCase>& info) { return info.param.name; });

TEST_F(PackedFontTest, NullBlockIsRefused)
{
    EXPECT_FALSE(m_font.LoadFromMemory(nullptr, 100));
    // A font that was never loaded has no table at all, not one of 256 undefined glyphs.
    EXPECT_EQ(m_font.GetGlyphTableSize(), 0u);
}

// ---- Files and resources ------------------------------------------------------------------------

TEST_F(PackedFontTest, FileLoadsLikeMemory)
{
    TestSupport::ScopedTempDir dir;
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("Small.fnt"), SmallFontBlock().Bytes()));
    // Cut to 100 bytes, so the header promises more data than the file holds.
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("Broken.fnt"), SmallFontBlock().Bytes().substr(0, 100)));
    EXPECT_FALSE(m_font.LoadFromFile(dir.File("Missing.fnt").c_str()));
    EXPECT_FALSE(m_font.LoadFromFile(dir.File("Broken.fnt").c_str()));
    // Loaded last, to show that the failed attempts do not prevent the same object from loading.
    EXPECT_TRUE(m_font.LoadFromFile(dir.File("Small.fnt").c_str()));
    EXPECT_TRUE(m_font.GetGlyph('V').defined);
}

struct ShippedFontCase
{
    const char* resource;
};

class ShippedFontTest : public PackedFontTest, public testing::WithParamInterface<ShippedFontCase>
{
};

TEST_P(ShippedFontTest, ResourceHoldsTheShippedCharacters)
{
    ASSERT_TRUE(m_font.LoadFromResource(GetParam().resource));
    EXPECT_EQ(m_font.GetLineHeight(), 43);
    ASSERT_NE(m_font.GetTexture(), nullptr);
    D3DSURFACE_DESC desc{};
    m_font.GetTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 512u);
    for (unsigned code = 0; code < 256; ++code)
    {
        // The expected codes are 0x20 to 0x7E and 0xC0 to 0xFF, 95 + 64 = 159 glyphs; the codes
        // between the two ranges must stay undefined.
        const bool shipped = (code >= 0x20 && code <= 0x7E) || code >= 0xC0;
        const CPackedFont::Glyph& glyph = m_font.GetGlyph(code);
        ASSERT_EQ(glyph.defined, shipped) << code;
        if (!shipped)
            continue;
        EXPECT_FLOAT_EQ(glyph.height, 43.0f);
        EXPECT_FLOAT_EQ(glyph.xoffset, 0.0f);
        EXPECT_FLOAT_EQ(glyph.yoffset, 0.0f);
        // Advance equals width and the offsets are zero, so only kerning can bring two glyphs
        // closer together.
        EXPECT_FLOAT_EQ(glyph.xadvance, glyph.width);
    }
    EXPECT_FALSE(m_font.GetKerningPairs().empty());
}

// Two spellings of one name show that resources are found regardless of case.
INSTANTIATE_TEST_SUITE_P(Resources, ShippedFontTest,
                         testing::Values(ShippedFontCase{"NEWFONT.FNT"}, ShippedFontCase{"newfont.fnt"},
                                         ShippedFontCase{"RUSFONT.FNT"}));

TEST_F(PackedFontTest, LatinFontKernsAV)
{
    ASSERT_TRUE(m_font.LoadFromResource("NEWFONT.FNT"));
    const auto& kerning = m_font.GetGlyph('A').kerning;
    // Checked with ASSERT because at() throws if the pair is missing.
    ASSERT_TRUE(kerning.count('V'));
    EXPECT_LT(kerning.at('V'), 0);
}

TEST_F(PackedFontTest, MissingOrBrokenResourceIsRefused)
{
    EXPECT_FALSE(m_font.LoadFromResource("NOSUCHFONT.FNT"));
    // Found and loaded, but no font: that is no success.
    EXPECT_FALSE(m_font.LoadFromResource("BROKENFONT.FNT"));
    // The broken resource leaves no tables behind, unlike a block in which only the image is
    // unreadable.
    EXPECT_EQ(m_font.GetGlyphTableSize(), 0u);
}
}  // namespace
