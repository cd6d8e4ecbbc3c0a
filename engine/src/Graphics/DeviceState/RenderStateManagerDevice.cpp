/*
 * Keeps copies of the transforms, lights and user clip plane, forwards them to the Direct3D 9
 * device, and takes registered objects through a device reset. Transforms are stored as the caller
 * gave them, while the projection may be altered on its way to the device. A new view, projection
 * or plane marks the clip-space plane stale, and it is recomputed when next needed. Which form of
 * the plane the device gets depends on whether a vertex shader is bound.
 */
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Graphics/DeviceState/DeviceObject.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kEpsilon = FLT_EPSILON;  // 1.1920929e-07
constexpr DWORD kResetRetryDelayMs = 500;

// Maps a transform type to an index from 0 to 14, so the arrays indexed with it need at least 15
// entries. D3DTS_TEXTURE3, for example, gives 7 + 3 = 10.
std::size_t TransformSlotIndex(D3DTRANSFORMSTATETYPE type)
{
    switch (static_cast<DWORD>(type))
    {
    case D3DTS_VIEW:
        return 1;
    case 256:  // D3DTS_WORLD
        return 2;
    case D3DTS_PROJECTION:
        return 3;
    case 257:  // D3DTS_WORLD1
        return 4;
    case 258:  // D3DTS_WORLD2
        return 5;
    case 259:  // D3DTS_WORLD3
        return 6;
    default:
        break;
    }
    if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
        return 7 + (type - D3DTS_TEXTURE0);
    return 0;  // shared by every other type
}

// Whether the matrix is a left-handed perspective projection whose field of
// view, aspect and planes can be read back; an orthographic or degenerate one
// would give divisions by zero.
bool IsPerspective(const D3DMATRIX& m)
{
    // These tests guard the divisions in OffsetProjection: it divides by _33, 1 - _33, _11 and
    // _22. The _34 and _44 tests pick out a left-handed perspective matrix, whose w is the
    // view-space z.
    return std::fabs(m._33) > kEpsilon && std::fabs(m._34 - 1.0f) <= kEpsilon && std::fabs(m._44) <= kEpsilon &&
           std::fabs(1.0f - m._33) > kEpsilon && m._11 != 0.0f && m._22 != 0.0f;
}

// The projection a left-handed perspective matrix describes, with its near
// plane moved out by the relative offset.
D3DXMATRIX OffsetProjection(const D3DMATRIX& m, float offset)
{
    const float fovY = 2.0f * std::atan(1.0f / m._22);
    const float aspect = m._22 / m._11;
    // Inverts the terms _33 = zf / (zf - zn) and _43 = -zn * _33. For planes 1 and 5 the matrix
    // holds 1.25 and -1.25, so zf = -1.25 / -0.25 = 5 and zn = (1 - 0.8) * 5 = 1. An offset of 0.1
    // then moves the near plane to 1.1.
    const float zf = m._43 / (1.0f - m._33);
    const float zn = (1.0f - 1.0f / m._33) * zf;
    D3DXMATRIX result;
    D3DXMatrixPerspectiveFovLH(&result, fovY, aspect, zn * (1.0f + offset), zf);
    return result;
}
}  // namespace

// ---- Transforms ---------------------------------------------------------------

D3DMATRIX& CRenderStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type)
{
    return m_transforms[TransformSlotIndex(type)];
}

const D3DMATRIX& CRenderStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type) const
{
    return m_transforms[TransformSlotIndex(type)];
}

const D3DMATRIX* CRenderStateManager::GetTransform(D3DTRANSFORMSTATETYPE type) const
{
    // Points into the stored array, so it shows later changes too. It is the caller's matrix,
    // without the projection depth offset.
    return &TransformSlot(type);
}

// What the device is given for the caller's matrix.
D3DMATRIX CRenderStateManager::DeviceMatrix(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix) const
{
    // A zero or negative offset leaves the projection as it is.
    if (type == D3DTS_PROJECTION && m_fProjectionDepthOffset > kEpsilon && IsPerspective(matrix))
        return OffsetProjection(matrix, m_fProjectionDepthOffset);
    return matrix;
}

void CRenderStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    if (!matrix)
    {
        LogPrintf(GetMainLog(), "Error: CRenderStateManager::SetTransform: no matrix\n");
        return;
    }
    D3DMATRIX& slot = TransformSlot(type);
    // Stored even without a device, and before the offset is applied: storing the altered matrix
    // would add the offset again on the next resend.
    slot = *matrix;
    if (m_device)
    {
        const D3DMATRIX sent = DeviceMatrix(type, slot);
        m_bindings.transforms[TransformSlotIndex(type)].Record(sent, SUCCEEDED(m_device->SetTransform(type, &sent)));
    }
    // UpdateClipSpacePlane is built from these two matrices alone, so other types leave the plane
    // valid.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_clipSpacePlaneStale = true;
}

