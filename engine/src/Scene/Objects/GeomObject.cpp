// Geometry objects: construction from the pack, copying and cloning, the
// per-mesh bulk operations, visibility, bounds and picking.
//
// Index of this file:
//   render-time queries
//   construction
//   object
//   meshes
//   visibility
//   bounds
//   picking

#include "Scene/Objects/GeomObject.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/Objects/Camera.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Scene/Objects/SceneMath.h"
#include "Scene/Scene.h"
#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>

// ---------------------------------------------------------------- render-time queries

namespace
{
// Owns each record ever created, in a static list built on first use. Nothing here removes
// entries, so the plain pointers handed out stay valid while the list grows: growth moves the
// shared pointers, not the records they hold.
std::vector<std::shared_ptr<CQueryRenderTimeEntity>>& RenderTimeQueries()
{
    static std::vector<std::shared_ptr<CQueryRenderTimeEntity>> queries;
    return queries;
}
}  // namespace

CQueryRenderTimeEntity::CQueryRenderTimeEntity()
{
    // Only capacity is reserved; the four vectors start empty.
    a.reserve(6);
    b.reserve(6);
    c.reserve(6);
    d.reserve(1);
}

// The caller borrows the record and must not delete it, because the static list keeps ownership.
CQueryRenderTimeEntity* CreateQueryRenderTimeEntity()
{
    RenderTimeQueries().push_back(std::make_shared<CQueryRenderTimeEntity>());
    return RenderTimeQueries().back().get();
}

// ---------------------------------------------------------------- construction

GeomObject::GeomObject(const std::string& name) : Object(name)
{
    enabled = true;
    // There are no meshes yet, but the call is still needed: the two bound vectors have no
    // initialisers, and this sets them to the inverted empty box.
    ComputeLocalBounds();
}

// Frame 0 supplies the drawable meshes. With two or more frames, each frame, frame 0 included,
// also becomes a morph target with its own time. A message with one frame therefore leaves the
// morph list and the frame times empty, and one with no frames gives an object without meshes.
GeomObject::GeomObject(const ScenePack::GeomObject& message, Scene* scene) : Object(message.object())
{
    enabled = true;
    const int frames = message.meshframe_size();
    // Indexed by position in the message, not in m_meshes. If the second of three meshes fails,
    // this holds true, false, true while m_meshes has two entries, and the later frames use it to
    // drop the same second mesh.
    std::vector<bool> loaded;  // per mesh of frame 0
    if (frames >= 2)
        m_meshFrames.resize(static_cast<std::size_t>(frames));
    for (int e = 0; e < frames; ++e)
    {
        const ScenePack::MeshFrame& frame = message.meshframe(e);
        // Frame times are stored in milliseconds and kept in seconds, so 1500 becomes 1.5.
        const float time = static_cast<float>(frame.time()) * 0.001f;
        if (e == 0)
        {
            // A mesh whose record fails its checks is left out, so every
            // mesh in the list can be drawn; later meshes move up.
            for (int i = 0; i < frame.mesh_size(); ++i)
            {
                // The index passed is the number of meshes kept so far, so it matches the slot the
                // mesh takes if it loads.
                MeshRef mesh(new Mesh(frame.mesh(i), scene, this, static_cast<uint32_t>(m_meshes.size()),
                                      frames == 1));
                loaded.push_back(mesh->IsLoaded());
                if (mesh->IsLoaded())
                    m_meshes.push_back(mesh);
            }
        }
        if (frames >= 2)
        {
            m_meshAnimation.AddFrameTime(time);
            MeshFrame& target = m_meshFrames[static_cast<std::size_t>(e)];
            target.time = time;
            // The frames leave out the meshes left out above, so frame mesh
            // i stays the morph target of mesh i.
            const int count = static_cast<uint16_t>(frame.mesh_size());
            // A mesh beyond those in frame 0 has no partner to morph and is skipped by the size
            // check.
            for (int i = 0; i < count; ++i)
                if (static_cast<std::size_t>(i) < loaded.size() && loaded[static_cast<std::size_t>(i)])
                    target.meshes.emplace_back(new SoftwareMesh(frame.mesh(i)));
        }
    }
    ComputeLocalBounds();
}

