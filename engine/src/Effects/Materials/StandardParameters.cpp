// Standard effect parameters: the engine-supplied values that effect files
// name by fixed variable names (matrices, eye, fog, ambient, lights, time),
// bound once per technique selection and refreshed before every pass; and the
// process-wide normalization cube map.
//
// Index of this file:
//   Parameter names
//   Matrices
//   The normalization cube map
//   Binding
//   Refresh
//   Single-variable setters
#include "Effects/Materials/MaterialEffect.h"

#include "Graphics/DeviceState/PublishedCameras.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ShaderLights.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// ---- Parameter names -------------------------------------------------------------------------------

namespace
{
// Connects the variable names an effect declares with the device and material state that supplies
// their values. BindStandardParameters matches the name table with a technique and records a
// variable and an id for each name in use; UpdateStandardParameters walks those records and
// switches on the id, sending light ids on to UpdateLightParameter. Array variables are filled
// from the manager's active light list, while single ones take the first enabled device slot or
// the light of a given index. The normalization cube map is made on first use and shared by the
// whole process, so binding must come before refreshing, but the cube needs no setup.
enum StandardParameterId : int
{
    WorldViewProjectionMatrix = 0,
    ViewProjectionMatrix = 1,
    WorldViewMatrix = 2,
    WorldMatrix = 3,
    InverseWorldMatrix = 4,
    EyePosition = 5,
    TextureFactor = 6,
    InverseTransposeWorldMatrix = 7,
    NormalizationCubeMap = 8,
    LightPosition = 9,
    LightRangeValues = 10,
    LightMaterialAmbient = 11,
    LightMaterialDiffuse = 12,
    LightMaterialSpecular = 13,
    MaterialDiffuse = 14,
    EnvironmentType = 15,
    InverseTransposeWorldViewMatrix = 16,
    SpecularType = 17,
    InverseTransposeViewMatrix = 18,
    FogColor = 20,
    FogDensity = 21,
    FogLinearParameters = 22,
    Ambient = 23,
    AmbientColor = 24,
    LightRange = 25,
    LightDirection = 26,
    ShaderLightParameters = 27,
    Time = 28,
    ProjectionMatrix = 29,
    ViewMatrix = 30,
    DepthBias = 31,
    ClipPlane = 32,
    FogParams = 33,
};

struct NamedParameter
{
    const char* name;
    int id;
};

// Matching is by exact name. A new parameter needs an id, a row here and a case in
// UpdateStandardParameters, and a per-light one also a case in UpdateLightParameter; an id without
// a case is silently ignored.
constexpr NamedParameter kStandardParameters[] = {
    {"WorldViewProjectionMatrix", WorldViewProjectionMatrix},
    {"ViewProjectionMatrix", ViewProjectionMatrix},
    {"WorldViewMatrix", WorldViewMatrix},
    {"WorldMatrix", WorldMatrix},
    {"InverseWorldMatrix", InverseWorldMatrix},
    {"EyePosition", EyePosition},
    {"TextureFactor", TextureFactor},
    {"InverseTransposeWorldMatrix", InverseTransposeWorldMatrix},
    {"NormalizationCubeMap", NormalizationCubeMap},
    {"LightPosition", LightPosition},
    {"LightRangeValues", LightRangeValues},
    {"LightMaterialAmbient", LightMaterialAmbient},
    {"LightMaterialDiffuse", LightMaterialDiffuse},
    {"LightMaterialSpecular", LightMaterialSpecular},
    {"MaterialDiffuse", MaterialDiffuse},
    {"EnvironmentType", EnvironmentType},
    {"InverseTransposeWorldViewMatrix", InverseTransposeWorldViewMatrix},
    {"SpecularType", SpecularType},
    {"InverseTransposeViewMatrix", InverseTransposeViewMatrix},
    {"FogColor", FogColor},
    {"FogDensity", FogDensity},
    {"FogLinearParameters", FogLinearParameters},
    {"Ambient", Ambient},
    {"AmbientColor", AmbientColor},
    {"LightRange", LightRange},
    {"LightDirection", LightDirection},
    {"ShaderLightParameters", ShaderLightParameters},
    {"Time", Time},
    {"ProjectionMatrix", ProjectionMatrix},
    {"ViewMatrix", ViewMatrix},
    {"DepthBias", DepthBias},
    {"ClipPlane", ClipPlane},
    {"FogParams", FogParams},
};

// Scales a colour byte to the range 0 to 1; 255 comes out as 1 within float precision.
constexpr float kByteToUnit = 0.003921569f;

// ---- Matrices --------------------------------------------------------------------------------------

D3DXMATRIX Cached(const CRenderStateManager& manager, D3DTRANSFORMSTATETYPE type)
{
    // Reads the transform held by the manager and returns a copy, so callers can multiply it
    // without touching the manager's matrix.
    return D3DXMATRIX(reinterpret_cast<const float*>(manager.GetTransform(type)));
}

// D3DX matrices are laid out by rows for row vectors, while shaders by default expect constants
// packed by columns, so callers transpose before SetMatrix.
D3DXMATRIX Transposed(const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

// A singular matrix, such as a world matrix that scales one axis to 0, has no inverse;
// D3DXMatrixInverse then returns null and the identity is used.
D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m))
        D3DXMatrixIdentity(&inverse);
    return inverse;
}

