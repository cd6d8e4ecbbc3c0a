// The dial, its numerals and their glowing copies, and the hands.
#include "Clock/ClockBuilder.h"
#include "Clock/ClockLayout.h"
#include "Clock/PartTextures.h"
#include "Images/Font.h"
#include "Shapes/FlatPart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace SceneGen
{
namespace
{
const PlanarFrame kDialFrame{{0, 0}, Layout::kDialOuterR + 0.2f};

const char* const kRoman[12] = {"I", "II", "III", "IIII", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

// Numeral atlas: four columns and four rows of 256 x 128 cells.
constexpr int kAtlasW = 1024, kAtlasH = 512, kCellW = 256, kCellH = 128;
constexpr float kInkInCell = 84.0f;  // glyph height in texels inside a cell
constexpr float kNumeralInk = 3.3f;  // glyph height on the dial, cm

Vec2 CellOrigin(int index)
{
    return {static_cast<float>((index % 4) * kCellW), static_cast<float>((index / 4) * kCellH)};
}

float Gauss(float x, float width)
{
    return std::exp(-(x * x) / (width * width));
}

Image BakeDial(int size)
{
    using namespace Layout;
    Image img(size, size);
    const Rgba silver = FromHex(0xE4DFD2), ink = FromHex(0x15161C), brass = FromHex(0xD9B067);
    const float px = 2.0f * kDialFrame.halfSize / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Vec2 p = kDialFrame.ToLocal((x + 0.5f) / size, (y + 0.5f) / size);
            float r = Length(p);
            float theta = std::atan2(p.x, p.y);  // clockwise from twelve
            // Silvered ground with a fine circular graining and a faint
            // sunburst in the chapter ring.
            float grain = Fbm(p.x * 3.0f, p.y * 3.0f, 7, 3) - 0.5f;
            float rings = std::sin(r * kTwoPi / 0.07f) * 0.5f;
            float burst = std::sin(theta * 240.0f) * Smoothstep(19.0f, 20.0f, r) * (1 - Smoothstep(23.6f, 24.0f, r));
            float light = 1.0f + 0.05f * grain + 0.015f * rings + 0.02f * burst;
            Rgba c = silver * light;
            c.a = 1;
            // Printed lines: minute track, inner border.
            float line = 0.0f;
            auto circle = [&](float at, float width) { line = std::max(line, Gauss(r - at, width * 0.5f + px * 0.5f)); };
            circle(24.25f, 0.06f);
            circle(25.45f, 0.10f);
            circle(19.25f, 0.05f);
            circle(18.95f, 0.12f);
            // Minute ticks, bolder every five minutes, and a dot at each hour.
            float minute = theta / kTwoPi * 60.0f;
            float nearest = std::round(minute);
            float along = std::fabs(minute - nearest) * kTwoPi / 60.0f * r;  // cm from the tick's centre line
            bool five = static_cast<int>(nearest) % 5 == 0;
            float half = five ? 0.09f : 0.045f;
            if (r > 24.25f && r < 25.45f)
                line = std::max(line, 1.0f - Smoothstep(half, half + px, along));
            if (five)
            {
                Vec2 dot = Polar(24.85f, kPi / 2 - nearest / 60.0f * kTwoPi);
                line = std::max(line, 1.0f - Smoothstep(0.2f, 0.2f + px, Length(p - dot)));
            }
            c = Mix(c, ink, std::clamp(line, 0.0f, 1.0f));
            // Brass chamfer on the inner edge, shadowed rim under the bezel.
            float chamfer = 1.0f - Smoothstep(17.75f, 17.85f, r);
            c = Mix(c, brass * (0.8f + 0.4f * Smoothstep(17.5f, 17.7f, r)), chamfer);
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}

// Light of the dial: brighter towards the upper left, and the shadow the
// raised bezel casts on its upper-left edge.
Image BakeDialLight(int size)
{
    using namespace Layout;
    Shape2D bezel;
    bezel.AddArea([](Vec2 p) { return Length(p) > kDialOuterR - 0.3f; });
    // The bezel's crest stands 1.6 cm proud: its shadow falls that far along
    // the light, down and to the right.
    Vec2 shift = kShadowSlope * 1.6f;
    Shape2D shifted;
    shifted.AddArea([shift](Vec2 p) { return Length(p - shift) > kDialOuterR - 0.3f; });
    ShapeRaster cast = RasterizeShape(shifted, kDialFrame, size, size, 1);
    Field shadow = Blur(cast.coverage, 0.45f / (2 * kDialFrame.halfSize / size), Edge::Clamp);
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Vec2 p = kDialFrame.ToLocal((x + 0.5f) / size, (y + 0.5f) / size);
            float gradient = 0.86f + 0.14f * std::clamp((-p.x + p.y) / (2 * kDialOuterR) + 0.5f, 0.0f, 1.0f);
            float l = gradient * (1.0f - 0.5f * shadow.At(x, y));
            img.At(x, y) = {l, l, l, 1};
        }
    return img;
}

// The glint that sweeps over the numerals: dark blued steel with one bright
// diagonal band per texture repeat (it tiles).
Image BakeSheen(int size)
{
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float band = v + u;
            band -= std::floor(band);
            float glint = Gauss(band - 0.5f, 0.05f) + 0.35f * Gauss(band - 0.5f, 0.16f);
            float grain = Fbm(u * 16, v * 16, 21, 3, 16) - 0.5f;
            Rgba base = FromHex(0x141A2E);
            Rgba bright = FromHex(0x9DB4E8);
            Rgba c = Mix(base, bright, std::clamp(glint * 0.85f + 0.05f * grain, 0.0f, 1.0f));
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}

// Embers behind the glowing numerals (it tiles).
Image BakeGlow(int size)
{
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float n = Fbm(u * 4, v * 4, 33, 5, 4);
            float heat = std::clamp((n - 0.25f) * 1.8f, 0.0f, 1.0f);
            Rgba c = Mix(FromHex(0x250A02), FromHex(0xC8741E), heat);
            c = Mix(c, FromHex(0xFFD27A), std::clamp((heat - 0.85f) * 3.0f, 0.0f, 1.0f));
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}

struct NumeralAtlases
{
    Image crisp, glow;
};

NumeralAtlases BakeNumeralAtlases(const std::string& font)
{
    Field ink(kAtlasW, kAtlasH);
    for (int i = 0; i < 12; ++i)
    {
        TextRaster t = RenderText(font, kRoman[i], 120, 2);
        Vec2 o = CellOrigin(i);
        StampCentred(ink, t.coverage, o.x + kCellW * 0.5f, o.y + kCellH * 0.5f, kInkInCell);
    }
    Field halo = Blur(ink, 7.0f, Edge::Clamp);
    NumeralAtlases a{Image(kAtlasW, kAtlasH), Image(kAtlasW, kAtlasH)};
    for (int y = 0; y < kAtlasH; ++y)
        for (int x = 0; x < kAtlasW; ++x)
        {
            a.crisp.At(x, y) = {1, 1, 1, ink.At(x, y)};
            float g = std::clamp(halo.At(x, y) * 1.7f + ink.At(x, y) * 0.4f, 0.0f, 1.0f);
            a.glow.At(x, y) = {1, 1, 1, g};
        }
    return a;
}

// A numeral quad: centred on the dial radius at hour k (1..12), its glyph
// upright when read from outside the dial.
MeshDef NumeralMesh(const std::string& material, int hour, float y)
{
    using namespace Layout;
    float theta = hour * kTwoPi / 12.0f;  // clockwise from twelve
    Vec2 up{std::sin(theta), std::cos(theta)};
    Vec2 right{std::cos(theta), -std::sin(theta)};
    Vec2 centre = up * kNumeralR;
    float h = kNumeralInk * kCellH / kInkInCell, w = h * kCellW / kCellH;
    Vec2 o = CellOrigin(hour - 1);
    MeshBuilder mesh(material, kFvfTwoUv);
    const Vec3 front{0, -1, 0};
    uint16_t ids[4];
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // (across, up)
    for (int i = 0; i < 4; ++i)
    {
        Vec2 p = centre + right * (corners[i][0] * w * 0.5f) + up * (corners[i][1] * h * 0.5f);
        Vertex v;
        v.position = {p.x, y, p.y};
        v.normal = front;
        v.uv0 = {(o.x + (corners[i][0] * 0.5f + 0.5f) * kCellW) / kAtlasW,
                 (o.y + (0.5f - corners[i][1] * 0.5f) * kCellH) / kAtlasH};
        v.uv1 = kDialFrame.ToUv(p);
        ids[i] = mesh.Add(v);
    }
    mesh.Quad(ids[0], ids[1], ids[2], ids[3], front);
    return mesh.Take();
}

struct HandDesign
{
    const char* name;
    float y, thickness;
    float length, tail;
    float shaftHub, shaftTip;  // half widths
    float moonAt, moonInner, moonOuter;
    float lanceBase;           // half width where the lance starts
    float collet;
    float pipeR, pipeBack;     // pipe down to its wheel
    Metal metal;
};

FlatPart HandShape(const HandDesign& d)
{
    FlatPart part;
    part.AddDisc({0, 0}, d.collet);
    float shaftEnd = d.moonAt > 0 ? d.moonAt - d.moonOuter + 0.1f : d.length;
    part.AddConvex(TaperedBar({0, 0}, {0, shaftEnd}, d.shaftHub, d.shaftTip));
    if (d.moonAt > 0)
    {
        part.AddRing({0, d.moonAt}, d.moonInner, d.moonOuter);
        float lance = d.moonAt + d.moonOuter - 0.1f;
        part.AddConvex({{-d.lanceBase, lance}, {d.lanceBase, lance}, {0.0f, d.length}});
        // A short neck between moon and lance.
        part.AddConvex(TaperedBar({0, d.moonAt + d.moonInner - 0.05f}, {0, lance + 0.2f}, d.shaftTip, d.shaftTip));
    }
    // Tail with a counterweight.
    part.AddConvex(TaperedBar({0, 0}, {0, -d.tail}, d.shaftHub, d.shaftHub * 0.8f));
    if (d.moonAt > 0)
        part.AddDisc({0, -d.tail}, d.shaftHub * 1.5f);
    else
        part.AddRing({0, -d.tail}, d.shaftHub * 1.6f, d.shaftHub * 3.4f);
    return part;
}
}

void ClockBuilder::BuildDial()
{
    using namespace Layout;
    AddImage("Ciferblat.jpg", BakeDial(1024), ImageFormat::Jpeg);
    AddImage("Ciferblat_light.png", BakeDialLight(512), ImageFormat::PngGrey);
    AddMaterial("Ciferblat", {Map("Diffuse", "Ciferblat.jpg", 0, kAddressClamp),
                              Map("Light", "Ciferblat_light.png", 1, kAddressClamp)});
    MeshBuilder mesh("Ciferblat", kFvfTwoUv);
    UvFn uv = [](Vertex& v) { v.uv0 = v.uv1 = kDialFrame.ToUv({v.position.x, v.position.z}); };
    AddAnnulus(mesh, kDialInnerR, kDialOuterR, kDialY, 256, false, uv);
    AddWall(mesh, Circle({0, 0}, kDialInnerR, 256), kDialY, kDialY + kDialThickness, true, uv);
    NodeDef& node = AddNode("Ciferblat01", "", Mat4::Identity());
    node.meshes.push_back(mesh.Take());
}

void ClockBuilder::BuildNumerals()
{
    using namespace Layout;
    NumeralAtlases atlases = BakeNumeralAtlases(FontPath("DejaVuSerifCondensed.ttf"));
    AddImage("Cifra_sheen.jpg", BakeSheen(256), ImageFormat::Jpeg);
    AddImage("Cifra_alpha.png", std::move(atlases.crisp), ImageFormat::PngRgba);
    AddImage("Cifra_glow.jpg", BakeGlow(256), ImageFormat::Jpeg);
    AddImage("Cifra_glow_alpha.png", std::move(atlases.glow), ImageFormat::PngRgba);
    // The first map of each numeral material is the plain diffuse map that
    // the clock scrolls; it samples the dial-wide coordinates (set 1), so the
    // glint sweeps across the whole dial. The alpha map cuts the glyph from
    // the atlas (set 0).
    MaterialDef& plain = AddMaterial("Cifra", {Map("Diffuse", "Cifra_sheen.jpg", 1, kAddressWrap),
                                               Map("Alpha", "Cifra_alpha.png", 0, kAddressClamp)});
    plain.alphaRef = 8;
    // The numerals sort with the shadows by the distance of their node: the
    // nodes sit behind the dial so that shadows crossing a numeral are drawn
    // after it.
    const float nodeDepth = 0.5f;
    for (int hour = 1; hour <= 12; ++hour)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Cifra%02d", hour);
        NodeDef& node = AddNode(name, "", Mat4::Translation(0, nodeDepth, 0));
        node.meshes.push_back(NumeralMesh("Cifra", hour, kNumeralY - nodeDepth));
    }
    for (int hour = 1; hour <= 12; ++hour)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Cifra_glow%02d", hour);
        // One material each: the clock sets each glow's alpha on its own map.
        MaterialDef& glow = AddMaterial(name, {Map("Diffuse", "Cifra_glow.jpg", 1, kAddressWrap),
                                               Map("Alpha", "Cifra_glow_alpha.png", 0, kAddressClamp)});
        glow.alphaRef = 1;
        NodeDef& node = AddNode(name, "", Mat4::Translation(0, nodeDepth, 0));
        node.meshes.push_back(NumeralMesh(name, hour, kGlowY - nodeDepth));
    }
}

