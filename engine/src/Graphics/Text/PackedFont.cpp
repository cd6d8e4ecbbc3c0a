/*
 * Turns a binary "fnt0" block into a 256-entry glyph table, a kerning list and a texture. The file
 * and resource loaders only fetch bytes; both end in LoadFromMemory, which validates the header,
 * releases the old font, then fills glyphs, kerning and texture in that order. Character codes are
 * cut down to one byte on loading and again on lookup, so they index the table directly.
 */
#include "Graphics/Text/PackedFont.h"

#include "Graphics/DeviceState/RenderStateManager.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace
{
std::int32_t ReadInt(const BYTE* at)
{
    // Copied rather than cast, since a record in the block may lie at an address that is not
    // aligned for an integer. The bytes are taken in the machine's own order.
    std::int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint16_t ReadShort(const BYTE* at)
{
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// One UTF-16 code unit as a byte of the ANSI code page.
std::uint8_t ToAnsi(std::uint16_t unit)
{
    const wchar_t wide = static_cast<wchar_t>(unit);
    char narrow = 0;
    // A unit the code page lacks becomes its default character, so several units can end in one
    // slot. If the call writes nothing, the result is 0.
    WideCharToMultiByte(CP_ACP, 0, &wide, 1, &narrow, 1, nullptr, nullptr);
    return static_cast<std::uint8_t>(narrow);
}

// Fonts with 8-bit glyph codes store them in the kerning records widened to
// 16 bits; such a code is already the glyph's byte, whatever the system's
// code page (converting it would scatter a Cyrillic font's pairs on a
// Cyrillic system). Wide fonts and units beyond one byte are converted.
std::uint8_t KerningCode(std::uint16_t unit, bool wideCodes)
{
    if (!wideCodes && unit <= 0xFF)
        return static_cast<std::uint8_t>(unit);
    return ToAnsi(unit);
}

const CPackedFont::Glyph& EmptyGlyph()
{
    // One shared object, so the returned reference stays valid; its defined flag is false and its
    // metrics are 0.
    static const CPackedFont::Glyph empty;
    return empty;
}
}  // namespace

struct CPackedFont::Header
{
    bool wideCodes = false;
    std::int32_t lineHeight = 0;
    std::int32_t textureWidth = 0;
    std::int32_t textureHeight = 0;
    std::int32_t imageSize = 0;
    std::int32_t glyphCount = 0;
    std::int32_t kerningCount = 0;

    // The header of a block that holds everything the header announces.
    static bool Read(const BYTE* data, std::uint32_t size, Header& out)
    {
        // The size test has to precede the comparison and the reads below, which touch the first
        // 32 bytes.
        if (!data || size < kHeaderSize || std::memcmp(data, "fnt0", 4) != 0)
            return false;
        // The flag is the character '1', not the number 1.
        out.wideCodes = data[4] == '1';
        out.lineHeight = ReadInt(data + 8);
        out.textureWidth = ReadInt(data + 12);
        out.textureHeight = ReadInt(data + 16);
        out.imageSize = ReadInt(data + 20);
        out.glyphCount = ReadInt(data + 24);
        out.kerningCount = ReadInt(data + 28);
        return out.IsWithin(size);
    }

    std::uint64_t ImageOffset() const
    {
        // Computed in 64 bits because the counts come from the block: 134217728 glyphs of 32 bytes
        // would wrap to 0 in 32 bits and pass the size check. With 100 glyphs and 10 pairs the
        // image starts at 32 + 3200 + 80 = 3312.
        return kHeaderSize + std::uint64_t(kGlyphRecordSize) * std::uint32_t(glyphCount) +
               std::uint64_t(kKerningRecordSize) * std::uint32_t(kerningCount);
    }

private:
    bool IsWithin(std::uint32_t size) const
    {
        // The texture size divides every texture position.
        if (textureWidth <= 0 || textureHeight <= 0)
            return false;
        // Signs are tested before the sum below, whose unsigned casts would read a count of -1 as
        // 4294967295.
        if (glyphCount < 0 || kerningCount < 0 || imageSize <= 0)
            return false;
        return ImageOffset() + std::uint32_t(imageSize) <= size;
    }
};

CPackedFont::CPackedFont() = default;

CPackedFont::~CPackedFont()
{
    Release();
}

bool CPackedFont::LoadFromMemory(const void* data, std::uint32_t size)
{
    const BYTE* bytes = static_cast<const BYTE*>(data);
    Header header;
    // Validation comes before Release, so a rejected block leaves the loaded font as it was.
    if (!Header::Read(bytes, size, header))
        return false;
    Release();
    m_lineHeight = header.lineHeight;
    // Release has emptied the table, so the resize yields 256 fresh glyphs with no corners or
    // kerning left from an earlier font. Both fill steps index it by a byte without a check and
    // rely on this size.
    m_glyphs.resize(kGlyphCount);
    FillGlyphs(bytes + kHeaderSize, std::uint32_t(header.glyphCount), header);
    const BYTE* kerning = bytes + kHeaderSize + std::size_t(kGlyphRecordSize) * std::uint32_t(header.glyphCount);
    FillKerning(kerning, std::uint32_t(header.kerningCount), header.wideCodes);
    return CreateTexture(bytes + header.ImageOffset(), std::uint32_t(header.imageSize));
}

void CPackedFont::FillGlyphs(const BYTE* records, std::uint32_t count, const Header& header)
{
    const float tw = static_cast<float>(header.textureWidth);
    const float th = static_cast<float>(header.textureHeight);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const BYTE* record = records + std::size_t(i) * kGlyphRecordSize;
        // Wide codes take two bytes and go through the code page; narrow ones use just the first
        // byte of the record.
        const std::uint8_t code = header.wideCodes ? ToAnsi(ReadShort(record)) : record[0];
        const float x = static_cast<float>(ReadInt(record + 12));
        const float y = static_cast<float>(ReadInt(record + 16));
        Glyph& glyph = m_glyphs[code];
        glyph.width = static_cast<float>(ReadInt(record + 20));
        glyph.height = static_cast<float>(ReadInt(record + 24));
        glyph.du = glyph.width / tw;
        glyph.dv = glyph.height / th;
        const float u = x / tw;
        const float v = y / th;
        // Texture coordinates are fractions of the header's texture size: x 64 and width 16 in a
        // 256-wide texture give u 0.25 and a right edge of 0.3125.
        glyph.corners.push_back({u, v});
        glyph.corners.push_back({u + glyph.du, v});
        glyph.corners.push_back({u + glyph.du, v + glyph.dv});
        glyph.corners.push_back({u, v + glyph.dv});
        glyph.xoffset = static_cast<float>(ReadInt(record + 4));
        glyph.yoffset = static_cast<float>(ReadInt(record + 8));
        glyph.xadvance = static_cast<float>(ReadInt(record + 28));
        glyph.defined = true;
    }
}

void CPackedFont::FillKerning(const BYTE* records, std::uint32_t count, bool wideCodes)
{
    m_kerning.clear();
    m_kerning.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const BYTE* record = records + std::size_t(i) * kKerningRecordSize;
        KerningPair pair{ReadShort(record), ReadShort(record + 2), ReadInt(record + 4)};
        m_kerning.push_back(pair);
        // The list keeps the codes as stored, while the glyph's map is keyed by converted bytes.
        // When two pairs convert to the same bytes, the later amount replaces the earlier.
        m_glyphs[KerningCode(pair.first, wideCodes)].kerning[KerningCode(pair.second, wideCodes)] = pair.amount;
    }
}

