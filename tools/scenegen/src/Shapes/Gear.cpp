/*
 * Builds a toothed wheel from its form. The constructor traces the tooth outline once, as points
 * and a parallel list of their angles, and the shape test, the face and the outer wall all read
 * those two lists. Spoke strips are worked out afresh on each request, by the same method for
 * shape and mesh, so both agree. The wheel's front face lies at y = 0 with its body towards
 * positive y, and a separate function finds the angle at which a second wheel engages the first.
 */
#include "Shapes/Gear.h"

#include <algorithm>
#include <cmath>

namespace SceneGen
{
float GearForm::TipRadius() const
{
    switch (form)
    {
    case ToothForm::Ratchet:
        return PitchRadius() + 0.8f * module;
    case ToothForm::Escape:
        return PitchRadius() + 1.3f * module;
    default:
        return PitchRadius() + 0.95f * module;
    }
}

float GearForm::RootRadius() const
{
    switch (form)
    {
    case ToothForm::Escape:
        return PitchRadius() - 1.7f * module;
    default:
        return PitchRadius() - 1.2f * module;
    }
}

Gear::Gear(const GearForm& form) : m_form(form)
{
    BuildOutline();
}

// One tooth is described in polar form and repeated around the wheel. Its points must be listed by
// rising angle, because OutlineRadius does a binary search over the finished list. The point at
// +period/2 is left out since the next tooth starts there.
void Gear::BuildOutline()
{
    const int n = m_form.teeth;
    const float period = kTwoPi / n;
    const float root = m_form.RootRadius(), pitch = m_form.PitchRadius(), tip = m_form.TipRadius();
    // Polar points of one tooth, relative to its centre angle, from -period/2
    // up to (not including) +period/2.
    std::vector<Vec2> tooth;  // (angle, radius)
    switch (m_form.form)
    {
    case ToothForm::Clock:
    {
        const float w = 0.2f * period;  // half the tooth's width at the pitch circle, with backlash
        // Angle from the middle of the gap to the tooth's flank: 0.3 of a period, so a tooth takes
        // 0.4 of the pitch circle and the gap 0.6.
        const float gap = 0.5f * period - w;
        const int q = 3, k = 5;
        // Rises from the root in mid-gap towards the pitch circle at psi = 0, 30 and 60 degrees.
        // The 90 degree point would be (-w, pitch), which the next loop adds first.
        for (int i = 0; i < q; ++i)
        {
            float psi = 0.5f * kPi * i / q;
            tooth.push_back({-0.5f * period + gap * std::sin(psi), root + (pitch - root) * (1 - std::cos(psi))});
        }
        // The rounded head is half an ellipse from -w to +w. With five steps the highest points
        // are at 72 and 108 degrees, about 95% of the way from pitch to tip, so the outline stays
        // within TipRadius.
        for (int i = 0; i <= k; ++i)
        {
            float psi = kPi * i / k;
            tooth.push_back({-w * std::cos(psi), pitch + (tip - pitch) * std::sin(psi)});
        }
        // Mirrors the first flank on the way down; i = 0 is skipped because that is the next
        // tooth's first point.
        for (int i = q - 1; i > 0; --i)
        {
            float psi = 0.5f * kPi * i / q;
            tooth.push_back({0.5f * period - gap * std::sin(psi), root + (pitch - root) * (1 - std::cos(psi))});
        }
        break;
    }
    case ToothForm::Ratchet:
    {
        const int k = 8;
        // A slow ramp that reaches the tip at 0.32 of a period. The point after the loop has the
        // same angle but a much smaller radius, which makes the steep radial face.
        for (int i = 0; i <= k; ++i)
        {
            float t = static_cast<float>(i) / k;
            tooth.push_back({-0.5f * period + 0.82f * period * t, root + (tip - root) * std::pow(t, 1.4f)});
        }
        tooth.push_back({0.32f * period, root + 0.12f * (tip - root)});
        tooth.push_back({0.4f * period, root});
        break;
    }
    case ToothForm::Escape:
    {
        // A steep working face, a sharp point and a long hollow back.
        tooth.push_back({-0.5f * period, root});
        tooth.push_back({-0.47f * period, root + 0.5f * (tip - root)});
        tooth.push_back({-0.42f * period, tip});
        const int k = 8;
        // Starts at 1 because the tip is already in the list. The back falls quickly and then
        // flattens: at t = 0.5 it has lost about 71% of the tooth height, at t = 1 it has lost
        // 95%, and the last point drops to the root.
        for (int i = 1; i <= k; ++i)
        {
            float t = static_cast<float>(i) / k;
            float angle = -0.42f * period + t * 0.8f * period;
            float radius = tip - (tip - root) * (1 - (1 - t) * (1 - t)) * 0.95f;
            tooth.push_back({angle, radius});
        }
        tooth.push_back({0.44f * period, root});
        break;
    }
    }
    m_outline.clear();
    m_outlineAngles.clear();
    // Tooth 0 is centred on angle 0, so the angles run from -period/2 through less than one full
    // turn. Both lists must stay the same length and order, as they are read with one index.
    for (int t = 0; t < n; ++t)
        for (Vec2 p : tooth)
        {
            float angle = t * period + p.x;
            m_outlineAngles.push_back(angle);
            m_outline.push_back(Polar(p.y, angle));
        }
}

// Gives the outline's radius in any direction by interpolating between the two neighbouring
// points. It is linear in angle, so it differs slightly from the straight edge the mesh draws
// between them.
float Gear::OutlineRadius(float angle) const
{
    float start = m_outlineAngles.front();
    float a = std::fmod(angle - start, kTwoPi);
    // fmod keeps the sign of its input; this brings the angle into the one turn that starts at the
    // first outline point.
    if (a < 0)
        a += kTwoPi;
    a += start;
    // The first entry greater than a. Since a is not below the first angle, hi is at least 1 and
    // lo is a valid index.
    auto it = std::upper_bound(m_outlineAngles.begin(), m_outlineAngles.end(), a);
    size_t hi = static_cast<size_t>(it - m_outlineAngles.begin());
    size_t lo = hi - 1;
    float a0 = m_outlineAngles[lo];
    float r0 = Length(m_outline[lo]);
    // Beyond the last point the segment closes on the first one, a full turn later.
    float a1 = hi < m_outlineAngles.size() ? m_outlineAngles[hi] : m_outlineAngles.front() + kTwoPi;
    float r1 = Length(m_outline[hi % m_outline.size()]);
    // Points that share an angle, as on a ratchet's steep face, would cause a division by almost
    // zero; the outer one is taken.
    if (a1 - a0 < 1e-7f)
        return std::max(r0, r1);
    return r0 + (r1 - r0) * (a - a0) / (a1 - a0);
}

// Describes each spoke by its left and right edges, sampled from hub to rim with equal counts. A
// solid wheel, or one without spokes, gives an empty list.
std::vector<SpokeStrip> Gear::SpokeStrips() const
{
    std::vector<SpokeStrip> strips;
    if (m_form.spokeStyle == SpokeStyle::Solid || m_form.spokes <= 0)
        return strips;
    const int sections = m_form.spokeStyle == SpokeStyle::Curved ? 10 : 1;
    // Both ends reach 0.15 into the hub and the rim, so no crack shows at the joins.
    const float r0 = m_form.hubRadius - 0.15f, r1 = m_form.RimInnerRadius() + 0.15f;
    const float sweep = m_form.spokeStyle == SpokeStyle::Curved ? m_form.spokeSweep : 0.0f;
    auto centre = [&](float t, float base) {
        // An S-bend: the spoke leaves the hub and meets the rim radially.
        return Polar(r0 + (r1 - r0) * t, base + sweep * (3 * t * t - 2 * t * t * t));
    };
    for (int s = 0; s < m_form.spokes; ++s)
    {
        // The first spoke points along the positive second axis, a quarter turn from tooth 0.
        float base = kTwoPi * s / m_form.spokes + kPi / 2;
        SpokeStrip strip;
        for (int j = 0; j <= sections; ++j)
        {
            float t = static_cast<float>(j) / sections;
            float dt = 0.5f / sections;
            // The direction of the centre line comes from points half a step to either side. At
            // the ends the clamp makes this one-sided, so nothing is sampled beyond the spoke.
            Vec2 side = Perp(Normalize(centre(std::min(1.0f, t + dt), base) - centre(std::max(0.0f, t - dt), base)));
            // Half the width at t: with 0.6 at the hub and 0.4 at the rim, the middle of the spoke
            // gets 0.25 on each side.
            float half = 0.5f * (m_form.spokeWidthHub + (m_form.spokeWidthRim - m_form.spokeWidthHub) * t);
            strip.left.push_back(centre(t, base) + side * half);
            strip.right.push_back(centre(t, base) - side * half);
        }
        strips.push_back(std::move(strip));
    }
    return strips;
}

Shape2D Gear::Shape() const
{
    Shape2D shape;
    bool solid = m_form.spokeStyle == SpokeStyle::Solid || m_form.spokes <= 0;
    float inner = solid ? 0.0f : m_form.RimInnerRadius();
    // The test captures this, so the gear must stay alive and in place for as long as the shape
    // may call it. The two radius comparisons come first to spare most far points the outline
    // search.
    shape.AddArea([this, inner](Vec2 p) {
        float r = Length(p);
        if (r < inner || r > m_form.TipRadius())
            return false;
        return r <= OutlineRadius(std::atan2(p.y, p.x));
    });
    if (!solid)
    {
        shape.AddDisc({0, 0}, m_form.hubRadius);
        for (const auto& strip : SpokeStrips())
            for (size_t j = 0; j + 1 < strip.left.size(); ++j)
                shape.AddConvex({strip.right[j], strip.right[j + 1], strip.left[j + 1], strip.left[j]});
    }
    if (m_form.boreRadius > 0)
        shape.AddHole({0, 0}, m_form.boreRadius);
    return shape;
}

PlanarFrame Gear::TextureFrame() const
{
    // One percent of room beyond the tips keeps the teeth off the texture's edge: tip radius 10
    // gives a half size of 10.1.
    return {{0, 0}, m_form.TipRadius() * 1.01f};
}

// Joins each outline point to a point at the same angle on the inner circle, so the ring is one
// band of quads. A solid wheel's band reaches down to the bore; with no bore the inner points meet
// at the centre and the quads shrink to triangles.
void Gear::AddFace(MeshBuilder& mesh, const UvFn& face) const
{
    const Vec3 front{0, -1, 0};
    bool solid = m_form.spokeStyle == SpokeStyle::Solid || m_form.spokes <= 0;
    float inner = solid ? m_form.boreRadius : m_form.RimInnerRadius();
    size_t n = m_outline.size();
    std::vector<uint16_t> outer, in;
    for (size_t i = 0; i < n; ++i)
    {
        outer.push_back(mesh.Add(OnPlane(m_outline[i], 0), front, face));
        in.push_back(mesh.Add(OnPlane(Polar(inner, m_outlineAngles[i]), 0), front, face));
    }
    for (size_t i = 0; i < n; ++i)
    {
        size_t j = (i + 1) % n;
        mesh.Quad(in[i], outer[i], outer[j], in[j], front);
    }
    if (!solid)
    {
        // Hub, spokes and rim overlap in one plane. The face mapping depends only on position, so
        // overlapping pieces show the same texels.
        AddAnnulus(mesh, m_form.boreRadius, m_form.hubRadius, 0, 48, false, face);
        for (const auto& strip : SpokeStrips())
        {
            std::vector<uint16_t> left, right;
            for (size_t j = 0; j < strip.left.size(); ++j)
            {
                left.push_back(mesh.Add(OnPlane(strip.left[j], 0), front, face));
                right.push_back(mesh.Add(OnPlane(strip.right[j], 0), front, face));
            }
            for (size_t j = 0; j + 1 < left.size(); ++j)
                mesh.Quad(right[j], right[j + 1], left[j + 1], left[j], front);
        }
    }
}

namespace
{
// A wall along an open polyline, facing to its right (or left).
void WallAlong(MeshBuilder& mesh, const std::vector<Vec2>& line, float y0, float y1, bool facesLeft, const UvFn& uv)
{
    // Direction of segment i, taken from its travel: going up (0,1) gives (1,0), the right side.
    // It reads point i + 1, so i must stop before the last point.
    auto outward = [&](size_t i) {
        Vec2 d = line[i + 1] - line[i];
        Vec2 o = Normalize(Vec2{d.y, -d.x});
        return facesLeft ? o * -1.0f : o;
    };
    std::vector<uint16_t> front, back;
    for (size_t i = 0; i < line.size(); ++i)
    {
        // End points take the normal of their only segment and inner points the average of two,
        // which shades a curved spoke smoothly. The line needs at least two points.
        Vec2 o = i == 0 ? outward(0) : i + 1 == line.size() ? outward(i - 1) : Normalize(outward(i - 1) + outward(i));
        Vec3 n{o.x, 0, o.y};
        front.push_back(mesh.Add(OnPlane(line[i], y0), n, uv));
        back.push_back(mesh.Add(OnPlane(line[i], y1), n, uv));
    }
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        Vec2 o = outward(i);
        mesh.Quad(front[i], front[i + 1], back[i + 1], back[i], {o.x, 0, o.y});
    }
}
}

