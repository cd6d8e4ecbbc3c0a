/*
 * Models a scene as a tree of nodes whose world matrices flow from parent to child, with geometry
 * objects, cameras and lights as special nodes. Change local matrices first, then call
 * UpdateHierarchy on the root, and only then Camera::Apply, bounds or positions, since these read
 * the stored world matrices. Applying a camera fills the shared frustum planes used for culling.
 * Tree links, octree and occluder managers and listed lights are plain pointers that are not owned
 * here; a geometry object owns just its meshes and queue parts.
 */
#pragma once

// TEMPORARY STAND-IN, confined to this folder: the few services of the scene
// objects (nodes, geometry objects, meshes, cameras) that the culling code
// and its tests need, with the names and behaviour the scene objects will
// have. They live in their own namespace so that nothing clashes with the
// real classes; when those arrive, this folder goes and the includes point
// at them instead.
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/RenderQueue.h"

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack
{
class Camera;
class GeomObject;
class Light;
class Material;
class Mesh;
class ObjectProperties;
class TextureImage;
}

class COccluderManager;
class COctreeManager;
class Scene;

namespace SceneStandIn
{
// Code tests GetType and then uses static_cast, so a class must return the value that matches its
// real type.
enum ObjectType : int32_t
{
    ObjectTypeGeometry = 0,
    ObjectTypeLight = 1,
    ObjectTypeCamera = 2,
    ObjectTypePlain = 3,
};

// A node of the scene tree. It holds its children by plain pointer and does not delete them, so
// whoever creates the nodes must keep them alive while they are linked.
class Object
{
public:
    explicit Object(const std::string& name);
    explicit Object(const ScenePack::ObjectProperties& properties);
    virtual ~Object() = default;
    // A copy would share the child pointers while the children still name the original as their
    // parent, so copying is ruled out.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual ObjectType GetType() const { return ObjectTypePlain; }
    virtual const D3DXVECTOR3* GetPosition();
    virtual void MakeDynamic();
    virtual void UpdateWorldMatrix(const D3DXMATRIX& parentWorld);
    void UpdateHierarchy();

    // Sets both sides of the link and the child's parent name, so use this instead of touching one
    // side alone.
    void AddChild(Object* child);
    void RemoveChild(Object* child);
    Object* GetParent() const { return m_parent; }
    const std::string& GetParentName() const { return m_parentName; }
    uint32_t GetChildCount() const { return static_cast<uint32_t>(m_children.size()); }
    // An index past the end gives null rather than an error.
    Object* GetChild(uint32_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }

    const std::string& GetName() const { return m_name; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_localMatrix; }
    // Takes effect in the world matrix at the next UpdateHierarchy, and not at all while the
    // object is static.
    void SetLocalMatrix(const D3DXMATRIX& matrix) { m_localMatrix = matrix; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_worldMatrix; }
    // Changes the flag of this node only. MakeDynamic is the call that also covers the children
    // and the octree. Set it after the world matrix has been computed, because that matrix is then
    // frozen.
    void SetStatic(bool isStatic) { m_static = isStatic; }
    bool IsStatic() const { return m_static; }
    void SetBillboard(bool billboard) { m_billboard = billboard; }
    bool IsBillboard() const { return m_billboard; }
    void ClearAxisBillboard() { m_axisBillboard = false; }
    bool IsAxisBillboard() const { return m_axisBillboard; }

protected:
    D3DXMATRIX m_localMatrix;
    D3DXMATRIX m_worldMatrix;
    // Backs the pointer that GetPosition returns; it is refreshed only by that call.
    D3DXVECTOR3 m_position{0, 0, 0};
    std::vector<Object*> m_children;
    Object* m_parent = nullptr;
    std::string m_name;
    // Can be filled from the pack before m_parent is set, so a name here does not prove that a
    // link exists.
    std::string m_parentName;
    bool m_static = false;
    bool m_billboard = false;
    bool m_axisBillboard = true;
};

struct MeshBone
{
    std::string name;
    uint8_t index = 0;
};

class GeomObject;
class Light;

// Holds a copy of the vertex positions for bounds work, without the rest of the vertex data.
class Mesh
{
public:
    Mesh(const ScenePack::Mesh& record, GeomObject* owner, uint32_t index);

