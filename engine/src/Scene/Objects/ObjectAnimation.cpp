// Keyframe animation of a node's local matrix: the keys and the tick table
// built from the pack, playing, stopping, sampling, time events and key
// callbacks.

#include "Scene/Objects/Object.h"
#include "Scene/Objects/SceneMath.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// A sample is skipped when the timer moved by no more than this many seconds since the last one.
constexpr float kSampleEpsilon = 1e-5f;
// Blends shorter than this, in seconds, are played as plain animations, which also keeps the
// division by m_blendTime in SampleAnimation away from zero.
constexpr double kShortestBlend = 0.005;

// The first cause that makes the pack's keys unusable, or null.
const char* CheckKeys(const ScenePack::ObjectProperties& properties)
{
    // Once both loops pass, matrices can be copied whole and neighbouring keys lie at least 1 ms
    // apart, which the tick arithmetic in BuildKeys depends on.
    for (const ScenePack::MatrixFrame& frame : properties.matrixframe())
    {
        if (frame.matrix().values_size() != 16)
            return "a key matrix does not hold 16 values";
    }
    for (int i = 1; i < properties.matrixframe_size(); ++i)
    {
        if (properties.matrixframe(i).time() <= properties.matrixframe(i - 1).time())
            return "key times do not increase";
    }
    return nullptr;
}

// The ticks of one gap between keys. Gaps are taken in 64 bits and counted in
// floating point: two int32 times can lie 2^32 ms apart, and a gap of 2^31 ms
// over a 1 ms tick does not fit an int32.
double RoundedTicks(int64_t gap, float frame)
{
    return std::roundf(static_cast<float>(gap) / frame);
}

int64_t Gap(const ScenePack::ObjectProperties& properties, int i)
{
    // The first time is widened before the subtraction, so the difference is computed in 64 bits
    // and cannot overflow.
    return int64_t{properties.matrixframe(i).time()} - properties.matrixframe(i - 1).time();
}
}  // namespace

// ---------------------------------------------------------------- build

