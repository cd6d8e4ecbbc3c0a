// Meshes: construction from the pack (checks, skin split, material binding),
// buffers with the load-time reordering, vertex sources, frame blending,
// usage changes, copies, bounds and the process-wide counters.
//
// Index of this file:
//   SoftwareMesh
//   construction
//   loading
//   buffers
//   bounds
//   process-wide values

#include "Scene/Objects/Mesh.h"

#include "Scene/Geometry/GeometryHelpers.h"
#include "Scene/Objects/GeomObject.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Scene/Scene.h"
#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"
#include "Scene/Objects/VertexOrder.h"
#include "Scene/Scene.pb.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <tuple>

namespace
{
// Read when a mesh is loaded, so a change affects only meshes loaded afterwards.
bool g_optimizationEnabled = true;
uint32_t g_drawnFaces = 0;
uint32_t g_drawCalls = 0;

// Three floats of position; the normal, where there is one, follows directly as three more.
constexpr uint32_t kPositionBytes = 12;
constexpr uint32_t kPositionAndNormalBytes = 24;
}  // namespace

// ---------------------------------------------------------------- SoftwareMesh

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& record)
{
    // The stride is tested against 24 before the division, which also rules out dividing by zero.
    // Dividing the byte count avoids a product that could overflow: at stride 32, ten vertices
    // need 320 bytes, and 319 / 32 = 9 is refused.
    const uint32_t stride = D3DXGetFVFVertexSize(static_cast<DWORD>(record.vertexformat()));
    const int32_t count = record.numvertices();
    const std::string& bytes = record.vertices();
    // Reads stay inside the record: a short or normal-less record gives none.
    if (count <= 0 || stride < kPositionAndNormalBytes ||
        bytes.size() / stride < static_cast<std::size_t>(count))
        return;
    m_vertices.resize(static_cast<std::size_t>(count));
    // Takes the leading position and normal from each vertex and steps over the rest of the
    // stride.
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(&m_vertices[static_cast<std::size_t>(i)], bytes.data() + static_cast<std::size_t>(i) * stride,
                    sizeof(Vertex));
}

SoftwareMesh::~SoftwareMesh() = default;

// ---------------------------------------------------------------- construction

Mesh::Mesh(const ScenePack::Mesh& record, Scene* scene, GeomObject* owner, uint32_t meshIndex, bool singleFrame)
    : m_vertexData(std::make_shared<std::vector<uint8_t>>()),
      m_indexData(std::make_shared<std::vector<uint16_t>>()),
      m_owner(owner),
      m_meshIndex(meshIndex),
      m_scene(scene)
{
    D3DXMatrixIdentity(&m_cachedWorld);
    // Has to be known before LoadFromPack, which uses it to choose between the plain and the
    // smoothed vertices.
    m_frustumClip = scene && owner && scene->IsFrustumClipped(owner->GetName());
    m_loaded = LoadFromPack(record, scene, singleFrame);
    // Also runs after a failed load. The vertex count is then 0, which leaves the minimum at
    // FLT_MAX and the maximum at -FLT_MAX.
    ComputeBounds();
}

Mesh::Mesh(const Mesh& other) : RefCounter(other)
{
    *this = other;
}

