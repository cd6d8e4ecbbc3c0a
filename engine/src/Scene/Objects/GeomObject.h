#pragma once

#include "Scene/Overlays/ObjectInformation.h"
#include "Scene/Objects/Mesh.h"
#include "Scene/Objects/Object.h"
#include "Scene/RenderQueue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ScenePack
{
class GeomObject;
}

class COctreeManager;
class Camera;
class CRenderStateManager;
class GeomObject;
class Light;
class Material;
class Scene;

// One later mesh frame of a morphing object: its time and, per mesh, the
// positions and normals at that time.
struct MeshFrame
{
    float time = 0.0f;
    std::vector<SoftwareMeshRef> meshes;
};

// Timing of the mesh-frame morph: the playing range and the frame times.
// The morph itself (sampling, blending, events) runs in GeomObject::Animate
// (MeshAnimation.cpp).
class MeshAnimationState
{
public:
    MeshAnimationState() : m_timer(1.0f, 0.0f, GetGlobalTimer()) {}

    // Plays [start, end] (seconds) from offset; loops -1 plays for ever.
    // Nothing happens with fewer than two frame times or end = start.
    void Play(float start, float end, float offset, float speed, int32_t loops, bool reset);
    void Stop() { m_playing = false; }
    bool IsPlaying() const { return m_playing; }
    // The pair of frames around the current time: frame index k and the
    // fraction toward frame k + 1, and the time itself (start included).
    // While stopped only k (0) is written; the loop count running out stops
    // the play at the end of the range (or its start with reset).
    void Sample(uint32_t* frame, float* fraction, float* time);
    void SetSpeed(float speed) { m_timer.SetSpeed(speed); }
    float GetStart() const { return m_start; }
    float GetLength() const { return m_length; }

    void AddFrameTime(float seconds) { m_frameTimes.push_back(seconds); }
    uint32_t GetFrameTimeCount() const { return static_cast<uint32_t>(m_frameTimes.size()); }
    float GetFrameTime(uint32_t index) const { return m_frameTimes[index]; }
    const std::vector<float>& GetFrameTimes() const { return m_frameTimes; }

protected:
    float m_length = 0.0f;
    float m_start = 0.0f;
    int32_t m_loops = 0;
    bool m_playing = false;
    bool m_resetAtEnd = false;
    CLocalTimer m_timer;
    std::vector<float> m_frameTimes;
};

// A render-time query record (kept for tools that time single objects).
struct CQueryRenderTimeEntity
{
    uint32_t fields[4] = {0, 0, 0, 0};
    uint32_t enabled = 1;
    uint32_t moreFields[2] = {0, 0};
    std::vector<uint32_t> a, b, d;
    std::vector<uint64_t> c;
    uint32_t last = 0;

    CQueryRenderTimeEntity();
};
CQueryRenderTimeEntity* CreateQueryRenderTimeEntity();

// The render-queue part of one mesh of a geometry object.
class GeomObjectPart : public RenderQueueObjectPart
{
public:
    static constexpr int32_t kOpaquePriority = 100000;
    static constexpr int32_t kTransparentPriority = 200000;

    GeomObjectPart(GeomObject* owner, uint32_t meshIndex);

    // Blending for its transparency, then the owner's DrawMesh.
    void Draw() override;
    // Distance from the current camera plus a per-mesh term (negated for
    // transparent parts); an opaque part takes the priority of its vertex
    // buffer on its first update.
    void UpdateSortKey() override;

    void SetPriority(int32_t priority);
    void SetTransparent(bool transparent) { m_transparent = transparent; }
    bool IsTransparent() const { return m_transparent; }
    Mesh* GetMesh() const;
    GeomObject* GetOwner() const { return m_owner; }
    uint32_t GetMeshIndex() const { return m_meshIndex; }

private:
    GeomObject* m_owner;  // not owned
    uint32_t m_meshIndex;
    bool m_priorityFixed = false;
    bool m_transparent;
    CRenderStateManager* m_stateManager;  // not owned
};

// The renderable node: an Object with meshes, drawn part by part through the
// render queue, described in the object-information overlay.
//
// Main thread only.
class GeomObject : public Object, public CObjectInformation, public RenderQueueObject
{
public:
    // Debug flags (the overlay switches all of them for its selection).
    enum DebugFlag : uint32_t
    {
        DebugAxes = 1,
        DebugBounds = 2,
        DebugNameOnScreen = 8,
        DebugNameAtEdge = 16,
        DebugMesh = 32,
        DebugAll = 0x3F,
    };

    explicit GeomObject(const std::string& name);
    GeomObject(const ScenePack::GeomObject& message, Scene* scene);
    // A copy under a new name that the source's parent adopts; with
    // ownBuffers every mesh gets its own vertex data and buffer, otherwise
    // the meshes share the source's.
    GeomObject(const GeomObject& source, const std::string& name, bool ownBuffers);
    GeomObject(const GeomObject&) = delete;
    GeomObject& operator=(const GeomObject& other);
    ~GeomObject() override;

