/*
 * Breaks wireframe shapes and arrows down into the lines and triangles of the overlay's queues.
 * Round shapes take two axes from RingAxes and walk around them with RingPoint in fixed angular
 * steps, while boxes go through one shared edge table. Everything ends in AddLine or AddTriangle,
 * which copy the points, so passing addresses of locals is fine. The ceiling is checked there for
 * each piece, so a shape that meets a full queue can be left partly drawn.
 */
#include "Graphics/Overlays/DebugInfo.h"

#include "Graphics/VectorMath.h"

#include <cmath>

namespace
{
// The twelve edges between the corners c0 to c7 of a box.
constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};

// The step just below 0.1 that the arrow's shaft uses.
constexpr float kShaftHalfWidth = 0.099999994f;
// Each step belongs to a fixed segment count that closes the circle: 40 * pi/20, 20 * pi/10 and 80
// * pi/40 are all 2 pi. Change a step and its count together.
constexpr float kCircleStep = 0.15707964f;    // pi / 20
constexpr float kConeStep = 0.31415927f;      // pi / 10
constexpr float kCylinderStep = 0.07853982f;  // pi / 40

// Two axes spanning the plane of a ring around the normal.
void RingAxes(const D3DXVECTOR3& normal, D3DXVECTOR3& a, D3DXVECTOR3& b)
{
    // Close to +z the cross product with z shrinks towards zero, so y takes its place. A normal of
    // (0, 0, 1) gives a = (-1, 0, 0) and b = (0, 1, 0).
    a = normal.z > 0.9f ? Cross(normal, D3DXVECTOR3(0, 1, 0)) : Cross(normal, D3DXVECTOR3(0, 0, 1));
    b = Cross(a, normal);
}

D3DXVECTOR3 RingPoint(const D3DXVECTOR3& centre, const D3DXVECTOR3& a, const D3DXVECTOR3& b, float radius, float t)
{
    // An angle of 0 lies on a, and a quarter turn lies on b.
    return centre + radius * (a * std::cos(t) + b * std::sin(t));
}
}  // namespace

// Expects eight corners: 0 to 3 around one face, 4 to 7 around the opposite one in the same order,
// so that corner i joins corner i + 4.
void CDebugInfo::AddBoxEdges(const D3DXVECTOR3* corners, const D3DXCOLOR* colour)
{
    for (const auto& edge : kBoxEdges)
        AddLine(&corners[edge[0]], &corners[edge[1]], colour);
}

void CDebugInfo::AddBox(const D3DXVECTOR3* centre, const D3DXVECTOR3* size, const D3DXMATRIX* orientation,
                        const D3DXCOLOR* colour)
{
    // The size is the full extent: 4 along x puts corners at -2 and 2.
    const D3DXVECTOR3 h = *size / 2.0f;
    D3DXVECTOR3 corners[8] = {{-h.x, -h.y, h.z},  {-h.x, h.y, h.z},  {h.x, h.y, h.z},  {h.x, -h.y, h.z},
                              {-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, -h.y, -h.z}};
    for (D3DXVECTOR3& corner : corners)
    {
        D3DXVECTOR3 turned;
        // Transforms as a normal, which ignores the matrix's translation; the position comes from
        // the centre alone.
        D3DXVec3TransformNormal(&turned, &corner, orientation);
        corner = turned + *centre;
    }
    AddBoxEdges(corners, colour);
}

void CDebugInfo::AddAlignedBox(const D3DXVECTOR3* centre, float width, float height, float depth,
                               const D3DXCOLOR* colour)
{
    const D3DXVECTOR3 size(width, height, depth);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    AddBox(centre, &size, &identity, colour);
}

