/*
 * Turns a scene node's world matrix, or a target, into view and projection matrices and the
 * frustum planes that follow from them. Projection setters rebuild the projection at once, while
 * view changes wait for UpdateView, which also advances a running field-of-view blend. Apply ties
 * these together: it makes the camera current, updates the view, sends both matrices to the render
 * state manager and publishes the planes. The current camera pointer and the published planes are
 * shared by all cameras, so the camera applied last determines both.
 */
#include "Scene/Objects/Camera.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/Objects/SceneMath.h"
#include "Scene/Overlays/ObjectInformation.h"
#include "Scene/Scene.pb.h"
#include "Utils/Noise.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <utility>

namespace
{
// Not owned; the destructor resets it through ClearCurrent so that it does not outlive its camera.
Camera* g_currentCamera = nullptr;

constexpr float kTinyLength = FLT_EPSILON;
}  // namespace

CurrentCameraPointers& CurrentCameraPointers::Instance()
{
    static CurrentCameraPointers pointers;
    return pointers;
}

// ---------------------------------------------------------------- construction

void Camera::InitCamera()
{
    // The blend reads its timer as time remaining, so the timer runs backwards.
    m_blendTimer.SetSpeed(-1.0f);
    // Flipping y offsets the change of handedness that the mirror reflection brings, which would
    // otherwise reverse triangle winding.
    D3DXMatrixScaling(&m_mirrorScale, 1.0f, -1.0f, 1.0f);
    const D3DXPLANE ground(0.0f, 0.0f, 1.0f, 0.0f);
    D3DXMatrixReflect(&m_mirrorReflection, &ground);
    D3DXMatrixIdentity(&m_view);
    D3DXMatrixIdentity(&m_projection);
    for (D3DXPLANE& plane : m_frustumPlanes)
        plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
}

Camera::Camera(const std::string& name) : Object(name), m_blendTimer(1.0f, 0.0f, GetGlobalTimer())
{
    InitCamera();
    UpdateProjection();
}

Camera::Camera(const ScenePack::Camera& message)
    : Object(message.object()), m_blendTimer(1.0f, 0.0f, GetGlobalTimer())
{
    InitCamera();
    // A matrix short of values keeps identity in the rest, so the derived
    // values stay finite.
    D3DXMATRIX p;
    D3DXMatrixIdentity(&p);
    MatrixFromPack(&p, message.projectionmatrix());
    // The inverse of D3DX's left-handed projection formulas: _22 is the cotangent of half the
    // vertical angle, and _11 is the same divided by the aspect ratio.
    m_aspectRatio = p._22 / p._11;
    m_orthographic = p._44 > 0.0f;
    if (m_orthographic)
    {
        // Here _33 is 1 / (far - near) and _43 is -near times that: 0.01 and -0.01 give near 1 and
        // far 101.
        m_orthoHeight = 2.0f / p._22;
        m_orthoWidth = 2.0f / p._11;
        m_near = -p._43 / p._33;
        m_far = m_near + 1.0f / p._33;
    }
    else
    {
        m_orthoWidth = m_orthoHeight = 0.0f;
        // The far plane must come first because the near plane is derived from it. For planes 10
        // and 1000, _33 is about 1.0101 and _43 about -10.101, which give back 1000 and then 10.
        m_far = p._43 / (1.0f - p._33);
        m_near = (1.0f - 1.0f / p._33) * m_far;
    }
    m_fieldOfView = 2.0f * std::atan(1.0f / p._22);
    UpdateProjection();
}

Camera::Camera(const Camera& source, const std::string& name)
    : Object(source, name), m_blendTimer(source.m_blendTimer)
{
    CopyCameraFields(source);
}

Camera& Camera::operator=(const Camera& other)
{
    Object::operator=(other);
    CopyCameraFields(other);
    return *this;
}

Camera::~Camera()
{
    // Every shared pointer that still names this camera is reset, or its users would reach a
    // destroyed object.
    ClearCurrent(this);
    CurrentCameraPointers& published = CurrentCameraPointers::Instance();
    if (published.billboard == this)
        published.billboard = nullptr;
    if (published.noiseModifier == this)
        published.noiseModifier = nullptr;
    if (CObjectInformationOverlay* overlay = CObjectInformationOverlay::ExistingInstance())
        overlay->ForgetCamera(this);
}