bool CPackedFont::CreateTexture(const BYTE* image, std::uint32_t size)
{
    D3DXIMAGE_INFO info{};
    IDirect3DTexture9* texture = nullptr;
    const HRESULT result = CRenderStateManager::Instance()->CreateTextureFromFileInMemoryEx(
        image, size, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
        D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, &info, nullptr, &texture);
    if (FAILED(result) || !texture)
        return false;
    // The reference obtained from creation belongs to the font until Release gives it up.
    m_texture = texture;
    return true;
}

bool CPackedFont::LoadFromFile(const char* path)
{
    if (!path)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // LoadFromMemory takes a 32-bit size, so a longer file is refused instead of having its length
    // cut.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    return LoadFromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool CPackedFont::LoadFromResource(std::string name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA, in its narrow form
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    // The locked pointer refers to the loaded module's own memory, so there is nothing to free
    // afterwards.
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    // A resource that is no whole font is a failure, not a load.
    return LoadFromMemory(data, SizeofResource(module, found));
}

void CPackedFont::Release()
{
    // The null test and the reset let this run repeatedly, as when a load is followed by the
    // destructor. References from GetGlyph end here.
    if (m_texture)
    {
        m_texture->Release();
        m_texture = nullptr;
    }
    m_kerning.clear();
    m_glyphs.clear();
}

const CPackedFont::Glyph& CPackedFont::GetGlyph(unsigned code) const
{
    // Only the low byte counts, so a negative char widened to 0xFFFFFFE9 still finds slot 0xE9.
    const unsigned index = code & 0xFF;
    return index < m_glyphs.size() ? m_glyphs[index] : EmptyGlyph();
}
