// The movement: the three wheel trains, the motion work under the hands, the
// escapement, the centre post, the bridges and the star disk behind.
//
// Index of this file:
//   wheel helpers
//   trains
//   motion work
//   escapement
//   baked tiles
//   centre post, bridges and star disk
#include "Clock/ClockBuilder.h"
#include "Clock/ClockContract.h"
#include "Clock/ClockLayout.h"
#include "Clock/PartTextures.h"
#include "Images/Font.h"
#include "Shapes/FlatPart.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace SceneGen
{
// ---------------------------------------------------------------- wheel helpers

namespace
{
// Sizes derived here follow from the arguments alone, so callers that change the tooth form or
// other fields afterwards keep the spoke widths worked out first. Module 0.5 gives a thickness of
// 0.45 and an arbor radius of 0.3; module 0.28 would give an arbor of 0.168, which the clamp
// raises to 0.18.
GearForm Wheel(int teeth, float module, int spokes, SpokeStyle style, float rim, float hub)
{
    GearForm s;
    s.teeth = teeth;
    s.module = module;
    s.spokes = spokes;
    s.spokeStyle = style;
    s.rimWidth = rim;
    s.hubRadius = hub;
    // Asked for only after teeth, module and rim width are set, because it takes no arguments and
    // works from the form itself.
    float r = s.RimInnerRadius();
    s.spokeWidthHub = std::clamp(r * 0.16f, 0.35f, 1.3f);
    s.spokeWidthRim = s.spokeWidthHub * 0.6f;
    s.spokeSweep = style == SpokeStyle::Curved ? 0.55f : 0.0f;
    s.thickness = std::clamp(module * 0.9f, 0.25f, 0.5f);
    s.arborRadius = std::clamp(module * 0.6f, 0.18f, 0.34f);
    s.colletRadius = hub * 0.78f;
    return s;
}

// Degrees run from the x axis in the plan, so 0 moves along +x. The plan's second coordinate
// becomes world z when a node is placed.
Vec2 Toward(Vec2 from, float distance, float degrees)
{
    return from + Polar(distance, DegToRad(degrees));
}

// A wheel is held as a plan first, because its phase depends on its driver and its arbor length on
// the other wheels; the Gear for the scene is built once both are known.
struct WheelPlan
{
    // Also names the node, mesh and material, and the image with .jpg added, so it must be unique
    // in the scene.
    const char* name;
    GearForm form;
    Vec2 centre;
    // Depth of the wheel; larger values lie further back, towards kBridgeY.
    float y;
    Metal metal;
    int textureSize;
    // Rest rotation about the arbor in radians. For a driven wheel the starting value is
    // overwritten by the meshing step.
    float phase;
};
}

// Driver first, driven second. Wheel08 must drive Wheel05 before Wheel05 drives Wheel03, otherwise
// Wheel03 would be fitted to a phase that changes afterwards. The list is built on the first call
// and the reference stays valid until the program ends.
const std::vector<std::pair<std::string, std::string>>& MeshingPairs()
{
    // In the order the phases are worked out: a driven wheel is placed after
    // its driver.
    static const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Wheel02", "Wheel06"}, {"Wheel02", "Wheel07"}, {"Wheel12", "Wheel04"}, {"Wheel12", "Wheel09"},
        {"Wheel12", "Wheel10"}, {"Wheel12", "Wheel11"}, {"Wheel08", "Wheel05"}, {"Wheel05", "Wheel03"},
    };
    return pairs;
}

// Wheels paired here sit at the same plan centre at different depths, so they must turn at one
// speed. Sharing an arbor does not tie their phases: Wheel08 starts at 0.3 while Wheel04 takes its
// phase from Wheel12.
const std::vector<std::pair<std::string, std::string>>& SharedArbors()
{
    static const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Wheel04", "Wheel08"},
        {"Wheel07", "Wheel_small01"},
    };
    return pairs;
}

// ---------------------------------------------------------------- trains

void ClockBuilder::AddWheel(const std::string& name, const Gear& gear, const Metal& metal, int textureSize,
                            const std::string& parent, const Mat4& rest, uint32_t seed)
{
    // Image, material and node all derive from the one name, and the diffuse map refers to the
    // image by it, so these strings must stay in step.
    std::string image = name + ".jpg";
    AddImage(image, BakeWheelTexture(gear, metal, textureSize, seed), ImageFormat::Jpeg);
    AddMaterial(name, {Map("Diffuse", image, 0, kAddressClamp)});
    NodeDef& node = AddNode(name, parent, rest);
    node.meshes.push_back(gear.BuildMesh(name));
    // Keeps the final form, after any arbor changes, under the node's name.
    m_gears[name] = gear.Form();
}

