#pragma once

// Building blocks of the procedural textures: seeded noise, metal palettes,
// edge shading from distance fields, and the image-file bookkeeping.
#include "Images/Image.h"
#include "MathTypes.h"
#include "SceneModel.h"
#include "Shapes/Shape2D.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace SceneGen
{
// Hash of integer lattice coordinates to [0, 1).
float Hash01(int x, int y, uint32_t seed);
// Smooth value noise in [0, 1); with period > 0 it tiles every period units.
float ValueNoise(float x, float y, uint32_t seed, int period = 0);
// Sum of octaves, normalised to about [0, 1).
float Fbm(float x, float y, uint32_t seed, int octaves, int period = 0);

struct Metal
{
    Rgba base;    // lit albedo
    Rgba bright;  // highlight on edges and bevels
    Rgba dark;    // edge lines and grooves
};

Metal Brass();
Metal PaleBrass();
Metal Steel();
Metal BluedSteel();

float Smoothstep(float e0, float e1, float x);
// Brightness of a polished, chamfered edge at a distance d from the outline
// (plane units) for a chamfer of width w: a dark line at the very edge, a
// bright band on the chamfer, then the flat face (1.0).
float EdgeShade(float d, float w);

// Paints a square patch of the image (u0..u1, v0..v1) from a function of the
// patch coordinates (s across, t down, both 0..1).
template <class F>
void PaintPatch(Image& image, float u0, float v0, float u1, float v1, F colour)
{
    int x0 = static_cast<int>(u0 * image.Width()), x1 = static_cast<int>(u1 * image.Width());
    int y0 = static_cast<int>(v0 * image.Height()), y1 = static_cast<int>(v1 * image.Height());
    for (int y = std::max(0, y0 - 2); y < std::min(image.Height(), y1 + 2); ++y)
        for (int x = std::max(0, x0 - 2); x < std::min(image.Width(), x1 + 2); ++x)
        {
            float s = std::clamp((x + 0.5f - x0) / std::max(1, x1 - x0), 0.0f, 1.0f);
            float t = std::clamp((y + 0.5f - y0) / std::max(1, y1 - y0), 0.0f, 1.0f);
            image.At(x, y) = colour(s, t);
        }
}

enum class ImageFormat
{
    Jpeg,
    PngGrey,
    PngRgb,
    PngRgba
};

// Encodes the picture and appends it to the scene's images.
const TextureImageDef& AddImage(SceneModel& scene, const std::string& name, Image pixels, ImageFormat format);

// A texture map entry with the image's own size.
TextureMapDef MapOf(const SceneModel& scene, const std::string& typeName, const std::string& image, int channel,
                    int addressModes);
}
