/*
 * A camera that stands off a centre point and takes the direction away from that centre as up.
 * Timer ticks reach HandleInput, where cursor drags turn m_look and keys turn the position, zoom
 * and roll; UpdateView then builds the view from m_position, m_look and the rolled outward
 * direction. Position and look are used directly in the scene's axes, without the y/z swap of the
 * free camera. m_look has to stay of unit length, since it goes into the view matrix as the
 * forward axis. The slot, timer, digit keys and states file are those of the base class.
 */
#include "Scene/Objects/Cameras/RoundControlledCamera.h"

#include "Scene/Objects/Cameras/CameraInput.h"
#include "Graphics/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float kOrbitStep = 0.01f;
constexpr float kZoomStep = 100.0f;
constexpr float kRollStep = 0.01f;
// The cursor is kept within [10, 400] on both axes while dragging.
constexpr LONG kCursorLow = 10;
constexpr LONG kCursorHigh = 400;
constexpr LONG kCursorHome = 200;

// v turned about the axis (through the origin) by the angle; v itself for
// an axis of no length.
D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    if (D3DXVec3LengthSq(&axis) == 0.0f)
        return v;
    const D3DXVECTOR3 unit = Normalized(axis);
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &unit, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &rotation);
    return out;
}
}  // namespace

CRoundControlledCamera::CRoundControlledCamera(bool saveOnExit)
{
    m_saveOnExit = saveOnExit;
    m_position = D3DXVECTOR3(0.0f, 0.0f, 20000.0f);
    // Without saving, the states file is neither read nor written, and the camera starts from the
    // position above.
    if (saveOnExit)
    {
        LoadStatesFile(kStatesFile);
        CRoundControlledCamera::RestoreState(1);
    }
    UpdateView();
}

CRoundControlledCamera::~CRoundControlledCamera()
{
    // A drag in progress must not leave the system's cursor hidden.
    if (m_cursorHidden)
        CameraInput().ShowSystemCursor(true);
}

CControlledCamera* CRoundControlledCamera::Create(bool saveOnExit)
{
    // The existing camera may be of the other kind; it is returned as it is and saveOnExit is then
    // ignored.
    if (CControlledCamera* existing = GetInstance())
        return existing;
    auto* camera = new CRoundControlledCamera(saveOnExit);
    SetInstance(camera);
    StartSteeringTimer();
    return camera;
}

D3DXVECTOR3 CRoundControlledCamera::RolledOutward() const
{
    return Rotated(Normalized(m_position - m_centre), m_look, m_roll);
}

void CRoundControlledCamera::UpdateView()
{
    const D3DXVECTOR3 outward = RolledOutward();
    // The outward direction need not be square to the look; two cross products make it so. Look
    // (0,1,0) and outward (0,0,1) give side (1,0,0) and up (0,0,1).
    const D3DXVECTOR3 side = Cross(m_look, outward);
    // Looking straight at the centre leaves the up direction open: the view
    // stays as it was.
    if (D3DXVec3LengthSq(&side) < 1e-12f)
        return;
    const D3DXVECTOR3 right = Normalized(side);
    const D3DXVECTOR3 up = Normalized(Cross(side, m_look));
    m_view = MakeViewMatrix(right, up, m_look, m_position);
    m_upAxis = up;
    m_rightAxis = right;
    D3DXMatrixTranslation(&m_worldMatrix, m_position.x, m_position.y, m_position.z);
}

bool CRoundControlledCamera::IsControlKey(WPARAM key) const
{
    switch (key)
    {
    case VK_LBUTTON:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        // The two layouts exclude each other here: letters are claimed in one, and the arrows and
        // their neighbours in the other.
        return m_letterLayout;
    case VK_NEXT:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
        return !m_letterLayout;
    default:
        return key >= '0' && key <= '9';
    }
}

