/*
 * Provides the arithmetic scene code needs for matrices, planes and ray hits, turns pack messages
 * into Direct3D values, and shows matrices in the log or debug overlay. The functions keep no
 * changing state of their own; their static tables are constant. Point tests against planes rely
 * on the sign of PlaneValue alone, while the intersection functions solve for a parameter along
 * the line. Those return false when there is no hit and then leave the output point untouched.
 */
#include "Scene/Objects/SceneMath.h"

#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// The limit is absolute, so the lengths of the normals, edges and directions passed in affect what
// counts as parallel.
constexpr float kParallelLimit = FLT_EPSILON;  // 1.1920929e-7

float Length3(float x, float y, float z)
{
    return std::sqrt(x * x + y * y + z * z);
}
}  // namespace

void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX* translation, D3DXMATRIX* scale, D3DXMATRIX* rotation)
{
    // A first column of (0, 3, 4) gives a scale of 5 and a rotation column of (0, 0.6, 0.8).
    // Lengths are never negative, so a mirroring stays in the rotation. Each output may be null,
    // but none may be the input matrix, which is still read after the first outputs are written.
    const float sx = Length3(m._11, m._21, m._31);
    const float sy = Length3(m._12, m._22, m._32);
    const float sz = Length3(m._13, m._23, m._33);
    if (scale)
        D3DXMatrixScaling(scale, sx, sy, sz);
    if (rotation)
    {
        // The identity supplies the fourth row and column; the loop fills only the upper 3x3.
        D3DXMatrixIdentity(rotation);
        const float s[3] = {sx, sy, sz};
        for (int column = 0; column < 3; ++column)
        {
            // A zero column stays zero rather than becoming NaN.
            const float inverse = s[column] > 0.0f ? 1.0f / s[column] : 0.0f;
            for (int row = 0; row < 3; ++row)
                rotation->m[row][column] = m.m[row][column] * inverse;
        }
    }
    if (translation)
        D3DXMatrixTranslation(translation, m._41, m._42, m._43);
}

void LerpMatrix(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float t)
{
    // Each element is read before it is written, so out may be a or b. Rotations can shrink on the
    // way: halfway between elements 1 and -1 lies 0. t is not clamped.
    const float* pa = a;
    const float* pb = b;
    float* po = *out;
    for (int i = 0; i < 16; ++i)
        po[i] = pa[i] * (1.0f - t) + pb[i] * t;
}

void PrintMatrix(CLog& log, const D3DXMATRIX& m)
{
    for (int row = 0; row < 4; ++row)
        LogPrintf(log, "%f %f %f %f\n", m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]);
}

const D3DXMATRIX& GetTextureBiasMatrix()
{
    // For w = 1 this computes x / 2 + 0.5 and -y / 2 + 0.5, so (-1, 1) lands on (0, 0) and (1, -1)
    // on (1, 1).
    static const D3DXMATRIX bias(0.5f, 0.0f, 0.0f, 0.0f,  //
                                 0.0f, -0.5f, 0.0f, 0.0f,  //
                                 0.0f, 0.0f, 1.0f, 0.0f,  //
                                 0.5f, 0.5f, 0.0f, 1.0f);
    return bias;
}

D3DCOLORVALUE ColorFromPack(const ScenePack::Color& colour)
{
    return D3DCOLORVALUE{colour.r(), colour.g(), colour.b(), colour.a()};
}

void MatrixFromPack(D3DXMATRIX* destination, const ScenePack::Matrix& matrix)
{
    // A caller that needs a complete matrix must check the count or fill the destination first;
    // BuildKeys checks for 16 values.
    const int count = std::min(matrix.values_size(), 16);
    float* values = *destination;
    for (int i = 0; i < count; ++i)
        values[i] = matrix.values(i);
}

bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& point)
{
    for (int i = 0; i < 6; ++i)
    {
        // A point exactly on a plane counts as inside.
        if (PlaneValue(planes[i], point) < 0.0f)
            return false;
    }
    return true;
}

int ClassifyPointToPlane(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    // The comparison with zero has no tolerance, so rounding can put a point meant to lie on the
    // plane on either side.
    const float distance = PlaneValue(plane, point);
    if (distance < 0.0f)
        return -1;
    return distance > 0.0f ? 1 : 0;
}

bool IntersectSegmentPlane(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXPLANE& plane, D3DXVECTOR3* point)
{
    const D3DXVECTOR3 normal(plane.a, plane.b, plane.c);
    const D3DXVECTOR3 ab = a - b;
    const float den = D3DXVec3Dot(&normal, &ab);
    // A segment lying within the plane is refused too, as it has no single crossing.
    if (std::fabs(den) <= kParallelLimit)
        return false;
    // This solves n . (a - t ab) + d = 0 for t. For the plane z = 0 with a at z = 3 and b at z =
    // -1, t = 3 / 4 and the crossing has z = 3 - 4 * 0.75 = 0.
    const float t = (D3DXVec3Dot(&normal, &a) + plane.d) / den;
    // The end points count as crossings; the negated test also rejects NaN.
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    *point = a - ab * t;
    return true;
}

bool IntersectRayTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, D3DXVECTOR3* point)
{
    const D3DXVECTOR3 e1 = b - a;
    const D3DXVECTOR3 e2 = c - a;
    D3DXVECTOR3 p;
    D3DXVec3Cross(&p, &direction, &e2);
    // The sign of the determinant tells which face is met; both are accepted, and only values near
    // zero, where the line runs along the triangle's plane, are refused.
    const double det = D3DXVec3Dot(&e1, &p);
    if (det > -kParallelLimit && det < kParallelLimit)
        return false;
    const double inverse = 1.0 / det;
    const D3DXVECTOR3 s = origin - a;
    // u is the weight of b and v that of c; the hit is inside when neither is negative and their
    // sum is at most 1. For the triangle (0,0,0), (1,0,0), (0,1,0), a line from (0.25, 0.25, 5)
    // along (0, 0, -1) gives u = v = 0.25.
    const float u = static_cast<float>(D3DXVec3Dot(&s, &p) * inverse);
    if (u < 0.0f || u > 1.0f)
        return false;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &s, &e1);
    const float v = static_cast<float>(D3DXVec3Dot(&direction, &q) * inverse);
    if (v < 0.0f || u + v > 1.0f)
        return false;
    // The same line gives t = 5 and the point (0.25, 0.25, 0). t is not tested, so a negative
    // value, a hit behind the origin, is accepted.
    const float t = static_cast<float>(D3DXVec3Dot(&e2, &q) * inverse);
    *point = origin + direction * t;
    return true;
}

void DrawAxes(const D3DXMATRIX& world, float length, bool arrows)
{
    static const D3DXCOLOR kColours[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
    CDebugInfo* info = CDebugInfo::Instance();
    const D3DXVECTOR3 origin(world._41, world._42, world._43);
    D3DXMATRIX rotation = world;
    // Without the translation, transforming a unit vector yields just the direction of that axis.
    rotation._41 = rotation._42 = rotation._43 = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        D3DXVECTOR3 unit(0.0f, 0.0f, 0.0f);
        unit[axis] = 1.0f;
        D3DXVECTOR3 direction;
        D3DXVec3TransformCoord(&direction, &unit, &rotation);
        // Normalising removes the matrix's scale, so a scaled node's axes are still drawn at the
        // requested length.
        D3DXVec3Normalize(&direction, &direction);
        const D3DXVECTOR3 tip = origin + direction * length;
        if (arrows)
            info->AddArrow(&origin, &tip, &kColours[axis]);
        else
            info->AddLine(&origin, &tip, &kColours[axis]);
    }
}
