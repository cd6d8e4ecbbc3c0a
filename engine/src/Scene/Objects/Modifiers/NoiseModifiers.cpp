/*
 * Turns Perlin noise into per-axis offsets and applies them to world matrices. NoiseAnimator holds
 * the settings, and its Compute samples the noise, shapes it by amplitude or range and multiplies
 * it by a scale that may be fading. Each modifier owns one animator, calls Compute once per Apply
 * and multiplies the result into the node's world matrix; the side of that multiplication decides
 * between the node's own axes and the world's. NoiseDisplace stands apart and keeps no state.
 */
#include "Scene/Objects/Modifiers/NoiseModifiers.h"

#include "Utils/Noise.h"

#include <cfloat>
#include <cmath>

namespace
{
// Shortest fade and smallest rotation angle that are treated as more than zero.
constexpr float kTiny = FLT_EPSILON;
constexpr float kAxisThreshold = 1e-6f;

float Axis(const D3DXVECTOR3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

float& Axis(D3DXVECTOR3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
}  // namespace

// An axis ignores its own coordinate, so points that differ just in x get the same shift along x.
D3DXVECTOR3 NoiseDisplace(const D3DXVECTOR3& p, float t, const NoiseDisplaceParameters& parameters)
{
    const float s = parameters.scale;
    const float time = t * parameters.timeScale;
    return D3DXVECTOR3(p.x + PerlinNoise(s * p.y, s * p.z, time) * parameters.strength.x,
                       p.y + PerlinNoise(s * p.x, s * p.z, time) * parameters.strength.y,
                       p.z + PerlinNoise(s * p.x, s * p.y, time) * parameters.strength.z);
}

// ---------------------------------------------------------------- NoiseAnimator

NoiseAnimator::NoiseAnimator()
    : m_timers{CLocalTimer(1.0f, 0.0f, GetGlobalTimer()), CLocalTimer(1.0f, 0.0f, GetGlobalTimer()),
               CLocalTimer(1.0f, 0.0f, GetGlobalTimer())},
      m_activePhase(FLT_MIN, FLT_MIN, FLT_MIN),
      m_fadeTimer(1.0f, 0.0f, GetGlobalTimer())
{
}

void NoiseAnimator::SetSpeed(float x, float y, float z)
{
    m_timers[0].SetSpeed(x);
    m_timers[1].SetSpeed(y);
    m_timers[2].SetSpeed(z);
}

D3DXVECTOR3 NoiseAnimator::GetSpeed()
{
    return D3DXVECTOR3(static_cast<float>(m_timers[0].GetSpeed()), static_cast<float>(m_timers[1].GetSpeed()),
                       static_cast<float>(m_timers[2].GetSpeed()));
}

// An amplitude of about 0 leaves the axis switches alone; axes already on then yield 0 through the
// multiplication.
void NoiseAnimator::SetAmplitude(float amplitude)
{
    m_amplitude = D3DXVECTOR3(amplitude, amplitude, amplitude);
    m_signed = true;
    m_rangeMode = false;
    if (std::fabs(amplitude) > kAxisThreshold)
        m_axisOn[0] = m_axisOn[1] = m_axisOn[2] = true;
}

void NoiseAnimator::SetAmplitude(const D3DXVECTOR3& amplitude)
{
    m_amplitude = amplitude;
    m_signed = true;
    m_rangeMode = false;
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(Axis(amplitude, axis)) > kAxisThreshold)
            m_axisOn[axis] = true;
}

// The high bound shares m_amplitude with the signed mode, so GetAmplitude returns it after this
// call. High comes first here, while GetRange takes low first.
void NoiseAnimator::SetRange(const D3DXVECTOR3& high, const D3DXVECTOR3& low)
{
    m_amplitude = high;
    m_rangeLow = low;
    m_signed = false;
    m_rangeMode = true;
    for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(Axis(high, axis)) > kAxisThreshold || std::fabs(Axis(low, axis)) > kAxisThreshold)
            m_axisOn[axis] = true;
}

void NoiseAnimator::GetRange(D3DXVECTOR3* low, D3DXVECTOR3* high) const
{
    *low = m_rangeLow;
    *high = m_amplitude;
}

// The timer runs at 1 / seconds, so it reads 0 to 1 over the fade. From 1 to 0 in 4 seconds the
// speed is 0.25; after one second Compute gets 0.25 * (0 - 1) + 1 = 0.75. The scale moves in
// Compute, so a fade begun during another starts from the last computed value.
void NoiseAnimator::FadeScaleTo(float target, float seconds)
{
    if (seconds < kTiny)
    {
        m_scale = target;
        return;
    }
    m_fadeFrom = m_scale;
    m_fadeTo = target;
    m_fading = true;
    m_fadeTimer.SetTime(0.0f);
    m_fadeTimer.SetSpeed(1.0f / seconds);
}

