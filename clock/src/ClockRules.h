#pragma once

// The arithmetic of the clock's motion, kept apart from the scene so that it
// can be checked on its own: the eased and springy step of the second hand,
// the hands' angles for a local time, the wheels' angles for a run time, the
// escapement's steps, the numerals' glow, the fade-in and the camera names.
// Angles are radians about the scene's y axis, clockwise on the dial as the
// clock's cameras see it.
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace ClockRules
{
constexpr float kTwoPi = 6.2831855f;
// One second (and one minute) on the dial, and one hour.
constexpr float kSecondStep = 0.10471976f;
constexpr float kHourStep = 0.5235988f;
// The escapement turns by a seventh once a second.
constexpr float kEscapementStep = 0.8975979f;
constexpr float kEscapementAnimationSpeed = 2.666f;
// The second hand eases into its step over this time, then springs.
constexpr float kStepEaseSeconds = 0.1f;
constexpr double kFadeInSeconds = 3.0;

struct HandAngles
{
    float hour = 0.0f;
    float minute = 0.0f;
    float second = 0.0f;
};

// How far (0 at the start, 1 at the end) the second hand is through its step
// `elapsed` seconds after the step began: an ease-in over 0.1 s, then a
// damped overshoot of at most about an eighth of a step around the end.
float SecondStepWeight(float elapsed);

// Where a second step starts: the previous second's place on the dial.
float SecondStepStart(int previousSeconds);

// The hands for the local time `current`; the second hand stands `weight` of
// the way from the step's start to its end angle.
HandAngles HandAnglesAt(const std::tm& current, float stepStart, float stepEnd, float weight);

// A wheel's angle at the global time: speed x time, and unless the wheel
// turns smoothly, cut back to whole steps (towards zero); whole turns are
// left out, so the angle lies within one turn of zero.
float WheelAngle(double globalTime, float speed, float step, bool smooth);

// The escapement's counter once it steps at the global time: the whole
// second of (time + 1). It steps when the time passes the counter.
int64_t EscapementCounterAt(double globalTime);
bool EscapementStepDue(double globalTime, int64_t counter);
float EscapementAngle(int64_t counter);

// The alpha of a glowing numeral for a noise value of about -1 to 1: 0 at
// -1, 255 at 1; values beyond stay at the nearer end.
BYTE GlowAlpha(float noise);

// The time coordinate of the numerals' glow noise at the global time:
// 0.8 x time, whole periods of the noise left out.
float GlowNoiseTime(double globalTime);

// The fade-in: the picture's factor sin(f x pi/2) and the sounds' percentage
// f x 100, with f = time / 3, during the first three seconds.
float FadeFactor(double appTime);
int FadeVolumePercent(double appTime);

// "Camera" + "0" below 10 + the integer part of the number: 1 -> "Camera01".
std::string CameraName(float cameraNumber);

// The local calendar time of a count of seconds; all zero when the system
// cannot express it.
std::tm LocalCalendarTime(int64_t seconds);
}  // namespace ClockRules