// Both copy paths rely on this list, so a new field must be added here too. The target pointer is
// copied as it is: both cameras then follow the same node.
void Camera::CopyCameraFields(const Camera& o)
{
    // std::copy must not write into its own source range, which self-assignment would make it do.
    if (this == &o)
        return;
    m_targetNode = o.m_targetNode;
    m_targetPoint = o.m_targetPoint;
    m_targetPointSet = o.m_targetPointSet;
    m_lockedHeight = o.m_lockedHeight;
    m_heightLock = o.m_heightLock;
    m_heightCaptured = o.m_heightCaptured;
    std::copy(o.m_frustumPlanes, o.m_frustumPlanes + 6, m_frustumPlanes);
    m_mirror = o.m_mirror;
    m_orthographic = o.m_orthographic;
    m_mirrorScale = o.m_mirrorScale;
    m_mirrorReflection = o.m_mirrorReflection;
    m_projection = o.m_projection;
    m_view = o.m_view;
    m_upAxis = o.m_upAxis;
    m_rightAxis = o.m_rightAxis;
    m_fieldOfView = o.m_fieldOfView;
    m_blendLength = o.m_blendLength;
    m_blendTimer = o.m_blendTimer;
    m_blendTarget = o.m_blendTarget;
    m_blendStart = o.m_blendStart;
    m_near = o.m_near;
    m_far = o.m_far;
    m_aspectRatio = o.m_aspectRatio;
    m_swapYZ = o.m_swapYZ;
    m_cursorHeld = o.m_cursorHeld;
    m_heldCursorX = o.m_heldCursorX;
    m_heldCursorY = o.m_heldCursorY;
    m_horizontal43Rule = o.m_horizontal43Rule;
    m_orthoWidth = o.m_orthoWidth;
    m_orthoHeight = o.m_orthoHeight;
}

// ---------------------------------------------------------------- projection

void Camera::UpdateProjection()
{
    float fieldOfView = m_fieldOfView;
    // Converts the 4:3 vertical angle so that the horizontal extent stays the same: 90 degrees at
    // 16:9 becomes 2 * atan(1 * 1.3333 / 1.7778), about 73.7 degrees. Only the local value
    // changes, so repeated rebuilds do not add up.
    if (m_horizontal43Rule)
        fieldOfView = 2.0f * std::atan2(std::tan(fieldOfView / 2.0f) * kDefaultAspectRatio, m_aspectRatio);
    if (m_orthographic)
        D3DXMatrixOrthoLH(&m_projection, m_orthoWidth, m_orthoHeight, m_near, m_far);
    else
        D3DXMatrixPerspectiveFovLH(&m_projection, fieldOfView, m_aspectRatio, m_near, m_far);
}

void Camera::SetFieldOfView(float fieldOfView)
{
    m_fieldOfView = fieldOfView;
    UpdateProjection();
}

void Camera::BlendFieldOfView(float fieldOfView, float length)
{
    if (length < kTinyLength)
    {
        SetFieldOfView(fieldOfView);
        return;
    }
    // Starting from the present angle lets a new blend take over from a running one without a
    // jump.
    m_blendStart = m_fieldOfView;
    m_blendTarget = fieldOfView;
    m_blendTimer.SetTime(length);
    m_blendLength = length;
}

void Camera::SetAspectRatio(float aspectRatio)
{
    m_aspectRatio = aspectRatio;
    UpdateProjection();
}

void Camera::SetDefaultNearPlane(float nearPlane)
{
    m_near = nearPlane;
    UpdateProjection();
}

void Camera::SetDefaultFarPlane(float farPlane)
{
    m_far = farPlane;
    UpdateProjection();
}

void Camera::SetOrthoSize(float width, float height)
{
    m_orthoWidth = width;
    m_orthoHeight = height;
    UpdateProjection();
}

void Camera::SetHorizontal43Rule(bool on)
{
    m_horizontal43Rule = on;
    UpdateProjection();
}

// ---------------------------------------------------------------- target and options

void Camera::SetTarget(Object* node)
{
    // The node is not owned and must stay alive while it is the target, since UpdateView asks it
    // for its position. Passing null also drops a target point, and the view follows the world
    // matrix again.
    m_targetNode = node;
    m_targetPointSet = false;
}

