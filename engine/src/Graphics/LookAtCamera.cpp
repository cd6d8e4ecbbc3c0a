/*
 * Builds a left-handed view matrix, a billboard matrix and a fixed perspective; the constructor
 * runs both setters, so the matrices hold values from the start.
 */
#include "Graphics/LookAtCamera.h"

CLookAtCamera::CLookAtCamera()
{
    SetViewParams(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    SetProjParams();
}

void CLookAtCamera::SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    m_eye = eye;
    m_lookAt = lookAt;
    m_up = up;
    const D3DXVECTOR3 toTarget = lookAt - eye;
    D3DXVec3Normalize(&m_direction, &toTarget);
    // Not normalized: its length is 1 only when up is a unit vector at right angles to the
    // direction.
    D3DXVec3Cross(&m_cross, &m_direction, &m_up);
    D3DXMatrixLookAtLH(&m_view, &m_eye, &m_lookAt, &m_up);
    D3DXMatrixInverse(&m_billboard, nullptr, &m_view);
    m_billboard._41 = 0.0f;
    m_billboard._42 = 0.0f;
    m_billboard._43 = 0.0f;
}

void CLookAtCamera::SetProjParams()
{
    m_fieldOfView = 0.7853982f;
    m_aspect = 1.0f;
    m_nearPlane = 1.0f;
    m_farPlane = 1000.0f;
    D3DXMatrixPerspectiveFovLH(&m_projection, m_fieldOfView, m_aspect, m_nearPlane, m_farPlane);
}
