#pragma once

// What the clock program expects of its scene: the name patterns by which it
// binds nodes, the turning speeds its control file gives the wheels, and the
// timing of the escapement. The scene is built to these, and the preview and
// the tests replay them.
#include <string>
#include <vector>

namespace SceneGen::Contract
{
inline const char* kHandPattern = ".*(hour|min|sec).*";
inline const char* kWheelPattern = "(Wheel|Globedisk).*";
inline const char* kWheelNumberPattern = "(Wheel|Globedisk).*(\\d\\d)";
inline const char* kOccluderPattern = ".*occ.*";
inline const char* kShadowPattern = "(.*[sS]had.*)|(Wheel_center02)";
inline const char* kSmallWheel = "Wheel_small01";
inline const char* kSmallWheelPrefix = "WheelSmall01";
inline const char* kEscapement = "Dummy_wheel_center01";
inline const char* kPendulum = "Dummy01";
inline const char* kAnchorNode = "Wheel_center_g01";
inline const char* kEscapeWheelNode = "Wheel_center_g02";

// The escapement steps by 2 pi / 7 once a second; the pendulum group and the
// two escapement parts replay the first kCycleMs of their keyframes each
// second, at this speed.
constexpr float kEscapementStep = 0.8975979f;
constexpr float kAnimationSpeed = 2.666f;
constexpr int kCycleMs = 2666;
constexpr int kLongSpanMs = 18666;

struct WheelTuning
{
    const char* prefix;
    float speed;  // radians per second of the global timer
    float step;   // radians; 0 for none
    bool smooth;
};

inline const std::vector<WheelTuning>& WheelTunings()
{
    static const std::vector<WheelTuning> table = {
        {"Globedisk01", 0.027f, 0.0f, false}, {"Wheel01", -0.08f, 0.04f, false}, {"Wheel02", -0.07f, 0.0f, true},
        {"Wheel03", 0.25f, 0.0f, true},       {"Wheel04", 0.2f, 0.0f, true},     {"Wheel05", -0.8f, 0.0f, true},
        {"Wheel06", 0.12f, 0.0f, false},      {"Wheel07", 0.08f, 0.01f, true},   {"Wheel08", 0.2f, 0.0f, true},
        {"Wheel09", 0.2f, 0.0f, true},        {"Wheel10", 0.2f, 0.0f, true},     {"Wheel11", 0.1f, 0.02f, true},
        {"Wheel12", -0.21f, 0.0f, true},      {"WheelSmall01", 0.08f, 0.0f, true},
    };
    return table;
}

inline const WheelTuning* FindWheelTuning(const std::string& prefix)
{
    for (const WheelTuning& t : WheelTunings())
        if (prefix == t.prefix)
            return &t;
    return nullptr;
}
}
