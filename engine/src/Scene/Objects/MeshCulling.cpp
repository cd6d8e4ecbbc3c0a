// Mesh culling and picking: the box-corner frustum test with its cache, the
// occluder test, the line test over all triangles or the triangle octree.

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/Geometry/GeometryHelpers.h"
#include "Scene/Geometry/TriangleCube.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Mesh.h"
#include "Scene/Objects/SceneMath.h"
#include "Scene/Scene.h"
#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

namespace
{
// Build compares with depth > 5 and the root has depth 0, so nodes at depths 0 to 5 may split and
// a node at depth 6 stays a leaf, with an edge of 1/64 of the root's.
constexpr int kMaxTreeDepth = 5;

// True when every plane has a corner strictly on its inner side (a NaN
// distance does not count).
bool CornersInside(const D3DXVECTOR3* corners, std::size_t count, const D3DXPLANE* planes)
{
    for (int i = 0; i < 6; ++i)
    {
        bool any = false;
        for (std::size_t c = 0; c < count && !any; ++c)
            any = PlaneValue(planes[i], corners[c]) > 0.0f;
        // One plane with no corner inside settles the test. A box beside a frustum edge can pass
        // although it lies outside, so true means "may be visible". With no corners the first
        // plane already fails.
        if (!any)
            return false;
    }
    return true;
}
}  // namespace

// ---------------------------------------------------------------- frustum

bool Mesh::IsBoxInFrustum(const D3DXPLANE planes[6]) const
{
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (m_owner)
        world = m_owner->GetWorldMatrix();
    D3DXVECTOR3 corners[8];
    // A box with fewer than eight corners leaves the rest of the array unset; the count passed
    // below uses the same limit, so those entries are not read.
    for (std::size_t i = 0; i < 8 && i < m_boxCorners.size(); ++i)
        D3DXVec3TransformCoord(&corners[i], &m_boxCorners[i], &world);
    return CornersInside(corners, std::min<std::size_t>(8, m_boxCorners.size()), planes);
}

bool Mesh::IsInFrustum(bool recompute)
{
    // Without recompute the last stored answer comes back, whatever the camera or the mesh has
    // done since.
    if (!recompute)
        return m_cachedInFrustum;
    const D3DMATRIX* world = CRenderStateManager::Instance()->GetTransform(D3DTS_WORLD);
    // The flag covers the first call, when no planes or matrix have been stored yet. The
    // comparison is bitwise, so 0 against -0 merely costs a new test.
    if (m_frustumCacheFilled &&
        std::memcmp(m_cachedPlanes.data(), CurrentFrustumPlanes.data(), sizeof(m_cachedPlanes)) == 0 &&
        std::memcmp(&m_cachedWorld, world, sizeof(D3DMATRIX)) == 0)
        return m_cachedInFrustum;
    m_cachedWorld = D3DXMATRIX(*world);
    std::copy(CurrentFrustumPlanes.begin(), CurrentFrustumPlanes.end(), m_cachedPlanes.begin());
    m_frustumCacheFilled = true;
    m_cachedInFrustum = IsBoxInFrustum(CurrentFrustumPlanes.data());
    return m_cachedInFrustum;
}

// ---------------------------------------------------------------- occluders

void Mesh::TestOccluded(IDirect3DDevice9* device)
{
    // Cleared first, so each early return below leaves the mesh counted as visible.
    m_occluded = false;
    // A mesh without an owner is still tested; only an owner can switch the test off.
    if (!m_occluderManager || !device || (m_owner && !m_owner->IsOccluderTestEnabled()) ||
        m_occluderManager->GetVolumes().empty())
        return;
    // The matrix is read from the device, so the mesh's world transform must be set there before
    // this call.
    D3DXMATRIX world;
    if (FAILED(device->GetTransform(D3DTS_WORLD, &world)))
        return;
    D3DXVECTOR3 corners[8];
    const std::size_t count = std::min<std::size_t>(8, m_boxCorners.size());
    for (std::size_t i = 0; i < count; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_boxCorners[i], &world);
    m_occluded = m_occluderManager->IsBoxOccluded(corners, count);
}

bool Mesh::IsOccluded()
{
    // The test runs anew on each call; m_occluded just keeps its latest result.
    TestOccluded(CRenderStateManager::Instance()->GetDevice());
    return m_occluded;
}

