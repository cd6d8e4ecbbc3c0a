// Triangle against the unit cube centred at the origin (0: they meet, 1: apart).
#include "Scene/Geometry/TriangleCube.h"

#include <gtest/gtest.h>

TEST(TriangleCubeIntersection, AcceptsAndRejects)
{
    // The cube reaches 0.5 from the origin on each axis. Inside it x + y is at most 1 and x + y +
    // z at most 1.5, which explains the bevel cases: a sum of 1.2 or 1.6 at all three vertices is
    // apart, while 1.4 still cuts off a corner. In the last case y falls from 0.55 at z = -3 to
    // 0.45 at z = 3, so at z = 0.5 it is about 0.492, just inside.
    const struct
    {
        const char* what;
        D3DXVECTOR3 a, b, c;
        int result;
    } cases[] = {
        {"one vertex inside", {0.1f, 0.1f, 0.1f}, {5, 0, 0}, {0, 5, 0}, 0},
        {"a vertex exactly on a face", {0.5f, 0, 0}, {5, 0, 0}, {5, 5, 0}, 0},
        {"large triangle through the centre, every vertex outside", {-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, 0},
        {"every vertex beyond one face", {0.6f, -3, -3}, {0.7f, 3, -3}, {0.6f, 0, 3}, 1},
        {"one edge runs through the cube", {-1, 0, 0}, {1, 0, 0}, {0, 5, 5}, 0},
        {"beyond an edge bevel, no face shared", {1.2f, 0, -5}, {0, 1.2f, -5}, {0.6f, 0.6f, 5}, 1},
        {"beyond the corner bevel, no face or edge shared", {1.6f, 0, 0}, {0, 1.6f, 0}, {0, 0, 1.6f}, 1},
        {"cutting off the corner: a diagonal meets the inside", {1.4f, 0, 0}, {0, 1.4f, 0}, {0, 0, 1.4f}, 0},
        {"the same against the opposite corner", {-1.4f, 0, 0}, {0, -1.4f, 0}, {0, 0, -1.4f}, 0},
        {"corner of the other diagonal", {1.4f, 0, 0}, {0, -1.4f, 0}, {0, 0, 1.4f}, 0},
        {"a point of a triangle outside", {3, 3, 3}, {3, 3, 3}, {3, 3, 3}, 1},
        {"a needle past the cube", {-5, 0.6f, 0}, {5, 0.6f, 0}, {5, 0.61f, 0}, 1},
        {"a triangle whose interior holds the cube's edge", {-3, 0.55f, -3}, {3, 0.55f, -3}, {0, 0.45f, 3}, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(TriangleCubeIntersection(c.a, c.b, c.c), c.result) << c.what;
        // The answer does not depend on the order of the vertices.
        EXPECT_EQ(TriangleCubeIntersection(c.c, c.a, c.b), c.result) << c.what << " (rotated)";
        EXPECT_EQ(TriangleCubeIntersection(c.b, c.a, c.c), c.result) << c.what << " (reversed)";
    }
}

TEST(TriangleIntersectsBox, MapsTheBoxOntoTheUnitCube)
{
    // The box has its centre at (3, 4, 3) and sizes 2, 4 and 2. A vertex at x = 4.5 maps to (4.5 -
    // 3) / 2 = 0.75, beyond the cube's 0.5.
    const D3DXVECTOR3 lo(2, 2, 2), hi(4, 6, 4);
    const struct
    {
        const char* what;
        D3DXVECTOR3 a, b, c;
        bool meets;
    } cases[] = {
        {"a vertex inside", {3, 5, 3}, {10, 10, 10}, {10, 0, 10}, true},
        {"far away", {10, 10, 10}, {11, 10, 10}, {10, 11, 10}, false},
        {"across the long axis", {3, 0, 3}, {3, 8, 3}, {3.1f, 8, 3}, true},
        {"beside the box in x", {4.5f, 0, 0}, {4.5f, 8, 0}, {4.5f, 4, 8}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(TriangleIntersectsBox(c.a, c.b, c.c, lo, hi), c.meets) << c.what;
        // Swapped corners make the sizes negative, which only mirrors the mapped points; 0.75
        // becomes -0.75 and is still outside.
        EXPECT_EQ(TriangleIntersectsBox(c.a, c.b, c.c, hi, lo), c.meets) << c.what << " (corners swapped)";
    }
    // This overload takes a centre and one size for all axes. The first triangle lies in the plane
    // z = 1 through the centre, the second 4 above it.
    EXPECT_TRUE(TriangleIntersectsBox({1, 1, 1}, {9, 1, 1}, {1, 9, 1}, D3DXVECTOR3(2, 2, 1), 1.0f));
    EXPECT_FALSE(TriangleIntersectsBox({1, 1, 5}, {9, 1, 5}, {1, 9, 5}, D3DXVECTOR3(2, 2, 1), 1.0f));
    // A flat box has no inside.
    EXPECT_FALSE(TriangleIntersectsBox({3, 3, 3}, {3, 4, 3}, {4, 3, 3}, D3DXVECTOR3(2, 2, 3), D3DXVECTOR3(4, 4, 3)));
}
