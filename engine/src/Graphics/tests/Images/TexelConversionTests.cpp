/*
 * Checks that single texels turn into float colours and back exactly as their bit layout demands.
 * Texels are built from plain 32-bit words and taken apart into words again, so an expected value
 * is written as field bits and compared with exact equality. Tables of formats, colours and
 * channel values drive the parameterised tests, which run ReadTexel, WriteTexel and
 * WriteTexelAlpha on small local buffers. The rest covers refused formats, the mean used as alpha,
 * and alpha writes to formats that have no alpha.
 */
#include "Graphics/Images/TexelAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace
{
float F(unsigned value, unsigned max)
{
    // Both sides become float before the division; in integers 17 / 31 would be 0. The tests
    // compare the result with ==, so ReadTexel has to arrive at the very same float.
    return static_cast<float>(value) / static_cast<float>(max);
}

// Lowest byte first, so 0x80FF4001 becomes 01 40 FF 80. The upper four bytes stay zero and give
// room to notice a write beyond a texel of up to four bytes.
std::array<BYTE, 8> Bytes(std::uint32_t word)
{
    std::array<BYTE, 8> bytes = {};
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(word >> (8 * i));
    return bytes;
}

// The reverse of Bytes for the first size bytes. Size may be at most 4, since a shift by 32 is
// undefined for a 32-bit word.
std::uint32_t Word(const BYTE* texel, UINT size)
{
    std::uint32_t word = 0;
    for (UINT i = 0; i < size; ++i)
        word |= static_cast<std::uint32_t>(texel[i]) << (8 * i);
    return word;
}

std::uint32_t SizeMask(UINT size)
{
    // Size 4 needs its own branch because 1u << 32 is undefined. Size 2 gives 0xFFFF and size 3
    // gives 0xFFFFFF.
    return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1u;
}

struct TConversionCase
{
    const char* name;
    D3DFORMAT format;
    UINT size;
    std::uint32_t bits;
    // Spare X bits count as alpha here: X8R8G8B8 with 0x7F on top expects 127/255. Formats with no
    // bits left over, such as R5G6B5, expect alpha 0.
    D3DXCOLOR colour;
    // The bits WriteTexel sets from red, green and blue.
    std::uint32_t colourMask;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const TConversionCase& c)
{
    return out << c.name;
}

class TexelConversion : public testing::TestWithParam<TConversionCase>
{
};

TEST_P(TexelConversion, ReadsEveryChannelFromItsField)
{
    const TConversionCase& c = GetParam();
    auto texel = Bytes(c.bits);
    // No field can yield -1, so a channel that ReadTexel leaves unset fails its comparison.
    D3DXCOLOR colour(-1.0f, -1.0f, -1.0f, -1.0f);
    ASSERT_TRUE(ReadTexel(texel.data(), c.format, 0, colour));
    EXPECT_EQ(colour.r, c.colour.r);
    EXPECT_EQ(colour.g, c.colour.g);
    EXPECT_EQ(colour.b, c.colour.b);
    EXPECT_EQ(colour.a, c.colour.a);
}

TEST_P(TexelConversion, WritesTheColourFieldsBackAndKeepsTheRest)
{
    const TConversionCase& c = GetParam();
    // Each bit starts as the opposite of its expected value, so a colour bit that is never written
    // shows up. White in R5G6B5 (0xFFFF), for example, starts from 0x0000.
    const std::uint32_t start = ~c.bits & SizeMask(c.size);
    auto texel = Bytes(start);
    ASSERT_TRUE(WriteTexel(texel.data(), c.format, 0, c.colour));
    const std::uint32_t written = Word(texel.data(), c.size);
    EXPECT_EQ(written & c.colourMask, c.bits & c.colourMask);
    EXPECT_EQ(written & ~c.colourMask, start & ~c.colourMask);
    // The byte right after the texel was zero from Bytes; with sizes up to 4 the index stays
    // inside the array of eight.
    EXPECT_EQ(texel[c.size], 0) << "wrote past the texel";
}

TEST_P(TexelConversion, ColourAndAlphaWriteRestoreTheWholeTexel)
{
    const TConversionCase& c = GetParam();
    auto texel = Bytes(~c.bits & SizeMask(c.size));
    ASSERT_TRUE(WriteTexel(texel.data(), c.format, 0, c.colour));
    // Together the two writes must cover the full texel, spare X bits included. For formats
    // without alpha the second call has to succeed and change nothing.
    ASSERT_TRUE(WriteTexelAlpha(texel.data(), c.format, 0, c.colour.a));
    EXPECT_EQ(Word(texel.data(), c.size), c.bits);
}

TEST_P(TexelConversion, AddressesTexelXAtXTimesTheTexelSize)
{
    const TConversionCase& c = GetParam();
    // The third texel of a 4-byte format ends at byte 12, so texel 2 fits for each size in the
    // table.
    std::array<BYTE, 16> row = {};
    ASSERT_EQ(TexelSize(c.format), c.size);
    ASSERT_TRUE(WriteTexel(row.data(), c.format, 2, c.colour));
    ASSERT_TRUE(WriteTexelAlpha(row.data(), c.format, 2, c.colour.a));
    for (UINT i = 0; i < 2 * c.size; ++i)
        EXPECT_EQ(row[i], 0) << "byte " << i;
    EXPECT_EQ(Word(row.data() + 2 * c.size, c.size), c.bits);
    D3DXCOLOR colour;
    ASSERT_TRUE(ReadTexel(row.data(), c.format, 2, colour));
    EXPECT_EQ(colour.r, c.colour.r);
    EXPECT_EQ(colour.b, c.colour.b);
}

// Each word is packed by hand from its fields: 0x80FF4001 holds alpha 0x80, red 0xFF, green 0x40
// and blue 0x01. V8U8 takes red from the low byte and green from the high one, read as unsigned
// values; L6V5U5 delivers its top six bits as blue.
INSTANTIATE_TEST_SUITE_P(
    Formats, TexelConversion,
    testing::Values(
        TConversionCase{"A8R8G8B8", D3DFMT_A8R8G8B8, 4, 0x80FF4001u, {1.0f, F(0x40, 255), F(1, 255), F(0x80, 255)},
                        0x00FFFFFFu},
        TConversionCase{"X8R8G8B8", D3DFMT_X8R8G8B8, 4, 0x7F0102FEu, {F(1, 255), F(2, 255), F(0xFE, 255), F(0x7F, 255)},
                        0x00FFFFFFu},
        TConversionCase{"R8G8B8", D3DFMT_R8G8B8, 3, 0xC08001u, {F(0xC0, 255), F(0x80, 255), F(1, 255), 0.0f},
                        0xFFFFFFu},
        TConversionCase{"R5G6B5", D3DFMT_R5G6B5, 2, (17u << 11) | (42u << 5) | 3u, {F(17, 31), F(42, 63), F(3, 31), 0.0f},
                        0xFFFFu},
        TConversionCase{"R5G6B5 white", D3DFMT_R5G6B5, 2, 0xFFFFu, {1.0f, 1.0f, 1.0f, 0.0f}, 0xFFFFu},
        TConversionCase{"A1R5G5B5", D3DFMT_A1R5G5B5, 2, 0x8000u | (31u << 10) | (9u << 5) | 22u,
                        {1.0f, F(9, 31), F(22, 31), 1.0f}, 0x7FFFu},
        TConversionCase{"X1R5G5B5", D3DFMT_X1R5G5B5, 2, (4u << 10) | (31u << 5), {F(4, 31), 1.0f, 0.0f, 0.0f}, 0x7FFFu},
        TConversionCase{"A4R4G4B4", D3DFMT_A4R4G4B4, 2, 0x7A3Cu, {F(0xA, 15), F(3, 15), F(0xC, 15), F(7, 15)}, 0x0FFFu},
        TConversionCase{"X4R4G4B4", D3DFMT_X4R4G4B4, 2, 0xF105u, {F(1, 15), 0.0f, F(5, 15), 1.0f}, 0x0FFFu},
        TConversionCase{"A8R3G3B2", D3DFMT_A8R3G3B2, 2, (0x40u << 8) | (5u << 5) | (2u << 2) | 3u,
                        {F(5, 7), F(2, 7), 1.0f, F(0x40, 255)}, 0x00FFu},
        TConversionCase{"V8U8", D3DFMT_V8U8, 2, 0x9C11u, {F(0x11, 255), F(0x9C, 255), 0.0f, 0.0f}, 0xFFFFu},
        TConversionCase{"L6V5U5", D3DFMT_L6V5U5, 2, (45u << 10) | (6u << 5) | 29u, {F(29, 31), F(6, 31), F(45, 63), 0.0f},
                        0xFFFFu}),
    [](const testing::TestParamInfo<TConversionCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in test names, so "R5G6B5 white"
        // becomes "R5G6B5_white".
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

// Every value of every field must survive a read and a write unchanged, for
// every supported format.
struct TFormatInfo
{
    D3DFORMAT format;
    UINT size;
};

class TexelRoundTrip : public testing::TestWithParam<TFormatInfo>
{
};

// Writing truncates, so a read that came out a hair too small would return a field one lower. That
// is why the loop tries the values instead of sampling a few.
TEST_P(TexelRoundTrip, EveryTexelValueComesBackExactly)
{
    const auto [format, size] = GetParam();
    // 16-bit formats: all 65536 texels; wider ones: each byte through all values
    // (every channel there is one whole byte).
    const std::uint32_t count = size == 2 ? 0x10000u : 256u * size;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // For the wider formats i / 256 picks the byte and i % 256 its value: i = 382 gives byte 1
        // with 0x7E, the word 0x7E00.
        const std::uint32_t bits = size == 2 ? i : (i % 256u) << (8 * (i / 256u));
        auto source = Bytes(bits);
        D3DXCOLOR colour;
        ASSERT_TRUE(ReadTexel(source.data(), format, 0, colour));
        // Starting from zero, any bit found in the target must come from one of the two writes.
        auto target = Bytes(0);
        WriteTexel(target.data(), format, 0, colour);
        WriteTexelAlpha(target.data(), format, 0, colour.a);
        ASSERT_EQ(Word(target.data(), size), bits) << std::hex << "texel 0x" << bits;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TexelRoundTrip,
                         testing::Values(TFormatInfo{D3DFMT_A8R8G8B8, 4}, TFormatInfo{D3DFMT_X8R8G8B8, 4},
                                         TFormatInfo{D3DFMT_R8G8B8, 3}, TFormatInfo{D3DFMT_R5G6B5, 2},
                                         TFormatInfo{D3DFMT_X1R5G5B5, 2}, TFormatInfo{D3DFMT_A1R5G5B5, 2},
                                         TFormatInfo{D3DFMT_A4R4G4B4, 2}, TFormatInfo{D3DFMT_X4R4G4B4, 2},
                                         TFormatInfo{D3DFMT_A8R3G3B2, 2}, TFormatInfo{D3DFMT_V8U8, 2},
                                         TFormatInfo{D3DFMT_L6V5U5, 2}));

// Writing stores truncate(max x value) and wraps it into the field.
struct TChannelWriteCase
{
    const char* name;
    float value;
    std::uint32_t byteField;  // 8-bit red of A8R8G8B8
    std::uint32_t fiveBitField;  // red of R5G6B5
};

std::ostream& operator<<(std::ostream& out, const TChannelWriteCase& c)
{
    return out << c.name;
}

class TexelChannelWrite : public testing::TestWithParam<TChannelWriteCase>
{
};

TEST_P(TexelChannelWrite, TruncatesAndWrapsIntoTheField)
{
    const TChannelWriteCase& c = GetParam();
    const D3DXCOLOR colour(c.value, 0.0f, 0.0f, 0.0f);
    auto wide = Bytes(0);
    ASSERT_TRUE(WriteTexel(wide.data(), D3DFMT_A8R8G8B8, 0, colour));
    // The whole word is compared, so an overflow into the neighbouring field is caught too: 0x17E
    // left unwrapped would also set the lowest alpha bit.
    EXPECT_EQ(Word(wide.data(), 4), c.byteField << 16);
    auto narrow = Bytes(0);
    ASSERT_TRUE(WriteTexel(narrow.data(), D3DFMT_R5G6B5, 0, colour));
    EXPECT_EQ(Word(narrow.data(), 2), c.fiveBitField << 11);
}

// Both columns follow from truncation: 0.999 gives 255 x 0.999 = 254.7, stored as 254, and 31 x
// 0.999 = 30.97, stored as 30.
INSTANTIATE_TEST_SUITE_P(
    Values, TexelChannelWrite,
    testing::Values(TChannelWriteCase{"one", 1.0f, 255, 31}, TChannelWriteCase{"zero", 0.0f, 0, 0},
                    TChannelWriteCase{"just_below_one", 0.999f, 254, 30},
                    // 31 x 254/255 = 30.88: truncated, not rounded.
                    TChannelWriteCase{"byte_254", F(254, 255), 254, 30},
                    TChannelWriteCase{"half", 0.5f, 127, 15},
                    // 382.5 -> 382 = 0x17E, wrapped to 0x7E; 46.5 -> 46 = 0x2E -> 0x0E.
                    TChannelWriteCase{"above_one", 1.5f, 0x7E, 0x0E},
                    // -127 and -15 in two's complement, cut to the field.
                    TChannelWriteCase{"negative", -0.5f, 0x81, 0x11},
                    // No integer to truncate to: the field is cleared.
                    TChannelWriteCase{"huge", 1e20f, 0, 0},
                    TChannelWriteCase{"nan", std::numeric_limits<float>::quiet_NaN(), 0, 0}),
    [](const testing::TestParamInfo<TChannelWriteCase>& info) { return std::string(info.param.name); });

class UnsupportedTexelFormat : public testing::TestWithParam<D3DFORMAT>
{
};

TEST_P(UnsupportedTexelFormat, IsRefusedAndLeavesEverythingAlone)
{
    const D3DFORMAT format = GetParam();
    EXPECT_FALSE(IsTexelFormatSupported(format));
    EXPECT_EQ(TexelSize(format), 0u);

    auto texel = Bytes(0x12345678u);
    D3DXCOLOR colour(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_FALSE(ReadTexel(texel.data(), format, 0, colour));
    EXPECT_EQ(colour.r, 0.25f);
    EXPECT_EQ(colour.g, 0.5f);
    EXPECT_EQ(colour.b, 0.75f);
    EXPECT_EQ(colour.a, 1.0f);

    // Colour and alpha are zero, so a write that got through would clear bits of 0x12345678.
    EXPECT_FALSE(WriteTexel(texel.data(), format, 0, D3DXCOLOR(0, 0, 0, 0)));
    EXPECT_FALSE(WriteTexelAlpha(texel.data(), format, 0, 0.0f));
    EXPECT_EQ(Word(texel.data(), 4), 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(Formats, UnsupportedTexelFormat,
                         testing::Values(D3DFMT_DXT1, D3DFMT_DXT5, D3DFMT_L8, D3DFMT_A8, D3DFMT_A2R10G10B10,
                                         D3DFMT_A16B16G16R16F, D3DFMT_X8L8V8U8, D3DFMT_UNKNOWN));

TEST(TexelColourMean, IsTheSinglePrecisionThirdOfTheSum)
{
    // The grey of 128 gives alpha 128 again, and full white exactly one field.
    const float grey = F(128, 255);
    // Truncation makes this sensitive to the last float bit: a product just under 128 would become
    // 127.
    EXPECT_EQ(static_cast<int>(255.0f * TexelColourMean(grey, grey, grey)), 128);
    auto texel = Bytes(0);
    ASSERT_TRUE(WriteTexelAlpha(texel.data(), D3DFMT_A1R5G5B5, 0, TexelColourMean(1.0f, 1.0f, 1.0f)));
    EXPECT_EQ(Word(texel.data(), 2), 0x8000u);
    // The texel still holds 0x8000 from the write before. The mean is now about 0.989, which
    // truncates to 0 in a one-bit field, so the bit has to be cleared.
    ASSERT_TRUE(WriteTexelAlpha(texel.data(), D3DFMT_A1R5G5B5, 0, TexelColourMean(1.0f, F(30, 31), 1.0f)));
    EXPECT_EQ(Word(texel.data(), 2), 0u);
}

TEST(TexelAlphaWrite, FormatsWithoutAlphaKeepTheirTexel)
{
    for (D3DFORMAT format : {D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_V8U8, D3DFMT_L6V5U5})
    {
        auto texel = Bytes(0xA5A5A5A5u);
        EXPECT_TRUE(WriteTexelAlpha(texel.data(), format, 0, 1.0f));
        // Four bytes are compared although these texels take two or three, so a write into the
        // bytes behind the texel fails as well.
        EXPECT_EQ(Word(texel.data(), 4), 0xA5A5A5A5u) << format;
    }
}
} // namespace
