/*
 * Draws a node's meshes blended inside a pushed state level, so the blending ends with the pop,
 * and derives the sort key from the distance to the current camera.
 */
#include "ShadowObject.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"

#include <d3dx9.h>

CShadowObject::CShadowObject(GeomObject* node) : m_node(node)
{
    m_priority = kShadowPriority;
    m_sortKey = 0.0f;
}

void CShadowObject::Draw()
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();
    if (!device || !m_node)
        return;
    states->PushStates();
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    for (uint32_t mesh = 0; mesh < m_node->GetMeshCount(); ++mesh)
        m_node->DrawMesh(device, mesh);
    states->PopStates();
}

void CShadowObject::UpdateSortKey()
{
    Camera* camera = Camera::GetCurrent();
    if (!camera || !m_node)
        return;
    const D3DXVECTOR3 offset = *camera->GetPosition() - *m_node->Object::GetPosition();
    // Negated so that farther nodes get lower keys: 10 units away gives -10, 4 units gives -4.
    m_sortKey = -D3DXVec3Length(&offset);
}
