#pragma once

// Small scene-pack messages for the scene's tests: boxes, nodes, cameras,
// lights and materials with one key matrix each, as the exporter writes them
// (the scene objects' own builders are in PackBuilders.h).
#include "PackBuilders.h"
#include "Scene/Scene.pb.h"

#include <windows.h>

#include <d3dx9.h>

#include <cstring>
#include <string>
#include <vector>

namespace PackFixtures
{
using PackBuilders::SetColor;
using PackBuilders::SetMatrix;
using PackBuilders::Translation;

inline D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

inline void SetProperties(ScenePack::ObjectProperties* out, const std::string& name, const std::string& parent,
                          const D3DXMATRIX& local)
{
    out->set_name(name);
    out->set_parentname(parent);
    ScenePack::MatrixFrame* frame = out->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), local);
}

// A box of eight vertices (position, normal, one set: 32 bytes each) and
// twelve triangles.
inline ScenePack::Mesh BoxMesh(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const std::string& material = "")
{
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(0x112);
    mesh.set_numvertices(8);
    std::string vertices;
    for (int i = 0; i < 8; ++i)
    {
        const float v[8] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 0, 0, 1,
                            (i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f};
        vertices.append(reinterpret_cast<const char*>(v), sizeof(v));
    }
    mesh.set_vertices(vertices);
    const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    mesh.set_numindices(36);
    mesh.set_indices(std::string(reinterpret_cast<const char*>(faces), sizeof(faces)));
    return mesh;
}

inline ScenePack::GeomObject Geom(const std::string& name, const std::string& parent, const D3DXMATRIX& local,
                                  const std::vector<ScenePack::Mesh>& meshes)
{
    ScenePack::GeomObject g;
    SetProperties(g.mutable_object(), name, parent, local);
    if (!meshes.empty())
    {
        ScenePack::MeshFrame* frame = g.add_meshframe();
        frame->set_time(0);
        for (const ScenePack::Mesh& mesh : meshes)
            *frame->add_mesh() = mesh;
    }
    return g;
}

// A node with one box mesh from lo to hi (in its own space).
inline ScenePack::GeomObject BoxObject(const std::string& name, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi,
                                       const std::string& parent = "Scene Root", const D3DXMATRIX& local = Identity())
{
    return Geom(name, parent, local, {BoxMesh(lo, hi)});
}

// A camera at eye looking at target, with a left-handed perspective
// projection; its node's matrix is what the exporter writes (the camera
// looks along the negative z axis of its world matrix).
inline ScenePack::Camera CameraAt(const std::string& name, const D3DXVECTOR3& eye, const D3DXVECTOR3& target,
                                  float fov = 1.0f, float aspect = 1.0f, float nearPlane = 1.0f,
                                  float farPlane = 1000.0f)
{
    D3DXMATRIX view, flipped, projection;
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    D3DXMatrixInverse(&flipped, nullptr, &view);
    D3DXMATRIX world = flipped;
    world._31 = -world._31;
    world._32 = -world._32;
    world._33 = -world._33;
    world._34 = -world._34;
    D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, nearPlane, farPlane);
    ScenePack::Camera camera;
    SetProperties(camera.mutable_object(), name, "Scene Root", world);
    SetMatrix(camera.mutable_projectionmatrix(), projection);
    return camera;
}

inline ScenePack::Light PointLight(const std::string& name, const std::vector<std::string>& excluded = {})
{
    ScenePack::Light light;
    SetProperties(light.mutable_object(), name, "Scene Root", Identity());
    light.set_type(ScenePack::Light::POINT);
    SetColor(light.mutable_diffuse(), 1, 1, 1, 1);
    SetColor(light.mutable_specular(), 1, 1, 1, 1);
    SetColor(light.mutable_ambient(), 0, 0, 0, 1);
    light.set_range(100);
    for (const std::string& name : excluded)
        light.add_excludedobject(name);
    return light;
}

inline ScenePack::Material PlainMaterial(const std::string& name)
{
    ScenePack::Material m;
    m.set_name(name);
    SetColor(m.mutable_diffuse(), 1, 1, 1, 1);
    SetColor(m.mutable_ambient(), 1, 1, 1, 1);
    SetColor(m.mutable_specular(), 0, 0, 0, 1);
    SetColor(m.mutable_emissive(), 0, 0, 0, 1);
    m.set_power(1);
    m.set_twosided(false);
    return m;
}
}