void Camera::SetTargetPoint(const D3DXVECTOR3& point)
{
    m_targetPoint = point;
    m_targetPointSet = true;
    m_targetNode = nullptr;
}

void Camera::ClearTarget()
{
    m_targetNode = nullptr;
    m_targetPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_targetPointSet = false;
}

const D3DXVECTOR3& Camera::GetTargetPosition()
{
    // Zero stands for "no target" and cannot be told apart from a target at the origin.
    static const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    if (m_targetNode)
        return *m_targetNode->GetPosition();
    return m_targetPointSet ? m_targetPoint : zero;
}

void Camera::EnableHeightLock()
{
    m_heightLock = true;
    // The height is taken at the next UpdateView, so calling this again locks to the height the
    // camera has by then.
    m_heightCaptured = false;
}

void Camera::SetMirrorPlane(const D3DXPLANE& plane)
{
    D3DXMatrixReflect(&m_mirrorReflection, &plane);
}

// ---------------------------------------------------------------- node operations

const D3DXVECTOR3* Camera::GetPosition()
{
    if (!m_swapYZ)
        return Object::GetPosition();
    static D3DXVECTOR3 swapped;
    swapped = D3DXVECTOR3(m_worldMatrix._41, m_worldMatrix._43, m_worldMatrix._42);
    return &swapped;
}

void Camera::SetPosition(const D3DXVECTOR3& p)
{
    // Writes the local translation, whereas a swapped GetPosition reads the world one. With the
    // swap on, (1, 2, 3) is stored as (1, 3, 2).
    m_localMatrix._41 = p.x;
    m_localMatrix._42 = m_swapYZ ? p.z : p.y;
    m_localMatrix._43 = m_swapYZ ? p.y : p.z;
    UpdateHierarchy();
}

void Camera::BlendStep()
{
    if (!(m_blendLength > kTinyLength))
        return;
    const float t = static_cast<float>(m_blendTimer.GetTime());
    if (t > 0.0f)
    {
        // The ratio falls from 1 towards 0, and s is the weight of the starting angle: s = 0.25
        // between 1.0 and 2.0 gives 1.75.
        const float s = CosineBlend(t / m_blendLength);
        m_fieldOfView = (1.0f - s) * m_blendTarget + s * m_blendStart;
    }
    else
    {
        // Ends exactly on the target; the zero length makes later calls return at the top.
        m_fieldOfView = m_blendTarget;
        m_blendLength = 0.0f;
    }
    UpdateProjection();
}

void Camera::UpdateView()
{
    BlendStep();
    if (m_heightLock)
    {
        // Changes the world matrix itself before the view is built from it, so the view and the
        // reported position both use the locked height.
        if (m_heightCaptured)
            m_worldMatrix._43 = m_lockedHeight;
        else
        {
            m_lockedHeight = m_worldMatrix._43;
            m_heightCaptured = true;
        }
    }
    // The camera looks along its negative z axis, but a left-handed view looks along positive z.
    // Negating the third row of a copy reconciles the two and leaves the world matrix untouched.
    D3DXMATRIX flipped = m_worldMatrix;
    flipped._31 = -flipped._31;
    flipped._32 = -flipped._32;
    flipped._33 = -flipped._33;
    flipped._34 = -flipped._34;
    D3DXMatrixInverse(&m_view, nullptr, &flipped);

    const D3DXVECTOR3* target = nullptr;
    if (m_targetNode)
        target = m_targetNode->GetPosition();
    else if (m_targetPointSet)
        target = &m_targetPoint;
    if (target)
    {
        // The look-at works in a frame with x and y exchanged, and the
        // result's first two columns are exchanged back.
        const D3DXVECTOR3 eye(m_worldMatrix._42, m_worldMatrix._41, m_worldMatrix._43);
        const D3DXVECTOR3 at(target->y, target->x, target->z);
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXMatrixLookAtLH(&m_view, &eye, &at, &up);
        // The translation row needs no exchange: it holds dot products of the axes with the eye,
        // which do not change when both have x and y swapped.
        std::swap(m_view._11, m_view._21);
        std::swap(m_view._12, m_view._22);
        std::swap(m_view._13, m_view._23);
    }
    // With row vectors the world is reflected first, then viewed, then flipped in y.
    if (m_mirror)
        m_view = m_mirrorReflection * m_view * m_mirrorScale;

    // The view's columns are the camera axes in world space, taken after mirroring and normalised
    // to remove any scale.
    D3DXVECTOR3 up(m_view._12, m_view._22, m_view._32);
    D3DXVECTOR3 right(m_view._11, m_view._21, m_view._31);
    D3DXVec3Normalize(&m_upAxis, &up);
    D3DXVec3Normalize(&m_rightAxis, &right);
}

