#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A bitmap font read from a binary "fnt0" block: per-character metrics, the
// kerning between characters and the glyph texture (managed pool, created on
// the render-state manager's device). It draws nothing itself; CachedText
// lays out and draws with it.
//
// Blocks come from files and resources, so every count and size in them is
// checked against the block's length before anything is read.
class CPackedFont
{
public:
    // The font the renderer ships among its resources: the overlays' own
    // font when no font file lies in the working folder.
    static constexpr const char* kShippedResource = "NEWFONT.FNT";

    struct Glyph
    {
        std::map<std::uint8_t, std::int32_t> kerning;  // following character -> pixels added
        bool defined = false;
        // Top-left, top-right, bottom-right, bottom-left.
        std::vector<D3DXVECTOR2> corners;
        float width = 0.0f;
        float height = 0.0f;
        float du = 0.0f;
        float dv = 0.0f;
        float xoffset = 0.0f;
        float yoffset = 0.0f;
        float xadvance = 0.0f;
    };

    struct KerningPair
    {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        std::int32_t amount = 0;
    };

    static constexpr std::uint32_t kHeaderSize = 32;
    static constexpr std::uint32_t kGlyphRecordSize = 32;
    static constexpr std::uint32_t kKerningRecordSize = 8;
    static constexpr std::size_t kGlyphCount = 256;

    CPackedFont();
    ~CPackedFont();
    CPackedFont(const CPackedFont&) = delete;
    CPackedFont& operator=(const CPackedFont&) = delete;

    // False, with the font unchanged, for a block that is not a whole "fnt0"
    // font; false with the tables filled when the texture cannot be made.
    // A font loaded before is released first.
    bool LoadFromMemory(const void* data, std::uint32_t size);
    bool LoadFromFile(const char* path);
    // An RCDATA resource of this module; the name matches without regard to case.
    bool LoadFromResource(std::string name);
    void Release();

    // An empty, undefined glyph before anything was loaded.
    const Glyph& GetGlyph(unsigned code) const;
    IDirect3DTexture9* GetTexture() const { return m_texture; }
    std::int32_t GetLineHeight() const { return m_lineHeight; }
    const std::vector<KerningPair>& GetKerningPairs() const { return m_kerning; }
    std::size_t GetGlyphTableSize() const { return m_glyphs.size(); }

private:
    struct Header;

    void FillGlyphs(const BYTE* records, std::uint32_t count, const Header& header);
    void FillKerning(const BYTE* records, std::uint32_t count, bool wideCodes);
    bool CreateTexture(const BYTE* image, std::uint32_t size);

    IDirect3DTexture9* m_texture = nullptr;
    std::vector<Glyph> m_glyphs;
    std::vector<KerningPair> m_kerning;
    std::int32_t m_lineHeight = 0;
};
