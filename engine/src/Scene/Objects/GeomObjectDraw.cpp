// Drawing geometry objects: render-queue parts and their sort keys, the
// per-mesh draw with render-state overrides and light selection, and the
// debug drawing.

#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/D3DUtil.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Geometry/GeometryHelpers.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Light.h"
#include "Scene/Objects/SceneMath.h"

#include <cmath>
#include <cstring>
#include <map>

namespace
{
// DrawMesh sets this once a mesh passes the visibility check, before the frustum and occlusion
// tests. It then keeps naming that object until another one gets as far.
GeomObject* g_currentObject = nullptr;
// One length shared by all objects; DrawDebugInfo hands it to DrawAxes.
float g_debugAxisLength = 30.0f;

// Direct3D vertex buffers in the order they were first met; opaque parts
// sharing one sort next to each other.
std::map<uintptr_t, int32_t>& VertexBufferIndices()
{
    // Entries are not erased, because a new index is the map's size at that moment: the first
    // buffer gets 0, the second 1. Erasing one would hand the same number out twice.
    static std::map<uintptr_t, int32_t> indices;
    return indices;
}

}  // namespace

// ---------------------------------------------------------------- GeomObjectPart

GeomObjectPart::GeomObjectPart(GeomObject* owner, uint32_t meshIndex)
    : m_owner(owner), m_meshIndex(meshIndex), m_stateManager(CRenderStateManager::Instance())
{
    // A missing mesh is tolerated here and makes the part opaque.
    Mesh* mesh = owner->GetMesh(meshIndex);
    m_transparent = mesh && mesh->IsTransparent();
    // For opaque parts this is only the starting value; UpdateSortKey adds the index of the vertex
    // buffer to it.
    m_priority = m_transparent ? kTransparentPriority : kOpaquePriority;
}

Mesh* GeomObjectPart::GetMesh() const
{
    return m_owner->GetMesh(m_meshIndex);
}

// Pins the priority. With m_priorityFixed set, UpdateSortKey no longer touches it, so an opaque
// part set by hand drops out of the grouping by vertex buffer.
void GeomObjectPart::SetPriority(int32_t priority)
{
    m_priority = priority;
    m_priorityFixed = true;
}

// Works in two halves: the sort key is computed afresh on every call from the distance to the
// camera, while the priority of an opaque part is settled once, from its vertex buffer. Without a
// current camera the distance counts as 0.
void GeomObjectPart::UpdateSortKey()
{
    float key = 0.0f;
    if (Camera* camera = Camera::GetCurrent())
    {
        const D3DXVECTOR3 offset = *m_owner->Object::GetPosition() - *camera->GetPosition();
        key = D3DXVec3Length(&offset);
        // NaN compares false with everything, which would break the consistent ordering a sort
        // relies on, so it is replaced by 0.
        if (std::isnan(key))
            key = 0.0f;
    }
    // The meshes of one object share its position, so the mesh index breaks the tie: at distance
    // 50, meshes 0, 1 and 2 get 50.0, 50.0001 and 50.0002.
    key += static_cast<float>(m_meshIndex) * 0.0001f;
    // The sign turns the order round. Distances 10 and 50 become -10 and -50, so in ascending
    // order the farther part comes first, as alpha blending needs.
    if (m_transparent)
        key = -key;
    m_sortKey = key;

    // Transparent parts depend on their distance order, so they are not regrouped by vertex
    // buffer.
    if (m_transparent || m_priorityFixed)
        return;
    Mesh* mesh = GetMesh();
    if (!mesh)
        return;
    // The address serves only as a map key and is not dereferenced. A mesh without a buffer uses
    // key 0 and gets an index like any other.
    const auto buffer = reinterpret_cast<uintptr_t>(mesh->GetD3DVertexBuffer());
    auto& indices = VertexBufferIndices();
    const auto found = indices.find(buffer);
    // The size is evaluated before emplace inserts the entry, so the third buffer met gets index
    // 2.
    const int32_t index =
        found != indices.end() ? found->second : indices.emplace(buffer, static_cast<int32_t>(indices.size())).first->second;
    m_priority = kOpaquePriority + index;
    // From here on, calls refresh only the sort key.
    m_priorityFixed = true;
}