void Object::BuildKeys(const ScenePack::ObjectProperties& properties)
{
    // One entry naming key 0 is the table for a node that stands still; the early returns below
    // leave it in place.
    m_tickTable.assign(1, 0);
    const int frames = properties.matrixframe_size();
    if (frames == 0)
        return;  // no keys: the node keeps its identity matrix

    if (const char* fault = CheckKeys(properties))
    {
        // The node stands still in its first pose when that pose is usable.
        LogPrintf(GetMainLog(), "ERROR: Object %s: %s; its animation is dropped\n", m_name.c_str(), fault);
        if (properties.matrixframe(0).matrix().values_size() == 16)
        {
            MatrixFromPack(&m_localMatrix, properties.matrixframe(0).matrix());
            m_keyMatrices->assign(1, m_localMatrix);
            m_keyTimes->assign(1, 0.0f);
        }
        return;
    }

    MatrixFromPack(&m_localMatrix, properties.matrixframe(0).matrix());
    // Keys past the limit are not stored, yet the gap and tick loops below still run over all the
    // pack's frames.
    const int keyCount = std::min(frames, kMaxKeys);
    m_keyMatrices->assign(static_cast<std::size_t>(keyCount), m_localMatrix);
    m_keyTimes->assign(static_cast<std::size_t>(keyCount), 0.0f);
    if (frames < 2)
        return;

    // The start value is the largest int32, so a set of even wider gaps is measured with that
    // value instead.
    int64_t smallestGap = 2147483647;
    for (int i = 1; i < frames; ++i)
        smallestGap = std::min(smallestGap, Gap(properties, i));
    // A smallest gap of 32, 33 or 34 ms is taken as 30 Hz data whose times were rounded to whole
    // milliseconds. Keys at 0, 33, 67 and 100 ms have gaps of 33, 34 and 33, and each rounds to
    // one standard tick.
    const float frame = std::llabs(smallestGap - 33) <= 1 ? kStandardTick : static_cast<float>(smallestGap);

    // The count starts at one for the entry of key 0. Keys at 0, 100 and 300 ms have a smallest
    // gap of 100, so they need 1 + 1 + 2 = 4 ticks.
    double ticks = 1.0;
    for (int i = 1; i < frames; ++i)
        ticks = std::floor(ticks + RoundedTicks(Gap(properties, i), frame));
    // Every gap counts at least one tick, so below this bound each count fits
    // the table and an int32.
    if (ticks > static_cast<double>(kMaxTicks))
    {
        LogPrintf(GetMainLog(), "ERROR: Object %s: %.0f animation ticks are too many; its animation is dropped\n",
                  m_name.c_str(), ticks);
        m_keyMatrices->resize(1);
        m_keyTimes->resize(1);
        return;
    }
    const int32_t tickCount = static_cast<int32_t>(ticks);
    m_tickTable.assign(static_cast<std::size_t>(tickCount), 0);

    // The end time is kept in an int32 but read as unsigned, as GetAnimationEnd does. With an end
    // of 300 ms and 4 ticks, m_tick becomes 300 / 3 = 100 ms.
    const float end = static_cast<float>(static_cast<uint32_t>(m_animationEnd));
    if (smallestGap == 33)
        m_tick = kStandardTick;
    else
        m_tick = tickCount >= 2 ? end / static_cast<float>(tickCount - 1) : 0.0f;

    // Entry 0 already names key 0, so filling starts at entry 1, whose time is one tick.
    std::size_t next = 1;
    float position = m_tick;
    for (int i = 1; i < keyCount; ++i)
    {
        const auto steps = static_cast<int32_t>(RoundedTicks(Gap(properties, i), frame));
        // Ticks strictly between two keys name the earlier one, so a lookup finds the key at or
        // before the time. Keys at 0, 100 and 300 ms give the table 0, 1, 1, 2.
        for (int32_t s = 0; s + 1 < steps; ++s)
        {
            m_tickTable[next++] = i - 1;
            position += m_tick;
        }
        m_tickTable[next++] = i;
        // The key's time is derived from its tick position, rounded to a millisecond, and not
        // copied from the pack, so that times and table agree during sampling.
        MatrixFromPack(&(*m_keyMatrices)[static_cast<std::size_t>(i)], properties.matrixframe(i).matrix());
        (*m_keyTimes)[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<int32_t>(std::roundf(position))) * 0.001f;
        position += m_tick;
    }
}

// ---------------------------------------------------------------- playing

bool Object::StartPlay(uint32_t startMs, uint32_t endMs, float speed, float offsetMs, int32_t loopCount,
                       bool stopOnFirstKey)
{
    // A refused start returns before any field is written, so a play already under way simply goes
    // on.
    if (m_keyMatrices->size() < 2 || m_keyTimes->empty() || startMs == endMs)
        return false;
    // When the end lies before the start, the distance between them is taken off the last key's
    // time: a last key at 2.0 s with a range of 1500 to 500 ms gives 2.0 - 1.0 = 1.0 s.
    const float length = endMs > startMs ? static_cast<float>(endMs - startMs) * 0.001f
                                         : m_keyTimes->back() - static_cast<float>(startMs - endMs) * 0.001f;
    // A range that wraps past the last key can leave nothing to play; a zero
    // or negative length would make every sample a division by zero.
    if (!(length > 0.0f) || !std::isfinite(length))
    {
        LogPrintf(GetMainLog(), "ERROR: Object %s: animation range %u-%u ms has nothing to play\n", m_name.c_str(),
                  startMs, endMs);
        return false;
    }
    m_loopCount = loopCount;
    m_playStart = static_cast<float>(startMs) * 0.001f;
    m_playLength = length;
    m_animationTimer.SetSpeed(speed);
    // The timer counts from the start of the range, not from key 0: a start of 1000 ms with an
    // offset of 250 ms samples at 1.25 s.
    m_animationTimer.SetTime(offsetMs * 0.001f);
    m_playing = true;
    m_stopOnFirstKey = stopOnFirstKey;
    // The first sample looks for time events from the start of the range onward.
    m_lastSampledLocalTime = m_playStart;
    // Any earlier blend ends here, so PlayAnimationBlended has to set its blend fields after this
    // call.
    m_blending = false;
    m_blendTime = 0.0f;
    return true;
}