void ClockBuilder::BuildTrains()
{
    using namespace Layout;
    // Train A (module 0.5): 02 meshes with 06 and 07. Train B (module 0.45):
    // 12 with 04, 09, 10 and 11. Train C (module 0.4): 05 with 08 and 03.
    // 04 and 08 share an arbor, so B and C turn together. The tooth counts
    // follow the control file's speeds: |speed| x teeth is the same for both
    // wheels of a mesh (3.36 in train A, 4.2 in B, 8 in C).
    const Vec2 p2{2.0f, -13.8f};
    // Centre distances are half the module times the sum of the teeth: 0.25 x (48 + 28) = 19 for
    // Wheel06 and 0.25 x (48 + 42) = 22.5 for Wheel07. Changing a tooth count or module means
    // changing the distance too, or the teeth overlap or part.
    const Vec2 p6 = Toward(p2, 19.0f, 150.0f), p7 = Toward(p2, 22.5f, 60.0f);
    const Vec2 p8{-8.0f, 6.0f};
    // Train B works the same way: 0.225 x (20 + 21) = 9.225, and 0.225 x (20 + 42) = 13.95 for
    // Wheel11.
    const Vec2 p12 = Toward(p8, 9.225f, 0.0f);
    const Vec2 p9 = Toward(p12, 9.225f, 110.0f), p10 = Toward(p12, 9.225f, 35.0f);
    const Vec2 p11 = Toward(p12, 13.95f, -50.0f);
    // Train C starts from p8, the arbor shared with train B: 0.2 x (40 + 10) = 10, then 0.2 x (10
    // + 32) = 8.4 on to Wheel03.
    const Vec2 p5 = Toward(p8, 10.0f, -100.0f);
    const Vec2 p3 = Toward(p5, 8.4f, 300.0f);
    const Vec2 p1{9.5f, -11.0f};

    // The phases given for Wheel02, Wheel12 and Wheel08 are kept, since they begin their chains.
    // Every wheel named in MeshingPairs must be in this list before the phases are worked out.
    std::vector<WheelPlan> plans = {
        {"Wheel02", Wheel(48, 0.5f, 6, SpokeStyle::Curved, 1.0f, 1.8f), p2, kTrainAY, Brass(), 512, 0.0f},
        {"Wheel06", Wheel(28, 0.5f, 5, SpokeStyle::Curved, 0.8f, 1.3f), p6, kTrainAY, PaleBrass(), 512, 0.0f},
        {"Wheel07", Wheel(42, 0.5f, 5, SpokeStyle::Straight, 0.9f, 1.6f), p7, kTrainAY, Brass(), 512, 0.0f},
        {"Wheel12", Wheel(20, 0.45f, 4, SpokeStyle::Straight, 0.6f, 1.1f), p12, kTrainBY, Steel(), 256, 0.15f},
        {"Wheel04", Wheel(21, 0.45f, 4, SpokeStyle::Curved, 0.6f, 1.1f), p8, kTrainBY, PaleBrass(), 256, 0.0f},
        {"Wheel09", Wheel(21, 0.45f, 5, SpokeStyle::Curved, 0.6f, 1.1f), p9, kTrainBY, Brass(), 256, 0.0f},
        {"Wheel10", Wheel(21, 0.45f, 4, SpokeStyle::Straight, 0.6f, 1.1f), p10, kTrainBY, PaleBrass(), 256, 0.0f},
        {"Wheel11", Wheel(42, 0.45f, 6, SpokeStyle::Curved, 0.9f, 1.5f), p11, kTrainBY, Brass(), 512, 0.0f},
        {"Wheel08", Wheel(40, 0.4f, 5, SpokeStyle::Curved, 0.8f, 1.4f), p8, kTrainCY, Brass(), 512, 0.3f},
        {"Wheel05", Wheel(10, 0.4f, 0, SpokeStyle::Solid, 0.0f, 0.9f), p5, kTrainCY, Steel(), 256, 0.0f},
        {"Wheel03", Wheel(32, 0.4f, 4, SpokeStyle::Curved, 0.7f, 1.2f), p3, kTrainCY, PaleBrass(), 512, 0.0f},
    };
    // The name must exist in plans, as the search result is dereferenced directly. The reference
    // lasts only until plans grows, so it is used within one mesh step and not kept.
    auto find = [&](const char* name) -> WheelPlan& {
        return *std::find_if(plans.begin(), plans.end(), [&](const WheelPlan& p) { return std::string(p.name) == name; });
    };
    auto mesh = [&](const char* driver, const char* driven) {
        WheelPlan& a = find(driver);
        WheelPlan& b = find(driven);
        // Stores the driven phase back in the plan, where a later pair can read it as the driver's
        // phase.
        b.phase = MeshingPhase(Gear(a.form), a.centre, a.phase, Gear(b.form), b.centre);
    };
    for (const auto& [driver, driven] : MeshingPairs())
        mesh(driver.c_str(), driven.c_str());

    GearForm ratchet = Wheel(30, 0.3f, 3, SpokeStyle::Curved, 0.55f, 0.9f);
    ratchet.form = ToothForm::Ratchet;
    // The ratchet and the small wheel mesh with nothing here, so they join after the phases are
    // set but before the arbor pass, which must see all the wheels.
    plans.push_back({"Wheel01", ratchet, p1, kRatchetY, Steel(), 256, 0.0f});
    GearForm small = Wheel(16, 0.5f, 4, SpokeStyle::Straight, 0.5f, 1.0f);
    plans.push_back({Contract::kSmallWheel, small, p7, kSmallWheelY, PaleBrass(), 256, 0.0f});

    // Arbors run back to the bridges unless a deeper wheel is in the way.
    for (WheelPlan& plan : plans)
    {
        // Full length from the wheel's back face to the bridge; the loop below can only shorten
        // it.
        float back = kBridgeY - plan.y - plan.form.thickness;
        for (const WheelPlan& other : plans)
        {
            if (other.y <= plan.y + 0.01f)
                continue;
            // A deeper wheel on the same centre is no obstacle, as the arbor runs through it.
            bool sameArbor = Length(other.centre - plan.centre) < 0.01f;
            // The arbor is blocked when it comes within 0.2 of another wheel's tip circle. It then
            // stops 0.15 short of that wheel's front, and the nearest such wheel decides.
            if (!sameArbor && Length(other.centre - plan.centre) < other.form.TipRadius() + plan.form.arborRadius + 0.2f)
                back = std::min(back, other.y - plan.y - plan.form.thickness - 0.15f);
        }
        // Keeps a stub of at least 0.3 even where a blocking wheel lies very close behind.
        plan.form.arborBack = std::max(0.3f, back);
        // Only arbors that reach the bridge are recorded, and BuildBridges puts a pad and jewel at
        // each recorded centre. Wheels on one arbor are entered under their own names with the
        // same centre.
        if (plan.form.arborBack >= kBridgeY - plan.y - plan.form.thickness - 0.01f)
            m_arbors[plan.name] = plan.centre;
    }
    // Seeds follow the order of plans, 11 for the first wheel and 23 for the last, so inserting a
    // wheel changes the texture seed of those after it.
    uint32_t seed = 11;
    for (const WheelPlan& plan : plans)
    {
        // Rotation comes first, so the wheel turns about its own centre and is then moved into
        // place. The other order would swing it round the clock's centre.
        Mat4 rest = Mat4::RotationY(plan.phase) * Mat4::Translation(plan.centre.x, plan.y, plan.centre.y);
        AddWheel(plan.name, Gear(plan.form), plan.metal, plan.textureSize, "", rest, seed++);
    }
}

