/*
 * Builds struck sounds by adding into a buffer that the caller has sized beforehand with Silence.
 * BellModes turns a bell's partials into sine modes for AddModes, and AddNoiseBurst lays filtered
 * noise over them; both add to what is there and cut off at the buffer's end instead of growing
 * it. Fading and scaling then work on the finished mix, while Peak, Rms and ToneLevel only measure
 * it.
 */
#include "Synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SoundGen
{
namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Rounds to the nearest sample, 0.05 s at 44100 Hz giving 2205, and lifts negative times to 0. The
// result may lie past the end of the buffer, so callers limit it themselves.
std::size_t SampleAt(const Pcm& pcm, double seconds)
{
    return static_cast<std::size_t>(std::max(0.0, std::round(seconds * pcm.sampleRate)));
}
}

double Ramp(double t, double length)
{
    // Testing the length first avoids a division by zero: with no ramp at all the value is 1 even
    // at t = 0.
    if (length <= 0.0 || t >= length)
        return 1.0;
    if (t <= 0.0)
        return 0.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * t / length);
}

// Xorshift maps 0 to 0 for good, so a zero seed is replaced.
Noise::Noise(std::uint32_t seed) : m_state(seed ? seed : 0x9e3779b9u) {}

std::uint32_t Noise::NextBits()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
}

double Noise::Next()
{
    // The state runs from 1 to 4294967295, which lands between just above -1 and just below 1.
    return static_cast<double>(NextBits()) / 2147483648.0 - 1.0;
}

Pcm Silence(std::size_t sampleCount)
{
    Pcm pcm;
    pcm.samples.assign(sampleCount, 0.0f);
    return pcm;
}

std::vector<Mode> BellModes(double pitchHz, const std::vector<BellPartial>& partials)
{
    std::vector<Mode> modes;
    for (std::size_t p = 0; p < partials.size(); ++p)
    {
        const BellPartial& partial = partials[p];
        const double centre = pitchHz * partial.ratio;
        // Golden-ratio phase steps keep the partials from stacking up into
        // one sharp peak at the onset. The two modes of a pair start in
        // phase, so the bell is loudest when struck and its beating only
        // sets in as it rings.
        const double phase = kTwoPi * std::fmod(0.618033988749 * static_cast<double>(p + 1), 1.0);
        // With a centre of 600 Hz and a beat of 0.4 Hz the pair sits at 599.8 and 600.2 Hz. The
        // shares 0.55 and 0.45 add up to the partial's amplitude, and being unequal they never
        // cancel fully while beating.
        modes.push_back({centre - partial.beatHz / 2, partial.amplitude * 0.55, partial.decaySeconds, phase});
        modes.push_back({centre + partial.beatHz / 2, partial.amplitude * 0.45, partial.decaySeconds * 0.93, phase});
    }
    return modes;
}

void AddModes(Pcm& pcm, double start, const std::vector<Mode>& modes, double attackSeconds, double gain)
{
    const std::size_t first = SampleAt(pcm, start);
    for (std::size_t m = 0; m < modes.size(); ++m)
    {
        const Mode& mode = modes[m];
        const double phase = mode.phase;
        const double step = kTwoPi * mode.frequency / pcm.sampleRate;
        // Factor per sample: after decaySeconds * sampleRate samples the product is 1/e.
        const double fall = std::exp(-1.0 / (mode.decaySeconds * pcm.sampleRate));
        double envelope = mode.amplitude * gain;
        for (std::size_t i = first; i < pcm.samples.size(); ++i)
        {
            const double t = static_cast<double>(i - first) / pcm.sampleRate;
            pcm.samples[i] += static_cast<float>(envelope * Ramp(t, attackSeconds) *
                                                 std::sin(phase + step * static_cast<double>(i - first)));
            envelope *= fall;
            // An envelope that starts at 1 gets here after about 16 decay times, which spares the
            // rest of a long buffer.
            if (envelope < 1e-7)
                break;
        }
    }
}

