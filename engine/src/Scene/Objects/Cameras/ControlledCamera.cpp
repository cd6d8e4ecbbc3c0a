/*
 * Steers one process-wide camera from a thread timer. Create fills the slot, loads the saved
 * states, chooses a starting pose and starts the timer; each tick then reaches HandleInput, which
 * turns keys and mouse deltas into changes of m_orientation and m_position. Those two live in a
 * y-up space, and UpdateView later turns them into a view matrix for the scene's z-up world, so
 * steering leaves the view matrix alone. The digit keys copy the pose to and from m_states, which
 * the destructor writes to disk when m_saveOnExit is set.
 */
#include "Scene/Objects/Cameras/ControlledCamera.h"

#include "Graphics/Input/DirectInputMouse.h"
#include "Scene/Objects/Cameras/CameraInput.h"
#include "Graphics/VectorMath.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Overlays/ObjectInformation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr float kHalfPi = 1.5707964f;
constexpr float kLookStep = 0.002f;
constexpr float kClosestToPole = 0.01f;
constexpr float kFarthestFromPole = 3.1315928f;

// Owns the camera until it is replaced or the process ends; destroying it is what triggers the
// save.
std::unique_ptr<CControlledCamera>& Slot()
{
    static std::unique_ptr<CControlledCamera> slot;
    return slot;
}

// One steering timer for the process, whichever camera it steers.
UINT_PTR g_timer = 0;

void StopTimer()
{
    if (g_timer)
        CameraInput().StopTimer(g_timer);
    // Zero means no timer runs, which lets StartSteeringTimer make a new one.
    g_timer = 0;
}

const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);
const D3DXVECTOR3 kAhead(0.0f, 0.0f, 1.0f);
}  // namespace

void CALLBACK ControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (CControlledCamera* camera = CControlledCamera::GetInstance())
        camera->HandleInput();
}

// ---------------------------------------------------------------- construction

CControlledCamera::CControlledCamera() : Camera(kName)
{
    m_fieldOfView = 1.0471976f;
    m_near = 2.0f;
    m_far = 70000.0f;
    D3DXMatrixIdentity(&m_orientation);
    // A record that was never saved holds an identity orientation instead of the zero matrix its
    // initialiser gives it.
    for (ControlledCameraState& state : m_states)
        D3DXMatrixIdentity(static_cast<D3DXMATRIX*>(&state.orientation));
    UpdateProjection();
}

CControlledCamera::~CControlledCamera()
{
    if (m_saveOnExit)
        SaveStatesFile(kStatesFile);
}

CControlledCamera* CControlledCamera::Create(Camera* source)
{
    if (Slot())
        return Slot().get();
    Slot() = std::make_unique<CControlledCamera>();
    CControlledCamera* camera = Slot().get();
    // The states must be loaded before StartFrom, which reads record 1 to decide whether the
    // source camera is used at all.
    camera->LoadStatesFile(kStatesFile);
    camera->StartFrom(source);
    StartSteeringTimer();
    return camera;
}

void CControlledCamera::StartSteeringTimer()
{
    // A failed start leaves 0 here, so the next call tries again.
    if (!g_timer)
        g_timer = CameraInput().StartTimer(kTickMilliseconds, ControlledCameraTimerProc);
}

void CControlledCamera::StartFrom(Camera* source)
{
    const ControlledCameraState& saved = m_states[1];
    if (saved.valid)
    {
        m_orientation = saved.orientation;
        UpdateView();
        SetPosition(saved.position);
        if (saved.fieldOfView > 0.0f)
            m_fieldOfView = saved.fieldOfView;
        // Speed scales with the depth of the scene: a far plane of 70000 gives 175 units per tick
        // here, and 350 with the factor used for a source camera.
        m_speed = m_far * 0.0025f;
        return;
    }
    if (source)
    {
        source->UpdateView();
        const D3DXMATRIX p = source->GetProjectionMatrix();
        m_projection = p;
        const D3DXMATRIX& w = source->GetWorldMatrix();
        // The world matrix is z-up, so its second and third translation components change places
        // to give the y-up position.
        m_position = D3DXVECTOR3(w._41, w._43, w._42);
        float a = 0.0f, b = 0.0f;
        // At _13 = 1 or -1 the four elements used by the first branch all vanish and their angles
        // mean nothing; the other branch then takes a single angle from the second row and leaves
        // b at 0.
        if (w._13 > -1.0f && w._13 < 1.0f)
        {
            a = std::atan2(-w._23, w._33);
            b = std::atan2(-w._12, w._11);
        }
        else
            a = (w._13 <= -1.0f ? -1.0f : 1.0f) * std::atan2(w._21, w._22);
        UpdateView();
        m_yaw = a + kHalfPi;
        m_pitch = b;
        // Solves the planes back out of a left-handed perspective matrix, where _33 = f/(f-n) and
        // _43 = -n*_33. With n = 2 and f = 1002, _33 is 1.002 and _43 is -2.004, giving
        // 2.004/1.002 = 2 and 1.002*2/0.002 = 1002.
        m_near = -p._43 / p._33;
        m_far = p._33 * m_near / (p._33 - 1.0f);
        m_speed = m_far * 0.005f;
        return;
    }
    SetDefaultNearPlane();
    SetDefaultFarPlane();
}