// ---------------------------------------------------------------- motion work

void ClockBuilder::BuildMotionWork()
{
    using namespace Layout;
    // The wheels that carry the hands sit on the centre post behind the dial
    // and turn with their hands (the program moves them as hands).
    struct Hub
    {
        const char* name;
        GearForm form;
        float y;
        Metal metal;
    };
    // The bore equals the pipe radius and the arbor is zero, which leaves the wheel open for the
    // pipe. The collet at pipe + 0.35 stays inside the hub at pipe + 0.55.
    auto hub = [](int teeth, float module, int spokes, SpokeStyle style, float pipe) {
        GearForm s = Wheel(teeth, module, spokes, style, 0.55f, pipe + 0.55f);
        s.boreRadius = pipe;
        s.arborRadius = 0.0f;
        s.colletRadius = pipe + 0.35f;
        s.thickness = 0.3f;
        return s;
    };
    // Front to back they grow, so each shows around the one before it.
    const Hub hubs[] = {
        {"Wheel_hourarrow01", hub(30, 0.28f, 4, SpokeStyle::Curved, kHourPipeR), kHourWheelY, Brass()},
        {"Wheel_minarrow01", hub(40, 0.29f, 5, SpokeStyle::Curved, kMinutePipeR), kMinuteWheelY, PaleBrass()},
        {"Wheel_secarrow01", hub(54, 0.28f, 6, SpokeStyle::Straight, kSecondPipeR), kSecondWheelY, Steel()},
    };
    uint32_t seed = 3;
    for (const Hub& h : hubs)
        AddWheel(h.name, Gear(h.form), h.metal, 512, "", Mat4::Translation(0, h.y, 0), seed++);
}

// ---------------------------------------------------------------- escapement