    void GetMinBound(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
    void GetMaxBound(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
    const std::vector<D3DXVECTOR3>& GetBoxCorners() const { return m_corners; }
    const std::vector<MeshBone>& GetBones() const { return m_bones; }
    bool IsFrustumTestEnabled() const { return m_frustumTest; }
    void SetFrustumTestEnabled(bool enabled) { m_frustumTest = enabled; }
    void SetOccluderManager(COccluderManager* manager) { m_occluders = manager; }
    COccluderManager* GetOccluderManager() const { return m_occluders; }
    GeomObject* GetOwner() const { return m_owner; }

private:
    std::vector<D3DXVECTOR3> m_positions;
    // Eight box corners in mesh space, computed once by the constructor; they do not follow the
    // owner's movement.
    std::vector<D3DXVECTOR3> m_corners;
    std::vector<MeshBone> m_bones;
    // Points back at the object that owns this mesh, which therefore outlives it.
    GeomObject* m_owner;
    COccluderManager* m_occluders = nullptr;
    // Starts enabled, so a mesh takes part in frustum tests unless someone opts out.
    bool m_frustumTest = true;
};

// One drawable mesh of a geometry object in the render queue.
class GeomObjectPart : public RenderQueueObjectPart
{
public:
    GeomObjectPart() { m_priority = 100000; }
    void Draw() override {}
    void UpdateSortKey() override {}
};

// Joins the tree and the render queue: as a node it has a matrix and children, as a queue object
// it offers one part per mesh.
class GeomObject : public Object, public RenderQueueObject
{
public:
    explicit GeomObject(const std::string& name);
    GeomObject(const ScenePack::GeomObject& record, Scene* scene);
    ~GeomObject() override;

    ObjectType GetType() const override { return ObjectTypeGeometry; }
    void MakeDynamic() override;

    unsigned GetPartCount() override { return GetMeshCount(); }
    RenderQueueObjectPart* GetPart(unsigned index) override;

    uint32_t GetMeshCount() const { return static_cast<uint32_t>(m_meshes.size()); }
    // Unlike GetChild, this does not check the index, so stay below GetMeshCount.
    Mesh* GetMesh(uint32_t index) const { return m_meshes[index].get(); }

    void GetWorldBoundsMin(D3DXVECTOR3* out, bool recursive) const;
    void GetWorldBoundsMax(D3DXVECTOR3* out, bool recursive) const;

    void SetVisible(bool visible, bool recursive);
    bool IsVisible() const { return m_visible; }
    void EnableOccluderTest() { m_occluderTest = true; }
    void DisableOccluderTest() { m_occluderTest = false; }
    bool IsOccluderTestEnabled() const { return m_occluderTest; }
    void SetOctreeManager(COctreeManager* manager) { m_octree = manager; }
    COctreeManager* GetOctreeManager() const { return m_octree; }
    void SetCulled(bool culled) { m_culled = culled; }
    bool IsCulled() const { return m_culled; }
    // Sets the flag along with the colour, so that black (0) chosen on purpose can be told from no
    // colour set.
    void SetAmbient(D3DCOLOR colour)
    {
        m_ambient = colour;
        m_ambientOverride = true;
    }
    bool HasAmbient() const { return m_ambientOverride; }
    D3DCOLOR GetAmbient() const { return m_ambient; }
    void AddExcludedLight(Light* light) { m_excludedLights.push_back(light); }
    const std::vector<Light*>& GetExcludedLights() const { return m_excludedLights; }

private:
    std::vector<std::unique_ptr<Mesh>> m_meshes;
    // Filled lazily by GetPart, so it may be shorter than the mesh list.
    std::vector<std::unique_ptr<GeomObjectPart>> m_parts;
    // While set, MakeDynamic uses it to take the object out of the static set; null means there is
    // nothing to leave.
    COctreeManager* m_octree = nullptr;
    bool m_visible = true;
    bool m_occluderTest = true;
    bool m_culled = false;
    D3DCOLOR m_ambient = 0;
    bool m_ambientOverride = false;
    std::vector<Light*> m_excludedLights;
};

// Projection comes from the pack and stays fixed; the view is derived from the world matrix by
// Apply.
class Camera : public Object
{
public:
    explicit Camera(const ScenePack::Camera& record);

    ObjectType GetType() const override { return ObjectTypeCamera; }
    // Updates the view and publishes the camera's frustum planes.
    void Apply();
    const D3DXMATRIX& GetViewMatrix() const { return m_view; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_projection; }

private:
    // Goes stale when the camera moves, until Apply runs again.
    D3DXMATRIX m_view;
    D3DXMATRIX m_projection;
};

class Light : public Object
{
public:
    explicit Light(const ScenePack::Light& record);

    ObjectType GetType() const override { return ObjectTypeLight; }
    // Switching a light on or off does not touch slots; call LightList::RenumberSlots afterwards.
    void Enable() { m_enabled = true; }
    void Disable() { m_enabled = false; }
    bool IsEnabled() const { return m_enabled; }
    void SetDevice(IDirect3DDevice9* device) { m_device = device; }
    IDirect3DDevice9* GetDevice() const { return m_device; }
    int32_t GetDeviceSlot() const { return m_deviceSlot; }
    void SetDeviceSlot(int32_t slot) { m_deviceSlot = slot; }
    bool IsExcluded(const std::string& objectName) const;

private:
    // Lights start disabled, so a newly built light needs Enable before it can get a slot.
    bool m_enabled = false;
    // A slot of -1 marks a disabled light, but the value has meaning only after a renumbering;
    // before that it is 0 for every light.
    int32_t m_deviceSlot = 0;
    IDirect3DDevice9* m_device = nullptr;
    std::vector<std::string> m_excludedObjects;
};

class LightList
{
public:
    // Does not look for duplicates: a light added twice and enabled would use up two slots and
    // keep the later one. Lights must outlive the list's use of them.
    void AddLight(Light* light) { m_lights.push_back(light); }
    // Enabled lights get slots 0, 1, 2 ... in list order; disabled ones -1.
    void RenumberSlots();
    void Apply() {}
    const std::vector<Light*>& GetLights() const { return m_lights; }

private:
    // The order of this list decides the slot numbers.
    std::vector<Light*> m_lights;
};

}

using SceneStandIn::Camera;
using SceneStandIn::GeomObject;
using SceneStandIn::Light;
using SceneStandIn::Mesh;
using SceneStandIn::MeshBone;
using SceneStandIn::Object;
using SceneStandIn::ObjectType;