CControlledCamera* CControlledCamera::GetInstance()
{
    return Slot().get();
}

void CControlledCamera::SetInstance(CControlledCamera* camera)
{
    // The camera passed in must not be the one already held, since reset would delete it. Storing
    // a new camera does not start the timer; that takes StartSteeringTimer.
    Slot().reset(camera);
    if (!camera)
        StopTimer();
}

CControlledCamera* CControlledCamera::ExchangeInstance(CControlledCamera* camera)
{
    // Released rather than reset, so the previous camera survives and the caller now has to delete
    // it or store it again.
    CControlledCamera* previous = Slot().release();
    Slot().reset(camera);
    if (!camera)
        StopTimer();
    return previous;
}

// ---------------------------------------------------------------- node and view

const D3DXVECTOR3* CControlledCamera::GetPosition()
{
    if (!m_swapYZ)
        return &m_position;
    // One buffer serves every camera: the next swapped call overwrites it, so callers must copy
    // the value if they keep it.
    static D3DXVECTOR3 swapped;
    swapped = D3DXVECTOR3(m_position.x, m_position.z, m_position.y);
    return &swapped;
}

void CControlledCamera::SetPosition(const D3DXVECTOR3& position)
{
    m_position = position;
}

D3DXMATRIX CControlledCamera::MakeViewMatrix(const D3DXVECTOR3& right, const D3DXVECTOR3& up,
                                             const D3DXVECTOR3& forward, const D3DXVECTOR3& eye)
{
    return D3DXMATRIX(right.x, up.x, forward.x, 0.0f, right.y, up.y, forward.y, 0.0f, right.z, up.z, forward.z, 0.0f,
                      -D3DXVec3Dot(&right, &eye), -D3DXVec3Dot(&up, &eye), -D3DXVec3Dot(&forward, &eye), 1.0f);
}

void CControlledCamera::UpdateView()
{
    BlendStep();
    // Rows (x, y, z) become (x, z, y): the camera's y-up space into the
    // scene's z-up world.
    const D3DXMATRIX swapYZ(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, m_position.x, m_position.y, m_position.z);
    // With row vectors the factors apply left to right: turn, move, then swap axes. That is the
    // camera-to-world transform, and its inverse is the view.
    const D3DXMATRIX camera = m_orientation * translation * swapYZ;
    D3DXMatrixInverse(&m_view, nullptr, &camera);
    if (m_mirror)
        m_view = m_mirrorReflection * m_view * m_mirrorScale;
    // The columns of the view's rotation are the camera's axes in world space: the first is right,
    // the second up.
    m_upAxis = D3DXVECTOR3(m_view._12, m_view._22, m_view._32);
    m_rightAxis = D3DXVECTOR3(m_view._11, m_view._21, m_view._31);
    D3DXMatrixTranslation(&m_worldMatrix, m_position.x, m_position.z, m_position.y);
}

void CControlledCamera::GetAngles(float* yaw, float* pitch) const
{
    *yaw = m_yaw;
    *pitch = m_pitch;
}

void CControlledCamera::SetAngles(float yaw, float pitch)
{
    // The view is built from m_orientation, so these angles do not turn the camera; they are held
    // for GetAngles.
    UpdateView();
    m_yaw = yaw;
    m_pitch = pitch;
}

void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation)
{
    m_orientation = orientation;
    UpdateView();
}

void CControlledCamera::SetInputDisabled(bool disabled)
{
    m_inputDisabled = disabled;
    // Drops a hold without moving the cursor back, so the next look or orbit notes a fresh cursor
    // position.
    m_cursorHeld = false;
}

// ---------------------------------------------------------------- states

const ControlledCameraState* CControlledCamera::GetState(int index) const
{
    return index >= 0 && index < kStateCount ? &m_states[static_cast<std::size_t>(index)] : nullptr;
}

const ControlledCameraState* CControlledCamera::GetValidState(int index) const
{
    const ControlledCameraState* state = GetState(index);
    return state && state->valid ? state : nullptr;
}