void ClockBuilder::BuildHands()
{
    using namespace Layout;
    const HandDesign designs[] = {
        {"Arrow_hour01", kHourHandY, 0.16f, 15.6f, 2.6f, 0.5f, 0.26f, 10.4f, 0.95f, 1.6f, 0.55f, 1.5f, kHourPipeR,
         kHourWheelY, BluedSteel()},
        {"Arrow_min01", kMinuteHandY, 0.14f, 23.4f, 3.2f, 0.42f, 0.2f, 18.2f, 0.78f, 1.3f, 0.42f, 1.25f, kMinutePipeR,
         kMinuteWheelY, BluedSteel()},
        {"Arrow_sec01", kSecondHandY, 0.10f, 24.4f, 6.4f, 0.15f, 0.06f, 0.0f, 0.0f, 0.0f, 0.0f, 0.8f, kSecondPipeR,
         kSecondWheelY, PaleBrass()},
    };
    uint32_t seed = 61;
    for (const HandDesign& d : designs)
    {
        FlatPart part = HandShape(d);
        m_handParts[d.name] = part;
        PlanarFrame frame = part.Frame(0.4f);
        PartLook look;
        look.metal = d.metal;
        look.finish = Finish::Polished;
        look.chamfer = d.thickness * 0.9f;
        look.seed = seed++;
        // A polished ridge along the hand.
        look.detail = [](Vec2 p) { return 1.0f + 0.35f * Gauss(p.x, 0.07f) * (std::fabs(p.y) > 1.6f ? 1.0f : 0.0f); };
        Image tex = BakePartTexture(part.Shape(), frame, 512, look);
        PaintCornerPatches(tex, d.metal);
        std::string image = std::string(d.name) + ".jpg";
        AddImage(image, std::move(tex), ImageFormat::Jpeg);
        AddMaterial(d.name, {Map("Diffuse", image, 0, kAddressClamp)});

        MeshBuilder mesh(d.name, kFvfOneUv);
        UvFn face = [frame](Vertex& v) { v.uv0 = v.uv1 = frame.ToUv({v.position.x, v.position.z}); };
        float t = d.thickness;
        UvFn wall = [t](Vertex& v) {
            using L = GearUvLayout;
            v.uv0 = v.uv1 = {0.5f * (L::kSideU0 + L::kSideU1),
                             L::kSideV0 + (L::kSideV1 - L::kSideV0) * std::clamp(v.position.y / t, 0.0f, 1.0f)};
        };
        part.AddToMesh(mesh, t, face, wall);
        // The pipe from the hand back to its wheel behind the dial.
        float back = d.pipeBack - d.y;
        AddLathe(mesh, {{d.pipeR, t}, {d.pipeR, back}}, 24, {0, 0, 0}, [frame](Vertex& v, float, float) {
            v.uv0 = v.uv1 = frame.ToUv({v.position.x * 0.5f, v.position.z * 0.5f});
        });
        if (d.moonAt == 0)
        {
            // The seconds hand carries the domed cap that covers the centre.
            AddLathe(mesh, {{0, -0.42f}, {0.3f, -0.4f}, {0.55f, -0.28f}, {0.72f, -0.1f}, {0.75f, 0.0f}}, 32, {0, 0, 0},
                     [frame](Vertex& v, float, float) { v.uv0 = v.uv1 = frame.ToUv({v.position.x, v.position.z}); });
        }
        NodeDef& node = AddNode(d.name, "", Mat4::Translation(0, d.y, 0));
        node.meshes.push_back(mesh.Take());
    }
}
}
