#pragma once

// Modifiers that move the vertices of a geometry object's meshes: a Perlin
// noise displacement and a random back-and-forth jitter. Both write into the
// shadow copy of each mesh's vertex buffer (the buffer manager uploads it
// before drawing) and take the first three floats of a vertex as its
// position. Nodes that are not geometry objects are left alone.
#include "Scene/Objects/Object.h"
#include "Utils/Timer.h"

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <vector>

class GeomObject;

// Displaces every vertex from its rest position by Perlin noise of its
// (scaled, drifting) rest position and a phase that runs with time. Weighted,
// vertices far from the mesh origin move most and the origin stays.
class MaxNoiseModifier : public ObjectModifier
{
public:
    MaxNoiseModifier();

    void Apply(Object* node) override;
    // Builds the rest data; the first preparation also captures the rest
    // positions and makes the vertex buffers dynamic.
    void Prepare(GeomObject* node);

    // A new phase offset or weighting prepares again.
    void SetParameters(float scale, float speed, float phaseOffset, const D3DXVECTOR3& strength, bool weighted);
    void SetScale(float scale) { m_scale = scale; }
    void SetSpeed(float speed) { m_speed = speed; }
    void SetStrength(const D3DXVECTOR3& strength) { m_strength = strength; }
    void SetPhase(float phaseOffset);
    void SetWeighted(bool weighted);
    // Full effect up to nearDistance from the camera, fading to none at
    // farDistance; beyond it the vertices keep their last positions.
    void SetDistanceFade(bool on, float nearDistance, float farDistance);
    // The noise field moves by direction x speed at every application.
    void SetDrift(const D3DXVECTOR3& direction, float speed);
    bool IsPrepared() const { return m_prepared; }

private:
    struct RestRecord
    {
        float x, y, z, length, weight;
    };

    float m_scale = 1.0f;
    float m_speed = 1.0f;
    float m_phaseOffset = 0.0f;
    // No displacement until a strength is given.
    D3DXVECTOR3 m_strength{0.0f, 0.0f, 0.0f};
    std::vector<std::vector<RestRecord>> m_restData;
    std::vector<std::vector<D3DXVECTOR3>> m_restPositions;
    bool m_prepared = false;
    bool m_weighted = false;
    float m_phase = 0.0f;
    CLocalTimer m_timer;
    bool m_distanceFade = false;
    float m_fadeNear = 0.0f;
    float m_fadeFar = 100.0f;
    float m_lastTime = 0.0f;
    D3DXVECTOR3 m_driftOffset{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_driftDirection{0.0f, 0.0f, 0.0f};
    float m_driftSpeed = 0.0f;
};

// Moves each coordinate of each vertex in straight lines toward random
// targets on alternating sides of its rest value, at random speeds (units
// per millisecond), both scaled by the vertex's distance from the node's
// origin relative to the farthest vertex.
class VertexJitterModifier : public ObjectModifier
{
public:
    struct Parameters
    {
        bool enable[3] = {false, false, false};
        float minAmplitude[3] = {0.0f, 0.0f, 0.0f};
        float maxAmplitude[3] = {0.0f, 0.0f, 0.0f};
        float minSpeed[3] = {0.0f, 0.0f, 0.0f};
        float maxSpeed[3] = {0.0f, 0.0f, 0.0f};
    };

    explicit VertexJitterModifier(const Parameters& parameters);
    // Axes with an amplitude above 0 jitter up to it, all at speeds between
    // the two given.
    VertexJitterModifier(float ax, float ay, float az, float minSpeed, float maxSpeed);

    void Apply(Object* node) override;
    const Parameters& GetParameters() const { return m_parameters; }

    // The clock every jitter runs on (made on first use).
    static CLocalTimer& SharedTimer();

private:
    struct RestRecord
    {
        float position[3];
        float weight;
        float distance;
    };
    struct VertexState
    {
        float amplitude[3] = {0.0f, 0.0f, 0.0f};
        uint32_t lastTime[3] = {0, 0, 0};
        float speed[3] = {1.0f, 1.0f, 1.0f};
    };
    struct MeshState
    {
        std::vector<RestRecord> rest;
        std::vector<VertexState> vertices;
    };

    void Prepare(GeomObject* node);

    Parameters m_parameters;
    std::vector<MeshState> m_meshes;
    bool m_prepared = false;
};
