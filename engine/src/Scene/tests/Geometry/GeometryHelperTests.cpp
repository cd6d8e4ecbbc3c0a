// Points, boxes, rays, spheres, angles and vertex layouts.
#include "Scene/Geometry/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// Compares each component with an absolute tolerance, which suits the unit-length vectors used
// here.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
}

TEST(IntersectRayAabb, DecidesHitsAndMisses)
{
    // Each case can be checked by the span of t in which the ray is inside the box on one axis.
    // For the diagonal from (-3, 0) those are 2 to 4 in x and -1 to 1 in y, which never overlap: a
    // miss. From (-1.5, -1) they are 0.5 to 2.5 and 0 to 2, a hit. For the box behind the origin
    // the span is -6 to -4, so the line meets it but the ray does not.
    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    const struct
    {
        const char* what;
        D3DXVECTOR3 direction, origin;
        bool hit;
    } cases[] = {
        {"origin inside the box", {0, 0, 1}, {0, 0, 0}, true},
        {"towards the box from outside", {1, 0, 0}, {-5, 0.5f, 0}, true},
        {"parallel to x beside the box in y", {1, 0, 0}, {-5, 2, 0}, false},
        {"parallel to x within the box in y and z", {1, 0, 0}, {-5, 1, -1}, true},
        {"away from a box behind the origin", {1, 0, 0}, {5, 0, 0}, false},
        {"origin beyond the box, moving back to it", {-1, 0, 0}, {5, 0, 0}, true},
        {"diagonal passing beside a corner", {1, 1, 0}, {-3, 0, 0}, false},
        {"diagonal through the box", {1, 1, 0}, {-1.5f, -1, 0}, true},
        {"diagonal through the centre from outside two faces", {1, -1, 0}, {-3, 3, 0}, true},
        {"grazing a face", {0, 1, 0}, {1, -5, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntersectRayAabb(c.direction, c.origin, lo, hi), c.hit) << c.what;
}

TEST(SphereIntersectsAabb, CountsTouchingAsOverlap)
{
    // What counts is the distance from the centre to the nearest point of the box. From (3, 3, 2)
    // that is the root of 2, about 1.414, within 1.5. From (3, 3, 3) it is the root of 3, about
    // 1.732, beyond 1.7 but within 1.75.
    const D3DXVECTOR3 lo(0, 0, 0), hi(2, 2, 2);
    const struct
    {
        const char* what;
        D3DXVECTOR3 centre;
        float radius;
        bool overlap;
    } cases[] = {
        {"centre inside", {1, 1, 1}, 0.1f, true},
        {"touching a face", {3, 1, 1}, 1.0f, true},
        {"just short of a face", {3, 1, 1}, 0.999f, false},
        {"reaching a corner diagonally", {3, 3, 2}, 1.5f, true},
        {"short of a corner diagonally", {3, 3, 3}, 1.7f, false},
        {"below every axis", {-1, -1, -1}, 1.75f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SphereIntersectsAabb(lo, hi, c.radius, c.centre), c.overlap) << c.what;
}

TEST(SphereIntersectsTransformedBox, TakesTheSphereIntoTheBoxSpace)
{
    // The doubled box ends at x = 2, so a centre at 3.5 is 1.5 away: radius 1.6 reaches it and 1.4
    // does not. In the box's own space the centre is at 1.75, only 0.75 from the face, so the
    // radius has to shrink by the same factor of 2; an unscaled 1.4 would wrongly hit. The
    // collapsed matrix has no inverse, and the answer is then false even for a sphere around the
    // origin.
    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    D3DXMATRIX moved, scaled, collapsed;
    D3DXMatrixTranslation(&moved, 10, 0, 0);
    D3DXMatrixScaling(&scaled, 2, 2, 2);
    D3DXMatrixScaling(&collapsed, 0, 1, 1);
    const struct
    {
        const char* what;
        // A reference, so the matrices must outlive the table.
        const D3DXMATRIX& world;
        D3DXVECTOR3 centre;
        float radius;
        bool overlap;
    } cases[] = {
        {"moved box, sphere at its old place", moved, {0, 0, 0}, 1.0f, false},
        {"moved box, sphere touching its face", moved, {13, 0, 0}, 2.0f, true},
        {"doubled box reaches to 2", scaled, {3.5f, 0, 0}, 1.6f, true},
        {"doubled box, sphere short of it", scaled, {3.5f, 0, 0}, 1.4f, false},
        {"a box collapsed to nothing meets no sphere", collapsed, {0, 0, 0}, 5.0f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SphereIntersectsTransformedBox(lo, hi, c.radius, c.world, c.centre), c.overlap) << c.what;
}

TEST(DirectionToAngles, GivesYawAndPitch)
{
    // Yaw turns in the xy plane from +x towards +y, and pitch is negative when looking up along
    // +z. Straight back along -x must give +pi, not -pi.
    const struct
    {
        D3DXVECTOR3 direction;
        float yaw, pitch;
    } cases[] = {
        {{1, 0, 0}, 0, 0},
        {{0, 1, 0}, kPi / 2, 0},
        {{0, -1, 0}, -kPi / 2, 0},
        {{-1, 0, 0}, kPi, 0},
        {{0, 0, 1}, 0, -kPi / 2},  // vertical: yaw is not a number, taken as 0
        {{0, 0, -1}, 0, kPi / 2},
    };
    for (const auto& c : cases)
    {
        // 99 lies far outside the expected angles, so an output that is never written fails the
        // test.
        float yaw = 99, pitch = 99;
        DirectionToAngles(c.direction, &yaw, &pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-6f) << c.direction.x << "," << c.direction.y << "," << c.direction.z;
        EXPECT_NEAR(pitch, c.pitch, 1e-6f) << c.direction.x << "," << c.direction.y << "," << c.direction.z;
    }
    float onlyPitch = 99;
    // Either angle is optional here only as far as yaw is concerned: a null yaw pointer is
    // accepted and pitch is still written.
    DirectionToAngles(D3DXVECTOR3(0, 0, 1), nullptr, &onlyPitch);
    EXPECT_NEAR(onlyPitch, -kPi / 2, 1e-6f);
}

TEST(AnglesToDirection, UndoesDirectionToAngles)
{
    // The inputs have unit length because angles carry no length, so only unit vectors can come
    // back unchanged. The vertical one works although its yaw is taken as 0.
    for (D3DXVECTOR3 d : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0.6f, 0.8f, 0), D3DXVECTOR3(-0.6f, 0, 0.8f),
                          D3DXVECTOR3(-0.48f, -0.6f, 0.64f), D3DXVECTOR3(0, 0, 1)})
    {
        float yaw, pitch;
        DirectionToAngles(d, &yaw, &pitch);
        ExpectNear(AnglesToDirection(yaw, pitch), d);
    }
}

TEST(LerpAngle, TakesTheShorterWay)
{
    // From 3 to -3 the plain difference is -6, but going through pi it is 2 pi - 6, about 0.283.
    // Half of that added to 3 gives pi, and the full step gives about 3.283, which is the same
    // angle as -3 but not the same number.
    const struct
    {
        float a, b, t, expected;
    } cases[] = {
        {0.0f, 1.0f, 0.5f, 0.5f},
        {3.0f, -3.0f, 0.5f, kPi},   // through pi, not through 0
        {-3.0f, 3.0f, 0.5f, -kPi},  // the same, from the other side
        {3.0f, -3.0f, 1.0f, 3.0f + (2 * kPi - 6.0f)},  // not wrapped back into range
        {1.0f, 1.0f, 0.7f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(LerpAngle(c.a, c.b, c.t), c.expected, 1e-5f) << c.a << " -> " << c.b << " at " << c.t;
}

TEST(LerpDirection, InterpolatesYawAndPitch)
{
    // Lengths 2 and 3 do not matter: yaw goes from 0 to a quarter turn, and the result has unit
    // length.
    ExpectNear(LerpDirection(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 3, 0), 0.5f),
               D3DXVECTOR3(std::sqrt(0.5f), std::sqrt(0.5f), 0));
    ExpectNear(LerpDirection(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, -1), 1.0f), D3DXVECTOR3(0, 0, -1));
}

TEST(GetFvfVertexLayout, DescribesTheAttributes)
{
    // Offsets add up from 12 bytes of position, 12 of normal and 4 for each colour. With diffuse
    // and specular the texture coordinates therefore start at 12 + 12 + 4 + 4 = 32. Without a
    // normal the diffuse colour moves forward to 12 and the sets to 16.
    const struct
    {
        DWORD fvf;
        FvfVertexLayout layout;
    } cases[] = {
        {0x112, {1, 12, 0, 24, 1, 24}},  // position, normal, one set
        {0x212, {1, 12, 0, 24, 2, 24}},  // position, normal, two sets
        {0x152, {1, 12, 1, 24, 1, 28}},  // with a diffuse colour
        {0x1D2, {1, 12, 1, 24, 1, 32}},  // diffuse and specular colours
        {0x052, {1, 12, 0, 24, 0, 24}},  // a diffuse colour without sets is not reported
        {0x142, {0, 12, 1, 12, 1, 16}},  // no normal
        {0x002, {0, 12, 0, 12, 0, 12}},  // position only
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFvfVertexLayout(c.fvf), c.layout) << std::hex << c.fvf;
}