// The flag turns a wall towards the material's open side: outline and hub face away from the
// centre, while the rim's inside and the bore face towards it.
void Gear::AddWalls(MeshBuilder& mesh, const UvFn& side) const
{
    const float t = m_form.thickness;
    AddWall(mesh, m_outline, 0, t, false, side);
    bool solid = m_form.spokeStyle == SpokeStyle::Solid || m_form.spokes <= 0;
    if (!solid)
    {
        AddWall(mesh, Circle({0, 0}, m_form.RimInnerRadius(), 96), 0, t, true, side);
        AddWall(mesh, Circle({0, 0}, m_form.hubRadius, 48), 0, t, false, side);
        for (const auto& strip : SpokeStrips())
        {
            // Only the long edges show; the ends are buried in rim and hub.
            WallAlong(mesh, strip.right, 0, t, false, side);
            WallAlong(mesh, strip.left, 0, t, true, side);
        }
    }
    if (m_form.boreRadius > 0)
        AddWall(mesh, Circle({0, 0}, m_form.boreRadius, 32), 0, t, true, side);
}

void Gear::AddArbor(MeshBuilder& mesh) const
{
    const float t = m_form.thickness;
    if (m_form.colletRadius > 0)
    {
        float r = m_form.colletRadius;
        // Keeps the collet's inner radius above zero even when the wheel has no arbor.
        float ri = std::max(m_form.arborRadius, 0.05f);
        // Pairs of radius and y: the collet stands 0.28 in front of the face, bevelled at its
        // front edge, and ends on the face at y = 0.
        std::vector<Vec2> profile{{ri, -0.28f}, {r * 0.8f, -0.28f}, {r, -0.16f}, {r, 0.0f}};
        PlanarFrame frame = TextureFrame();
        AddLathe(mesh, profile, 40, {0, 0, 0}, [frame](Vertex& v, float, float) {
            Vec2 uv = frame.ToUv({v.position.x, v.position.z});
            v.uv0 = v.uv1 = uv;
        });
    }
    if (m_form.arborRadius > 0)
    {
        float r = m_form.arborRadius;
        float front = -m_form.arborFront, back = t + m_form.arborBack;
        // Starting at radius 0 closes the front end, and the narrower first ring bevels it. The
        // rod passes through the wheel, from 0.12 before arborFront to arborBack behind the rear
        // face.
        std::vector<Vec2> profile{{0, front - 0.12f}, {r * 0.7f, front - 0.12f}, {r, front}, {r, back}};
        AddLathe(mesh, profile, 20, {0, 0, 0}, [](Vertex& v, float around, float along) {
            using L = GearUvLayout;
            Vec2 uv{L::kSteelU0 + (L::kSteelU1 - L::kSteelU0) * around, L::kSteelV0 + (L::kSteelV1 - L::kSteelV0) * along};
            v.uv0 = v.uv1 = uv;
        });
    }
}