    // ---- Object ---------------------------------------------------------------

    ObjectType GetType() const override { return ObjectTypeGeometry; }
    bool IsGeometry() const override { return true; }
    bool IsTransparent() const override;
    // The mesh-frame morph: samples its clock, fires the mesh time events
    // and blends the two frames around the time into the vertex buffers.
    void Animate() override;
    bool IsVisible() const override { return m_visible; }
    void MakeDynamic() override;
    using Object::GetName;

    // ---- CObjectInformation -------------------------------------------------

    const std::string& GetName() override { return m_name; }
    uint32_t GetVertexCount() override;
    uint32_t GetFaceCount() override;
    const D3DXVECTOR3* GetPosition() override { return Object::GetPosition(); }
    bool HitTest(uint32_t x, uint32_t y, float* distance) override;
    bool IsVisible() override { return m_visible; }

    // ---- RenderQueueObject ----------------------------------------------------

    unsigned GetPartCount() override { return static_cast<unsigned>(m_meshes.size()); }
    // Parts are made on request, in index order; an index beyond the next
    // one to make gives null.
    RenderQueueObjectPart* GetPart(unsigned index) override;

    // ---- Meshes ------------------------------------------------------------------

    uint32_t GetMeshCount() const { return static_cast<uint32_t>(m_meshes.size()); }
    // Null for an index beyond the meshes.
    Mesh* GetMesh(uint32_t index) const;
    void RemoveMesh(Mesh* mesh);
    void ReplaceMaterial(Material* newMaterial, Material* oldMaterial);
    // Meshes without a material are skipped.
    void SetMapFrameRate(unsigned rate, int slot);
    void SetAlphaRef(uint32_t value);
    void SetCullMode(uint32_t mode);
    uint32_t GetCullMode() const { return m_cullMode; }
    void SetRenderInformationOutput(bool on);
    void EnableBones(bool enable);
    bool AreBonesEnabled() const;
    void SortFaces(const D3DXVECTOR3& point, bool farFirst);
    void BuildRayTrees();

    // Copies the object as (name + suffix): with cloneMaterials its meshes
    // get copies of their materials (shared between clones of one suffix);
    // with attach it joins the given parent (or this object's) and the
    // scene; with recursive the geometry children are cloned under it. Null
    // when the scene refused (and deleted) the copy.
    GeomObject* Clone(const std::string& suffix, Scene* scene, Object* parent, bool cloneMaterials, bool ownBuffers,
                      bool attach, bool recursive);

    // ---- Visibility, flags and culling ------------------------------------------

    void SetVisible(bool visible, bool recursive);
    bool GetVisibleFlag() const { return m_visible; }
    void AddExcludedLight(Light* light);
    const std::vector<Light*>& GetExcludedLights() const { return m_excludedLights; }
    bool HasExcludedLights() const { return m_hasExcludedLights; }
    void SetLightRangeCulling(bool on) { m_lightRangeCulling = on; }
    void EnableOccluderTest() { m_occluderTest = true; }
    void DisableOccluderTest() { m_occluderTest = false; }
    bool IsOccluderTestEnabled() const { return m_occluderTest; }
    void SetOctreeManager(COctreeManager* manager) { m_octreeManager = manager; }
    COctreeManager* GetOctreeManager() const { return m_octreeManager; }
    void SetCulled(bool culled) { m_culled = culled; }
    bool IsCulled() const { return m_culled; }
    bool IsOctreeCullingHonoured() const { return m_octreeCullingHonoured; }

    // ---- Bounds ----------------------------------------------------------------