// The assignment copies the whole state of the source, and the lines after it undo what a separate
// node must not share. Children and modifiers are dropped, the new name is put back, and the parts
// are cleared because each one points to the object it draws; GetPart makes new ones on request.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool ownBuffers) : Object(source, name)
{
    enabled = true;
    *this = source;
    m_children.clear();
    m_hasChildren = false;
    m_parts.clear();
    m_modifiers.clear();
    m_name = name;
    // After the assignment the list still refers to the source's own meshes. Each is replaced by a
    // new Mesh object, even when the buffers are shared, because a mesh records one owner and one
    // index; setting those on the shared mesh would take it away from the source.
    std::vector<MeshRef> sourceMeshes;
    sourceMeshes.swap(m_meshes);
    for (std::size_t i = 0; i < sourceMeshes.size(); ++i)
    {
        MeshRef mesh(ownBuffers ? sourceMeshes[i]->Clone() : new Mesh(*sourceMeshes[i]));
        mesh->SetOwner(this, static_cast<uint32_t>(i));
        m_meshes.push_back(mesh);
    }
    // The query record is a borrowed pointer, so keeping it would leave the copy and the source on
    // one record. EnableRenderTimeQuery gives the copy its own.
    m_renderTimeQuery = nullptr;
}

// Copies member by member, so a field added to the class must be added here too, or copies and
// clones silently lose it. Meshes and parts are copied as references, which the copying
// constructor then separates. Of the base classes only Object is assigned.
GeomObject& GeomObject::operator=(const GeomObject& o)
{
    if (this == &o)
        return *this;
    Object::operator=(o);
    enabled = o.enabled;
    m_meshes = o.m_meshes;
    m_excludedLights = o.m_excludedLights;
    m_hasExcludedLights = o.m_hasExcludedLights;
    m_meshAnimation = o.m_meshAnimation;
    m_meshFrames = o.m_meshFrames;
    m_visible = o.m_visible;
    m_ambient = o.m_ambient;
    m_ambientOverride = o.m_ambientOverride;
    m_zWrite = o.m_zWrite;
    m_depthBias = o.m_depthBias;
    m_depthBiasOverride = o.m_depthBiasOverride;
    m_cullMode = o.m_cullMode;
    m_srcBlendOverride = o.m_srcBlendOverride;
    m_srcBlend = o.m_srcBlend;
    m_destBlendOverride = o.m_destBlendOverride;
    m_destBlend = o.m_destBlend;
    m_fogColourOverride = o.m_fogColourOverride;
    m_fogColour = o.m_fogColour;
    m_alphaTestOverride = o.m_alphaTestOverride;
    m_alphaTest = o.m_alphaTest;
    m_alphaBlendOverride = o.m_alphaBlendOverride;
    m_alphaBlend = o.m_alphaBlend;
    m_fogEnableOverride = o.m_fogEnableOverride;
    m_fogEnable = o.m_fogEnable;
    m_lastMeshAnimationTime = o.m_lastMeshAnimationTime;
    m_meshTimeEvents = o.m_meshTimeEvents;
    m_debugFlags = o.m_debugFlags;
    m_occluderTest = o.m_occluderTest;
    m_octreeManager = o.m_octreeManager;
    m_octreeCullingHonoured = o.m_octreeCullingHonoured;
    m_culled = o.m_culled;
    m_localBoundsMin = o.m_localBoundsMin;
    m_localBoundsMax = o.m_localBoundsMax;
    m_parts = o.m_parts;
    m_lightRangeCulling = o.m_lightRangeCulling;
    m_fogDensityOverride = o.m_fogDensityOverride;
    m_fogDensity = o.m_fogDensity;
    m_extraRenderStates = o.m_extraRenderStates;
    m_renderTimeQuery = o.m_renderTimeQuery;
    return *this;
}

GeomObject::~GeomObject() = default;

// ---------------------------------------------------------------- object

bool GeomObject::IsTransparent() const
{
    // The first mesh decides for the whole object. Without meshes, or when that mesh has no
    // material, the object counts as opaque.
    return !m_meshes.empty() && m_meshes[0]->GetMaterial() && m_meshes[0]->GetMaterial()->HasAlphaMap();
}

void GeomObject::MakeDynamic()
{
    // The node leaves the octree's static objects before its static flag is cleared. The change
    // then runs down the subtree through the virtual call, so children of other types are
    // included.
    if (m_octreeManager)
        m_octreeManager->RemoveStaticObject(this);
    m_static = false;
    for (Object* child : m_children)
        child->MakeDynamic();
}

