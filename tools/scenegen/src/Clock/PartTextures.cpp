/*
 * Paints metal and light into textures. For flat parts, finish, edge shading and optional detail
 * multiply into one light value per texel, which MetalColour turns into a colour; wheels add
 * turned grooves and then the corner patches for their walls. For reliefs and lathe-turned parts,
 * Lighting computes a plain brightness from a surface normal and the layout's light direction.
 */
#include "Clock/PartTextures.h"

#include "Clock/ClockLayout.h"
#include "Shapes/Gear.h"

#include <algorithm>
#include <cmath>

namespace SceneGen
{
Rgba MetalColour(const Metal& metal, float light)
{
    if (light >= 1.0f)
        return Mix(metal.base, metal.bright, std::min(1.0f, (light - 1.0f) * 1.6f));
    return Mix(metal.dark, metal.base, std::max(0.0f, light));
}

namespace
{
float FinishAt(Vec2 p, Vec2 centre, const PartLook& look)
{
    const uint32_t seed = look.seed;
    switch (look.finish)
    {
    case Finish::Turned:
    {
        float r = Length(p - centre);
        float rings = std::sin(r * kTwoPi / 0.11f) * (0.4f + 0.6f * ValueNoise(r * 6.0f, 0.5f, seed));
        float wander = Fbm(r * 2.5f, 3.3f, seed + 5, 3) - 0.5f;
        return 1.0f + 0.045f * rings + 0.12f * wander;
    }
    case Finish::Brushed:
    {
        // Noise that changes far faster along y than along x draws out into streaks along x.
        float grain = Fbm(p.x * 0.6f, p.y * 40.0f, seed, 4) - 0.5f;
        return 1.0f + 0.16f * grain;
    }
    case Finish::Striped:
    {
        float wave = std::sin((p.y + 0.35f * std::sin(p.x * 0.45f)) * kTwoPi / 2.6f);
        float grain = Fbm(p.x * 0.5f, p.y * 30.0f, seed, 3) - 0.5f;
        return 1.0f + 0.10f * wave + 0.08f * grain;
    }
    default:
        return 1.0f + 0.06f * (Fbm(p.x * 0.8f, p.y * 0.8f, seed, 3) - 0.5f);
    }
}
}

Image BakePartTexture(const Shape2D& shape, const PlanarFrame& frame, int size, const PartLook& look)
{
    ShapeRaster raster = RasterizeShape(shape, frame, size, size, 2);
    Image image(size, size);
    Rgba edge = MetalColour(look.metal, 0.42f);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Vec2 p = frame.ToLocal((x + 0.5f) / size, (y + 0.5f) / size);
            float cover = raster.coverage.At(x, y);
            float d = raster.insideDistance.At(x, y);
            // The strength scales only the departure from 1, so at 0 the finish vanishes and the
            // light stays neutral.
            float light = 1.0f + (FinishAt(p, frame.centre, look) - 1.0f) * look.finishStrength;
            light *= EdgeShade(d, look.chamfer);
            if (look.detail)
                light *= look.detail(p);
            Rgba c = MetalColour(look.metal, light);
            // Texels outside the shape take the edge colour, so filtering across the outline
            // brings in no foreign colour. Full metal starts at two thirds coverage.
            image.At(x, y) = Mix(edge, c, std::clamp(cover * 1.5f, 0.0f, 1.0f));
        }
    return image;
}

void PaintCornerPatches(Image& image, const Metal& wallMetal)
{
    using L = GearUvLayout;
    PaintPatch(image, L::kSideU0, L::kSideV0, L::kSideU1, L::kSideV1, [&](float, float t) {
        // The light falls from 1.35 at t = 0 to 0.45 at t = 1, with the highlight close to the
        // first edge.
        float light = 1.0f - 0.55f * t + 0.35f * std::exp(-(t * t) / 0.02f);
        return MetalColour(wallMetal, light);
    });
    Metal steel = Steel();
    PaintPatch(image, L::kSteelU0, L::kSteelV0, L::kSteelU1, L::kSteelV1, [&](float s, float t) {
        float light = 0.55f + 0.75f * std::exp(-((s - 0.3f) * (s - 0.3f)) / 0.02f) - 0.1f * t;
        return MetalColour(steel, light);
    });
}

