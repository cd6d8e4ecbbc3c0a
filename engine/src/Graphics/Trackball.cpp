/*
 * Turns mouse messages into accumulated rotation and translation matrices. A button press stores a
 * starting point; each move computes the step since the last point, multiplies it into the total
 * and makes the current position the new start. SetWindow supplies the pixel scale for both kinds
 * of drag, and the translation radius, 0 until set, scales the moves.
 */
#include "Graphics/Trackball.h"

#include <windowsx.h>

#include <cmath>

CTrackball::CTrackball()
{
    // The D3DX default constructors leave these values unset, and the drags multiply into them.
    D3DXQuaternionIdentity(&m_downRotation);
    D3DXQuaternionIdentity(&m_currentRotation);
    D3DXMatrixIdentity(&m_rotation);
    D3DXMatrixIdentity(&m_rotationDelta);
    D3DXMatrixIdentity(&m_translation);
    D3DXMatrixIdentity(&m_translationDelta);
}

void CTrackball::SetWindow(int width, int height, float radius)
{
    m_windowWidth = width;
    m_windowHeight = height;
    m_radius = radius;
}

D3DXVECTOR3* CTrackball::ScreenToVector(D3DXVECTOR3* out, int x, int y) const
{
    // Without a usable size or radius each pixel maps to the pole, so a drag gives no turn and
    // nothing divides by zero.
    if (m_windowWidth <= 0 || m_windowHeight <= 0 || m_radius == 0.0f)
    {
        *out = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
        return out;
    }
    // At width 200 and radius 1, pixel 150 gives (150 - 100) / 100 = 0.5. The y difference is
    // reversed because window y grows downwards.
    const float sx = (x - m_windowWidth / 2) / (m_windowWidth * m_radius * 0.5f);
    const float sy = (m_windowHeight / 2 - y) / (m_windowHeight * m_radius * 0.5f);
    const float m = sx * sx + sy * sy;
    if (m > 1.0f)
    {
        const float length = std::sqrt(m);
        *out = D3DXVECTOR3(sx / length, sy / length, 0.0f);
    }
    else
    {
        *out = D3DXVECTOR3(sx, sy, std::sqrt(1.0f - m));
    }
    return out;
}

void CTrackball::OnLeftDrag(int x, int y)
{
    if (m_dragging)
    {
        D3DXVECTOR3 current;
        ScreenToVector(&current, x, y);
        D3DXVECTOR3 axis;
        D3DXVec3Cross(&axis, &m_dragStart, &current);
        // Cross and dot product hold the sine and cosine of the full angle between the points,
        // where a quaternion expects those of half the turn.
        const D3DXQUATERNION step(axis.x, axis.y, axis.z, D3DXVec3Dot(&m_dragStart, &current));
        D3DXQuaternionMultiply(&m_currentRotation, &m_downRotation, &step);
    }
    // Conjugating and transposing each invert a rotation, so together they leave the step's own
    // direction.
    D3DXQUATERNION conjugate;
    D3DXQuaternionConjugate(&conjugate, &m_currentRotation);
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &conjugate);
    D3DXMatrixTranspose(&m_rotationDelta, &rotation);
    // With row vectors the new step on the right acts after the rotation gathered so far.
    m_rotation = m_rotation * m_rotationDelta;
    D3DXQuaternionIdentity(&m_downRotation);
    D3DXQuaternionIdentity(&m_currentRotation);
    ScreenToVector(&m_dragStart, x, y);
    m_dragging = TRUE;
}

void CTrackball::OnTranslateDrag(WPARAM buttons, int x, int y)
{
    // A window size of 0 is replaced by 1 to keep the divisions below defined.
    const float height = static_cast<float>(m_windowHeight ? m_windowHeight : 1);
    const float width = static_cast<float>(m_windowWidth ? m_windowWidth : 1);
    const float dy = (m_lastY - y) * m_translationRadius / height;
    // The right button wins when both are held.
    if (buttons & MK_RBUTTON)
        D3DXMatrixTranslation(&m_translationDelta, -2.0f * (m_lastX - x) * m_translationRadius / width, 2.0f * dy,
                              0.0f);
    else
        D3DXMatrixTranslation(&m_translationDelta, 0.0f, 0.0f, 5.0f * dy);
    m_translation = m_translation * m_translationDelta;
    m_lastX = x;
    m_lastY = y;
}

bool CTrackball::HandleMouseMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    // These macros keep the sign, which matters when a captured mouse leaves the window to the
    // left or top.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (message)
    {
    case WM_LBUTTONDOWN:
        m_dragging = TRUE;
        ScreenToVector(&m_dragStart, x, y);
        return true;
    case WM_LBUTTONUP:
        m_dragging = FALSE;
        m_downRotation = m_currentRotation;
        return true;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        m_lastX = x;
        m_lastY = y;
        return true;
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON)
            OnLeftDrag(x, y);
        else if (wParam & (MK_RBUTTON | MK_MBUTTON))
            OnTranslateDrag(wParam, x, y);
        return true;
    default:
        return false;
    }
}
