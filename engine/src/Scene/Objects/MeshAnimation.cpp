// The mesh-frame morph of geometry objects: the playing range on its own
// clock, finding the two frames around the current time, the mesh time
// events, and blending the frames into the meshes' vertex buffers.

#include "Scene/Objects/GeomObject.h"

#include <algorithm>
#include <cmath>

namespace
{
// The frames around time g among ascending frame times: index k and the
// fraction toward k + 1. A first guess from even spacing finds the pair at
// once for evenly spaced frames; a walk handles the rest. Times outside the
// frames give (0, 0); the last frame time gives (N - 2, 1).
void LocateFrame(const std::vector<float>& times, float g, uint32_t* frame, float* fraction)
{
    *frame = 0;
    *fraction = 0.0f;
    const int n = static_cast<int>(times.size());
    if (n < 2)
        return;
    const float guess = (g - times[0]) * static_cast<float>(n - 1) / (times[n - 1] - times[0]);
    // A NaN or a guess outside the frames (equal first and last times
    // included) finds nothing; a guess in (-1, 0) truncates to 0.
    if (!(guess > -1.0f) || guess >= static_cast<float>(n))
        return;
    int j = static_cast<int>(guess);
    if (j == n - 1)
    {
        *frame = static_cast<uint32_t>(n - 2);
        *fraction = 1.0f;
        return;
    }
    int step = 1;
    int stop = n - 1;
    if (g < times[j])
    {
        --j;
        step = -1;
        stop = -1;
        if (j == -1)
            return;
    }
    for (; j != stop; j += step)
    {
        if (times[j] <= g && g <= times[j + 1])
        {
            *frame = static_cast<uint32_t>(j);
            const float span = times[j + 1] - times[j];
            *fraction = span > 0.0f ? (g - times[j]) / span : 0.0f;
            return;
        }
    }
}

uint32_t Milliseconds(float seconds)
{
    // Frame times come from whole milliseconds.
    return seconds > 0.0f ? static_cast<uint32_t>(std::lround(seconds * 1000.0f)) : 0u;
}
}  // namespace

// ---------------------------------------------------------------- MeshAnimationState

void MeshAnimationState::Play(float start, float end, float offset, float speed, int32_t loops, bool reset)
{
    if (m_frameTimes.size() < 2 || end == start)
        return;
    m_loops = loops;
    m_start = start;
    m_length = end - start;
    m_timer.SetSpeed(speed);
    m_resetAtEnd = reset;
    m_playing = true;
    m_timer.SetTime(offset);
}

void MeshAnimationState::Sample(uint32_t* frame, float* fraction, float* time)
{
    *frame = 0;
    if (!m_playing)
        return;
    const float t = static_cast<float>(m_timer.GetTime());
    float h = std::fmod(t, m_length);
    if (m_loops != -1 && std::floor(t / m_length) >= static_cast<float>(m_loops))
    {
        m_playing = false;
        h = m_resetAtEnd ? 0.0f : m_length;
    }
    const float g = m_start + h;
    if (time)
        *time = g;
    float f = 0.0f;
    LocateFrame(m_frameTimes, g, frame, &f);
    if (fraction)
        *fraction = f;
}

// ---------------------------------------------------------------- GeomObject

void GeomObject::PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed, int32_t loops,
                                   bool reset)
{
    if (m_meshAnimation.GetFrameTimeCount() < 2 || startMs >= endMs)
        return;
    m_meshAnimation.Play(static_cast<float>(startMs) * 0.001f, static_cast<float>(endMs) * 0.001f,
                         static_cast<float>(offsetMs) * 0.001f, speed, loops, reset);
    if (m_static)
        MakeDynamic();
    // From now on the buffers are rewritten every frame.
    for (const MeshRef& mesh : m_meshes)
        mesh->MakeVertexBufferDynamic(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
}

uint32_t GeomObject::GetMeshAnimationStart() const
{
    return m_meshFrames.empty() ? 0u : Milliseconds(m_meshFrames.front().time);
}

uint32_t GeomObject::GetMeshAnimationEnd() const
{
    return m_meshFrames.empty() ? 0u : Milliseconds(m_meshFrames.back().time);
}

uint32_t GeomObject::GetCurrentMeshFrameTime()
{
    uint32_t frame = 0;
    m_meshAnimation.Sample(&frame, nullptr, nullptr);
    if (frame >= m_meshAnimation.GetFrameTimeCount())
        return 0;
    return Milliseconds(m_meshAnimation.GetFrameTime(frame));
}

float GeomObject::GetMeshAnimationProgress()
{
    if (!m_meshAnimation.IsPlaying())
        return 0.0f;
    uint32_t frame = 0;
    float time = 0.0f;
    m_meshAnimation.Sample(&frame, nullptr, &time);
    return std::clamp(time / m_meshAnimation.GetLength(), 0.0f, 1.0f);
}

void GeomObject::AddMeshFrame(uint32_t timeMs, const std::vector<SoftwareMeshRef>& meshes)
{
    m_meshFrames.push_back(MeshFrame{static_cast<float>(timeMs) * 0.001f, meshes});
}

void GeomObject::AddMeshTimeEvent(float time, const TimeEvent::Callback& callback, int32_t id)
{
    m_meshTimeEvents.push_back(TimeEvent{time, callback, id});
}

void GeomObject::Animate()
{
    if (m_static || !m_meshAnimation.IsPlaying())
        return;
    uint32_t k = 0;
    float f = 0.0f;
    float g = m_lastMeshAnimationTime;
    m_meshAnimation.Sample(&k, &f, &g);

    const float first = m_meshAnimation.GetStart();
    FirePassedTimeEvents(m_meshTimeEvents, this, m_lastMeshAnimationTime, g, first,
                         first + m_meshAnimation.GetLength());
    m_lastMeshAnimationTime = g;

    // The stop by the loop count still shows its final pose. Frames and
    // meshes are blended only as far as all three lists reach.
    if (static_cast<std::size_t>(k) + 1 >= m_meshFrames.size())
        return;
    const MeshFrame& from = m_meshFrames[k];
    const MeshFrame& to = m_meshFrames[k + 1];
    const std::size_t count = std::min({m_meshes.size(), from.meshes.size(), to.meshes.size()});
    for (std::size_t i = 0; i < count; ++i)
        m_meshes[i]->BlendFrames(*from.meshes[i], *to.meshes[i], f);
}