// The packed colour has alpha in its top byte, but the vector wants it last: 0x80FF0000 becomes
// about (1, 0, 0, 0.5).
void WriteColour(EffectVariable& variable, DWORD argb)
{
    variable.SetVector(static_cast<float>(argb >> 16 & 0xFF) * kByteToUnit,
                       static_cast<float>(argb >> 8 & 0xFF) * kByteToUnit, static_cast<float>(argb & 0xFF) * kByteToUnit,
                       static_cast<float>(argb >> 24 & 0xFF) * kByteToUnit);
}

// Queried from the device on each call; without a device all colours are zero.
D3DMATERIAL9 DeviceMaterial(const CRenderStateManager& manager)
{
    D3DMATERIAL9 material{};
    if (IDirect3DDevice9* device = manager.GetDevice())
        device->GetMaterial(&material);
    return material;
}

// The active light of that number, when the list has one.
bool ActiveLight(const CActiveLights* lights, int index, ShaderLight& out)
{
    // The negative test must come before the cast, which would turn -1 into a huge index. On
    // false, out is untouched and callers leave their variable as it was.
    if (!lights || index < 0 || static_cast<UINT>(index) >= lights->GetActiveLightCount())
        return false;
    out = lights->GetActiveShaderLight(static_cast<UINT>(index));
    return true;
}

// Attenuations and 0.04 / linear attenuation, divided in double precision.
MaterialEffect::Float4 RangeValues(const D3DLIGHT9& l)
{
    // A linear attenuation of 0.2 gives 0.04 / 0.2 = 0.2 in the fourth component.
    return {l.Attenuation0, l.Attenuation1, l.Attenuation2,
            static_cast<float>(0.04 / static_cast<double>(l.Attenuation1))};
}

// Precomputes the terms of a falloff so the shader need not divide. Range 100 and smoothing 20
// give (-0.01, -0.05, 6, 0.1667), as 100 / 20 + 1 = 6.
MaterialEffect::Float4 ShaderLightValues(const ShaderLight& light)
{
    const float r = light.range;
    const float s = light.attenuationSmooth;
    return {-1.0f / r, -1.0f / s, r / s + 1.0f, 1.0f / (r / s + 1.0f)};
}

// ---- The normalization cube map ----------------------------------------------------------------------

struct CubeMapState
{
    IDirect3DCubeTexture9* cube = nullptr;
    // Remembers a failure, so that GetNormalizationCubeMap does not try again at every refresh.
    bool failed = false;
};

CubeMapState& NormalizationCube()
{
    static CubeMapState state;
    return state;
}

// Maps -1..1 onto 0..255 with rounding: -1 gives 0, 0 gives 128 and 1 gives 255. The clamps catch
// values that rounding has pushed slightly past the ends.
BYTE UnitToByte(float n)
{
    const float value = n * 0.5f + 0.5f;
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<BYTE>(value * 255.0f + 0.5f);
}