void Object::PlayAnimation(uint32_t startMs, uint32_t endMs, float speed, float offsetMs, int32_t loopCount,
                           bool recursive, bool stopOnFirstKey)
{
    // The result is ignored on purpose of reach: a node without keys still hands the play on to
    // its children.
    StartPlay(startMs, endMs, speed, offsetMs, loopCount, stopOnFirstKey);
    if (recursive)
    {
        for (Object* child : m_children)
        {
            // A child that does not play with its parent also shields its own subtree, because the
            // recursion passes through it.
            if (child->m_playWithParent)
                child->PlayAnimation(startMs, endMs, speed, offsetMs, loopCount, recursive, stopOnFirstKey);
        }
    }
    // Static nodes keep their world matrix, so the flag must go or the sampled local matrix would
    // not show.
    if (m_static)
        MakeDynamic();
}

void Object::PlayAnimationBlended(uint32_t startMs, uint32_t endMs, float speed, float blendTime, int32_t loopCount,
                                  bool recursive, bool stopOnFirstKey, float offsetMs)
{
    if (static_cast<double>(blendTime) < kShortestBlend)
    {
        PlayAnimation(startMs, endMs, speed, offsetMs, loopCount, recursive, stopOnFirstKey);
        return;
    }
    if (StartPlay(startMs, endMs, speed, offsetMs, loopCount, stopOnFirstKey))
    {
        // The pose is captured before the next sample overwrites m_localMatrix; it is the one the
        // blend starts from.
        m_blendFromMatrix = m_localMatrix;
        m_blending = true;
        m_blendTime = blendTime;
    }
    if (recursive)
    {
        for (Object* child : m_children)
        {
            if (child->m_playWithParent)
                child->PlayAnimationBlended(startMs, endMs, speed, blendTime, loopCount, recursive, stopOnFirstKey,
                                            offsetMs);
        }
    }
    if (m_static)
        MakeDynamic();
}

void Object::StopAnimation(bool recursive, bool reset)
{
    // Nodes with fewer than two keys cannot be started, so their local matrix is left alone even
    // on a reset.
    if (m_keyMatrices->size() >= 2)
    {
        if (reset)
        {
            m_localMatrix = GetFirstKeyframe().matrix;
            if (m_static)
                MakeDynamic();
        }
        m_playing = false;
    }
    if (recursive)
    {
        // Unlike playing, stopping reaches the children whatever their m_playWithParent says.
        for (Object* child : m_children)
            child->StopAnimation(recursive, reset);
    }
}

void Object::SetAnimationSpeed(float speed)
{
    // The speed goes to the whole subtree, including children that do not play with their parent.
    m_animationTimer.SetSpeed(speed);
    for (Object* child : m_children)
        child->SetAnimationSpeed(speed);
}

void Object::SetPlayWithParent(bool playWithParent, bool recursive)
{
    m_playWithParent = playWithParent;
    if (!recursive)
        return;
    for (Object* child : m_children)
        child->SetPlayWithParent(playWithParent, recursive);
}

bool Object::IsAnimationPlaying() const
{
    if (m_playing)
        return true;
    return std::any_of(m_children.begin(), m_children.end(),
                       [](const Object* child) { return child->IsAnimationPlaying(); });
}

float Object::GetAnimationTime()
{
    if (!m_playing)
        return 0.0f;
    const float t = static_cast<float>(m_animationTimer.GetTime());
    // With a 1 s range starting at 0.5 s, a timer at 2.5 s gives (0.5 + 0.5) * 1000 = 1000 ms.
    return (std::fmod(t, m_playLength) + m_playStart) * 1000.0f;
}

float Object::GetAnimationProgress()
{
    if (!(m_playLength > 0.0f))
        return 0.0f;  // nothing has played yet
    const float t = static_cast<float>(m_animationTimer.GetTime());
    // A node that is not playing takes 0 here; since the start is never negative, the clamp below
    // turns that into a progress of 0.
    const float local = m_playing ? std::fmod(t, m_playLength) + m_playStart : 0.0f;
    return std::clamp((local - m_playStart) / m_playLength, 0.0f, 1.0f);
}

