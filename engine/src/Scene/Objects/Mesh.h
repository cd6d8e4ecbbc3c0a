#pragma once

#include "Graphics/DeviceState/BufferManager.h"
#include "Utils/RefCounter.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <boost/intrusive_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack
{
class Mesh;
}

class COccluderManager;
class EffectVariable;
struct MeshVertexRecord;
class GeomObject;
class Material;
class Object;
class Scene;
class Technique;

// Blend weights and bone indices of one skinned vertex (255: no bone).
struct SkinWeights
{
    float weight[3] = {0.0f, 0.0f, 0.0f};
    uint8_t bone[4] = {255, 255, 255, 255};
};

struct MeshBone
{
    std::string name;  // a scene node
    uint8_t index = 0;  // the bone number the skin data uses
};

// One node of the triangle octree used by the line test. A node holds
// triangles or eight children, never both.
struct RayTreeNode
{
    struct Triangle
    {
        uint32_t index[3];
    };

    std::vector<Triangle> triangles;
    std::vector<RayTreeNode> children;
    D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
    float size = 0.0f;

    static RayTreeNode Build(float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& triangles,
                             const std::vector<D3DXVECTOR3>& positions, int depth);
    // The first triangle hit in the nearest leaves the line passes.
    bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* point) const;
    void Draw(const D3DXMATRIX& matrix) const;
    bool IsEmpty() const { return triangles.empty() && children.empty(); }
};

// Positions and normals of one mesh in a later mesh frame; the morph blends
// two of them into the mesh's vertex buffer.
class SoftwareMesh : public RefCounter
{
public:
    struct Vertex
    {
        D3DXVECTOR3 position;
        D3DXVECTOR3 normal;
    };

    // A record whose vertex data is shorter than its vertex count says, or
    // whose format has no normal after the position, gives no vertices.
    explicit SoftwareMesh(const ScenePack::Mesh& record);
    ~SoftwareMesh() override;

    const std::vector<Vertex>& GetVertices() const { return m_vertices; }
    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_vertices.size()); }

private:
    std::vector<Vertex> m_vertices;
};

// One drawable piece of a geometry object: vertices in a Direct3D flexible
// vertex format, a list of 16-bit triangles, a material, and pooled vertex
// and index buffers. Meshes are shared through counted references; copies
// share the vertex and index data and the buffers.
//
// Pack records are checked before anything reads them: a record whose data
// does not match its counts, whose indices leave the vertex range, or that
// has more vertices than 16-bit indices reach, is rejected with a log line
// and leaves an empty mesh (IsLoaded false) that draws nothing.
//
// Main thread only.
class Mesh : public RefCounter
{
public:
    using VertexBuffer = std::shared_ptr<CManagedVertexBuffer>;
    using IndexBuffer = std::shared_ptr<CManagedIndexBuffer>;

