/*
 * Implements the scene graph node: its local and world matrices, its children, the modifiers that
 * act on it and a debug drawing of it. UpdateHierarchy drives a frame from the top down: it
 * applies a node's own modifiers, then for each child advances the animation, derives the world
 * matrix from the parent's and descends. The caller must therefore bring the topmost node's world
 * matrix up to date first. Children and modifiers are held as plain pointers and are not deleted
 * with the node. Matrices follow the row vector convention, with the translation in the fourth
 * row.
 */
#include "Scene/Objects/Object.h"

#include "Graphics/D3DUtil.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/SceneMath.h"
#include "Scene/Geometry/GeometryHelpers.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/Noise.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Normalises v; false (and v unchanged) when it has no length to normalise.
bool NormaliseInPlace(D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    // Written as a negation so that a NaN length is refused too, since every comparison with NaN
    // is false.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    v /= length;
    return true;
}

// The rows are where the local x, y and z axes end up, so multiplying this in front of a world
// matrix turns the node within its own frame.
D3DXMATRIX RowsMatrix(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    return D3DXMATRIX(a.x, a.y, a.z, 0.0f, b.x, b.y, b.z, 0.0f, c.x, c.y, c.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

D3DXVECTOR3 TranslationOf(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the string
    // is not scanned.
    return text.rfind(prefix, 0) == 0;
}
}  // namespace

// ---------------------------------------------------------------- construction

void Object::InitDefaults()
{
    D3DXMatrixIdentity(&m_localMatrix);
    D3DXMatrixIdentity(&m_worldMatrix);
    D3DXMatrixIdentity(&m_blendFromMatrix);
    // Empty lists rather than null pointers: DrawHelper dereferences the key matrices without a
    // check.
    m_keyMatrices = std::make_shared<KeyMatrices>();
    m_keyTimes = std::make_shared<KeyTimes>();
}

Object::Object(const std::string& name) : m_animationTimer(1.0f, 0.0f, GetGlobalTimer()), m_name(name)
{
    InitDefaults();
}

Object::Object(const ScenePack::ObjectProperties& properties)
    : m_animationTimer(1.0f, 0.0f, GetGlobalTimer()), m_name(properties.name())
{
    InitDefaults();
    m_parentName = properties.parentname();
    m_animationStart = properties.animtimestart();
    m_animationEnd = properties.animtimeend();
    BuildKeys(properties);
    m_axisBillboard = true;
    m_frameLength = kPackFrameLength;
    m_lastSampledLocalTime = 0.0f;
    // Names starting with bb3 take the screen-up branch of TurnBillboard, which is tested before
    // the axis flag set above. For other names that flag has no effect until m_billboard is on.
    if (StartsWith(m_name, "bb3"))
    {
        m_billboard = true;
        m_screenUpBillboard = true;
    }
    // Exceptions are enabled in this parse, so malformed metadata throws out of the constructor.
    if (properties.has_metadata())
        m_metadata = nlohmann::json::parse(properties.metadata(), nullptr, true, false);
}

// Copies everything through the assignment operator, then undoes what must not be shared: the
// name, the child list and the active modifiers. The copy still points at the source's parent, and
// AddChild enters it in that parent's list.
Object::Object(const Object& source, const std::string& name)
    : m_animationTimer(1.0f, 0.0f, GetGlobalTimer()), m_name(name)
{
    InitDefaults();
    *this = source;
    m_name = name;
    m_children.clear();
    m_hasChildren = false;
    m_modifiers.clear();
    // A parentless source gives a parentless copy rather than a dangling one.
    if (m_parent)
        m_parent->AddChild(this);
}

// Pointers are copied, not what they point to. Both nodes then share the key matrices and times,
// and both list the same children, whose own parent pointer is left as it was.
Object& Object::operator=(const Object& other)
{
    if (this == &other)
        return *this;
    m_localMatrix = other.m_localMatrix;
    m_worldMatrix = other.m_worldMatrix;
    m_blendFromMatrix = other.m_blendFromMatrix;
    m_playing = other.m_playing;
    m_loopCount = other.m_loopCount;
    m_playLength = other.m_playLength;
    m_playStart = other.m_playStart;
    m_stopOnFirstKey = other.m_stopOnFirstKey;
    m_lastTimerTime = other.m_lastTimerTime;
    m_animationTimer = other.m_animationTimer;
    m_playWithParent = other.m_playWithParent;
    m_blending = other.m_blending;
    m_blendTime = other.m_blendTime;
    m_children = other.m_children;
    m_static = other.m_static;
    m_name = other.m_name;
    m_modifiers = other.m_modifiers;
    m_pendingModifiers = other.m_pendingModifiers;
    m_parent = other.m_parent;
    m_parentName = other.m_parentName;
    m_animationStart = other.m_animationStart;
    m_animationEnd = other.m_animationEnd;
    m_keyMatrices = other.m_keyMatrices;
    m_keyTimes = other.m_keyTimes;
    m_tick = other.m_tick;
    m_tickTable = other.m_tickTable;
    m_keyCallbacks = other.m_keyCallbacks;
    m_hasChildren = other.m_hasChildren;
    m_billboard = other.m_billboard;
    m_axisBillboard = other.m_axisBillboard;
    m_screenUpBillboard = other.m_screenUpBillboard;
    m_frameLength = other.m_frameLength;
    m_lastSampledLocalTime = other.m_lastSampledLocalTime;
    m_timeEvents = other.m_timeEvents;
    m_reversed = other.m_reversed;
    m_showHelper = other.m_showHelper;
    m_metadata = other.m_metadata;
    return *this;
}

Object::~Object() = default;

void* Object::operator new(std::size_t size)
{
    // Memory from _aligned_malloc must go back through _aligned_free, so the two operators have to
    // change together.
    void* block = _aligned_malloc(size, 16);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void Object::operator delete(void* block)
{
    _aligned_free(block);
}

// ---------------------------------------------------------------- per frame

const D3DXVECTOR3* Object::GetPosition()
{
    // Relies on _41, _42 and _43 lying next to each other. The result points into the live matrix,
    // so its values change with the next update; copy them to keep them.
    return reinterpret_cast<const D3DXVECTOR3*>(&m_worldMatrix._41);
}

const D3DXVECTOR3* Object::GetLocalPosition()
{
    return reinterpret_cast<const D3DXVECTOR3*>(&m_localMatrix._41);
}

// Reaches all descendants, because a static child would skip UpdateWorldMatrix and stay behind
// when its parent moves.
void Object::MakeDynamic()
{
    m_static = false;
    for (Object* child : m_children)
        child->MakeDynamic();
}

bool Object::SetShowHelper(bool show)
{
    m_showHelper = show;
    return true;
}

void Object::UpdateHierarchy()
{
    if (m_showHelper)
        DrawHelper();
    // By index, so a modifier that adds another during Apply cannot invalidate the loop; the added
    // one still runs in this pass.
    for (std::size_t i = 0; i < m_modifiers.size(); ++i)
        m_modifiers[i]->Apply(this);
    if (!m_pendingModifiers.empty())
    {
        // Merged after the loop, so a queued modifier first runs on the next walk.
        m_modifiers.insert(m_modifiers.end(), m_pendingModifiers.begin(), m_pendingModifiers.end());
        m_pendingModifiers.clear();
    }
    if (!m_hasChildren)
        return;
    // By index: a child's walk may attach nodes elsewhere in the tree.
    for (std::size_t i = 0; i < m_children.size(); ++i)
    {
        Object* child = m_children[i];
        child->Animate();
        // The order matters: the child's world matrix must be fresh before its own walk, since its
        // modifiers and its children read it.
        child->UpdateWorldMatrix(m_worldMatrix);
        child->UpdateHierarchy();
    }
}

void Object::UpdateWorldMatrix(const D3DXMATRIX& parentWorld)
{
    if (m_static)
        return;
    SampleAnimation();
    // Local first, then parent: a child at local x 2 under an unrotated, unscaled parent at x 10
    // lands at 12.
    D3DXMatrixMultiply(&m_worldMatrix, &m_localMatrix, &parentWorld);
    // The turn comes last because it works on the finished world matrix. That matrix is rebuilt on
    // each update, so turns do not pile up.
    if (m_billboard)
        TurnBillboard();
}

// Picks one of three turns: screen-up first, then about the local z axis, else fully facing the
// camera. Wherever a direction cannot be determined, the world matrix stays as it was.
void Object::TurnBillboard()
{
    Camera* camera = CurrentCameraPointers::Instance().billboard;
    if (!camera)
        return;
    const D3DXMATRIX& cameraWorld = camera->GetWorldMatrix();
    const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
    if (m_screenUpBillboard)
    {
        // Turn about the local z axis so that local y points away from the
        // camera's up direction (seen in the node's own frame).
        D3DXMATRIX inverse;
        if (!D3DXMatrixInverse(&inverse, nullptr, &m_worldMatrix))
            return;
        const D3DXVECTOR3 c = TranslationOf(cameraWorld);
        const D3DXMATRIX& view = camera->GetViewMatrix();
        // The second column of the view matrix's rotation is the camera's up axis in world space.
        const D3DXVECTOR3 up(view._12, view._22, view._32);
        // Only the direction between the two points matters; a camera at the
        // origin still gives one.
        const float reach = D3DXVec3Length(&c) > 0.0f ? D3DXVec3Length(&c) : 1.0f;
        const D3DXVECTOR3 t = c + up * reach;
        D3DXVECTOR3 tLocal, cLocal;
        D3DXVec3TransformCoord(&tLocal, &t, &inverse);
        D3DXVec3TransformCoord(&cLocal, &c, &inverse);
        // Subtracting two transformed points cancels the node's translation and leaves the up
        // direction in its own frame.
        D3DXVECTOR3 d = tLocal - cLocal;
        D3DXVECTOR3 a(-d.y, d.x, 0.0f);
        if (!NormaliseInPlace(d) || !NormaliseInPlace(a))
            return;  // up runs along the node's z axis: no turn is defined
        // A quarter turn from a, which is itself a quarter turn from d, so y is opposite to d in
        // the local xy plane. For d = (0, 1, 0), a is (-1, 0, 0) and y is (0, -1, 0).
        D3DXVECTOR3 y(-a.y, a.x, 0.0f);
        NormaliseInPlace(y);
        const D3DXMATRIX turn = RowsMatrix(a, y, z);
        m_worldMatrix = turn * m_worldMatrix;
        return;
    }
    if (m_axisBillboard)
    {
        // Turn about the local z axis so that local y points at the camera.
        D3DXMATRIX inverse;
        if (!D3DXMatrixInverse(&inverse, nullptr, &m_worldMatrix))
            return;
        // The translation row of this product is the camera's position in the node's frame.
        // Dropping its z leaves the heading: a camera at local (3, 4, 9) gives y = (0.6, 0.8, 0)
        // and x = (0.8, -0.6, 0).
        const D3DXMATRIX m = cameraWorld * inverse;
        D3DXVECTOR3 y(m._41, m._42, 0.0f);
        D3DXVECTOR3 x(m._42, -m._41, 0.0f);
        if (!NormaliseInPlace(y) || !NormaliseInPlace(x))
            return;  // camera straight above or below
        m_worldMatrix = RowsMatrix(x, y, z) * m_worldMatrix;
        return;
    }
    // Face the camera fully, keeping scale and position.
    D3DXVECTOR3 f = TranslationOf(cameraWorld) - TranslationOf(m_worldMatrix);
    const D3DXVECTOR3 u = camera->GetUpVector();
    if (!NormaliseInPlace(f))
        return;
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &f, &u);
    // Fails when the camera looks at the node straight along its up vector, where no sideways axis
    // exists.
    if (!NormaliseInPlace(r))
        return;
    D3DXVECTOR3 u2;
    D3DXVec3Cross(&u2, &r, &f);
    NormaliseInPlace(u2);
    D3DXMATRIX translation, scale;
    DecomposeMatrix(m_worldMatrix, &translation, &scale, nullptr);
    // The old rotation is discarded: local y now points at the camera and local z follows its up
    // direction.
    m_worldMatrix = RowsMatrix(r, f, u2) * scale * translation;
}

// ---------------------------------------------------------------- debug helper

void Object::DrawHelper()
{
    CDebugInfo* info = CDebugInfo::Instance();
    const D3DXVECTOR3 position = *GetPosition();
    DrawAxes(m_worldMatrix, 10.0f, true);
    DrawHelperLabel(position);

    const KeyMatrices& keys = *m_keyMatrices;
    if (keys.size() < 2)
        return;
    D3DXMATRIX parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (m_parent)
        parentWorld = m_parent->GetWorldMatrix();
    const D3DXCOLOR pathColour(1.0f, 1.0f, 1.0f, 0.5f);
    D3DXVECTOR3 previous = position;
    for (const D3DXMATRIX& key : keys)
    {
        // Keys are relative to the parent, so the path is drawn under the parent's present world
        // matrix. The first segment joins the node's current position to the first key.
        const D3DXVECTOR3 point = TranslationOf(key * parentWorld);
        info->AddLine(&previous, &point, &pathColour);
        previous = point;
    }
}

void Object::DrawHelperLabel(const D3DXVECTOR3& position)
{
    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    D3DVIEWPORT9 viewport{};
    if (!device || FAILED(device->GetViewport(&viewport)))
        return;
    CDebugInfo* info = CDebugInfo::Instance();
    const D3DXVECTOR3 screen = ProjectToScreen(position);
    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);
    if (screen.x >= 0.0f && screen.x < width && screen.y >= 0.0f && screen.y < height && screen.z > 0.0f)
    {
        const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
        info->PrintText(static_cast<uint32_t>(screen.x), static_cast<uint32_t>(screen.y), m_name.c_str(), &white,
                        false);
        return;
    }
    // Off screen: the name goes to the screen edge on the node's side.
    Camera* camera = Camera::GetCurrent();
    if (!camera)
        return;
    const D3DXVECTOR3 eye = TranslationOf(camera->GetWorldMatrix());
    D3DXVECTOR3 d = position - eye;
    if (!NormaliseInPlace(d))
        return;
    const D3DXVECTOR3 forward = camera->GetViewDirection();
    float nodeHeading = 0.0f, cameraHeading = 0.0f;
    DirectionToAngles(d, &nodeHeading, nullptr);
    DirectionToAngles(forward, &cameraHeading, nullptr);
    D3DXMATRIX turn;
    // Turns the direction about the world's vertical axis from the node's heading to the camera's,
    // plus half of field of view times aspect ratio, towards the edge of the view. The slope is
    // kept, so projecting the result tells how high on the edge the name belongs.
    D3DXMatrixRotationZ(&turn, cameraHeading - nodeHeading +
                                   0.5f * camera->GetFieldOfView() * camera->GetAspectRatio());
    D3DXVec3TransformNormal(&d, &d, &turn);
    const D3DXVECTOR3 distant = eye + d * 1000.0f;
    const float y = std::clamp(ProjectToScreen(distant).y, 0.0f, height);
    const float textWidth = static_cast<float>(info->GetTextWidth(m_name.c_str()));
    float x = screen.x;
    // Behind the camera (z below 0) the projection is mirrored, so the sides swap. In front, a 100
    // wide name at x 750 on an 800 wide screen moves to 700; if only the height is off screen, x
    // stays.
    if ((x + textWidth > width && screen.z > 0.0f) || (x < width / 2 && screen.z < 0.0f))
        x = width - textWidth;
    else if ((x < 0.0f && screen.z > 0.0f) || (x >= width / 2 && screen.z < 0.0f))
        x = 0.0f;
    // A name wider than the viewport would give a negative x, which must not reach the unsigned
    // cast below.
    x = std::max(x, 0.0f);
    const float alignY = y + static_cast<float>(info->GetFontLineHeight()) > height ? 1.0f : 0.0f;
    const D3DXCOLOR colour(1.0f, 0.7f, 0.7f, 1.0f);
    info->PrintTextAligned(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0.0f, alignY, m_name.c_str(), &colour,
                           true);
}

