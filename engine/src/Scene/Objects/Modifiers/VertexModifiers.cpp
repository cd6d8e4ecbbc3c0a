/*
 * Moves the vertices of a geometry node's meshes on the CPU whenever the node applies its
 * modifiers. Both modifiers work alike: Apply first builds a rest record per vertex if that is
 * still to do, then locks each mesh's buffer through LockVertices and writes new coordinates into
 * the leading floats of each vertex. The noise computes a position afresh from the rest value,
 * while the jitter moves on from what the buffer already holds. Records are matched to meshes and
 * vertices by index, so the loops stop at the smaller of the two counts.
 */
#include "Scene/Objects/Modifiers/VertexModifiers.h"

#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Mesh.h"
#include "Scene/Objects/Modifiers/NoiseModifiers.h"
#include "Utils/Noise.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Times closer than this are the same frame.
constexpr float kSameFrameTime = FLT_EPSILON;

// The vertices of the mesh's vertex buffer that its shadow copy really
// holds, written by the caller; null when the buffer has no memory.
uint8_t* LockVertices(Mesh& mesh, uint32_t* count)
{
    *count = 0;
    const Mesh::VertexBuffer& buffer = mesh.GetVertexBuffer();
    const uint32_t stride = mesh.GetVertexSize();
    // Callers write three floats per vertex; with a smaller stride one vertex's write would run
    // into the next.
    if (!buffer || stride < sizeof(D3DXVECTOR3))
        return nullptr;
    auto* memory = static_cast<uint8_t*>(buffer->Lock(true));
    // The division drops a partial last vertex: 100 bytes at a stride of 32 hold 3 vertices, even
    // if the mesh reports more.
    if (memory)
        *count = std::min<uint32_t>(mesh.GetVertexCount(), buffer->GetSize() / stride);
    return memory;
}

float* PositionOf(uint8_t* vertices, uint32_t stride, uint32_t index)
{
    return reinterpret_cast<float*>(vertices + static_cast<std::size_t>(index) * stride);
}

float RandomUnit()
{
    // The factor is 1/32767, the reciprocal of RAND_MAX in the Microsoft runtime, so both 0 and 1
    // can come out.
    return static_cast<float>(std::rand()) * 3.0518509e-5f;
}
}  // namespace

// ---------------------------------------------------------------- MaxNoiseModifier

MaxNoiseModifier::MaxNoiseModifier() : m_timer(1.0f, 0.0f, GetGlobalTimer()) {}

void MaxNoiseModifier::SetParameters(float scale, float speed, float phaseOffset, const D3DXVECTOR3& strength,
                                     bool weighted)
{
    // Scale, speed and strength are read afresh by every Apply, so changing them alone keeps the
    // rest records.
    if (phaseOffset != m_phaseOffset || weighted != m_weighted)
    {
        m_phaseOffset = phaseOffset;
        m_weighted = weighted;
        m_prepared = false;
    }
    m_scale = scale;
    m_speed = speed;
    m_strength = strength;
}

void MaxNoiseModifier::SetPhase(float phaseOffset)
{
    // The captured rest positions survive this; the next Apply rebuilds only the records made from
    // them.
    m_phaseOffset = phaseOffset;
    m_prepared = false;
}

void MaxNoiseModifier::SetWeighted(bool weighted)
{
    m_weighted = weighted;
    m_prepared = false;
}

void MaxNoiseModifier::SetDistanceFade(bool on, float nearDistance, float farDistance)
{
    m_distanceFade = on;
    m_fadeNear = nearDistance;
    m_fadeFar = farDistance;
}

void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& direction, float speed)
{
    m_driftDirection = direction;
    m_driftSpeed = speed;
}

