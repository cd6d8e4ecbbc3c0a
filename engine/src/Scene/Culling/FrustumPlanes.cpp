/*
 * Builds frustum planes by adding and subtracting matrix columns, without normalising them.
 */
#include "Scene/Culling/FrustumPlanes.h"

FrustumPlaneArray CurrentFrustumPlanes{};

void ExtractFrustumPlanes(const D3DXMATRIX& m, FrustumPlaneArray& planes)
{
    // Column k of the matrix is (_1k, _2k, _3k, _4k).
    auto column = [&m](int k) { return D3DXVECTOR4(m(0, k), m(1, k), m(2, k), m(3, k)); };
    auto plane = [](const D3DXVECTOR4& v) { return D3DXPLANE(v.x, v.y, v.z, v.w); };
    const D3DXVECTOR4 c1 = column(0), c2 = column(1), c3 = column(2), c4 = column(3);
    // For a row vector p, clip x is p·c1 and w is p·c4, so -w < x becomes p·(c4 + c1) > 0.
    planes[FrustumLeft] = plane(c4 + c1);
    planes[FrustumRight] = plane(c4 - c1);
    planes[FrustumTop] = plane(c4 - c2);
    planes[FrustumBottom] = plane(c4 + c2);
    planes[FrustumNear] = plane(c3);
    planes[FrustumFar] = plane(c4 - c3);
}
