/*
 * Builds ScenePack messages in memory, so a test can give scene objects a small pack without a
 * file on disk. Properties and EvenKeys make the name, time range and matrix keys. PointLight and
 * Geometry put a Properties block without keys into a larger message, and Square feeds Mesh112,
 * which turns vertices and indices into raw byte strings. The builders return their messages by
 * value and share no state, so they can be called in any order.
 */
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
    // add_values appends, so without the clear a second call on the same message would leave 32
    // values instead of 16.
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
    // With the default empty list no matrix key is added at all, which is what PointLight and
    // Geometry get.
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
        // Here x is the key's index, not its time: three keys 100 ms apart sit at 0, 100 and 200
        // with x 0, 1 and 2, and the end time is 200.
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

namespace PackBuilders
{
// A vertex of format 0x112: position, normal, one coordinate set.
struct Vertex112
{
    // Field order is the byte layout: eight floats, 32 bytes, copied as they stand by Mesh112.
    // Adding or moving a field breaks the match with format 0x112.
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

inline std::string Bytes(const void* data, std::size_t size)
{
    // The explicit size matters because vertex and index data contain zero bytes, which would end
    // a C string early.
    return std::string(static_cast<const char*>(data), size);
}

inline ScenePack::Mesh Mesh112(const std::vector<Vertex112>& vertices, const std::vector<uint16_t>& indices,
                               const std::string& material = "")
{
    ScenePack::Mesh mesh;
    mesh.set_vertexformat(0x112);
    mesh.set_numvertices(static_cast<int32_t>(vertices.size()));
    mesh.set_vertices(Bytes(vertices.data(), vertices.size() * sizeof(Vertex112)));
    mesh.set_numindices(static_cast<int32_t>(indices.size()));
    mesh.set_indices(Bytes(indices.data(), indices.size() * 2));
    // Without a material name the field stays unset rather than being set to an empty string.
    if (!material.empty())
        mesh.set_materialname(material);
    return mesh;
}

// A square of two triangles in the z = height plane, from (x0, y0) to (x1, y1),
// facing +z.
inline ScenePack::Mesh Square(float x0, float y0, float x1, float y1, float height = 0.0f,
                              const std::string& material = "")
{
    // The corners run round the square and both triangles share the diagonal 0-2. With x0 < x1 and
    // y0 < y1 the cross product of the first two edges points along +z, which agrees with the
    // stored normals.
    return Mesh112({{x0, y0, height, 0, 0, 1, 0, 0},
                    {x1, y0, height, 0, 0, 1, 1, 0},
                    {x1, y1, height, 0, 0, 1, 1, 1},
                    {x0, y1, height, 0, 0, 1, 0, 1}},
                   {0, 1, 2, 0, 2, 3}, material);
}

inline ScenePack::GeomObject Geometry(const std::string& name, std::initializer_list<ScenePack::Mesh> meshes)
{
    ScenePack::GeomObject object;
    *object.mutable_object() = Properties(name);
    ScenePack::MeshFrame* frame = object.add_meshframe();
    frame->set_time(0);
    for (const ScenePack::Mesh& mesh : meshes)
        *frame->add_mesh() = mesh;
    return object;
}
}  // namespace PackBuilders