// ---------------------------------------------------------------- line test

bool Mesh::IntersectRay(D3DXVECTOR3* point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world) const
{
    uint32_t face = 0;
    return IntersectRay(point, &face, origin, direction, world);
}

bool Mesh::IntersectRay(D3DXVECTOR3* point, uint32_t* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world) const
{
    // The tree works on mesh-space positions, so the ray is brought into mesh space and the hit is
    // taken back to world space at the end.
    if (!m_rayTree.IsEmpty())
    {
        D3DXMATRIX inverse, transposed;
        // A world matrix without an inverse, such as one with a zero scale, counts as no hit.
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return false;
        D3DXMatrixTranspose(&transposed, &world);
        D3DXVECTOR3 localOrigin, localDirection, localHit;
        D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
        D3DXVec3TransformNormal(&localDirection, &direction, &transposed);
        if (!m_rayTree.IntersectRay(localOrigin, localDirection, m_rayTestPositions, &localHit))
            return false;
        D3DXVec3TransformCoord(point, &localHit, &world);
        return true;
    }
    if (!m_vertexBuffer || !m_indexBuffer)
        return false;
    const auto* vertices = static_cast<const uint8_t*>(m_vertexBuffer->Lock(false));
    const auto* indices = static_cast<const uint16_t*>(m_indexBuffer->Lock(false));
    if (!vertices || !indices)
        return false;
    // Both counts limit the loop: 10 faces with 27 indices give min(10, 9) = 9 triangles.
    const uint32_t triangles = std::min<uint32_t>(m_faceCount, static_cast<uint32_t>(m_indexData->size() / 3));
    float best = FLT_MAX;
    bool hit = false;
    for (uint32_t k = 0; k < triangles; ++k)
    {
        D3DXVECTOR3 p[3];
        bool valid = true;
        for (int corner = 0; corner < 3 && valid; ++corner)
        {
            const uint16_t index = indices[k * 3 + corner];
            // One index past the vertices drops the whole triangle. Its remaining corners stay
            // unset, and the check of valid below comes first so that they are not used.
            valid = index < m_vertexCount;
            if (valid)
            {
                const D3DXVECTOR3 local = VertexPosition(vertices, index);
                D3DXVec3TransformCoord(&p[corner], &local, &world);
            }
        }
        D3DXVECTOR3 candidate;
        if (!valid || !IntersectRayTriangle(p[0], p[1], p[2], origin, direction, &candidate))
            continue;
        // The corners are already in world space, so the distances of different triangles compare
        // directly even under a scaled matrix.
        const D3DXVECTOR3 offset = candidate - origin;
        const float distance = D3DXVec3Length(&offset);
        // Keeps the nearest hit; at equal distances the earlier triangle stays. point and face are
        // not written here unless something is hit.
        if (distance < best)
        {
            best = distance;
            *point = candidate;
            *face = k;
            hit = true;
        }
    }
    return hit;
}

// ---------------------------------------------------------------- triangle octree

void Mesh::BuildRayTree()
{
    // The tree stores indices into this copy of the positions. Later changes to the vertex data do
    // not reach it by themselves, so positions and tree must be built together.
    m_rayTestPositions.resize(m_vertexCount);
    for (uint32_t i = 0; i < m_vertexCount; ++i)
        m_rayTestPositions[i] = VertexPosition(m_vertexData->data(), i);
    std::vector<RayTreeNode::Triangle> triangles(m_faceCount);
    for (uint32_t t = 0; t < m_faceCount; ++t)
    {
        for (int corner = 0; corner < 3; ++corner)
            triangles[t].index[corner] = (*m_indexData)[t * 3 + corner];
    }
    // The root cube is centred on the mesh origin, so it must reach the farthest box coordinate on
    // any axis: a box from (-1, 0, 0) to (3, 2, 1) gives half = 3 and an edge of 6.
    float half = 0.0f;
    for (const D3DXVECTOR3& corner : m_boxCorners)
        half = std::max({half, std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)});
    m_rayTree = RayTreeNode::Build(2.0f * half, D3DXVECTOR3(0.0f, 0.0f, 0.0f), triangles, m_rayTestPositions, 0);
}

void Mesh::DrawRayTree(const D3DXMATRIX& matrix) const
{
    m_rayTree.Draw(matrix);
}

