#pragma once

// Small hand-built scene-pack messages for the scene-object tests.

#include "Scene/Scene.pb.h"

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace PackBuilders
{
inline void SetMatrix(ScenePack::Matrix* out, const D3DXMATRIX& m)
{
    out->clear_values();
    const float* values = m;
    for (int i = 0; i < 16; ++i)
        out->add_values(values[i]);
}

inline bool IsIdentity(const D3DXMATRIX& m)
{
    D3DXMATRIX copy = m;
    return D3DXMatrixIsIdentity(&copy) != FALSE;
}

inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Keys at the given times (ms), each a translation to (time, 0, 0) so the
// sampled pose shows which keys were blended.
inline ScenePack::ObjectProperties Properties(const std::string& name, std::initializer_list<int32_t> timesMs = {},
                                              int32_t endMs = 0)
{
    ScenePack::ObjectProperties p;
    p.set_name(name);
    p.set_animtimestart(0);
    p.set_animtimeend(endMs);
    for (int32_t time : timesMs)
    {
        ScenePack::MatrixFrame* frame = p.add_matrixframe();
        frame->set_time(time);
        SetMatrix(frame->mutable_matrix(), Translation(static_cast<float>(time), 0.0f, 0.0f));
    }
    return p;
}

// Evenly spaced keys: count keys `gapMs` apart, ending at (count - 1) * gap.
inline ScenePack::ObjectProperties EvenKeys(const std::string& name, int count, int32_t gapMs)
{
    ScenePack::ObjectProperties p = Properties(name);
    for (int i = 0; i < count; ++i)
    {
        ScenePack::MatrixFrame* frame = p.add_matrixframe();
        frame->set_time(i * gapMs);
        SetMatrix(frame->mutable_matrix(), Translation(static_cast<float>(i), 0.0f, 0.0f));
    }
    p.set_animtimeend((count - 1) * gapMs);
    return p;
}

inline void SetColor(ScenePack::Color* c, float r, float g, float b, float a = 1.0f)
{
    c->set_r(r);
    c->set_g(g);
    c->set_b(b);
    c->set_a(a);
}

inline ScenePack::Light PointLight(const std::string& name, float range = 100.0f)
{
    ScenePack::Light light;
    *light.mutable_object() = Properties(name);
    light.set_type(ScenePack::Light::POINT);
    SetColor(light.mutable_diffuse(), 1, 1, 1);
    SetColor(light.mutable_specular(), 0, 0, 0);
    SetColor(light.mutable_ambient(), 0, 0, 0);
    light.set_range(range);
    light.set_attenconst(1.0f);
    return light;
}
}  // namespace PackBuilders
