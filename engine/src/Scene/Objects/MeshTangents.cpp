// Tangent frames of meshes: the second vertex stream (tangent and binormal
// per vertex) that bump-mapping techniques read. It is built the first time
// a technique needs it: the generator may split vertices where the texture
// mapping turns, so the mesh's vertex data, vertex and index buffers are
// rebuilt in the generator's order together with the tangent buffer.

#include "Scene/Objects/Mesh.h"

#include "Effects/Materials/Material.h"
#include "Scene/Geometry/GeometryHelpers.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/TangentGenerator.h"
#include "Utils/Log.h"

#include <cstring>

namespace
{
// Normals no longer than this count as missing, since they give no usable direction.
constexpr float kTinyNormal = 1.1920929e-7f;
}  // namespace

// An explicit override wins; otherwise skinned meshes get dynamic buffers and the others plain
// ones. The vertex buffer and both ways of making the tangent buffer share this choice.
uint32_t Mesh::TangentUsage() const
{
    return m_usageOverrideSet ? m_usageOverride : (m_skinData.empty() ? 0u : D3DUSAGE_DYNAMIC);
}

// Cheap to call repeatedly: once either tangent buffer exists it returns at once. A dirty material
// is updated before it is asked whether it needs the stream.
void Mesh::PrepareTangentFrames()
{
    if (!m_material || m_tangentBuffer || m_smoothedTangentBuffer)
        return;
    if (m_material->IsDirty())
        m_material->Update();
    if (m_material->NeedsTangentStream())
        BuildTangentFrames();
}

// Here m_frustumClip is the flag that selects the smoothed variant, for the cache files, the
// source vertices and the target buffer alike. A refusal is remembered, so a mesh that cannot have
// frames is not tried and logged again.
void Mesh::BuildTangentFrames()
{
    if (m_tangentRefused || !m_vertexBuffer)
        return;
    // The morph blends the loaded vertex order into the vertex buffer; a
    // reordered, grown buffer would no longer match the mesh frames.
    if (m_owner && m_owner->GetMeshFrameCount() >= 2)
    {
        LogPrintf(GetMainLog(), "ERROR: Object %s[%u]: no tangent frames for a mesh that morphs between mesh frames\n",
                  OwnerName(), m_meshIndex);
        m_tangentRefused = true;
        return;
    }
    bool loaded = false;
    if (IsTangentCacheEnabled())
        loaded = LoadTangentCache(m_frustumClip);
    ComputeTangentSpace(m_frustumClip, loaded);
    // The flag means a file was found but failed its checks; a file that is merely absent leaves
    // it false and nothing is written. Saving must follow the computation, because it writes the
    // new remap, indices and tangent buffer.
    if (m_tangentCacheRejected && !loaded && !m_tangentRefused)
        SaveTangentCache(m_frustumClip);  // a damaged cache is written anew
}

// Two paths meet here. With a loaded cache, the remap, indices and tangent buffer are already in
// place and just the mesh's own data is reordered; otherwise the generator supplies them first.
void Mesh::ComputeTangentSpace(bool smoothed, bool loaded)
{
    // A cache read brings the order, the triangles and the frames: only the
    // generator needs the vertices as records.
    std::vector<MeshVertexRecord> records;
    if (!loaded)
    {
        records.resize(m_vertexCount);
        for (MeshVertexRecord& record : records)
            record.Clear();
        m_tangentIndices.assign(m_indexData->begin(), m_indexData->begin() + GetIndexCount());
        // An empty remap makes FillMenderVertices read the vertices in their loaded order.
        m_tangentRemap.clear();
        FillMenderVertices(smoothed, records);
        std::vector<uint32_t> remap;
        // The size is checked after the generator has run, because splitting can add records.
        // Nothing of the mesh has been rebuilt yet, so on failure it still draws from its old
        // buffers.
        if (!GenerateTangentFrames(records, m_tangentIndices, remap) || records.size() > kMaxVertices)
        {
            // 16-bit indices reach no further; the mesh draws without the
            // tangent stream.
            LogPrintf(GetMainLog(),
                      "ERROR: Object %s[%u]: no tangent frames: %u vertices after splitting, more than 65535\n",
                      OwnerName(), m_meshIndex, static_cast<unsigned>(records.size()));
            m_tangentIndices.clear();
            m_tangentRefused = true;
            return;
        }
        // Entry i names the old vertex that new vertex i is copied from. If vertex 2 of four is
        // split, a remap of 0, 1, 2, 3, 2 makes five vertices, the last a copy of vertex 2.
        m_tangentRemap = std::move(remap);
    }

    // This must run before RemapVertexData, since it reads the vertex data in the old order. With
    // a remap of 0, 2, 1, vertices A, B, C become A, C, B; remapping the data first would apply
    // the swap twice and put A, B, C in the buffer, out of step with the new indices.
    RebuildVertexBuffer(smoothed, m_tangentRemap);
    RebuildIndexBuffer(m_tangentIndices);
    m_vertexCount = static_cast<uint32_t>(m_tangentRemap.size());
    m_faceCount = static_cast<uint32_t>(m_tangentIndices.size() / 3);
    RemapVertexData(*m_vertexData, m_tangentRemap);
    if (!m_smoothedVertexData.empty())
        RemapVertexData(m_smoothedVertexData, m_tangentRemap);
    if (!loaded)
        BuildTangentBuffer(smoothed, records);
}

// Falls back to the plain vertex data when no smoothed copy exists, so callers may pass the flag
// unchecked.
const uint8_t* Mesh::TangentSource(bool smoothed) const
{
    return smoothed && !m_smoothedVertexData.empty() ? m_smoothedVertexData.data() : m_vertexData->data();
}

