// The case, the wall behind it, the pendulum and the occluder meshes.
#include "Clock/ClockBuilder.h"
#include "Clock/ClockContract.h"
#include "Clock/ClockLayout.h"
#include "Clock/PartTextures.h"

#include <algorithm>
#include <cmath>

namespace SceneGen
{
namespace
{
float Gauss(float x, float width)
{
    // Falls to 1/e, about 0.37, where x equals width, so width is not a standard deviation; at
    // twice the width about 0.02 is left. The sign of x does not matter, but width must not be
    // zero.
    return std::exp(-(x * x) / (width * width));
}

// Walnut veneer that tiles: grain lines along u with slow waves and pores.
Image BakeWalnut(int size)
{
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            // A small offset in v that bends the grain lines. The sine makes two whole waves over
            // u, so it meets itself at the left and right edges.
            float wave = 0.06f * std::sin(kTwoPi * u * 2 + 3.0f * Fbm(u * 4, v * 2, 71, 3, 4));
            // Sampled 24 times as densely across v as along u, which stretches the noise into long
            // streaks running along u.
            float grain = Fbm(u * 2, (v + wave) * 48, 73, 4, 2);
            float rings = 0.5f + 0.5f * std::sin((v + wave) * kTwoPi * 9 + grain * 6);
            float pores = Fbm(u * 64, v * 256, 79, 2, 64);
            Rgba dark = FromHex(0x2A160B), mid = FromHex(0x5C341A), light = FromHex(0x8A5630);
            // Grain below about 0.08 gives the pure dark tone and above about 0.85 the pure middle
            // one; the clamp keeps the mix from running past either colour.
            Rgba c = Mix(dark, mid, std::clamp(grain * 1.3f - 0.1f, 0.0f, 1.0f));
            c = Mix(c, light, 0.35f * rings * grain);
            c = c * (0.9f + 0.1f * pores);
            // Set after the colour arithmetic, so the texel is opaque whatever the mixing and
            // scaling did to alpha.
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}

// Brushed brass that tiles, graining along u.
Image BakeBrushedBrass(int size, uint32_t seed, Rgba tone)
{
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            // Taking off 0.5 centres the noise about zero, so the streaks lighten as well as
            // darken and the tone keeps its average brightness.
            float grain = Fbm(u * 2, v * 96, seed, 4, 2) - 0.5f;
            float cloud = Fbm(u * 4, v * 4, seed + 9, 3, 4) - 0.5f;
            Rgba c = tone * (1.0f + 0.18f * grain + 0.08f * cloud);
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}

// Dark green silk damask that tiles: a mirrored ornament over a fine weave.
Image BakeDamask(int size)
{
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            // Runs from 1 at the left edge to 0 in the middle and back to 1: u = 0.25 and u = 0.75
            // both give 0.5. The two side edges therefore match when the silk repeats.
            float du = std::fabs(u - 0.5f) * 2;  // mirrored about the centre line
            float petal = std::sin(kTwoPi * (v * 2 + 0.25f * std::cos(kTwoPi * du))) *
                          std::cos(kTwoPi * du * 1.5f + std::sin(kTwoPi * v) * 0.8f);
            // The second factor fades the ornament out between du 0.75 and 0.95, leaving plain
            // ground at the side edges where two repeats meet.
            float motif = Smoothstep(0.35f, 0.55f, petal) * (1.0f - Smoothstep(0.75f, 0.95f, du));
            // The product is near 1 just where both diagonal waves peak, as at u = 0.25, v = 0, so
            // the high threshold leaves small separate spots. At u = v = 0.25 one wave is zero and
            // there is none.
            float diamond = Smoothstep(0.8f, 0.9f, std::fabs(std::sin(kTwoPi * (u + v))) * std::fabs(std::sin(kTwoPi * (u - v))));
            float weave = 0.5f + 0.5f * std::sin(kTwoPi * x / 2.0f) * std::sin(kTwoPi * y / 2.0f);
            Rgba ground = FromHex(0x13211B), figure = FromHex(0x1C3026);
            // The larger of the two is taken, not their sum, so a spot lying on the ornament does
            // not push the mix past the figure colour.
            Rgba c = Mix(ground, figure, std::max(motif, 0.6f * diamond));
            c = c * (0.94f + 0.06f * weave + 0.08f * (Fbm(u * 8, v * 8, 91, 3, 8) - 0.5f));
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}

// The pendulum bob's face: turned brass with an engraved border and rosette.
Image BakeBob(int size, float radius)
{
    Image img(size, size);
    Metal m = Brass();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Texel centres become positions in the bob's own units with the origin at its centre.
            // Rows count downwards while y points up, hence the flipped sign.
            Vec2 p{(2 * (x + 0.5f) / size - 1) * radius, (1 - 2 * (y + 0.5f) / size) * radius};
            float r = Length(p);
            float a = std::atan2(p.y, p.x);
            float rings = std::sin(r * kTwoPi / 0.1f) * 0.5f;
            // The noise is sampled by radius alone, its second coordinate being fixed, so it forms
            // concentric bands like tool marks instead of blotches.
            float light = 1.0f + 0.04f * rings + 0.08f * (Fbm(r * 2, 1.5f, 101, 3) - 0.5f);
            float groove = 1.0f - 0.5f * Gauss(r - radius * 0.86f, 0.05f) - 0.4f * Gauss(r - radius * 0.8f, 0.03f);
            float petals = std::cos(a * 8) * 0.5f + 0.5f;
            // The dark line's radius swings with the angle between 1.3 and 2.2, reaching 2.2 at
            // angle 0 and 1.3 at 22.5 degrees, which draws an outline of eight lobes.
            float rosette = 1.0f - 0.35f * Gauss(r - (1.3f + 0.9f * petals), 0.06f);
            Rgba c = MetalColour(m, light * groove * rosette);
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}

// Light of the lens-shaped bob, face on: a dome lit from the upper left.
Image BakeBobLight(int size, float radius, float depth)
{
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Vec2 p{(2 * (x + 0.5f) / size - 1) * radius, (1 - 2 * (y + 0.5f) / size) * radius};
            // The image's corners lie outside the disc; holding r just inside the rim gives them
            // the rim's slope and keeps the root below away from values no cap has.
            float r = std::min(Length(p), radius * 0.999f);
            // Slope of a spherical cap of that depth over that radius.
            float sphere = (radius * radius + depth * depth) / (2 * depth);
            // For a radius of 6 and a depth of 0.9 the sphere's radius is 36.81 / 1.8 = 20.45, and
            // the slope at the rim about 0.31. Depth must not be zero.
            float slope = r / std::sqrt(std::max(1e-4f, sphere * sphere - r * r));
            // At the very centre there is no outward direction; a zero vector stands for level
            // ground and avoids dividing by zero.
            Vec2 dir = r > 1e-4f ? p * (1.0f / r) : Vec2{0, 0};
            // The lens is shallow; its polish makes the curvature read stronger.
            float l = ReliefLight(dir * (slope * 2.5f), 0.3f, 30.0f);
            img.At(x, y) = {l, l, l, 1};
        }
    return img;
}

// The wall must stay square, here 520 by 520: BakeWallLight derives one texel size from the width
// and uses it for the height too.
constexpr float kWallLeft = -260, kWallRight = 260, kWallBottom = -280, kWallTop = 240;

// Has to agree with the way BakeWallLight places its texels, left to right and top to bottom, or
// the baked shadow slips away from the clock. The point (0, 0) maps to about (0.5, 0.46).
Vec2 WallUv(Vec2 p)
{
    return {(p.x - kWallLeft) / (kWallRight - kWallLeft), (kWallTop - p.y) / (kWallTop - kWallBottom)};
}

// The wall's light: a soft pool of light about the clock and the clock's
// still shadow (the pendulum throws its own, moving one).
Image BakeWallLight(int size)
{
    using namespace Layout;
    Field cast(size, size);
    float texel = (kWallRight - kWallLeft) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Vec2 p{kWallLeft + (x + 0.5f) * texel, kWallTop - (y + 0.5f) * texel};
            // The bezel's front stands 14 cm off the wall, the back touches it.
            float far = Length(p - kShadowSlope * 14.0f) < kBezelOuterR ? 0.7f : 0.0f;
            float near = Length(p - kShadowSlope * 1.0f) < kCaseR ? 0.45f : 0.0f;
            // Where the two discs overlap the darker one counts, so the shadows do not add up.
            cast.At(x, y) = std::max(far, near);
        }
    // The blur widths are given in centimetres and turned into texels, so the softness on the wall
    // stays the same if the image size changes. At 512 texels, 3.2 cm is about 3.15 texels.
    Field soft = Blur(cast, 3.2f / texel, Edge::Clamp);
    Field contact = Blur(cast, 1.2f / texel, Edge::Clamp);
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Vec2 p{kWallLeft + (x + 0.5f) * texel, kWallTop - (y + 0.5f) * texel};
            Vec2 c = p - Vec2{-12.0f, 8.0f};
            // The light never falls below 0.2 before shading; 75 cm from the pool's centre it is
            // about 0.69, at 150 cm about 0.31.
            float pool = 0.2f + 0.8f * std::exp(-Dot(c, c) / (2 * 75.0f * 75.0f));
            float shade = 1.0f - std::max(soft.At(x, y), 0.7f * contact.At(x, y));
            float l = pool * shade;
            img.At(x, y) = {l, l, l, 1};
        }
    return img;
}