Mesh& Mesh::operator=(const Mesh& o)
{
    if (this == &o)
        return *this;
    // The copy shares the vertex and index data, the buffers and the default material with its
    // source; Clone starts from this and then separates the vertices. The copy constructor comes
    // through here as well, so a new member must be added to this list or both kinds of copy will
    // miss it.
    m_vertexData = o.m_vertexData;
    m_smoothedVertexData = o.m_smoothedVertexData;
    m_smoothedDataBuilt = o.m_smoothedDataBuilt;
    m_vertexCount = o.m_vertexCount;
    m_indexData = o.m_indexData;
    m_faceCount = o.m_faceCount;
    m_material = o.m_material;
    m_defaultMaterial = o.m_defaultMaterial;
    m_lastTechnique = o.m_lastTechnique;
    m_advancedLighting = o.m_advancedLighting;
    m_vertexFormat = o.m_vertexFormat;
    m_skinData = o.m_skinData;
    m_transparent = o.m_transparent;
    m_vertexBuffer = o.m_vertexBuffer;
    m_vertexSize = o.m_vertexSize;
    m_indexBuffer = o.m_indexBuffer;
    m_effectChecked = o.m_effectChecked;
    m_cullMode = o.m_cullMode;
    m_minBound = o.m_minBound;
    m_maxBound = o.m_maxBound;
    m_boxCorners = o.m_boxCorners;
    m_cachedPlanes = o.m_cachedPlanes;
    m_cachedInFrustum = o.m_cachedInFrustum;
    m_frustumCacheFilled = o.m_frustumCacheFilled;
    m_cachedWorld = o.m_cachedWorld;
    m_frustumTestEnabled = o.m_frustumTestEnabled;
    m_setVertexFormat = o.m_setVertexFormat;
    m_useMaterial = o.m_useMaterial;
    m_bones = o.m_bones;
    m_renderInformationOutput = o.m_renderInformationOutput;
    m_owner = o.m_owner;
    m_meshIndex = o.m_meshIndex;
    m_tangentBuffer = o.m_tangentBuffer;
    m_smoothedTangentBuffer = o.m_smoothedTangentBuffer;
    m_vertexSourceState = o.m_vertexSourceState;
    m_occluderManager = o.m_occluderManager;
    m_occluded = o.m_occluded;
    m_tangentRemap = o.m_tangentRemap;
    m_tangentIndices = o.m_tangentIndices;
    m_usageOverrideSet = o.m_usageOverrideSet;
    m_usageOverride = o.m_usageOverride;
    m_rayTestPositions = o.m_rayTestPositions;
    m_rayTree = o.m_rayTree;
    m_scene = o.m_scene;
    m_boneStream = o.m_boneStream;
    m_boneOffsets = o.m_boneOffsets;
    m_boneNodes = o.m_boneNodes;
    m_boneConstants = o.m_boneConstants;
    m_bonesEnabled = o.m_bonesEnabled;
    m_boneVariableMaterial = o.m_boneVariableMaterial;
    m_boneVariable = o.m_boneVariable;
    m_bonesResolved = o.m_bonesResolved;
    m_frustumClip = o.m_frustumClip;
    m_loaded = o.m_loaded;
    m_tangentRefused = o.m_tangentRefused;
    m_tangentCacheRejected = o.m_tangentCacheRejected;
    return *this;
}

Mesh::~Mesh() = default;

void Mesh::SetOwner(GeomObject* owner, uint32_t meshIndex)
{
    m_owner = owner;
    m_meshIndex = meshIndex;
}

const char* Mesh::OwnerName() const
{
    return m_owner ? m_owner->GetName().c_str() : "";
}

std::string Mesh::BufferName(const char* suffix) const
{
    // The object's name is data, never part of the format.
    return FormatString("%s%s%02u", OwnerName(), suffix, m_meshIndex);
}

void Mesh::Reject(const char* why)
{
    // Leaves an empty mesh behind. With both counts at zero, the loops over vertices and faces do
    // nothing. LoadFromPack calls this before CreateBuffers, so a rejected mesh has no buffers
    // either, and the methods below test for that.
    LogPrintf(GetMainLog(), "ERROR: Object %s[%u]: mesh rejected: %s\n", OwnerName(), m_meshIndex, why);
    m_vertexCount = 0;
    m_faceCount = 0;
    m_vertexData->clear();
    m_indexData->clear();
}

// ---------------------------------------------------------------- loading