// Follows Direct3D's cube face layout, where s runs to the right and t downwards, which is why t
// is negated on the four side faces. The result is not of unit length; the caller normalizes it.
D3DXVECTOR3 FaceDirection(DWORD face, float s, float t)
{
    switch (face)
    {
    case D3DCUBEMAP_FACE_POSITIVE_X:
        return {1.0f, -t, -s};
    case D3DCUBEMAP_FACE_NEGATIVE_X:
        return {-1.0f, -t, s};
    case D3DCUBEMAP_FACE_POSITIVE_Y:
        return {s, 1.0f, t};
    case D3DCUBEMAP_FACE_NEGATIVE_Y:
        return {s, -1.0f, -t};
    case D3DCUBEMAP_FACE_POSITIVE_Z:
        return {s, -t, 1.0f};
    default:
        return {-s, -t, -1.0f};
    }
}

constexpr UINT kCubeEdge = 256;
}  // namespace

// Returns the enabled light with the lowest slot number. On false the light is untouched, so a
// caller that uses it anyway must have zeroed it first.
bool FindFirstEnabledDeviceLight(const CRenderStateManager& manager, D3DLIGHT9& light)
{
    for (DWORD slot = 0; slot < CRenderStateManager::kLightCount; ++slot)
        if (manager.IsLightEnabled(slot))
        {
            manager.GetLight(slot, &light);
            return true;
        }
    return false;
}

// Makes the cube texture; false (and the failure remembered) when it cannot.
bool CreateNormalizationCubeMap()
{
    CubeMapState& state = NormalizationCube();
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    IDirect3DCubeTexture9* cube = nullptr;
    // A missing device is turned into an error code so that it takes the same path as a failed
    // creation. The managed pool lets the texture survive a device reset, so it need not be filled
    // again.
    const HRESULT result = device ? device->CreateCubeTexture(kCubeEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                              &cube, nullptr)
                                  : D3DERR_INVALIDCALL;
    if (FAILED(result) || !cube)
    {
        LogPrintf(GetMainLog(), "Failed to create normalization cube map: %s\n", GetDXErrorName(result));
        state.failed = true;
        return false;
    }
    state.cube = cube;
    // Reports the texture's size to the manager's memory count.
    manager->AddRenderTargetBytes(CRenderStateManager::GetCubeTextureMemorySize(cube));
    return true;
}

// Writes each texel's direction from the cube's centre as a colour.
bool FillNormalizationCubeMap()
{
    CubeMapState& state = NormalizationCube();
    // Nothing to fill: creation has failed and has already recorded that, so this is not reported
    // as a second failure.
    if (!state.cube)
        return true;
    for (DWORD face = 0; face < 6; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(state.cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface)) || !surface)
        {
            // The cube itself is kept after a failed fill; the flag is what stops
            // UpdateStandardParameters from assigning it.
            state.failed = true;
            return false;
        }
        D3DLOCKED_RECT locked{};
        const HRESULT result = surface->LockRect(&locked, nullptr, 0);
        if (FAILED(result))
        {
            LogPrintf(GetMainLog(), "Failed to lock normalization cube map face: %s\n", GetDXErrorName(result));
            // GetCubeMapSurface added a reference, which has to be given back on this path as
            // well.
            surface->Release();
            state.failed = true;
            return false;
        }
        for (UINT r = 0; r < kCubeEdge; ++r)
        {
            // Rows are located by the pitch the lock returned, since it may be larger than 256
            // texels of 4 bytes.
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(r) *
                                                                                          locked.Pitch);
            for (UINT c = 0; c < kCubeEdge; ++c)
            {
                // Column 0 gives -1, column 128 gives 0 and column 255 gives 0.9921875; t runs the
                // same way over the rows.
                const float s = static_cast<float>(c) / kCubeEdge * 2.0f - 1.0f;
                const float t = static_cast<float>(r) / kCubeEdge * 2.0f - 1.0f;
                D3DXVECTOR3 direction = FaceDirection(face, s, t);
                D3DXVec3Normalize(&direction, &direction);
                // x goes to red, y to green and z to blue. The middle of the positive X face,
                // direction (1, 0, 0), is stored as 0x00FF8080.
                row[c] = static_cast<DWORD>(UnitToByte(direction.x)) << 16 |
                         static_cast<DWORD>(UnitToByte(direction.y)) << 8 | UnitToByte(direction.z);
            }
        }
        surface->UnlockRect();
        surface->Release();
    }
    return true;
}

