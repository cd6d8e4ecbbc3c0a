/*
 * Turns flat quads into per-frame shadow volumes and tests boxes against them. AddOccluder stores
 * corners in the owner's space; Update moves them to world space with the owner's current matrix,
 * so a moving occluder is followed. Update reads CurrentFrustumPlanes and the camera position, so
 * both must be current before it runs, and IsBoxOccluded answers from the volumes it left.
 */
#include "Scene/Culling/OccluderManager.h"

namespace
{
D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
}
}

bool COccluderManager::AddOccluder(GeomObject* object)
{
    if (!object || object->GetMeshCount() == 0)
        return false;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 lo, hi;
    object->GetMesh(0)->GetMinBound(&lo, identity);
    object->GetMesh(0)->GetMaxBound(&hi, identity);
    Occluder quad;
    // The corners run round the quad, so neighbours in the array share an edge; the side planes in
    // Update depend on that order.
    quad.corners = {{{lo.x, lo.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}};
    quad.owner = object;
    m_occluders.push_back(quad);
    m_enabled = true;
    return true;
}

void COccluderManager::Update(Camera* camera)
{
    if (!m_enabled)
        return;
    m_volumes.clear();
    m_camera = camera;
    m_frustum = &CurrentFrustumPlanes;
    if (!camera)
        return;
    m_cameraPosition = *camera->GetPosition();
    const D3DXVECTOR3& eye = m_cameraPosition;
    for (const Occluder& quad : m_occluders)
    {
        Occluder volume;
        volume.owner = quad.owner;
        for (size_t i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&volume.corners[i], &quad.corners[i], &quad.owner->GetWorldMatrix());
        // A quad wholly behind any frustum plane cannot hide anything in view.
        bool inView = true;
        for (const D3DXPLANE& plane : *m_frustum)
        {
            bool anyInFront = false;
            for (const D3DXVECTOR3& corner : volume.corners)
                anyInFront = anyInFront || PlaneValue(plane, corner) > 0.0f;
            if (!anyInFront)
            {
                inView = false;
                break;
            }
        }
        if (!inView)
            continue;
        const auto& [p0, p1, p2, p3] = volume.corners;
        // The cap faces the camera, whichever side of the quad it is on, so
        // the hidden region is where no plane gives a positive value.
        if (PlaneValue(PlaneThrough(p0, p3, p1), eye) > 0.0f)
            volume.planes = {PlaneThrough(p0, p3, p1), PlaneThrough(eye, p1, p0), PlaneThrough(eye, p3, p2),
                             PlaneThrough(eye, p2, p1), PlaneThrough(eye, p0, p3)};
        else
            volume.planes = {PlaneThrough(p0, p1, p3), PlaneThrough(eye, p2, p3), PlaneThrough(eye, p0, p1),
                             PlaneThrough(eye, p1, p2), PlaneThrough(eye, p3, p0)};
        m_volumes.push_back(volume);
    }
}

bool COccluderManager::IsBoxOccluded(const D3DXVECTOR3* corners, size_t count) const
{
    // Volumes are tried one at a time: a box covered only by two of them together is not hidden.
    for (const Occluder& volume : m_volumes)
    {
        bool hidden = true;
        for (const D3DXPLANE& plane : volume.planes)
        {
            for (size_t i = 0; i < count && hidden; ++i)
                hidden = !(PlaneValue(plane, corners[i]) > 0.0f);
            if (!hidden)
                break;
        }
        if (hidden)
            return true;
    }
    return false;
}
