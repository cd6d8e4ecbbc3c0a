#pragma once

// The scene as the tool builds it, before it becomes a scene pack: images
// with their pixels, materials, nodes with keyframes and meshes, cameras.
#include "Images/Image.h"
#include "MathTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SceneGen
{
// Flexible vertex formats of the pack: position, normal and one or two
// texture-coordinate sets.
constexpr int kFvfOneUv = 0x112;
constexpr int kFvfTwoUv = 0x212;

// Texture address words of a map: wrap in both directions, or clamp in both.
constexpr int kAddressWrap = 0;
constexpr int kAddressClamp = 40;

struct TextureImageDef
{
    std::string name;  // file name with extension
    Image pixels;      // what was encoded, for previews and exports
    std::vector<uint8_t> data;
};

struct TextureMapDef
{
    std::string typeName;  // "Diffuse", "Alpha", "Light"
    std::string texture;
    int channel = 0;
    int addressModes = kAddressWrap;
    int width = 0, height = 0;
};

struct MaterialDef
{
    std::string name;
    Rgba diffuse{1, 1, 1, 1}, ambient{1, 1, 1, 1}, specular{0, 0, 0, 0}, emissive{0, 0, 0, 0};
    float power = 0;
    bool twoSided = false;
    std::optional<int> alphaRef;
    std::vector<TextureMapDef> maps;

    const TextureMapDef* FindMap(const std::string& typeName) const;
};

struct Vertex
{
    Vec3 position;
    Vec3 normal;
    Vec2 uv0, uv1;
};

struct MeshDef
{
    std::string material;
    int vertexFormat = kFvfOneUv;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
};

struct Keyframe
{
    int timeMs = 0;
    Mat4 matrix;
};

struct NodeDef
{
    std::string name;
    std::string parent;  // empty: the pack's top-level parent name
    std::vector<Keyframe> keys;
    std::optional<int> animStart, animEnd;
    std::vector<MeshDef> meshes;

    const Mat4& Rest() const { return keys.front().matrix; }
};

struct CameraDef
{
    NodeDef node;
    Mat4 projection;
};

struct SceneModel
{
    std::vector<TextureImageDef> images;
    std::vector<MaterialDef> materials;
    std::vector<NodeDef> nodes;  // the geometry objects, in pack order
    std::vector<CameraDef> cameras;
    Rgba ambient{1, 1, 1, 1};

    const TextureImageDef* FindImage(const std::string& name) const;
    const MaterialDef* FindMaterial(const std::string& name) const;
    const NodeDef* FindNode(const std::string& name) const;
    const CameraDef* FindCamera(const std::string& name) const;
};

// The parent name top-level nodes carry: it names no node, so the engine
// hangs them under its scene root.
inline const char* kTopLevelParent = "Scene Root";
}