bool Mesh::LoadFromPack(const ScenePack::Mesh& record, Scene* scene, bool singleFrame)
{
    // Checks the record completely before storing any geometry, then builds in a fixed order:
    // split off the skin data, create the buffers, choose the vertex source, bind the material.
    // Returns false after Reject if a check fails.
    m_vertexFormat = static_cast<uint32_t>(record.vertexformat());
    if (m_vertexFormat & D3DFVF_DIFFUSE)
        LogPrintf(GetMainLog(), "Object %s[%u] have vertex color.\n", OwnerName(), m_meshIndex);
    m_vertexSize = D3DXGetFVFVertexSize(m_vertexFormat);

    // Everything below reads the record by its counts: check them against
    // the bytes it really holds before anything is read.
    const int32_t vertexCount = record.numvertices();
    const int32_t indexCount = record.has_numindices() ? record.numindices() : 0;
    const bool skinned = (m_vertexFormat & kSkinnedFormatBits) != 0;
    // Indices have 16 bits, so vertices beyond their reach could not be drawn.
    if (vertexCount > static_cast<int32_t>(kMaxVertices))
    {
        LogPrintf(GetMainLog(), "ERROR: Object %s contain more than 65535 vertices\n", OwnerName());
        Reject("16-bit indices cannot reach its vertices");
        return false;
    }
    if (vertexCount < 0 || indexCount < 0)
    {
        Reject("negative vertex or index count");
        return false;
    }
    // A skinned vertex must hold the position and the skin block, since SplitSkinData copies both.
    if (m_vertexSize < kPositionBytes + (skinned ? kSkinBytes : 0))
    {
        Reject("vertex format without room for its position");
        return false;
    }
    const std::size_t vertexBytes = static_cast<std::size_t>(vertexCount) * m_vertexSize;
    if (record.vertices().size() < vertexBytes)
    {
        Reject("vertex data shorter than its vertex count");
        return false;
    }
    // An incomplete last triangle is dropped: 11 indices give 3 faces, and only 9 indices are
    // read.
    const uint32_t faceCount = static_cast<uint32_t>(indexCount / 3);
    if (record.indices().size() / 2 < static_cast<std::size_t>(faceCount) * 3)
    {
        Reject("index data shorter than its index count");
        return false;
    }
    // Read into a local vector first, so the mesh's own index data stays empty until the range
    // check has passed.
    std::vector<uint16_t> indices(static_cast<std::size_t>(faceCount) * 3);
    if (!indices.empty())
        std::memcpy(indices.data(), record.indices().data(), indices.size() * 2);
    // BuildSmoothedVertices and the reordering look vertices up by these indices without further
    // checks, so each one must be below the vertex count.
    if (std::any_of(indices.begin(), indices.end(), [&](uint16_t i) { return i >= vertexCount; }))
    {
        Reject("an index beyond its vertices");
        return false;
    }

    // The count has to be stored before SplitSkinData, which loops over it. That call in turn
    // changes the vertex format and size that CreateBuffers uses.
    m_vertexCount = static_cast<uint32_t>(vertexCount);
    m_vertexData->assign(record.vertices().begin(), record.vertices().begin() + static_cast<std::ptrdiff_t>(vertexBytes));
    if (skinned)
        SplitSkinData();
    *m_indexData = std::move(indices);
    m_faceCount = faceCount;

    // Reordering renumbers the vertices. Skin data and further animation frames are matched to
    // vertices by number, so only unskinned, single-frame meshes may be reordered.
    const bool optimise = m_skinData.empty() && singleFrame && g_optimizationEnabled;
    CreateBuffers(optimise);
    // Comes after CreateBuffers because it does nothing without a vertex buffer.
    SelectVertexSource(m_frustumClip);
    BindPackMaterial(record.materialname(), scene);
    // Depends on the split having worked, not on the format: if the layout did not fit, m_skinData
    // is empty and the bones are left out.
    if (!m_skinData.empty())
    {
        m_bones.reserve(static_cast<std::size_t>(record.bone_size()));
        for (const ScenePack::Bone& bone : record.bone())
            m_bones.push_back(MeshBone{bone.name(), static_cast<uint8_t>(bone.index() & 0xFF)});
    }
    return true;
}