uint32_t GeomObject::GetVertexCount()
{
    uint32_t sum = 0;
    for (const MeshRef& mesh : m_meshes)
        sum += mesh->GetVertexCount();
    return sum;
}

uint32_t GeomObject::GetFaceCount()
{
    uint32_t sum = 0;
    for (const MeshRef& mesh : m_meshes)
        sum += mesh->GetFaceCount();
    return sum;
}

// ---------------------------------------------------------------- meshes

Mesh* GeomObject::GetMesh(uint32_t index) const
{
    return index < m_meshes.size() ? m_meshes[index].get() : nullptr;
}

void GeomObject::RemoveMesh(Mesh* mesh)
{
    // Matches by pointer. A mesh that is not in the list is ignored, and after a removal the later
    // meshes move down one index.
    const auto found =
        std::find_if(m_meshes.begin(), m_meshes.end(), [mesh](const MeshRef& held) { return held.get() == mesh; });
    if (found != m_meshes.end())
        m_meshes.erase(found);
}

void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial)
{
    // Compares pointers, not names. A null oldMaterial therefore matches the meshes that have no
    // material and gives them the new one.
    for (const MeshRef& mesh : m_meshes)
    {
        if (mesh->GetMaterial() == oldMaterial)
            mesh->SetMaterial(newMaterial);
    }
}

// The rate is set on the material itself, so whatever else shares that material changes with it.
// Materials without a map in the slot are left alone.
void GeomObject::SetMapFrameRate(unsigned rate, int slot)
{
    for (const MeshRef& mesh : m_meshes)
    {
        Material* material = mesh->GetMaterial();
        if (material && material->IsMapPresent(slot))
            material->SetMapFrameRate(rate, slot);
    }
}

void GeomObject::SetAlphaRef(uint32_t value)
{
    // As with the map frame rate, this reaches other users of a shared material.
    for (const MeshRef& mesh : m_meshes)
    {
        if (Material* material = mesh->GetMaterial())
            material->SetAlphaRef(value);
    }
}

void GeomObject::SetCullMode(uint32_t mode)
{
    m_cullMode = mode;
    for (const MeshRef& mesh : m_meshes)
        mesh->SetCullMode(mode);
}

void GeomObject::SetRenderInformationOutput(bool on)
{
    for (const MeshRef& mesh : m_meshes)
        mesh->SetRenderInformationOutput(on);
}

void GeomObject::EnableBones(bool enable)
{
    for (const MeshRef& mesh : m_meshes)
        mesh->EnableBones(enable);
}

bool GeomObject::AreBonesEnabled() const
{
    // True for an object without meshes, since all_of holds on an empty range.
    return std::all_of(m_meshes.begin(), m_meshes.end(), [](const MeshRef& mesh) { return mesh->AreBonesEnabled(); });
}

void GeomObject::SortFaces(const D3DXVECTOR3& point, bool farFirst)
{
    for (const MeshRef& mesh : m_meshes)
        mesh->SortFaces(point, m_worldMatrix, farFirst);
}

void GeomObject::BuildRayTrees()
{
    for (const MeshRef& mesh : m_meshes)
        mesh->BuildRayTree();
}

// Builds the copy first, then its materials, its place under a parent, its cloned children and
// last its entry in the scene. Without a scene the materials stay shared even when cloneMaterials
// is set, because the scene is where the copies are looked up and stored.
GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* parent, bool cloneMaterials,
                              bool ownBuffers, bool attach, bool recursive)
{
    auto* copy = new GeomObject(*this, m_name + suffix, ownBuffers);
    if (cloneMaterials && scene)
    {
        for (uint32_t i = 0; i < copy->GetMeshCount(); ++i)
        {
            Mesh* mesh = copy->GetMesh(i);
            if (!mesh->GetMaterial())
                continue;
            // The suffixed name is the key for sharing: with suffix "_2", a material "rock"
            // becomes "rock_2". The first mesh to need it creates it, and later meshes or clones
            // with the same suffix find it in the scene.
            const std::string key = mesh->GetMaterial()->GetName() + suffix;
            Material* material = scene->FindMaterial(key);
            if (!material)
            {
                material = new Material(*mesh->GetMaterial(), key);
                scene->SetMaterial(key, material);
            }
            // This changes only the copy, which has its own Mesh objects even when the vertex
            // buffers are shared.
            mesh->SetMaterial(material);
        }
    }
    if (attach)
    {
        // Without a given parent the copy becomes a sibling of the source. If the source has no
        // parent either, the copy gets none but can still join the scene.
        Object* newParent = parent ? parent : m_parent;
        if (newParent)
            newParent->AddChild(copy);
    }
    if (recursive)
    {
        const uint32_t count = GetChildCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            // Only geometry children can be cloned as geometry.
            if (GetChild(i)->GetType() == ObjectTypeGeometry)
                static_cast<GeomObject*>(GetChild(i))
                    ->Clone(suffix, scene, copy, cloneMaterials, ownBuffers, attach, recursive);
        }
    }
    // A scene that refuses the copy (its name is taken) has deleted it.
    if (scene && attach && !scene->AddObject(copy))
        return nullptr;
    return copy;
}

