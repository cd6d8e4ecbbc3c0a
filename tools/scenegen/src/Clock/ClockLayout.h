#pragma once

// Where the clock's parts sit. Units are centimetres; x runs right, z up and
// y into the clock (the viewer is on the -y side); the dial's centre is the
// origin, so the hands turn about the y axis of the scene.
#include "MathTypes.h"

namespace SceneGen::Layout
{
// Depths (y of front faces).
constexpr float kSecondHandY = -0.95f;
constexpr float kMinuteHandY = -0.65f;
constexpr float kHourHandY = -0.35f;
constexpr float kHandShadowY = -0.08f;
constexpr float kNumeralY = -0.02f;
constexpr float kGlowY = -0.05f;
constexpr float kDialY = 0.0f;
constexpr float kDialThickness = 0.4f;
// The hand pipes nest: the hour pipe is outermost and shortest, so the
// wheels they carry stand hour in front, seconds at the back.
constexpr float kHourWheelY = 1.2f;
constexpr float kMinuteWheelY = 1.9f;
constexpr float kSecondWheelY = 2.6f;
constexpr float kHourPipeR = 1.0f;
constexpr float kMinutePipeR = 0.8f;
constexpr float kSecondPipeR = 0.62f;
constexpr float kAnchorY = 3.0f;
constexpr float kRatchetY = 3.2f;
constexpr float kEscapeWheelY = 3.5f;
constexpr float kSmallWheelY = 3.7f;
constexpr float kMechShadowY = 4.3f;
constexpr float kTrainAY = 4.6f;
constexpr float kTrainBY = 6.1f;
constexpr float kTrainCY = 7.6f;
constexpr float kBackShadowY = 8.9f;
constexpr float kBridgeY = 9.0f;
constexpr float kBridgeThickness = 0.6f;
constexpr float kGlobeY = 10.6f;
constexpr float kPendulumY = 11.4f;
constexpr float kCaseBackY = 12.4f;
constexpr float kWallY = 12.5f;

// Dial and case.
constexpr float kDialInnerR = 17.5f;
constexpr float kDialOuterR = 26.0f;
constexpr float kNumeralR = 21.6f;
constexpr float kGlobeR = 19.5f;
constexpr float kCaseR = 30.6f;
constexpr float kBezelOuterR = 30.9f;

// Escapement and pendulum.
constexpr Vec2 kEscapeCentre{0.0f, 11.0f};
constexpr Vec2 kAnchorPivot{0.0f, 16.6f};
constexpr Vec2 kPendulumPivot{0.0f, 14.0f};
constexpr float kBobDrop = 74.0f;  // bob centre below the pivot
constexpr float kBobR = 6.5f;

// Light used for baked shading and shadow offsets: the direction it travels
// (towards +x, into the clock, downwards).
constexpr Vec3 kLightTravel{0.45f, 1.0f, -0.55f};
// Shadow offset in the x-z plane per unit of depth between caster and receiver.
constexpr Vec2 kShadowSlope{0.45f, -0.55f};
}
