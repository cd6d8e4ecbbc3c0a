#include "ClockRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ClockRules
{
namespace
{
constexpr float kHalfPi = 1.5707964f;
constexpr double kFullTurn = 2.0 * std::numbers::pi;
constexpr double kGlowNoiseSpeed = 0.8;
// The glow's noise repeats every 256 units along each axis.
constexpr double kNoisePeriod = 256.0;

// The integer part of a float that may lie far outside the integers' range.
int64_t IntegerPart(double value)
{
    constexpr double kLimit = 9.0e18;
    if (!(value > -kLimit))
        return value != value ? 0 : std::numeric_limits<int64_t>::min();
    if (value > kLimit)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(value);
}
}  // namespace

float SecondStepWeight(float elapsed)
{
    if (elapsed < kStepEaseSeconds)
        return 1.0f - std::sin(elapsed / kStepEaseSeconds * kHalfPi + kHalfPi);
    // A spring of natural frequency sqrt(600) and damping ratio 0.5, started
    // at the end angle with a speed that carries it a quarter step beyond.
    const float s = elapsed - kStepEaseSeconds;
    const float omega = std::sqrt(600.0f);
    const float dampedOmega = std::sqrt(0.75f) * omega;
    return 1.0f - (0.0f * std::cos(dampedOmega * s) - 0.5f * std::sin(dampedOmega * s)) *
                      std::exp(-0.5f * omega * s) * 0.5f;
}

float SecondStepStart(int previousSeconds)
{
    return static_cast<float>(previousSeconds) / 60.0f * kTwoPi;
}

HandAngles HandAnglesAt(const std::tm& current, float stepStart, float stepEnd, float weight)
{
    HandAngles angles;
    angles.second = (1.0f - weight) * stepStart + weight * stepEnd;
    angles.minute = (static_cast<float>(current.tm_sec) / 60.0f + static_cast<float>(current.tm_min)) * kSecondStep;
    angles.hour = (static_cast<float>(current.tm_hour) + static_cast<float>(current.tm_min) / 60.0f) * kHourStep;
    return angles;
}

// The run time grows without bound: its products are taken at full precision
// and cut back to one turn (one noise period) before they become floats,
// which after a few weeks would no longer move a wheel every frame.
float WheelAngle(double globalTime, float speed, float step, bool smooth)
{
    double angle = globalTime * speed;
    if (!smooth && step > 0.0f)
        angle -= std::fmod(angle, static_cast<double>(step));
    return static_cast<float>(std::fmod(angle, kFullTurn));
}

int64_t EscapementCounterAt(double globalTime)
{
    return IntegerPart(globalTime + 1.0);
}

bool EscapementStepDue(double globalTime, int64_t counter)
{
    return globalTime > static_cast<double>(counter);
}

float EscapementAngle(int64_t counter)
{
    const int64_t place = ((counter % 7) + 7) % 7;
    return static_cast<float>(place) * kEscapementStep;
}

BYTE GlowAlpha(float noise)
{
    // Noise a little beyond its nominal range must not wrap a bright numeral
    // round to dark (or a dark one to bright).
    const float level = std::clamp((noise + 1.0f) * 0.5f * 255.0f, 0.0f, 255.0f);
    return static_cast<BYTE>(static_cast<int>(level) & 0xFF);
}

float GlowNoiseTime(double globalTime)
{
    return static_cast<float>(std::fmod(kGlowNoiseSpeed * globalTime, kNoisePeriod));
}

float FadeFactor(double appTime)
{
    if (!(appTime < kFadeInSeconds))
        return 1.0f;
    const float f = static_cast<float>(appTime / kFadeInSeconds);
    return std::sin(f * kHalfPi);
}

int FadeVolumePercent(double appTime)
{
    if (!(appTime < kFadeInSeconds))
        return 100;
    const float f = static_cast<float>(appTime / kFadeInSeconds);
    return static_cast<int>(f * 100.0f);
}

std::string CameraName(float cameraNumber)
{
    return std::string("Camera") + (cameraNumber < 10.0f ? "0" : "") + std::to_string(IntegerPart(cameraNumber));
}

std::tm LocalCalendarTime(int64_t seconds)
{
    std::tm calendar{};
    const __time64_t value = seconds;
    if (_localtime64_s(&calendar, &value) != 0)
        return std::tm{};
    return calendar;
}
}  // namespace ClockRules