void CRenderStateManager::SetTransformIfChanged(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    // Skipping needs two matches: the stored matrix must equal the new one, and the device must
    // hold what DeviceMatrix makes of it now. A null matrix falls through to SetTransform, which
    // logs it.
    const std::size_t index = TransformSlotIndex(type);
    // The common slot cannot tell which of its types the device got last.
    if (matrix && m_device && index != 0 && std::memcmp(&TransformSlot(type), matrix, sizeof *matrix) == 0 &&
        m_bindings.transforms[index].Holds(DeviceMatrix(type, *matrix)))
        return;
    SetTransform(type, matrix);
}

void CRenderStateManager::SetProjectionDepthOffset(float offset)
{
    if (std::fabs(offset - m_fProjectionDepthOffset) <= kEpsilon)
        return;
    // Set before the resend, because DeviceMatrix reads it. The caller's projection is unchanged,
    // but the matrix derived from it is not.
    m_fProjectionDepthOffset = offset;
    const D3DMATRIX projection = TransformSlot(D3DTS_PROJECTION);
    SetTransform(D3DTS_PROJECTION, &projection);
}

// ---- Lights -------------------------------------------------------------------

bool CRenderStateManager::IsValidLight(DWORD index, const char* operation) const
{
    if (index < kLightCount)
        return true;
    LogPrintf(GetMainLog(), "Error: CRenderStateManager::%s: light %u out of range\n", operation,
              static_cast<unsigned>(index));
    return false;
}

HRESULT CRenderStateManager::LightEnable(DWORD index, BOOL enable)
{
    if (!IsValidLight(index, "LightEnable"))
        return D3DERR_INVALIDCALL;
    // Any non-zero BOOL means on: the count follows the light's state, not
    // the caller's spelling of TRUE.
    const BOOL wanted = enable ? TRUE : FALSE;
    LightRecord& record = m_lights[index];
    // Already in the wanted state, so this succeeds even without a device. Enabling a light with
    // TRUE and then with 5 counts it once.
    if (record.enabled == wanted)
        return S_OK;
    if (!m_device)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_device->LightEnable(index, wanted);
    // Record and count change only after the device accepts, which keeps m_enabledLightCount equal
    // to the number of records marked enabled.
    if (FAILED(result))
        return result;
    record.enabled = wanted;
    m_enabledLightCount += wanted ? 1 : -1;
    return result;
}

HRESULT CRenderStateManager::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (!IsValidLight(index, "SetLight") || !light)
        return D3DERR_INVALIDCALL;
    if (!m_device)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_device->SetLight(index, light);
    if (SUCCEEDED(result))
        m_lights[index].light = *light;
    return result;
}

HRESULT CRenderStateManager::GetLight(DWORD index, D3DLIGHT9* light) const
{
    if (!IsValidLight(index, "GetLight") || !light)
        return D3DERR_INVALIDCALL;
    *light = m_lights[index].light;
    // The light has been written by now in either case; E_FAIL here means the light is off, not
    // that the output is unset.
    return m_lights[index].enabled ? S_OK : E_FAIL;
}

bool CRenderStateManager::IsLightEnabled(DWORD index) const
{
    return index < kLightCount && m_lights[index].enabled != FALSE;
}

// ---- Clip plane ---------------------------------------------------------------

HRESULT CRenderStateManager::SetClipPlane(DWORD index, const float* plane)
{
    if (!plane)
        return D3DERR_INVALIDCALL;
    // Reads four floats, and keeps them even when there is no device and the call returns
    // D3DERR_INVALIDCALL.
    std::copy(plane, plane + 4, m_worldPlane.begin());
    m_clipSpacePlaneStale = true;
    return m_device ? m_device->SetClipPlane(index, plane) : D3DERR_INVALIDCALL;
}

bool CRenderStateManager::UpdateClipSpacePlane()
{
    // The result tells whether the plane was recomputed, not whether it is valid.
    if (!m_clipSpacePlaneStale)
        return false;
    m_clipSpacePlane = m_worldPlane;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, reinterpret_cast<const D3DXMATRIX*>(&TransformSlot(D3DTS_VIEW)),
                       reinterpret_cast<const D3DXMATRIX*>(&TransformSlot(D3DTS_PROJECTION)));
    if (D3DXMatrixInverse(&m, nullptr, &m))
    {
        // Planes transform by the inverse transpose of the matrix that moves points. If view x
        // projection merely doubles x, the plane (1, 0, 0, -3), which is x = 3, becomes (0.5, 0,
        // 0, -3), which is x = 6.
        D3DXMatrixTranspose(&m, &m);
        const D3DXPLANE world(m_worldPlane.data());
        D3DXPLANE clipSpace;
        D3DXPlaneTransform(&clipSpace, &world, &m);
        m_clipSpacePlane = {clipSpace.a, clipSpace.b, clipSpace.c, clipSpace.d};
    }
    else
    {
        // A singular view-projection has no clip space to speak of; keep the
        // world plane rather than sending garbage.
        LogPrintf(GetMainLog(), "Error: CRenderStateManager: view x projection cannot be inverted\n");
    }
    // Cleared on failure too, so a singular matrix is logged once and not again until a transform
    // or the plane is set.
    m_clipSpacePlaneStale = false;
    return true;
}