ControlledCameraState* CControlledCamera::SaveSharedState(int index)
{
    if (index < 0 || index >= kStateCount)
        return nullptr;
    ControlledCameraState& state = m_states[static_cast<std::size_t>(index)];
    // Fields that belong to one kind of camera keep what the record held before, because both
    // kinds share the same layout.
    state.position = m_position;
    state.farPlane = m_far;
    state.nearPlane = m_near;
    state.fieldOfView = m_fieldOfView;
    state.valid = 1;
    return &state;
}

void CControlledCamera::SaveState(int index)
{
    if (ControlledCameraState* state = SaveSharedState(index))
        state->orientation = m_orientation;
}

void CControlledCamera::RestoreState(int index)
{
    const ControlledCameraState* state = GetValidState(index);
    if (!state)
        return;
    m_orientation = state->orientation;
    m_position = state->position;
    // A record without a field of view keeps the present one. The planes are not restored here,
    // and the view follows at the next UpdateView.
    if (state->fieldOfView > 0.0f)
        SetFieldOfView(state->fieldOfView);
}

void CControlledCamera::ClearState(int index)
{
    // Only the flag is cleared; the stored pose remains in the record and in the file, but
    // GetValidState refuses it.
    if (index >= 0 && index < kStateCount)
        m_states[static_cast<std::size_t>(index)].valid = 0;
}

bool CControlledCamera::SaveStatesFile(const std::string& path) const
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(m_states.data(), sizeof(ControlledCameraState), m_states.size(), file) ==
                         m_states.size();
    // fclose comes first so that the file is closed even after a short write, and its result
    // counts because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

bool CControlledCamera::LoadStatesFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // Only whole records are taken: a file cut short in a record leaves
    // that record as it was.
    ControlledCameraState record;
    // A file of 300 bytes, for example, replaces records 0 and 1 (256 bytes) and ignores the
    // remaining 44.
    for (std::size_t i = 0; i < m_states.size() && std::fread(&record, sizeof record, 1, file) == 1; ++i)
        m_states[i] = record;
    std::fclose(file);
    return true;
}

// ---------------------------------------------------------------- input

bool CControlledCamera::IsKeyDown(int virtualKey) const
{
    // The mask leaves out bit 0, so a key that is merely toggled (0x0001) does not count as down,
    // while 0x8000 does.
    return (static_cast<uint16_t>(CameraInput().KeyState(virtualKey)) & 0xF000u) != 0;
}

bool CControlledCamera::IsActionDown(Action action) const
{
    // Both tables are indexed by Action and must keep its order: Forward is 2, which selects VK_UP
    // or 'W'.
    static const int kArrows[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_END, VK_INSERT};
    static const int kLetters[] = {'A', 'D', 'W', 'S', 'R', 'F'};
    return IsKeyDown(m_letterLayout ? kLetters[action] : kArrows[action]);
}

bool CControlledCamera::IsControlKey(WPARAM key) const
{
    switch (key)
    {
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        // Letters are claimed only in the letter layout, whereas the arrow keys above are claimed
        // in both.
        return m_letterLayout;
    default:
        return key >= '0' && key <= '9';
    }
}

bool CControlledCamera::IsCursorInside(POINT* cursor) const
{
    CCameraInput& input = CameraInput();
    *cursor = POINT{0, 0};
    input.CursorPosition(cursor);
    // The shell never names a window: the camera then acts over the whole
    // desktop.
    RECT rect{};
    // A window whose rectangle cannot be read falls back to the desktop as well.
    if (!m_window || !input.WindowRect(m_window, &rect))
        rect = input.ScreenRect();
    return cursor->x >= rect.left && cursor->x <= rect.right && cursor->y >= rect.top && cursor->y <= rect.bottom;
}

void CControlledCamera::HandleDigits()
{
    for (int i = 0; i < kStateCount; ++i)
    {
        // Virtual key codes of the digits equal their characters, so '0' + i is the key. With
        // several digits held, they run in ascending order and the last restore wins.
        if (!IsKeyDown('0' + i))
            continue;
        if (IsKeyDown(VK_CONTROL))
            SaveState(i);
        else if (IsKeyDown(VK_SHIFT))
            ClearState(i);
        else
            RestoreState(i);
    }
}