// ---------------------------------------------------------------- sampling

void Object::SampleAnimation()
{
    if (!m_playing)
        return;
    const KeyMatrices& keys = *m_keyMatrices;
    const KeyTimes& times = *m_keyTimes;
    // ClearKeyframes empties only the matrices, so the two lists can differ in length; the shorter
    // one bounds the indices into both.
    const std::size_t keyCount = std::min(keys.size(), times.size());
    if (keyCount < 2)
    {
        m_playing = false;  // the keys were cleared while playing
        return;
    }

    float t = static_cast<float>(m_animationTimer.GetTime());
    // A timer that stands still leaves the pose as it is and fires no time events or key
    // callbacks.
    if (std::fabs(m_lastTimerTime - t) <= kSampleEpsilon)
        return;
    m_lastTimerTime = t;
    // When the blend is over, its duration is taken off the timer so the range starts from its
    // beginning without losing the overshoot: a 0.2 s blend noticed at 0.23 s continues at 0.03 s.
    if (m_blending && t > m_blendTime)
    {
        m_animationTimer.SetTime(t - m_blendTime);
        m_blending = false;
        m_blendTime = 0.0f;
        D3DXMatrixIdentity(&m_blendFromMatrix);
        t = m_lastTimerTime = static_cast<float>(m_animationTimer.GetTime());
    }

    // During a blend this stays 0, which holds the local time at the start of the range while the
    // timer measures the blend.
    float played = 0.0f;
    if (!m_blending)
    {
        // std::fmod keeps the sign of t, so a negative timer needs one length added: -0.25 s in a
        // 1 s range becomes 0.75 s.
        played = std::fmod(t, m_playLength);
        if (played < 0.0f)
            played += m_playLength;
        // A loop count of -1 plays without end. With 3 loops of 1 s, the play finishes once t
        // reaches 3 s; the code then carries on, so the final pose is still sampled and its time
        // events still fire.
        if (m_loopCount != -1 && std::floor(t / m_playLength) >= static_cast<float>(m_loopCount))
        {
            m_playing = false;
            played = m_stopOnFirstKey ? 0.0f : m_playLength;
        }
    }
    const float local = m_playStart + played;
    // This must run before m_lastSampledLocalTime is updated, because FireTimeEvents reads that
    // field as the previous time.
    if (!m_timeEvents.empty())
        FireTimeEvents(local);
    m_lastSampledLocalTime = local;

    if (local >= static_cast<float>(static_cast<uint32_t>(m_animationEnd)) * 0.001f)
    {
        m_localMatrix = keys.back();
        return;
    }

    // The tick table finds the key in one read; a time past its end (an end
    // time beyond the last key) holds the last key.
    const std::size_t lastKey = keyCount - 1;
    std::size_t k = lastKey;
    if (m_tick > 0.0f)
    {
        // With a 100 ms tick and the table 0, 1, 1, 2, a local time of 0.25 s gives 2.5, so entry
        // 2 names key 1. The range is checked before the conversion to an index, and the key is
        // capped because the list may have changed since the table was built.
        const float tick = local * 1000.0f / m_tick;
        if (tick >= 0.0f && tick < static_cast<float>(m_tickTable.size()))
            k = std::min(static_cast<std::size_t>(m_tickTable[static_cast<std::size_t>(tick)]), lastKey);
    }

    // The last key has no successor, so it is held; the branches below may then read keys[k + 1].
    if (k == lastKey)
        m_localMatrix = keys[lastKey];
    else if (!m_blending)
    {
        // Between keys at 0.1 and 0.3 s, a time of 0.25 s gives f = 0.15 / 0.2 = 0.75. Equal times
        // would divide by zero, so they give 0.
        const float span = times[k + 1] - times[k];
        const float f = span > 0.0f ? (local - times[k]) / span : 0.0f;
        LerpMatrix(&m_localMatrix, keys[k], keys[k + 1], f);
    }
    else
    {
        // The weight follows the timer, not the local time: 0.05 s into a 0.2 s blend is 0.25.
        const double w = std::clamp(static_cast<double>(t) / m_blendTime, 0.0, 1.0);
        LerpMatrix(&m_localMatrix, m_blendFromMatrix, keys[k + 1], static_cast<float>(w));
    }

    // A callback runs again on each sample that finds the same key. It must not add key callbacks,
    // since growing the vector would invalidate this loop's iterators.
    for (const KeyCallback& callback : m_keyCallbacks)
    {
        if (callback.keyIndex == static_cast<int32_t>(k) && callback.function)
            callback.function();
    }
}

