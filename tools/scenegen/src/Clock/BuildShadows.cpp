// Shadows: soft grey sprites that the clock draws multiplying the picture
// twice over, so 0.5 grey leaves it as it is and darker grey darkens it.
//
// A shadow that turns with its caster hangs under a node displaced along the
// light, and turns about that node's axis: the offset between caster and
// shadow then stays fixed on the screen while both turn.
#include "Clock/ClockBuilder.h"
#include "Clock/ClockContract.h"
#include "Clock/ClockLayout.h"

#include <algorithm>
#include <cmath>

namespace SceneGen
{
Image BakeShadowSprite(const Shape2D& shape, const PlanarFrame& frame, int size, float blur, float strength)
{
    ShapeRaster raster = RasterizeShape(shape, frame, size, size, 2);
    float texel = 2 * frame.halfSize / size;
    Field soft = Blur(raster.coverage, blur / texel, Edge::Clamp);
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float g = 0.5f * (1.0f - strength * std::clamp(soft.At(x, y), 0.0f, 1.0f));
            img.At(x, y) = {g, g, g, 1};
        }
    return img;
}

namespace
{
// Columns x0 .. x0 + width of a picture.
Image Crop(const Image& in, int x0, int width)
{
    Image out(width, in.Height());
    for (int y = 0; y < in.Height(); ++y)
        for (int x = 0; x < width; ++x)
            out.At(x, y) = in.At(x0 + x, y);
    return out;
}

void Paste(Image& into, const Image& part, int x0, int y0)
{
    for (int y = 0; y < part.Height(); ++y)
        for (int x = 0; x < part.Width(); ++x)
            into.At(x0 + x, y0 + y) = part.At(x, y);
}

// A flat polygon at y = 0 facing the viewer, its texture coordinates mapped
// from the plane into the rectangle (u0, v0)..(u1, v1) of a sprite image.
MeshDef SpriteMesh(const std::string& material, const std::vector<Vec2>& outline, Vec2 lo, Vec2 hi, float u0, float v0,
                   float u1, float v1)
{
    MeshBuilder mesh(material, kFvfOneUv);
    UvFn uv = [=](Vertex& v) {
        float s = (v.position.x - lo.x) / (hi.x - lo.x), t = (hi.y - v.position.z) / (hi.y - lo.y);
        v.uv0 = v.uv1 = {u0 + (u1 - u0) * s, v0 + (v1 - v0) * t};
    };
    AddConvexFace(mesh, outline, 0.0f, {0, -1, 0}, uv);
    return mesh.Take();
}

std::vector<Vec2> Rect(Vec2 lo, Vec2 hi)
{
    return {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
}

MeshDef DiscSprite(const std::string& material, float radius, float u0, float v0, float u1, float v1)
{
    return SpriteMesh(material, Circle({0, 0}, radius, 48), {-radius, -radius}, {radius, radius}, u0, v0, u1, v1);
}
}

void ClockBuilder::BuildShadows()
{
    using namespace Layout;
    // Hands on the dial: the parent stands off along the light by a little
    // more than the hands' height, so that their shadows read beside them.
    const Vec2 handOffset = kShadowSlope * 1.6f;
    {
        Shape2D caps;
        caps.AddDisc({0, 0}, 1.45f);
        AddImage("Shadow_caps.png", BakeShadowSprite(caps, {{0, 0}, 2.4f}, 128, 0.35f, 0.5f), ImageFormat::PngGrey);
        AddMaterial("Shadowdisk", {Map("Diffuse", "Shadow_caps.png", 0, kAddressClamp)});
        NodeDef& node = AddNode("Shadowdisk02", "", Mat4::Translation(handOffset.x, kHandShadowY, handOffset.y));
        node.meshes.push_back(DiscSprite("Shadowdisk", 2.4f, 0, 0, 1, 1));
    }
    {
        // Three 256 x 1024 strips, each over x -4..4 and z -7.5..24.5 of its hand.
        const Vec2 lo{-4.0f, -7.5f}, hi{4.0f, 24.5f};
        const char* hands[] = {"Arrow_hour01", "Arrow_min01", "Arrow_sec01"};
        const float blur[] = {0.32f, 0.3f, 0.22f};
        Image atlas(768, 1024);
        for (int i = 0; i < 3; ++i)
        {
            Image square = BakeShadowSprite(m_handParts.at(hands[i]).Shape(), {{0, 0.5f * (lo.y + hi.y)}, 16.0f}, 1024,
                                            blur[i], 0.7f);
            Paste(atlas, Crop(square, 384, 256), 256 * i, 0);
        }
        AddImage("Shadow_hands.png", std::move(atlas), ImageFormat::PngGrey);
        AddMaterial("Shadow_hands", {Map("Diffuse", "Shadow_hands.png", 0, kAddressClamp)});
        for (int i = 0; i < 3; ++i)
        {
            NodeDef& node = AddNode(std::string(hands[i]) + "shadow", "Shadowdisk02", Mat4::Identity());
            node.meshes.push_back(SpriteMesh("Shadow_hands", Rect(lo, hi), lo, hi, i / 3.0f, 0, (i + 1) / 3.0f, 1));
        }
    }
    // The dial's inner edge on the movement, and the motion work under it.
    const Vec2 mechOffset = kShadowSlope * 3.0f;
    {
        const Vec2 extra = kShadowSlope * 3.0f;
        Shape2D ring;
        ring.AddArea([extra](Vec2 p) { return Length(p - extra) >= kDialInnerR; });
        const float r = 21.0f;
        AddImage("Shadow_dial.png", BakeShadowSprite(ring, {{0, 0}, r}, 512, 1.1f, 0.45f), ImageFormat::PngGrey);
        AddMaterial("Ciferblat_shad", {Map("Diffuse", "Shadow_dial.png", 0, kAddressClamp)});
        NodeDef& node = AddNode("Ciferblat_shad01", "", Mat4::Translation(mechOffset.x, kMechShadowY, mechOffset.y));
        node.meshes.push_back(DiscSprite("Ciferblat_shad", r, 0, 0, 1, 1));
    }
    {
        const char* wheels[] = {"Wheel_hourarrow01", "Wheel_minarrow01", "Wheel_secarrow01"};
        const char* shadows[] = {"Wheel_hour_shad01", "Wheel_minshad01", "Wheel_secshad01"};
        Image atlas(768, 256);
        float radius[3];
        for (int i = 0; i < 3; ++i)
        {
            Gear gear(m_gears.at(wheels[i]));
            radius[i] = gear.Form().TipRadius() + 0.9f;
            Paste(atlas, BakeShadowSprite(gear.Shape(), {{0, 0}, radius[i]}, 256, 0.4f, 0.45f), 256 * i, 0);
        }
        AddImage("Shadow_motionwork.png", std::move(atlas), ImageFormat::PngGrey);
        AddMaterial("Shadow_motionwork", {Map("Diffuse", "Shadow_motionwork.png", 0, kAddressClamp)});
        for (int i = 0; i < 3; ++i)
        {
            NodeDef& node = AddNode(shadows[i], "Ciferblat_shad01", Mat4::Identity());
            node.meshes.push_back(DiscSprite("Shadow_motionwork", radius[i], i / 3.0f, 0, (i + 1) / 3.0f, 1));
        }
    }
    {
        const Vec2 o = kShadowSlope * 1.5f;
        Shape2D post;
        post.AddDisc({0, 0}, 1.5f);
        AddImage("Shadow_post.png", BakeShadowSprite(post, {{0, 0}, 3.2f}, 128, 0.5f, 0.4f), ImageFormat::PngGrey);
        AddMaterial("Wheel_center02", {Map("Diffuse", "Shadow_post.png", 0, kAddressClamp)});
        NodeDef& node = AddNode("Wheel_center02", "", Mat4::Translation(o.x, kMechShadowY + 0.02f, o.y));
        node.meshes.push_back(DiscSprite("Wheel_center02", 3.2f, 0, 0, 1, 1));
    }
    // Two great wheels on the parts behind them; each shadow turns as its
    // wheel (the program gives it the wheel's speed through its number).
    for (auto [wheel, shadow, depth] : {std::tuple{"Wheel02", "Wheel_shad02", kTrainAY},
                                        std::tuple{"Wheel11", "Wheel_shad11", kTrainBY}})
    {
        const NodeDef* caster = m_scene.FindNode(wheel);
        Gear gear(m_gears.at(wheel));
        float radius = gear.Form().TipRadius() + 1.4f;
        std::string image = std::string("Shadow_") + wheel + ".png";
        AddImage(image, BakeShadowSprite(gear.Shape(), {{0, 0}, radius}, 512, 0.5f, 0.42f), ImageFormat::PngGrey);
        AddMaterial(shadow, {Map("Diffuse", image, 0, kAddressClamp)});
        Vec2 o = kShadowSlope * (kBackShadowY - depth);
        // Same turn as the caster's rest, moved along the light.
        Mat4 rest = caster->Rest() * Mat4::Translation(o.x, kBackShadowY - depth, o.y);
        NodeDef& node = AddNode(shadow, "", rest);
        node.meshes.push_back(DiscSprite(shadow, radius, 0, 0, 1, 1));
    }
    {
        // The pendulum on the wall, swinging with it.
        const Vec2 lo{-11.25f, -86.0f}, hi{11.25f, 4.0f};
        Shape2D pend;
        pend.AddConvex(Rect({-0.45f, -kBobDrop - kBobR - 2.6f}, {0.45f, 1.5f}));
        pend.AddDisc({0, -kBobDrop}, kBobR);
        pend.AddConvex(Rect({-0.75f, -kBobDrop - kBobR - 1.8f}, {0.75f, -kBobDrop - kBobR - 0.4f}));
        Image square = BakeShadowSprite(pend, {{0, 0.5f * (lo.y + hi.y)}, 45.0f}, 512, 0.9f, 0.5f);
        AddImage("Shadow_pendulum.png", Crop(square, 192, 128), ImageFormat::PngGrey);
        AddMaterial("Mayatnik_shad", {Map("Diffuse", "Shadow_pendulum.png", 0, kAddressClamp)});
        Vec2 o = kShadowSlope * (kWallY - kPendulumY);
        NodeDef& node =
            AddNode("Mayatnik_shad01", Contract::kPendulum, Mat4::Translation(o.x, kWallY - kPendulumY - 0.05f, o.y));
        node.meshes.push_back(SpriteMesh("Mayatnik_shad", Rect(lo, hi), lo, hi, 0, 0, 1, 1));
    }
}
}
