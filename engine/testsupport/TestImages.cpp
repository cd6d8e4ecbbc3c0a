/*
 * Builds whole image files as byte strings, appending one field after another, so the order of the
 * calls is the file's layout and one field more or less shifts all that follow. The numbers go
 * through Put16 and Put32. Both DDS makers take their header from DdsHeader and then append the
 * levels from the largest down, one for each colour given.
 */
#include "TestImages.h"

#include <algorithm>
#include <cstring>

namespace TestSupport
{
namespace
{
// Low byte first, whatever the host's own order: 0x1234 becomes 34 12.
void Put16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, static_cast<uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

constexpr uint32_t kDdsdCaps = 0x1, kDdsdHeight = 0x2, kDdsdWidth = 0x4, kDdsdPixelFormat = 0x1000;
constexpr uint32_t kDdsdMipMapCount = 0x20000, kDdsdLinearSize = 0x80000, kDdsdPitch = 0x8;
constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfFourCc = 0x4, kDdpfRgb = 0x40;
constexpr uint32_t kCapsTexture = 0x1000, kCapsComplex = 0x8, kCapsMipMap = 0x400000;

// The 128-byte header: magic, then the 124-byte surface description.
std::string DdsHeader(UINT width, UINT height, UINT levels, bool dxt1)
{
    std::string out = "DDS ";
    Put32(out, 124);
    uint32_t flags = kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat;
    // This flag tells a reader how to take the size field written below: bytes of the whole top
    // level for DXT1, bytes of one row otherwise. At 10 by 6 that is 3 * 2 blocks * 8 = 48, or 10
    // * 4 = 40.
    flags |= dxt1 ? kDdsdLinearSize : kDdsdPitch;
    if (levels > 1)
        flags |= kDdsdMipMapCount;
    Put32(out, flags);
    Put32(out, height);
    Put32(out, width);
    Put32(out, dxt1 ? std::max(1u, (width + 3) / 4) * std::max(1u, (height + 3) / 4) * 8 : width * 4);
    Put32(out, 0);       // depth
    Put32(out, levels);  // mip map count (byte 28)
    // Eleven reserved words carry the offset from 32 to 76, where the pixel format starts.
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);  // pixel format size (byte 76)
    if (dxt1)
    {
        Put32(out, kDdpfFourCc);
        out += "DXT1";  // byte 84
        // Bit count and masks mean nothing beside a FourCC but keep their room: both branches
        // write 28 bytes, so the caps land at byte 108 either way.
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
    }
    else
    {
        Put32(out, kDdpfRgb | kDdpfAlphaPixels);
        Put32(out, 0);
        Put32(out, 32);
        // The masks for red, green, blue and alpha, in that order. They match a 0xAARRGGBB colour
        // written by Put32.
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, 0xFF000000);
    }
    uint32_t caps = kCapsTexture;
    if (levels > 1)
        caps |= kCapsComplex | kCapsMipMap;
    Put32(out, caps);
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    return out;
}
}  // namespace

std::string MakeBmp(UINT width, UINT height, const TexelColour& colour)
{
    // BMP rows are padded to a multiple of four bytes: width 3 gives 9 and is rounded up to 12,
    // width 4 gives 12 and stays.
    const UINT rowBytes = (width * 3 + 3) & ~3u;
    const uint32_t dataSize = rowBytes * height;
    std::string out = "BM";
    // The pixels start at 54, after a 14-byte file header and the 40-byte info header.
    Put32(out, 54 + dataSize);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, dataSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (UINT row = 0; row < height; ++row)
    {
        // A positive height means the bottom row is stored first. The callback still counts y from
        // the top, so the first row written asks for height - 1.
        const UINT y = height - 1 - row;
        std::string line;
        for (UINT x = 0; x < width; ++x)
        {
            const DWORD c = colour(x, y);
            // Stored as blue, green, red.
            line.push_back(static_cast<char>(c & 0xFF));
            line.push_back(static_cast<char>(c >> 8 & 0xFF));
            line.push_back(static_cast<char>(c >> 16 & 0xFF));
        }
        line.resize(rowBytes, '\0');
        out += line;
    }
    return out;
}

std::string MakeBmp(UINT width, UINT height, DWORD colour)
{
    return MakeBmp(width, height, [colour](UINT, UINT) { return colour; });
}

std::string MakeTga(UINT width, UINT height, const TexelColour& colour)
{
    std::string out;
    out.push_back(0);  // no image id
    out.push_back(0);  // no colour map
    out.push_back(2);  // uncompressed true colour
    // The colour map's description, unused as there is no map.
    out.append(5, '\0');
    Put16(out, 0);
    Put16(out, 0);
    // The size fields have 16 bits, so neither side may exceed 65535.
    Put16(out, static_cast<uint16_t>(width));
    Put16(out, static_cast<uint16_t>(height));
    out.push_back(32);
    out.push_back(0x28);  // 8 alpha bits, top-left origin
    // Put32 turns 0xAARRGGBB into blue, green, red, alpha, the order TGA stores.
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            Put32(out, colour(x, y));
    return out;
}

std::string MakeDdsArgb(UINT width, UINT height, const std::vector<DWORD>& levelColours)
{
    std::string out = DdsHeader(width, height, static_cast<UINT>(levelColours.size()), false);
    for (DWORD c : levelColours)
    {
        for (UINT i = 0; i < width * height; ++i)
            Put32(out, c);
        // Each level halves both sides but never goes below 1: 4 by 1, then 2 by 1, then 1 by 1.
        // The header above already has the full size.
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return out;
}

std::string MakeDdsDxt1(UINT width, UINT height, const std::vector<uint16_t>& levelColours)
{
    std::string out = DdsHeader(width, height, static_cast<UINT>(levelColours.size()), true);
    for (uint16_t c : levelColours)
    {
        // A block covers 4 by 4 texels in 8 bytes, and a partly covered block counts whole: 6 by 2
        // takes two blocks, 1 by 1 takes one.
        const UINT blocks = std::max(1u, (width + 3) / 4) * std::max(1u, (height + 3) / 4);
        for (UINT i = 0; i < blocks; ++i)
        {
            // Both end colours the same and every index 0: one solid colour.
            Put16(out, c);
            Put16(out, c);
            Put32(out, 0);
        }
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return out;
}
}  // namespace TestSupport