D3DXVECTOR3 NoiseAnimator::Compute()
{
    // FLT_MIN marks a phase not taken yet. Later SetPhase calls do not change the one in use.
    if (m_activePhase.x == FLT_MIN)
        m_activePhase = m_phase;
    const float tx = static_cast<float>(m_timers[0].GetTime());
    const float ty = static_cast<float>(m_timers[1].GetTime());
    const float tz = static_cast<float>(m_timers[2].GetTime());
    const float x = m_position.x * m_frequency.x;
    const float y = m_position.y * m_frequency.y;
    const float z = m_position.z * m_frequency.z;

    D3DXVECTOR3 r(0.0f, 0.0f, 0.0f);
    // Time goes into a different argument for each axis, so equal clocks and phases do not feed
    // the three the same input. At the default frequency of 0 the position has no influence.
    if (m_axisOn[0])
        r.x = PerlinNoise(y, z, tx + m_activePhase.x);
    if (m_axisOn[1])
        r.y = PerlinNoise(x, ty + m_activePhase.y, z);
    if (m_axisOn[2])
        r.z = PerlinNoise(tz + m_activePhase.z, x, y);
    // Moves noise from [-1, 1] to [0, 1] for the range below. With a range of 2 to 6, noise of 0.5
    // becomes 0.75 and then 2 + 4 * 0.75 = 5.
    if (!m_signed)
        r = (r + D3DXVECTOR3(1.0f, 1.0f, 1.0f)) * 0.5f;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!m_axisOn[axis])
            continue;
        float& value = Axis(r, axis);
        if (m_rangeMode)
            value = Axis(m_rangeLow, axis) + (Axis(m_amplitude, axis) - Axis(m_rangeLow, axis)) * value;
        else
            value *= Axis(m_amplitude, axis);
    }
    // Advanced before the multiplication, so this call's result already uses the current scale;
    // the end sets the target exactly.
    if (m_fading)
    {
        const float u = static_cast<float>(m_fadeTimer.GetTime());
        if (u < 1.0f)
            m_scale = u * (m_fadeTo - m_fadeFrom) + m_fadeFrom;
        else
        {
            m_fading = false;
            m_scale = m_fadeTo;
        }
    }
    return r * m_scale;
}

// ---------------------------------------------------------------- the matrix modifiers

namespace
{
// Angles of about 0 give the identity without calling the rotation function.
D3DXMATRIX AxisRotation(float angle, D3DXMATRIX* (WINAPI* rotate)(D3DXMATRIX*, FLOAT))
{
    D3DXMATRIX m;
    if (std::fabs(angle) <= kTiny)
        D3DXMatrixIdentity(&m);
    else
        rotate(&m, angle);
    return m;
}
}  // namespace

void NoiseRotationModifier::Apply(Object* node)
{
    const D3DXMATRIX& world = node->GetWorldMatrix();
    m_animator.SetPosition(D3DXVECTOR3(world._41, world._42, world._43));
    const D3DXVECTOR3 r = m_animator.Compute();
    // In row-vector order the turn about y comes first, then x, then z. Standing left of the world
    // matrix, the rotation acts in the node's own space and leaves its position unchanged.
    const D3DXMATRIX rotation = AxisRotation(r.y, D3DXMatrixRotationY) * AxisRotation(r.x, D3DXMatrixRotationX) *
                                AxisRotation(r.z, D3DXMatrixRotationZ);
    node->SetWorldMatrix(rotation * node->GetWorldMatrix());
}

void NoiseTranslationModifier::Apply(Object* node)
{
    const D3DXVECTOR3 r = m_animator.Compute();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, r.x, r.y, r.z);
    // On the right of the world matrix the shift follows the world axes, whatever the node's
    // rotation or scale.
    node->SetWorldMatrix(node->GetWorldMatrix() * translation);
}

void NoiseScalingModifier::Apply(Object* node)
{
    // The noise is the scale factor itself, not a change around 1. A range of 0.9 to 1.1 on all
    // axes gives a gentle pulse, while in amplitude mode an axis that is off yields 0 and flattens
    // the node.
    const D3DXVECTOR3 r = m_animator.Compute();
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, r.x, r.y, r.z);
    node->SetWorldMatrix(scaling * node->GetWorldMatrix());
}