// Sets the blend and alpha-test states that match the part's transparency, then has the owner draw
// the mesh. This happens before DrawMesh pushes the states, so the object's own overrides are
// applied on top of these.
void GeomObjectPart::Draw()
{
    if (m_transparent)
    {
        m_stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_stateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_stateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        m_stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    }
    else
    {
        // Both are switched off explicitly, since a transparent part drawn earlier leaves them on.
        // The blend factors can stay, as they have no effect while blending is off.
        m_stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    if (IDirect3DDevice9* device = m_stateManager->GetDevice())
        m_owner->DrawMesh(device, m_meshIndex);
}

// ---------------------------------------------------------------- parts

RenderQueueObjectPart* GeomObject::GetPart(unsigned index)
{
    if (index < m_parts.size())
        return m_parts[index].get();
    // With three meshes and one part made, index 1 makes the second part, while index 2 gives null
    // until that has happened. Callers therefore have to ask for the parts in ascending order.
    if (index != m_parts.size() || index >= m_meshes.size())
        return nullptr;  // parts are made in order, one per mesh
    // The vector holds shared pointers, so a part stays at its address when the vector grows and
    // the raw pointers returned earlier remain valid. m_parts keeps the ownership.
    m_parts.push_back(std::make_shared<GeomObjectPart>(this, index));
    return m_parts.back().get();
}

// ---------------------------------------------------------------- drawing

GeomObject* GeomObject::GetCurrentObject()
{
    return g_currentObject;
}

void GeomObject::SetDebugAxisLength(float length)
{
    g_debugAxisLength = length;
}

// Draws one mesh with the object's render-state overrides, and with the lights that do not apply
// to it switched off for this draw only. All tests that may end the draw come before PushStates,
// so an early return leaves nothing to pop. The last parameter is ignored.
void GeomObject::DrawMesh(IDirect3DDevice9* device, uint32_t meshIndex, uint32_t)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    Mesh* mesh = GetMesh(meshIndex);
    if (!mesh || !m_visible || (m_culled && m_octreeCullingHonoured))
    {
        // Debug drawing still works for an object that is hidden or culled, and even when the mesh
        // is missing. It gets its own push and pop because the normal path below is not reached.
        if (m_debugFlags)
        {
            manager->PushStates();
            manager->SetTransformIfChanged(D3DTS_WORLD, &m_worldMatrix);
            DrawDebugInfo(meshIndex);
            manager->PopStates();
        }
        return;
    }
    g_currentObject = this;
    manager->SetTransformIfChanged(D3DTS_WORLD, &m_worldMatrix);
    if (mesh->IsFrustumTestEnabled())
    {
        if (!mesh->IsInFrustum(true))
            return;
        // Only meshes with the frustum test enabled get here, and only when they are inside the
        // frustum; all others are drawn without an occlusion test.
        mesh->TestOccluded(device);
        if (mesh->GetOccludedFlag())
            return;
    }
    manager->PushStates();
    ApplyRenderStates(manager);
    // Remembers which lights SelectLights switched off, so that exactly those can be switched on
    // again after the draw.
    std::set<Light*> lights;
    SelectLights(lights);
    mesh->Draw(device);
    if (m_debugFlags)
        DrawDebugInfo(meshIndex);
    // Lights that skipped this step would stay dark for the objects drawn next. A light that was
    // both excluded and out of range is in the set once.
    for (Light* light : lights)
        light->SetDeviceLightEnabled(true);
    manager->PopStates();
}

// Depth writing is set on every draw. The other named states are sent only if their setter has
// been called, and otherwise keep what GeomObjectPart::Draw or earlier code left. Call it after
// PushStates, so that the changes end with this mesh.
void GeomObject::ApplyRenderStates(CRenderStateManager* manager)
{
    manager->SetRenderState(D3DRS_ZWRITEENABLE, m_zWrite);
    if (m_ambientOverride)
        manager->SetRenderState(D3DRS_AMBIENT, m_ambient);
    if (m_srcBlendOverride)
        manager->SetRenderState(D3DRS_SRCBLEND, m_srcBlend);
    if (m_destBlendOverride)
        manager->SetRenderState(D3DRS_DESTBLEND, m_destBlend);
    if (m_fogColourOverride)
        manager->SetRenderState(D3DRS_FOGCOLOR, m_fogColour);
    if (m_alphaTestOverride)
        manager->SetRenderState(D3DRS_ALPHATESTENABLE, m_alphaTest);
    if (m_fogEnableOverride)
        manager->SetRenderState(D3DRS_FOGENABLE, m_fogEnable ? 1 : 0);
    // Direct3D takes this state as a DWORD holding the bits of the float: 1.0f has to arrive as
    // 0x3F800000, not as the integer 1. The fog density below follows the same rule.
    if (m_depthBiasOverride)
        manager->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_depthBias));
    if (m_alphaBlendOverride)
        manager->SetRenderState(D3DRS_ALPHABLENDENABLE, m_alphaBlend ? 1 : 0);
    if (m_fogDensityOverride)
        manager->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fogDensity));
    // The extra states go last, so an entry for a state that also has a named override wins.
    ApplyExtraRenderStates(manager);
}