void Mesh::FillMenderVertices(bool smoothed, std::vector<MeshVertexRecord>& records)
{
    // The bump map's coordinate set: the second when its channel is not 0,
    // as far as the vertices carry that many.
    const FvfVertexLayout layout = GetFvfVertexLayout(m_vertexFormat);
    const uint32_t channel = m_material ? m_material->GetBumpMap().GetTexCoordIndex() : 0;
    const uint32_t set = channel != 0 && layout.texCoordCount > 1 ? 1u : 0u;
    // A coordinate set is two floats, 8 bytes. With sets starting at offset 24, channel 1 reads
    // from 32; channel 3 also reads the second set, and a mesh with one set stays at 24.
    const uint32_t texCoordOffset = layout.texCoordOffset + set * 8;
    const uint8_t* source = TangentSource(smoothed);
    for (std::size_t j = 0; j < records.size(); ++j)
    {
        const uint32_t from = m_tangentRemap.empty() ? static_cast<uint32_t>(j) : m_tangentRemap[j];
        const uint8_t* vertex = source + static_cast<std::size_t>(from) * m_vertexSize;
        MeshVertexRecord& record = records[j];
        std::memcpy(&record.position, vertex, sizeof record.position);
        // Stands when the format has no normal or the stored one is about zero, so the generator
        // gets a unit vector.
        record.normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
        if (layout.hasNormal)
        {
            D3DXVECTOR3 normal;
            std::memcpy(&normal, vertex + layout.normalOffset, sizeof normal);
            if (D3DXVec3Length(&normal) > kTinyNormal)
                record.normal = normal;
        }
        if (layout.texCoordCount > 0)
        {
            std::memcpy(&record.s, vertex + texCoordOffset, sizeof(float));
            std::memcpy(&record.t, vertex + texCoordOffset + 4, sizeof(float));
        }
    }
}

// Fills a new vertex buffer in remap order and carries the skin weights along, so that both
// streams describe the same vertex at the same position.
void Mesh::RebuildVertexBuffer(bool smoothed, const std::vector<uint32_t>& remap)
{
    // The weights are read from a copy because slots are overwritten in the loop. With a remap of
    // 0, 2, 1, slot 1 takes old entry 2, and slot 2 then still needs old entry 1.
    const std::vector<SkinWeights> skin = m_skinData;
    if (!m_skinData.empty())
        m_skinData.resize(remap.size());
    const uint32_t count = static_cast<uint32_t>(remap.size());
    m_vertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_vertexSize * count, m_vertexFormat, TangentUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        BufferName("_mesh").c_str());
    auto* memory = static_cast<uint8_t*>(m_vertexBuffer->Lock(true));
    const uint8_t* source = TangentSource(smoothed);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t from = remap[i];
        if (memory)
            std::memcpy(memory + static_cast<std::size_t>(i) * m_vertexSize,
                        source + static_cast<std::size_t>(from) * m_vertexSize, m_vertexSize);
        if (!skin.empty())
            m_skinData[i] = skin[from];
    }
    if (!m_skinData.empty())
    {
        BuildBoneStream();
        m_bonesResolved = false;
    }
}

// Narrowing to 16 bits loses nothing: the generator path and the cache check both hold the vertex
// count to kMaxVertices before the indices get here.
void Mesh::RebuildIndexBuffer(const std::vector<uint32_t>& indices)
{
    m_indexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
        static_cast<UINT>(indices.size() * 2), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        BufferName("_mesh").c_str());
    if (auto* memory = static_cast<uint16_t*>(m_indexBuffer->Lock(true)))
        for (std::size_t i = 0; i < indices.size(); ++i)
            memory[i] = static_cast<uint16_t>(indices[i]);
}

// Builds the result in a separate array, since an old vertex may be wanted several times or after
// its place is taken. Entries of the remap must be below the old vertex count; they are not
// checked here.
void Mesh::RemapVertexData(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& remap) const
{
    std::vector<uint8_t> remapped(remap.size() * m_vertexSize);
    for (std::size_t i = 0; i < remap.size(); ++i)
        std::memcpy(remapped.data() + i * m_vertexSize, bytes.data() + static_cast<std::size_t>(remap[i]) * m_vertexSize,
                    m_vertexSize);
    bytes = std::move(remapped);
}

// The records must already be in the generator's order, the same as the rebuilt vertex buffer,
// because the two streams are read in parallel.
void Mesh::BuildTangentBuffer(bool smoothed, const std::vector<MeshVertexRecord>& records)
{
    VertexBuffer& target = smoothed ? m_smoothedTangentBuffer : m_tangentBuffer;
    target = CVertexBufferManager::Instance()->CreateBuffer(
        static_cast<UINT>(records.size() * kTangentStride), kTangentFvf, TangentUsage() | D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, false, BufferName("_mesh").c_str());
    auto* memory = static_cast<float*>(target->Lock(true));
    if (!memory)
        return;
    for (const MeshVertexRecord& record : records)
    {
        // Two float4 values per vertex: the tangent with w fixed at 1, then the binormal with the
        // w that its record carries.
        const float frame[8] = {record.tangent.x,  record.tangent.y,  record.tangent.z,  1.0f,
                                record.binormal.x, record.binormal.y, record.binormal.z, record.binormalW};
        std::memcpy(memory, frame, sizeof frame);
        memory += 8;
    }
}

// The buffer is empty until frames have been built for that variant, so test it before use.
const Mesh::VertexBuffer& Mesh::GetTangentBuffer(bool smoothed) const
{
    return smoothed ? m_smoothedTangentBuffer : m_tangentBuffer;
}