// Pairs of radius and depth from the inner edge over the crest to the outer edge; negative depth
// is towards the viewer. BakeDialLight casts the bezel's shadow from the same 1.6 crest height, so
// change both together.
std::vector<Vec2> BezelProfile()
{
    using namespace Layout;
    return {{25.65f, 0.1f},  {25.7f, -0.3f},  {26.2f, -0.85f}, {27.1f, -1.38f}, {28.2f, -1.6f},
            {29.3f, -1.45f}, {30.2f, -0.95f}, {30.8f, -0.25f}, {30.9f, 0.5f},   {30.75f, 0.9f}};
}

// Starts at a smaller radius than the bezel's last point and slightly in front of it, so the two
// surfaces overlap and no gap shows. It ends in a small bevel at the back, which stays open.
std::vector<Vec2> DrumProfile()
{
    using namespace Layout;
    return {{30.35f, 0.7f}, {kCaseR, 1.0f}, {kCaseR, kCaseBackY - 0.3f}, {kCaseR - 0.3f, kCaseBackY}};
}
}

// Mesh and light of a part are made from the same profile, because the second coordinate set finds
// its light by the position around and along that profile. Changing one alone would shift the
// shading.
void ClockBuilder::BuildCase()
{
    using namespace Layout;
    AddImage("Walnut.jpg", BakeWalnut(512), ImageFormat::Jpeg);
    AddImage("Korpus_light.png", BakeLatheLight(DrumProfile(), 256, 64, 12.0f, true), ImageFormat::PngGrey);
    AddImage("Bezel.jpg", BakeBrushedBrass(256, 111, FromHex(0xE8B966)), ImageFormat::Jpeg);
    AddImage("Bezel_light.png", BakeLatheLight(BezelProfile(), 512, 128, 60.0f, false), ImageFormat::PngGrey);
    AddMaterial("Korpus", {Map("Diffuse", "Walnut.jpg", 0, kAddressWrap), Map("Light", "Korpus_light.png", 1, kAddressWrap)});
    AddMaterial("Bezel", {Map("Diffuse", "Bezel.jpg", 0, kAddressWrap), Map("Light", "Bezel_light.png", 1, kAddressWrap)});

    NodeDef& node = AddNode("Korpus01", "", Mat4::Identity());
    {
        MeshBuilder wood("Korpus", kFvfTwoUv);
        AddLathe(wood, DrumProfile(), 160, {0, 0, 0}, [](Vertex& v, float around, float along) {
            // A whole number of repeats around the drum lets the veneer close at the seam; the
            // grain, which follows u, runs round the case.
            v.uv0 = {around * 12.0f, along * 0.7f};
            v.uv1 = {around, along};
        });
        node.meshes.push_back(wood.Take());
    }
    {
        MeshBuilder bezel("Bezel", kFvfTwoUv);
        AddLathe(bezel, BezelProfile(), 200, {0, 0, 0}, [](Vertex& v, float around, float along) {
            // The coordinates are swapped against the drum's: the brushing follows u and so runs
            // across the rim from inner to outer edge, with 16 whole repeats around.
            v.uv0 = {along * 0.5f, around * 16.0f};
            v.uv1 = {around, along};
        });
        node.meshes.push_back(bezel.Take());
    }
}