void CControlledCamera::HandleInput()
{
    CCameraInput& input = CameraInput();
    CDirectInputMouse* mouse = CDirectInputMouse::Instance();
    POINT cursor{};
    if (!IsCursorInside(&cursor))
    {
        // Motion outside counts into the totals only, so none of it moves
        // the camera when the cursor comes back.
        m_lastMouse = mouse->Poll();
        return;
    }
    float speed = m_speed;
    if (input.KeyState(VK_CAPITAL) & 1)
        speed *= 0.2f;
    // Polled before the disabled check, and stored right after, so motion made while input is
    // disabled is used up and cannot jerk the camera once it is enabled.
    const CDirectInputMouse::Totals totals = mouse->Poll();
    const float dx = static_cast<float>(totals[0] - m_lastMouse[0]);
    const float dy = static_cast<float>(totals[1] - m_lastMouse[1]);
    const float dz = static_cast<float>(totals[2] - m_lastMouse[2]);
    m_lastMouse = totals;
    if (m_inputDisabled)
        return;

    const bool look = IsKeyDown(VK_LBUTTON);
    const bool orbit = IsKeyDown(VK_MBUTTON);
    if (look || orbit)
    {
        float pitchStep = dy * kLookStep;
        const float yawStep = dx * kLookStep;
        const D3DXVECTOR3 forward = Normalized(TransformNormal(kAhead, m_orientation));
        // The angle between the view direction and straight up: 0 looks up, pi looks down. A
        // positive pitch step increases it.
        const float fromUp = std::acos(std::clamp(forward.y, -1.0f, 1.0f));
        // A step past either pole is dropped whole, not shortened: at 0.02 a dy of -10 gives
        // -0.02, which lands at 0, below 0.01. At a pole the cross product below would vanish and
        // leave no pitch axis.
        if (fromUp + pitchStep < kClosestToPole || fromUp + pitchStep > kFarthestFromPole)
            pitchStep = 0.0f;
        const D3DXVECTOR3 axis = Normalized(Cross(kUp, forward));
        D3DXMATRIX pitch, yaw;
        D3DXMatrixRotationAxis(&pitch, &axis, pitchStep);
        D3DXMatrixRotationY(&yaw, yawStep);
        const D3DXMATRIX turn = pitch * yaw;
        // Multiplying on the right turns about fixed axes, not the camera's own. Pitch goes first
        // because its horizontal axis belongs to the heading before the yaw; in this order no roll
        // creeps in.
        m_orientation = m_orientation * turn;
        if (orbit)
        {
            D3DXVECTOR3 pivot(0.0f, 0.0f, 0.0f);
            if (GeomObject* selected = CObjectInformationOverlay::Instance()->GetSelected())
            {
                const D3DXVECTOR3& at = *selected->GetPosition();
                // The selected object's position is z-up and is swapped to match m_position. With
                // nothing selected the pivot is the origin.
                pivot = D3DXVECTOR3(at.x, at.z, at.y);
            }
            // The offset from the pivot gets the same turn as the orientation, so the pivot keeps
            // its place in the view.
            m_position = TransformCoord(m_position - pivot, turn) + pivot;
        }
        if (!m_cursorHeld)
        {
            m_cursorHeld = true;
            m_heldCursorX = cursor.x;
            m_heldCursorY = cursor.y;
        }
        // Pinned at its starting point on each tick, so the cursor cannot wander out of the window
        // during a long drag; the turn reads mouse totals, not the cursor.
        input.MoveCursor(m_heldCursorX, m_heldCursorY);
    }
    else if (m_cursorHeld)
    {
        m_cursorHeld = false;
        input.MoveCursor(m_heldCursorX, m_heldCursorY);
    }

    if (IsKeyDown(VK_RBUTTON))
    {
        const D3DXVECTOR3 ahead = TransformNormal(kAhead, m_orientation);
        const D3DXVECTOR3 right = Normalized(Cross(kUp, ahead));
        // This points down the screen: right (1,0,0) crossed with ahead (0,0,1) is (0,-1,0).
        // Moving the mouse down, a positive dy, therefore moves the camera down.
        const D3DXVECTOR3 up = Normalized(Cross(right, ahead));
        m_position += (right * dx + up * dy) * speed * 0.3f;
    }
    const float strafe = IsActionDown(StrafeLeft) ? -1.0f : IsActionDown(StrafeRight) ? 1.0f : 0.0f;
    if (strafe != 0.0f)
    {
        const D3DXVECTOR3 right = Normalized(Cross(kUp, TransformNormal(kAhead, m_orientation)));
        m_position += right * speed * strafe;
    }
    const float ahead = IsActionDown(Forward) ? 1.0f : IsActionDown(Back) ? -1.0f : 0.0f;
    // The totals are integers, so any wheel motion passes. A delta of 120 moves 120*0.05 = 6 times
    // the speed.
    const bool wheel = std::fabs(dz) >= 1.0f;
    if (ahead != 0.0f || wheel)
    {
        const D3DXVECTOR3 forward = Normalized(TransformNormal(kAhead, m_orientation));
        // The wheel wins over the keys.
        m_position += forward * speed * (wheel ? dz * 0.05f : ahead);
    }
    // Follows the vertical axis whatever the look direction. Unlike the paired keys above, both of
    // these apply, so holding the two cancels out.
    if (IsActionDown(Rise))
        m_position.y += speed;
    if (IsActionDown(Sink))
        m_position.y -= speed;
    // Comes last, so a save includes this tick's movement and a restore overrides it.
    HandleDigits();
}
