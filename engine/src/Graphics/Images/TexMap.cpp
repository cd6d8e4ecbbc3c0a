/*
 * Runs the per-frame side of texture maps: which frame shows, which matrix moves the coordinates,
 * and whether the slot changed. A frame comes from a timer, a rate and a phase counted in frames,
 * unless a fixed index overrides it. StartTransformAnimation stores speeds, and
 * UpdateAnimatedTransform turns them into current values and a matrix each time GetTransformMatrix
 * is called. Projection and environment maps run that same step first, then build matrices of
 * their own from the published cameras. Load settings are file-level variables shared by all maps.
 */
#include "Graphics/Images/TexMap.h"

#include "Graphics/DeviceState/PublishedCameras.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// Only the pointer is kept and nothing here deletes it, so the modifier must outlive its use or be
// reset to null.
Map::CTextureSizeModifier* g_sizeModifier = nullptr;
DWORD g_filter = D3DX_FILTER_TRIANGLE;
UINT g_diffuseMipLevels = 1;
UINT g_diffuseAlphaMipLevels = 1;
UINT g_lightMipLevels = 1;
UINT g_alphaMipLevels = 1;
float g_colorKeyThreshold = 5.0f;

D3DXMATRIX Zero()
{
    return D3DXMATRIX(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Turns camera-space reflection vectors into the cube map's space, whose y
// axis is the scene's z axis.
const D3DXMATRIX& CubeSpace()
{
    // Built once. The rotation takes (x, y, z) to (x, z, -y) and the flip negates the last part,
    // so y and z end up swapped: (1, 2, 3) becomes (1, 3, 2).
    static const D3DXMATRIX matrix = [] {
        D3DXMATRIX rotation, flip, result;
        D3DXMatrixRotationX(&rotation, -1.5707964f);
        D3DXMatrixScaling(&flip, 1.0f, 1.0f, -1.0f);
        D3DXMatrixMultiply(&result, &rotation, &flip);
        return result;
    }();
    return matrix;
}

// Truncates toward zero, saturating where a 32-bit integer ends.
int32_t TruncateToInt32(double x)
{
    // NaN is the one value unequal to itself. It and out-of-range values are caught here because
    // casting them to an integer is undefined.
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}
}  // namespace

TransformAnimation TransformAnimation::Scaled(float factor) const
{
    // Centre and scale are not speeds and stay as they are; a factor of 0 stops the motion without
    // moving the centre.
    TransformAnimation copy = *this;
    copy.rotation *= factor;
    copy.scrollU *= factor;
    copy.scrollV *= factor;
    return copy;
}

// ---- Map -----------------------------------------------------------------------------

Map::Map()
    : m_frameTimer(1.0f, 0.0f, GetGlobalTimer()),
      m_transformTimer(1.0f, 0.0f, GetGlobalTimer()),
      m_transformMatrix(Identity())
{
    // Nothing reads these; they keep the shape the pack tools expect.
    for (std::size_t i = 4; i < 10; ++i)
        m_extraParameters[i] = static_cast<DWORD>(std::rand() * 1000 / 32767);
}

void Map::UseTimeSource(CTimer* source)
{
    // Both timers are replaced, while the rates, the frame phase and the stored animation are
    // kept.
    m_frameTimer = CLocalTimer(1.0f, 0.0f, source);
    m_transformTimer = CLocalTimer(1.0f, 0.0f, source);
}

int Map::GetFrameIndex()
{
    // A fixed index is returned without a range check; GetCurrentTexture turns one past the end
    // into null.
    if (m_fixedFrame >= 0)
        return m_fixedFrame;
    if (m_frameRate <= 0.0f || m_frames.empty())
        return 0;
    // At rate 10, time 1.25 and phase 0 this is 12.5, cut to 12; with 5 frames the index is 12 % 5
    // = 2.
    const double x = static_cast<double>(m_frameRate) * m_frameTimer.GetTime() + m_framePhase;
    // The unsigned cast keeps the index in range for negative values: -3 becomes 4294967293, which
    // with 4 frames gives 1.
    const uint32_t frame = static_cast<uint32_t>(TruncateToInt32(x));
    return static_cast<int>(frame % static_cast<uint32_t>(m_frames.size()));
}

IDirect3DBaseTexture9* Map::GetCurrentTexture()
{
    const int index = GetFrameIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= m_frames.size())
        return nullptr;
    return m_frames[static_cast<std::size_t>(index)];
}

