#pragma once

// What the scene's loader checks of a pack item before it lets the builders
// read it. A pack comes from a file and may be damaged or hostile: counts
// that lie about the bytes behind them, indices past the vertices, matrices
// of the wrong size or of values that are not numbers, keys that run
// backwards. Each check returns an empty text for a usable item, else what
// is wrong with it; the loader skips such an item with a log line.
#include <string>

namespace ScenePack
{
class Camera;
class GeomObject;
class Light;
class Material;
class Mesh;
class ObjectProperties;
class TextureImage;
}

namespace ScenePackChecks
{
// Animations longer than this many 30 Hz ticks (about nine hours) come only
// from broken key times.
constexpr double kMaxAnimationTicks = 1 << 20;
// Texture sizes a texture map may ask for.
constexpr int kMaxTextureSize = 16384;
// Texture-coordinate sets a vertex can carry.
constexpr int kMaxTexCoordChannel = 7;

std::string CheckObjectProperties(const ScenePack::ObjectProperties& properties);
std::string CheckMesh(const ScenePack::Mesh& mesh);
std::string CheckGeomObject(const ScenePack::GeomObject& object);
std::string CheckCamera(const ScenePack::Camera& camera);
std::string CheckLight(const ScenePack::Light& light);
std::string CheckMaterial(const ScenePack::Material& material);
std::string CheckTextureImage(const ScenePack::TextureImage& image);
// A texture name is looked up in the pack, the program and the folders the
// storage searches: it must stay a plain relative name.
std::string CheckTextureName(const std::string& name);
}
