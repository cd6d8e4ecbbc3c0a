/*
 * Turns 32-bit pixels into packed 4:2:2 bytes, two pixels at a time and without any state.
 * PackYuvFrame walks the rows, gets each pair from RgbPairToYuv, which does the colour arithmetic,
 * or from ConvertedPairToYuv, which only picks channels and averages, and leaves the byte order to
 * StoreYuvPair.
 */
#include "D3DApplication/Wallpaper/YuvPacking.h"

#include <cstddef>
#include <cstring>

namespace
{
int Red(DWORD pixel)
{
    return static_cast<int>((pixel >> 16) & 0xFF);
}

int Green(DWORD pixel)
{
    return static_cast<int>((pixel >> 8) & 0xFF);
}

int Blue(DWORD pixel)
{
    return static_cast<int>(pixel & 0xFF);
}

// Each term is cut to an integer on its own. Black gives 16 and white 129 + 25 + 63 + 16 = 233, so
// the sum always fits a byte.
BYTE Luma(DWORD pixel)
{
    return static_cast<BYTE>((Green(pixel) * 65 >> 7) + (Blue(pixel) * 13 >> 7) + (Red(pixel) >> 2) + 16);
}
}  // namespace

YuvPair RgbPairToYuv(DWORD p0, DWORD p1)
{
    YuvPair pair;
    pair.y0 = Luma(p0);
    pair.y1 = Luma(p1);
    // The 256 is twice the midpoint 128 and keeps the sum positive before the shift halves it. Two
    // pure blue pixels give (111 + 111 + 256) >> 1 = 239, two yellow ones (256 - 220) >> 1 = 18.
    pair.u = static_cast<BYTE>(((Blue(p0) * 56 >> 7) + (Blue(p1) * 56 >> 7) - (Red(p0) * 19 >> 7) -
                                (Green(p0) * 37 >> 7) - (Red(p1) * 19 >> 7) - (Green(p1) * 37 >> 7) + 256) >>
                               1);
    pair.v = static_cast<BYTE>(((Red(p0) * 56 >> 7) + (Red(p1) * 56 >> 7) - (Green(p0) * 47 >> 7) -
                                (Blue(p0) * 9 >> 7) - (Green(p1) * 47 >> 7) - (Blue(p1) * 9 >> 7) + 256) >>
                               1);
    return pair;
}

YuvPair ConvertedPairToYuv(DWORD p0, DWORD p1)
{
    YuvPair pair;
    pair.y0 = static_cast<BYTE>(Red(p0));
    pair.y1 = static_cast<BYTE>(Red(p1));
    pair.u = static_cast<BYTE>((Blue(p0) + Blue(p1)) >> 1);
    pair.v = static_cast<BYTE>((Green(p0) + Green(p1)) >> 1);
    return pair;
}

void StoreYuvPair(const YuvPair& pair, YuvOrder order, BYTE* out)
{
    if (order == YuvOrder::Uyvy)
    {
        out[0] = pair.u;
        out[1] = pair.y0;
        out[2] = pair.v;
        out[3] = pair.y1;
    }
    else
    {
        out[0] = pair.y0;
        out[1] = pair.u;
        out[2] = pair.y1;
        out[3] = pair.v;
    }
}

void PackYuvFrame(const DesktopFrame& frame, bool converted, YuvOrder order, BYTE* surface, INT surfacePitch)
{
    const UINT pairs = frame.width / 2;
    for (UINT row = 0; row < frame.height; ++row)
    {
        const BYTE* source = frame.pixels + static_cast<std::ptrdiff_t>(row) * frame.pitch;
        // The row is made signed before multiplying; as an unsigned value it would turn a negative
        // pitch into a huge offset.
        BYTE* destination = surface + static_cast<std::ptrdiff_t>(row) * surfacePitch;
        for (UINT pair = 0; pair < pairs; ++pair)
        {
            DWORD p0 = 0;
            DWORD p1 = 0;
            // Eight source bytes become four: a width of 5 gives 2 pairs, 16 bytes read and 8
            // written per row. Copying avoids assuming that the byte pointer is aligned for a
            // DWORD.
            std::memcpy(&p0, source + pair * 8, sizeof(p0));
            std::memcpy(&p1, source + pair * 8 + 4, sizeof(p1));
            StoreYuvPair(converted ? ConvertedPairToYuv(p0, p1) : RgbPairToYuv(p0, p1), order, destination + pair * 4);
        }
    }
}
