/*
 * Lays out one line of text with FreeType and hands back its coverage cropped to the ink, then
 * lets a caller scale that coverage into a larger field. RenderText works in two passes: the first
 * moves a pen along the text, copying each glyph's bitmap and widening the ink bounds, and the
 * second composes the copies once the final size is known. Each call opens the library and the
 * font afresh, so calls share no state. StampCentred takes such a coverage field and accepts an
 * empty one.
 */
#include "Images/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace SceneGen
{
namespace
{
struct Library
{
    FT_Library lib = nullptr;
    Library()
    {
        if (FT_Init_FreeType(&lib))
            throw std::runtime_error("FreeType could not start");
    }
    ~Library() { FT_Done_FreeType(lib); }
};

struct Face
{
    FT_Face face = nullptr;
    Face(FT_Library lib, const std::string& path)
    {
        if (FT_New_Face(lib, path.c_str(), 0, &face))
            throw std::runtime_error("cannot load the font " + path);
    }
    ~Face() { FT_Done_Face(face); }
};

// A copy of the glyph's bitmap and metrics is needed because FreeType reuses the face's single
// glyph slot at the next load. left is measured from the pen, top upwards from the baseline.
struct Glyph
{
    int left, top, width, height, advance;
    std::vector<uint8_t> pixels;
};
}

TextRaster RenderText(const std::string& fontPath, const std::string& text, int pixelSize, int letterSpacing)
{
    std::u32string codepoints;
    // Each byte becomes one code point, which suits ASCII and Latin-1; other characters need the
    // code point overload.
    for (unsigned char c : text)
        codepoints.push_back(c);
    return RenderText(fontPath, codepoints, pixelSize, letterSpacing);
}

TextRaster RenderText(const std::string& fontPath, const std::u32string& text, int pixelSize, int letterSpacing)
{
    // Must be declared before the face so that it is destroyed after it: FT_Done_FreeType also
    // releases faces still open.
    Library library;
    Face face(library.lib, fontPath);
    FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(pixelSize));
    std::vector<Glyph> glyphs;
    int pen = 0, minX = 1 << 30, maxX = -(1 << 30), maxTop = -(1 << 30), minBottom = 1 << 30;
    std::vector<int> positions;
    FT_UInt previous = 0;
    for (char32_t ch : text)
    {
        FT_UInt index = FT_Get_Char_Index(face.face, static_cast<FT_ULong>(ch));
        if (previous && index && FT_HAS_KERNING(face.face))
        {
            FT_Vector kern;
            FT_Get_Kerning(face.face, previous, index, FT_KERNING_DEFAULT, &kern);
            // FreeType counts in 1/64 pixel, so the shift yields whole pixels: 128 becomes 2.
            pen += static_cast<int>(kern.x >> 6);
        }
        if (FT_Load_Glyph(face.face, index, FT_LOAD_RENDER))
            throw std::runtime_error("cannot render a glyph of text in " + fontPath);
        FT_GlyphSlot slot = face.face->glyph;
        Glyph g;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.height = static_cast<int>(slot->bitmap.rows);
        g.advance = static_cast<int>(slot->advance.x >> 6);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                g.pixels.push_back(slot->bitmap.buffer[y * slot->bitmap.pitch + x]);
        positions.push_back(pen);
        // Glyphs without ink, such as spaces, move the pen but leave the bounds alone.
        if (g.width > 0)
        {
            minX = std::min(minX, pen + g.left);
            maxX = std::max(maxX, pen + g.left + g.width);
            maxTop = std::max(maxTop, g.top);
            minBottom = std::min(minBottom, g.top - g.height);
        }
        pen += g.advance + letterSpacing;
        previous = index;
        glyphs.push_back(std::move(g));
    }
    TextRaster out;
    // Text without any ink returns an empty field, which StampCentred ignores.
    if (maxX <= minX)
        return out;
    int width = maxX - minX, height = maxTop - minBottom;
    out.coverage = Field(width, height);
    out.ascent = static_cast<float>(maxTop);
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        const Glyph& g = glyphs[i];
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
            {
                int fx = positions[i] + g.left + x - minX;
                // Glyph tops count upwards while rows count downwards: with maxTop 12, a glyph
                // whose top is 9 starts in row 3.
                int fy = maxTop - g.top + y;
                if (fx >= 0 && fx < width && fy >= 0 && fy < height)
                {
                    float& c = out.coverage.At(fx, fy);
                    c = std::max(c, g.pixels[y * g.width + x] / 255.0f);
                }
            }
    }
    return out;
}

void StampCentred(Field& into, const Field& coverage, float cx, float cy, float inkHeight)
{
    if (coverage.Width() == 0 || coverage.Height() == 0)
        return;
    float scale = inkHeight / coverage.Height();
    float w = coverage.Width() * scale, h = coverage.Height() * scale;
    int x0 = static_cast<int>(std::floor(cx - w / 2)), x1 = static_cast<int>(std::ceil(cx + w / 2));
    int y0 = static_cast<int>(std::floor(cy - h / 2)), y1 = static_cast<int>(std::ceil(cy + h / 2));
    for (int y = std::max(0, y0); y < std::min(into.Height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(into.Width(), x1); ++x)
        {
            // Maps the target texel's centre back into the coverage. The box was rounded outwards,
            // so border texels can fall outside 0..1 and are skipped.
            float u = (x + 0.5f - (cx - w / 2)) / w, v = (y + 0.5f - (cy - h / 2)) / h;
            if (u < 0 || u > 1 || v < 0 || v > 1)
                continue;
            float c = coverage.Sample(u, v, Edge::Clamp);
            into.At(x, y) = std::max(into.At(x, y), c);
        }
}
}
