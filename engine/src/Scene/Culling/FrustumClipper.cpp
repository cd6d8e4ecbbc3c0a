/*
 * Clips an indexed triangle list against six planes on the CPU and copies the outcome into a
 * vertex and an index buffer. Setup must succeed first; it keeps a copy of the mesh, and each
 * ClipToPlanes starts again from that copy, so clips do not build on each other. Triangles with no
 * corner behind a plane keep their indices, while the rest go through ClipTriangle as polygons of
 * raw vertex bytes and come out of EmitFan as triangles. Upload runs last, once the result is
 * complete in m_vertices and m_indices.
 */
#include "Scene/Culling/FrustumClipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kPositionBytes = 12;
constexpr uint32_t kNormalBytes = 12;
constexpr uint32_t kColourBytes = 4;
constexpr uint32_t kTexCoordSetBytes = 8;
// 16-bit indices reach this many vertices.
constexpr uint32_t kMaxVertices = 65536;

// memcpy is used because the byte arrays promise no float alignment. From 2 to 6 at t = 0.25 the
// result is 2 + 4 * 0.25 = 3.
void LerpFloats(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t count, float t)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        float fa, fb;
        std::memcpy(&fa, a + 4 * i, 4);
        std::memcpy(&fb, b + 4 * i, 4);
        const float f = fa + (fb - fa) * t;
        std::memcpy(out + 4 * i, &f, 4);
    }
}
}

bool FrustumClipper::Setup(DWORD fvf, uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                           const uint16_t* indices, uint32_t indexCount)
{
    const FvfVertexLayout layout = GetFvfVertexLayout(fvf);
    // The position is taken to be three floats at offset 0. Each named attribute raises the
    // minimum to its own end: two texture coordinate sets at offset 28 need 28 + 2 * 8 = 44 bytes.
    uint32_t needed = kPositionBytes;
    if (layout.hasNormal)
        needed = std::max(needed, layout.normalOffset + kNormalBytes);
    if (layout.hasDiffuse)
        needed = std::max(needed, layout.diffuseOffset + kColourBytes);
    if (layout.texCoordCount)
        needed = std::max(needed, layout.texCoordOffset + layout.texCoordCount * kTexCoordSetBytes);
    if (vertexSize < needed || (vertexCount != 0 && !vertices) || (indexCount != 0 && !indices))
        return false;
    // Members are written only after the checks, so a refused call leaves an earlier setup in
    // force.
    m_fvf = fvf;
    m_vertexSize = vertexSize;
    m_layout = layout;
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    m_source.assign(bytes, bytes + static_cast<size_t>(vertexCount) * vertexSize);
    m_sourceIndices.assign(indices, indices + indexCount);
    m_vertices.clear();
    m_indices.clear();
    MakeBuffers(vertexCount * 3 / 2, indexCount * 3 / 2);
    return true;
}

// Capacities count vertices and indices, while CreateBuffer is given bytes. A shared_ptr copied
// from a getter earlier still refers to the previous buffer, so fetch it again after a clip that
// grew them.
void FrustumClipper::MakeBuffers(uint32_t vertexCapacity, uint32_t indexCapacity)
{
    m_vertexCapacity = vertexCapacity;
    m_indexCapacity = indexCapacity;
    m_vertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(vertexCapacity * m_vertexSize, m_fvf,
                                                                    D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                                    "FrustumClipping");
    m_indexBuffer = CIndexBufferManager::Instance()->CreateBuffer(indexCapacity * 2, D3DFMT_INDEX16,
                                                                  D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                                  "FrustumClipping");
}

void FrustumClipper::Clip(const D3DXMATRIX& world)
{
    if (!m_camera || m_vertexSize == 0)
        return;
    FrustumPlaneArray planes;
    ExtractFrustumPlanes(world * m_camera->GetViewMatrix() * m_camera->GetProjectionMatrix(), planes);
    ClipToPlanes(planes);
}

void FrustumClipper::ClipToPlanes(const FrustumPlaneArray& planes)
{
    if (m_vertexSize == 0)
        return;
    // Every source vertex is kept, used or not, so that source indices stay valid in the result.
    m_vertices = m_source;
    m_indices.clear();
    const uint32_t sourceCount = static_cast<uint32_t>(m_source.size() / m_vertexSize);
    for (size_t i = 0; i + 2 < m_sourceIndices.size(); i += 3)
    {
        const uint16_t a = m_sourceIndices[i], b = m_sourceIndices[i + 1], c = m_sourceIndices[i + 2];
        if (a >= sourceCount || b >= sourceCount || c >= sourceCount)
            continue;
        // A value of 0 counts as inside, so a triangle that only touches a plane is kept uncut.
        bool inside = true;
        for (const D3DXPLANE& plane : planes)
            for (uint16_t v : {a, b, c})
                inside = inside && !(PlaneValue(plane, PositionOf(SourceVertex(v))) < 0.0f);
        if (inside)
            m_indices.insert(m_indices.end(), {a, b, c});
        else
            ClipTriangle(a, b, c, planes);
    }
    Upload();
}

