/*
 * Works out the matrix of each node at a given moment, leaving the scene itself unchanged.
 * PoseLocals starts from the rest matrices and overwrites those that move: hands by the time of
 * day, wheels, escapement and pendulum by the run time. PoseWorlds then carries that map through
 * the parents. In a product the left matrix acts first.
 */
#include "Clock/ClockPose.h"

#include "Clock/ClockContract.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>

namespace SceneGen
{
std::vector<std::string> FindNodes(const SceneModel& scene, const std::string& pattern)
{
    std::regex re(pattern, std::regex::ECMAScript);
    std::vector<std::string> names;
    for (const NodeDef& n : scene.nodes)
        if (std::regex_match(n.name, re))
            names.push_back(n.name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<HandEntry> FindHands(const SceneModel& scene)
{
    std::vector<HandEntry> hands;
    for (const std::string& name : FindNodes(scene, Contract::kHandPattern))
    {
        // Wheels and shadows count as hands too: Wheel_minarrow01 gets kind 1 and turns with the
        // minute hand. What remains for kind 2 must contain "sec", or the pattern would not have
        // matched.
        int kind = name.find("hour") != std::string::npos ? 0 : name.find("min") != std::string::npos ? 1 : 2;
        hands.push_back({name, kind});
    }
    return hands;
}

std::vector<WheelEntry> FindWheels(const SceneModel& scene)
{
    std::vector<WheelEntry> wheels;
    std::regex numbered(Contract::kWheelNumberPattern, std::regex::ECMAScript);
    for (const std::string& name : FindNodes(scene, Contract::kWheelPattern))
    {
        std::smatch m;
        if (!std::regex_match(name, m, numbered))
            continue;
        bool excluded = false;
        for (const char* word : {"hour", "min", "sec", "center"})
            excluded = excluded || name.find(word) != std::string::npos;
        // The prefix drops what stands between word and number, so Wheel_shad02 gives Wheel02 and
        // the shadow gets its wheel's speed.
        if (!excluded)
            wheels.push_back({name, m[1].str() + m[2].str()});
    }
    // This node has also passed the loop above, as Wheel01; PoseLocals writes both entries in
    // order, so this later one wins.
    if (scene.FindNode(Contract::kSmallWheel))
        wheels.push_back({Contract::kSmallWheel, Contract::kSmallWheelPrefix});
    return wheels;
}

float WheelAngle(const std::string& prefix, double t)
{
    const Contract::WheelTuning* tuning = Contract::FindWheelTuning(prefix);
    if (!tuning)
        return 0.0f;
    float angle = static_cast<float>(t * tuning->speed);
    // fmod keeps the sign, so the angle steps towards zero: Wheel01 at t = 1.25 has -0.1, which
    // becomes -0.08. A smooth wheel ignores its step.
    if (!tuning->smooth && tuning->step > 0)
        angle -= std::fmod(angle, tuning->step);
    return angle;
}

Mat4 SampleKeys(const NodeDef& node, float timeMs)
{
    const auto& keys = node.keys;
    if (keys.size() < 2 || timeMs <= keys.front().timeMs)
        return keys.front().matrix;
    if (timeMs >= keys.back().timeMs)
        return keys.back().matrix;
    // The returns above leave only times between the first and last key, so both neighbours exist.
    // With keys at 0, 33 and 66, time 40 gives f = 7 / 33.
    auto it = std::upper_bound(keys.begin(), keys.end(), timeMs,
                               [](float t, const Keyframe& k) { return t < static_cast<float>(k.timeMs); });
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    float f = (timeMs - a.timeMs) / static_cast<float>(b.timeMs - a.timeMs);
    return Lerp(a.matrix, b.matrix, f);
}

std::map<std::string, Mat4> RestLocals(const SceneModel& scene)
{
    std::map<std::string, Mat4> locals;
    for (const NodeDef& n : scene.nodes)
        locals[n.name] = n.Rest();
    for (const CameraDef& c : scene.cameras)
        locals[c.node.name] = c.node.Rest();
    return locals;
}

std::map<std::string, Mat4> PoseLocals(const SceneModel& scene, const ClockMoment& moment)
{
    std::map<std::string, Mat4> locals = RestLocals(scene);

    const float secondAngle = moment.second / 60.0f * kTwoPi;
    const float minuteAngle = (moment.second / 60.0f + moment.minute) * kTwoPi / 60.0f;
    const float hourAngle = (moment.hour + moment.minute / 60.0f) * kTwoPi / 12.0f;
    for (const HandEntry& h : FindHands(scene))
    {
        float angle = h.kind == 0 ? hourAngle : h.kind == 1 ? minuteAngle : secondAngle;
        // With the rest on the left a hand turns about its parent's y axis; the wheels below turn
        // about their own, before the rest places them.
        locals[h.node] = scene.FindNode(h.node)->Rest() * Mat4::RotationY(angle);
    }
    for (const WheelEntry& w : FindWheels(scene))
        locals[w.node] = Mat4::RotationY(WheelAngle(w.prefix, moment.globalSeconds)) * scene.FindNode(w.node)->Rest();

    double t = moment.globalSeconds;
    // At t = 100.25 the counter is 101, and 101 % 7 leaves 3 steps; seven steps are a full turn.
    int counter = static_cast<int>(std::floor(t)) + 1;
    if (const NodeDef* esc = scene.FindNode(Contract::kEscapement))
        locals[esc->name] = Mat4::RotationY((counter % 7) * Contract::kEscapementStep) * esc->Rest();
    // Only the fraction of the second counts, so the keys restart each second: 0.25 gives 666.5
    // ms.
    float animMs = static_cast<float>((t - std::floor(t)) * Contract::kAnimationSpeed * 1000.0);
    for (const char* name : {Contract::kPendulum, Contract::kAnchorNode, Contract::kEscapeWheelNode})
        if (const NodeDef* n = scene.FindNode(name))
            locals[n->name] = SampleKeys(*n, animMs);
    return locals;
}

std::map<std::string, Mat4> PoseWorlds(const SceneModel& scene, const std::map<std::string, Mat4>& locals)
{
    std::map<std::string, std::string> parents;
    for (const NodeDef& n : scene.nodes)
        parents[n.name] = n.parent;
    for (const CameraDef& c : scene.cameras)
        parents[c.node.name] = c.node.parent;
    std::map<std::string, Mat4> worlds;
    std::function<Mat4(const std::string&, int)> world = [&](const std::string& name, int depth) -> Mat4 {
        auto done = worlds.find(name);
        if (done != worlds.end())
            return done->second;
        Mat4 local = locals.at(name);
        const std::string& parent = parents[name];
        // A parent missing from the map ends the chain like an empty one, and the depth limit
        // stops parents that form a loop.
        Mat4 w = (parent.empty() || !locals.count(parent) || depth > 64) ? local : local * world(parent, depth + 1);
        worlds[name] = w;
        return w;
    };
    for (const auto& [name, local] : locals)
        world(name, 0);
    return worlds;
}
}