// ---------------------------------------------------------------- visibility

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_visible = visible;
    if (!recursive)
        return;
    // The walk stops at a child that is not geometry, so geometry nodes below such a child keep
    // their flag.
    for (Object* child : m_children)
    {
        if (child->GetType() == ObjectTypeGeometry)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
}

void GeomObject::AddExcludedLight(Light* light)
{
    // The flag lets callers learn that exclusions exist without looking at the list. A light added
    // twice is listed twice.
    m_hasExcludedLights = true;
    m_excludedLights.push_back(light);
}

void GeomObject::EnableRenderTimeQuery()
{
    // An existing record is kept, so repeated calls are harmless. After ClearRenderTimeQuery the
    // next call makes a new record, and the old one stays in the static list.
    if (!m_renderTimeQuery)
        m_renderTimeQuery = CreateQueryRenderTimeEntity();
}

// ---------------------------------------------------------------- bounds

void GeomObject::ComputeLocalBounds()
{
    // Starts from an inverted box, so the first mesh bound replaces it. Without meshes the box
    // stays inverted, with its minimum above its maximum, and callers must not read a size from
    // it.
    m_localBoundsMin = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_localBoundsMax = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // The mesh bounds are taken through a matrix, so the identity keeps them in the object's own
    // space.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const MeshRef& mesh : m_meshes)
    {
        D3DXVECTOR3 low, high;
        mesh->GetMinBound(&low, identity);
        mesh->GetMaxBound(&high, identity);
        D3DXVec3Minimize(&m_localBoundsMin, &m_localBoundsMin, &low);
        D3DXVec3Maximize(&m_localBoundsMax, &m_localBoundsMax, &high);
    }
}

// Serves both the minimum and the maximum query. The start value is the opposite extreme, so it
// loses to any real bound, and a child without meshes returns that same value and leaves the
// result unchanged. For a maximum, meshes reaching x = 3 and a child reaching x = 5 give 5.
void GeomObject::WorldBound(D3DXVECTOR3* out, bool recursive, bool maximum) const
{
    const float start = maximum ? -FLT_MAX : FLT_MAX;
    *out = D3DXVECTOR3(start, start, start);
    auto take = [out, maximum](const D3DXVECTOR3& bound) {
        if (maximum)
            D3DXVec3Maximize(out, out, &bound);
        else
            D3DXVec3Minimize(out, out, &bound);
    };
    for (const MeshRef& mesh : m_meshes)
    {
        D3DXVECTOR3 bound;
        if (maximum)
            mesh->GetMaxBound(&bound, m_worldMatrix);
        else
            mesh->GetMinBound(&bound, m_worldMatrix);
        take(bound);
    }
    if (!recursive)
        return;
    // Each child applies its own world matrix, so the results are in one space and can be merged
    // directly. A child that is not geometry is skipped together with everything below it.
    for (Object* child : m_children)
    {
        if (child->GetType() != ObjectTypeGeometry)
            continue;
        D3DXVECTOR3 bound;
        static_cast<const GeomObject*>(child)->WorldBound(&bound, true, maximum);
        take(bound);
    }
}

void GeomObject::GetWorldBoundsMin(D3DXVECTOR3* out, bool recursive) const
{
    WorldBound(out, recursive, false);
}

void GeomObject::GetWorldBoundsMax(D3DXVECTOR3* out, bool recursive) const
{
    WorldBound(out, recursive, true);
}

