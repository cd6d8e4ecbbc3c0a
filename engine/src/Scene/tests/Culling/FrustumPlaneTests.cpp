// The six clip-volume planes of a view x projection matrix.
#include "Scene/Culling/FrustumPlanes.h"

#include <gtest/gtest.h>

#include <numbers>

namespace
{
// A camera at (0, 0, -10) looking at the origin, 90 degrees, square, near 1, far 100.
D3DXMATRIX ViewProjection()
{
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, std::numbers::pi_v<float> / 2, 1.0f, 1.0f, 100.0f);
    return view * projection;
}
}

TEST(ExtractFrustumPlanes, PutsTheInsideOnThePositiveSide)
{
    FrustumPlaneArray planes;
    ExtractFrustumPlanes(ViewProjection(), planes);
    // For each point, the planes it is strictly inside of, by bit.
    const struct
    {
        const char* what;
        D3DXVECTOR3 point;
        unsigned insideOf;
    } cases[] = {
        {"the point looked at", {0, 0, 0}, 0x3F},
        // Behind the eye the side planes, which all pass through it, reject too.
        {"behind the camera", {0, 0, -12}, 1u << FrustumFar},
        {"beyond the far plane", {0, 0, 95}, 0x3F & ~(1u << FrustumFar)},
        {"off to the left", {-20, 0, 0}, 0x3F & ~(1u << FrustumLeft)},
        {"off to the right", {20, 0, 0}, 0x3F & ~(1u << FrustumRight)},
        {"above", {0, 20, 0}, 0x3F & ~(1u << FrustumTop)},
        {"below", {0, -20, 0}, 0x3F & ~(1u << FrustumBottom)},
        {"just inside the near plane", {0, 0, -8.99f}, 0x3F},
    };
    for (const auto& c : cases)
    {
        unsigned inside = 0;
        for (int p = 0; p < FrustumPlaneCount; ++p)
            if (PlaneValue(planes[p], c.point) > 0.0f)
                inside |= 1u << p;
        EXPECT_EQ(inside, c.insideOf) << c.what;
    }
    // The near plane is the third column alone: zero at the near distance.
    EXPECT_NEAR(PlaneValue(planes[FrustumNear], D3DXVECTOR3(3, -2, -9)), 0.0f, 1e-5f);
}

TEST(ExtractFrustumPlanes, GivesObjectSpacePlanesWithAWorldMatrix)
{
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 50);
    FrustumPlaneArray worldPlanes, objectPlanes;
    ExtractFrustumPlanes(ViewProjection(), worldPlanes);
    ExtractFrustumPlanes(world * ViewProjection(), objectPlanes);
    const D3DXVECTOR3 local(1, 2, 3), placed(1, 2, 53);
    for (int p = 0; p < FrustumPlaneCount; ++p)
        EXPECT_NEAR(PlaneValue(objectPlanes[p], local), PlaneValue(worldPlanes[p], placed), 1e-3f) << p;
}