// The head starts at the target point and its tip lies one unit beyond: an arrow from the origin
// to (5, 0, 0) ends at x = 6. Head and shaft widths are fixed too, about 1 and 0.2 units, whatever
// the arrow's length.
void CDebugInfo::AddArrow(const D3DXVECTOR3* from, const D3DXVECTOR3* to, const D3DXCOLOR* colour)
{
    const D3DXVECTOR3 d = Normalized(*to - *from);
    const D3DXVECTOR3 u = Normalized(d.z < 0.99f ? Cross(d, D3DXVECTOR3(0, 0, 1)) : Cross(d, D3DXVECTOR3(0, 1, 0)));
    const D3DXVECTOR3 v = Normalized(Cross(d, u));
    const D3DXVECTOR3 tip = *to + d;

    const D3DXVECTOR3 headU[3] = {*to - 0.5f * u, *to + 0.5f * u, tip};
    const D3DXVECTOR3 headV[3] = {*to - 0.5f * v, *to + 0.5f * v, tip};
    AddTriangle(&headU[0], &headU[1], &headU[2], colour);
    AddTriangle(&headV[0], &headV[1], &headV[2], colour);
    // Two flat strips at right angles form the shaft, so that from the side one shows its face
    // when the other is edge-on. Each strip is split into two triangles along the diagonal from
    // fromMinus to toPlus.
    for (const D3DXVECTOR3& s : {u * kShaftHalfWidth, v * kShaftHalfWidth})
    {
        const D3DXVECTOR3 fromMinus = *from - s;
        const D3DXVECTOR3 fromPlus = *from + s;
        const D3DXVECTOR3 toPlus = *to + s;
        const D3DXVECTOR3 toMinus = *to - s;
        AddTriangle(&fromMinus, &fromPlus, &toPlus, colour);
        AddTriangle(&toPlus, &toMinus, &fromMinus, colour);
    }
}

void CDebugInfo::AddRing(const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, float radius, int segments, float step,
                         float startAngle, const D3DXCOLOR& colour)
{
    D3DXVECTOR3 a;
    D3DXVECTOR3 b;
    RingAxes(normal, a, b);
    for (int k = 0; k < segments; ++k)
    {
        // Both angles are computed from k instead of being summed up, so one segment's end is
        // exactly the next one's start and rounding does not accumulate.
        const D3DXVECTOR3 p0 = RingPoint(centre, a, b, radius, startAngle + static_cast<float>(k) * step);
        const D3DXVECTOR3 p1 = RingPoint(centre, a, b, radius, startAngle + static_cast<float>(k + 1) * step);
        AddLine(&p0, &p1, &colour);
    }
}

void CDebugInfo::AddCircle(const D3DXVECTOR3* centre, const D3DXVECTOR3* normal, float radius,
                           const D3DXCOLOR* colour)
{
    AddRing(*centre, *normal, radius, 40, kCircleStep, 0.0f, *colour);
}

// Three circles at right angles, 120 lines in all.
void CDebugInfo::AddSphere(const D3DXVECTOR3* centre, float radius, const D3DXCOLOR* colour)
{
    for (const D3DXVECTOR3& normal : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)})
        AddCircle(centre, &normal, radius, colour);
}

void CDebugInfo::AddCone(const D3DXVECTOR3* baseCentre, const D3DXVECTOR3* direction, float length, float radius,
                         const D3DXCOLOR* colour)
{
    D3DXVECTOR3 a;
    D3DXVECTOR3 b;
    RingAxes(*direction, a, b);
    // The direction is not normalized here, so length is the true height only for a unit vector.
    const D3DXVECTOR3 apex = *baseCentre + *direction * length;
    for (int k = 0; k < 20; ++k)
    {
        const D3DXVECTOR3 p0 = RingPoint(*baseCentre, a, b, radius, static_cast<float>(k) * kConeStep);
        const D3DXVECTOR3 p1 = RingPoint(*baseCentre, a, b, radius, static_cast<float>(k + 1) * kConeStep);
        AddLine(&p0, &p1, colour);
        AddLine(&apex, &p0, colour);
    }
}

