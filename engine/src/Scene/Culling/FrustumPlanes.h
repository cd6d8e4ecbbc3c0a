#pragma once

// Frustum planes for the Direct3D clip volume (0 <= z <= w), taken from a
// view x projection matrix without normalising: a world point is on the
// inner side of a plane when a*x + b*y + c*z + d is positive, and values are
// only ever compared with 0.
#include <windows.h>

#include <d3dx9math.h>

#include <array>

enum FrustumPlane
{
    FrustumLeft,
    FrustumRight,
    FrustumTop,
    FrustumBottom,
    FrustumNear,
    FrustumFar,
    FrustumPlaneCount
};

using FrustumPlaneArray = std::array<D3DXPLANE, FrustumPlaneCount>;

// The planes of the camera applied last: the camera writes them every time
// it is applied; the octree, the occluder manager and the meshes' own
// frustum test read them. Main thread only.
extern FrustumPlaneArray CurrentFrustumPlanes;

// The planes of any matrix: view x projection gives world-space planes,
// world x view x projection the planes in that object's own space.
void ExtractFrustumPlanes(const D3DXMATRIX& matrix, FrustumPlaneArray& planes);

inline float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}