void FirePassedTimeEvents(std::vector<TimeEvent>& events, Object* node, float previous, float now, float first,
                          float last)
{
    // By index: a callback may add events.
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        // The size is read again on each round, so an event added by a callback is tested in this
        // same pass.
        const float time = events[i].time;
        if (time < first || time > last)
            continue;
        // The step excludes its previous time and includes the new one, so two successive forward
        // steps do not both fire an event on their shared boundary. After a wrap from 0.9 to 0.1,
        // events at 0.95 and 0.05 fire while one at 0.5 does not.
        bool fire;
        if (now > previous)
            fire = previous < time && time <= now;
        else if (now < previous)
            fire = time > previous || time <= now;  // the play wrapped
        else
            fire = time == now;
        if (!fire)
            continue;
        // A copy: an event added by the callback may move the list.
        const TimeEvent event = events[i];
        // The callback must hold a function, as calling an empty std::function throws.
        event.callback(event.id, node, now);
    }
}

void Object::FireTimeEvents(float local)
{
    FirePassedTimeEvents(m_timeEvents, this, m_lastSampledLocalTime, local, m_playStart, m_playStart + m_playLength);
}

// ---------------------------------------------------------------- events and keys

void Object::AddTimeEvent(float time, const TimeEvent::Callback& callback, int32_t id)
{
    m_timeEvents.push_back(TimeEvent{time, callback, id});
}

void Object::AddKeyCallback(int32_t keyIndex, void (*function)())
{
    m_keyCallbacks.push_back(KeyCallback{keyIndex, function});
}

void Object::AddKeyframe(uint32_t timeMs, const D3DXMATRIX& matrix)
{
    // The key lists may be shared with copies of this node, which then see the new key too;
    // DetachAnimationData beforehand prevents that.
    m_keyMatrices->push_back(matrix);
    m_keyTimes->push_back(static_cast<float>(timeMs) * 0.001f);
}

void Object::ClearKeyframes()
{
    // Nodes sharing the list lose their matrices as well. A play still running is ended by
    // SampleAnimation when it finds fewer than two keys.
    m_keyMatrices->clear();
    m_reversed = false;
}

const Keyframe& Object::GetFirstKeyframe() const
{
    static Keyframe record;
    // Both lists are checked because ClearKeyframes leaves the times behind.
    if (m_keyMatrices->empty() || m_keyTimes->empty())
    {
        record.time = 0.0f;
        D3DXMatrixIdentity(&record.matrix);
    }
    else
    {
        record.time = m_keyTimes->front();
        record.matrix = m_keyMatrices->front();
    }
    return record;
}

void Object::SetReversed(bool reversed)
{
    if (reversed == m_reversed)
        return;
    std::reverse(m_keyMatrices->begin(), m_keyMatrices->end());
    KeyTimes& times = *m_keyTimes;
    if (!times.empty())
    {
        // The last time is saved before the list is turned round. Times 0, 0.1 and 0.3 become 0.3,
        // 0.1, 0 and then 0, 0.2, 0.3, so they still increase and the gaps are mirrored.
        const float formerLast = times.back();
        std::reverse(times.begin(), times.end());
        for (float& time : times)
            time = formerLast - time;
    }
    m_reversed = reversed;
}

void Object::DetachAnimationData()
{
    // Only this node's pointers move to the new lists; other nodes keep the old ones. The tick
    // table is a plain member and needs no detaching.
    m_keyMatrices = std::make_shared<KeyMatrices>(*m_keyMatrices);
    m_keyTimes = std::make_shared<KeyTimes>(*m_keyTimes);
}