// Each plane cuts what the previous one left. The indices are not range-checked here; ClipToPlanes
// has done that before calling.
void FrustumClipper::ClipTriangle(uint16_t a, uint16_t b, uint16_t c, const FrustumPlaneArray& planes)
{
    std::vector<PolygonVertex> polygon = {SourceVertex(a), SourceVertex(b), SourceVertex(c)};
    for (const D3DXPLANE& plane : planes)
    {
        if (polygon.empty())
            return;
        std::vector<PolygonVertex> kept;
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const PolygonVertex& from = polygon[i];
            const PolygonVertex& to = polygon[(i + 1) % polygon.size()];
            const float va = PlaneValue(plane, PositionOf(from));
            const float vb = PlaneValue(plane, PositionOf(to));
            // A corner exactly on the plane is not kept itself; an edge to a neighbour in front
            // puts an interpolated vertex there instead.
            if (va > 0.0f)
                kept.push_back(from);
            if ((va > 0.0f) != (vb > 0.0f))
            {
                // Values 3 and -1 give t = 3 / (3 + 1) = 0.75, measured from the edge's first
                // vertex. A NaN sum fails the comparison and gives 0.
                const float da = std::fabs(va), db = std::fabs(vb);
                kept.push_back(Interpolate(from, to, da + db > 0.0f ? da / (da + db) : 0.0f));
            }
        }
        polygon = std::move(kept);
    }
    if (polygon.size() >= 3)
        EmitFan(polygon);
}

FrustumClipper::PolygonVertex FrustumClipper::SourceVertex(uint16_t index) const
{
    PolygonVertex v;
    const uint8_t* start = m_source.data() + static_cast<size_t>(index) * m_vertexSize;
    v.bytes.assign(start, start + m_vertexSize);
    v.index = index;
    return v;
}

D3DXVECTOR3 FrustumClipper::PositionOf(const PolygonVertex& v)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, v.bytes.data(), sizeof(p));
    return p;
}

FrustumClipper::PolygonVertex FrustumClipper::Interpolate(const PolygonVertex& a, const PolygonVertex& b,
                                                          float t) const
{
    // Attributes the format does not name are taken from the first vertex.
    PolygonVertex v;
    v.bytes = a.bytes;
    LerpFloats(v.bytes.data(), a.bytes.data(), b.bytes.data(), 3, t);
    if (m_layout.hasNormal)
        LerpFloats(v.bytes.data() + m_layout.normalOffset, a.bytes.data() + m_layout.normalOffset,
                   b.bytes.data() + m_layout.normalOffset, 3, t);
    if (m_layout.hasDiffuse)
        for (uint32_t channel = 0; channel < kColourBytes; ++channel)
        {
            // Channels blend one by one as signed numbers, so falling values work: 200 to 100 at t
            // = 0.25 gives 175.
            const uint32_t at = m_layout.diffuseOffset + channel;
            v.bytes[at] = static_cast<uint8_t>(std::lround(a.bytes[at] + (b.bytes[at] - a.bytes[at]) * t));
        }
    if (m_layout.texCoordCount)
        LerpFloats(v.bytes.data() + m_layout.texCoordOffset, a.bytes.data() + m_layout.texCoordOffset,
                   b.bytes.data() + m_layout.texCoordOffset, 2u * m_layout.texCoordCount, t);
    return v;
}

void FrustumClipper::EmitFan(std::vector<PolygonVertex>& polygon)
{
    // New vertices must stay reachable by 16-bit indices; a polygon that would
    // go beyond them is left out.
    const size_t fresh = std::count_if(polygon.begin(), polygon.end(), [](const auto& v) { return v.index < 0; });
    // Checking before anything is appended means a refused polygon leaves no stray vertices. At
    // 65534 vertices two new ones still fit, the last with index 65535.
    if (GetVertexCount() + fresh > kMaxVertices)
        return;
    for (PolygonVertex& v : polygon)
        if (v.index < 0)
        {
            // Storing the index lets the triangles of this fan share the vertex; another source
            // triangle cut on the same edge adds its own copy.
            v.index = static_cast<int32_t>(GetVertexCount());
            m_vertices.insert(m_vertices.end(), v.bytes.begin(), v.bytes.end());
        }
    // Five corners give (0,1,2), (0,2,3) and (0,3,4), in the winding of the source triangle.
    for (size_t i = 1; i + 1 < polygon.size(); ++i)
        m_indices.insert(m_indices.end(), {static_cast<uint16_t>(polygon[0].index),
                                           static_cast<uint16_t>(polygon[i].index),
                                           static_cast<uint16_t>(polygon[i + 1].index)});
}

void FrustumClipper::Upload()
{
    // A clip that yields more than the buffers hold gets bigger buffers
    // rather than writing past their end.
    if (GetVertexCount() > m_vertexCapacity || GetIndexCount() > m_indexCapacity)
        MakeBuffers(std::max(m_vertexCapacity, GetVertexCount() * 3 / 2),
                    std::max(m_indexCapacity, GetIndexCount() * 3 / 2));
    // An empty result leaves the old buffer contents in place, so the counts decide what is valid.
    if (!m_vertices.empty())
        if (void* memory = m_vertexBuffer->Lock(true))
            std::memcpy(memory, m_vertices.data(), m_vertices.size());
    if (!m_indices.empty())
        if (void* memory = m_indexBuffer->Lock(true))
            std::memcpy(memory, m_indices.data(), m_indices.size() * sizeof(uint16_t));
}
