#include "Scene/Geometry/TriangleCube.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr int kInside = 0;
constexpr int kOutside = 1;
constexpr float kEpsilon = 1e-4f;

// Outcode against the six face planes.
unsigned FacePlanes(const D3DXVECTOR3& p)
{
    unsigned code = 0;
    if (p.x > 0.5f)
        code |= 0x01;
    if (p.x < -0.5f)
        code |= 0x02;
    if (p.y > 0.5f)
        code |= 0x04;
    if (p.y < -0.5f)
        code |= 0x08;
    if (p.z > 0.5f)
        code |= 0x10;
    if (p.z < -0.5f)
        code |= 0x20;
    return code;
}

// Outcode against the twelve edge bevels.
unsigned EdgeBevels(const D3DXVECTOR3& p)
{
    unsigned code = 0;
    if (p.x + p.y > 1.0f)
        code |= 0x001;
    if (p.x - p.y > 1.0f)
        code |= 0x002;
    if (-p.x + p.y > 1.0f)
        code |= 0x004;
    if (-p.x - p.y > 1.0f)
        code |= 0x008;
    if (p.x + p.z > 1.0f)
        code |= 0x010;
    if (p.x - p.z > 1.0f)
        code |= 0x020;
    if (-p.x + p.z > 1.0f)
        code |= 0x040;
    if (-p.x - p.z > 1.0f)
        code |= 0x080;
    if (p.y + p.z > 1.0f)
        code |= 0x100;
    if (p.y - p.z > 1.0f)
        code |= 0x200;
    if (-p.y + p.z > 1.0f)
        code |= 0x400;
    if (-p.y - p.z > 1.0f)
        code |= 0x800;
    return code;
}

// Outcode against the eight corner bevels.
unsigned CornerBevels(const D3DXVECTOR3& p)
{
    unsigned code = 0;
    if (p.x + p.y + p.z > 1.5f)
        code |= 0x01;
    if (p.x + p.y - p.z > 1.5f)
        code |= 0x02;
    if (p.x - p.y + p.z > 1.5f)
        code |= 0x04;
    if (p.x - p.y - p.z > 1.5f)
        code |= 0x08;
    if (-p.x + p.y + p.z > 1.5f)
        code |= 0x10;
    if (-p.x + p.y - p.z > 1.5f)
        code |= 0x20;
    if (-p.x - p.y + p.z > 1.5f)
        code |= 0x40;
    if (-p.x - p.y - p.z > 1.5f)
        code |= 0x80;
    return code;
}

// The point at alpha along p1 -> p2 lies on a face plane; inside that face
// when no other face plane (mask) rejects it.
int CheckPoint(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float alpha, unsigned mask)
{
    const D3DXVECTOR3 onPlane = p1 + alpha * (p2 - p1);
    return (FacePlanes(onPlane) & mask) == 0 ? kInside : kOutside;
}

// Intersects the edge with every face plane it spans.
int CheckLine(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, unsigned spanned)
{
    static const struct
    {
        unsigned bit;
        int axis;
        float face;
        unsigned mask;
    } faces[] = {
        {0x01, 0, 0.5f, 0x3e}, {0x02, 0, -0.5f, 0x3d}, {0x04, 1, 0.5f, 0x3b},
        {0x08, 1, -0.5f, 0x37}, {0x10, 2, 0.5f, 0x2f}, {0x20, 2, -0.5f, 0x1f},
    };
    for (const auto& f : faces)
        if ((spanned & f.bit) != 0 &&
            CheckPoint(p1, p2, (f.face - p1[f.axis]) / (p2[f.axis] - p1[f.axis]), f.mask) == kInside)
            return kInside;
    return kOutside;
}

// Sign bits of a cross product: for each axis, one bit for "below epsilon"
// and one for "above minus epsilon".
unsigned SignBits(const D3DXVECTOR3& a)
{
    return (a.x < kEpsilon ? 4u : 0u) | (a.x > -kEpsilon ? 32u : 0u) | (a.y < kEpsilon ? 2u : 0u) |
           (a.y > -kEpsilon ? 16u : 0u) | (a.z < kEpsilon ? 1u : 0u) | (a.z > -kEpsilon ? 8u : 0u);
}

int PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& v1, const D3DXVECTOR3& v2, const D3DXVECTOR3& v3)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (p[axis] > std::max({v1[axis], v2[axis], v3[axis]}))
            return kOutside;
        if (p[axis] < std::min({v1[axis], v2[axis], v3[axis]}))
            return kOutside;
    }
    auto side = [&p](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        const D3DXVECTOR3 edge = a - b;
        const D3DXVECTOR3 toPoint = a - p;
        D3DXVECTOR3 cross;
        D3DXVec3Cross(&cross, &edge, &toPoint);
        return SignBits(cross);
    };
    // All three cross products agree in the sign of some component: the
    // point is on the inner side of every edge.
    return (side(v1, v2) & side(v2, v3) & side(v3, v1)) != 0 ? kInside : kOutside;
}

// Where the diagonal with the given signs meets the triangle's plane, when
// that point lies inside the cube and inside the triangle.
int CheckDiagonal(const D3DXVECTOR3& normal, float d, float sy, float sz, const D3DXVECTOR3& v1,
                  const D3DXVECTOR3& v2, const D3DXVECTOR3& v3)
{
    const float denominator = normal.x + sy * normal.y + sz * normal.z;
    if (std::fabs(denominator) <= kEpsilon)
        return kOutside;
    const float t = d / denominator;
    if (std::fabs(t) > 0.5f)
        return kOutside;
    return PointInTriangle(D3DXVECTOR3(t, sy * t, sz * t), v1, v2, v3);
}
}

int TriangleCubeIntersection(const D3DXVECTOR3& v1, const D3DXVECTOR3& v2, const D3DXVECTOR3& v3)
{
    // A vertex inside the cube: trivially intersecting.
    unsigned code1 = FacePlanes(v1);
    unsigned code2 = FacePlanes(v2);
    unsigned code3 = FacePlanes(v3);
    if (code1 == 0 || code2 == 0 || code3 == 0)
        return kInside;
    // All three vertices beyond one face, edge or corner plane: trivially apart.
    if ((code1 & code2 & code3) != 0)
        return kOutside;
    code1 |= EdgeBevels(v1) << 8;
    code2 |= EdgeBevels(v2) << 8;
    code3 |= EdgeBevels(v3) << 8;
    if ((code1 & code2 & code3) != 0)
        return kOutside;
    code1 |= CornerBevels(v1) << 24;
    code2 |= CornerBevels(v2) << 24;
    code3 |= CornerBevels(v3) << 24;
    if ((code1 & code2 & code3) != 0)
        return kOutside;

    // An edge that pierces a face.
    if ((code1 & code2) == 0 && CheckLine(v1, v2, code1 | code2) == kInside)
        return kInside;
    if ((code1 & code3) == 0 && CheckLine(v1, v3, code1 | code3) == kInside)
        return kInside;
    if ((code2 & code3) == 0 && CheckLine(v2, v3, code2 | code3) == kInside)
        return kInside;

    // The cube poking through the triangle's interior: one of the four
    // diagonals meets the triangle inside the cube.
    const D3DXVECTOR3 e12 = v1 - v2;
    const D3DXVECTOR3 e13 = v1 - v3;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &e12, &e13);
    const float d = D3DXVec3Dot(&normal, &v1);
    for (const auto& [sy, sz] : {std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f}, std::pair{-1.0f, 1.0f},
                                 std::pair{-1.0f, -1.0f}})
        if (CheckDiagonal(normal, d, sy, sz, v1, v2, v3) == kInside)
            return kInside;
    return kOutside;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& v0, const D3DXVECTOR3& v1, const D3DXVECTOR3& v2,
                           const D3DXVECTOR3& cornerA, const D3DXVECTOR3& cornerB)
{
    const D3DXVECTOR3 centre = (cornerA + cornerB) * 0.5f;
    const D3DXVECTOR3 extent = cornerA - cornerB;
    if (extent.x == 0.0f || extent.y == 0.0f || extent.z == 0.0f)
        return false;
    auto toCube = [&](const D3DXVECTOR3& v) {
        const D3DXVECTOR3 offset = v - centre;
        return D3DXVECTOR3(offset.x / extent.x, offset.y / extent.y, offset.z / extent.z);
    };
    return TriangleCubeIntersection(toCube(v0), toCube(v1), toCube(v2)) == kInside;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& v0, const D3DXVECTOR3& v1, const D3DXVECTOR3& v2,
                           const D3DXVECTOR3& centre, float edge)
{
    const D3DXVECTOR3 half(edge * 0.5f, edge * 0.5f, edge * 0.5f);
    return TriangleIntersectsBox(v0, v1, v2, centre - half, centre + half);
}