void ClockBuilder::BuildEscapement()
{
    using namespace Layout;
    // The escapement node steps 2 pi / 7 once a second; the escape wheel under
    // it eases through each step (its keys start a step behind and catch up),
    // and the anchor rocks with the pendulum.
    AddNode(Contract::kEscapement, "", Mat4::Translation(kEscapeCentre.x, kEscapeWheelY, kEscapeCentre.y));

    // With 21 teeth, a step of 2 pi / 7 moves the wheel exactly three teeth, so the teeth rest in
    // the same places after each step. Another count should stay a multiple of 7.
    GearForm esc = Wheel(21, 0.4f, 6, SpokeStyle::Straight, 0.45f, 0.9f);
    esc.form = ToothForm::Escape;
    esc.spokeWidthHub = 0.34f;
    esc.spokeWidthRim = 0.24f;
    esc.thickness = 0.25f;
    esc.arborRadius = 0.22f;
    esc.arborBack = 1.0f;
    esc.colletRadius = 0.7f;
    Gear escape(esc);
    AddWheel(Contract::kEscapeWheelNode, escape, Steel(), 512, Contract::kEscapement, Mat4::Identity(), 41);
    {
        // Relies on AddWheel having just appended the wheel's node. Adding another node between
        // the two would put these keys on the wrong one.
        NodeDef& node = m_scene.nodes.back();
        node.keys.clear();
        for (int t : KeyTimes(Contract::kCycleMs))
        {
            float real = t / (Contract::kAnimationSpeed * 1000.0f);  // seconds of the clock
            // The move takes the first 0.28 s of each real second. The cubic ease starts fast and
            // slows: halfway through the time, 1 - 0.5^3 = 0.875 of the step is done.
            float u = std::clamp(real / 0.28f, 0.0f, 1.0f);
            float ease = 1.0f - (1.0f - u) * (1.0f - u) * (1.0f - u);
            // A small recoil after the drop.
            float recoil = real > 0.28f ? 0.035f * std::exp(-(real - 0.28f) * 14.0f) * std::sin((real - 0.28f) * 40.0f) : 0.0f;
            // At the start the angle is minus one step, which cancels the jump the parent has just
            // made, and it rises to 0. The recoil begins at sin 0, so it joins without a jump, and
            // stays under 3.5% of a step.
            float angle = -Contract::kEscapementStep * (1.0f - ease) - recoil * Contract::kEscapementStep;
            // Removes the last trace of recoil, so the cycle ends at exactly 0. The next one then
            // starts in the same position: one more parent step less one step here.
            if (t == Contract::kCycleMs)
                angle = 0.0f;
            node.keys.push_back({t, Mat4::RotationY(angle)});
        }
        node.animStart = 0;
        node.animEnd = Contract::kCycleMs;
    }

    // The anchor: a hub, two arms down to the pallets at the wheel's tips,
    // and a short finial.
    FlatPart anchor;
    // The anchor is drawn about its own pivot, so the wheel centre is expressed relative to it.
    Vec2 toWheel = kEscapeCentre - kAnchorPivot;
    float reach = escape.Form().TipRadius() + 0.12f;
    // The pallets stand 38 degrees either side of the wheel's 90 degree line. Those 76 degrees are
    // about 4.4 tooth pitches of 17.14 degrees, so the two pallets meet the teeth at different
    // points of the pitch.
    Vec2 palletL = toWheel + Polar(reach, DegToRad(128.0f));
    Vec2 palletR = toWheel + Polar(reach, DegToRad(52.0f));
    anchor.AddDisc({0, 0}, 0.95f);
    for (Vec2 pallet : {palletL, palletR})
    {
        // The elbow lies slightly above the pivot and at 80% of the pallet's sideways distance, so
        // each arm goes outwards before it bends to the wheel. The disc below rounds the joint.
        Vec2 elbow = Vec2{pallet.x * 0.8f, 0.25f};
        anchor.AddConvex(TaperedBar({0, 0}, elbow, 0.45f, 0.32f));
        anchor.AddDisc(elbow, 0.32f);
        anchor.AddConvex(TaperedBar(elbow, pallet, 0.32f, 0.22f));
        // Points from the pallet to the wheel's centre. The pallet starts 0.12 outside the tips
        // and the bar runs 0.55 inwards, so its end reaches 0.43 inside the tip circle.
        Vec2 in = Normalize(toWheel - pallet);
        anchor.AddConvex(TaperedBar(pallet - in * 0.2f, pallet + in * 0.55f, 0.2f, 0.12f));
    }
    anchor.AddConvex(TaperedBar({0, 0}, {0, 1.9f}, 0.3f, 0.12f));
    anchor.AddDisc({0, 1.9f}, 0.28f);
    const float thickness = 0.3f;
    // The same frame serves the baked texture and the face coordinates; two different frames would
    // shift the picture on the part.
    PlanarFrame frame = anchor.Frame(0.6f);
    PartLook look{Steel(), Finish::Polished, 0.1f, 1.0f, 43, {}};
    Image tex = BakePartTexture(anchor.Shape(), frame, 256, look);
    // Must be painted before the image is moved into the scene. The wall and arbor coordinates
    // point at the GearUvLayout areas instead of the plan drawing.
    PaintCornerPatches(tex, Steel());
    AddImage("Anchor.jpg", std::move(tex), ImageFormat::Jpeg);
    AddMaterial(Contract::kAnchorNode, {Map("Diffuse", "Anchor.jpg", 0, kAddressClamp)});
    MeshBuilder mesh(Contract::kAnchorNode, kFvfOneUv);
    UvFn face = [frame](Vertex& v) { v.uv0 = v.uv1 = frame.ToUv({v.position.x, v.position.z}); };
    UvFn wall = [thickness](Vertex& v) {
        using L = GearUvLayout;
        v.uv0 = v.uv1 = {0.5f * (L::kSideU0 + L::kSideU1),
                         L::kSideV0 + (L::kSideV1 - L::kSideV0) * std::clamp(v.position.y / thickness, 0.0f, 1.0f)};
    };
    anchor.AddToMesh(mesh, thickness, face, wall);
    // Its arbor.
    AddLathe(mesh, {{0, -0.45f}, {0.2f, -0.45f}, {0.26f, -0.35f}, {0.26f, 1.2f}}, 20, {0, 0, 0},
             [](Vertex& v, float around, float along) {
                 using L = GearUvLayout;
                 v.uv0 = v.uv1 = {L::kSteelU0 + (L::kSteelU1 - L::kSteelU0) * around,
                                  L::kSteelV0 + (L::kSteelV1 - L::kSteelV0) * along};
             });
    NodeDef& node = AddNode(Contract::kAnchorNode, "", Mat4::Translation(kAnchorPivot.x, kAnchorY, kAnchorPivot.y));
    node.meshes.push_back(mesh.Take());
    node.keys.clear();
    for (int t : KeyTimes(Contract::kLongSpanMs))
    {
        // One full swing takes two thirds of a millisecond more than the whole-number cycle. With
        // the plain cycle length the swing would run 2 ms early after every three cycles, and that
        // error would grow along the long span.
        float phase = kTwoPi * t / (Contract::kCycleMs + 2.0f / 3.0f);
        float angle = DegToRad(5.5f) * std::sin(phase);
        // Each key is a complete transform, so the pivot position is repeated in it. The escape
        // wheel's keys need no translation because its parent holds the position.
        node.keys.push_back({t, Mat4::RotationY(angle) * Mat4::Translation(kAnchorPivot.x, kAnchorY, kAnchorPivot.y)});
    }
    node.animStart = 0;
    node.animEnd = Contract::kLongSpanMs;
}