// ---------------------------------------------------------------- hierarchy

void Object::AddChild(Object* child)
{
    // Leaving the old parent first keeps a node in one list only; adding it again to the same
    // parent moves it to the end.
    if (Object* oldParent = child->m_parent)
    {
        auto& siblings = oldParent->m_children;
        const auto found = std::find(siblings.begin(), siblings.end(), child);
        if (found != siblings.end())
        {
            siblings.erase(found);
            oldParent->m_hasChildren = !siblings.empty();
        }
    }
    // Must follow the detaching above: when an only child is added again to the same parent, that
    // step has just cleared this flag.
    m_hasChildren = true;
    child->m_parent = this;
    child->m_parentName = m_name;
    m_children.push_back(child);
}

void Object::RemoveChild(Object* child)
{
    const auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end())
        return;
    m_children.erase(found);
    // The flag mirrors the list, and UpdateHierarchy tests the flag alone before it descends.
    m_hasChildren = !m_children.empty();
}

Object* Object::GetChild(uint32_t index) const
{
    return index < m_children.size() ? m_children[index] : nullptr;
}

// Visits all direct children before going deeper, and not the node itself. The function must not
// add or remove children here, since that would invalidate the running loops.
void Object::ForEachDescendant(const std::function<void(Object*)>& function)
{
    for (Object* child : m_children)
        function(child);
    for (Object* child : m_children)
        child->ForEachDescendant(function);
}

