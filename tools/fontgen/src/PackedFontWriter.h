#pragma once

#include "CodePages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FontGen
{
struct FontOptions
{
    std::string fontPath;
    int pixelSize = 36;     // the font's em size in pixels
    int lineHeight = 43;    // every glyph cell is one full line tall
    int textureSize = 512;  // square atlas edge
};

// A glyph cell in the atlas; the cell starts at the pen position and at the
// top of the line, and its width is the pen advance.
struct GlyphRecord
{
    std::uint8_t code = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct KerningRecord
{
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::int32_t amount = 0;
};

struct RasterFont
{
    std::int32_t lineHeight = 0;
    std::int32_t textureWidth = 0;
    std::int32_t textureHeight = 0;
    std::vector<GlyphRecord> glyphs;     // in code order
    std::vector<KerningRecord> kerning;  // by first, then second code
    std::vector<std::uint8_t> bgra;      // white ink, coverage in alpha, rows top to bottom
};

// Draws the characters into the atlas and collects the font's own kerning
// between them at that size. Throws std::runtime_error when the font cannot
// be read, lacks a character, or the atlas is too small.
RasterFont RasteriseFont(const FontOptions& options, const std::vector<CodePoint>& characters);

// Uncompressed 32-bit TGA with 8 alpha bits and a top-left origin.
std::vector<std::uint8_t> EncodeTga(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& bgra);

// The whole "fnt0" file: header, glyph records, kerning records and the atlas
// as an embedded TGA.
std::vector<std::uint8_t> EncodePackedFont(const RasterFont& font);

// Writes bytes to a file; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
}