// Builds the cube on the first call and afterwards returns the stored pointer, null when creation
// failed. No reference is added for the caller.
IDirect3DCubeTexture9* MaterialEffect::GetNormalizationCubeMap()
{
    CubeMapState& state = NormalizationCube();
    if (!state.cube && !state.failed)
    {
        CreateNormalizationCubeMap();
        FillNormalizationCubeMap();
    }
    return state.cube;
}

void MaterialEffect::ReleaseNormalizationCubeMap()
{
    CubeMapState& state = NormalizationCube();
    if (state.cube)
        state.cube->Release();
    // Resetting the whole state also forgets a failure, so the next request tries to build the
    // cube again.
    state = CubeMapState();
}

// ---- Binding ------------------------------------------------------------------------------------------

void MaterialEffect::BindStandardParameters(Technique& technique)
{
    // Writing the ids again on every call is harmless, since the same name gets the same id.
    for (const NamedParameter& parameter : kStandardParameters)
        m_standardParameterIds[parameter.name] = parameter.id;
    // Only variables the technique uses are recorded, which spares the refresh needless work.
    // Records are added to those already in the list, so two techniques can be served by one
    // refresh.
    for (const auto& entry : m_standardParameterIds)
        if (technique.IsVariableUsed(entry.first))
            m_standardParameters.push_back({technique.GetVariable(entry.first), entry.second});
}

// ---- Refresh ------------------------------------------------------------------------------------------

void MaterialEffect::UpdateStandardParameters(int lightIndex)
{
    // The lightIndex argument matters only to the light ids; it counts within the active light
    // list and is not a device slot.
    CRenderStateManager& manager = *m_stateManager;
    for (StandardParameterBinding& binding : m_standardParameters)
    {
        EffectVariable& v = *binding.variable;
        switch (binding.id)
        {
        case WorldViewProjectionMatrix:
            // With row vectors the product reads from left to right: world first, then view, then
            // projection. The transpose comes last, over the whole product.
            v.SetMatrix(Transposed(Cached(manager, D3DTS_WORLD) * Cached(manager, D3DTS_VIEW) *
                                   Cached(manager, D3DTS_PROJECTION)));
            break;
        case ViewProjectionMatrix:
            v.SetMatrix(Transposed(Cached(manager, D3DTS_VIEW) * Cached(manager, D3DTS_PROJECTION)));
            break;
        case WorldViewMatrix:
            v.SetMatrix(Transposed(Cached(manager, D3DTS_WORLD) * Cached(manager, D3DTS_VIEW)));
            break;
        case WorldMatrix:
            v.SetMatrix(Transposed(Cached(manager, D3DTS_WORLD)));
            break;
        case InverseWorldMatrix:
            // Inverted first and then transposed for upload, like the other matrices.
            v.SetMatrix(Transposed(Inverse(Cached(manager, D3DTS_WORLD))));
            break;
        case EyePosition: {
            CPublishedCamera* camera = GetPublishedAppliedCamera();
            // Without an applied camera the eye is placed at the origin.
            const D3DXVECTOR3 eye = camera ? camera->GetPublishedPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
            v.SetVector(eye.x, eye.y, eye.z, 0.0f);
            break;
        }
        case TextureFactor: {
            // The alpha comes from the diffuse map if present, else from the projection map, else
            // from the diffuse alpha map. It fills the top byte with the colour left 0, so 128
            // gives 0x80000000.
            const DiffuseMap* map = &m_diffuseAlphaMap;
            if (IsMapPresent(SlotDiffuse))
                map = &m_diffuseMap;
            else if (IsMapPresent(SlotProjection))
                map = &m_projectionMap;
            v.SetDWORD(static_cast<DWORD>(map->GetAlpha()) << 24);
            break;
        }
        case InverseTransposeWorldMatrix:
            // No Transposed call is missing here: the inverse transpose, transposed once more for
            // upload, is the plain inverse. The other two inverse transpose cases rely on the same
            // identity.
            v.SetMatrix(Inverse(Cached(manager, D3DTS_WORLD)));
            break;
        case NormalizationCubeMap:
            // Once a failure is recorded, the variable is no longer written.
            if (!NormalizationCube().failed)
                v.SetTexture(GetNormalizationCubeMap());
            break;
        case LightPosition:
        case LightRangeValues:
        case LightMaterialAmbient:
        case LightMaterialDiffuse:
        case LightMaterialSpecular:
        case LightRange:
        case LightDirection:
        case ShaderLightParameters:
            UpdateLightParameter(binding, lightIndex);
            break;
        case MaterialDiffuse: {
            // The reference binds to a member of a temporary, which keeps the whole material alive
            // until the end of this case.
            const D3DCOLORVALUE& d = DeviceMaterial(manager).Diffuse;
            v.SetVector(d.r, d.g, d.b, d.a);
            break;
        }
        case EnvironmentType:
            SetEnvironmentType(v);
            break;
        case InverseTransposeWorldViewMatrix:
            v.SetMatrix(Inverse(Cached(manager, D3DTS_WORLD) * Cached(manager, D3DTS_VIEW)));
            break;
        case SpecularType:
            SetSpecularType(v);
            break;
        case InverseTransposeViewMatrix:
            v.SetMatrix(Inverse(Cached(manager, D3DTS_VIEW)));
            break;
        case FogColor:
            SetFogColor(v);
            break;
        case FogDensity:
            SetFogDensity(v);
            break;
        case FogLinearParameters:
            SetFogLinearParameters(v);
            break;
        case Ambient:
            SetAmbient(v);
            break;
        case AmbientColor:
            SetAmbientColor(v);
            break;
        case Time:
            SetTime(v);
            break;
        case ProjectionMatrix:
            SetProjectionMatrix(v);
            break;
        case ViewMatrix:
            SetViewMatrix(v);
            break;
        case DepthBias:
            SetDepthBias(v);
            break;
        case ClipPlane:
            SetClipPlane(v);
            break;
        case FogParams:
            SetFogParams(v);
            break;
        default:
            break;
        }
    }
}