void CRenderStateManager::SendClipPlane(const std::array<float, 4>& plane)
{
    if (m_device)
        m_device->SetClipPlane(0, plane.data());
}

bool CRenderStateManager::IsClipPlaneEnabled() const
{
    // The state is a bit mask with one bit per plane; bit 0 is plane 0, the one SendClipPlane
    // sets.
    return (m_renderStates[D3DRS_CLIPPLANEENABLE] & 1) != 0;
}

void CRenderStateManager::ApplyClipSpacePlane()
{
    if (!IsClipPlaneEnabled())
        return;
    UpdateClipSpacePlane();
    SendClipPlane(m_clipSpacePlane);
    m_worldPlaneOnDevice = false;
}

void CRenderStateManager::ApplyWorldClipPlane()
{
    if (!IsClipPlaneEnabled())
        return;
    SendClipPlane(m_worldPlane);
    m_worldPlaneOnDevice = true;
}

bool CRenderStateManager::UpdateClipPlane()
{
    if (!IsClipPlaneEnabled() || !m_device)
        return false;
    // Direct3D 9 reads clip planes in clip space when a vertex shader is bound and in world space
    // for the fixed pipeline, so the device is asked which applies.
    IDirect3DVertexShader9* shader = nullptr;
    m_device->GetVertexShader(&shader);
    if (shader)
    {
        // GetVertexShader added a reference; the pointer serves only as a test, so it is given
        // back at once.
        shader->Release();
        // Read before the flag is cleared below. The method returns true only when the world plane
        // was last marked as on the device and the clip-space one replaces it.
        const bool switched = m_worldPlaneOnDevice;
        UpdateClipSpacePlane();
        SendClipPlane(m_clipSpacePlane);
        m_worldPlaneOnDevice = false;
        return switched;
    }
    SendClipPlane(m_worldPlane);
    m_worldPlaneOnDevice = true;
    return false;
}

// ---- Device, objects and reset ------------------------------------------------

const D3DCAPS9* CRenderStateManager::GetDeviceCaps()
{
    // One static copy shared by all callers: a later call overwrites it, and without a device it
    // keeps the last values, or zeros at first.
    static D3DCAPS9 caps{};
    if (m_device)
        m_device->GetDeviceCaps(&caps);
    return &caps;
}

void CRenderStateManager::RegisterDeviceObject(CDeviceObject* object)
{
    // Stored as a raw pointer that is not deleted here, so an object must unregister before it is
    // destroyed. Registering twice means two OnLostDevice calls, while one unregister removes both
    // entries.
    if (object)
        m_deviceObjects.push_back(object);
}

void CRenderStateManager::UnregisterDeviceObject(CDeviceObject* object)
{
    m_deviceObjects.erase(std::remove(m_deviceObjects.begin(), m_deviceObjects.end(), object),
                          m_deviceObjects.end());
}

void CRenderStateManager::ReleaseDeviceObjects()
{
    // By index: an object may unregister others while it lets go.
    for (std::size_t i = 0; i < m_deviceObjects.size(); ++i)
        m_deviceObjects[i]->OnLostDevice();
}

bool CRenderStateManager::ResetDevice(D3DPRESENT_PARAMETERS* presentParameters)
{
    // Has to come before Reset, which fails while default-pool resources are still alive.
    ReleaseDeviceObjects();
    if (!m_device)
    {
        LogPrintf(GetMainLog(), "Error: CRenderStateManager::ResetDevice called without a device\n");
        return false;
    }
    const HRESULT result = m_device->Reset(presentParameters);
    if (FAILED(result))
    {
        LogPrintf(GetMainLog(), "FAILED to reset device: %s\n", GetDXErrorName(result));
        // The pause keeps a caller that retries after false from spinning while the device is
        // still lost. An installed sleep function replaces the system one.
        if (m_sleep)
            m_sleep(kResetRetryDelayMs);
        else
            ::Sleep(kResetRetryDelayMs);
        return false;
    }
    // Reset puts device states back to their defaults, so the same pointer goes through SetDevice
    // again.
    SetDevice(m_device);
    return true;
}

void CRenderStateManager::SetSleepFunction(SleepFunction sleep)
{
    m_sleep = sleep;
}
