#pragma once

// The orbiting user-steered camera: it moves on a sphere around a centre
// point while dragging the mouse turns its look direction (optionally kept
// within an angle to the centre). The orbit keys (the free camera's strafe
// and forward/back keys) circle the centre, rise and sink zoom toward it,
// Delete and Page Down roll. It shares the process's controlled-camera slot,
// the steering timer and the states file (its position, orbit centre, look
// direction and roll).
//
// Main thread only.
#include "Scene/Objects/Cameras/ControlledCamera.h"

class CRoundControlledCamera : public CControlledCamera
{
public:
    // With save on exit it starts from state 1 of the states file when that
    // is valid, and writes the file when it is destroyed.
    explicit CRoundControlledCamera(bool saveOnExit);
    ~CRoundControlledCamera() override;

    // The process's controlled camera: an orbiting one when none exists yet
    // (a camera that exists already, of either kind, is returned).
    static CControlledCamera* Create(bool saveOnExit);

    void UpdateView() override;
    void HandleInput() override;
    bool IsControlKey(WPARAM key) const override;
    void SaveState(int index) override;
    void RestoreState(int index) override;

    // The look direction turns to the middle of the limits (angles between
    // the look and the direction to the centre).
    void SetPitchLimits(float minAngle, float maxAngle);
    void SetPositionAndLook(const D3DXVECTOR3& position, const D3DXVECTOR3& look);
    // Keeps the direction from the centre, at the given distance from it.
    void SetDistance(float distance);
    void SetOrbitCentre(const D3DXVECTOR3& centre) { m_centre = centre; }
    const D3DXVECTOR3& GetOrbitCentre() const { return m_centre; }
    const D3DXVECTOR3& GetLookDirection() const { return m_look; }
    float GetRoll() const { return m_roll; }
    void SetOptions(bool dragNeedsLeftButton, bool rollKeys, bool zoomKeys, bool angleLimit);
    bool IsCursorHidden() const { return m_cursorHidden; }

private:
    // The direction from the centre to the camera, turned by the roll about
    // the look direction.
    D3DXVECTOR3 RolledOutward() const;
    void Drag(POINT& cursor);
    void OrbitKeys();
    void LookAtLimitsMiddle();

    D3DXVECTOR3 m_centre{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_look{0.0f, 1.0f, 0.0f};
    float m_roll = 0.0f;
    float m_minAngle = 0.5235988f;
    float m_maxAngle = 2.0943952f;
    bool m_dragNeedsLeftButton = true;
    bool m_rollKeys = true;
    bool m_angleLimit = false;
    bool m_zoomKeys = true;
    // The cursor while dragging: hidden, kept inside a small square, and put
    // back where the drag began.
    bool m_cursorHidden = false;
    POINT m_dragStart{0, 0};
    bool m_havePrevious = false;
    POINT m_previous{0, 0};
};