void MaterialEffect::UpdateLightParameter(StandardParameterBinding& binding, int lightIndex)
{
    EffectVariable& v = *binding.variable;
    const CActiveLights* lights = m_stateManager->GetActiveLights();
    // The variable's type decides the source of the values: arrays need the active light list,
    // single vectors do not always.
    const bool array = v.GetType() == TVVectorArray;
    switch (binding.id)
    {
    case LightPosition:
        if (array && lights)
            FillWorkArray(v, LightPositionArray, v.GetArraySize(), [lights](UINT i) -> Float4 {
                // The full declared array is written. Entries past the last active light get a
                // position at FLT_MAX with w 0 instead of one left from an earlier draw.
                if (i >= lights->GetActiveLightCount())
                    return {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
                const D3DXVECTOR4 p = lights->GetActiveShaderLight(i).worldPosition;
                return {p.x, p.y, p.z, p.w};
            });
        else if (!array && !m_advancedLighting)
        {
            // Reached only without advanced lighting, where SetLightParameters does not supply the
            // position. If no slot is enabled, the variable keeps its value.
            D3DLIGHT9 light{};
            if (FindFirstEnabledDeviceLight(*m_stateManager, light))
                v.SetVector(light.Position.x, light.Position.y, light.Position.z, 0.0f);
        }
        break;
    case LightRangeValues:
        // Unlike the positions, only as many entries are filled as there are active lights, and
        // with none the call is skipped.
        if (array && lights && lights->GetActiveLightCount() > 0)
            FillWorkArray(v, LightRangeValuesArray, lights->GetActiveLightCount(),
                          [lights](UINT i) { return RangeValues(lights->GetActiveShaderLight(i).light); });
        else if (!array && !m_advancedLighting)
        {
            D3DLIGHT9 light{};
            if (FindFirstEnabledDeviceLight(*m_stateManager, light))
                v.SetVector(RangeValues(light).data());
        }
        break;
    case LightMaterialAmbient:
        UpdateLightMaterialAmbient(binding);
        break;
    case LightMaterialDiffuse:
        UpdateLightMaterialDiffuse(binding);
        break;
    case LightMaterialSpecular:
        UpdateLightMaterialSpecular(binding);
        break;
    case LightRange:
        if (array)
            SetLightRangeArray(v);
        else
            SetLightRange(v, lightIndex);
        break;
    case LightDirection:
        if (array)
            SetLightDirectionArray(v);
        else
            SetLightDirection(v, lightIndex);
        break;
    case ShaderLightParameters:
        UpdateShaderLightParameters(binding, lightIndex);
        break;
    default:
        break;
    }
}

// The single forms read the first enabled device slot (a zero light when none
// is enabled); advanced lighting writes its own per-light values instead.
template <class ArrayValue, class SingleValue>
void MaterialEffect::UpdateLightColour(EffectVariable& v, WorkArray which, UINT size, ArrayValue arrayValue,
                                       SingleValue singleValue)
{
    if (v.GetType() == TVVectorArray)
    {
        // The arrayValue callbacks use the light list without a check, so this test is what keeps
        // them from running on a null pointer.
        if (m_stateManager->GetActiveLights())
            FillWorkArray(v, which, size, arrayValue);
        return;
    }
    if (m_advancedLighting)
        return;
    // Stays zero when no slot is enabled and is then used all the same, which overwrites the
    // colour of an earlier light.
    D3DLIGHT9 light{};
    FindFirstEnabledDeviceLight(*m_stateManager, light);
    v.SetVector(singleValue(light).data());
}

void MaterialEffect::UpdateLightMaterialAmbient(StandardParameterBinding& binding)
{
    // The global ambient colour is split into three floats here because it is added to each
    // light's own ambient term.
    const DWORD ambient = m_stateManager->GetRenderState(D3DRS_AMBIENT);
    const float gr = static_cast<float>(ambient >> 16 & 0xFF) * kByteToUnit;
    const float gg = static_cast<float>(ambient >> 8 & 0xFF) * kByteToUnit;
    const float gb = static_cast<float>(ambient & 0xFF) * kByteToUnit;
    const D3DCOLORVALUE ma = DeviceMaterial(*m_stateManager).Ambient;
    const auto product = [&](const D3DLIGHT9& light) -> Float4 {
        const D3DCOLORVALUE& la = light.Ambient;
        // Equals material times (light + global): material 0.5, light 0.2 and global 1 give 0.1 +
        // 0.5 = 0.6. With no light enabled, the single form still carries the global part.
        return {ma.r * la.r + gr * ma.r, ma.g * la.g + gg * ma.g, ma.b * la.b + gb * ma.b, 0.0f};
    };
    const CActiveLights* lights = m_stateManager->GetActiveLights();
    UpdateLightColour(*binding.variable, LightMaterialAmbientArray, lights ? lights->GetActiveLightCount() : 0,
                      [&](UINT i) { return product(lights->GetActiveShaderLight(i).light); }, product);
}

void MaterialEffect::UpdateLightMaterialDiffuse(StandardParameterBinding& binding)
{
    EffectVariable& v = *binding.variable;
    const D3DCOLORVALUE md = DeviceMaterial(*m_stateManager).Diffuse;
    const auto product = [&](const D3DLIGHT9& light) -> Float4 {
        return {md.r * light.Diffuse.r, md.g * light.Diffuse.g, md.b * light.Diffuse.b, 1.0f};
    };
    const CActiveLights* lights = m_stateManager->GetActiveLights();
    // Limits the lights to those the array has room for. With 8 entries and 3 active lights,
    // entries 0 to 2 hold products and 3 to 7 are zero in all components, including the fourth.
    const UINT n = lights ? std::min<UINT>(v.GetArraySize(), lights->GetActiveLightCount()) : 0;
    UpdateLightColour(
        v, LightMaterialDiffuseArray, v.GetArraySize(),
        [&](UINT i) { return i < n ? product(lights->GetActiveShaderLight(i).light) : Float4{0.0f, 0.0f, 0.0f, 0.0f}; },
        product);
}

void MaterialEffect::UpdateLightMaterialSpecular(StandardParameterBinding& binding)
{
    EffectVariable& v = *binding.variable;
    const D3DCOLORVALUE ms = DeviceMaterial(*m_stateManager).Specular;
    const auto product = [&](const D3DLIGHT9& light, float factor) -> Float4 {
        const D3DCOLORVALUE& ls = light.Specular;
        // Alpha is scaled along with the colour. Material 0.5 and light 1 give 0.5 in an array but
        // 1.65 in a single variable.
        return {factor * ms.r * ls.r, factor * ms.g * ls.g, factor * ms.b * ls.b, factor * ms.a * ls.a};
    };
    const CActiveLights* lights = m_stateManager->GetActiveLights();
    // Passed on as the fill size, so in contrast to the diffuse array no zero entries are added
    // behind the last light.
    const UINT n = lights ? std::min<UINT>(v.GetArraySize(), lights->GetActiveLightCount()) : 0;
    // The factor 3.3 belongs to the single form only.
    UpdateLightColour(
        v, LightMaterialSpecularArray, n, [&](UINT i) { return product(lights->GetActiveShaderLight(i).light, 1.0f); },
        [&](const D3DLIGHT9& light) { return product(light, 3.3f); });
}

void MaterialEffect::UpdateShaderLightParameters(StandardParameterBinding& binding, int lightIndex)
{
    EffectVariable& v = *binding.variable;
    const CActiveLights* lights = m_stateManager->GetActiveLights();
    // Both forms read the active list, so without one the variable is left unchanged.
    if (!lights)
        return;
    if (v.GetType() == TVVectorArray)
    {
        FillWorkArray(v, ShaderLightParametersArray, std::min<UINT>(v.GetArraySize(), lights->GetActiveLightCount()),
                      [lights](UINT i) { return ShaderLightValues(lights->GetActiveShaderLight(i)); });
        return;
    }
    // The single form takes the light chosen by lightIndex, not the first enabled slot; an index
    // outside the list writes nothing.
    ShaderLight light;
    if (ActiveLight(lights, lightIndex, light))
        v.SetVector(ShaderLightValues(light).data());
}

// ---- Single-variable setters --------------------------------------------------------------------------

void MaterialEffect::SetEnvironmentType(EffectVariable& variable)
{
    // Tells the shader which kind of environment texture is set: 3 when the map has a cube
    // texture, 2 in all other cases, including no texture. SetSpecularType uses the same two
    // values.
    variable.SetDWORD(m_environmentMap.GetCubeTexture() ? 3 : 2);
}

void MaterialEffect::SetSpecularType(EffectVariable& variable)
{
    variable.SetDWORD(m_specularMap.GetCubeTexture() ? 3 : 2);
}

void MaterialEffect::SetFogColor(EffectVariable& variable)
{
    WriteColour(variable, m_stateManager->GetRenderState(D3DRS_FOGCOLOR));
}

void MaterialEffect::SetFogDensity(EffectVariable& variable)
{
    // Direct3D keeps float render states as raw bits in a DWORD, so the value is reinterpreted and
    // not converted.
    const float density = DWORDToFloat(m_stateManager->GetRenderState(D3DRS_FOGDENSITY));
    variable.SetVector(density, density, density, density);
}

void MaterialEffect::SetFogLinearParameters(EffectVariable& variable)
{
    const float start = DWORDToFloat(m_stateManager->GetRenderState(D3DRS_FOGSTART));
    const float end = DWORDToFloat(m_stateManager->GetRenderState(D3DRS_FOGEND));
    // With these two numbers a shader gets linear fog as (end - distance) * x. Start 10 and end
    // 110 give x = 0.01, so a distance of 60 yields 0.5.
    variable.SetVector(1.0f / (end - start), end, 0.0f, 0.0f);
}

void MaterialEffect::SetAmbient(EffectVariable& variable)
{
    // Hands over the packed colour as it is, whereas SetAmbientColor unpacks the same state into
    // four floats.
    variable.SetDWORD(m_stateManager->GetRenderState(D3DRS_AMBIENT));
}

void MaterialEffect::SetAmbientColor(EffectVariable& variable)
{
    WriteColour(variable, m_stateManager->GetRenderState(D3DRS_AMBIENT));
}

void MaterialEffect::SetFogParams(EffectVariable& variable)
{
    const float start = DWORDToFloat(m_stateManager->GetRenderState(D3DRS_FOGSTART));
    const float end = DWORDToFloat(m_stateManager->GetRenderState(D3DRS_FOGEND));
    // The fog mode is a true integer and is converted by value, while the density is a float
    // stored as bits. The last two components match the first two of SetFogLinearParameters.
    variable.SetVector(static_cast<float>(m_stateManager->GetRenderState(D3DRS_FOGVERTEXMODE)),
                       DWORDToFloat(m_stateManager->GetRenderState(D3DRS_FOGDENSITY)), 1.0f / (end - start), end);
}

void MaterialEffect::SetDepthBias(EffectVariable& variable)
{
    // Reads the state as it stands at the refresh; a bias set later in the same pass is not seen
    // until the next one.
    variable.SetVector(DWORDToFloat(m_stateManager->GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f);
}

void MaterialEffect::SetClipPlane(EffectVariable& variable)
{
    // The default plane gives every point a distance of 1, so a shader that tests against it clips
    // nothing.
    float plane[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    IDirect3DDevice9* device = m_stateManager->GetDevice();
    // Bit 0 of the mask stands for plane 0, the only one passed on; other enabled planes have no
    // effect here.
    if ((m_stateManager->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && device)
        device->GetClipPlane(0, plane);
    variable.SetVector(plane);
}

void MaterialEffect::SetTime(EffectVariable& variable)
{
    // The same number fills all four components, so the shader may read whichever it likes.
    const float time = static_cast<float>(m_timer.GetTime());
    variable.SetVector(time, time, time, time);
}

void MaterialEffect::SetProjectionMatrix(EffectVariable& variable)
{
    variable.SetMatrix(Transposed(Cached(*m_stateManager, D3DTS_PROJECTION)));
}

void MaterialEffect::SetViewMatrix(EffectVariable& variable)
{
    variable.SetMatrix(Transposed(Cached(*m_stateManager, D3DTS_VIEW)));
}

void MaterialEffect::SetLightRange(EffectVariable& variable, int lightIndex)
{
    ShaderLight light;
    // The range comes from the active light's shader data, not from the device light, and fills
    // all four components.
    if (ActiveLight(m_stateManager->GetActiveLights(), lightIndex, light))
        variable.SetVector(light.range, light.range, light.range, light.range);
}

void MaterialEffect::SetLightRangeArray(EffectVariable& variable)
{
    // The fourth component is not part of the range: it stays 0.
    const CActiveLights* lights = m_stateManager->GetActiveLights();
    if (lights)
        FillWorkArray(variable, LightRangeArray, variable.GetArraySize(), [lights](UINT i) -> Float4 {
            // Entries without a light get range 0, so the whole declared array is defined.
            const float r = i < lights->GetActiveLightCount() ? lights->GetActiveShaderLight(i).range : 0.0f;
            return {r, r, r, 0.0f};
        });
}

void MaterialEffect::SetLightDirection(EffectVariable& variable, int lightIndex)
{
    ShaderLight light;
    // The direction is passed on as stored, without normalizing it; w is 0 because it is a
    // direction and not a point.
    if (ActiveLight(m_stateManager->GetActiveLights(), lightIndex, light))
        variable.SetVector(light.light.Direction.x, light.light.Direction.y, light.light.Direction.z, 0.0f);
}

void MaterialEffect::SetLightDirectionArray(EffectVariable& variable)
{
    const CActiveLights* lights = m_stateManager->GetActiveLights();
    if (lights)
        FillWorkArray(variable, LightDirectionArray, variable.GetArraySize(), [lights](UINT i) -> Float4 {
            // Entries past the last light become zero vectors, so a shader must not normalize them
            // unchecked.
            if (i >= lights->GetActiveLightCount())
                return {0.0f, 0.0f, 0.0f, 0.0f};
            const D3DVECTOR d = lights->GetActiveShaderLight(i).light.Direction;
            return {d.x, d.y, d.z, 0.0f};
        });
}
