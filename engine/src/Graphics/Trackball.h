#pragma once

#include <windows.h>

#include <d3dx9.h>

// A virtual trackball driven by window mouse messages: a left-button drag
// rotates, a right-button drag moves in the view plane, a middle-button drag
// moves along the view axis.
class CTrackball
{
public:
    CTrackball();

    // Window size in pixels and the ball's radius relative to it.
    void SetWindow(int width, int height, float radius = 0.9f);
    void SetTranslationRadius(float radius) { m_translationRadius = radius; }

    // The point on the unit ball under window pixel (x, y); outside the ball,
    // the nearest point on its rim (z 0).
    D3DXVECTOR3* ScreenToVector(D3DXVECTOR3* out, int x, int y) const;
    // True when the message was a mouse message the trackball handles.
    bool HandleMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const D3DXMATRIX& GetRotationMatrix() const { return m_rotation; }
    const D3DXMATRIX& GetRotationDeltaMatrix() const { return m_rotationDelta; }
    const D3DXMATRIX& GetTranslationMatrix() const { return m_translation; }
    const D3DXMATRIX& GetTranslationDeltaMatrix() const { return m_translationDelta; }
    bool IsDragging() const { return m_dragging != FALSE; }

private:
    void OnLeftDrag(int x, int y);
    void OnTranslateDrag(WPARAM buttons, int x, int y);

    int m_windowWidth = 0;
    int m_windowHeight = 0;
    float m_radius = 0.0f;
    float m_translationRadius = 0.0f;
    D3DXQUATERNION m_downRotation;
    D3DXQUATERNION m_currentRotation;
    D3DXMATRIX m_rotation;
    D3DXMATRIX m_rotationDelta;
    D3DXMATRIX m_translation;
    D3DXMATRIX m_translationDelta;
    BOOL m_dragging = FALSE;
    // Where the current drag started, and the last position of a right or
    // middle drag.
    D3DXVECTOR3 m_dragStart{0.0f, 0.0f, 0.0f};
    int m_lastX = 0;
    int m_lastY = 0;
};
