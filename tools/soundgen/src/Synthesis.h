#pragma once

// Building blocks for struck sounds: damped partials, band-limited noise
// bursts, envelopes and levels. Everything is mono, in floats of full scale
// 1.0, and deterministic (noise comes from seeded generators).
#include <cstdint>
#include <vector>

namespace SoundGen
{
constexpr int kSampleRate = 44100;

struct Pcm
{
    int sampleRate = kSampleRate;
    std::vector<float> samples;

    double Seconds() const { return static_cast<double>(samples.size()) / sampleRate; }
};

// A small deterministic generator (xorshift32): a seed gives the same
// sequence everywhere.
class Noise
{
public:
    explicit Noise(std::uint32_t seed);
    std::uint32_t NextBits();
    double Next();  // in [-1, 1)

private:
    std::uint32_t m_state;
};

// A raised cosine from 0 (at t <= 0) to 1 (from t = length on).
double Ramp(double t, double length);

// A silent buffer of a whole number of samples.
Pcm Silence(std::size_t sampleCount);

// One vibrating mode of a struck body: a sine that dies away exponentially
// (amplitude falls to 1/e after decaySeconds).
struct Mode
{
    double frequency;
    double amplitude;
    double decaySeconds;
    double phase = 0.0;  // radians at the onset
};

// One partial of a bell relative to the bell's pitch. A real bell is never
// perfectly round, so each partial is a pair of modes a few tenths of a hertz
// apart; their beating gives the slow shimmer of a bell's tail.
struct BellPartial
{
    double ratio;
    double amplitude;
    double decaySeconds;
    double beatHz;
};

std::vector<Mode> BellModes(double pitchHz, const std::vector<BellPartial>& partials);

// Adds the modes from `start` seconds on. The onset is shaped by a
// raised-cosine ramp of attackSeconds so that nothing jumps (a jump is heard
// as a click).
void AddModes(Pcm& pcm, double start, const std::vector<Mode>& modes, double attackSeconds, double gain = 1.0);

// Adds band-pass filtered noise with an exponential decay: the contact noise
// of a hammer or pallet. The filter is a two-pole resonator.
struct NoiseBurst
{
    double centreHz;
    double bandwidthHz;
    double amplitude;
    double attackSeconds;
    double decaySeconds;
    std::uint32_t seed;
};
void AddNoiseBurst(Pcm& pcm, double start, const NoiseBurst& burst);

// Ends the sound on exact silence with a raised-cosine fade over the last
// `seconds`.
void FadeOutTail(Pcm& pcm, double seconds);
// Scales the sound so that its largest magnitude is `peak`.
void NormalisePeak(Pcm& pcm, double peak);
double Peak(const Pcm& pcm);
// Root mean square over [from, to) seconds.
double Rms(const Pcm& pcm, double from, double to);
// Magnitude of one frequency over [from, to) seconds (a Goertzel filter under
// a Hann window), scaled so that a sine of amplitude a reads about a / 2.
double ToneLevel(const Pcm& pcm, double frequency, double from, double to);
}
