#pragma once

// Text coverage rendered with FreeType from a font file.
#include "Images/Image.h"

#include <string>

namespace SceneGen
{
struct TextRaster
{
    Field coverage;      // 0..1 per pixel, tightly around the ink
    float ascent = 0;    // pixels from the top of the field to the baseline
};

// Renders a line of text at the given pixel height (the font's em size),
// with extra spacing between letters in pixels. Throws when the font cannot
// be loaded.
TextRaster RenderText(const std::string& fontPath, const std::string& text, int pixelSize, int letterSpacing = 0);
// The same for text given as Unicode code points.
TextRaster RenderText(const std::string& fontPath, const std::u32string& text, int pixelSize, int letterSpacing = 0);
// Draws coverage into a field, centred on (cx, cy), scaled to the given
// height of the ink, taking the maximum with what is there.
void StampCentred(Field& into, const Field& coverage, float cx, float cy, float inkHeight);
}
