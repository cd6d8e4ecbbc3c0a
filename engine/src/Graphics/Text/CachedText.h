#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/Text/TextVertex.h"

class CPackedFont;
class CRenderStateManager;

// A batch of screen texts in one packed font, drawn with one indexed draw
// call. The glyph quads are laid out (with the font's kerning, clipped
// against optional rectangles) only when the batch changed since the last
// layout, so an unchanged batch writes no vertices.
//
// Usage: SetFont once; per change Clear then AddText / AddTextAligned; Draw
// every frame inside BeginScene / EndScene. Main thread only.
class CachedText
{
public:
    struct Item
    {
        std::string text;
        float x = 0.0f;  // pixel centres
        float y = 0.0f;
        D3DXCOLOR colour;
        float scale = 1.0f;
    };

    CachedText();
    ~CachedText();
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    void SetFont(CPackedFont* font) { m_font = font; }
    CPackedFont* GetFont() const { return m_font; }

    // Returns the text's width in whole pixels.
    int32_t AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour, float scale);
    // Places the point at fraction `align` of the text's width and line height on `position`.
    void AddTextAligned(const char* text, const D3DXVECTOR2& position, const D3DXVECTOR2& align,
                        const D3DXCOLOR& colour, float scale);
    // Width in pixels with kerning; 0 without a font.
    float MeasureText(const char* text, float scale) const;

    // Lays out when needed and draws every item. Draws nothing without a font.
    void Draw();
    void Clear();

    // Applied at the next layout. A left of INT_MIN switches clipping off.
    void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetOuterClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetPointFiltering() { m_linearFiltering = false; }

    void Reserve(int32_t characters) { CreateBuffers(characters); }
    // The layout half of Draw, whether or not the batch is built.
    void Build();
    // Rewrites the index pattern over the whole index capacity.
    void FillIndices();

    // For diagnostics and tests.
    const std::vector<Item>& GetItems() const { return m_items; }
    int32_t GetCharacterTotal() const { return m_characterTotal; }
    int32_t GetCharacterCapacity() const { return m_characterCapacity; }
    int32_t GetVisibleQuadCount() const { return m_visibleQuads; }
    bool IsBuilt() const { return m_built; }

private:
    struct ClipRect
    {
        int32_t left = INT_MIN;
        int32_t top = INT_MIN;
        int32_t right = INT_MIN;
        int32_t bottom = INT_MIN;

        int Outcode(float x, float y) const;
    };

    // AddText without measuring the text.
    void AddItem(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour, float scale);
    void CreateBuffers(int32_t characters);
    void Rebuild();
    int32_t LayOutItem(const Item& item, TextVertex* vertices, int32_t quad) const;
    bool IsQuadVisible(const TextVertex* corners) const;
    void SetStates() const;

    std::vector<Item> m_items;
    std::shared_ptr<CManagedVertexBuffer> m_vertices;
    std::shared_ptr<CManagedIndexBuffer> m_indices;
    CRenderStateManager* m_manager = nullptr;
    int32_t m_vertexCapacity = 0;
    int32_t m_indexCapacity = 0;
    int32_t m_characterCapacity = 0;
    CPackedFont* m_font = nullptr;
    int32_t m_characterTotal = 0;
    bool m_built = false;
    int32_t m_visibleQuads = 0;
    ClipRect m_clip;
    ClipRect m_outerClip;
    bool m_linearFiltering = true;
};