void ClockBuilder::BuildWall()
{
    using namespace Layout;
    AddImage("Wall.jpg", BakeDamask(512), ImageFormat::Jpeg);
    AddImage("Wall_light.png", BakeWallLight(512), ImageFormat::PngGrey);
    // The silk repeats and must wrap, while the light covers the wall once and is clamped so that
    // opposite edges do not bleed into each other.
    AddMaterial("Stena", {Map("Diffuse", "Wall.jpg", 0, kAddressWrap), Map("Light", "Wall_light.png", 1, kAddressClamp)});
    MeshBuilder mesh("Stena", kFvfTwoUv);
    const Vec3 front{0, -1, 0};
    // A grid rather than one quad keeps the texture coordinates well
    // conditioned across so large a surface.
    const int n = 8;
    std::vector<uint16_t> ids;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
        {
            Vec2 p{kWallLeft + (kWallRight - kWallLeft) * i / n, kWallTop - (kWallTop - kWallBottom) * j / n};
            Vertex v;
            v.position = {p.x, kWallY, p.y};
            v.normal = front;
            // One repeat of the silk spans 20 cm, so 26 fit across the wall. The minus sign makes
            // v grow downwards like the image rows.
            v.uv0 = {p.x / 20.0f, -p.y / 20.0f};
            v.uv1 = WallUv(p);
            ids.push_back(mesh.Add(v));
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            // Vertices were added row by row from the top, n + 1 to a row. For j = 1, i = 2 the
            // corners are 11, 12, 21 and 20, clockwise from the top left.
            int a = j * (n + 1) + i;
            mesh.Quad(ids[a], ids[a + 1], ids[a + n + 2], ids[a + n + 1], front);
        }
    NodeDef& node = AddNode("Stena01", "", Mat4::Identity());
    node.meshes.push_back(mesh.Take());
}

