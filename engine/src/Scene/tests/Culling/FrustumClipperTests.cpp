// Cutting meshes to the frustum: kept triangles, clipped fans, interpolated
// attributes, and buffers that never overflow.
#include "../PackFixtures.h"
#include "Scene/Culling/FrustumClipper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Position, normal, one texture-coordinate set (0x112).
struct Vertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// Position and one set only (0x102): the set sits where a normal would be.
struct SlimVertex
{
    float x, y, z;
    float u, v;
};

FrustumPlaneArray KeepAbove(float x, float y)
{
    FrustumPlaneArray planes;
    planes.fill(D3DXPLANE(0, 0, 0, 1));
    planes[FrustumLeft] = D3DXPLANE(1, 0, 0, -x);
    planes[FrustumBottom] = D3DXPLANE(0, 1, 0, -y);
    return planes;
}

template <class T>
T VertexAt(const FrustumClipper& clipper, uint32_t index)
{
    T v;
    std::memcpy(&v, clipper.GetVertices().data() + index * sizeof(T), sizeof(T));
    return v;
}
}

TEST(FrustumClipper, SetupSizesTheBuffersForOneAndAHalfTimesTheSource)
{
    std::vector<Vertex> vertices(10);
    std::vector<uint16_t> indices(30, 0);
    FrustumClipper clipper;
    ASSERT_TRUE(clipper.Setup(0x112, sizeof(Vertex), 10, vertices.data(), indices.data(), 30));
    EXPECT_EQ(clipper.GetVertexCapacity(), 15u);
    EXPECT_EQ(clipper.GetIndexCapacity(), 45u);
    EXPECT_EQ(clipper.GetVertexBuffer()->GetName(), "FrustumClipping");
    EXPECT_EQ(clipper.GetVertexBuffer()->GetSize(), 15u * sizeof(Vertex));
    EXPECT_EQ(clipper.GetVertexBuffer()->GetUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC));
    EXPECT_EQ(clipper.GetIndexBuffer()->GetFormat(), D3DFMT_INDEX16);
    // A vertex too small for the attributes its format names is refused.
    EXPECT_FALSE(clipper.Setup(0x112, 24, 10, vertices.data(), indices.data(), 30));
}

TEST(FrustumClipper, KeepsInsideTrianglesAndCutsTheOthers)
{
    const std::vector<Vertex> vertices = {
        {1, 1, 0, 0, 0, 1, 0, 0},   {2, 1, 0, 0, 0, 1, 1, 0},  {1, 2, 0, 0, 0, 1, 0, 1},   // inside
        {-1, 0.5f, 0, 1, 0, 0, 0, 0}, {1, 0.5f, 0, 0, 1, 0, 1, 0}, {1, 1.5f, 0, 0, 1, 0, 1, 1},  // across x = 0
        {-3, 1, 0, 0, 0, 1, 0, 0},  {-2, 1, 0, 0, 0, 1, 0, 0}, {-3, 2, 0, 0, 0, 1, 0, 0},  // outside
    };
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 200};
    FrustumClipper clipper;
    ASSERT_TRUE(clipper.Setup(0x112, sizeof(Vertex), 9, vertices.data(), indices.data(), 12));
    clipper.ClipToPlanes(KeepAbove(0, 0));

    // The inside triangle unchanged, the cut one as a fan of two over two new
    // vertices; the outside one and the one with a bad index are gone.
    ASSERT_EQ(clipper.GetVertexCount(), 11u);
    const std::vector<uint16_t> expected = {0, 1, 2, 9, 4, 5, 9, 5, 10};
    EXPECT_EQ(clipper.GetIndices(), expected);
    const Vertex a = VertexAt<Vertex>(clipper, 9), b = VertexAt<Vertex>(clipper, 10);
    // Halfway along 3 -> 4, and halfway back along 5 -> 3.
    EXPECT_FLOAT_EQ(a.x, 0.0f);
    EXPECT_FLOAT_EQ(a.y, 0.5f);
    EXPECT_FLOAT_EQ(a.u, 0.5f);
    EXPECT_FLOAT_EQ(a.nx, 0.5f);
    EXPECT_FLOAT_EQ(a.ny, 0.5f);
    EXPECT_FLOAT_EQ(b.x, 0.0f);
    EXPECT_FLOAT_EQ(b.y, 1.0f);
    EXPECT_FLOAT_EQ(b.u, 0.5f);
    EXPECT_FLOAT_EQ(b.v, 0.5f);
    // What the buffers hold is what the clip produced.
    EXPECT_EQ(std::memcmp(clipper.GetVertexBuffer()->Lock(false), clipper.GetVertices().data(),
                          clipper.GetVertices().size()),
              0);
}

