// TEMPORARY STAND-IN: see SceneObjectsStandIn.h.
#include "Scene/StandIn/SceneObjectsStandIn.h"

#include "Scene/Culling/OctreeManager.h"
#include "Scene/Scene.pb.h"

#include <algorithm>
#include <cstring>

namespace SceneStandIn
{
namespace
{
// Starting from the identity gives missing values a sensible default: with 12 values the last row
// stays 0, 0, 0, 1. Values past the sixteenth are ignored.
void MatrixFromPack(D3DXMATRIX& out, const ScenePack::Matrix& matrix)
{
    D3DXMatrixIdentity(&out);
    for (int i = 0; i < std::min(matrix.values_size(), 16); ++i)
        out[i] = matrix.values(i);
}
}

Object::Object(const std::string& name) : m_name(name)
{
    D3DXMatrixIdentity(&m_localMatrix);
    D3DXMatrixIdentity(&m_worldMatrix);
}

// Takes only the first key matrix as the local pose. The parent is known just by name at this
// point; AddChild makes the real link.
Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_parentName = properties.parentname();
    if (properties.matrixframe_size() > 0)
        MatrixFromPack(m_localMatrix, properties.matrixframe(0).matrix());
}

// The result points into this object and is overwritten by the next call, so copy it to keep it.
// It reflects the world matrix as of the last hierarchy update.
const D3DXVECTOR3* Object::GetPosition()
{
    m_position = D3DXVECTOR3(m_worldMatrix._41, m_worldMatrix._42, m_worldMatrix._43);
    return &m_position;
}

// The call is virtual, so geometry objects further down the tree also leave their octree.
void Object::MakeDynamic()
{
    m_static = false;
    for (Object* child : m_children)
        child->MakeDynamic();
}

// Vectors are rows here, so the local matrix stands on the left and applies first. A static object
// ignores moves of its parent and keeps the world matrix it has.
void Object::UpdateWorldMatrix(const D3DXMATRIX& parentWorld)
{
    if (!m_static)
        m_worldMatrix = m_localMatrix * parentWorld;
}

// Each child gets its world matrix before its own children are visited, since they build on it.
// The object the call starts from is not recomputed, so a root keeps its matrix.
void Object::UpdateHierarchy()
{
    for (Object* child : m_children)
    {
        child->UpdateWorldMatrix(m_worldMatrix);
        child->UpdateHierarchy();
    }
}

// Leaving the old parent first keeps a child in one list only. Adding it again to the same parent
// moves it to the end.
void Object::AddChild(Object* child)
{
    if (child->m_parent)
        child->m_parent->RemoveChild(child);
    child->m_parent = this;
    child->m_parentName = m_name;
    m_children.push_back(child);
}

// A child that is not in the list is ignored.
void Object::RemoveChild(Object* child)
{
    auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found != m_children.end())
        m_children.erase(found);
}

