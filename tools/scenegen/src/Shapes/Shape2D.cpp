/*
 * Answers whether a point lies in a part's silhouette and turns the answers into coverage and
 * edge-distance images. Inside lets holes win over everything else, whatever order the areas were
 * added in, and then accepts a point that a ring, a convex area or a custom test contains.
 * RasterizeShape asks it on a grid finer by supersample, measures distances there and brings the
 * three fields down to the requested size.
 */
#include "Shapes/Shape2D.h"

#include "Shapes/Geometry.h"

#include <algorithm>
#include <limits>

namespace SceneGen
{
void Shape2D::AddConvex(const std::vector<Vec2>& points)
{
    ConvexArea area;
    area.points = CounterClockwise(points);
    // The box starts inverted so that the first point sets both corners; without points it stays
    // inverted and InConvex rejects what it is asked.
    area.lo = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    area.hi = {-area.lo.x, -area.lo.y};
    for (Vec2 p : area.points)
    {
        area.lo = {std::min(area.lo.x, p.x), std::min(area.lo.y, p.y)};
        area.hi = {std::max(area.hi.x, p.x), std::max(area.hi.y, p.y)};
    }
    m_convex.push_back(std::move(area));
}

namespace
{
bool InRing(const RingArea& r, Vec2 p)
{
    Vec2 d = p - r.centre;
    float q = Dot(d, d);
    return q <= r.outer * r.outer && q >= r.inner * r.inner;
}

bool InConvex(const ConvexArea& a, Vec2 p)
{
    if (p.x < a.lo.x || p.y < a.lo.y || p.x > a.hi.x || p.y > a.hi.y)
        return false;
    size_t n = a.points.size();
    // The points run counter-clockwise, so the inside is left of every edge; a cross product of 0,
    // on the edge itself, still counts as inside.
    for (size_t i = 0; i < n; ++i)
        if (Cross(a.points[(i + 1) % n] - a.points[i], p - a.points[i]) < 0)
            return false;
    return true;
}
}

bool Shape2D::Inside(Vec2 p) const
{
    for (const RingArea& h : m_holes)
        if (InRing(h, p))
            return false;
    for (const RingArea& r : m_rings)
        if (InRing(r, p))
            return true;
    for (const ConvexArea& a : m_convex)
        if (InConvex(a, p))
            return true;
    for (const auto& f : m_custom)
        if (f(p))
            return true;
    return false;
}

ShapeRaster RasterizeShape(const Shape2D& shape, const PlanarFrame& frame, int width, int height, int supersample)
{
    int w = width * supersample, h = height * supersample;
    Field fine(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            Vec2 p = frame.ToLocal((x + 0.5f) / w, (y + 0.5f) / h);
            fine.At(x, y) = shape.Inside(p) ? 1.0f : 0.0f;
        }
    Field outsideMask(w, h);
    for (size_t i = 0; i < fine.Data().size(); ++i)
        outsideMask.Data()[i] = 1.0f - fine.Data()[i];
    // Texel pitch in plane units along x (the frames are square per texel).
    float pitch = 2.0f * frame.halfSize / w;
    Field inside = DistanceToInside(outsideMask);
    Field outside = DistanceToInside(fine);
    // With halfSize 10 and 400 fine texels the pitch is 0.05, so a distance of 8 texels becomes
    // 0.4.
    for (float& d : inside.Data())
        d = std::min(d, 1e6f) * pitch;
    for (float& d : outside.Data())
        d = std::min(d, 1e6f) * pitch;
    ShapeRaster r;
    r.coverage = Downsample(fine, supersample);
    r.insideDistance = Downsample(inside, supersample);
    r.outsideDistance = Downsample(outside, supersample);
    return r;
}
}
