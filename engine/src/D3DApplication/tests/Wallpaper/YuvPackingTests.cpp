// The overlay's packed formats: the integer colour conversion of frames that
// the shader did not convert, the pairing of converted pixels, both byte
// orders, odd widths and padded rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3DApplication/Wallpaper/YuvPacking.h"

namespace
{
struct PairCase
{
    const char* name;
    DWORD p0;
    DWORD p1;
    YuvPair expected;
};

TEST(YuvPacking, RgbPairsConvertToStudioRange)
{
    const PairCase cases[] = {
        {"black", 0x000000, 0x000000, {16, 128, 16, 128}},
        {"white", 0xFFFFFF, 0xFFFFFF, {233, 129, 233, 129}},
        {"red", 0xFF0000, 0xFF0000, {79, 91, 79, 239}},
        {"blue", 0x0000FF, 0x0000FF, {41, 239, 41, 111}},
        {"red then blue share U and V", 0xFF0000, 0x0000FF, {79, 165, 41, 175}},
        {"the unused byte is ignored", 0xFF000000, 0xFF000000, {16, 128, 16, 128}},
    };
    for (const PairCase& c : cases)
    {
        const YuvPair pair = RgbPairToYuv(c.p0, c.p1);
        EXPECT_EQ(pair.y0, c.expected.y0) << c.name;
        EXPECT_EQ(pair.u, c.expected.u) << c.name;
        EXPECT_EQ(pair.y1, c.expected.y1) << c.name;
        EXPECT_EQ(pair.v, c.expected.v) << c.name;
    }
}

TEST(YuvPacking, ConvertedPairsTakeYFromRedAndAverageTheRest)
{
    // Y in red, V in green, U in blue.
    const YuvPair pair = ConvertedPairToYuv(0x00A0B0C0, 0x00102030);
    EXPECT_EQ(pair.y0, 0xA0);
    EXPECT_EQ(pair.y1, 0x10);
    EXPECT_EQ(pair.u, (0xC0 + 0x30) / 2);
    EXPECT_EQ(pair.v, (0xB0 + 0x20) / 2);
}

// A frame of distinct converted pixels (so every byte shows where it came
// from), with padded source rows and a padded surface filled with a marker.
struct FrameCase
{
    const char* name;
    UINT width;
    UINT height;
    INT sourcePadding;
    INT surfacePadding;
    YuvOrder order;
    std::vector<BYTE> firstRowBytes;
};

constexpr BYTE kUntouched = 0xEE;

DWORD ConvertedPixel(UINT x, UINT y)
{
    // Y = 10 * row + column, V = 100 + x, U = 200 + x.
    return (static_cast<DWORD>(10 * y + x) << 16) | (static_cast<DWORD>(100 + x) << 8) | (200 + x);
}

TEST(YuvPacking, FramesArePackedRowByRowByTheirPitches)
{
    const FrameCase cases[] = {
        {"UYVY", 4, 2, 0, 0, YuvOrder::Uyvy, {200, 0, 100, 1, 202, 2, 102, 3}},
        {"YUY2", 4, 2, 0, 0, YuvOrder::Yuy2, {0, 200, 1, 100, 2, 202, 3, 102}},
        {"odd width drops the last column", 3, 2, 0, 4, YuvOrder::Uyvy, {200, 0, 100, 1, kUntouched}},
        {"padded source rows", 2, 3, 12, 0, YuvOrder::Yuy2, {0, 200, 1, 100}},
        {"padded surface rows", 2, 2, 0, 8, YuvOrder::Uyvy, {200, 0, 100, 1, kUntouched}},
        {"one column makes no pair", 1, 2, 0, 4, YuvOrder::Uyvy, {kUntouched, kUntouched}},
    };
    for (const FrameCase& c : cases)
    {
        const INT sourcePitch = static_cast<INT>(c.width * 4) + c.sourcePadding;
        std::vector<BYTE> source(static_cast<std::size_t>(sourcePitch) * c.height, 0x77);
        for (UINT y = 0; y < c.height; ++y)
        {
            for (UINT x = 0; x < c.width; ++x)
            {
                const DWORD pixel = ConvertedPixel(x, y);
                std::memcpy(&source[static_cast<std::size_t>(y) * sourcePitch + x * 4], &pixel, sizeof(pixel));
            }
        }
        const INT surfacePitch = static_cast<INT>(c.width / 2 * 4) + c.surfacePadding;
        std::vector<BYTE> surface(static_cast<std::size_t>(surfacePitch) * c.height + 8, kUntouched);
        const DesktopFrame frame{source.data(), c.width, c.height, sourcePitch};
        PackYuvFrame(frame, true, c.order, surface.data(), surfacePitch);

        for (std::size_t i = 0; i < c.firstRowBytes.size(); ++i)
            EXPECT_EQ(surface[i], c.firstRowBytes[i]) << c.name << ", byte " << i;
        // Every later row starts at its own pitch with its own row's pixels.
        for (UINT y = 1; y < c.height && c.width >= 2; ++y)
        {
            const BYTE* row = surface.data() + static_cast<std::size_t>(y) * surfacePitch;
            const BYTE y0 = c.order == YuvOrder::Uyvy ? row[1] : row[0];
            EXPECT_EQ(y0, 10 * y) << c.name << ", row " << y;
        }
        EXPECT_EQ(surface.back(), kUntouched) << c.name << ": nothing written past the last row";
    }
}

TEST(YuvPacking, AFrame1023PixelsWideShows511Pairs)
{
    const UINT width = 1023;
    std::vector<BYTE> source(width * 4, 0);
    std::vector<BYTE> surface(width * 2 + 8, kUntouched);
    PackYuvFrame(DesktopFrame{source.data(), width, 1, static_cast<INT>(width * 4)}, false, YuvOrder::Yuy2,
                 surface.data(), static_cast<INT>(surface.size()));
    EXPECT_EQ(surface[510 * 4], 16) << "the last pair is written";
    EXPECT_EQ(surface[511 * 4], kUntouched) << "the last column is not";
}
}  // namespace