void Map::SetFrameRate(float rate)
{
    m_framePhase = 0.0f;
    m_frameTimer.SetTime(0.0f);
    m_frameRate = rate;
}

void Map::ChangeFrameRate(float rate)
{
    // The frames run so far are banked before the timer restarts, so the order matters. After 2
    // seconds at rate 10 the phase is 20; one second later at rate 5 the sum is 25.
    m_framePhase += static_cast<float>(m_frameRate * m_frameTimer.GetTime());
    m_frameTimer.SetTime(0.0f);
    m_frameRate = rate;
}

void Map::SetFramePhase(float seconds)
{
    // The delay goes into the timer, in seconds; m_framePhase counts frames and is left alone.
    m_frameTimer.SetTime(-seconds);
}

bool Map::IsFrameAnimated() const
{
    return !m_frames.empty() && (m_frameRate > 0.0f || m_fixedFrame >= 0);
}

void Map::AddFrame(IDirect3DBaseTexture9* texture)
{
    // No reference is taken, so the texture must be kept alive elsewhere for as long as it is in
    // the list.
    m_frames.push_back(texture);
    m_changed = true;
}

void Map::ClearFrames()
{
    m_frames.clear();
    m_changed = true;
}

void Map::StartTransformAnimation(const TransformAnimation& animation, float startTime)
{
    m_transformAnimated = true;
    m_transformTimer.SetTime(startTime);
    m_transformAnimation = animation;
    // The previous animation's values and matrix are dropped, so readers see the identity until
    // the next recomputation.
    m_currentTransform = TransformAnimation();
    m_transformMatrix = Identity();
    m_changed = true;
}

void Map::SetTransformParameters(const ExtraParameters& block)
{
    m_extraParameters = block;
    m_extraParametersSet = true;
}

void Map::SetTextureOffset(float u, float v)
{
    // Seen only at the next recomputation, which needs frames and a started animation.
    m_textureOffsetU = u;
    m_textureOffsetV = v;
}

void Map::SetTextureScale(float u, float v)
{
    m_textureScaleU = u;
    m_textureScaleV = v;
}

DWORD Map::GetTransformFlags() const
{
    // The same test as in UpdateAnimatedTransform, so the transform stage is on just when the
    // matrix is being animated.
    return m_frames.empty() || !m_transformAnimated ? D3DTTFF_DISABLE : D3DTTFF_COUNT2;
}