// Two nodes share the work: the parent carries the swing's keys at the suspension, and its child
// holds the meshes, modelled with the suspension at their origin and hanging towards negative z.
void ClockBuilder::BuildPendulum()
{
    using namespace Layout;
    // Dummy01 swings the pendulum about its suspension: one full swing per
    // 2666 2/3 ms of its keys, so the first 2666 ms of the keys (one second
    // of the clock at the program's speed) are one seamless cycle.
    NodeDef& dummy = AddNode(Contract::kPendulum, "", Mat4::Translation(kPendulumPivot.x, kPendulumY, kPendulumPivot.y));
    dummy.keys.clear();
    for (int t : KeyTimes(Contract::kLongSpanMs))
    {
        // The swing starts upright, reaches 4.2 degrees after a quarter of the period, about 667
        // ms, and passes upright again at about 1333 ms.
        float angle = DegToRad(4.2f) * std::sin(kTwoPi * t / (Contract::kCycleMs + 2.0f / 3.0f));
        // The rotation comes first in the product, so the pendulum turns about its suspension and
        // is then moved into place; the other order would swing it about the scene's origin.
        dummy.keys.push_back(
            {t, Mat4::RotationY(angle) * Mat4::Translation(kPendulumPivot.x, kPendulumY, kPendulumPivot.y)});
    }
    dummy.animStart = 0;
    dummy.animEnd = Contract::kLongSpanMs;

    // Shared by the profile's front point and the baked light, so the shading fits the dome that
    // is built.
    const float bobDepth = 0.9f;
    const std::vector<Vec2> bobProfile = {{0.0f, -bobDepth}, {2.0f, -0.83f}, {4.0f, -0.6f}, {5.5f, -0.32f},
                                          {6.2f, -0.12f},    {kBobR, 0.1f},  {6.35f, 0.35f}};
    AddImage("Rod.jpg", BakeBrushedBrass(64, 121, FromHex(0x9CA3AD)), ImageFormat::Jpeg);
    {
        Image rodLight(16, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 16; ++x)
            {
                float across = (x + 0.5f) / 16.0f, along = (y + 0.5f) / 256.0f;
                // Darkest at the top, 0.62 of full light, and full from 45 percent of the way
                // down; the edges get 0.8 of the middle, which makes the flat rod look rounded.
                float l = (0.62f + 0.38f * Smoothstep(0.0f, 0.45f, along)) * (0.8f + 0.2f * std::sin(across * kPi));
                rodLight.At(x, y) = {l, l, l, 1};
            }
        AddImage("Rod_light.png", std::move(rodLight), ImageFormat::PngGrey);
    }
    AddImage("Bob.jpg", BakeBob(512, kBobR), ImageFormat::Jpeg);
    AddImage("Bob_light.png", BakeBobLight(256, kBobR, bobDepth), ImageFormat::PngGrey);
    AddMaterial("Mayatnik_rod", {Map("Diffuse", "Rod.jpg", 0, kAddressWrap), Map("Light", "Rod_light.png", 1, kAddressClamp)});
    AddMaterial("Mayatnik_bob", {Map("Diffuse", "Bob.jpg", 0, kAddressClamp), Map("Light", "Bob_light.png", 1, kAddressClamp)});

    NodeDef& pendulum = AddNode("Mayatnik01", Contract::kPendulum, Mat4::Identity());
    {
        // The rod hangs from the suspension through the bottom of the case
        // down to the bob; a rating nut under the bob.
        MeshBuilder rod("Mayatnik_rod", kFvfTwoUv);
        const float top = 1.5f, bottom = -kBobDrop - kBobR - 2.6f;
        UvFn uv = [=](Vertex& v) {
            float along = (top - v.position.z) / (top - bottom);
            v.uv0 = {v.position.x / 0.9f + 0.5f, along * 8.0f};
            // The nut is wider than the 0.9 the mapping is made for: its edge at x = 0.75 would
            // give 1.33, so the light coordinate is clamped while the brass may wrap.
            v.uv1 = {std::clamp(v.position.x / 0.9f + 0.5f, 0.0f, 1.0f), along};
        };
        AddPrism(rod, {{-0.45f, bottom}, {0.45f, bottom}, {0.45f, top}, {-0.45f, top}}, -0.15f, 0.15f, false, uv, uv);
        // The nut reaches from 0.4 to 1.8 below the bob, and the rod's end sticks out another 0.8
        // beneath it.
        float nutTop = -kBobDrop - kBobR - 0.4f;
        AddPrism(rod, {{-0.75f, nutTop - 1.4f}, {0.75f, nutTop - 1.4f}, {0.75f, nutTop}, {-0.75f, nutTop}}, -0.45f, 0.45f,
                 false, uv, uv);
        pendulum.meshes.push_back(rod.Take());
    }
    {
        MeshBuilder bob("Mayatnik_bob", kFvfTwoUv);
        AddLathe(bob, bobProfile, 72, {0, 0, -kBobDrop}, [](Vertex& v, float, float) {
            // A flat projection from the front, measured from the bob's centre by undoing the
            // drop. It matches the layout of BakeBob and BakeBobLight, so one coordinate pair
            // serves both maps.
            Vec2 p{v.position.x / (2 * kBobR) + 0.5f, 0.5f - (v.position.z + kBobDrop) / (2 * kBobR)};
            v.uv0 = v.uv1 = p;
        });
        pendulum.meshes.push_back(bob.Take());
    }
}

