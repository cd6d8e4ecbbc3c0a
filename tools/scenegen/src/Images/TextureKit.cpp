/*
 * Supplies repeatable noise, metal colours and edge shading for textures, and registers finished
 * pictures with the scene. Fbm stacks ValueNoise, which interpolates Hash01 values, so equal
 * coordinates and seeds give equal results. AddImage must run before MapOf for the same name, as
 * the map takes its size from the stored pixels.
 */
#include "Images/TextureKit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace SceneGen
{
float Hash01(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // 24 bits fit a float exactly, so the largest result stays below 1; a full 32-bit value could
    // round up to it.
    return (h & 0xFFFFFF) / 16777216.0f;
}

float ValueNoise(float x, float y, uint32_t seed, int period)
{
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float tx = x - x0, ty = y - y0;
    // The curve is flat at both ends, which avoids visible creases along the lattice lines.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto at = [&](int ix, int iy) {
        if (period > 0)
        {
            // The second remainder handles negative cells: with period 4, cell -1 becomes 3.
            ix = ((ix % period) + period) % period;
            iy = ((iy % period) + period) % period;
        }
        return Hash01(ix, iy, seed);
    };
    float h00 = at(x0, y0), h10 = at(x0 + 1, y0), h01 = at(x0, y0 + 1), h11 = at(x0 + 1, y0 + 1);
    float a = h00 + (h10 - h00) * tx;
    float b = h01 + (h11 - h01) * tx;
    return a + (b - a) * ty;
}

float Fbm(float x, float y, uint32_t seed, int octaves, int period)
{
    float sum = 0, amplitude = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o)
    {
        // Each octave gets its own seed so that the layers do not repeat one pattern.
        sum += amplitude * ValueNoise(x, y, seed + o * 101u, period);
        norm += amplitude;
        x *= 2;
        y *= 2;
        if (period > 0)
            period *= 2;
        amplitude *= 0.5f;
    }
    // Three octaves weigh 0.5, 0.25 and 0.125, so the sum is divided by 0.875. At least one octave
    // is needed.
    return sum / norm;
}

Metal Brass()
{
    return {FromHex(0xC89B4E), FromHex(0xFFE7A8), FromHex(0x4A3010)};
}

Metal PaleBrass()
{
    return {FromHex(0xD8B978), FromHex(0xFFF2CC), FromHex(0x5A4420)};
}

Metal Steel()
{
    return {FromHex(0xA4A9B0), FromHex(0xF4F7FA), FromHex(0x2E3238)};
}

Metal BluedSteel()
{
    return {FromHex(0x1E3470), FromHex(0x7FA8FF), FromHex(0x080C1C)};
}

float Smoothstep(float e0, float e1, float x)
{
    // e0 and e1 must differ.
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float EdgeShade(float d, float w)
{
    float e = d / w;
    float line = 0.45f + 0.55f * Smoothstep(0.0f, 0.22f, e);
    float band = std::exp(-((e - 0.5f) * (e - 0.5f)) / 0.045f);
    // The factor is about 0.45 at the outline, 1.45 at half the chamfer width and close to 1 at d
    // = w.
    return line * (1.0f + 0.45f * band);
}

const TextureImageDef& AddImage(SceneModel& scene, const std::string& name, Image pixels, ImageFormat format)
{
    if (pixels.Width() % 2 != 0 || pixels.Height() % 2 != 0)
        throw std::runtime_error("texture " + name + " has an odd size");
    if (scene.FindImage(name))
        throw std::runtime_error("texture " + name + " added twice");
    TextureImageDef def;
    def.name = name;
    switch (format)
    {
    case ImageFormat::Jpeg:
        def.data = EncodeJpeg(pixels, 90);
        break;
    case ImageFormat::PngGrey:
        def.data = EncodePng(pixels, 1);
        break;
    case ImageFormat::PngRgb:
        def.data = EncodePng(pixels, 3);
        break;
    case ImageFormat::PngRgba:
        def.data = EncodePng(pixels, 4);
        break;
    }
    // Moved only after encoding has read the pixels; MapOf later needs their size.
    def.pixels = std::move(pixels);
    scene.images.push_back(std::move(def));
    return scene.images.back();
}

TextureMapDef MapOf(const SceneModel& scene, const std::string& typeName, const std::string& image, int channel,
                    int addressModes)
{
    const TextureImageDef* def = scene.FindImage(image);
    if (!def)
        throw std::runtime_error("texture map names the unknown image " + image);
    TextureMapDef map;
    map.typeName = typeName;
    map.texture = image;
    map.channel = channel;
    map.addressModes = addressModes;
    map.width = def->pixels.Width();
    map.height = def->pixels.Height();
    return map;
}
}