void Object::PrintHierarchy(const std::string& indent)
{
    LogPrintf(GetMainLog(), "%s%s\n", indent.c_str(), m_name.c_str());
    for (Object* child : m_children)
        child->PrintHierarchy(indent + "\t");
}

// ---------------------------------------------------------------- transforms

void Object::SetLocalPosition(float x, float y, float z)
{
    m_localMatrix._41 = x;
    m_localMatrix._42 = y;
    m_localMatrix._43 = z;
    // Clears the flag for this node only. The world matrix follows at the next UpdateWorldMatrix.
    m_static = false;
}

void Object::SetWorldMatrix(const D3DXMATRIX& matrix)
{
    // Holds until the next UpdateWorldMatrix, which computes the world matrix again from the local
    // one.
    m_worldMatrix = matrix;
    if (m_static)
        MakeDynamic();
}

float Object::GetDistanceTo(float x, float y, float z)
{
    const float dx = m_worldMatrix._41 - x, dy = m_worldMatrix._42 - y, dz = m_worldMatrix._43 - z;
    return FastSqrt(dx * dx + dy * dy + dz * dz);
}

// Measures in the parent's space, so the point must be given in that space too.
float Object::GetLocalDistanceTo(float x, float y, float z)
{
    const float dx = m_localMatrix._41 - x, dy = m_localMatrix._42 - y, dz = m_localMatrix._43 - z;
    return FastSqrt(dx * dx + dy * dy + dz * dz);
}

// ---------------------------------------------------------------- modifiers

void Object::AddModifier(ObjectModifier* modifier)
{
    m_modifiers.push_back(modifier);
}

void Object::QueueModifier(ObjectModifier* modifier)
{
    m_pendingModifiers.push_back(modifier);
}

void Object::RemoveModifier(ObjectModifier* modifier)
{
    // Removes the first match only and does not look among the queued modifiers.
    const auto found = std::find(m_modifiers.begin(), m_modifiers.end(), modifier);
    if (found != m_modifiers.end())
        m_modifiers.erase(found);
}

ObjectModifier* Object::GetModifier(int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_modifiers.size())
        return nullptr;
    return m_modifiers[static_cast<std::size_t>(index)];
}

// The index counts only modifiers with this name: among A, B, A, asking for A with index 1 returns
// the third. A negative index finds nothing.
ObjectModifier* Object::FindModifier(const std::string& name, int32_t index) const
{
    int32_t matches = 0;
    for (ObjectModifier* modifier : m_modifiers)
    {
        if (modifier->GetName() == name && matches++ == index)
            return modifier;
    }
    return nullptr;
}
