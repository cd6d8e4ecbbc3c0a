/*
 * Adapts the packed font and the cached text batch to the overlay text interfaces. A factory holds
 * one font by value and hands its address to each batch it creates; the free function does the
 * same for a font the caller owns. Batches forward their calls to the cached text, so a font must
 * be loaded through the factory before its glyphs are of use.
 */
#include "Graphics/Text/OverlayText.h"

#include "Graphics/Text/CachedText.h"
#include "Graphics/Text/PackedFont.h"

namespace
{
// A cached-text batch bound to a font it does not own.
class CCachedOverlayText final : public IOverlayText
{
public:
    CCachedOverlayText(CPackedFont* font, bool pointFiltering) : m_font(font)
    {
        m_text.SetFont(font);
        if (pointFiltering)
            m_text.SetPointFiltering();
    }

    int32_t AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour,
                    float scale) override
    {
        return m_text.AddText(text, position, colour, scale);
    }
    void AddTextAligned(const char* text, const D3DXVECTOR2& position, const D3DXVECTOR2& align,
                        const D3DXCOLOR& colour, float scale) override
    {
        m_text.AddTextAligned(text, position, align, colour, scale);
    }
    float MeasureText(const char* text, float scale) override { return m_text.MeasureText(text, scale); }
    // Read from the font at each call, so a later load shows here at once; the font pointer must
    // not be null.
    int32_t GetLineHeight() const override { return m_font->GetLineHeight(); }
    void Draw() override { m_text.Draw(); }
    void Clear() override { m_text.Clear(); }

private:
    CPackedFont* m_font;
    CachedText m_text;
};

// One packed font read from a disk file; its batches must not outlive it.
class CPackedTextFactory final : public IOverlayTextFactory
{
public:
    // Loads into the same font object, so batches created earlier keep a valid pointer and refer
    // to the new font.
    bool LoadFont(const char* fileName) override { return m_font.LoadFromFile(fileName); }
    bool LoadFontResource(const char* resourceName) override { return m_font.LoadFromResource(resourceName); }
    std::unique_ptr<IOverlayText> CreateBatch(bool pointFiltering) override
    {
        return std::make_unique<CCachedOverlayText>(&m_font, pointFiltering);
    }

private:
    CPackedFont m_font;
};
}  // namespace

std::unique_ptr<IOverlayText> CreateCachedOverlayText(CPackedFont* font, bool pointFiltering)
{
    return std::make_unique<CCachedOverlayText>(font, pointFiltering);
}

std::unique_ptr<IOverlayTextFactory> CreatePackedTextFactory()
{
    return std::make_unique<CPackedTextFactory>();
}