void GeomObject::ApplyExtraRenderStates(CRenderStateManager* manager)
{
    for (const auto& [state, value] : m_extraRenderStates)
        manager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
}

// The device switch and the entry in the set belong together: DrawMesh restores only what it finds
// in the set.
void GeomObject::SwitchLightOff(Light* light, std::set<Light*>& lights)
{
    light->SetDeviceLightEnabled(false);
    lights.insert(light);
}

// Switches off the excluded lights first, then, if range culling is on, the lights whose sphere
// misses the object's box. Lights already disabled are skipped in both steps, so the caller does
// not switch them on afterwards.
void GeomObject::SelectLights(std::set<Light*>& lights)
{
    if (m_hasExcludedLights)
    {
        // Exclusion applies whether or not range culling is enabled.
        for (Light* light : m_excludedLights)
        {
            if (light->IsEnabled())
                SwitchLightOff(light, lights);
        }
    }
    if (!m_lightRangeCulling)
        return;
    // Range culling saves passes only when every material lights per light.
    for (const MeshRef& mesh : m_meshes)
    {
        // A single material without advanced lighting ends range culling for the whole object.
        // Meshes without a material do not count against it.
        if (mesh->GetMaterial() && !mesh->GetMaterial()->IsAdvancedLighting())
            return;
    }
    const LightList* list = CRenderStateManager::Instance()->GetLightList();
    if (!list)
        return;
    for (Light* light : list->GetLights())
    {
        // The local box is taken through the world matrix and tested against a sphere around the
        // light. Its radius is the shader range, which Light::SetRange does not change;
        // SetShaderRange does.
        if (light->IsEnabled() &&
            !SphereIntersectsTransformedBox(m_localBoundsMin, m_localBoundsMax, light->GetShaderRange(),
                                            m_worldMatrix, *light->GetPosition()))
            SwitchLightOff(light, lights);
    }
}

// ---------------------------------------------------------------- overrides

void GeomObject::SetAmbient(D3DCOLOR colour)
{
    // Each of these setters stores a value and raises a flag beside it. The flag is needed because
    // 0 is a valid override and could not mean "not set".
    m_ambient = colour;
    m_ambientOverride = true;
}

void GeomObject::SetSrcBlend(uint32_t value)
{
    m_srcBlend = value;
    m_srcBlendOverride = true;
}

void GeomObject::SetDestBlend(uint32_t value)
{
    m_destBlend = value;
    m_destBlendOverride = true;
}

void GeomObject::SetFogColor(uint32_t value)
{
    m_fogColour = value;
    m_fogColourOverride = true;
}

void GeomObject::SetAlphaTestEnable(uint32_t value)
{
    m_alphaTest = value;
    m_alphaTestOverride = true;
}

void GeomObject::SetAlphaBlendEnable(bool enable)
{
    // Replaces the blending choice GeomObjectPart::Draw makes from the mesh's transparency. The
    // part's sort key and priority are not affected.
    m_alphaBlend = enable;
    m_alphaBlendOverride = true;
}

void GeomObject::SetFogEnable(bool enable)
{
    m_fogEnable = enable;
    m_fogEnableOverride = true;
}

void GeomObject::SetDepthBias(float bias)
{
    m_depthBias = bias;
    m_depthBiasOverride = true;
}

void GeomObject::SetFogDensity(float density)
{
    m_fogDensity = density;
    m_fogDensityOverride = true;
}

// ---------------------------------------------------------------- debug drawing

