/*
 * Rasterises a real font, packs it and reads the bytes back to hold the writer to its layout. The
 * parameterised tests run once per code page through one fixture that supplies the options and
 * characters; the kerning, code page and error tests build their own input. The expected numbers
 * rest on the defaults of FontOptions (line height 43, atlas edge 512), so changing those defaults
 * breaks the checks.
 */
#include "PackedFontWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

using namespace FontGen;

namespace
{
std::string FontPath()
{
    // Only an unset variable falls back to the default path; one that is set but empty is used as
    // it is.
    const char* path = std::getenv("FONTGEN_FONT");
    return path ? path : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// Joins four bytes, lowest first, by starting from the highest: 00 02 00 00 gives 512. Reading
// past the end throws through at() instead of returning rubbish.
std::int32_t IntAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes.at(at + i);
    return static_cast<std::int32_t>(value);
}

class FontGenTest : public testing::TestWithParam<CodePage>
{
protected:
    static FontOptions Options()
    {
        FontOptions options;
        options.fontPath = FontPath();
        return options;
    }
    RasterFont Raster() const { return RasteriseFont(Options(), FontCharacters(GetParam())); }
};

TEST_P(FontGenTest, SameInputGivesSameBytes)
{
    // Each side rasterises afresh, so both the drawing and the encoding must be repeatable.
    EXPECT_EQ(EncodePackedFont(Raster()), EncodePackedFont(Raster()));
}

TEST_P(FontGenTest, FileFollowsThePackedLayout)
{
    const RasterFont font = Raster();
    const std::vector<std::uint8_t> bytes = EncodePackedFont(font);
    // An assertion, since the header reads below need these 32 bytes.
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(std::memcmp(bytes.data(), "fnt0", 4), 0);
    EXPECT_EQ(bytes[4], '0');  // 8-bit glyph codes
    EXPECT_EQ(IntAt(bytes, 8), 43);
    EXPECT_EQ(IntAt(bytes, 12), 512);
    EXPECT_EQ(IntAt(bytes, 16), 512);
    // The embedded image's size: 18 bytes of TGA header plus 512 * 512 * 4 = 1048576 bytes of
    // pixels.
    EXPECT_EQ(IntAt(bytes, 20), 1048594);
    const std::int32_t glyphs = IntAt(bytes, 24);
    const std::int32_t kerning = IntAt(bytes, 28);
    EXPECT_EQ(glyphs, 159);
    EXPECT_GT(kerning, 0);
    EXPECT_EQ(bytes.size(), 32u + 32u * glyphs + 8u * kerning + 1048594u);

    // Codes 0x20..0x7E then 0xC0..0xFF, each a full-height cell advancing by its width.
    for (std::int32_t i = 0; i < glyphs; ++i)
    {
        const std::size_t at = 32 + 32 * static_cast<std::size_t>(i);
        // The first range holds 95 codes, so record 94 is 0x7E, record 95 jumps to 0xC0 and record
        // 158 ends at 0xFF.
        const unsigned expected = i < 95 ? 0x20 + i : 0xC0 + (i - 95);
        EXPECT_EQ(bytes[at], expected) << i;
        EXPECT_EQ(IntAt(bytes, at + 4), 0);
        EXPECT_EQ(IntAt(bytes, at + 8), 0);
        EXPECT_EQ(IntAt(bytes, at + 24), 43);
        EXPECT_EQ(IntAt(bytes, at + 28), IntAt(bytes, at + 20));
        EXPECT_GE(IntAt(bytes, at + 12), 0);
        EXPECT_LE(IntAt(bytes, at + 12) + IntAt(bytes, at + 20), 512);
        EXPECT_LE(IntAt(bytes, at + 16) + 43, 512);
    }
    // The image starts right after the 32-byte header and both record tables, so the TGA fields
    // are read relative to here.
    const std::size_t image = 32 + 32 * static_cast<std::size_t>(glyphs) + 8 * static_cast<std::size_t>(kerning);
    EXPECT_EQ(bytes[image + 2], 2);
    EXPECT_EQ(bytes[image + 12] | bytes[image + 13] << 8, 512);
    EXPECT_EQ(bytes[image + 16], 32);
    // 0x20 sets the top-left origin and 0x08 gives the count of alpha bits.
    EXPECT_EQ(bytes[image + 17], 0x28);
}

TEST_P(FontGenTest, CellsDoNotOverlapAndCarryInk)
{
    const RasterFont font = Raster();
    // Sums coverage over one cell; each pixel has four bytes with alpha last, and a row is 512
    // pixels, the default atlas edge.
    auto alphaIn = [&](const GlyphRecord& cell) {
        unsigned sum = 0;
        for (int y = cell.y; y < cell.y + cell.height; ++y)
            for (int x = cell.x; x < cell.x + cell.width; ++x)
                sum += font.bgra[(static_cast<std::size_t>(y) * 512 + x) * 4 + 3];
        return sum;
    };
    for (std::size_t i = 0; i < font.glyphs.size(); ++i)
    {
        const GlyphRecord& a = font.glyphs[i];
        // Space is blank; every other printable character leaves ink.
        if (a.code == ' ')
            EXPECT_EQ(alphaIn(a), 0u);
        else
            EXPECT_GT(alphaIn(a), 0u) << int(a.code);
        for (std::size_t j = i + 1; j < font.glyphs.size(); ++j)
        {
            const GlyphRecord& b = font.glyphs[j];
            // Cells that merely touch count as apart, since a cell's right and bottom edges are
            // exclusive.
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                               b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << int(a.code) << " and " << int(b.code);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothCodePages, FontGenTest,
                         testing::Values(CodePage::Western1252, CodePage::Cyrillic1251));

TEST(FontGenKerning, PairsComeFromTheFontInCodeOrder)
{
    FontOptions options;
    options.fontPath = FontPath();
    const RasterFont font = RasteriseFont(options, FontCharacters(CodePage::Western1252));
    // Without this flag an empty kerning table would pass, as the loop would check nothing.
    bool foundAV = false;
    for (std::size_t i = 0; i < font.kerning.size(); ++i)
    {
        const KerningRecord& pair = font.kerning[i];
        EXPECT_NE(pair.amount, 0);
        if (pair.first == 'A' && pair.second == 'V')
        {
            foundAV = true;
            EXPECT_LT(pair.amount, 0);  // V tucks under A
        }
        if (i > 0)
        {
            const KerningRecord& before = font.kerning[i - 1];
            // Packs a pair into one number with the first code on top, so A then V is 0x00410056.
            // The strict comparison also rules out duplicate pairs.
            EXPECT_LT(before.first << 16 | before.second, pair.first << 16 | pair.second);
        }
    }
    EXPECT_TRUE(foundAV);
}

TEST(FontGenCodePages, UpperLettersFollowTheCodePage)
{
    const auto western = FontCharacters(CodePage::Western1252);
    const auto cyrillic = FontCharacters(CodePage::Cyrillic1251);
    // The sizes are asserted first because the lines below index up to 158.
    ASSERT_EQ(western.size(), 159u);
    ASSERT_EQ(cyrillic.size(), 159u);
    EXPECT_EQ(western[95].code, 0xC0);
    EXPECT_EQ(western[95].unicode, U'\u00C0');
    EXPECT_EQ(cyrillic[95].unicode, U'\u0410');   // А
    EXPECT_EQ(cyrillic[158].unicode, U'\u044F');  // я
    EXPECT_EQ(cyrillic[0].unicode, U' ');
}

TEST(FontGenErrors, MissingFontThrows)
{
    FontOptions options;
    options.fontPath = "/nonexistent/font.ttf";
    EXPECT_THROW(RasteriseFont(options, FontCharacters(CodePage::Western1252)), std::runtime_error);
}
}  // namespace