bool GeomObject::IsInFrustum(bool recompute)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    // The world matrix is handed to the state manager before the meshes are tested, so the device
    // state belongs to this object and not to the one handled before it.
    manager->SetTransformIfChanged(D3DTS_WORLD, &m_worldMatrix);
    bool inside = false;
    // The call stands left of the || on purpose: every mesh is tested, and gets the recompute
    // request, even after one was found inside. Swapping the operands would stop the tests at the
    // first hit.
    for (const MeshRef& mesh : m_meshes)
        inside = mesh->IsInFrustum(recompute) || inside;
    return inside;
}

// Projects the eight corners of the world box and merges those in view. If some are out of view,
// it also adds the points where the box edges cross the sides of the view. Only this object's
// meshes count, not its children. When nothing is in view, or there is no camera or device, the
// minimum values stay above the maximum ones.
void GeomObject::GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY)
{
    *minX = *minY = FLT_MAX;
    *maxX = *maxY = FLT_MIN;
    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    D3DVIEWPORT9 viewport{};
    if (!camera || !device || FAILED(device->GetViewport(&viewport)))
        return;
    const D3DXMATRIX c = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    // Vectors are rows here, so clip x is the dot product of the point with column 0, and clip w
    // with column 3. The condition -w <= x then splits into the plane column 3 + column 0 with a
    // value of at least zero; the other sides follow the same way, and clip z >= 0 gives the near
    // plane.
    auto column = [&c](int j) { return D3DXVECTOR4(c.m[0][j], c.m[1][j], c.m[2][j], c.m[3][j]); };
    auto plane = [](const D3DXVECTOR4& v) { return D3DXPLANE(v.x, v.y, v.z, v.w); };
    const D3DXPLANE sides[4] = {plane(column(3) + column(0)), plane(column(3) - column(0)),
                                plane(column(3) - column(1)), plane(column(3) + column(1))};
    const D3DXPLANE nearPlane = plane(column(2));

    D3DXVECTOR3 low, high;
    GetWorldBoundsMin(&low, false);
    GetWorldBoundsMax(&high, false);
    D3DXVECTOR3 corners[8];
    for (int k = 0; k < 8; ++k)
    {
        // Corners 0 to 3 go round the low z face and 4 to 7 round the high z face in the same
        // order. The edge table below depends on this numbering.
        corners[k].x = (k == 2 || k == 3 || k == 6 || k == 7) ? high.x : low.x;
        corners[k].y = (k == 1 || k == 2 || k == 5 || k == 6) ? high.y : low.y;
        corners[k].z = k >= 4 ? high.z : low.z;
    }
    const float width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);
    auto take = [&](const D3DXVECTOR3& p, bool clamp) {
        D3DXVECTOR4 h;
        D3DXVec3Transform(&h, &p, &c);
        // Maps -1..1 to pixels, with y turned over because screen y grows downward. In an 800 by
        // 600 viewport, a point at (0.5, 0.5) after the division by w lands at (600, 150).
        float sx = (h.x / h.w + 1.0f) * 0.5f * width;
        float sy = (0.5f - h.y / h.w * 0.5f) * height;
        if (clamp)
        {
            // Needed for edge crossings: a point on one side plane can still lie far outside
            // another side.
            sx = std::clamp(sx, static_cast<float>(viewport.X), static_cast<float>(viewport.X) + width);
            sy = std::clamp(sy, static_cast<float>(viewport.Y), static_cast<float>(viewport.Y) + height);
        }
        *minX = std::min(*minX, sx);
        *maxX = std::max(*maxX, sx);
        *minY = std::min(*minY, sy);
        *maxY = std::max(*maxY, sy);
    };
    bool inside[8];
    bool anyOutside = false;
    for (int k = 0; k < 8; ++k)
    {
        // A corner must be in front of the near plane as well as within the four sides. The far
        // plane is not tested.
        inside[k] = PlaneValue(nearPlane, corners[k]) >= 0.0f;
        for (const D3DXPLANE& side : sides)
            inside[k] = inside[k] && PlaneValue(side, corners[k]) >= 0.0f;
        if (inside[k])
            take(corners[k], false);
        else
            anyOutside = true;
    }
    // The view volume is convex, so with all corners inside no edge can leave it and the corners
    // alone give the rectangle.
    if (!anyOutside)
        return;
    static const int kEdges[12][2] = {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3},
                                      {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}};
    for (const auto& edge : kEdges)
    {
        // An edge with both ends inside adds nothing beyond its corners. An edge with both ends
        // outside must still be tried, since it can pass right across the view.
        if (inside[edge[0]] && inside[edge[1]])
            continue;
        for (const D3DXPLANE& side : sides)
        {
            D3DXVECTOR3 point;
            // Crossings on or behind the near plane are dropped, because dividing by their w would
            // give meaningless screen positions.
            if (IntersectSegmentPlane(corners[edge[0]], corners[edge[1]], side, &point) &&
                PlaneValue(nearPlane, point) > 0.0f)
                take(point, true);
        }
    }
}