void GeomObject::DrawDebugInfo(uint32_t meshIndex)
{
    if (m_debugFlags & DebugMesh)
    {
        // DrawMesh also comes here when the mesh is missing, hence the check.
        if (Mesh* mesh = GetMesh(meshIndex))
            mesh->DrawDebug();
    }
    const D3DXVECTOR3 position = *Object::GetPosition();
    if (m_debugFlags & DebugAxes)
        DrawAxes(m_worldMatrix, g_debugAxisLength, false);
    // The name belongs to the object, not to a mesh, so it is printed with mesh 0 only; otherwise
    // an object of five meshes would print it five times.
    if ((m_debugFlags & (DebugNameOnScreen | DebugNameAtEdge)) && meshIndex == 0)
        DrawDebugName(position);
    if (m_debugFlags & DebugBounds)
        DrawDebugBox();
}

// Prints the name at the object's projected position if that lies inside the viewport and
// DebugNameOnScreen is set. With DebugNameAtEdge, a position outside is moved to the nearest
// border instead.
void GeomObject::DrawDebugName(const D3DXVECTOR3& position)
{
    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    D3DVIEWPORT9 viewport{};
    if (!device || FAILED(device->GetViewport(&viewport)))
        return;
    CDebugInfo* info = CDebugInfo::Instance();
    const D3DXVECTOR3 p = ProjectToScreen(position);
    const int32_t width = static_cast<int32_t>(viewport.Width), height = static_cast<int32_t>(viewport.Height);
    const int32_t px = static_cast<int32_t>(p.x), py = static_cast<int32_t>(p.y);
    if (px >= 0 && px < width && py >= 0 && py < height && p.z > 0.0f)
    {
        if (m_debugFlags & DebugNameOnScreen)
        {
            const D3DXCOLOR white(1, 1, 1, 1);
            info->PrintText(static_cast<uint32_t>(px), static_cast<uint32_t>(py), m_name.c_str(), &white, false);
        }
        // A position inside the viewport ends here even when only the edge flag is set, so the
        // edge variant shows nothing but off-screen objects.
        return;
    }
    // Written as a negated comparison so that a NaN depth is rejected as well.
    if (!(m_debugFlags & DebugNameAtEdge) || !(p.z > 0.0f))
        return;
    // Clamps to the viewport: with a width of 800, 950 becomes 800 and -40 becomes 0.
    const int32_t x = px > width ? width : std::max(px, 0);
    const int32_t y = py > height ? height : std::max(py, 0);
    // Text that would run over the right or bottom border is aligned by its far side. At x = 780
    // with a text 60 wide and a viewport of 800, 840 > 800 gives 1.0.
    const float alignX = x + info->GetTextWidth(m_name.c_str()) > width ? 1.0f : 0.0f;
    const float alignY = y + info->GetFontLineHeight() > height ? 1.0f : 0.0f;
    const D3DXCOLOR colour(1.0f, 0.7f, 0.7f, 1.0f);
    info->PrintTextAligned(static_cast<uint32_t>(x), static_cast<uint32_t>(y), alignX, alignY, m_name.c_str(), &colour,
                           false);
}

void GeomObject::DrawDebugBox()
{
    const D3DXVECTOR3& a = m_localBoundsMin;
    const D3DXVECTOR3& b = m_localBoundsMax;
    // Corners 0 to 3 go round the face at the minimum z, and 4 to 7 round the one at the maximum z
    // in the same order, so corner i + 4 lies opposite corner i. The edge table below depends on
    // this.
    D3DXVECTOR3 corners[8] = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, a.z),
                              D3DXVECTOR3(a.x, b.y, a.z), D3DXVECTOR3(a.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, b.z),
                              D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, b.y, b.z)};
    // Transforming all eight corners keeps the box turned with the object; transforming only the
    // minimum and maximum would lose the rotation.
    for (D3DXVECTOR3& corner : corners)
        D3DXVec3TransformCoord(&corner, &corner, &m_worldMatrix);
    // Four edges of the first face, four joining the two faces, then four of the second face.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                      {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    const D3DXCOLOR white(1, 1, 1, 1);
    CDebugInfo* info = CDebugInfo::Instance();
    for (const auto& edge : kEdges)
        info->AddLine(&corners[edge[0]], &corners[edge[1]], &white);
}
