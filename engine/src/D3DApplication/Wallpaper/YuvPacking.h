#pragma once

#include <windows.h>

#include "D3DApplication/Wallpaper/DesktopRenderer.h"

// The packed 4:2:2 formats of the video overlay: two pixels share one U and
// one V. UYVY stores U, Y0, V, Y1; YUY2 stores Y0, U, Y1, V.
enum class YuvOrder
{
    Uyvy,
    Yuy2,
};

struct YuvPair
{
    BYTE y0 = 0;
    BYTE u = 0;
    BYTE y1 = 0;
    BYTE v = 0;
};

// Two X8R8G8B8 pixels to studio-range Y, U, V in integer steps.
YuvPair RgbPairToYuv(DWORD p0, DWORD p1);
// Two pixels the overlay shader already converted (Y red, V green, U blue):
// U and V are the means of the two.
YuvPair ConvertedPairToYuv(DWORD p0, DWORD p1);
// The four bytes of a pair in the order of the format.
void StoreYuvPair(const YuvPair& pair, YuvOrder order, BYTE* out);

// Packs a whole frame (converted by the shader or not) into a surface of the
// format: every row of the frame, width / 2 pairs each (an odd last column
// is dropped). Rows are read and written by their own pitches: a surface's
// rows may be padded.
void PackYuvFrame(const DesktopFrame& frame, bool converted, YuvOrder order, BYTE* surface, INT surfacePitch);