// Moves the skin block that sits between position and normal into m_skinData and closes the gap,
// leaving ordinary unskinned vertices. If the layout does not fit, nothing changes and the mesh
// goes on as unskinned.
void Mesh::SplitSkinData()
{
    if (!(m_vertexFormat & kSkinnedFormatBits))
        return;
    const uint32_t oldSize = m_vertexSize;
    const uint32_t newFormat = (m_vertexFormat & ~kSkinnedFormatBits) | D3DFVF_XYZ;
    const uint32_t newSize = D3DXGetFVFVertexSize(newFormat);
    // Taking out the skin bytes must give exactly the size of the new format; otherwise the copies
    // below would shift the remaining components.
    if (oldSize < kPositionBytes + kSkinBytes || oldSize - kSkinBytes != newSize)
        return;  // not the layout the skin data comes in
    std::vector<uint8_t> vertices(static_cast<std::size_t>(m_vertexCount) * newSize, 0);
    m_skinData.resize(m_vertexCount);
    for (uint32_t i = 0; i < m_vertexCount; ++i)
    {
        const uint8_t* from = m_vertexData->data() + static_cast<std::size_t>(i) * oldSize;
        uint8_t* to = vertices.data() + static_cast<std::size_t>(i) * newSize;
        std::memcpy(to, from, kPositionBytes);
        std::memcpy(&m_skinData[i], from + kPositionBytes, kSkinBytes);
        // Whatever followed the skin block now follows the position directly.
        std::memcpy(to + kPositionBytes, from + kPositionBytes + kSkinBytes, oldSize - kPositionBytes - kSkinBytes);
    }
    // Format, size and data change together, since every later read steps through the data by
    // m_vertexSize.
    m_vertexFormat = newFormat;
    m_vertexSize = newSize;
    *m_vertexData = std::move(vertices);
}

// Looks the material up in the scene by name. If there is no scene or no match, the mesh makes a
// default one.
void Mesh::BindPackMaterial(const std::string& materialName, Scene* scene)
{
    Material* found = nullptr;
    if (scene)
    {
        found = scene->FindMaterial(materialName);
    }
    if (found)
    {
        // A light map on a single coordinate set reads set 0 (the material
        // is shared, so every mesh using it sees the change).
        if (found->IsMapPresent(MaterialEffect::SlotLight) && GetFvfVertexLayout(m_vertexFormat).texCoordCount == 1)
            found->GetLightMap().ResetTexCoordIndex();
        SetMaterial(found);
        return;
    }
    // The mesh owns the default material it makes (copies share it).
    m_defaultMaterial = std::make_shared<Material>();
    // The default carries the name that was asked for, so it still shows which material was
    // wanted.
    m_defaultMaterial->SetName(materialName);
    // m_material is a plain pointer; m_defaultMaterial keeps the object behind it alive.
    SetMaterial(m_defaultMaterial.get());
}

void Mesh::SetMaterial(Material* material)
{
    // Null is accepted and leaves the transparency as the previous material set it.
    m_material = material;
    if (!material)
        return;
    m_transparent = material->HasAlphaMap();
    m_effectChecked = false;
}

// ---------------------------------------------------------------- buffers