// ---------------------------------------------------------------- baked tiles

namespace
{
// Gives 1 at zero and 1/e at one width, with no factor of 2 in the exponent. At three widths it is
// about 0.0001, which lets callers cut it off there.
float Gauss(float x, float width)
{
    return std::exp(-(x * x) / (width * width));
}

// Reads the centre back from the scene, so the wheel must already have been added. Its phase does
// not matter, because the translation is applied after the rotation.
Vec2 WheelCentre(const SceneModel& scene, const char* name)
{
    Vec3 t = scene.FindNode(name)->Rest().GetTranslation();
    return {t.x, t.z};
}

// Points are radius and depth, front to back; the first radius of 0 closes the front end. Mesh and
// baked light both use this profile, which keeps the shading on the right steps.
std::vector<Vec2> PostProfile()
{
    // A turned pillar from behind the seconds wheel back to the bridges.
    return {{0.0f, 2.95f}, {0.75f, 2.95f}, {1.1f, 3.15f}, {1.1f, 4.9f}, {1.65f, 5.1f}, {1.65f, 5.55f},
            {1.1f, 5.75f}, {1.1f, 8.3f},   {2.5f, 8.6f},  {2.5f, 9.0f}};
}

// Turned brass that tiles: rings along v.
Image BakeTurnedTile(int size, uint32_t seed)
{
    Image img(size, size);
    Metal m = Brass();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            // A whole number of rings lets the tile repeat along v without a seam. At 128 texels
            // each ring is about 5.3 texels wide; a much smaller tile could not show them.
            float rings = std::sin(v * kTwoPi * 24) * 0.5f;
            float wander = Fbm(u * 2, v * 16, seed, 3, 2) - 0.5f;
            Rgba c = MetalColour(m, 1.05f + 0.05f * rings + 0.12f * wander);
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}

// The star disk: a chart of the sky in gold on deep blue with a zodiac ring.
Image BakeStarChart(int size, float radius, const std::string& symbolFont)
{
    Image img(size, size);
    PlanarFrame frame{{0, 0}, radius};
    const float texel = 2 * radius / size;
    const Rgba night = FromHex(0x0B1533), deep = FromHex(0x050A1A), gold = FromHex(0xE8C56E);
    struct Star
    {
        Vec2 p;
        float size, bright;
    };
    std::vector<Star> stars;
    for (int i = 0; i < 1400; ++i)
    {
        // The square root spreads the stars evenly over the area. Without it they would crowd the
        // centre: a hash of 0.25 gives radius 8.3, and that half-radius disc holds a quarter of
        // the stars.
        float r = 16.6f * std::sqrt(Hash01(i, 1, 501));
        float a = kTwoPi * Hash01(i, 2, 501);
        float mag = Hash01(i, 3, 501);
        // Cubing makes bright stars rare. A hash of 0.5 becomes 0.125, which gives a size of
        // 0.0525.
        mag = mag * mag * mag;
        stars.push_back({Polar(r, a), 0.035f + 0.14f * mag, 0.35f + 0.65f * std::sqrt(mag)});
    }
    // Constellation lines join bright stars to their nearest bright neighbours.
    std::vector<std::pair<Vec2, Vec2>> lines;
    for (size_t i = 0; i < stars.size(); ++i)
    {
        // A size of 0.09 needs a hash of about 0.73, so roughly a quarter of the stars start a
        // line. Slightly smaller ones, from 0.07, may end one.
        if (stars[i].size < 0.09f)
            continue;
        int best = -1;
        float bestD = 1e9f;
        for (size_t j = 0; j < stars.size(); ++j)
        {
            if (j == i || stars[j].size < 0.07f)
                continue;
            float d = Length(stars[j].p - stars[i].p);
            // Skipping neighbours within 0.8 avoids tiny strokes and also guarantees that a line
            // has length, which the division by Dot(d, d) further down depends on.
            if (d < bestD && d > 0.8f)
            {
                bestD = d;
                best = static_cast<int>(j);
            }
        }
        if (best >= 0 && bestD < 4.0f)
            lines.push_back({stars[i].p, stars[best].p});
    }
    Field symbols(size, size);
    for (int k = 0; k < 12; ++k)
    {
        // The twelve zodiac signs are consecutive in Unicode from U+2648, so k selects the sign.
        // The font must contain them.
        TextRaster t = RenderText(symbolFont, std::u32string(1, static_cast<char32_t>(0x2648 + k)), 64);
        // Signs run clockwise from the top, each in the middle of its 30 degree sector: k = 0 sits
        // at 75 degrees, between the dividers at 60 and 90.
        float a = kPi / 2 - (k + 0.5f) * kTwoPi / 12;
        Vec2 at = frame.ToUv(Polar(18.25f, a));
        StampCentred(symbols, t.coverage, at.x * size, at.y * size, 1.05f / texel);
    }
    // Stars and lines are splatted over the texels near them only.
    Field starLight(size, size), lineInk(size, size);
    auto splat = [&](Field& into, Vec2 lo, Vec2 hi, const std::function<float(Vec2)>& value) {
        // Image rows run downwards while the plan's y runs up, so the box's top left corner
        // combines lo.x with hi.y.
        Vec2 a = frame.ToUv({lo.x, hi.y}), b = frame.ToUv({hi.x, lo.y});
        int x0 = std::max(0, static_cast<int>(a.x * size) - 1), x1 = std::min(size - 1, static_cast<int>(b.x * size) + 1);
        int y0 = std::max(0, static_cast<int>(a.y * size) - 1), y1 = std::min(size - 1, static_cast<int>(b.y * size) + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
            {
                Vec2 p = frame.ToLocal((x + 0.5f) / size, (y + 0.5f) / size);
                // Keeping the larger value stops overlapping stars or crossing lines from adding
                // up, and makes the drawing order irrelevant. A line found from both of its ends
                // looks the same as one found once.
                into.At(x, y) = std::max(into.At(x, y), value(p));
            }
    };
    for (const Star& s : stars)
    {
        // Three widths take in all the visible light of a star, so the edge of the box does not
        // show.
        float reach = s.size * 3.0f;
        splat(starLight, s.p - Vec2{reach, reach}, s.p + Vec2{reach, reach},
              [&](Vec2 p) { return s.bright * Gauss(Length(p - s.p), s.size); });
    }
    for (const auto& [s0, s1] : lines)
    {
        Vec2 lo{std::min(s0.x, s1.x) - 0.1f, std::min(s0.y, s1.y) - 0.1f};
        Vec2 hi{std::max(s0.x, s1.x) + 0.1f, std::max(s0.y, s1.y) + 0.1f};
        splat(lineInk, lo, hi, [&](Vec2 p) {
            Vec2 d = s1 - s0;
            // Projects the point on the segment and clamps to its ends, so the distance is to the
            // nearest point of the line and the ends come out round.
            float t = std::clamp(Dot(p - s0, d) / Dot(d, d), 0.0f, 1.0f);
            return 0.4f * Gauss(Length(p - (s0 + d * t)), 0.025f);
        });
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Vec2 p = frame.ToLocal((x + 0.5f) / size, (y + 0.5f) / size);
            float r = Length(p);
            float a = std::atan2(p.y, p.x);
            float milky = Fbm(p.x * 0.25f + 3, p.y * 0.25f, 511, 5);
            float band = Gauss(p.y * 0.8f + p.x * 0.55f + 2.0f, 3.5f);
            Rgba c = Mix(deep, night, 0.6f + 0.4f * (1 - r / radius));
            c = c + FromHex(0x2A3A66) * (band * std::max(0.0f, milky - 0.35f) * 1.4f);
            // Line work is gathered with max so that crossings do not brighten. For the meridians,
            // the fmod gives the signed angle to the nearest multiple of 30 degrees: 29 becomes
            // -1. Dividing the width by r keeps the lines equally thick, and the limit at r = 1
            // lets them narrow to a point at the centre.
            float ink = lineInk.At(x, y);
            // Right ascension lines and declination circles.
            ink = std::max(ink, 0.25f * Gauss(std::fmod(std::fabs(a) + kPi / 12, kPi / 6) - kPi / 12, 0.02f / std::max(r, 1.0f)) *
                                    (r < 16.8f ? 1.0f : 0.0f));
            for (float ring : {5.5f, 11.0f})
                ink = std::max(ink, 0.3f * Gauss(r - ring, 0.03f));
            // Zodiac band.
            for (float ring : {16.9f, 17.2f, 19.2f})
                ink = std::max(ink, Gauss(r - ring, 0.05f));
            if (r > 17.2f && r < 19.2f)
            {
                // atan2 can be negative and fmod keeps the sign, so ten full turns are added
                // first. An angle of -1 degree gives 29, the nearer divider is 1 degree away, and
                // times r = 18 that is 0.31 units of arc.
                float sector = std::fmod(a + kTwoPi * 10, kTwoPi / 12);
                ink = std::max(ink, Gauss(std::min(sector, kTwoPi / 12 - sector) * r, 0.04f));
            }
            if (r > 16.9f && r < 17.2f)
            {
                // 120 marks round the ring put one every 3 degrees, ten to a sign.
                float degree = std::fmod(a + kTwoPi * 10, kTwoPi / 120);
                ink = std::max(ink, 0.8f * Gauss(std::min(degree, kTwoPi / 120 - degree) * r, 0.025f));
            }
            ink = std::max(ink, symbols.At(x, y));
            float glow = starLight.At(x, y);
            // The order of mixing matters: gold lines first, stars over them, and the brass rim
            // last so that it covers whatever reaches beyond the chart.
            c = Mix(c, gold, std::clamp(ink, 0.0f, 1.0f) * 0.8f);
            c = Mix(c, FromHex(0xFFF6DA), std::clamp(glow, 0.0f, 1.0f));
            // A brass rim beyond the chart.
            c = Mix(c, MetalColour(Brass(), 0.95f), Smoothstep(19.25f, 19.35f, r));
            c.a = 1;
            img.At(x, y) = c;
        }
    return img;
}
}

// ---------------------------------------------------------------- centre post, bridges and star disk

void ClockBuilder::BuildCentrePost()
{
    AddImage("Post.jpg", BakeTurnedTile(128, 131), ImageFormat::Jpeg);
    AddImage("Post_light.png", BakeLatheLight(PostProfile(), 128, 64, 30.0f, false), ImageFormat::PngGrey);
    AddMaterial("Wheel_center01", {Map("Diffuse", "Post.jpg", 0, kAddressWrap),
                                   Map("Light", "Post_light.png", 1, kAddressWrap)});
    MeshBuilder mesh("Wheel_center01", kFvfTwoUv);
    AddLathe(mesh, PostProfile(), 40, {0, 0, 0}, [](Vertex& v, float around, float along) {
        // The brass tile repeats three whole times round the post, so the seam closes, and one and
        // a half times along it, which gives 36 rings. The light map is used once over the whole
        // surface.
        v.uv0 = {around * 3.0f, along * 1.5f};
        v.uv1 = {around, along};
    });
    NodeDef& node = AddNode("Wheel_center01", "", Mat4::Identity());
    node.meshes.push_back(mesh.Take());
    // Recorded like a wheel's arbor so that the bridges get a pad at the centre. This has to
    // happen before BuildBridges reads the list.
    m_arbors["Wheel_center01"] = {0, 0};
}

// Needs the trains and the centre post built first: bar ends come from wheel nodes in the scene,
// and pads from the recorded arbors.
void ClockBuilder::BuildBridges()
{
    using namespace Layout;
    // Skeleton bridges behind the trains: bars from the case rim to the
    // arbors, a jewelled pad under every arbor that reaches them.
    const Vec2 p2 = WheelCentre(m_scene, "Wheel02"), p3 = WheelCentre(m_scene, "Wheel03"), p5 = WheelCentre(m_scene, "Wheel05"),
               p6 = WheelCentre(m_scene, "Wheel06"), p7 = WheelCentre(m_scene, "Wheel07"), p8 = WheelCentre(m_scene, "Wheel08"),
               p9 = WheelCentre(m_scene, "Wheel09"), p10 = WheelCentre(m_scene, "Wheel10"), p11 = WheelCentre(m_scene, "Wheel11"),
               p12 = WheelCentre(m_scene, "Wheel12");
    const std::vector<std::vector<Vec2>> bars = {
        {{-25.5f, 10.0f}, p8, p12, p10, {24.5f, 12.5f}},
        {{-24.0f, -11.0f}, p6, p5, p3, p2, p11, {25.0f, -8.0f}},
        {p10, p7, {25.5f, 3.0f}},
        {{-7.0f, 25.0f}, p9, p12},
        {{0.0f, 0.0f}, p12},
        {{0.0f, 0.0f}, p5},
    };
    FlatPart part;
    for (const auto& bar : bars)
        for (size_t i = 0; i + 1 < bar.size(); ++i)
            part.AddBar(bar[i], bar[i + 1], 2.0f);
    std::vector<Vec2> pads;
    for (const auto& [name, p] : m_arbors)
        pads.push_back(p);
    for (Vec2 p : pads)
        part.AddDisc(p, 1.75f);

    // The largest coordinate of a bar's rim end is 25.5, so a half-size of 26.5 takes in these
    // ends. At 1024 texels one texel is about 0.05 units, and a jewel's radius covers about 8.
    PlanarFrame frame{{0, 0}, 26.5f};
    const int size = 1024;
    PartLook look{PaleBrass(), Finish::Striped, 0.28f, 1.0f, 141, {}};
    Image tex = BakePartTexture(part.Shape(), frame, size, look);
    // Jewels in gold settings, and screws at the rim ends.
    const Rgba ruby = FromHex(0xB0102A), rubyLight = FromHex(0xFF7A8C), gold = FromHex(0xF2D27C);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Vec2 p = frame.ToLocal((x + 0.5f) / size, (y + 0.5f) / size);
            for (Vec2 c : pads)
            {
                Vec2 d = p - c;
                float r = Length(d);
                if (r > 1.0f)
                    continue;
                Rgba& t = tex.At(x, y);
                if (r < 0.42f)
                {
                    float glint = Gauss(Length(d - Vec2{-0.12f, 0.12f}), 0.1f);
                    t = Mix(Mix(ruby, ruby * 0.5f, r / 0.42f), rubyLight, glint);
                    t.a = 1;
                }
                else if (r < 0.72f)
                {
                    t = gold * (0.8f + 0.35f * Gauss(r - 0.55f, 0.08f));
                    t.a = 1;
                }
                else
                {
                    // A shadow round the setting, up to 35% dark at 0.78. It has faded to nothing
                    // by the cut-off at 1.0, so no edge shows there.
                    t = t * (1.0f - 0.35f * Gauss(r - 0.78f, 0.05f));
                }
            }
        }
    PaintCornerPatches(tex, PaleBrass());
    AddImage("Most.jpg", std::move(tex), ImageFormat::Jpeg);
    // Light: the chamfers lit from the upper left.
    ShapeRaster raster = RasterizeShape(part.Shape(), frame, 512, 512, 1);
    Image light(512, 512);
    const float texel = 2 * frame.halfSize / 512;
    auto height = [&](int x, int y) {
        x = std::clamp(x, 0, 511);
        y = std::clamp(y, 0, 511);
        // Distance from the edge capped at 0.3 makes a height with a sloping border about 3 texels
        // wide and a flat top. Only the border then has a gradient to light.
        return std::min(raster.insideDistance.At(x, y), 0.3f);
    };
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
        {
            // Central differences in plan units. The second is negated because rows run down while
            // y runs up; without that the light would seem to come from below.
            Vec2 grad{(height(x + 1, y) - height(x - 1, y)) / (2 * texel), -(height(x, y + 1) - height(x, y - 1)) / (2 * texel)};
            float l = ReliefLight(grad, 0.5f, 20.0f);
            light.At(x, y) = {l, l, l, 1};
        }
    AddImage("Most_light.png", std::move(light), ImageFormat::PngGrey);
    AddMaterial("Most", {Map("Diffuse", "Most.jpg", 0, kAddressClamp), Map("Light", "Most_light.png", 1, kAddressClamp)});