// ---------------------------------------------------------------- picking

bool GeomObject::IntersectRay(D3DXVECTOR3* point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const
{
    // Keeps the hit nearest to the origin over all meshes: with hits at 12 and 7, the one at 7 is
    // returned. On equal distances the earlier mesh wins. Without a hit the point is not written,
    // so callers must check the result first.
    bool hit = false;
    float best = FLT_MAX;
    for (const MeshRef& mesh : m_meshes)
    {
        D3DXVECTOR3 candidate;
        if (!mesh->IntersectRay(&candidate, origin, direction, m_worldMatrix))
            continue;
        const D3DXVECTOR3 offset = candidate - origin;
        const float distance = D3DXVec3Length(&offset);
        if (distance < best)
        {
            best = distance;
            *point = candidate;
            hit = true;
        }
    }
    return hit;
}

// Casts a ray through a pixel, using the view and projection currently set in the render state
// manager, so these must be the ones the picture was drawn with. The first mesh hit in list order
// ends the search, and distance may be null.
bool GeomObject::HitTest(uint32_t x, uint32_t y, float* distance)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    D3DVIEWPORT9 viewport{};
    // An empty viewport is refused because its size is a divisor below.
    if (!device || FAILED(device->GetViewport(&viewport)) || !viewport.Width || !viewport.Height)
        return false;
    const D3DXMATRIX view(*manager->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*manager->GetTransform(D3DTS_PROJECTION));
    D3DXMATRIX inverse = view * projection;
    D3DXMATRIX inverseView;
    // D3DXMatrixInverse returns null for a matrix that cannot be inverted, in which case there is
    // no ray to cast.
    if (!D3DXMatrixInverse(&inverse, nullptr, &inverse) || !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;
    // Turns the pixel into clip coordinates: in an 800 by 600 viewport, (400, 150) becomes (0,
    // 0.5). Depth 2 lies outside the visible range of 0 to 1. With an ordinary perspective
    // projection, say near 1 and far 100, it maps to a point about 1.02 behind the eye.
    const D3DXVECTOR3 screen(2.0f * static_cast<float>(x) / static_cast<float>(viewport.Width) - 1.0f,
                             1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(viewport.Height), 2.0f);
    D3DXVECTOR3 beyond, eye;
    D3DXVec3TransformCoord(&beyond, &screen, &inverse);
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    // The eye is the origin of view space, so the inverse view matrix carries it to its world
    // position.
    D3DXVec3TransformCoord(&eye, &zero, &inverseView);
    const D3DXVECTOR3 sight = beyond - eye;
    for (const MeshRef& mesh : m_meshes)
    {
        // The stored frustum result is used, not a fresh one, so that meshes known to be out of
        // view skip the more costly ray test.
        if (mesh->IsFrustumTestEnabled() && !mesh->IsInFrustum(false))
            continue;
        D3DXVECTOR3 hit;
        // With the point from depth 2 behind the eye, eye - beyond points forward into the scene.
        if (!mesh->IntersectRay(&hit, eye, eye - beyond, m_worldMatrix))
            continue;
        if (distance)
        {
            const D3DXVECTOR3 offset = hit - eye;
            *distance = D3DXVec3Length(&offset);
            // The sign tells the side: a hit on the same side of the eye as the unprojected point
            // gets a negative distance. In the perspective case above, hits in front are positive
            // and hits behind the eye negative.
            if (D3DXVec3Dot(&offset, &sight) >= 0.0f)
                *distance = -*distance;
        }
        return true;
    }
    return false;
}
