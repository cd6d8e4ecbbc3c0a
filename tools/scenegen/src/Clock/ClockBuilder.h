#pragma once

// Builds the whole clock scene: every node, mesh, material and texture.
#include "Images/TextureKit.h"
#include "SceneModel.h"
#include "Shapes/FlatPart.h"
#include "Shapes/Gear.h"
#include "Shapes/Shape2D.h"

#include <map>
#include <string>
#include <vector>

namespace SceneGen
{
struct BuildOptions
{
    std::string fontDir = "/usr/share/fonts/truetype/dejavu";
};

SceneModel BuildClockScene(const BuildOptions& options);

// The scene with each wheel's gear parameters by node name (for checks).
struct ClockBuild
{
    SceneModel scene;
    std::map<std::string, GearForm> gears;
};
ClockBuild BuildClock(const BuildOptions& options);

// Wheels whose teeth mesh (driver, driven), and wheels on one arbor.
const std::vector<std::pair<std::string, std::string>>& MeshingPairs();
const std::vector<std::pair<std::string, std::string>>& SharedArbors();

// Times of keyframes 33 or 34 ms apart (30 a second) from 0 to endMs.
std::vector<int> KeyTimes(int endMs);

class ClockBuilder
{
public:
    ClockBuilder(SceneModel& scene, const BuildOptions& options) : m_scene(scene), m_options(options) {}

    void BuildAll();
    const std::map<std::string, GearForm>& Gears() const { return m_gears; }

    // One-shot helpers shared by the parts.
    NodeDef& AddNode(const std::string& name, const std::string& parent, const Mat4& rest);
    MaterialDef& AddMaterial(const std::string& name, std::vector<TextureMapDef> maps);
    const TextureImageDef& AddImage(const std::string& name, Image pixels, ImageFormat format)
    {
        return SceneGen::AddImage(m_scene, name, std::move(pixels), format);
    }
    TextureMapDef Map(const std::string& typeName, const std::string& image, int channel, int address) const
    {
        return MapOf(m_scene, typeName, image, channel, address);
    }
    std::string FontPath(const char* file) const { return m_options.fontDir + "/" + file; }

private:
    // Mechanism.
    void BuildTrains();
    void BuildMotionWork();
    void BuildEscapement();
    void BuildCentrePost();
    void BuildBridges();
    void BuildGlobe();
    // Face.
    void BuildDial();
    void BuildNumerals();
    void BuildHands();
    // Case and surroundings.
    void BuildCase();
    void BuildWall();
    void BuildPendulum();
    void BuildOccluders();
    void BuildCameras();
    // Shadows of the moving parts and of the dial.
    void BuildShadows();

    // A wheel node with its own material and texture.
    void AddWheel(const std::string& name, const Gear& gear, const Metal& metal, int textureSize,
                  const std::string& parent, const Mat4& rest, uint32_t seed);

    SceneModel& m_scene;
    BuildOptions m_options;
    // Gears by node name, kept for their shadows.
    std::map<std::string, GearForm> m_gears;
    std::map<std::string, Vec2> m_arbors;  // arbor positions the bridges carry
    std::map<std::string, FlatPart> m_handParts;  // hand outlines, for their shadows
};

// Soft shadow sprite of a silhouette: 0.5 grey is neutral, darker below.
Image BakeShadowSprite(const Shape2D& shape, const PlanarFrame& frame, int size, float blur, float strength);
}