bool Map::UpdateAnimatedTransform()
{
    if (m_frames.empty() || !m_transformAnimated)
        return false;
    const float t = static_cast<float>(m_transformTimer.GetTime());
    const TransformAnimation& a = m_transformAnimation;
    // The values follow the field order of TransformAnimation, so reordering that struct breaks
    // this line. Speeds are multiplied by time; centre and scale pass through.
    m_currentTransform = {t * a.rotation, a.centreU, a.centreV, t * a.scrollU, t * a.scrollV, a.scaleU, a.scaleV};
    const TransformAnimation& c = m_currentTransform;
    const D3DXVECTOR3 scaling(m_textureScaleU * c.scaleU, m_textureScaleV * c.scaleV, 0.0f);
    const D3DXVECTOR3 centre(c.centreU, c.centreV, 0.0f);
    // A quaternion about z takes half the angle: at 0.5 radians per second and t = 4 the angle is
    // 2, giving sin 1 and cos 1.
    const D3DXQUATERNION rotation(0.0f, 0.0f, std::sin(c.rotation / 2.0f), std::cos(c.rotation / 2.0f));
    const D3DXVECTOR3 translation(m_textureOffsetU + c.scrollU, m_textureOffsetV + c.scrollV, 0.0f);
    // Scales about the origin, then rotates about the centre, then translates. With scale 2, no
    // rotation and offset 0.1, u = 0.25 becomes 0.6.
    D3DXMatrixTransformation(&m_transformMatrix, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // A two-coordinate texture transform takes its translation from the third row.
    m_transformMatrix._31 = m_transformMatrix._41;
    m_transformMatrix._32 = m_transformMatrix._42;
    m_changed = true;
    return true;
}

const D3DXMATRIX& Map::GetTransformMatrix()
{
    // The result is ignored on purpose: without an animation the matrix last stored is returned.
    UpdateAnimatedTransform();
    return m_transformMatrix;
}

void Map::ResetTexCoordIndex()
{
    m_channel = 0;
    m_changed = true;
}

void Map::SetTexCoordIndex(uint16_t channel)
{
    m_channel = channel;
    m_changed = true;
}

void Map::SetAddressModes(DWORD u, DWORD v)
{
    m_addressU = u;
    m_addressV = v;
    m_changed = true;
}

bool Map::ConsumeChanged()
{
    // Returns before the mark is cleared, so a change made meanwhile is still reported once the
    // animation ends. A fixed frame counts as animated here.
    if (IsFrameAnimated())
        return true;
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

// ---- Process-wide settings ------------------------------------------------------------

void Map::SetTextureSizeModifier(CTextureSizeModifier* modifier)
{
    g_sizeModifier = modifier;
}

Map::CTextureSizeModifier* Map::GetTextureSizeModifier()
{
    return g_sizeModifier;
}

DWORD Map::SetTextureFilter(DWORD filter)
{
    const DWORD previous = g_filter;
    g_filter = filter;
    return previous;
}

DWORD Map::GetTextureFilter()
{
    return g_filter;
}

void Map::SetMipLevels(UINT diffuse, UINT diffuseAlpha, UINT light, UINT alpha)
{
    g_diffuseMipLevels = diffuse;
    g_diffuseAlphaMipLevels = diffuseAlpha;
    g_lightMipLevels = light;
    g_alphaMipLevels = alpha;
}

UINT Map::GetDiffuseMipLevels()
{
    return g_diffuseMipLevels;
}

UINT Map::GetDiffuseAlphaMipLevels()
{
    return g_diffuseAlphaMipLevels;
}

UINT Map::GetLightMipLevels()
{
    return g_lightMipLevels;
}

UINT Map::GetAlphaMipLevels()
{
    return g_alphaMipLevels;
}

void Map::SetColorKeyThreshold(float threshold)
{
    g_colorKeyThreshold = threshold;
}

float Map::GetColorKeyThreshold()
{
    return g_colorKeyThreshold;
}

// ---- Kinds ------------------------------------------------------------------------------

void ProjectionMap::SetSize(float width, float height)
{
    // Both values are divisors in GetTransformMatrix and must not be 0.
    m_width = width;
    m_height = height;
}

const D3DXMATRIX& ProjectionMap::GetTransformMatrix()
{
    UpdateAnimatedTransform();
    CPublishedCamera* projector = GetPublishedProjectorCamera();
    CPublishedCamera* current = GetPublishedCurrentCamera();
    // Without both cameras the matrix stays as the plain diffuse path leaves it.
    if (!projector || !current)
        return m_transformMatrix;
    const D3DXMATRIX currentView = current->GetPublishedView();
    const D3DXMATRIX projectorView = projector->GetPublishedView();
    D3DXMATRIX inverse;
    // D3DXMatrixInverse returns null for a singular view; the identity then stands in for an unset
    // result.
    if (!D3DXMatrixInverse(&inverse, nullptr, &currentView))
        D3DXMatrixIdentity(&inverse);
    D3DXMATRIX bias = Zero();
    // Maps the projector's x and y to texture coordinates, with y turned over as v runs downward.
    // At width 1024, and _31 at 0, x = -1024 gives 0, x = 0 gives 0.5 and x = 1024 gives 1.
    bias._11 = 0.5f / m_width;
    bias._22 = -0.5f / m_height;
    bias._33 = 1.0f;
    bias._41 = m_transformMatrix._31 + 0.5f;
    bias._42 = m_transformMatrix._32 + 0.5f;
    bias._44 = 1.0f;
    // Row vectors apply from left to right: camera space to world, world to projector space, then
    // to texture coordinates.
    m_transformMatrix = inverse * projectorView * bias;
    m_changed = true;
    return m_transformMatrix;
}

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map(other), m_cube(other.m_cube),
                                                              m_cubeComplete(other.m_cubeComplete)
{
    // The copied pointer needs its own reference, because each map's destructor releases one.
    if (m_cube)
        m_cube->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this == &other)
        return *this;
    // Taken before the old cube is released, since both maps may hold the same cube.
    if (other.m_cube)
        other.m_cube->AddRef();
    if (m_cube)
        m_cube->Release();
    Map::operator=(other);
    m_cube = other.m_cube;
    m_cubeComplete = other.m_cubeComplete;
    return *this;
}

EnvironmentMap::~EnvironmentMap()
{
    if (m_cube)
        m_cube->Release();
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* cube)
{
    // Adding first keeps the cube alive when the one already held is set again.
    if (cube)
        cube->AddRef();
    if (m_cube)
        m_cube->Release();
    m_cube = cube;
    m_cubeComplete = true;
}

DWORD EnvironmentMap::GetTexCoordIndex() const
{
    // The coordinates are generated from the vertex, so the stored channel is not used.
    return m_cube ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTransformFlags() const
{
    // A cube is looked up by a three-part direction, a sphere map by two coordinates; neither
    // depends on a running animation, unlike the base map.
    return m_cube ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture()
{
    // The cube wins over the frames, and the fallback is the first frame whatever the frame rate
    // or fixed index.
    if (m_cube)
        return m_cube;
    return GetFirstFrame();
}

const D3DXMATRIX& EnvironmentMap::GetTransformMatrix()
{
    UpdateAnimatedTransform();
    if (m_cube)
    {
        CPublishedCamera* camera = GetPublishedCurrentCamera();
        if (!camera)
            return m_transformMatrix;
        const D3DXMATRIX view = camera->GetPublishedView();
        D3DXMATRIX rotation;
        if (!D3DXMatrixInverse(&rotation, nullptr, &view))
            D3DXMatrixIdentity(&rotation);
        // Directions must only turn: a translation left in would shift reflections as the camera
        // moves.
        rotation._41 = rotation._42 = rotation._43 = 0.0f;
        m_transformMatrix = rotation * CubeSpace();
    }
    else
    {
        // Camera-space normal (x, y) to (0.5 x + 0.5, -0.5 y + 0.5).
        m_transformMatrix = Zero();
        // A normal facing along z, (0, 0), hits the centre (0.5, 0.5), and x = 1, y = 0 hits the
        // right edge at (1, 0.5).
        m_transformMatrix._11 = 0.5f;
        m_transformMatrix._22 = -0.5f;
        m_transformMatrix._33 = 1.0f;
        // Generated normals have three parts with w taken as 1, so the translation belongs in the
        // fourth row here, not the third.
        m_transformMatrix._41 = 0.5f;
        m_transformMatrix._42 = 0.5f;
        m_transformMatrix._44 = 1.0f;
    }
    m_changed = true;
    return m_transformMatrix;
}
