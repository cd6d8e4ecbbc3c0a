/*
 * Draws a set of characters with FreeType into one square texture and serialises it, with glyph
 * cells and kerning, as a packed font file. RasteriseFont opens and sizes the face, gives each
 * glyph a cell in the atlas, copies its coverage into the alpha channel and then gathers kerning.
 * The resulting RasterFont goes to EncodePackedFont, which wraps the pixels as a TGA image behind
 * the tables, and WriteFile stores the bytes. Failures are thrown as std::runtime_error.
 */
#include "PackedFontWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace FontGen
{
namespace
{
constexpr int kCellGap = 1;  // keeps linear filtering from bleeding between cells

struct LibraryDeleter
{
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter
{
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;
using Face = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

// The face must not outlive the library, because FT_Done_FreeType also destroys the faces opened
// from it.
Face OpenFace(FT_Library library, const FontOptions& options)
{
    FT_Face face = nullptr;
    if (FT_New_Face(library, options.fontPath.c_str(), 0, &face) != 0)
        throw std::runtime_error("cannot read the font " + options.fontPath);
    // Ownership is taken before sizing, so the throw below still releases the face. In the sizing
    // call, width 0 means the same as the height.
    Face owned(face);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(options.pixelSize)) != 0)
        throw std::runtime_error("cannot size the font " + options.fontPath);
    return owned;
}

FT_UInt GlyphIndex(FT_Face face, char32_t unicode)
{
    const FT_UInt index = FT_Get_Char_Index(face, unicode);
    // FreeType returns index 0 for a character the font does not map. Stopping here keeps the
    // placeholder glyph out of the atlas.
    if (index == 0)
        throw std::runtime_error("the font lacks character U+" + std::to_string(static_cast<unsigned>(unicode)));
    return index;
}

// Copies the rendered bitmap into the cell, clipped to it, with the baseline
// `baseline` pixels below the cell's top.
void Blit(const FT_Bitmap& bitmap, int left, int top, const GlyphRecord& cell, int baseline, RasterFont& font)
{
    for (unsigned row = 0; row < bitmap.rows; ++row)
    {
        // FreeType's top counts upwards from the baseline while y counts downwards. With baseline
        // 23 and top 14, row 0 lands at y = 9.
        const int y = baseline - top + static_cast<int>(row);
        if (y < 0 || y >= cell.height)
            continue;
        for (unsigned column = 0; column < bitmap.width; ++column)
        {
            const int x = left + static_cast<int>(column);
            if (x < 0 || x >= cell.width)
                continue;
            const std::uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
            // Four bytes per pixel, alpha last. For a texture 256 wide, a cell at (10, 20) and the
            // pixel (2, 3) in it, at = (23 * 256 + 12) * 4 = 23600, and byte 23603 is written.
            const std::size_t at =
                (static_cast<std::size_t>(cell.y + y) * font.textureWidth + static_cast<std::size_t>(cell.x + x)) * 4;
            font.bgra[at + 3] = std::max(font.bgra[at + 3], coverage);
        }
    }
}

// Fills the atlas in rows from left to right and top to bottom. Cells share one height, so a
// single pen position is enough state and cells never overlap.
class AtlasPacker
{
public:
    AtlasPacker(int size, int lineHeight) : m_size(size), m_lineHeight(lineHeight) {}

    GlyphRecord Place(std::uint8_t code, int width)
    {
        // A cell may end exactly at the right edge. In a 256 pixel atlas, width 10 fits at x =
        // 246, but at x = 250 it moves to the next row.
        if (m_x + width > m_size)
        {
            m_x = 0;
            m_y += m_lineHeight + kCellGap;
        }
        // Checked after the wrap, since a new row cannot help a glyph wider than the atlas and may
        // itself run past the bottom.
        if (width > m_size || m_y + m_lineHeight > m_size)
            throw std::runtime_error("the glyphs do not fit the atlas");
        GlyphRecord cell{code, m_x, m_y, width, m_lineHeight};
        m_x += width + kCellGap;
        return cell;
    }

private:
    int m_size;
    int m_lineHeight;
    int m_x = 0;
    int m_y = 0;
};

// Asks for ordered pairs, so the cost grows with the square of the character count: 159 characters
// mean 25281 queries. The amounts depend on the pixel size already set on the face.
std::vector<KerningRecord> CollectKerning(FT_Face face, const std::vector<CodePoint>& characters)
{
    std::vector<KerningRecord> records;
    if (!FT_HAS_KERNING(face))
        return records;
    // Every pair is asked for: look each character's glyph up once.
    std::vector<FT_UInt> indices;
    indices.reserve(characters.size());
    for (const CodePoint& point : characters)
        indices.push_back(GlyphIndex(face, point.unicode));
    for (std::size_t first = 0; first < characters.size(); ++first)
        for (std::size_t second = 0; second < characters.size(); ++second)
        {
            FT_Vector delta{};
            if (FT_Get_Kerning(face, indices[first], indices[second], FT_KERNING_DEFAULT, &delta) != 0)
                continue;
            // Converts 1/64 pixels to whole pixels, rounding halves away from zero: -40 gives -72
            // / 64 = -1, and 31 gives 63 / 64 = 0. Pairs that round to 0 are left out.
            const int pixels = static_cast<int>((delta.x + (delta.x < 0 ? -32 : 32)) / 64);
            if (pixels != 0)
                records.push_back({characters[first].code, characters[second].code, pixels});
        }
    return records;
}

// Writes the low byte first whatever the host's byte order. Negative kerning keeps its two's
// complement form: -2 becomes FE FF FF FF.
void PutInt(std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void PutShort(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
}  // namespace

RasterFont RasteriseFont(const FontOptions& options, const std::vector<CodePoint>& characters)
{
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        throw std::runtime_error("cannot start FreeType");
    Library library(rawLibrary);
    Face face = OpenFace(library.get(), options);

    RasterFont font;
    font.lineHeight = options.lineHeight;
    font.textureWidth = options.textureSize;
    font.textureHeight = options.textureSize;
    font.bgra.assign(static_cast<std::size_t>(options.textureSize) * options.textureSize * 4, 0);
    // White ink everywhere: the alpha channel alone carries the shapes.
    for (std::size_t at = 0; at < font.bgra.size(); at += 4)
        font.bgra[at] = font.bgra[at + 1] = font.bgra[at + 2] = 0xFF;

    // Face metrics are in 1/64 pixels, and the descender is normally negative, hence the sign
    // change. The spare height is split above and below: line height 32, ascent 19 and descent 5
    // give baseline (32 - 24) / 2 + 19 = 23.
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    const int descent = static_cast<int>(-face->size->metrics.descender >> 6);
    const int baseline = (options.lineHeight - ascent - descent) / 2 + ascent;

    AtlasPacker packer(options.textureSize, options.lineHeight);
    for (const CodePoint& point : characters)
    {
        if (FT_Load_Glyph(face.get(), GlyphIndex(face.get(), point.unicode), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            throw std::runtime_error("cannot draw character U+" + std::to_string(static_cast<unsigned>(point.unicode)));
        // The face has one glyph slot, which the next load overwrites, so the bitmap must be
        // copied out within this iteration.
        const FT_GlyphSlot slot = face->glyph;
        const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        // The cell is as wide as the rounded advance, not the ink, so ink reaching outside it is
        // clipped. The minimum of 1 avoids empty cells.
        const GlyphRecord cell = packer.Place(point.code, std::max(advance, 1));
        Blit(slot->bitmap, slot->bitmap_left, slot->bitmap_top, cell, baseline, font);
        font.glyphs.push_back(cell);
    }
    font.kerning = CollectKerning(face.get(), characters);
    return font;
}

std::vector<std::uint8_t> EncodeTga(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& bgra)
{
    // The TGA header takes 18 bytes. Those left at zero mean no image ID, no colour map and a zero
    // origin.
    std::vector<std::uint8_t> out(18 + bgra.size(), 0);
    out[2] = 2;  // uncompressed true colour
    // Sizes are 16 bits, low byte first: 512 is stored as 0, 2.
    out[12] = static_cast<std::uint8_t>(width);
    out[13] = static_cast<std::uint8_t>(width >> 8);
    out[14] = static_cast<std::uint8_t>(height);
    out[15] = static_cast<std::uint8_t>(height >> 8);
    out[16] = 32;
    out[17] = 0x28;  // 8 alpha bits, rows stored top first
    std::copy(bgra.begin(), bgra.end(), out.begin() + 18);
    return out;
}

std::vector<std::uint8_t> EncodePackedFont(const RasterFont& font)
{
    // Encoded first because the header below records its byte size.
    const std::vector<std::uint8_t> image = EncodeTga(font.textureWidth, font.textureHeight, font.bgra);
    // These 8 bytes and six integers make a 32 byte header. Glyph records take 32 bytes and
    // kerning records 8, so with 159 glyphs and 10 pairs the image starts at 32 + 5088 + 80 =
    // 5200.
    std::vector<std::uint8_t> out = {'f', 'n', 't', '0', '0', 0xCC, 0xCC, 0xCC};
    PutInt(out, font.lineHeight);
    PutInt(out, font.textureWidth);
    PutInt(out, font.textureHeight);
    PutInt(out, static_cast<std::int32_t>(image.size()));
    PutInt(out, static_cast<std::int32_t>(font.glyphs.size()));
    PutInt(out, static_cast<std::int32_t>(font.kerning.size()));
    for (const GlyphRecord& glyph : font.glyphs)
    {
        // The one byte code is padded to four, keeping the integers after it aligned.
        const std::uint8_t code[4] = {glyph.code, 0, 0, 0};
        out.insert(out.end(), code, code + 4);
        PutInt(out, 0);  // xoffset: the cell starts at the pen
        PutInt(out, 0);  // yoffset: and at the top of the line
        PutInt(out, glyph.x);
        PutInt(out, glyph.y);
        PutInt(out, glyph.width);
        PutInt(out, glyph.height);
        // Equal to the cell width because RasteriseFont made the cell from the advance.
        PutInt(out, glyph.width);  // xadvance
    }
    for (const KerningRecord& pair : font.kerning)
    {
        PutShort(out, pair.first);
        PutShort(out, pair.second);
        PutInt(out, pair.amount);
    }
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Binary mode stops Windows from expanding 0x0A bytes in the data. An existing file is
    // truncated, and unique_ptr skips fclose when the open failed.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw std::runtime_error("cannot write " + path);
}
}  // namespace FontGen