// Assembles face, walls and arbor in one mesh with one material, so each kind of surface is mapped
// to its own region of a shared texture or to the planar frame.
MeshDef Gear::BuildMesh(const std::string& material) const
{
    MeshBuilder mesh(material, kFvfOneUv);
    PlanarFrame frame = TextureFrame();
    UvFn face = [frame](Vertex& v) { v.uv0 = v.uv1 = frame.ToUv({v.position.x, v.position.z}); };
    float t = m_form.thickness;
    UvFn side = [t](Vertex& v) {
        using L = GearUvLayout;
        // Runs from 0 at the front face to 1 at the back, so the thickness must be above zero.
        // Only v varies on a wall; u stays in the middle of the side strip.
        float along = std::clamp(v.position.y / t, 0.0f, 1.0f);
        v.uv0 = v.uv1 = {0.5f * (L::kSideU0 + L::kSideU1), L::kSideV0 + (L::kSideV1 - L::kSideV0) * along};
    };
    AddFace(mesh, face);
    AddWalls(mesh, side);
    AddArbor(mesh);
    return mesh.Take();
}

// Returns the rest angle for wheel b, from 0 up to one tooth period, that puts a gap of b opposite
// a tooth of a. For b straight along +x, a at rest angle 0 and 10 teeth on b, the result is half a
// period, about 0.314.
float MeshingPhase(const Gear& a, Vec2 ca, float restAngleA, const Gear& b, Vec2 cb)
{
    // Direct3D's RotationY(alpha) turns a point by -alpha about the centre,
    // measured counter-clockwise in the x-z plane; tooth k of a wheel sits at
    // 2 pi k / n before that rotation.
    Vec2 d = cb - ca;
    float beta = std::atan2(d.y, d.x);
    float na = static_cast<float>(a.Form().teeth), nb = static_cast<float>(b.Form().teeth);
    // Where the line between the centres falls within a's tooth period: 0 is the middle of a
    // tooth, 0.5 the middle of a gap.
    float fa = (beta + restAngleA) * na / kTwoPi;
    fa -= std::floor(fa);
    // Meshing wheels turn in opposite directions, so the fraction is mirrored as well as shifted
    // by half a tooth.
    float fb = 0.5f - fa;
    fb -= std::floor(fb);
    // Seen from b, the contact lies at beta + pi; this solves the formula used for fa for b's
    // rotation instead.
    float alpha = fb * kTwoPi / nb - (beta + kPi);
    float periodB = kTwoPi / nb;
    // Turning by whole teeth looks the same, so the angle is reduced to a single period.
    alpha = std::fmod(alpha, periodB);
    if (alpha < 0)
        alpha += periodB;
    return alpha;
}
}
