#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Text/TextVertex.h"

// Builds "fnt0" font blocks for tests: a header, glyph records, kerning
// records and a small TGA page, any field of which a test can spoil.
struct FontBlockGlyph
{
    std::uint16_t code;
    std::int32_t xoffset, yoffset, x, y, width, height, xadvance;
};

struct FontBlockKerning
{
    std::uint16_t first, second;
    std::int32_t amount;
};

// An uncompressed 32-bit TGA of the given size, every texel white and opaque.
inline std::string MakeTga(int width, int height)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    bytes.append(static_cast<std::size_t>(width) * height * 4, '\xFF');
    return bytes;
}

// Header fields left null take the counts and size of the lists and the image.
struct FontBlockOverrides
{
    const std::int32_t* imageSize = nullptr;
    const std::int32_t* glyphCount = nullptr;
    const std::int32_t* kerningCount = nullptr;
};

struct FontBlock
{
    char digit = '0';
    std::int32_t lineHeight = 20;
    std::int32_t textureWidth = 64;
    std::int32_t textureHeight = 32;
    std::vector<FontBlockGlyph> glyphs;
    std::vector<FontBlockKerning> kerning;
    std::string image = MakeTga(8, 8);

    std::string Bytes(const FontBlockOverrides& overrides = FontBlockOverrides()) const
    {
        std::string out = "fnt0";
        out += digit;
        out += "\xCC\xCC\xCC";
        const auto imageSize = static_cast<std::int32_t>(image.size());
        const auto glyphCount = static_cast<std::int32_t>(glyphs.size());
        const auto kerningCount = static_cast<std::int32_t>(kerning.size());
        Put(out, lineHeight);
        Put(out, textureWidth);
        Put(out, textureHeight);
        Put(out, overrides.imageSize ? *overrides.imageSize : imageSize);
        Put(out, overrides.glyphCount ? *overrides.glyphCount : glyphCount);
        Put(out, overrides.kerningCount ? *overrides.kerningCount : kerningCount);
        for (const FontBlockGlyph& glyph : glyphs)
        {
            Put(out, static_cast<std::int32_t>(glyph.code));
            for (std::int32_t field : {glyph.xoffset, glyph.yoffset, glyph.x, glyph.y, glyph.width, glyph.height,
                                       glyph.xadvance})
                Put(out, field);
        }
        for (const FontBlockKerning& pair : kerning)
        {
            Put(out, static_cast<std::int32_t>(pair.first | pair.second << 16));
            Put(out, pair.amount);
        }
        return out + image;
    }

    static void Put(std::string& out, std::int32_t value)
    {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        out.append(bytes, 4);
    }
};

// A small font: 'A' (advance 10), 'V' (advance 12), 'W' (advance 14), each a
// cell of its advance by 16 pixels, with A-V kerned by -2.
inline FontBlock SmallFontBlock()
{
    FontBlock block;
    block.glyphs = {
        {'A', 1, 2, 0, 0, 10, 16, 10},
        {'V', 0, 0, 10, 0, 12, 16, 12},
        {'W', 0, 0, 22, 16, 14, 16, 14},
    };
    block.kerning = {{'A', 'V', -2}};
    return block;
}
