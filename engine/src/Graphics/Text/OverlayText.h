#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the overlays need of a text batch: add texts at pixel positions,
// measure them, read the font's line height, draw and empty the batch. The
// program's batches are cached texts over a packed font; tests use fakes that
// record what was added.
class IOverlayText
{
public:
    virtual ~IOverlayText() = default;

    // Returns the width of the text in whole pixels.
    virtual int32_t AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour,
                            float scale) = 0;
    virtual void AddTextAligned(const char* text, const D3DXVECTOR2& position, const D3DXVECTOR2& align,
                                const D3DXCOLOR& colour, float scale) = 0;
    virtual float MeasureText(const char* text, float scale) = 0;
    virtual int32_t GetLineHeight() const = 0;
    virtual void Draw() = 0;
    virtual void Clear() = 0;
};

// Owns one font and makes batches bound to it. A font that did not load
// leaves batches that lay out nothing.
class IOverlayTextFactory
{
public:
    virtual ~IOverlayTextFactory() = default;

    // Reads the font from a disk file; false when it cannot be read.
    virtual bool LoadFont(const char* fileName) = 0;
    // Reads the font from an RCDATA resource of the program; false when it
    // has none of that name, or none that is a whole font.
    virtual bool LoadFontResource(const char* resourceName) = 0;
    virtual std::unique_ptr<IOverlayText> CreateBatch(bool pointFiltering) = 0;
};

class CPackedFont;

// The program's factory: packed fonts drawn through cached texts.
std::unique_ptr<IOverlayTextFactory> CreatePackedTextFactory();
// A cached-text batch over a font the caller keeps alive (the shell's own
// font, for the tuning console).
std::unique_ptr<IOverlayText> CreateCachedOverlayText(CPackedFont* font, bool pointFiltering);

// A filled screen rectangle in one colour (left, top, right, bottom in pixels).
using OverlayRectFunction = std::function<void(int left, int top, int right, int bottom, const D3DXCOLOR& colour)>;

