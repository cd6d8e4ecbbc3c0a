#pragma once

// Small free functions on points, boxes, rays, spheres and angles that the
// scene objects use for picking, light selection and debug drawing, and the
// description of where the attributes sit inside a flexible-format vertex.
// Boxes are axis-aligned (minimum and maximum corner), matrices are Direct3D
// row-vector matrices, angles are radians.
#include <windows.h>

#include <d3dx9math.h>

#include <cstdint>

// Where a vertex of a flexible vertex format keeps its normal, diffuse colour
// and texture coordinates (offsets in bytes from the vertex start). Positions
// are always three floats; blend weights, reciprocal-w positions and point
// sizes are not described.
struct FvfVertexLayout
{
    uint8_t hasNormal = 0;
    uint8_t normalOffset = 12;
    // Reported only when the format also carries texture coordinates.
    uint8_t hasDiffuse = 0;
    uint8_t diffuseOffset = 12;
    // Sets of two floats each.
    uint8_t texCoordCount = 0;
    uint8_t texCoordOffset = 12;

    bool operator==(const FvfVertexLayout&) const = default;
};

FvfVertexLayout GetFvfVertexLayout(DWORD fvf);

// Slab test of a ray against a box: true when the ray meets the box at a
// parameter of 0 or more (an origin inside the box hits). Note the argument
// order: the direction comes first. No hit distance is returned.
bool IntersectRayAabb(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin, const D3DXVECTOR3& boxMin,
                      const D3DXVECTOR3& boxMax);

// True when the sphere and the box overlap or touch.
bool SphereIntersectsAabb(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                          const D3DXVECTOR3& centre);

// The box is given in a local space, the sphere in world space; the sphere is
// taken into the local space through the inverse of localToWorld, its radius
// measured along the local z direction (exact for uniform scaling). A matrix
// without an inverse has collapsed the box to nothing: no overlap.
bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                    const D3DXMATRIX& localToWorld, const D3DXVECTOR3& centre);

// Yaw about z (from the x axis towards y) and pitch (negative upwards) of a
// unit direction; either output may be null. A vertical direction has yaw 0.
void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch);
// The unit direction of a yaw and pitch: (1, 0, 0) turned by pitch about y,
// then by yaw about z.
D3DXVECTOR3 AnglesToDirection(float yaw, float pitch);
// From a towards b the shorter way round; the result is not wrapped.
float LerpAngle(float a, float b, float t);
// Interpolates yaw and pitch of the two (normalised) directions.
D3DXVECTOR3 LerpDirection(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t);