void Mesh::CreateBuffers(bool optimise)
{
    // Fills both buffers, either in the pack's order or reordered in two steps: first the faces,
    // then the vertices to suit the new face order. The copies in m_vertexData and m_indexData are
    // rewritten to match, so code reading them sees the same numbering as the device buffers.
    const std::string name = BufferName("_mesh");
    const uint32_t indexCount = GetIndexCount();
    m_indexBuffer = CIndexBufferManager::Instance()->CreateBuffer(indexCount * 2, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                   D3DPOOL_DEFAULT, false, name.c_str());
    auto* indices = static_cast<uint16_t*>(m_indexBuffer->Lock(true));
    // Reordering moves vertices and indices together; without index memory
    // the vertices still go in, in the pack's order.
    if (!indices || m_faceCount == 0)
        optimise = false;
    if (optimise)
    {
        // Maps new to old: faceRemap[0] = 2 puts the old face 2 first. Each face is 6 bytes, three
        // 16-bit indices.
        std::vector<DWORD> faceRemap(m_faceCount);
        const HRESULT result =
            D3DXOptimizeFaces(m_indexData->data(), m_faceCount, m_vertexCount, FALSE, faceRemap.data());
        if (FAILED(result))
        {
            LogPrintf(GetMainLog(), "FAILED to optimize mesh (parent object %s) index buffer: %s\n", OwnerName(),
                      GetDXErrorName(result));
            // Clearing the flag sends the indices through the plain copy below and skips the
            // vertex step.
            optimise = false;
        }
        else
        {
            for (uint32_t face = 0; face < m_faceCount; ++face)
                std::memcpy(indices + face * 3, m_indexData->data() + faceRemap[face] * 3, 6);
            // The vertex step reads m_indexData, so it needs the new face order there.
            std::memcpy(m_indexData->data(), indices, indexCount * 2);
        }
    }
    if (indices && !optimise && indexCount)
        std::memcpy(indices, m_indexData->data(), indexCount * 2);

    // A usage set through MakeVertexBufferDynamic wins; otherwise skinned meshes get a dynamic
    // buffer.
    uint32_t usage = m_usageOverrideSet ? m_usageOverride : (m_skinData.empty() ? 0u : D3DUSAGE_DYNAMIC);
    const uint32_t vertexBytes = m_vertexSize * m_vertexCount;
    m_vertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        vertexBytes, m_vertexFormat, usage | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name.c_str());
    auto* vertices = static_cast<uint8_t*>(m_vertexBuffer->Lock(true));
    if (vertices && optimise)
    {
        // This table runs the other way from faceRemap, from old to new: remap[5] = 0 moves vertex
        // 5 to the front, and every index 5 becomes 0.
        std::vector<DWORD> remap(m_vertexCount);
        const HRESULT result = OptimizeVertexOrder(m_indexData->data(), m_faceCount, m_vertexCount, remap.data());
        if (FAILED(result))
        {
            LogPrintf(GetMainLog(), "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", OwnerName(),
                      GetDXErrorName(result));
            // The indices keep their new face order, which still fits because no vertex has moved;
            // the vertices are then copied unchanged below.
            optimise = false;
        }
        else
        {
            for (uint32_t i = 0; i < m_vertexCount; ++i)
                std::memcpy(vertices + remap[i] * m_vertexSize, m_vertexData->data() + i * m_vertexSize, m_vertexSize);
            // Vertices and indices have to be renumbered by the same table, or the triangles would
            // pick up the wrong corners.
            for (uint32_t i = 0; i < indexCount; ++i)
                indices[i] = static_cast<uint16_t>(remap[indices[i]]);
            std::memcpy(m_vertexData->data(), vertices, vertexBytes);
            std::memcpy(m_indexData->data(), indices, indexCount * 2);
        }
    }
    if (vertices && !optimise && vertexBytes)
        std::memcpy(vertices, m_vertexData->data(), std::min<std::size_t>(vertexBytes, m_vertexData->size()));
}

const uint8_t* Mesh::SourceVertices() const
{
    // The choice follows m_frustumClip, so the smoothed data must have been built before this is
    // called for such a mesh; SelectVertexSource sees to that.
    return m_frustumClip ? m_smoothedVertexData.data() : m_vertexData->data();
}

void Mesh::SelectVertexSource(bool state)
{
    // Skips the copy when the buffer already holds the requested state.
    if (state == m_vertexSourceState || !m_vertexBuffer)
        return;
    // Built on first need and then kept.
    if (m_frustumClip && !m_smoothedDataBuilt)
        BuildSmoothedVertices();
    void* memory = m_vertexBuffer->Lock(true);
    if (!memory)
        return;
    std::memcpy(memory, SourceVertices(), static_cast<std::size_t>(m_vertexCount) * m_vertexSize);
    // Recorded only after the copy, so a failed lock is tried again on the next call.
    m_vertexSourceState = state;
}