void CRoundControlledCamera::SetOptions(bool dragNeedsLeftButton, bool rollKeys, bool zoomKeys, bool angleLimit)
{
    m_dragNeedsLeftButton = dragNeedsLeftButton;
    m_rollKeys = rollKeys;
    m_zoomKeys = zoomKeys;
    m_angleLimit = angleLimit;
}

void CRoundControlledCamera::LookAtLimitsMiddle()
{
    const D3DXVECTOR3 outward = Normalized(m_position - m_centre);
    // A look straight along the line to the centre names no plane to tilt
    // in: any plane through that line will do.
    D3DXVECTOR3 axis = Cross(outward, m_look);
    // The second candidate matters when the outward direction lies along y itself: its cross
    // product with y is zero again, while that with x is not.
    for (const D3DXVECTOR3& other : {D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0)})
        if (D3DXVec3LengthSq(&axis) < 1e-12f)
            axis = Cross(outward, other);
    // Starts from the direction to the centre and tilts by the mean of the limits: 0.2 and 1.0
    // give 0.6 radians.
    m_look = Rotated(-outward, axis, (m_minAngle + m_maxAngle) * 0.5f);
}

void CRoundControlledCamera::SetPitchLimits(float minAngle, float maxAngle)
{
    m_minAngle = minAngle;
    m_maxAngle = maxAngle;
    LookAtLimitsMiddle();
}

void CRoundControlledCamera::SetPositionAndLook(const D3DXVECTOR3& position, const D3DXVECTOR3& look)
{
    m_position = position;
    m_look = look;
    // The given look serves only to name the plane of the tilt; the direction that is kept is
    // rebuilt from the limits.
    LookAtLimitsMiddle();
}

void CRoundControlledCamera::SetDistance(float distance)
{
    // Slides the camera along its line to the centre and leaves m_look alone: from centre (0,0,0)
    // and position (0,0,20000), a distance of 500 gives (0,0,500).
    m_position = m_centre + Normalized(m_position - m_centre) * distance;
}

void CRoundControlledCamera::SaveState(int index)
{
    ControlledCameraState* state = SaveSharedState(index);
    if (!state)
        return;
    state->look = m_look;
    state->orbitCentre = m_centre;
    state->roll = m_roll;
}

void CRoundControlledCamera::RestoreState(int index)
{
    const ControlledCameraState* state = GetValidState(index);
    if (!state)
        return;
    m_near = state->nearPlane;
    m_far = state->farPlane;
    m_position = state->position;
    m_look = state->look;
    m_centre = state->orbitCentre;
    m_roll = state->roll;
    m_fieldOfView = state->fieldOfView;
    // The planes and the field of view have changed, so the projection is rebuilt at once; the
    // view waits for UpdateView.
    UpdateProjection();
}

void CRoundControlledCamera::Drag(POINT& cursor)
{
    CCameraInput& input = CameraInput();
    // ShowCursor counts its calls, so the flag ensures one hide per drag, to be matched by one
    // show on release or in the destructor.
    if (!m_cursorHidden)
    {
        input.ShowSystemCursor(false);
        m_cursorHidden = true;
        m_dragStart = cursor;
    }
    // Back into the square, with the previous position moved alike, so the
    // jump is no motion.
    bool moved = false;
    for (auto [at, previous] : {std::pair<LONG*, LONG*>{&cursor.x, &m_previous.x}, {&cursor.y, &m_previous.y}})
    {
        // With the cursor at 405 and the previous one at 398, they become 200 and 193: the motion
        // of 7 survives the jump. The cursor is a reference, so HandleInput stores the moved
        // position as the next previous one.
        if (*at < kCursorLow || *at > kCursorHigh)
        {
            *previous += kCursorHome - *at;
            *at = kCursorHome;
            moved = true;
        }
    }
    if (moved)
        input.MoveCursor(cursor.x, cursor.y);

    const float dx = static_cast<float>(cursor.x - m_previous.x);
    const float dy = static_cast<float>(cursor.y - m_previous.y);
    const D3DXVECTOR3 outward = RolledOutward();
    // 100 pixels across turn the look by 0.2 radians; 100 pixels down tilt it by 0.03.
    m_look = Rotated(m_look, outward, dx * -0.002f);
    D3DXVECTOR3 tilted = Rotated(m_look, Cross(m_look, outward), dy * -0.0003f);
    if (m_angleLimit)
    {
        tilted = Normalized(tilted);
        // The angle between the look and the direction to the centre. Turning about the outward
        // axis does not change it, so only the tilt has to be checked, and a refused tilt still
        // keeps the sideways turn.
        const float toCentre = std::acos(std::clamp(-D3DXVec3Dot(&outward, &tilted), -1.0f, 1.0f));
        if (toCentre < m_minAngle || toCentre > m_maxAngle)
            tilted = m_look;  // the tilt would leave the limits
    }
    m_look = tilted;
}

