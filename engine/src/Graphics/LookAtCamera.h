#pragma once

#include <d3dx9.h>

// A camera at an eye point looking at a target, with its view, billboard and
// projection matrices.
class CLookAtCamera
{
public:
    // Eye at the origin looking along +z, up +y; a quarter-circle field of
    // view, square aspect, planes at 1 and 1000.
    CLookAtCamera();

    void SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);
    void SetProjParams();

    const D3DXVECTOR3& GetEye() const { return m_eye; }
    const D3DXVECTOR3& GetLookAt() const { return m_lookAt; }
    const D3DXVECTOR3& GetUp() const { return m_up; }
    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    const D3DXVECTOR3& GetCross() const { return m_cross; }
    const D3DXMATRIX& GetViewMatrix() const { return m_view; }
    // The inverse view without its translation: turns geometry to face the eye.
    const D3DXMATRIX& GetBillboardMatrix() const { return m_billboard; }
    const D3DXMATRIX& GetProjMatrix() const { return m_projection; }

private:
    D3DXVECTOR3 m_eye;
    D3DXVECTOR3 m_lookAt;
    D3DXVECTOR3 m_up;
    D3DXVECTOR3 m_direction;
    D3DXVECTOR3 m_cross;
    D3DXMATRIX m_view;
    D3DXMATRIX m_billboard;
    float m_fieldOfView = 0.0f;
    float m_aspect = 0.0f;
    float m_nearPlane = 0.0f;
    float m_farPlane = 0.0f;
    D3DXMATRIX m_projection;
};
