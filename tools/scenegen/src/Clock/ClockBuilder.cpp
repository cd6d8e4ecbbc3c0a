#include "Clock/ClockBuilder.h"

#include "Clock/ClockLayout.h"

#include <cmath>
#include <stdexcept>

namespace SceneGen
{
std::vector<int> KeyTimes(int endMs)
{
    // k * 100 / 3 rounded down: gaps of 33, 33, 34 ms, so the smallest gap is
    // 33 and the program counts one tick of 1/30 s per key.
    std::vector<int> times;
    for (int k = 0;; ++k)
    {
        int t = k * 100 / 3;
        if (t > endMs)
            break;
        times.push_back(t);
    }
    if (times.back() != endMs)
        times.push_back(endMs);
    return times;
}

ClockBuild BuildClock(const BuildOptions& options)
{
    ClockBuild build;
    ClockBuilder builder(build.scene, options);
    builder.BuildAll();
    build.gears = builder.Gears();
    return build;
}

SceneModel BuildClockScene(const BuildOptions& options)
{
    return BuildClock(options).scene;
}

void ClockBuilder::BuildAll()
{
    BuildDial();
    BuildNumerals();
    BuildHands();
    BuildMotionWork();
    BuildEscapement();
    BuildTrains();
    BuildCentrePost();
    BuildBridges();
    BuildGlobe();
    BuildPendulum();
    BuildCase();
    BuildWall();
    BuildShadows();
    BuildOccluders();
    BuildCameras();
}

NodeDef& ClockBuilder::AddNode(const std::string& name, const std::string& parent, const Mat4& rest)
{
    if (m_scene.FindNode(name))
        throw std::runtime_error("node " + name + " added twice");
    NodeDef node;
    node.name = name;
    node.parent = parent;
    node.keys.push_back({0, rest});
    m_scene.nodes.push_back(std::move(node));
    return m_scene.nodes.back();
}

MaterialDef& ClockBuilder::AddMaterial(const std::string& name, std::vector<TextureMapDef> maps)
{
    if (m_scene.FindMaterial(name))
        throw std::runtime_error("material " + name + " added twice");
    MaterialDef m;
    m.name = name;
    m.maps = std::move(maps);
    m_scene.materials.push_back(std::move(m));
    return m_scene.materials.back();
}

namespace
{
struct CameraShot
{
    const char* name;
    Vec3 target;
    float yaw, pitch;  // degrees: eye to the right of and above the target
    float distance;
    float fov;         // vertical, degrees
    float yawSwing, pitchSwing, distanceSwing;
    int periodMs;
};

Mat4 ShotMatrix(const CameraShot& s, float yaw, float pitch, float distance)
{
    float cy = std::cos(DegToRad(yaw)), sy = std::sin(DegToRad(yaw));
    float cp = std::cos(DegToRad(pitch)), sp = std::sin(DegToRad(pitch));
    Vec3 eye = s.target + Vec3{sy * cp, -cy * cp, sp} * distance;
    return Mat4::CameraWorld(eye, s.target - eye, {0, 0, 1});
}
}

void ClockBuilder::BuildCameras()
{
    // The clock keeps Camera01 (screensaver) or Camera02 (wallpaper) still at
    // its first key; the keys are a slow sway for when an animation is asked
    // for. The field of view is vertical, so wider screens only show more of
    // the wall beside the clock.
    const CameraShot shots[] = {
        {"Camera01", {0.0f, 4.0f, -15.5f}, -13.0f, 8.0f, 168.0f, 34.0f, 9.0f, 4.0f, 10.0f, 20000},
        {"Camera02", {0.0f, 6.0f, -20.0f}, 4.0f, 3.0f, 205.0f, 34.0f, 5.0f, 2.0f, 6.0f, 20000},
        {"Camera03", {-2.0f, 3.5f, 6.0f}, 18.0f, -10.0f, 62.0f, 38.0f, 10.0f, 5.0f, 6.0f, 16000},
        {"Camera04", {0.0f, 8.0f, -32.0f}, -20.0f, -14.0f, 120.0f, 40.0f, 12.0f, 4.0f, 10.0f, 24000},
    };
    for (const CameraShot& s : shots)
    {
        CameraDef camera;
        camera.node.name = s.name;
        for (int t : KeyTimes(s.periodMs))
        {
            float phase = kTwoPi * t / s.periodMs;
            float yaw = s.yaw + s.yawSwing * std::sin(phase);
            float pitch = s.pitch + s.pitchSwing * std::sin(2 * phase) * 0.5f;
            float distance = s.distance - s.distanceSwing * (1 - std::cos(phase)) * 0.5f;
            camera.node.keys.push_back({t, ShotMatrix(s, yaw, pitch, distance)});
        }
        camera.node.animStart = 0;
        camera.node.animEnd = s.periodMs;
        camera.projection = Mat4::PerspectiveFovLH(DegToRad(s.fov), 16.0f / 9.0f, 10.0f, 1000.0f);
        m_scene.cameras.push_back(std::move(camera));
    }
}
}