Mesh::Mesh(const ScenePack::Mesh& record, GeomObject* owner, uint32_t /*index*/) : m_owner(owner)
{
    const UINT stride = D3DXGetFVFVertexSize(static_cast<DWORD>(record.vertexformat()));
    const std::string& bytes = record.vertices();
    // Keeps the first 12 bytes of each vertex as its position. The stride test also stops the loop
    // from running forever on a stride of 0, and a cut-off last vertex is dropped.
    for (size_t at = 0; stride >= 12 && at + stride <= bytes.size(); at += stride)
    {
        D3DXVECTOR3 p;
        std::memcpy(&p, bytes.data() + at, sizeof(p));
        m_positions.push_back(p);
    }
    for (const auto& bone : record.bone())
        m_bones.push_back({bone.name(), static_cast<uint8_t>(bone.index())});
    // The identity leaves the bounds in the mesh's own space. Corner 0 is the minimum, corner 1
    // the maximum, and the other six follow.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 lo, hi;
    GetMinBound(&lo, identity);
    GetMaxBound(&hi, identity);
    m_corners = {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z},
                 {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
}

// Transforms every vertex instead of a box, so the bounds stay tight under rotation. With x values
// 1 and -2 and a shift of 5, the minimum x is 3. A mesh without vertices leaves the largest float,
// which has no effect when merged with other minimums.
void Mesh::GetMinBound(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const
{
    *out = D3DXVECTOR3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    for (const D3DXVECTOR3& p : m_positions)
    {
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &p, &matrix);
        D3DXVec3Minimize(out, out, &t);
    }
}

// Mirrors GetMinBound; the start value is the lowest float, so an empty mesh does not affect a
// merged maximum.
void Mesh::GetMaxBound(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const
{
    *out = D3DXVECTOR3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (const D3DXVECTOR3& p : m_positions)
    {
        D3DXVECTOR3 t;
        D3DXVec3TransformCoord(&t, &p, &matrix);
        D3DXVec3Maximize(out, out, &t);
    }
}

GeomObject::GeomObject(const std::string& name) : Object(name) {}

// Only the first mesh frame becomes meshes; later frames are not read.
GeomObject::GeomObject(const ScenePack::GeomObject& record, Scene* /*scene*/) : Object(record.object())
{
    if (record.meshframe_size() > 0)
        for (int i = 0; i < record.meshframe(0).mesh_size(); ++i)
            m_meshes.push_back(std::make_unique<Mesh>(record.meshframe(0).mesh(i), this, static_cast<uint32_t>(i)));
}

GeomObject::~GeomObject() = default;

// Creates parts on demand up to the index, so asking for part 2 of an empty list makes three.
// Parts live on the heap, so earlier pointers stay valid as the list grows.
RenderQueueObjectPart* GeomObject::GetPart(unsigned index)
{
    while (m_parts.size() <= index)
        m_parts.push_back(std::make_unique<GeomObjectPart>());
    return m_parts[index].get();
}

// Leaves the octree while still marked static; the base call then clears the flag and carries on
// into the children.
void GeomObject::MakeDynamic()
{
    if (m_octree)
        m_octree->RemoveStaticObject(this);
    Object::MakeDynamic();
}

// Works from the current world matrices, so update the hierarchy first. Recursion passes only
// through geometry children: geometry below a light, camera or plain node is not counted.
void GeomObject::GetWorldBoundsMin(D3DXVECTOR3* out, bool recursive) const
{
    *out = D3DXVECTOR3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    for (const auto& mesh : m_meshes)
    {
        D3DXVECTOR3 lo;
        mesh->GetMinBound(&lo, m_worldMatrix);
        D3DXVec3Minimize(out, out, &lo);
    }
    if (recursive)
        for (Object* child : m_children)
            if (child->GetType() == ObjectTypeGeometry)
            {
                D3DXVECTOR3 lo;
                static_cast<GeomObject*>(child)->GetWorldBoundsMin(&lo, true);
                D3DXVec3Minimize(out, out, &lo);
            }
}

void GeomObject::GetWorldBoundsMax(D3DXVECTOR3* out, bool recursive) const
{
    *out = D3DXVECTOR3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (const auto& mesh : m_meshes)
    {
        D3DXVECTOR3 hi;
        mesh->GetMaxBound(&hi, m_worldMatrix);
        D3DXVec3Maximize(out, out, &hi);
    }
    if (recursive)
        for (Object* child : m_children)
            if (child->GetType() == ObjectTypeGeometry)
            {
                D3DXVECTOR3 hi;
                static_cast<GeomObject*>(child)->GetWorldBoundsMax(&hi, true);
                D3DXVec3Maximize(out, out, &hi);
            }
}

// Like the bounds, the recursive form stops at children that are not geometry.
void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_visible = visible;
    if (recursive)
        for (Object* child : m_children)
            if (child->GetType() == ObjectTypeGeometry)
                static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

// The view stays the identity until the first Apply.
Camera::Camera(const ScenePack::Camera& record) : Object(record.object())
{
    MatrixFromPack(m_projection, record.projectionmatrix());
    D3DXMatrixIdentity(&m_view);
}

void Camera::Apply()
{
    // The camera looks along the negative z axis of its world matrix.
    D3DXMATRIX flipped = m_worldMatrix;
    // Turning the third row round makes distances in front of the camera positive in view space:
    // for an identity world matrix, a point at z = -5 gets view z = 5.
    flipped._31 = -flipped._31;
    flipped._32 = -flipped._32;
    flipped._33 = -flipped._33;
    flipped._34 = -flipped._34;
    D3DXMatrixInverse(&m_view, nullptr, &flipped);
    // The planes are shared by whoever culls, so the camera applied last decides them.
    ExtractFrustumPlanes(m_view * m_projection, CurrentFrustumPlanes);
}

Light::Light(const ScenePack::Light& record) : Object(record.object())
{
    m_excludedObjects.assign(record.excludedobject().begin(), record.excludedobject().end());
}

// Compares whole names exactly, including upper and lower case.
bool Light::IsExcluded(const std::string& objectName) const
{
    return std::find(m_excludedObjects.begin(), m_excludedObjects.end(), objectName) != m_excludedObjects.end();
}

void LightList::RenumberSlots()
{
    // For lights that are enabled, disabled and enabled, the slots become 0, -1 and 1.
    int32_t slot = 0;
    for (Light* light : m_lights)
        light->SetDeviceSlot(light->IsEnabled() ? slot++ : -1);
}
}