void ClockBuilder::BuildOccluders()
{
    using namespace Layout;
    // Coarse stand-ins for the dial and the star disk; the clock removes
    // them from the scene after loading.
    Image grey(4, 4, {0.5f, 0.5f, 0.5f, 1.0f});
    AddImage("Occluder.png", std::move(grey), ImageFormat::PngGrey);
    AddMaterial("Occluder", {Map("Diffuse", "Occluder.png", 0, kAddressClamp)});
    UvFn uv = [](Vertex& v) { v.uv0 = v.uv1 = {0.5f, 0.5f}; };
    {
        MeshBuilder mesh("Occluder", kFvfOneUv);
        // An inner radius of zero turns the ring into a full disc.
        AddAnnulus(mesh, 0.0f, kGlobeR, 0.0f, 24, false, uv);
        NodeDef& node = AddNode("Globedisk01_occ", "", Mat4::Translation(0, kGlobeY + 0.6f, 0));
        node.meshes.push_back(mesh.Take());
    }
    {
        MeshBuilder mesh("Occluder", kFvfOneUv);
        AddAnnulus(mesh, kDialInnerR, kDialOuterR, 0.0f, 32, false, uv);
        // Larger y lies further from the viewer, so this puts the ring 0.05 behind the dial's back
        // and keeps the two surfaces from coinciding.
        NodeDef& node = AddNode("Ciferblat01_occ", "", Mat4::Translation(0, kDialY + kDialThickness + 0.05f, 0));
        node.meshes.push_back(mesh.Take());
    }
}
}
