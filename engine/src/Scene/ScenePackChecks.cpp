/*
 * Screens items of a scene pack and answers with an empty string when an item is usable, else with
 * a text naming the first problem found. CheckGeomObject, CheckCamera and CheckLight start with
 * CheckObjectProperties, which looks at the key matrices, key times and metadata; geometry objects
 * then go through CheckMesh and materials through CheckTextureName. Nothing is shared or changed
 * between calls, so the checks can run in any order. Inside a check the order matters: sizes are
 * tested before elements are read, and key times before they are used in a division.
 */
#include "Scene/ScenePackChecks.h"

#include "Scene/Scene.pb.h"

#include <windows.h>

#include <d3dx9.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ScenePackChecks
{
namespace
{
// Any one of these format bits makes CheckMesh demand room for the skinned prefix below, which is
// 12 + 12 + 4 = 28 bytes.
constexpr DWORD kSkinnedBits = 0x4 | 0x8 | 0x1000;
// Position, three blend weights and the packed bone indices.
constexpr UINT kSkinnedPrefixBytes = 28;

// An infinity fails here as well as a NaN. An empty matrix would pass, so CheckMatrix tests the
// size first.
bool AllFinite(const ScenePack::Matrix& matrix)
{
    return std::all_of(matrix.values().begin(), matrix.values().end(), [](float v) { return std::isfinite(v); });
}

// The caller's wording in what opens the message, so it must read as the subject of the sentence.
std::string CheckMatrix(const ScenePack::Matrix& matrix, const char* what)
{
    if (matrix.values_size() != 16)
        return std::string(what) + " holds " + std::to_string(matrix.values_size()) + " values instead of 16";
    if (!AllFinite(matrix))
        return std::string(what) + " holds a value that is not a finite number";
    return {};
}

// Metadata is optional, so its text is parsed only when the field is present.
std::string CheckMetadata(bool present, const std::string& text)
{
    if (present && !nlohmann::json::accept(text))
        return "its metadata is not valid JSON";
    return {};
}

// The number of ticks a node's animation table would get: the gaps counted in
// steps of the smallest gap (or of 1/30 s when that is about 33 ms).
double AnimationTicks(const ScenePack::ObjectProperties& properties)
{
    // Needs at least one key, and strictly rising times so that the smallest gap is 1 or more and
    // can be divided by. Times 0, 100 and 300 have a smallest gap of 100 and give 300 / 100 = 3
    // ticks.
    int64_t smallest = std::numeric_limits<int32_t>::max();
    for (int i = 1; i < properties.matrixframe_size(); ++i)
        smallest = std::min<int64_t>(smallest, int64_t{properties.matrixframe(i).time()} -
                                                   properties.matrixframe(i - 1).time());
    // Whole milliseconds cannot express 1/30 s, so gaps of 32, 33 or 34 all count as 33.333332.
    // Keys at 0, 33, 67 and 100 then give about 3 ticks.
    const double step = std::llabs(smallest - 33) <= 1 ? 33.333332 : static_cast<double>(smallest);
    const int64_t span = int64_t{properties.matrixframe(properties.matrixframe_size() - 1).time()} -
                         properties.matrixframe(0).time();
    return static_cast<double>(span) / step;
}
}

// Shared by geometry objects, cameras and lights. At least one key matrix is required, since the
// first one is the node's pose even when nothing is animated.
std::string CheckObjectProperties(const ScenePack::ObjectProperties& properties)
{
    if (properties.matrixframe_size() == 0)
        return "it has no key matrix";
    for (int i = 0; i < properties.matrixframe_size(); ++i)
    {
        if (std::string problem = CheckMatrix(properties.matrixframe(i).matrix(), "a key matrix"); !problem.empty())
            return problem;
        // Equal times are refused too, which keeps the smallest gap above zero for AnimationTicks.
        if (i > 0 && properties.matrixframe(i).time() <= properties.matrixframe(i - 1).time())
            return "its key times do not increase";
    }
    // Must come after the loop, because the tick count relies on the times having been found to
    // increase. A single key has no gap to measure and skips this.
    if (properties.matrixframe_size() > 1 && AnimationTicks(properties) > kMaxAnimationTicks)
        return "its key times span too many animation ticks";
    return CheckMetadata(properties.has_metadata(), properties.metadata());
}

// Every later test leans on the earlier ones: the stride must be usable before it can size the
// vertex bytes, and the vertex count must be settled before indices are compared with it.
std::string CheckMesh(const ScenePack::Mesh& mesh)
{
    const auto format = static_cast<DWORD>(mesh.vertexformat());
    const UINT stride = D3DXGetFVFVertexSize(format);
    // A vertex needs at least 12 bytes for its three position floats. The four bits from bit 8 up
    // hold the number of texture-coordinate sets, of which a vertex can have at most 8.
    if (mesh.vertexformat() < 0 || stride < 12 || ((format & kSkinnedBits) != 0 && stride < kSkinnedPrefixBytes) ||
        ((format >> 8) & 0xF) > 8)
        return "a mesh has an unusable vertex format";
    // The product is taken in 64 bits so that a huge count cannot wrap round to a matching size.
    // With a stride of 32, 100 vertices need exactly 3200 bytes.
    if (mesh.numvertices() < 0 ||
        mesh.vertices().size() != static_cast<uint64_t>(mesh.numvertices()) * stride)
        return "a mesh's vertex bytes do not match its vertex count";
    // Indices are 16 bits wide, two bytes each. There may be more bytes than the count needs, but
    // not fewer.
    if (mesh.numindices() < 0 || static_cast<uint64_t>(mesh.numindices()) * 2 > mesh.indices().size())
        return "a mesh's index count goes beyond its index bytes";
    const auto* bytes = reinterpret_cast<const uint8_t*>(mesh.indices().data());
    // Walks all the index bytes, not just those the count covers, so spare indices must be in
    // range as well. The low byte comes first: 0x34, 0x12 reads as 0x1234. With no vertices, any
    // index at all fails.
    for (size_t i = 0; i + 1 < mesh.indices().size(); i += 2)
        if ((bytes[i] | (bytes[i + 1] << 8)) >= mesh.numvertices())
            return "a mesh has an index beyond its vertices";
    return {};
}

// An object without mesh frames passes, as a plain node may have no geometry.
std::string CheckGeomObject(const ScenePack::GeomObject& object)
{
    if (std::string problem = CheckObjectProperties(object.object()); !problem.empty())
        return problem;
    for (int f = 0; f < object.meshframe_size(); ++f)
    {
        const ScenePack::MeshFrame& frame = object.meshframe(f);
        for (const ScenePack::Mesh& mesh : frame.mesh())
            if (std::string problem = CheckMesh(mesh); !problem.empty())
                return problem;
        if (f == 0)
            continue;
        // Later frames are morph targets of the first: the same meshes with
        // the same vertices, at later times.
        const ScenePack::MeshFrame& first = object.meshframe(0);
        if (frame.time() <= object.meshframe(f - 1).time())
            return "its mesh frame times do not increase";
        // The counts must agree before the loop below uses one index for both frames.
        if (frame.mesh_size() != first.mesh_size())
            return "its mesh frames hold different numbers of meshes";
        for (int m = 0; m < frame.mesh_size(); ++m)
            if (frame.mesh(m).numvertices() != first.mesh(m).numvertices() ||
                frame.mesh(m).vertexformat() != first.mesh(m).vertexformat())
                return "its mesh frames hold different vertices";
    }
    return {};
}

// The size test in CheckMatrix has to succeed first, since the code then reads values up to index
// 15.
std::string CheckCamera(const ScenePack::Camera& camera)
{
    if (std::string problem = CheckObjectProperties(camera.object()); !problem.empty())
        return problem;
    const ScenePack::Matrix& p = camera.projectionmatrix();
    if (std::string problem = CheckMatrix(p, "its projection"); !problem.empty())
        return problem;
    // The camera reads its aspect, field of view and planes back from the
    // projection; each must come out as a finite number.
    const float m11 = p.values(0), m22 = p.values(5), m33 = p.values(10), m43 = p.values(14), m44 = p.values(15);
    float nearPlane, farPlane;
    // A positive last element marks an orthographic projection, otherwise a perspective one. For
    // planes at 1 and 101, the orthographic values 0.01 and -0.01 give near 1 and far 1 + 100; the
    // perspective values 1.01 and -1.01 give far -1.01 / -0.01 = 101 and near 1.
    if (m44 > 0)
    {
        nearPlane = -m43 / m33;
        farPlane = nearPlane + 1 / m33;
    }
    else
    {
        farPlane = m43 / (1 - m33);
        nearPlane = (1 - 1 / m33) * farPlane;
    }
    // A zero scale shows up here as an infinity or NaN. The arctangent alone would hide a zero
    // m22, because atan of infinity is finite; 2 / m22 catches it.
    const float derived[] = {m22 / m11, 2 * std::atan(1 / m22), 2 / m11, 2 / m22, nearPlane, farPlane};
    if (!std::all_of(std::begin(derived), std::end(derived), [](float v) { return std::isfinite(v); }) ||
        nearPlane == farPlane)
        return "its projection is degenerate";
    return {};
}

std::string CheckLight(const ScenePack::Light& light)
{
    return CheckObjectProperties(light.object());
}

// Sets 0 to 7 and sizes 0 to 16384 pass, both ends included. One bad texture map rejects the whole
// material.
std::string CheckMaterial(const ScenePack::Material& material)
{
    for (const ScenePack::TextureMap& map : material.texturemap())
    {
        if (map.texcoordchannel() < 0 || map.texcoordchannel() > kMaxTexCoordChannel)
            return "a texture map names texture-coordinate set " + std::to_string(map.texcoordchannel());
        if (map.width() < 0 || map.width() > kMaxTextureSize || map.height() < 0 || map.height() > kMaxTextureSize)
            return "a texture map asks for a texture of " + std::to_string(map.width()) + " x " +
                   std::to_string(map.height());
        for (const std::string& name : map.texture())
            if (std::string problem = CheckTextureName(name); !problem.empty())
                return problem;
    }
    return CheckMetadata(material.has_metadata(), material.metadata());
}

std::string CheckTextureImage(const ScenePack::TextureImage& image)
{
    if (image.name().empty())
        return "an image has no name";
    return {};
}

std::string CheckTextureName(const std::string& name)
{
    if (name.empty())
        return "a texture name is empty";
    // A colon is refused anywhere, which rules out drive prefixes such as "C:". The emptiness test
    // above must stay first, because front() needs a character.
    if (name.find(':') != std::string::npos || name.front() == '\\' || name.front() == '/')
        return "the texture name \"" + name + "\" is not a relative name";
    // No step up out of the folders the storage searches.
    size_t start = 0;
    // Splits at either kind of slash and compares whole parts, so "a\..\b" is refused while
    // "a..b\c" passes. A trailing slash leaves start equal to the size, which substr accepts and
    // returns as an empty part.
    while (start <= name.size())
    {
        const size_t end = name.find_first_of("\\/", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return "the texture name \"" + name + "\" leaves its folder";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}
}