// Keeps two sets of data: m_restPositions grows by one entry per mesh and is never rewritten,
// while m_restData is rebuilt from it on each call. Displaced vertices therefore never become the
// new rest.
void MaxNoiseModifier::Prepare(GeomObject* node)
{
    m_prepared = true;
    m_restData.clear();
    for (uint32_t i = 0; i < node->GetMeshCount(); ++i)
    {
        Mesh& mesh = *node->GetMesh(i);
        m_restData.emplace_back();
        if (m_restPositions.size() <= i)
        {
            // Captured once: later preparations start from the same rest.
            mesh.MakeVertexBufferDynamic(mesh.GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
            std::vector<D3DXVECTOR3> positions(mesh.GetVertexCount());
            const std::vector<uint8_t>& data = mesh.GetVertexData();
            for (std::size_t j = 0; j < positions.size(); ++j)
                std::memcpy(&positions[j], data.data() + j * mesh.GetVertexSize(), sizeof(D3DXVECTOR3));
            m_restPositions.push_back(std::move(positions));
        }
        std::vector<RestRecord>& records = m_restData.back();
        float largest = -FLT_MAX;
        for (const D3DXVECTOR3& p : m_restPositions[i])
        {
            RestRecord record{p.x, p.y, p.z, 0.0f, 1.0f};
            if (m_weighted)
            {
                record.length = D3DXVec3Length(&p);
                largest = std::max(largest, record.length);
            }
            // Every vertex gets a record, weighted or not, because Apply pairs records with
            // vertices by index.
            records.push_back(record);
        }
        if (!m_weighted)
            continue;
        // A mesh whose vertices all sit at its origin has nothing to weigh
        // against: none of them moves.
        for (RestRecord& record : records)
        {
            const float ratio = largest > 0.0f ? record.length / largest : 0.0f;
            // Squaring holds the inner vertices back: at half the largest length the weight is
            // 0.25, at the farthest vertex 1.
            record.weight = ratio * ratio;
        }
    }
}

void MaxNoiseModifier::Apply(Object* node)
{
    if (node->GetType() != ObjectTypeGeometry)
        return;
    auto* object = static_cast<GeomObject*>(node);
    if (!m_prepared)
        Prepare(object);

    const double now = m_timer.GetTime();
    if (std::fabs(static_cast<double>(m_lastTime) - now) < static_cast<double>(kSameFrameTime))
        return;
    // The phase advances before the distance test, so it keeps running while the object is too far
    // away to be displaced.
    m_phase += static_cast<float>(m_timer.GetFrameTime()) * m_speed;
    m_lastTime = static_cast<float>(now);

    float fade = 1.0f;
    if (m_distanceFade)
    {
        const Camera* camera = CurrentCameraPointers::Instance().noiseModifier;
        if (!camera)
            return;
        const D3DXMATRIX& mine = node->GetWorldMatrix();
        const D3DXMATRIX& theirs = camera->GetWorldMatrix();
        const D3DXVECTOR3 offset(mine._41 - theirs._41, mine._42 - theirs._42, mine._43 - theirs._43);
        const float distance = D3DXVec3Length(&offset);
        if (distance > m_fadeNear)
        {
            // This exit also covers a far distance at or below the near one, so the division below
            // never has a zero divisor.
            if (distance >= m_fadeFar)
                return;
            // With near 10, far 50 and a distance of 20 this gives 30 / 40 = 0.75.
            fade = (m_fadeFar - distance) / (m_fadeFar - m_fadeNear);
        }
    }
    // Added once per application that gets this far and not scaled by frame time, so the drift
    // speed depends on the frame rate and the drift rests while the object is beyond the far
    // distance.
    m_driftOffset += m_driftDirection * m_driftSpeed;

    const float t = m_phaseOffset + m_phase;
    const uint32_t meshes = std::min<uint32_t>(object->GetMeshCount(), static_cast<uint32_t>(m_restData.size()));
    for (uint32_t i = 0; i < meshes; ++i)
    {
        Mesh& mesh = *object->GetMesh(i);
        uint32_t count = 0;
        uint8_t* vertices = LockVertices(mesh, &count);
        if (!vertices)
            continue;
        const std::vector<RestRecord>& records = m_restData[i];
        count = std::min<uint32_t>(count, static_cast<uint32_t>(records.size()));
        for (uint32_t j = 0; j < count; ++j)
        {
            const RestRecord& r = records[j];
            const float x = m_scale * r.x + m_driftOffset.x;
            const float y = m_scale * r.y + m_driftOffset.y;
            const float z = m_scale * r.z + m_driftOffset.z;
            const float weight = (m_weighted ? r.weight : 1.0f) * fade;
            float* position = PositionOf(vertices, mesh.GetVertexSize(), j);
            // Each axis samples the noise with the other two coordinates and the time, so its
            // offset does not vary along the axis itself. Starting from the rest value keeps
            // offsets from adding up over frames.
            position[0] = r.x + PerlinNoise(y, z, t) * m_strength.x * weight;
            position[1] = r.y + PerlinNoise(x, z, t) * m_strength.y * weight;
            position[2] = r.z + PerlinNoise(x, y, t) * m_strength.z * weight;
        }
    }
}

// ---------------------------------------------------------------- VertexJitterModifier

VertexJitterModifier::VertexJitterModifier(const Parameters& parameters) : m_parameters(parameters) {}

// The minimum amplitudes stay at their default of 0, so a target may lie anywhere from the rest
// value up to the given amplitude.
VertexJitterModifier::VertexJitterModifier(float ax, float ay, float az, float minSpeed, float maxSpeed)
{
    const float amplitudes[3] = {ax, ay, az};
    for (int axis = 0; axis < 3; ++axis)
    {
        m_parameters.enable[axis] = amplitudes[axis] > 0.0f;
        m_parameters.maxAmplitude[axis] = amplitudes[axis];
        m_parameters.minSpeed[axis] = minSpeed;
        m_parameters.maxSpeed[axis] = maxSpeed;
    }
}

// All jitter modifiers share this one timer, so their millisecond stamps are on the same scale.
CLocalTimer& VertexJitterModifier::SharedTimer()
{
    static CLocalTimer timer(1.0f, 0.0f, GetGlobalTimer());
    return timer;
}

// Takes whatever the buffers hold at this moment as the rest shape. A mesh whose buffer gives no
// memory is left without records, and Apply's vertex count for it then comes to zero.
void VertexJitterModifier::Prepare(GeomObject* node)
{
    m_prepared = true;
    m_meshes.assign(node->GetMeshCount(), MeshState());
    const D3DXVECTOR3 origin = *node->GetLocalPosition();
    for (uint32_t i = 0; i < node->GetMeshCount(); ++i)
    {
        Mesh& mesh = *node->GetMesh(i);
        MeshState& state = m_meshes[i];
        uint32_t count = 0;
        uint8_t* vertices = LockVertices(mesh, &count);
        float largest = 0.0f;
        for (uint32_t j = 0; vertices && j < count; ++j)
        {
            const float* p = PositionOf(vertices, mesh.GetVertexSize(), j);
            const D3DXVECTOR3 offset(p[0] - origin.x, p[1] - origin.y, p[2] - origin.z);
            RestRecord record{{p[0], p[1], p[2]}, 0.0f, FastSqrt(D3DXVec3LengthSq(&offset))};
            largest = std::max(largest, record.distance);
            state.rest.push_back(record);
        }
        // Vertices that all sit at the node's origin get no weight (and no
        // motion) instead of a division by zero.
        for (RestRecord& record : state.rest)
            record.weight = largest > 0.0f ? record.distance / largest : 0.0f;
        // One motion state per rest record; Apply checks its count against the rest records only
        // and indexes both with it.
        state.vertices.resize(state.rest.size());
    }
}

void VertexJitterModifier::Apply(Object* node)
{
    if (node->GetType() != ObjectTypeGeometry)
        return;
    auto* object = static_cast<GeomObject*>(node);
    if (!m_prepared)
        Prepare(object);
    // Whole milliseconds, matching speeds given in units per millisecond.
    const uint32_t now = static_cast<uint32_t>(SharedTimer().GetTime() * 1000.0);

    const uint32_t meshes = std::min<uint32_t>(object->GetMeshCount(), static_cast<uint32_t>(m_meshes.size()));
    for (uint32_t i = 0; i < meshes; ++i)
    {
        Mesh& mesh = *object->GetMesh(i);
        MeshState& state = m_meshes[i];
        uint32_t count = 0;
        uint8_t* vertices = LockVertices(mesh, &count);
        if (!vertices)
            continue;
        count = std::min<uint32_t>(count, static_cast<uint32_t>(state.rest.size()));
        for (uint32_t j = 0; j < count; ++j)
        {
            float* v = PositionOf(vertices, mesh.GetVertexSize(), j);
            const RestRecord& r = state.rest[j];
            VertexState& q = state.vertices[j];
            for (int a = 0; a < 3; ++a)
            {
                if (!m_parameters.enable[a])
                    continue;
                // The amplitude's sign is the direction of travel. With speed 0.1 and 10 ms gone,
                // a coordinate at 6.5 heading up reaches 7.5.
                v[a] += static_cast<float>(now - q.lastTime[a]) * SignOf(q.amplitude[a]) * q.speed[a];
                q.lastTime[a] = now;
                // The left side is the sign of what remains to the target. For rest 5 and
                // amplitude 2 the target is 7; at 7.5 the remainder is -0.5, the signs differ and
                // the target counts as passed.
                if (SignOf(q.amplitude[a] + r.position[a] - v[a]) == SignOf(q.amplitude[a]))
                    continue;
                // Past the target: stop there and head for a new one on the
                // other side of the rest value.
                v[a] = q.amplitude[a] + r.position[a];
                const float side = q.amplitude[a] < 0.0f ? 1.0f : -1.0f;
                const float minAmplitude = m_parameters.minAmplitude[a];
                const float minSpeed = m_parameters.minSpeed[a];
                // The range is drawn first, then given its side and weight: for limits 1 and 3, a
                // draw of 0.5, side -1 and weight 0.5 the result is -1, a target one unit below
                // rest.
                q.amplitude[a] =
                    (RandomUnit() * (m_parameters.maxAmplitude[a] - minAmplitude) + minAmplitude) * side * r.weight;
                // Speed carries the same weight as amplitude, so vertices near the origin make
                // shorter moves at a slower pace, not quicker ones.
                q.speed[a] = (RandomUnit() * (m_parameters.maxSpeed[a] - minSpeed) + minSpeed) * r.weight;
            }
        }
    }
}
