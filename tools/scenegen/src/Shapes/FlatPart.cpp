/*
 * Turns a list of convex polygons and a list of rings, where a disc is a ring with inner radius
 * zero, into an outline, a mesh or a bounding square. The pieces are not merged: each adds its own
 * face and walls, even where it overlaps a neighbour, and the union exists only in the shape.
 */
#include "Shapes/FlatPart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SceneGen
{
// The end discs carry the bar half a width past both points: from (0,0) to (4,0) with width 1 it
// covers x from -0.5 to 4.5.
void FlatPart::AddBar(Vec2 a, Vec2 b, float width)
{
    AddConvex(TaperedBar(a, b, width * 0.5f, width * 0.5f));
    AddDisc(a, width * 0.5f);
    AddDisc(b, width * 0.5f);
}

Shape2D FlatPart::Shape() const
{
    Shape2D s;
    for (const auto& c : m_convex)
        s.AddConvex(c);
    for (const RingArea& r : m_rings)
        s.AddRing(r.centre, r.inner, r.outer);
    return s;
}

void FlatPart::AddToMesh(MeshBuilder& mesh, float thickness, const UvFn& faceUv, const UvFn& wallUv) const
{
    for (const auto& c : m_convex)
        AddPrism(mesh, c, 0.0f, thickness, false, faceUv, wallUv);
    for (const RingArea& r : m_rings)
    {
        // Larger circles get more sides, within limits: radius 0.5 gives 12, raised to 16; radius
        // 2 gives 48; from radius 3 on it stays at 72.
        int segments = std::clamp(static_cast<int>(r.outer * 24), 16, 72);
        std::vector<Vec2> outer = Circle(r.centre, r.outer, segments);
        if (r.inner <= 0)
        {
            AddConvexFace(mesh, outer, 0.0f, {0, -1, 0}, faceUv);
        }
        else
        {
            // The same segment count as the outer circle, so that point i on both circles lies at
            // one angle and the quads pair up.
            std::vector<Vec2> inner = Circle(r.centre, r.inner, segments);
            std::vector<uint16_t> io, ii;
            for (int i = 0; i < segments; ++i)
            {
                io.push_back(mesh.Add(OnPlane(outer[i], 0), {0, -1, 0}, faceUv));
                ii.push_back(mesh.Add(OnPlane(inner[i], 0), {0, -1, 0}, faceUv));
            }
            for (int i = 0; i < segments; ++i)
            {
                int j = (i + 1) % segments;
                mesh.Quad(ii[i], io[i], io[j], ii[j], {0, -1, 0});
            }
            AddWall(mesh, inner, 0.0f, thickness, true, wallUv);
        }
        AddWall(mesh, outer, 0.0f, thickness, false, wallUv);
    }
}

PlanarFrame FlatPart::Frame(float margin) const
{
    Vec2 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    // The box starts inside out so that the first point sets both corners; at least one piece is
    // needed for a meaningful frame.
    Vec2 hi{-lo.x, -lo.y};
    auto grow = [&](Vec2 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    };
    for (const auto& c : m_convex)
        for (Vec2 p : c)
            grow(p);
    for (const RingArea& r : m_rings)
    {
        grow(r.centre - Vec2{r.outer, r.outer});
        grow(r.centre + Vec2{r.outer, r.outer});
    }
    Vec2 centre = (lo + hi) * 0.5f;
    // The longer side decides the square: a 4 by 2 part with margin 0.5 gets half size 2.5.
    float half = std::max(hi.x - lo.x, hi.y - lo.y) * 0.5f + margin;
    return {centre, half};
}
}
