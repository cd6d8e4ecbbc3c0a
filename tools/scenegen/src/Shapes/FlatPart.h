#pragma once

// A flat part cut from sheet: a union of convex pieces, discs and rings of
// one thickness (hands, the anchor, bridges). It gives both the mesh and the
// outline the texture bakers shade.
#include "Shapes/Geometry.h"
#include "Shapes/Shape2D.h"

#include <vector>

namespace SceneGen
{
class FlatPart
{
public:
    void AddConvex(std::vector<Vec2> points) { m_convex.push_back(CounterClockwise(std::move(points))); }
    void AddRing(Vec2 centre, float inner, float outer) { m_rings.push_back({centre, inner, outer}); }
    void AddDisc(Vec2 centre, float radius) { m_rings.push_back({centre, 0.0f, radius}); }
    // Bars between consecutive points, with discs at the joints.
    void AddBar(Vec2 a, Vec2 b, float width);

    Shape2D Shape() const;
    // Front face at y = 0, walls back to the thickness.
    void AddToMesh(MeshBuilder& mesh, float thickness, const UvFn& faceUv, const UvFn& wallUv) const;
    // Bounding square (centre, half size) with a margin.
    PlanarFrame Frame(float margin) const;

private:
    std::vector<std::vector<Vec2>> m_convex;
    std::vector<RingArea> m_rings;
};
}