// Builds the node and its subtree by recursion. Triangles end up in leaves only, and one that
// crosses several cubes is stored in each of them.
RayTreeNode RayTreeNode::Build(float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& triangles,
                               const std::vector<D3DXVECTOR3>& positions, int depth)
{
    RayTreeNode node;
    node.size = size;
    node.centre = centre;
    std::vector<Triangle> kept;
    // A cube of no size holds nothing (and cannot map points into itself).
    if (size > 0.0f)
    {
        for (const Triangle& triangle : triangles)
        {
            // Maps the cube to one of edge 1 around the origin. With size 4 and centre (2, 0, 0),
            // the point (4, 0, 0) becomes (0.5, 0, 0), on the cube's face.
            const D3DXVECTOR3 a = (positions[triangle.index[0]] - centre) / size;
            const D3DXVECTOR3 b = (positions[triangle.index[1]] - centre) / size;
            const D3DXVECTOR3 c = (positions[triangle.index[2]] - centre) / size;
            if (TriangleCubeIntersection(a, b, c) == 0)
                kept.push_back(triangle);
        }
    }
    // The depth limit is needed because triangles sharing a vertex can fall into the same small
    // cube at each level, so the count alone might not end the recursion.
    if (kept.size() <= 1 || depth > kMaxTreeDepth)
    {
        node.triangles = std::move(kept);
        return node;
    }
    node.children.reserve(8);
    // Children have half the edge, so their centres lie a quarter of it from this centre: size 8
    // gives edges of 4 and offsets of 2.
    const float quarter = size / 4.0f;
    for (int octant = 0; octant < 8; ++octant)
    {
        // Bits 0, 1 and 2 of the octant choose the side on x, y and z; octant 5 is +x, -y, +z.
        const D3DXVECTOR3 offset((octant & 1) ? quarter : -quarter, (octant & 2) ? quarter : -quarter,
                                 (octant & 4) ? quarter : -quarter);
        node.children.push_back(Build(size / 2.0f, centre + offset, kept, positions, depth + 1));
    }
    return node;
}

// The search ends at the first hit it finds: a leaf tries its triangles in stored order, an inner
// node its children from near to far. A ray that misses the cube skips the whole subtree.
bool RayTreeNode::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                               const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* point) const
{
    const D3DXVECTOR3 half(size / 2.0f, size / 2.0f, size / 2.0f);
    if (!IntersectRayAabb(direction, origin, centre - half, centre + half))
        return false;
    for (const Triangle& triangle : triangles)
    {
        if (IntersectRayTriangle(positions[triangle.index[0]], positions[triangle.index[1]],
                                 positions[triangle.index[2]], origin, direction, point))
            return true;
    }
    if (children.empty())
        return false;
    // Sorts indices instead of the nodes, since the method is const and copying a child would copy
    // its subtree.
    std::vector<std::size_t> order(children.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<float> distance(children.size());
    for (std::size_t i = 0; i < children.size(); ++i)
    {
        const D3DXVECTOR3 offset = children[i].centre - origin;
        distance[i] = D3DXVec3Length(&offset);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distance[a] < distance[b]; });
    for (std::size_t i : order)
    {
        if (children[i].IntersectRay(origin, direction, positions, point))
            return true;
    }
    return false;
}

void RayTreeNode::Draw(const D3DXMATRIX& matrix) const
{
    // Build leaves triangles only in leaves, so inner nodes and empty leaves draw no cube.
    if (!triangles.empty())
    {
        const float h = size / 2.0f;
        D3DXVECTOR3 corners[8];
        for (int k = 0; k < 8; ++k)
        {
            const D3DXVECTOR3 local = centre + D3DXVECTOR3((k & 1) ? h : -h, (k & 2) ? h : -h, (k & 4) ? h : -h);
            D3DXVec3TransformCoord(&corners[k], &local, &matrix);
        }
        // Corner numbers use the same bits as above, so each edge joins two numbers that differ in
        // one bit: 1 and 3 differ in y.
        static const int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                          {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        const D3DXCOLOR white(1, 1, 1, 1);
        CDebugInfo* info = CDebugInfo::Instance();
        for (const auto& edge : kEdges)
            info->AddLine(&corners[edge[0]], &corners[edge[1]], &white);
    }
    for (const RayTreeNode& child : children)
        child.Draw(matrix);
}
