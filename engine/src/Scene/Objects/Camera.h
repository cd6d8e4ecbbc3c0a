#pragma once

#include "Scene/Objects/Object.h"

namespace ScenePack
{
class Camera;
}

class Camera;

// The cameras that the scene's render pass publishes before it walks the
// hierarchy (the camera applied last, Camera::GetCurrent, is published by
// Camera::Apply after the walk). Null until the scene publishes one.
struct CurrentCameraPointers
{
    Camera* billboard = nullptr;      // billboards turn toward it
    Camera* noiseModifier = nullptr;  // distance fade of the vertex-noise modifier

    static CurrentCameraPointers& Instance();
};

// The scene node that turns the scene into a view and a projection. It looks
// along the negative z axis of its world matrix (or at a target), and
// publishes itself and its six frustum planes when applied.
//
// Main thread only; the current camera and the plane array are process-wide.
class Camera : public Object
{
public:
    static constexpr float kDefaultFieldOfView = 1.5707964f;
    static constexpr float kDefaultAspectRatio = 1.3333334f;

    explicit Camera(const std::string& name);
    // View volume recovered from the pack's projection matrix.
    explicit Camera(const ScenePack::Camera& message);
    Camera(const Camera& source, const std::string& name);
    Camera& operator=(const Camera& other);
    ~Camera() override;

    ObjectType GetType() const override { return ObjectTypeCamera; }
    // The world position; with swap y/z its y and z exchanged (one shared
    // vector, overwritten by the next such call).
    const D3DXVECTOR3* GetPosition() override;

    // Makes this the current camera, updates the view, sends view and
    // projection to the device and publishes the frustum planes.
    virtual void Apply();
    virtual void SetPosition(const D3DXVECTOR3& position);
    // Field-of-view blend, height lock, view from the world matrix or the
    // target, mirror, and the up and right axes.
    virtual void UpdateView();

    // ---- Projection ------------------------------------------------------

    void UpdateProjection();
    void SetFieldOfView(float fieldOfView);
    float GetFieldOfView() const { return m_fieldOfView; }
    // Cosine-eased change of the field of view over `length` seconds.
    void BlendFieldOfView(float fieldOfView, float length);
    void SetAspectRatio(float aspectRatio);
    float GetAspectRatio() const { return m_aspectRatio; }
    void SetDefaultNearPlane(float nearPlane = 100.0f);
    void SetDefaultFarPlane(float farPlane = 260000.0f);
    float GetNearPlane() const { return m_near; }
    float GetFarPlane() const { return m_far; }
    void SetOrthoSize(float width, float height);
    float GetOrthoWidth() const { return m_orthoWidth; }
    float GetOrthoHeight() const { return m_orthoHeight; }
    bool IsOrthographic() const { return m_orthographic; }
    // Keeps the horizontal extent of the field of view that a 4:3 screen
    // would show.
    void SetHorizontal43Rule(bool on);

    // ---- Target, lock and options -------------------------------------------

    void SetTarget(Object* node);
    void SetTargetPoint(const D3DXVECTOR3& point);
    void ClearTarget();
    Object* GetTarget() const { return m_targetNode; }
    const D3DXVECTOR3& GetTargetPosition();
    void EnableHeightLock();
    void DisableHeightLock() { m_heightLock = false; }
    void SetSwapYZ(bool on) { m_swapYZ = on; }
    bool GetSwapYZ() const { return m_swapYZ; }
    void SetMirrorPlane(const D3DXPLANE& plane);

    // ---- Queries ---------------------------------------------------------------

    const D3DXPLANE* UpdateFrustumPlanes();
    const D3DXPLANE* GetPlanes() const { return m_frustumPlanes; }
    D3DXVECTOR3 GetViewDirection();
    D3DXVECTOR3 GetUpVector();
    const D3DXVECTOR3& GetRightVector() const { return m_rightAxis; }
    bool GetWorldAngles(float* x, float* y, float* z) const;
    // The world direction through the viewport point (0..1 from left and top).
    D3DXVECTOR3 GetPickDirection(float u, float v);
    const D3DXMATRIX& GetProjectionMatrix() const { return m_projection; }
    const D3DXMATRIX& GetViewMatrix() const { return m_view; }

    // The camera applied last (null before any).
    static Camera* GetCurrent();
    // Its six planes, left, right, top, bottom, near, far (unnormalised):
    // the scene's CurrentFrustumPlanes.
    static const D3DXPLANE* GetFrustumPlanes();
    // Forgets the current camera (for a scene that deletes it).
    static void ClearCurrent(const Camera* camera);

protected:
    void CopyCameraFields(const Camera& other);

    Object* m_targetNode = nullptr;
    D3DXVECTOR3 m_targetPoint{0.0f, 0.0f, 0.0f};
    bool m_targetPointSet = false;
    float m_lockedHeight = 0.0f;
    bool m_heightLock = false;
    bool m_heightCaptured = false;
    D3DXPLANE m_frustumPlanes[6];
    bool m_mirror = false;
    bool m_orthographic = false;
    D3DXMATRIX m_mirrorScale;
    D3DXMATRIX m_mirrorReflection;
    D3DXMATRIX m_projection;
    D3DXMATRIX m_view;
    D3DXVECTOR3 m_upAxis{0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 m_rightAxis{1.0f, 0.0f, 0.0f};
    float m_fieldOfView = kDefaultFieldOfView;
    float m_blendLength = 0.0f;
    CLocalTimer m_blendTimer;
    float m_blendTarget = 0.0f;
    float m_blendStart = 0.0f;
    float m_near = 10.0f;
    float m_far = 10000.0f;
    float m_aspectRatio = kDefaultAspectRatio;
    bool m_swapYZ = false;
    bool m_cursorHeld = false;
    int32_t m_heldCursorX = 0;
    int32_t m_heldCursorY = 0;
    bool m_horizontal43Rule = false;
    float m_orthoWidth = 1.0f;
    float m_orthoHeight = 1.0f;

    // The step of a running field-of-view blend (first step of every view
    // update, the user-steered cameras' included).
    void BlendStep();

private:
    void InitCamera();
};
