#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdint>
#include <istream>
#include <memory>

#include "Graphics/DeviceState/BufferManager.h"

// A self-drawing bitmap font read from a text descriptor ("common" and "char"
// lines) and its texture, as two files (name.fnt, name.tga) or two resources.
// It draws one string at a time from its own dynamic buffers, optionally over
// a filled background rectangle.
//
// The character capacity is fixed before the buffers are made (the
// constructor's or SetCapacity); a longer text grows the buffers rather than
// writing past them. Main thread only.
class Font
{
public:
    struct GlyphMetrics
    {
        float u = 0.0f, v = 0.0f, du = 0.0f, dv = 0.0f;
        float width = 0.0f, height = 0.0f;
        float xoffset = 0.0f, yoffset = 0.0f, xadvance = 0.0f;
    };

    static constexpr int32_t kDefaultCapacity = 256;

    explicit Font(int32_t characters = kDefaultCapacity);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Characters the buffers hold; takes effect at the next buffer creation.
    void SetCapacity(int32_t characters);
    int32_t GetCapacity() const { return m_quadCapacity; }

    // Buffers, descriptor and texture; the first failing step's result. A
    // descriptor without a complete "common" line and at least one glyph is
    // a failure (E_FAIL).
    HRESULT InitFromFiles(IDirect3DDevice9* device, const char* name);
    HRESULT InitFromResources(IDirect3DDevice9* device, uint16_t descriptorId, uint16_t textureId);
    void Release();

    void SetColor(const D3DXCOLOR& colour) { m_colour = colour; }
    void SetBackgroundColor(D3DCOLOR argb);
    void SetHeight(float height);
    float GetHeight() const { return m_height; }

    uint32_t GetTextWidth(const char* text) const;
    void DrawText(uint32_t x, uint32_t y, const char* text);
    void DrawTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char* text);

    // A filled, alpha-blended screen rectangle; a null device means the
    // render-state manager's, and nothing is drawn when that is null too.
    static void DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float r, float g,
                         float b, float a);

    // Reads descriptor lines; true when a complete "common" line and at least
    // one usable "char" line were found.
    bool ParseDescriptor(std::istream& stream);

    // For tests and diagnostics.
    const GlyphMetrics& GetGlyph(unsigned code) const { return m_glyphs[code & 0xFF]; }
    uint32_t GetBase() const { return m_base; }
    uint32_t GetLineHeight() const { return m_lineHeight; }
    uint32_t GetTextureWidth() const { return m_textureWidth; }
    uint32_t GetTextureHeight() const { return m_textureHeight; }
    float GetScale() const { return m_scale; }
    IDirect3DTexture9* GetTexture() const { return m_texture; }

private:
    HRESULT CreateBuffers();
    HRESULT FillBuffers();
    HRESULT LoadFromFiles(const char* name);
    HRESULT LoadFromResources(uint16_t descriptorId, uint16_t textureId);
    void ParseCommon(const char* line);
    bool ParseChar(const char* line);
    void EnsureCapacity(int32_t characters);
    void WriteQuads(const char* text, std::size_t count, float x, float y);
    void SetTextStates() const;

    D3DXCOLOR m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    D3DXCOLOR m_background{0.0f, 0.0f, 0.0f, 0.0f};
    float m_scale = 1.0f;
    uint32_t m_textureWidth = 0;
    uint32_t m_textureHeight = 0;
    uint32_t m_base = 0;
    uint32_t m_lineHeight = 0;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DTexture9* m_texture = nullptr;
    int32_t m_vertexCapacity = 0;
    int32_t m_indexCapacity = 0;
    int32_t m_quadCapacity = 0;
    std::shared_ptr<CManagedVertexBuffer> m_vertices;
    std::shared_ptr<CManagedIndexBuffer> m_indices;
    std::array<GlyphMetrics, 256> m_glyphs{};
    float m_height = 0.0f;
    bool m_commonComplete = false;
};
