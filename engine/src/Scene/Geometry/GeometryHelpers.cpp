/*
 * Decodes a flexible vertex format into byte offsets, and provides stateless intersection tests
 * and angle conversions. The transformed-box test moves the sphere into the box's space and hands
 * it to the plain sphere test. Direction blending goes through angles: normalise, split into yaw
 * and pitch, blend each, then rebuild a vector.
 */
#include "Scene/Geometry/GeometryHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

FvfVertexLayout GetFvfVertexLayout(DWORD fvf)
{
    FvfVertexLayout layout;
    const bool normal = (fvf & D3DFVF_NORMAL) != 0;
    const bool diffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    const bool specular = (fvf & D3DFVF_SPECULAR) != 0;
    layout.hasNormal = normal ? 1 : 0;
    layout.normalOffset = 12;
    layout.texCoordCount = static_cast<uint8_t>((fvf >> 8) & 0xF);
    layout.hasDiffuse = (diffuse && layout.texCoordCount != 0) ? 1 : 0;
    layout.diffuseOffset = normal ? 24 : 12;
    layout.texCoordOffset = normal ? 24 : 12;
    // Colours sit between the normal and the texture coordinates, four bytes each: position,
    // normal, diffuse and one texture set give 12 + 12 + 4 = 28. Without texture coordinates the
    // colours are ignored, so such a layout compares equal to one without colours.
    if (layout.texCoordCount != 0)
        layout.texCoordOffset += (diffuse ? 4 : 0) + (specular ? 4 : 0);
    return layout;
}

bool IntersectRayAabb(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin, const D3DXVECTOR3& boxMin,
                      const D3DXVECTOR3& boxMax)
{
    float tmin = -3.4028235e38f;
    float tmax = 3.4028235e38f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float d = direction[axis];
        const float o = origin[axis];
        const float lo = boxMin[axis];
        const float hi = boxMax[axis];
        // A ray almost parallel to the slab would divide by nearly zero; only the origin's place
        // between the two faces matters then.
        if (std::fabs(d) < 1e-5f)
        {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        if ((o < lo && d < 0.0f) || (o > hi && d > 0.0f))
            return false;
        float t1 = (lo - o) / d;
        float t2 = (hi - o) / d;
        // With a negative direction the ray enters through the high face: origin 5, direction -1
        // and slab -1..1 give 6 and 4, swapped to 4..6.
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax || tmax < 0.0f)
            return false;
    }
    return true;
}

bool SphereIntersectsAabb(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                          const D3DXVECTOR3& centre)
{
    // Sums the squared distance to the nearest box point; an axis on which the centre lies within
    // the box adds nothing.
    float distanceSquared = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float c = centre[axis];
        if (c < boxMin[axis])
            distanceSquared += (c - boxMin[axis]) * (c - boxMin[axis]);
        else if (c > boxMax[axis])
            distanceSquared += (c - boxMax[axis]) * (c - boxMax[axis]);
    }
    return distanceSquared <= radius * radius;
}

bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                    const D3DXMATRIX& localToWorld, const D3DXVECTOR3& centre)
{
    D3DXMATRIX worldToLocal;
    if (!D3DXMatrixInverse(&worldToLocal, nullptr, &localToWorld))
        return false;
    D3DXVECTOR3 localCentre;
    D3DXVec3TransformCoord(&localCentre, &centre, &worldToLocal);
    // Subtracting two transformed points cancels the translation and leaves the scaled radius:
    // with a uniform localToWorld scale of 2, radius 4 becomes 2.
    const D3DXVECTOR3 rim = centre + D3DXVECTOR3(0.0f, 0.0f, radius);
    D3DXVECTOR3 localRim;
    D3DXVec3TransformCoord(&localRim, &rim, &worldToLocal);
    const D3DXVECTOR3 toRim = localRim - localCentre;
    return SphereIntersectsAabb(boxMin, boxMax, D3DXVec3Length(&toRim), localCentre);
}

void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch)
{
    if (yaw)
    {
        // asin covers only the half with positive x, so negative x is mirrored: (-1, 0, 0) gives
        // pi. A vertical direction divides 0 by 0, and the NaN becomes 0.
        float y = std::asin(direction.y / std::sqrt(direction.x * direction.x + direction.y * direction.y));
        if (direction.x < 0.0f)
            y = std::numbers::pi_v<float> - y;
        *yaw = std::isnan(y) ? 0.0f : y;
    }
    if (pitch)
    {
        const float p = -std::asin(direction.z);
        *pitch = std::isnan(p) ? 0.0f : p;
    }
}

D3DXVECTOR3 AnglesToDirection(float yaw, float pitch)
{
    D3DXMATRIX aroundY, aroundZ;
    D3DXMatrixRotationY(&aroundY, pitch);
    D3DXMatrixRotationZ(&aroundZ, yaw);
    // Row vectors apply the left matrix first, so pitch must stand before yaw.
    const D3DXMATRIX turn = aroundY * aroundZ;
    const D3DXVECTOR3 forward(1.0f, 0.0f, 0.0f);
    D3DXVECTOR3 direction;
    D3DXVec3TransformCoord(&direction, &forward, &turn);
    return direction;
}

float LerpAngle(float a, float b, float t)
{
    constexpr float pi = std::numbers::pi_v<float>;
    float d = b - a;
    // From 3.0 to -3.0 the difference of -6.0 becomes about +0.283, crossing pi instead of going
    // back through zero.
    if (std::fabs(d) > pi)
        d = d > 0.0f ? -(2.0f * pi - std::fabs(d)) : (2.0f * pi - std::fabs(d));
    return a + d * t;
}

D3DXVECTOR3 LerpDirection(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t)
{
    D3DXVECTOR3 unitA, unitB;
    D3DXVec3Normalize(&unitA, &a);
    D3DXVec3Normalize(&unitB, &b);
    float yawA, pitchA, yawB, pitchB;
    DirectionToAngles(unitA, &yawA, &pitchA);
    DirectionToAngles(unitB, &yawB, &pitchB);
    return AnglesToDirection(LerpAngle(yawA, yawB, t), LerpAngle(pitchA, pitchB, t));
}