const D3DXPLANE* Camera::UpdateFrustumPlanes()
{
    FrustumPlaneArray planes;
    // The combined matrix yields planes in world space. It uses the stored matrices, so UpdateView
    // has to run first if the camera has moved.
    ExtractFrustumPlanes(m_view * m_projection, planes);
    std::copy(planes.begin(), planes.end(), m_frustumPlanes);
    return m_frustumPlanes;
}

void Camera::Apply()
{
    g_currentCamera = this;
    // Must precede both transforms, because a running blend rebuilds the projection as well as the
    // view.
    UpdateView();
    CRenderStateManager* manager = CRenderStateManager::Instance();
    manager->SetTransformIfChanged(D3DTS_VIEW, &m_view);
    manager->SetTransformIfChanged(D3DTS_PROJECTION, &m_projection);
    UpdateFrustumPlanes();
    std::copy(m_frustumPlanes, m_frustumPlanes + 6, CurrentFrustumPlanes.begin());
}

// ---------------------------------------------------------------- queries

D3DXVECTOR3 Camera::GetViewDirection()
{
    // Asking for the direction is not passive: it advances a blend and may capture the locked
    // height.
    UpdateView();
    return D3DXVECTOR3(m_view._13, m_view._23, m_view._33);
}

D3DXVECTOR3 Camera::GetUpVector()
{
    UpdateView();
    if (m_swapYZ)
        return D3DXVECTOR3(m_upAxis.x, m_upAxis.z, m_upAxis.y);
    return m_upAxis;
}

bool Camera::GetWorldAngles(float* x, float* y, float* z) const
{
    const D3DXMATRIX& w = m_worldMatrix;
    // Assumes a world matrix without scale, so that _13 is the sine of the y angle: 0.5 gives 30
    // degrees.
    if (w._13 > -1.0f && w._13 < 1.0f)
    {
        *x = std::atan2(-w._23, w._33);
        *y = std::asin(w._13);
        *z = std::atan2(-w._12, w._11);
        return true;
    }
    // At plus or minus 90 degrees the x and z turns share one axis and only their combination is
    // known. It is all given to x, and false tells the caller that the split is not unique.
    const float sign = w._13 <= -1.0f ? -1.0f : 1.0f;
    *x = sign * std::atan2(w._21, w._22);
    *y = sign * 1.5707964f;
    *z = 0.0f;
    return false;
}

D3DXVECTOR3 Camera::GetPickDirection(float u, float v)
{
    D3DXMATRIX m = m_view * m_projection;
    D3DXMatrixInverse(&m, nullptr, &m);
    // Maps the viewport to clip space with y upwards: (0.25, 0.25) becomes (-0.5, 0.5). In a
    // perspective view a depth of -100 falls just in front of the eye, at about 0.1 for a near
    // plane of 10, so the direction points forwards.
    const D3DXVECTOR3 screen(2.0f * u - 1.0f, 1.0f - 2.0f * v, -100.0f);
    D3DXVECTOR3 point;
    D3DXVec3TransformCoord(&point, &screen, &m);
    D3DXVECTOR3 direction = point - *GetPosition();
    D3DXVec3Normalize(&direction, &direction);
    return direction;
}

Camera* Camera::GetCurrent()
{
    return g_currentCamera;
}

const D3DXPLANE* Camera::GetFrustumPlanes()
{
    return CurrentFrustumPlanes.data();
}

void Camera::ClearCurrent(const Camera* camera)
{
    // Destroying a camera that is not current leaves the current one in place. The published
    // planes keep their last values either way.
    if (g_currentCamera == camera)
        g_currentCamera = nullptr;
}