// Gives all vertices at one position the same normal, the normalised sum of the normals of the
// faces meeting there. Vertices duplicated along an edge, for instance for different texture
// coordinates, thus stop showing a seam. Only the smoothed copy changes.
void Mesh::BuildSmoothedVertices()
{
    m_smoothedVertexData = *m_vertexData;
    // Set before the early return too, so a mesh without normals is not copied again on each
    // request.
    m_smoothedDataBuilt = true;
    if (m_vertexSize < kPositionAndNormalBytes)
        return;  // no normal to smooth
    using Key = std::tuple<int32_t, int32_t, int32_t>;
    // Positions are scaled by 10000 and cut to integers, so that tiny differences do not separate
    // vertices: 1.00001 and 1.00004 both give 10000.
    auto keyOf = [](const D3DXVECTOR3& p) {
        return Key(static_cast<int32_t>(p.x * 10000.0f), static_cast<int32_t>(p.y * 10000.0f),
                   static_cast<int32_t>(p.z * 10000.0f));
    };
    std::map<Key, std::vector<uint32_t>> vertices;
    std::map<Key, std::vector<D3DXVECTOR3>> normals;
    for (uint32_t i = 0; i < m_vertexCount; ++i)
        vertices[keyOf(VertexPosition(m_vertexData->data(), i))].push_back(i);
    for (uint32_t face = 0; face < m_faceCount; ++face)
    {
        const uint16_t* t = m_indexData->data() + face * 3;
        const D3DXVECTOR3 p0 = VertexPosition(m_vertexData->data(), t[0]);
        const D3DXVECTOR3 p1 = VertexPosition(m_vertexData->data(), t[1]);
        const D3DXVECTOR3 p2 = VertexPosition(m_vertexData->data(), t[2]);
        // The order of the edges fixes the side the normal points to. For (0,0,0), (1,0,0),
        // (0,1,0) the cross product is (0,0,-1); swapping the two edges would flip every smoothed
        // normal.
        const D3DXVECTOR3 e1 = p2 - p0, e2 = p1 - p0;
        D3DXVECTOR3 normal;
        D3DXVec3Cross(&normal, &e1, &e2);
        // Unit length gives each face the same weight, whatever its area.
        D3DXVec3Normalize(&normal, &normal);
        for (int corner = 0; corner < 3; ++corner)
            normals[keyOf(VertexPosition(m_vertexData->data(), t[corner]))].push_back(normal);
    }
    for (const auto& [key, list] : normals)
    {
        // Positions no face touches have no entry here, so their vertices keep the normals from
        // the pack.
        D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
        for (const D3DXVECTOR3& n : list)
            sum += n;
        D3DXVec3Normalize(&sum, &sum);
        for (uint32_t vertex : vertices[key])
            std::memcpy(m_smoothedVertexData.data() + vertex * m_vertexSize + kPositionBytes, &sum, sizeof(sum));
    }
}

// Steps by the mesh's own vertex size, so the bytes passed in must be in the mesh's format.
// Copying instead of casting makes no demand on their alignment.
D3DXVECTOR3 Mesh::VertexPosition(const uint8_t* vertices, uint32_t index) const
{
    D3DXVECTOR3 p;
    std::memcpy(&p, vertices + static_cast<std::size_t>(index) * m_vertexSize, sizeof(p));
    return p;
}

// Writes a linear mix of two frames into the vertex buffer: with t = 0.25, the coordinates 0 and 8
// give 2. t is not clamped. m_vertexData and the bounds are not updated and keep describing the
// loaded geometry.
void Mesh::BlendFrames(const SoftwareMesh& a, const SoftwareMesh& b, float t)
{
    if (!m_vertexBuffer)
        return;
    auto* memory = static_cast<uint8_t*>(m_vertexBuffer->Lock(true));
    if (!memory)
        return;
    // Frames shorter than the mesh blend only the vertices they have; a
    // format without a normal takes the positions alone.
    const uint32_t count = std::min({m_vertexCount, a.GetVertexCount(), b.GetVertexCount()});
    const std::size_t bytes = m_vertexSize >= kPositionAndNormalBytes ? kPositionAndNormalBytes : kPositionBytes;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SoftwareMesh::Vertex& from = a.GetVertices()[i];
        const SoftwareMesh::Vertex& to = b.GetVertices()[i];
        const SoftwareMesh::Vertex blended{from.position * (1.0f - t) + to.position * t,
                                           from.normal * (1.0f - t) + to.normal * t};
        std::memcpy(memory + static_cast<std::size_t>(i) * m_vertexSize, &blended, bytes);
    }
}

namespace
{
// Makes a buffer like the old one except for its usage and copies the contents over. The caller
// replaces its pointer only afterwards, so the old buffer is still there to be read.
Mesh::VertexBuffer RecreateWithUsage(const Mesh::VertexBuffer& old, uint32_t usage, const std::string& name)
{
    Mesh::VertexBuffer fresh = CVertexBufferManager::Instance()->CreateBuffer(
        old->GetSize(), old->GetFormat(), usage, old->GetPool(), old->IsSeparate(), name.c_str());
    void* to = fresh->Lock(true);
    const void* from = old->Lock(false);
    if (to && from)
        std::memcpy(to, from, old->GetSize());
    return fresh;
}
}  // namespace

