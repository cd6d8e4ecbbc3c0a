#pragma once

#include "Utils/Timer.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack
{
class ObjectProperties;
}

class Object;
class ObjectModifier;

// What Object::GetType answers.
enum ObjectType : int32_t
{
    ObjectTypeGeometry = 0,
    ObjectTypeLight = 1,
    ObjectTypeCamera = 2,
    ObjectTypePlain = 3,
};

// Fired when an animation's played time crosses `time` (seconds of local
// animation time).
struct TimeEvent
{
    using Callback = std::function<void(int32_t id, Object* node, float localTime)>;

    float time = 0.0f;
    Callback callback;
    int32_t id = 0;
};

// Calls, with `now`, the events timed within [first, last] that the play
// passed on its way from `previous` to `now` (round the end of the range
// when now < previous); when the time stood still, those exactly at now.
// A callback may add events to the list.
void FirePassedTimeEvents(std::vector<TimeEvent>& events, Object* node, float previous, float now, float first,
                          float last);

// Called whenever sampling lands on the key with this index.
struct KeyCallback
{
    int32_t keyIndex = 0;
    void (*function)() = nullptr;
};

// The first key of a node: its time and matrix.
struct Keyframe
{
    float time = 0.0f;
    D3DXMATRIX matrix;
};

// A node of the scene graph: a name, a parent, children, a local matrix
// (relative to the parent) and a world matrix, a keyframed animation of the
// local matrix, per-frame modifiers, billboard turning toward the camera and
// JSON metadata from the pack.
//
// Ownership: the scene owns every node. A node never deletes its parent, its
// children, its modifiers or the targets of its callbacks.
//
// Every node lives on a 16-byte boundary (its matrices are moved as 16-byte
// blocks); subclasses inherit the allocation.
//
// Main thread only.
class Object
{
public:
    using KeyMatrices = std::vector<D3DXMATRIX>;
    using KeyTimes = std::vector<float>;

    // Longest tick table a pack animation may ask for (about nine hours of
    // 30 Hz ticks); larger ones come from broken key times.
    static constexpr std::size_t kMaxTicks = 1u << 20;
    // Keys beyond this count are not stored (the key index of the tick table
    // is 16-bit in the file format's tooling).
    static constexpr int kMaxKeys = 65535;
    static constexpr float kPackFrameLength = 0.033333335f;
    static constexpr float kStandardTick = 33.333332f;

    explicit Object(const std::string& name);
    explicit Object(const ScenePack::ObjectProperties& properties);
    // A copy under a new name that the source's parent adopts; the copy has
    // no children and no modifiers and shares the source's keys. A source
    // without a parent gives a parentless copy.
    Object(const Object& source, const std::string& name);
    Object(const Object&) = delete;
    Object& operator=(const Object& other);
    virtual ~Object();

    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    // ---- Kind and per-frame operations ------------------------------------

    virtual ObjectType GetType() const { return ObjectTypePlain; }
    virtual bool IsGeometry() const { return false; }
    virtual bool IsTransparent() const { return false; }
    // Samples the animation, computes the world matrix from the parent's and
    // turns billboards toward the published camera; static nodes keep theirs.
    virtual void UpdateWorldMatrix(const D3DXMATRIX& parentWorld);
    // Per-frame work of the node's own kind, run by the parent's walk before
    // the world-matrix update.
    virtual void Animate() {}
    virtual bool IsVisible() const { return true; }
    virtual const D3DXVECTOR3* GetPosition();
    virtual const D3DXVECTOR3* GetLocalPosition();
    // Clears the static flag of the node and its whole subtree.
    virtual void MakeDynamic();
    virtual bool SetShowHelper(bool show);
    virtual bool GetShowHelper() const { return m_showHelper; }

    // Modifiers, then for every child: Animate, UpdateWorldMatrix, and the
    // child's own walk. The node's own world matrix comes from its parent's
    // walk; the caller updates the root.
    void UpdateHierarchy();
    // Axes, name and key path of the node in the debug overlay.
    void DrawHelper();

    // ---- Hierarchy ---------------------------------------------------------

    void AddChild(Object* child);
    void RemoveChild(Object* child);
    Object* GetParent() const { return m_parent; }
    const std::string& GetParentName() const { return m_parentName; }
    uint32_t GetChildCount() const { return static_cast<uint32_t>(m_children.size()); }
    Object* GetChild(uint32_t index) const;
    // Every descendant (children first, then their subtrees in order); not
    // the node itself.
    void ForEachDescendant(const std::function<void(Object*)>& function);
    void PrintHierarchy(const std::string& indent);