void AddNoiseBurst(Pcm& pcm, double start, const NoiseBurst& burst)
{
    // Two-pole resonator: poles at radius r and angle w, gain normalised at
    // the centre so that `amplitude` is roughly the burst's peak.
    const double r = std::exp(-std::numbers::pi * burst.bandwidthHz / pcm.sampleRate);
    const double w = kTwoPi * burst.centreHz / pcm.sampleRate;
    const double a1 = 2.0 * r * std::cos(w);
    const double a2 = -r * r;
    // The first two factors undo the resonator's gain at w exactly; the last doubles the result.
    const double norm = (1.0 - r) * std::sqrt(1.0 + r * r - 2.0 * r * std::cos(2.0 * w)) * 2.0;
    Noise noise(burst.seed);
    double y1 = 0.0, y2 = 0.0;
    const double fall = std::exp(-1.0 / (burst.decaySeconds * pcm.sampleRate));
    double envelope = burst.amplitude;
    for (std::size_t i = SampleAt(pcm, start); i < pcm.samples.size(); ++i)
    {
        const double t = static_cast<double>(i - SampleAt(pcm, start)) / pcm.sampleRate;
        const double y = norm * noise.Next() + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        // The envelope acts after the filter, so the resonator's own ringing dies away with it.
        pcm.samples[i] += static_cast<float>(envelope * Ramp(t, burst.attackSeconds) * y);
        envelope *= fall;
        if (envelope < 1e-7)
            break;
    }
}

void FadeOutTail(Pcm& pcm, double seconds)
{
    const std::size_t length = std::min(pcm.samples.size(), SampleAt(pcm, seconds));
    if (length == 0)
        return;
    const std::size_t begin = pcm.samples.size() - length;
    for (std::size_t i = 0; i < length; ++i)
    {
        // 1 at the first sample of the fade, exactly 0 at the last.
        const double x = static_cast<double>(i) / static_cast<double>(length - 1 ? length - 1 : 1);
        pcm.samples[begin + i] *= static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * x));
    }
    // A fade of a single sample has x = 0 and would keep its level; this silences it too.
    pcm.samples.back() = 0.0f;
}

double Peak(const Pcm& pcm)
{
    double peak = 0.0;
    for (float s : pcm.samples)
        peak = std::max(peak, static_cast<double>(std::fabs(s)));
    return peak;
}

void NormalisePeak(Pcm& pcm, double peak)
{
    const double current = Peak(pcm);
    // Silence has no level to scale and would divide by zero.
    if (current <= 0.0)
        return;
    const double scale = peak / current;
    for (float& s : pcm.samples)
        s = static_cast<float>(s * scale);
}

double Rms(const Pcm& pcm, double from, double to)
{
    const std::size_t begin = std::min(pcm.samples.size(), SampleAt(pcm, from));
    const std::size_t end = std::min(pcm.samples.size(), SampleAt(pcm, to));
    if (end <= begin)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double>(pcm.samples[i]) * pcm.samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

double ToneLevel(const Pcm& pcm, double frequency, double from, double to)
{
    const std::size_t begin = std::min(pcm.samples.size(), SampleAt(pcm, from));
    const std::size_t end = std::min(pcm.samples.size(), SampleAt(pcm, to));
    // A single sample would make n - 1 zero in the window below.
    if (end <= begin + 1)
        return 0.0;
    const std::size_t n = end - begin;
    const double coefficient = 2.0 * std::cos(kTwoPi * frequency / pcm.sampleRate);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(n - 1));
        windowSum += window;
        const double s = window * pcm.samples[begin + i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude follows from the last two filter states alone; rounding can push it a
    // little below zero, hence the max before the root. Dividing by windowSum takes out the length
    // of the range: a sine of amplitude 0.8 reads about 0.4.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return std::sqrt(std::max(0.0, power)) / windowSum;
}
}