    static constexpr uint32_t kMaxVertices = 65535;
    static constexpr uint32_t kSkinnedFormatBits = 0x100C;
    static constexpr uint32_t kSkinBytes = 16;
    static constexpr uint32_t kTangentStride = 32;
    // Tangent x, y, z, 1 and binormal x, y, z, w: two four-float sets.
    static constexpr uint32_t kTangentFvf = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);
    static constexpr uint32_t kBoneStreamStride = 16;

    Mesh(const ScenePack::Mesh& record, Scene* scene, GeomObject* owner, uint32_t meshIndex, bool singleFrame);
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    ~Mesh() override;

    // A copy with its own vertex data and vertex buffer.
    Mesh* Clone() const;

    // ---- Loading and buffers ---------------------------------------------

    bool LoadFromPack(const ScenePack::Mesh& record, Scene* scene, bool singleFrame);
    bool IsLoaded() const { return m_loaded; }
    void SplitSkinData();
    void CreateBuffers(bool optimise);
    // Binds a material; a null one is only stored.
    void SetMaterial(Material* material);
    void SelectVertexSource(bool state);
    void BuildSmoothedVertices();
    // Writes the blend of two mesh frames' positions and normals into the
    // vertex buffer.
    void BlendFrames(const SoftwareMesh& a, const SoftwareMesh& b, float t);
    void MakeVertexBufferDynamic(uint32_t usage);
    uint32_t GetVertexBufferUsage() const;
    // Writes the vertices into memory, converted to another format (0: the
    // mesh's own); at most byteCount bytes are written.
    void CopyVertices(void* destination, uint32_t byteCount, uint32_t vertexFormat) const;
    HRESULT CopyToVertexBuffer(IDirect3DVertexBuffer9* buffer) const;
    void CopyIndices(void* destination, uint32_t byteCount) const;
    HRESULT CopyToIndexBuffer(IDirect3DIndexBuffer9* buffer) const;
    void ReleaseBuffers();
    bool CompareByVertexBuffer(const Mesh& other);

    // ---- Bounds -------------------------------------------------------------

    void GetMinBound(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
    void GetMaxBound(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
    const std::vector<D3DXVECTOR3>& GetBoxCorners() const { return m_boxCorners; }

    // ---- Drawing --------------------------------------------------------------

    // Every pass of the material (one plain draw without one).
    void Draw(IDirect3DDevice9* device);
    // Wireframe with normal (and tangent) lines in the debug overlay.
    void DrawDebug();
    void WriteRenderInformation(const char* directory);
    // Reorders the index buffer's triangles by their distance from the eye.
    void SortFaces(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool descending);

    // ---- Tangent frames (MeshTangents.cpp) -----------------------------------

    // Builds the tangent stream of the current vertex source (the smoothed
    // vertices for frustum-clip meshes), from the cache files when they are
    // on and sound, else with the generator; the vertex data, vertex and
    // index buffers are rebuilt in the generator's order. A morphing mesh,
    // or one that would pass 65535 vertices, refuses once with a log line
    // and draws without the stream.
    void BuildTangentFrames();
    // Builds the stream before the first draw when the material needs it.
    void PrepareTangentFrames();
    // The build itself; `loaded` when the order and triangles came from the
    // cache.
    void ComputeTangentSpace(bool smoothed, bool loaded);
    // The generator's input: position, normal ((0, 0, 1) for one of no
    // length) and the bump map's coordinate set of every vertex.
    void FillMenderVertices(bool smoothed, std::vector<MeshVertexRecord>& records);
    // The vertex buffer (and skin data) in the new-to-old order of remap.
    void RebuildVertexBuffer(bool smoothed, const std::vector<uint32_t>& remap);
    void RebuildIndexBuffer(const std::vector<uint32_t>& indices);
    void BuildTangentBuffer(bool smoothed, const std::vector<MeshVertexRecord>& records);
    void RemapVertexData(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& remap) const;
    const VertexBuffer& GetTangentBuffer(bool smoothed) const;
    const std::vector<uint32_t>& GetTangentRemap() const { return m_tangentRemap; }
    const std::vector<uint32_t>& GetTangentIndices() const { return m_tangentIndices; }

    // ---- Tangent cache files (MeshTangentCache.cpp) -------------------------------

    // Off at start: only then are the files read.
    static void SetTangentCacheEnabled(bool enabled);
    static bool IsTangentCacheEnabled();
    // The file name the reader asks for: "<object><mesh>.<extension>", with
    // "s" appended for the smoothed vertices.
    std::string TangentCacheName(bool smoothed, const char* extension) const;
    // True when both files were sound and the tangent buffer is filled.
    bool LoadTangentCache(bool smoothed);
    // Writes both files into the folder "Tangents" after a build.
    void SaveTangentCache(bool smoothed);
    void WriteMendFile(const char* path) const;
    // Reads and checks the order and triangles through the main storage.
    bool ReadMendFile(const char* path);

    // ---- Skinning (MeshSkinning.cpp) ---------------------------------------------

    // Enabling builds the bone stream (meshes with skin data) and turns the
    // frustum test off: the box does not follow the bones.
    void EnableBones(bool enable);
    void BuildBoneStream();
    // Finds the bones' nodes and their offsets from the first-keyframe pose;
    // a bone whose index is not below the bone count or whose node is
    // missing is skipped with a log line.
    void ResolveBones();
    // Writes "BoneMatrices" and binds the bone stream at `stream`; returns
    // the next free stream. Without the technique's variable the stream is
    // cleared and returned.
    UINT UpdateBoneMatrices(IDirect3DDevice9* device, UINT stream);
    uint32_t GetBoneCount() const { return static_cast<uint32_t>(m_bones.size()); }
    const MeshBone& GetBone(uint32_t index) const;
    uint8_t GetBoneIndex(uint32_t index) const;
    void AppendBoneNameSuffix(const std::string& suffix);
    void RenameBone(const std::string& oldName, const std::string& newName);
    // Boxes at the bones' nodes in the debug overlay.
    void DrawBones();
    const VertexBuffer& GetBoneStream() const { return m_boneStream; }
    const std::vector<Object*>& GetBoneNodes() const { return m_boneNodes; }
    bool AreBonesResolved() const { return m_bonesResolved; }

    // ---- Culling and picking -----------------------------------------------

    // Whether the box may be visible against CurrentFrustumPlanes; without
    // recompute the last answer.
    bool IsInFrustum(bool recompute);
    bool IsInFrustum() { return IsInFrustum(true); }
    bool IsBoxInFrustum(const D3DXPLANE planes[6]) const;
    void TestOccluded(IDirect3DDevice9* device);
    bool IsOccluded();
    // Nearest intersection of the line with the triangles in world space.
    bool IntersectRay(D3DXVECTOR3* point, uint32_t* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world) const;
    bool IntersectRay(D3DXVECTOR3* point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world) const;
    void BuildRayTree();
    void DrawRayTree(const D3DXMATRIX& matrix) const;
    const RayTreeNode& GetRayTree() const { return m_rayTree; }

    // ---- Accessors ------------------------------------------------------------

    uint16_t GetVertexCount() const { return static_cast<uint16_t>(m_vertexCount); }
    uint32_t GetFaceCount() const { return m_faceCount; }
    uint32_t GetIndexCount() const { return m_faceCount * 3; }
    uint16_t GetIndex(uint32_t i) const { return (*m_indexData)[i]; }
    uint32_t GetIndexSize() const { return 2; }
    uint32_t GetVertexSize() const { return m_vertexSize; }
    uint32_t GetVertexFormat() const { return m_vertexFormat; }
    const std::vector<uint8_t>& GetVertexData() const { return *m_vertexData; }
    const std::vector<uint16_t>& GetIndexData() const { return *m_indexData; }
    Material* GetMaterial() const { return m_material; }
    bool IsTransparent() const { return m_transparent; }
    void SetTransparent(bool transparent) { m_transparent = transparent; }
    bool IsEffectChecked() const { return m_effectChecked; }
    uint32_t GetCullMode() const { return m_cullMode; }
    void SetCullMode(uint32_t mode) { m_cullMode = mode; }
    bool IsFrustumTestEnabled() const { return m_frustumTestEnabled; }
    void SetFrustumTestEnabled(bool enabled) { m_frustumTestEnabled = enabled; }
    void SetUseVertexShader(bool use) { m_setVertexFormat = !use; }
    void SetUseMaterial(bool use) { m_useMaterial = use; }
    void SetRenderInformationOutput(bool on) { m_renderInformationOutput = on; }
    GeomObject* GetOwner() const { return m_owner; }
    uint32_t GetMeshIndex() const { return m_meshIndex; }
    void SetOwner(GeomObject* owner, uint32_t meshIndex);
    void SetOccluderManager(COccluderManager* manager) { m_occluderManager = manager; }
    COccluderManager* GetOccluderManager() const { return m_occluderManager; }
    bool GetOccludedFlag() const { return m_occluded; }
    const std::vector<SkinWeights>& GetSkinData() const { return m_skinData; }
    const std::vector<MeshBone>& GetBones() const { return m_bones; }
    bool AreBonesEnabled() const { return m_bonesEnabled; }
    bool IsAdvancedLighting() const { return m_advancedLighting; }
    bool IsFrustumClip() const { return m_frustumClip; }
    bool HasTangentFrames() const { return m_tangentBuffer || m_smoothedTangentBuffer; }
    IDirect3DVertexBuffer9* GetD3DVertexBuffer();
    const VertexBuffer& GetVertexBuffer() const { return m_vertexBuffer; }
    const IndexBuffer& GetIndexBuffer() const { return m_indexBuffer; }
    const std::vector<uint8_t>& GetSmoothedVertexData() const { return m_smoothedVertexData; }

    // ---- Process-wide switch and counters --------------------------------

    static void SetOptimizationEnabled(bool enabled);
    static uint32_t GetDrawnFaceCount();
    static void ResetDrawnFaceCount();
    static void AddDrawnFaces(uint32_t count);
    static uint32_t GetDrawCallCount();
    static void ResetDrawCallCount();
    static void CountDrawCall();

private:
    std::string BufferName(const char* suffix) const;
    const char* OwnerName() const;
    void Reject(const char* why);
    void BindPackMaterial(const std::string& materialName, Scene* scene);
    void ComputeBounds();
    const uint8_t* SourceVertices() const;
    VertexBuffer& CurrentTangentBuffer() { return m_frustumClip ? m_smoothedTangentBuffer : m_tangentBuffer; }
    void BindTangentStream(UINT& nextStream);
    D3DXVECTOR3 VertexPosition(const uint8_t* vertices, uint32_t index) const;
    // Usage flags of the buffers a tangent or cache build makes.
    uint32_t TangentUsage() const;
    const uint8_t* TangentSource(bool smoothed) const;
    // What is wrong with the content of a ".mend" file for this mesh (empty
    // when nothing); fills remap and indices.
    std::string CheckMendContent(const std::string& bytes, std::vector<uint32_t>* remap,
                                 std::vector<uint32_t>* indices) const;

    std::shared_ptr<std::vector<uint8_t>> m_vertexData;
    std::vector<uint8_t> m_smoothedVertexData;
    bool m_smoothedDataBuilt = false;
    uint32_t m_vertexCount = 0;
    std::shared_ptr<std::vector<uint16_t>> m_indexData;
    uint32_t m_faceCount = 0;
    Material* m_material = nullptr;  // not owned unless it is the default below
    // A material the mesh had to make itself (its name matched none of the
    // scene's); shared by the mesh's copies, released with the last of them.
    std::shared_ptr<Material> m_defaultMaterial;
    Technique* m_lastTechnique = nullptr;
    bool m_advancedLighting = false;
    uint32_t m_vertexFormat = 0;
    std::vector<SkinWeights> m_skinData;
    bool m_transparent = false;
    VertexBuffer m_vertexBuffer;
    uint32_t m_vertexSize = 0;
    IndexBuffer m_indexBuffer;
    bool m_effectChecked = false;
    uint32_t m_cullMode = 0;
    D3DXVECTOR3 m_minBound{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_maxBound{0.0f, 0.0f, 0.0f};
    std::vector<D3DXVECTOR3> m_boxCorners;
    std::array<D3DXPLANE, 6> m_cachedPlanes{};
    bool m_cachedInFrustum = true;
    bool m_frustumCacheFilled = false;
    D3DXMATRIX m_cachedWorld;
    bool m_frustumTestEnabled = true;
    bool m_setVertexFormat = true;
    bool m_useMaterial = true;
    std::vector<MeshBone> m_bones;
    bool m_renderInformationOutput = false;
    GeomObject* m_owner = nullptr;  // not owned
    uint32_t m_meshIndex = 0;
    VertexBuffer m_tangentBuffer;
    VertexBuffer m_smoothedTangentBuffer;
    bool m_vertexSourceState = false;
    COccluderManager* m_occluderManager = nullptr;  // not owned
    bool m_occluded = false;
    std::vector<uint32_t> m_tangentRemap;
    std::vector<uint32_t> m_tangentIndices;
    bool m_usageOverrideSet = false;
    uint32_t m_usageOverride = 0;
    std::vector<D3DXVECTOR3> m_rayTestPositions;
    RayTreeNode m_rayTree;
    Scene* m_scene = nullptr;  // not owned
    VertexBuffer m_boneStream;
    std::vector<D3DXMATRIX> m_boneOffsets;
    std::vector<Object*> m_boneNodes;
    std::vector<D3DXVECTOR4> m_boneConstants;
    bool m_bonesEnabled = false;
    Material* m_boneVariableMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_boneVariable;
    bool m_bonesResolved = false;
    bool m_frustumClip = false;
    bool m_loaded = false;
    // The tangent build was refused (it is not tried again).
    bool m_tangentRefused = false;
    // The last cache read found a damaged file.
    bool m_tangentCacheRejected = false;
};

using MeshRef = boost::intrusive_ptr<Mesh>;
using SoftwareMeshRef = boost::intrusive_ptr<SoftwareMesh>;

// Sorts triangles (three 16-bit indices each) by the mean distance of their
// vertices from the eye: larger first when descending.
void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool descending,
                             const void* vertices, uint32_t vertexCount, uint32_t vertexStride, uint16_t* triangles,
                             uint32_t triangleCount);

// The node's first-keyframe matrix through all its ancestors' first keys.
D3DXMATRIX GetBindPoseMatrix(const Object* node);

// Length of the normal, tangent and binormal lines of Mesh::DrawDebug.
void SetDebugVectorLength(float length);
float GetDebugVectorLength();
