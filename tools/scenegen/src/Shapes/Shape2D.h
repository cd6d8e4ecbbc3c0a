#pragma once

// Flat outlines in the x-z plane as areas: what the texture bakers need to
// know about a part's silhouette (inside tests, edge distances).
#include "Images/Image.h"
#include "MathTypes.h"

#include <functional>
#include <vector>

namespace SceneGen
{
struct ConvexArea
{
    std::vector<Vec2> points;  // counter-clockwise
    Vec2 lo, hi;               // bounding box
};

struct RingArea
{
    Vec2 centre;
    float inner = 0, outer = 0;
};

class Shape2D
{
public:
    void AddConvex(const std::vector<Vec2>& points);
    void AddDisc(Vec2 centre, float radius) { m_rings.push_back({centre, 0.0f, radius}); }
    void AddRing(Vec2 centre, float inner, float outer) { m_rings.push_back({centre, inner, outer}); }
    void AddHole(Vec2 centre, float radius) { m_holes.push_back({centre, 0.0f, radius}); }
    // Any further area given as an inside test.
    void AddArea(std::function<bool(Vec2)> inside) { m_custom.push_back(std::move(inside)); }

    bool Inside(Vec2 p) const;

private:
    std::vector<ConvexArea> m_convex;
    std::vector<RingArea> m_rings;
    std::vector<RingArea> m_holes;
    std::vector<std::function<bool(Vec2)>> m_custom;
};

// Maps texel centres of a square texture onto the x-z plane: the texture
// covers [centre - halfSize, centre + halfSize] with +z towards the top row.
struct PlanarFrame
{
    Vec2 centre;
    float halfSize = 1;

    Vec2 ToLocal(float u, float v) const
    {
        return {centre.x + (2 * u - 1) * halfSize, centre.y + (1 - 2 * v) * halfSize};
    }
    Vec2 ToUv(Vec2 p) const
    {
        return {0.5f + (p.x - centre.x) / (2 * halfSize), 0.5f - (p.y - centre.y) / (2 * halfSize)};
    }
};

// Coverage of the shape on a size x size texture (supersampled), and the
// distance of every texel to the outline in plane units (inside: distance to
// the nearest outside point; outside: 0).
struct ShapeRaster
{
    Field coverage;
    Field insideDistance;
    Field outsideDistance;  // outside texels: distance to the shape
};

ShapeRaster RasterizeShape(const Shape2D& shape, const PlanarFrame& frame, int width, int height, int supersample);
}