Image BakeWheelTexture(const Gear& gear, const Metal& metal, int size, uint32_t seed)
{
    const GearForm& s = gear.Form();
    bool solid = s.spokeStyle == SpokeStyle::Solid || s.spokes <= 0;
    const float grooveRim = s.RimInnerRadius() + 0.4f * s.rimWidth;
    const float grooveHub = s.hubRadius * 0.72f;
    PartLook look;
    look.metal = metal;
    look.finish = Finish::Turned;
    look.chamfer = std::clamp(s.module * 0.45f, 0.08f, 0.24f);
    look.seed = seed;
    look.detail = [=](Vec2 p) {
        float r = Length(p);
        auto groove = [](float r, float at, float width) {
            float dark = std::exp(-((r - at) * (r - at)) / (width * width));
            float lit = std::exp(-((r - at - width * 1.8f) * (r - at - width * 1.8f)) / (width * width));
            return 1.0f - 0.45f * dark + 0.25f * lit;
        };
        float f = 1.0f;
        if (!solid && s.rimWidth > 0.5f)
            f *= groove(r, grooveRim, 0.045f);
        if (s.hubRadius > 1.2f)
            f *= groove(r, grooveHub, 0.04f);
        return f;
    };
    Image image = BakePartTexture(gear.Shape(), gear.TextureFrame(), size, look);
    // The bake writes every texel, so the patches have to be painted after it.
    PaintCornerPatches(image, metal);
    return image;
}
}

namespace SceneGen
{
namespace
{
float Lighting(Vec3 n, float ambient, float shininess)
{
    Vec3 toLight = Normalize(-Layout::kLightTravel);
    Vec3 toViewer{0, -1, 0};
    Vec3 half = Normalize(toLight + toViewer);
    float diffuse = std::max(0.0f, Dot(n, toLight));
    float specular = shininess > 0 ? std::pow(std::max(0.0f, Dot(n, half)), shininess) : 0.0f;
    // Without shininess only ambient and diffuse remain: at ambient 0.22 a surface square to the
    // light reaches about 0.77.
    float light = ambient + (1.0f - ambient) * 0.7f * diffuse + 0.45f * specular;
    if (shininess > 0)
    {
        // Polished metal mirrors the room: brighter from above than below.
        Vec3 r = n * (2.0f * Dot(n, toViewer)) - toViewer;
        light *= 0.7f + 0.45f * Smoothstep(-0.3f, 0.7f, r.z);
    }
    return std::min(1.0f, light);
}
}

float ReliefLight(Vec2 gradient, float ambient, float shininess)
{
    // Height grows towards the viewer (-y); the x-z slope tilts the normal.
    Vec3 n = Normalize(Vec3{-gradient.x, -1.0f, -gradient.y});
    // A zero gradient gives a normal straight at the viewer, so flat ground is still lit at a
    // slant, with a diffuse term of about 0.82.
    return Lighting(n, ambient, shininess);
}

// Rows follow the profile by its arc length and columns go round the axis. The profile needs at
// least two points, since segments are read without a check.
Image BakeLatheLight(const std::vector<Vec2>& profile, int width, int height, float shininess, bool contactAtEnd)
{
    size_t n = profile.size();
    std::vector<float> along(n, 0.0f);
    for (size_t i = 1; i < n; ++i)
        along[i] = along[i - 1] + Length(profile[i] - profile[i - 1]);
    float total = std::max(along.back(), 1e-6f);
    // Normals (radial, y) at the profile points, averaged over the segments
    // that meet there.
    std::vector<Vec2> normals(n);
    for (size_t i = 0; i < n; ++i)
    {
        Vec2 sum{0, 0};
        for (size_t s : {i == 0 ? i : i - 1, i})
        {
            if (s + 1 >= n)
                continue;
            Vec2 t = profile[s + 1] - profile[s];
            // The order of the points decides which side is lit: a segment running towards +y gets
            // a normal pointing away from the axis, and one running outwards faces the viewer.
            sum = sum + Normalize(Vec2{t.y, -t.x});
        }
        normals[i] = Normalize(sum);
    }
    Image img(width, height);
    for (int y = 0; y < height; ++y)
    {
        float at = (y + 0.5f) / height * total;
        size_t s = 0;
        // Stopping at n - 2 keeps s + 1 a valid point for the last rows.
        while (s + 2 < n && along[s + 1] < at)
            ++s;
        float f = std::clamp((at - along[s]) / std::max(1e-6f, along[s + 1] - along[s]), 0.0f, 1.0f);
        Vec2 nr = Normalize(normals[s] + (normals[s + 1] - normals[s]) * f);
        for (int x = 0; x < width; ++x)
        {
            // The angle starts at +x and turns towards +z, so the column a quarter of the way
            // across faces up.
            float a = kTwoPi * (x + 0.5f) / width;
            Vec3 normal{nr.x * std::cos(a), nr.y, nr.x * std::sin(a)};
            float l = Lighting(normal, 0.22f, shininess);
            if (contactAtEnd)
                l *= 0.55f + 0.45f * Smoothstep(1.0f, 0.8f, at / total);
            img.At(x, y) = {l, l, l, 1};
        }
    }
    return img;
}
}
