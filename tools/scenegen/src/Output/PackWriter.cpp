/*
 * Copies the scene model into a protobuf message and turns that message into bytes. Images,
 * materials, nodes and cameras are added in the order of the model's lists; nodes and cameras
 * share one routine for name, parent and keyframes. Vertices and indices are not message fields of
 * their own but packed little-endian byte strings, whose layout the vertex format decides.
 * Serialising is a separate step, so a caller can inspect the message first.
 */
#include "Output/PackWriter.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstring>
#include <stdexcept>

namespace SceneGen
{
namespace
{
void SetColor(ScenePack::Color* out, Rgba c)
{
    out->set_r(c.r);
    out->set_g(c.g);
    out->set_b(c.b);
    out->set_a(c.a);
}

// Sixteen values, row after row, so the translation lands at positions 12 to 14.
void SetMatrix(ScenePack::Matrix* out, const Mat4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->add_values(m.m[r][c]);
}

// Writes the bit pattern low byte first on any host: 1.0f, or 0x3F800000, becomes 00 00 80 3F.
void AppendFloat(std::string& bytes, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void SetObject(ScenePack::ObjectProperties* out, const NodeDef& node)
{
    // The node's transform is stored in its keyframes alone, so an empty list would leave it
    // without a placement.
    if (node.keys.empty())
        throw std::runtime_error("node " + node.name + " has no keyframe");
    out->set_name(node.name);
    out->set_parentname(node.parent.empty() ? kTopLevelParent : node.parent);
    // An unset time leaves the field absent, which a reader can tell apart from a stored 0.
    if (node.animStart)
        out->set_animtimestart(*node.animStart);
    if (node.animEnd)
        out->set_animtimeend(*node.animEnd);
    for (const Keyframe& k : node.keys)
    {
        ScenePack::MatrixFrame* f = out->add_matrixframe();
        f->set_time(k.timeMs);
        SetMatrix(f->mutable_matrix(), k.matrix);
    }
}

void SetMesh(ScenePack::Mesh* out, const MeshDef& mesh)
{
    out->set_materialname(mesh.material);
    out->set_vertexformat(mesh.vertexFormat);
    out->set_numvertices(static_cast<int>(mesh.vertices.size()));
    std::string vertices;
    // 40 bytes is the larger vertex size, ten floats with two UV sets; with one set a vertex takes
    // 32 and the reserve is merely generous.
    vertices.reserve(mesh.vertices.size() * 40);
    for (const Vertex& v : mesh.vertices)
    {
        for (float f : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z, v.uv0.x,
                        v.uv0.y})
            AppendFloat(vertices, f);
        // The byte stride has to agree with the vertex format stored above, or a reader would
        // split the string in the wrong places.
        if (mesh.vertexFormat == kFvfTwoUv)
        {
            AppendFloat(vertices, v.uv1.x);
            AppendFloat(vertices, v.uv1.y);
        }
    }
    out->set_vertices(std::move(vertices));
    out->set_numindices(static_cast<int>(mesh.indices.size()));
    std::string indices;
    indices.reserve(mesh.indices.size() * 2);
    for (uint16_t i : mesh.indices)
    {
        // Low byte first: index 300, or 0x012C, becomes 2C 01.
        indices.push_back(static_cast<char>(i & 0xFF));
        indices.push_back(static_cast<char>(i >> 8));
    }
    out->set_indices(std::move(indices));
}
}

ScenePack::Scene ToPack(const SceneModel& scene)
{
    ScenePack::Scene pack;
    for (const TextureImageDef& image : scene.images)
    {
        ScenePack::TextureImage* out = pack.add_textureimage();
        out->set_name(image.name);
        out->set_data(image.data.data(), image.data.size());
    }
    for (const MaterialDef& material : scene.materials)
    {
        ScenePack::Material* out = pack.add_material();
        out->set_name(material.name);
        SetColor(out->mutable_diffuse(), material.diffuse);
        SetColor(out->mutable_ambient(), material.ambient);
        SetColor(out->mutable_specular(), material.specular);
        SetColor(out->mutable_emissive(), material.emissive);
        out->set_power(material.power);
        out->set_twosided(material.twoSided);
        if (material.alphaRef)
            out->set_alpharef(*material.alphaRef);
        for (const TextureMapDef& map : material.maps)
        {
            ScenePack::TextureMap* m = out->add_texturemap();
            // The trailing underscore comes from the protobuf compiler, because typename is a C++
            // keyword.
            m->set_typename_(map.typeName);
            m->set_addressmodes(map.addressModes);
            m->set_texcoordchannel(map.channel);
            m->set_width(map.width);
            m->set_height(map.height);
            m->add_texture(map.texture);
        }
    }
    for (const NodeDef& node : scene.nodes)
    {
        ScenePack::GeomObject* out = pack.add_geomobject();
        SetObject(out->mutable_object(), node);
        // A node without meshes keeps its object record, so children that name it as parent still
        // find its transform.
        if (node.meshes.empty())
            continue;
        ScenePack::MeshFrame* frame = out->add_meshframe();
        // The geometry is a single frame at time 0; movement comes from the object's matrices.
        frame->set_time(0);
        for (const MeshDef& mesh : node.meshes)
            SetMesh(frame->add_mesh(), mesh);
    }
    for (const CameraDef& camera : scene.cameras)
    {
        ScenePack::Camera* out = pack.add_camera();
        // Cameras pass the same keyframe check as nodes.
        SetObject(out->mutable_object(), camera.node);
        SetMatrix(out->mutable_projectionmatrix(), camera.projection);
    }
    ScenePack::Environment* env = pack.mutable_environment();
    SetColor(env->mutable_ambient(), scene.ambient);
    return pack;
}

std::vector<uint8_t> SerializePack(const ScenePack::Scene& pack)
{
    std::string bytes;
    {
        // The inner block matters: the coded stream hands back its unused buffer space when
        // destroyed, and the string has its final length after that.
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream coded(&stream);
        // Fixes the order of map entries too, so equal scenes give equal bytes within one build of
        // the library.
        coded.SetSerializationDeterministic(true);
        if (!pack.SerializeToCodedStream(&coded))
            throw std::runtime_error("the scene pack could not be serialised (a required field is missing)");
    }
    return {bytes.begin(), bytes.end()};
}
}