void CRoundControlledCamera::OrbitKeys()
{
    const D3DXVECTOR3 outward = Normalized(m_position - m_centre);
    const D3DXVECTOR3 side = Cross(m_look, outward);
    const float across = IsActionDown(StrafeLeft) ? -1.0f : IsActionDown(StrafeRight) ? 1.0f : 0.0f;
    const float along = IsActionDown(Forward) ? -1.0f : IsActionDown(Back) ? 1.0f : 0.0f;
    // Strafing turns about the part of the look that is square to outward, and forward and back
    // about the side axis. Both axes are fixed before either turn is applied.
    const std::pair<D3DXVECTOR3, float> moves[] = {{Normalized(Cross(outward, side)), across},
                                                    {Normalized(side), along}};
    for (const auto& [axis, direction] : moves)
    {
        // Looking straight at the centre leaves the side with no length, hence no axis to turn
        // about.
        if (direction == 0.0f || D3DXVec3LengthSq(&axis) == 0.0f)
            continue;
        D3DXMATRIX turn;
        D3DXMatrixRotationAxis(&turn, &axis, direction * kOrbitStep);
        // A point 1000 units ahead is turned along with the position, and the new look is the line
        // between them. A step of 0.01 radians at a radius of 20000 moves about 200 units.
        D3DXVECTOR3 tip = m_position + m_look * 1000.0f;
        D3DXVec3TransformCoord(&m_position, &m_position, &turn);
        D3DXVec3TransformCoord(&tip, &tip, &turn);
        m_look = Normalized(tip - m_position);
    }
}

void CRoundControlledCamera::HandleInput()
{
    CCameraInput& input = CameraInput();
    POINT cursor{0, 0};
    input.CursorPosition(&cursor);
    // The first tick has no earlier cursor position; taking the present one makes its motion zero.
    if (!m_havePrevious)
    {
        m_previous = cursor;
        m_havePrevious = true;
    }
    if (!m_dragNeedsLeftButton || IsKeyDown(VK_LBUTTON))
        Drag(cursor);
    else if (m_cursorHidden)
    {
        input.MoveCursor(m_dragStart.x, m_dragStart.y);
        input.ShowSystemCursor(true);
        m_cursorHidden = false;
        // Keeps the jump back to the starting point from counting as motion in the next tick.
        cursor = m_dragStart;
    }
    // Updated without a drag as well, so a new drag counts only motion since the last tick.
    m_previous = cursor;

    OrbitKeys();
    if (m_zoomKeys)
    {
        const float zoom = IsActionDown(Rise) ? 1.0f : IsActionDown(Sink) ? -1.0f : 0.0f;
        // Rise moves away from the centre and Sink towards it, 100 units per tick at any distance.
        m_position += Normalized(m_position - m_centre) * zoom * kZoomStep;
    }
    if (m_rollKeys)
    {
        if (IsKeyDown(VK_DELETE))
            m_roll -= kRollStep;
        else if (IsKeyDown(VK_NEXT))
            m_roll += kRollStep;
    }
    HandleDigits();
}
