#pragma once

// Image files made by hand in memory, for texture-loading tests: D3DX under
// Wine saves neither DDS nor TGA, and the tests want exact texels anyway.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{
// Colour of a texel as 0xAARRGGBB.
using TexelColour = std::function<DWORD(UINT x, UINT y)>;

// A 24-bit bottom-up BMP (the alpha byte is dropped).
std::string MakeBmp(UINT width, UINT height, const TexelColour& colour);
// A solid-colour BMP.
std::string MakeBmp(UINT width, UINT height, DWORD colour);
// An uncompressed 32-bit TGA with alpha, top row first.
std::string MakeTga(UINT width, UINT height, const TexelColour& colour);
// An uncompressed A8R8G8B8 DDS with the given number of levels, each level
// one solid colour.
std::string MakeDdsArgb(UINT width, UINT height, const std::vector<DWORD>& levelColours);
// A DXT1 DDS (FourCC "DXT1") with one solid 5:6:5 colour per level.
std::string MakeDdsDxt1(UINT width, UINT height, const std::vector<uint16_t>& levelColours);
}  // namespace TestSupport
