#pragma once

// Replays how the clock program binds and moves the scene's nodes, so that
// previews show the clock as it will run and tests can check the binding.
#include "SceneModel.h"

#include <map>
#include <string>
#include <vector>

namespace SceneGen
{
struct HandEntry
{
    std::string node;
    int kind = 0;  // 0 hour, 1 minute, 2 second
};

struct WheelEntry
{
    std::string node;
    std::string prefix;
};

// Geometry-object names that fully match the pattern, in byte-wise order.
std::vector<std::string> FindNodes(const SceneModel& scene, const std::string& pattern);
std::vector<HandEntry> FindHands(const SceneModel& scene);
std::vector<WheelEntry> FindWheels(const SceneModel& scene);

struct ClockMoment
{
    int hour = 10, minute = 9;
    float second = 37.0f;
    double globalSeconds = 100.25;  // run time: wheels, escapement, pendulum
};

// Rotation angle of a wheel entry at run time t, with its control-file speed
// and step.
float WheelAngle(const std::string& prefix, double t);
// Local matrix of a keyframed node at an animation time in milliseconds.
Mat4 SampleKeys(const NodeDef& node, float timeMs);
// Local matrices of every node (geometry objects and cameras) as the pack
// holds them, before the clock moves anything.
std::map<std::string, Mat4> RestLocals(const SceneModel& scene);
// Local matrices of every node (geometry objects and cameras) at that moment.
std::map<std::string, Mat4> PoseLocals(const SceneModel& scene, const ClockMoment& moment);
// World matrices from the local ones through the parent names.
std::map<std::string, Mat4> PoseWorlds(const SceneModel& scene, const std::map<std::string, Mat4>& locals);
}