void Mesh::MakeVertexBufferDynamic(uint32_t usage)
{
    const std::string name = BufferName("_mesh");
    if (m_vertexBuffer && m_vertexBuffer->GetUsage() != usage)
        m_vertexBuffer = RecreateWithUsage(m_vertexBuffer, usage, name);
    // Taken by reference, so the assignment below replaces the mesh's own tangent buffer.
    VertexBuffer& tangents = CurrentTangentBuffer();
    if (tangents && tangents->GetUsage() != usage)
        tangents = RecreateWithUsage(tangents, usage, name);
    // Remembered even if no buffer was replaced, because CreateBuffers and Clone read it for the
    // buffers they make later.
    m_usageOverrideSet = true;
    m_usageOverride = usage;
}

uint32_t Mesh::GetVertexBufferUsage() const
{
    return m_vertexBuffer ? m_vertexBuffer->GetUsage() : 0;
}

// Gives the new mesh its own vertex data and vertex buffer, so its vertices can change without
// touching the original. Index data, index buffer and default material remain shared.
Mesh* Mesh::Clone() const
{
    Mesh* clone = new Mesh(*this);
    clone->m_vertexData = std::make_shared<std::vector<uint8_t>>(*m_vertexData);
    const uint32_t usage = m_usageOverrideSet ? m_usageOverride : (m_skinData.empty() ? 0u : D3DUSAGE_DYNAMIC);
    const uint32_t bytes = m_vertexCount * m_vertexSize;
    clone->m_vertexBuffer =
        CVertexBufferManager::Instance()->CreateBuffer(bytes, m_vertexFormat, usage | D3DUSAGE_WRITEONLY,
                                                       D3DPOOL_DEFAULT, false, BufferName("_mesh").append("_clone").c_str());
    void* to = clone->m_vertexBuffer->Lock(true);
    // Copies from the buffer rather than from m_vertexData, so smoothed or blended vertices carry
    // over as they are now.
    const void* from = m_vertexBuffer ? m_vertexBuffer->Lock(false) : nullptr;
    if (to && from && bytes)
        std::memcpy(to, from, bytes);
    return clone;
}

// Copies the vertices as raw bytes when the format is 0 or the mesh's own, and otherwise converts
// them component by component. It never writes past byteCount.
void Mesh::CopyVertices(void* destination, uint32_t byteCount, uint32_t vertexFormat) const
{
    if (vertexFormat == 0 || vertexFormat == m_vertexFormat)
    {
        std::memcpy(destination, m_vertexData->data(), std::min<std::size_t>(byteCount, m_vertexData->size()));
        return;
    }
    auto* out = static_cast<uint8_t*>(destination);
    // Cleared first, so components the mesh does not have arrive as zero instead of leftover
    // memory.
    std::memset(out, 0, byteCount);
    const FvfVertexLayout from = GetFvfVertexLayout(m_vertexFormat);
    const FvfVertexLayout to = GetFvfVertexLayout(vertexFormat);
    const uint32_t stride = D3DXGetFVFVertexSize(vertexFormat);
    if (stride == 0)
        return;
    // Only whole vertices that fit the destination are written.
    const uint32_t count = std::min(m_vertexCount, byteCount / stride);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* source = m_vertexData->data() + static_cast<std::size_t>(i) * m_vertexSize;
        uint8_t* target = out + static_cast<std::size_t>(i) * stride;
        std::memcpy(target, source, kPositionBytes);
        if (from.hasNormal && to.hasNormal)
            std::memcpy(target + to.normalOffset, source + from.normalOffset, 12);
        if (from.hasDiffuse && to.hasDiffuse)
            std::memcpy(target + to.diffuseOffset, source + from.diffuseOffset, 4);
        // At most three sets are carried over, each taken as two floats of 8 bytes; set 1
        // therefore starts 8 bytes after set 0.
        const uint32_t sets = std::min<uint32_t>({from.texCoordCount, to.texCoordCount, 3});
        for (uint32_t set = 0; set < sets; ++set)
            std::memcpy(target + to.texCoordOffset + set * 8, source + from.texCoordOffset + set * 8, 8);
    }
}

HRESULT Mesh::CopyToVertexBuffer(IDirect3DVertexBuffer9* buffer) const
{
    void* memory = nullptr;
    // Offset and size 0 lock the whole buffer.
    const HRESULT locked = buffer->Lock(0, 0, &memory, 0);
    if (FAILED(locked))
        return locked;
    D3DVERTEXBUFFER_DESC description{};
    buffer->GetDesc(&description);
    // The buffer's own FVF decides the conversion. One created without an FVF reports 0 and
    // receives the mesh's format unchanged.
    CopyVertices(memory, description.Size, description.FVF);
    return buffer->Unlock();
}