    const D3DXVECTOR3& GetLocalBoundsMin() const { return m_localBoundsMin; }
    const D3DXVECTOR3& GetLocalBoundsMax() const { return m_localBoundsMax; }
    D3DXVECTOR3 GetLocalSize() const { return m_localBoundsMax - m_localBoundsMin; }
    void GetWorldBoundsMin(D3DXVECTOR3* out, bool recursive) const;
    void GetWorldBoundsMax(D3DXVECTOR3* out, bool recursive) const;
    bool IsInFrustum(bool recompute);
    // The box's extent on screen in viewport pixels.
    void GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY);

    // ---- Picking --------------------------------------------------------------

    bool IntersectRay(D3DXVECTOR3* point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const;

    // ---- Drawing ------------------------------------------------------------

    void DrawMesh(IDirect3DDevice9* device, uint32_t meshIndex, uint32_t unused = 0);
    void ApplyRenderStates(CRenderStateManager* manager);
    void ApplyExtraRenderStates(CRenderStateManager* manager);
    void SelectLights(std::set<Light*>& lights);
    void DrawDebugInfo(uint32_t meshIndex);
    void ShowDebugInfo(int unused = 0) { m_debugFlags |= DebugAll; }
    void HideDebugInfo(int unused = 0) { m_debugFlags &= ~static_cast<uint32_t>(DebugAll); }
    uint32_t GetDebugFlags() const { return m_debugFlags; }
    void SetDebugFlags(uint32_t flags) { m_debugFlags = flags; }
    static void SetDebugAxisLength(float length);
    static GeomObject* GetCurrentObject();

    void SetAmbient(D3DCOLOR colour);
    D3DCOLOR GetAmbient() const { return m_ambient; }
    void ClearAmbient() { m_ambientOverride = false; }
    bool HasAmbient() const { return m_ambientOverride; }
    void SetZWriteEnable(uint32_t value) { m_zWrite = value; }
    void SetSrcBlend(uint32_t value);
    void SetDestBlend(uint32_t value);
    void SetFogColor(uint32_t value);
    uint32_t GetFogColor() const { return m_fogColour; }
    void SetAlphaTestEnable(uint32_t value);
    void SetAlphaBlendEnable(bool enable);
    void SetFogEnable(bool enable);
    void SetDepthBias(float bias);
    void SetFogDensity(float density);
    void SetRenderState(uint32_t state, uint32_t value) { m_extraRenderStates[state] = value; }
    void RemoveRenderState(uint32_t state) { m_extraRenderStates.erase(state); }

    // ---- Mesh frames and render-time query -------------------------------------

    // Plays the mesh frames between startMs and endMs (MeshAnimation.cpp);
    // the vertex buffers become dynamic and the node leaves the octree.
    void PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed, int32_t loops,
                           bool reset);
    void SetMeshAnimationSpeed(float speed) { m_meshAnimation.SetSpeed(speed); }
    bool IsMeshAnimationPlaying() const { return m_meshAnimation.IsPlaying(); }
    // Milliseconds of the first and last frame; 0 without frames.
    uint32_t GetMeshAnimationStart() const;
    uint32_t GetMeshAnimationEnd() const;
    // Milliseconds of the frame the current time falls in.
    uint32_t GetCurrentMeshFrameTime();
    // 0 to 1 through the playing range; 0 while stopped.
    float GetMeshAnimationProgress();
    // Appends a frame (its time is not added to the frame times).
    void AddMeshFrame(uint32_t timeMs, const std::vector<SoftwareMeshRef>& meshes);
    void AddMeshTimeEvent(float time, const TimeEvent::Callback& callback, int32_t id);
    MeshAnimationState& GetMeshAnimationState() { return m_meshAnimation; }
    const MeshAnimationState& GetMeshAnimationState() const { return m_meshAnimation; }
    uint32_t GetMeshFrameCount() const { return static_cast<uint32_t>(m_meshFrames.size()); }
    const MeshFrame& GetMeshFrame(uint32_t index) const { return m_meshFrames[index]; }
    void EnableRenderTimeQuery();
    void ClearRenderTimeQuery() { m_renderTimeQuery = nullptr; }
    CQueryRenderTimeEntity* GetRenderTimeQuery() const { return m_renderTimeQuery; }

private:
    void ComputeLocalBounds();
    void WorldBound(D3DXVECTOR3* out, bool recursive, bool maximum) const;
    void SwitchLightOff(Light* light, std::set<Light*>& lights);
    void DrawDebugName(const D3DXVECTOR3& position);
    void DrawDebugBox();

    std::vector<MeshRef> m_meshes;
    std::vector<Light*> m_excludedLights;  // not owned
    bool m_hasExcludedLights = false;
    MeshAnimationState m_meshAnimation;
    std::vector<MeshFrame> m_meshFrames;
    bool m_visible = true;
    D3DCOLOR m_ambient = 0;
    bool m_ambientOverride = false;
    uint32_t m_zWrite = 1;
    float m_depthBias = 0.0f;
    bool m_depthBiasOverride = false;
    uint32_t m_cullMode = D3DCULL_NONE;
    bool m_srcBlendOverride = false;
    uint32_t m_srcBlend = 0;
    bool m_destBlendOverride = false;
    uint32_t m_destBlend = 0;
    bool m_fogColourOverride = false;
    uint32_t m_fogColour = 0;
    bool m_alphaTestOverride = false;
    uint32_t m_alphaTest = 0;
    bool m_alphaBlendOverride = false;
    bool m_alphaBlend = false;
    bool m_fogEnableOverride = false;
    bool m_fogEnable = true;
    float m_lastMeshAnimationTime = 0.0f;
    std::vector<TimeEvent> m_meshTimeEvents;
    uint32_t m_debugFlags = 0;
    bool m_occluderTest = true;
    COctreeManager* m_octreeManager = nullptr;  // not owned
    bool m_octreeCullingHonoured = true;
    bool m_culled = false;
    D3DXVECTOR3 m_localBoundsMin;
    D3DXVECTOR3 m_localBoundsMax;
    std::vector<std::shared_ptr<GeomObjectPart>> m_parts;
    bool m_lightRangeCulling = true;
    bool m_fogDensityOverride = false;
    float m_fogDensity = 0.0f;
    std::map<uint32_t, uint32_t> m_extraRenderStates;
    CQueryRenderTimeEntity* m_renderTimeQuery = nullptr;  // not owned
};