TEST(FrustumClipper, EveryOutputVertexOfACutTriangleIsInside)
{
    const std::vector<Vertex> vertices = {{-1, -1, 0, 0, 0, 1, 0, 0}, {3, -1, 0, 0, 0, 1, 1, 0},
                                          {-1, 3, 0, 0, 0, 1, 0, 1}};
    const std::vector<uint16_t> indices = {0, 1, 2};
    FrustumClipper clipper;
    ASSERT_TRUE(clipper.Setup(0x112, sizeof(Vertex), 3, vertices.data(), indices.data(), 3));
    const FrustumPlaneArray planes = KeepAbove(0, 0);
    clipper.ClipToPlanes(planes);
    ASSERT_GE(clipper.GetIndexCount(), 3u);
    for (uint16_t index : clipper.GetIndices())
    {
        const Vertex v = VertexAt<Vertex>(clipper, index);
        for (const D3DXPLANE& plane : planes)
            EXPECT_GE(PlaneValue(plane, D3DXVECTOR3(v.x, v.y, v.z)), -1e-6f);
    }
}

TEST(FrustumClipper, GrowsItsBuffersInsteadOfOverrunningThem)
{
    // One triangle cut at two planes becomes a triangle of three new
    // vertices: six in all, more than one and a half times the three.
    const std::vector<Vertex> vertices = {{-1, -1, 0, 0, 0, 1, 0, 0}, {3, -1, 0, 0, 0, 1, 1, 0},
                                          {-1, 3, 0, 0, 0, 1, 0, 1}};
    const std::vector<uint16_t> indices = {0, 1, 2};
    FrustumClipper clipper;
    ASSERT_TRUE(clipper.Setup(0x112, sizeof(Vertex), 3, vertices.data(), indices.data(), 3));
    ASSERT_EQ(clipper.GetVertexCapacity(), 4u);
    clipper.ClipToPlanes(KeepAbove(0.5f, 0.5f));
    EXPECT_GT(clipper.GetVertexCount(), 4u);
    EXPECT_GE(clipper.GetVertexCapacity(), clipper.GetVertexCount());
    EXPECT_GE(clipper.GetIndexCapacity(), clipper.GetIndexCount());
    EXPECT_GE(clipper.GetVertexBuffer()->GetSize(), clipper.GetVertexCount() * sizeof(Vertex));
    EXPECT_GE(clipper.GetIndexBuffer()->GetSize(), clipper.GetIndexCount() * 2u);
}

TEST(FrustumClipper, InterpolatesOnlyTheAttributesTheFormatHas)
{
    // Without a normal the texture coordinates follow the position directly.
    const std::vector<SlimVertex> vertices = {{-1, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}};
    const std::vector<uint16_t> indices = {0, 1, 2};
    FrustumClipper clipper;
    ASSERT_TRUE(clipper.Setup(0x102, sizeof(SlimVertex), 3, vertices.data(), indices.data(), 3));
    clipper.ClipToPlanes(KeepAbove(0, -10));
    ASSERT_EQ(clipper.GetVertexCount(), 5u);
    EXPECT_EQ(clipper.GetVertices().size(), 5u * sizeof(SlimVertex));
    const SlimVertex a = VertexAt<SlimVertex>(clipper, 3);
    EXPECT_FLOAT_EQ(a.x, 0.0f);
    EXPECT_FLOAT_EQ(a.u, 0.5f);
    EXPECT_FLOAT_EQ(a.v, 0.0f);
}

TEST(FrustumClipper, ClipUsesTheCamerasPlanesInTheMeshSpace)
{
    const std::vector<Vertex> vertices = {{-1, -1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 0},
                                          {0, 1, 0, 0, 0, 1, 0, 1}};
    const std::vector<uint16_t> indices = {0, 1, 2};
    Camera camera(PackFixtures::CameraAt("Eye", {0, -10, 0}, {0, 0, 0}));
    GeomObject root("Root");
    root.AddChild(&camera);
    root.UpdateHierarchy();
    camera.Apply();
    FrustumClipper clipper;
    clipper.SetCamera(&camera);
    ASSERT_TRUE(clipper.Setup(0x112, sizeof(Vertex), 3, vertices.data(), indices.data(), 3));
    // In view: kept whole.
    clipper.Clip(PackFixtures::Identity());
    EXPECT_EQ(clipper.GetIndices(), indices);
    // Moved behind the camera: nothing left.
    clipper.Clip(PackFixtures::Translation(0, -30, 0));
    EXPECT_EQ(clipper.GetIndexCount(), 0u);
    root.RemoveChild(&camera);
}