void Mesh::CopyIndices(void* destination, uint32_t byteCount) const
{
    // The vector counts 16-bit indices while byteCount counts bytes, hence the factor 2.
    std::memcpy(destination, m_indexData->data(), std::min<std::size_t>(byteCount, m_indexData->size() * 2));
}

HRESULT Mesh::CopyToIndexBuffer(IDirect3DIndexBuffer9* buffer) const
{
    void* memory = nullptr;
    const HRESULT locked = buffer->Lock(0, 0, &memory, 0);
    if (FAILED(locked))
        return locked;
    D3DINDEXBUFFER_DESC description{};
    buffer->GetDesc(&description);
    CopyIndices(memory, description.Size);
    return buffer->Unlock();
}

void Mesh::ReleaseBuffers()
{
    // Drops only this mesh's hold on the buffers; copies sharing them keep theirs. The data in
    // m_vertexData and m_indexData stays.
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
}

bool Mesh::CompareByVertexBuffer(const Mesh& other)
{
    IDirect3DVertexBuffer9* mine = m_vertexBuffer ? m_vertexBuffer->GetBuffer() : nullptr;
    IDirect3DVertexBuffer9* theirs = other.m_vertexBuffer ? other.m_vertexBuffer->GetBuffer() : nullptr;
    // Compared as integers because C++ does not define an order between unrelated pointers. Meshes
    // without a buffer count as 0 and come first.
    return reinterpret_cast<uintptr_t>(mine) < reinterpret_cast<uintptr_t>(theirs);
}

IDirect3DVertexBuffer9* Mesh::GetD3DVertexBuffer()
{
    return m_vertexBuffer ? m_vertexBuffer->GetBuffer() : nullptr;
}

// ---------------------------------------------------------------- bounds

void Mesh::GetMinBound(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const
{
    *out = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    // Every vertex is transformed, not just the corners of the stored box, so the result stays
    // tight under rotation. A mesh without vertices returns FLT_MAX here, and -FLT_MAX from
    // GetMaxBound.
    for (uint32_t i = 0; i < m_vertexCount; ++i)
    {
        const D3DXVECTOR3 p = VertexPosition(m_vertexData->data(), i);
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &p, &matrix);
        D3DXVec3Minimize(out, out, &t);
    }
}

void Mesh::GetMaxBound(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const
{
    *out = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint32_t i = 0; i < m_vertexCount; ++i)
    {
        const D3DXVECTOR3 p = VertexPosition(m_vertexData->data(), i);
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &p, &matrix);
        D3DXVec3Maximize(out, out, &t);
    }
}

void Mesh::ComputeBounds()
{
    // The identity matrix gives bounds in the mesh's local space.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GetMinBound(&m_minBound, identity);
    GetMaxBound(&m_maxBound, identity);
    const D3DXVECTOR3& a = m_minBound;
    const D3DXVECTOR3& b = m_maxBound;
    // Corner 0 is the minimum and corner 1 the maximum, followed by the six mixed ones. This is
    // not the order GeomObject::DrawDebugBox uses, so its edge table does not fit here.
    m_boxCorners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                    D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                    D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

// ---------------------------------------------------------------- process-wide values

void Mesh::SetOptimizationEnabled(bool enabled)
{
    g_optimizationEnabled = enabled;
}

uint32_t Mesh::GetDrawnFaceCount()
{
    // The total over all meshes since the last ResetDrawnFaceCount; reading it does not reset it.
    return g_drawnFaces;
}

void Mesh::ResetDrawnFaceCount()
{
    g_drawnFaces = 0;
}

void Mesh::AddDrawnFaces(uint32_t count)
{
    g_drawnFaces += count;
}

uint32_t Mesh::GetDrawCallCount()
{
    return g_drawCalls;
}

void Mesh::ResetDrawCallCount()
{
    g_drawCalls = 0;
}

void Mesh::CountDrawCall()
{
    // Kept apart from the face count, and each of the two has its own reset.
    ++g_drawCalls;
}