    MeshBuilder mesh("Most", kFvfTwoUv);
    UvFn face = [frame](Vertex& v) { v.uv0 = v.uv1 = frame.ToUv({v.position.x, v.position.z}); };
    UvFn wall = [](Vertex& v) {
        using L = GearUvLayout;
        float t = std::clamp(v.position.y / kBridgeThickness, 0.0f, 1.0f);
        v.uv0 = {0.5f * (L::kSideU0 + L::kSideU1), L::kSideV0 + (L::kSideV1 - L::kSideV0) * t};
        // All wall vertices take one point of the light map, the middle of the centre pad, where
        // the surface is flat, so the walls are lit evenly.
        v.uv1 = {0.5f, 0.5f};
    };
    part.AddToMesh(mesh, kBridgeThickness, face, wall);
    NodeDef& node = AddNode("Most01", "", Mat4::Translation(0, kBridgeY, 0));
    node.meshes.push_back(mesh.Take());
}

void ClockBuilder::BuildGlobe()
{
    using namespace Layout;
    // The chart is baked for a radius 0.1 larger than the disk, and the frame for the mesh below
    // uses the same sum. Changing one alone would scale the chart wrongly; the margin keeps the
    // disk's edge inside the image.
    AddImage("Globe.jpg", BakeStarChart(1024, kGlobeR + 0.1f, FontPath("DejaVuSans.ttf")), ImageFormat::Jpeg);
    Image light(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // Maps texel centres to the plan by hand, with y turned upwards, over the same extent
            // as the chart so one set of coordinates fits both images.
            Vec2 p{(2 * (x + 0.5f) / 256 - 1) * (kGlobeR + 0.1f), (1 - 2 * (y + 0.5f) / 256) * (kGlobeR + 0.1f)};
            float r = Length(p) / kGlobeR;
            // Full light out to 0.55 of the radius, then a smooth fall to 0.55 at the edge; at r =
            // 0.775, halfway through the fall, it is 0.775.
            float l = 1.0f - 0.45f * Smoothstep(0.55f, 1.0f, r);
            light.At(x, y) = {l, l, l, 1};
        }
    AddImage("Globe_light.png", std::move(light), ImageFormat::PngGrey);
    AddMaterial("Globedisk01", {Map("Diffuse", "Globe.jpg", 0, kAddressClamp), Map("Light", "Globe_light.png", 1, kAddressClamp)});
    MeshBuilder mesh("Globedisk01", kFvfTwoUv);
    PlanarFrame frame{{0, 0}, kGlobeR + 0.1f};
    UvFn uv = [frame](Vertex& v) { v.uv0 = v.uv1 = frame.ToUv({v.position.x, v.position.z}); };
    // An inner radius of 0 makes a full disk. Its 160 segments match those of the wall below, so
    // their edge vertices meet without gaps.
    AddAnnulus(mesh, 0.0f, kGlobeR, 0.0f, 160, false, uv);
    AddWall(mesh, Circle({0, 0}, kGlobeR, 160), 0.0f, 0.5f, false, uv);
    NodeDef& node = AddNode("Globedisk01", "", Mat4::Translation(0, kGlobeY, 0));
    node.meshes.push_back(mesh.Take());
}
}
