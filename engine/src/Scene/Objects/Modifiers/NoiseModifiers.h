#pragma once

// Noise that shakes a node's world matrix: the shared noise source
// (NoiseAnimator) and the three modifiers that rotate, move or scale a node
// by it every frame. The world matrix is rebuilt from the local matrix each
// frame, so the shaking never accumulates.
#include "Scene/Objects/Object.h"
#include "Utils/Timer.h"

#include <windows.h>

#include <d3dx9.h>

// p displaced by Perlin noise: each axis takes the noise of the other two
// coordinates (times scale) and the time (times timeScale), times its
// strength.
struct NoiseDisplaceParameters
{
    float timeScale = 1.0f;
    float scale = 1.0f;
    D3DXVECTOR3 strength{0.0f, 0.0f, 0.0f};
};
D3DXVECTOR3 NoiseDisplace(const D3DXVECTOR3& p, float t, const NoiseDisplaceParameters& parameters);

// -1 for negative numbers, else 1.
inline float SignOf(float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}

// Three axes of Perlin noise sampled at a position, each on its own clock:
// signed (-1 to 1) times an amplitude, or mapped into a range, then times a
// scale that can fade toward a target.
class NoiseAnimator
{
public:
    NoiseAnimator();

    // The noise of the axes that are on (0 for the others, or 0.5 times the
    // scale in range mode); the phase given before the first computation is
    // the one used from then on.
    D3DXVECTOR3 Compute();

    void SetPosition(const D3DXVECTOR3& position) { m_position = position; }
    void SetSpeed(float speed) { SetSpeed(speed, speed, speed); }
    void SetSpeed(const D3DXVECTOR3& speed) { SetSpeed(speed.x, speed.y, speed.z); }
    void SetSpeed(float x, float y, float z);
    void SetFrequency(float frequency) { m_frequency = D3DXVECTOR3(frequency, frequency, frequency); }
    void SetFrequency(const D3DXVECTOR3& frequency) { m_frequency = frequency; }
    void SetPhase(float phase) { m_phase = D3DXVECTOR3(phase, phase, phase); }
    void SetPhase(const D3DXVECTOR3& phase) { m_phase = phase; }
    void SetPhase(float x, float y, float z) { m_phase = D3DXVECTOR3(x, y, z); }
    // Signed noise times the amplitude; turns on each axis whose amplitude
    // is not about 0 (axes are never turned off).
    void SetAmplitude(float amplitude);
    void SetAmplitude(const D3DXVECTOR3& amplitude);
    void SetAmplitude(float x, float y, float z) { SetAmplitude(D3DXVECTOR3(x, y, z)); }
    // Noise mapped from [0, 1] into [low, high]; turns on each axis where
    // either bound is not about 0.
    void SetRange(const D3DXVECTOR3& high, const D3DXVECTOR3& low);
    // Ramps the scale linearly to the target over the seconds of the global
    // timer (at once for about 0 seconds).
    void FadeScaleTo(float target, float seconds);

    D3DXVECTOR3 GetSpeed();
    const D3DXVECTOR3& GetFrequency() const { return m_frequency; }
    const D3DXVECTOR3& GetAmplitude() const { return m_amplitude; }
    void GetRange(D3DXVECTOR3* low, D3DXVECTOR3* high) const;
    float GetScale() const { return m_scale; }
    bool IsAxisOn(int axis) const { return m_axisOn[axis]; }

private:
    CLocalTimer m_timers[3];
    D3DXVECTOR3 m_activePhase;
    D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_frequency{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_phase{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_amplitude{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_rangeLow{0.0f, 0.0f, 0.0f};
    bool m_signed = true;
    bool m_rangeMode = false;
    bool m_axisOn[3] = {false, false, false};
    float m_scale = 1.0f;
    bool m_fading = false;
    CLocalTimer m_fadeTimer;
    float m_fadeFrom = 0.0f;
    float m_fadeTo = 0.0f;
};

// Turns the node about its own axes by the noise (radians), sampled at the
// node's world position.
class NoiseRotationModifier : public ObjectModifier
{
public:
    void Apply(Object* node) override;
    NoiseAnimator& GetAnimator() { return m_animator; }

private:
    NoiseAnimator m_animator;
};

// Moves the node along the world axes by the noise.
class NoiseTranslationModifier : public ObjectModifier
{
public:
    void Apply(Object* node) override;
    NoiseAnimator& GetAnimator() { return m_animator; }

private:
    NoiseAnimator m_animator;
};

// Scales the node along its own axes by the noise.
class NoiseScalingModifier : public ObjectModifier
{
public:
    void Apply(Object* node) override;
    NoiseAnimator& GetAnimator() { return m_animator; }

private:
    NoiseAnimator m_animator;
};