// Draws 240 lines, and 80 more for each kind of spoke switched on, which makes it the costliest
// shape here. As with the cone, height is scaled by the length of the axis. The start angle turns
// the whole pattern about the axis.
void CDebugInfo::AddCylinder(const D3DXVECTOR3* baseCentre, const D3DXVECTOR3* axis, float height, float radius,
                             bool topSpokes, bool baseSpokes, const D3DXCOLOR* colour, float startAngle)
{
    D3DXVECTOR3 a;
    D3DXVECTOR3 b;
    RingAxes(*axis, a, b);
    const D3DXVECTOR3 lift = *axis * height;
    for (int k = 0; k < 80; ++k)
    {
        const float t0 = startAngle + static_cast<float>(k) * kCylinderStep;
        const float t1 = startAngle + static_cast<float>(k + 1) * kCylinderStep;
        const D3DXVECTOR3 base0 = RingPoint(*baseCentre, a, b, radius, t0);
        const D3DXVECTOR3 base1 = RingPoint(*baseCentre, a, b, radius, t1);
        const D3DXVECTOR3 top0 = base0 + lift;
        const D3DXVECTOR3 top1 = base1 + lift;
        AddLine(&base0, &base1, colour);
        AddLine(&top0, &top1, colour);
        AddLine(&base0, &top0, colour);
        if (baseSpokes)
            AddLine(baseCentre, &base0, colour);
        if (topSpokes)
            AddLine(baseCentre, &top0, colour);
    }
}

// The grid lies in the xy plane at the centre's z. Both ends are drawn, so 4 columns and 2 rows
// take 5 + 3 lines; a width of 10 around x = 0 puts the uprights at -5, -2.5, 0, 2.5 and 5. Counts
// below 1 are refused, since they divide the spacing.
void CDebugInfo::AddGrid(const D3DXVECTOR3* centre, float width, float height, int32_t columns, int32_t rows,
                         const D3DXCOLOR* colour)
{
    if (columns < 1 || rows < 1)
        return;
    const float left = centre->x - width / 2.0f;
    const float bottom = centre->y - height / 2.0f;
    for (int32_t i = 0; i <= columns; ++i)
    {
        const float x = left + static_cast<float>(i) * width / static_cast<float>(columns);
        const D3DXVECTOR3 from(x, bottom, centre->z);
        const D3DXVECTOR3 to(x, bottom + height, centre->z);
        AddLine(&from, &to, colour);
    }
    for (int32_t j = 0; j <= rows; ++j)
    {
        const float y = bottom + static_cast<float>(j) * height / static_cast<float>(rows);
        const D3DXVECTOR3 from(left, y, centre->z);
        const D3DXVECTOR3 to(left + width, y, centre->z);
        AddLine(&from, &to, colour);
    }
}

// A double pyramid of 12 lines: a square in the xy plane with a point on either side along z. Size
// 2 gives a half side of 1 and points 1.5 above and below the centre.
void CDebugInfo::AddLightMarker(const D3DXVECTOR3* centre, float size, const D3DXCOLOR* colour)
{
    const float h = size / 2.0f;
    const D3DXVECTOR3 corners[4] = {{centre->x - h, centre->y - h, centre->z},
                                    {centre->x + h, centre->y - h, centre->z},
                                    {centre->x + h, centre->y + h, centre->z},
                                    {centre->x - h, centre->y + h, centre->z}};
    const D3DXVECTOR3 above = *centre + D3DXVECTOR3(0, 0, 1.5f * h);
    const D3DXVECTOR3 below = *centre - D3DXVECTOR3(0, 0, 1.5f * h);
    for (int k = 0; k < 4; ++k)
        AddLine(&corners[k], &corners[(k + 1) % 4], colour);
    for (const D3DXVECTOR3& corner : corners)
    {
        AddLine(&corner, &above, colour);
        AddLine(&corner, &below, colour);
    }
}