    // ---- Names and transforms ----------------------------------------------

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_localMatrix; }
    void SetLocalMatrix(const D3DXMATRIX& matrix) { m_localMatrix = matrix; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_worldMatrix; }
    void SetLocalPosition(float x, float y, float z);
    void SetWorldMatrix(const D3DXMATRIX& matrix);
    float GetDistanceTo(float x, float y, float z);
    float GetLocalDistanceTo(float x, float y, float z);
    void SetStatic(bool isStatic) { m_static = isStatic; }
    bool IsStatic() const { return m_static; }

    // ---- Billboards ----------------------------------------------------------

    void SetBillboard(bool billboard) { m_billboard = billboard; }
    bool IsBillboard() const { return m_billboard; }
    void ClearAxisBillboard() { m_axisBillboard = false; }
    bool IsAxisBillboard() const { return m_axisBillboard; }
    bool IsScreenUpBillboard() const { return m_screenUpBillboard; }
    float GetFrameLength() const { return m_frameLength; }

    // ---- Modifiers -----------------------------------------------------------

    void AddModifier(ObjectModifier* modifier);
    // Joins the modifiers after the next modifier pass, so a running
    // modifier may queue others.
    void QueueModifier(ObjectModifier* modifier);
    void RemoveModifier(ObjectModifier* modifier);
    int32_t GetModifierCount() const { return static_cast<int32_t>(m_modifiers.size()); }
    ObjectModifier* GetModifier(int32_t index) const;
    // The index-th modifier (from 0) with that name, or null.
    ObjectModifier* FindModifier(const std::string& name, int32_t index) const;

    // ---- Keyframe animation ----------------------------------------------------

    // Plays the keys between start and end (ms); an end at or before the
    // start plays from the start over the last key and on to the end.
    void PlayAnimation(uint32_t startMs, uint32_t endMs, float speed, float offsetMs, int32_t loopCount,
                       bool recursive, bool stopOnFirstKey);
    // The same with a cross-fade of blendTime seconds from the current pose.
    void PlayAnimationBlended(uint32_t startMs, uint32_t endMs, float speed, float blendTime, int32_t loopCount,
                              bool recursive, bool stopOnFirstKey, float offsetMs);
    void StopAnimation(bool recursive, bool reset);
    // Moves the local matrix to the current pose of a playing animation.
    void SampleAnimation();
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed() { return static_cast<float>(m_animationTimer.GetSpeed()); }
    void SetPlayWithParent(bool playWithParent, bool recursive);
    bool GetPlayWithParent() const { return m_playWithParent; }
    // The node or any descendant plays.
    bool IsAnimationPlaying() const;
    bool HasAnimation() const { return m_keyMatrices->size() >= 2; }
    uint32_t GetKeyframeCount() const { return static_cast<uint32_t>(m_keyMatrices->size()); }
    // Milliseconds of local animation time; 0 when not playing.
    float GetAnimationTime();
    // 0 to 1 through the current play; 0 before any play.
    float GetAnimationProgress();
    int32_t GetAnimationStart() const { return m_animationStart; }
    uint32_t GetAnimationEnd() const { return static_cast<uint32_t>(m_animationEnd); }

    void AddTimeEvent(float time, const TimeEvent::Callback& callback, int32_t id);
    void ClearTimeEvents() { m_timeEvents.clear(); }
    void AddKeyCallback(int32_t keyIndex, void (*function)());

    // Appends a key (the tick table stays as it is).
    void AddKeyframe(uint32_t timeMs, const D3DXMATRIX& matrix);
    // Empties the key matrices (the key times stay).
    void ClearKeyframes();
    // Key 0, or {0, identity} without keys. One shared record, overwritten
    // by every call.
    const Keyframe& GetFirstKeyframe() const;
    void SetReversed(bool reversed);
    bool IsReversed() const { return m_reversed; }
    // Gives the node private copies of the keys it shares with its copies.
    void DetachAnimationData();
    const KeyMatrices& GetKeyMatrices() const { return *m_keyMatrices; }
    const KeyTimes& GetKeyTimes() const { return *m_keyTimes; }
    float GetTick() const { return m_tick; }
    const std::vector<int32_t>& GetTickTable() const { return m_tickTable; }

    // ---- Metadata ------------------------------------------------------------

    const nlohmann::json& GetMetadata() const { return m_metadata; }

protected:
    D3DXMATRIX m_localMatrix;
    D3DXMATRIX m_worldMatrix;

    // Animation state.
    D3DXMATRIX m_blendFromMatrix;
    bool m_playing = false;
    int32_t m_loopCount = 0;
    float m_playLength = 0.0f;
    float m_playStart = 0.0f;
    bool m_stopOnFirstKey = false;
    float m_lastTimerTime = 0.0f;
    CLocalTimer m_animationTimer;
    bool m_playWithParent = true;
    bool m_blending = false;
    float m_blendTime = 0.0f;

    std::vector<Object*> m_children;
    bool m_static = false;
    std::string m_name;
    std::vector<ObjectModifier*> m_modifiers;
    std::vector<ObjectModifier*> m_pendingModifiers;
    Object* m_parent = nullptr;
    std::string m_parentName;
    int32_t m_animationStart = 0;
    int32_t m_animationEnd = 0;
    std::shared_ptr<KeyMatrices> m_keyMatrices;
    std::shared_ptr<KeyTimes> m_keyTimes;
    float m_tick = 0.0f;
    std::vector<int32_t> m_tickTable;
    std::vector<KeyCallback> m_keyCallbacks;
    bool m_hasChildren = false;
    bool m_billboard = false;
    bool m_axisBillboard = false;
    bool m_screenUpBillboard = false;
    float m_frameLength = 0.0f;
    float m_lastSampledLocalTime = 0.0f;
    std::vector<TimeEvent> m_timeEvents;
    bool m_reversed = false;
    bool m_showHelper = false;
    nlohmann::json m_metadata;

private:
    void InitDefaults();
    void BuildKeys(const ScenePack::ObjectProperties& properties);
    bool StartPlay(uint32_t startMs, uint32_t endMs, float speed, float offsetMs, int32_t loopCount,
                   bool stopOnFirstKey);
    void FireTimeEvents(float localTime);
    void TurnBillboard();
    void DrawHelperLabel(const D3DXVECTOR3& position);
};

// A per-frame procedure attached to a node; runs after the node's world
// matrix is final for the frame and before its children use it. Owned by
// whoever created it.
class ObjectModifier
{
public:
    virtual ~ObjectModifier() = default;
    virtual void Apply(Object* node) = 0;
    virtual std::string GetName() const { return "Undefined"; }
};
