#include "ClockSounds.h"

#include <algorithm>
#include <cmath>

namespace SoundGen
{
namespace
{
// Lengths in samples. Together the three make 13 loading blocks (1 + 10 + 2),
// the count the renderer's loading screen is laid out for.
constexpr std::size_t kTickSamples = 13230;    // 0.30 s
constexpr std::size_t kChimeSamples = 476280;  // 10.8 s
constexpr std::size_t kStrikeSamples = 97020;  // 2.2 s: the cadence of the hour strokes

double NoteHz(int midiNote)
{
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

// Partials of a tuned bell relative to its strike pitch: the hum an octave
// below, the prime, the minor-third tierce that makes a bell sound like a
// bell, the quint, the nominal an octave up and the bright upper partials.
// Higher partials die away faster, so the tone darkens as it rings.
std::vector<BellPartial> ChimeBellPartials()
{
    return {
        {0.50, 0.25, 2.40, 0.12}, {1.00, 0.62, 1.70, 0.15}, {1.19, 0.40, 1.10, 0.50},
        {1.50, 0.17, 0.80, 0.60}, {2.00, 0.50, 0.70, 0.80}, {2.51, 0.26, 0.40, 1.10},
        {2.67, 0.22, 0.34, 1.30}, {3.01, 0.18, 0.26, 1.50}, {4.03, 0.12, 0.16, 1.70},
        {5.33, 0.06, 0.10, 1.90},
    };
}

std::vector<BellPartial> StrikeBellPartials()
{
    return {
        {0.50, 0.55, 0.95, 0.25}, {1.00, 0.80, 0.80, 0.35}, {1.19, 0.50, 0.62, 0.45},
        {1.50, 0.22, 0.50, 0.50}, {2.00, 0.60, 0.55, 0.70}, {2.51, 0.22, 0.30, 0.90},
        {2.67, 0.18, 0.26, 1.00}, {3.01, 0.15, 0.20, 1.20}, {4.03, 0.10, 0.14, 1.40},
        {5.33, 0.07, 0.09, 1.60}, {6.42, 0.05, 0.07, 1.90}, {8.05, 0.03, 0.05, 2.20},
    };
}

// The felt-tipped hammer: a soft onset and a little dull contact noise.
void StrikeBell(Pcm& pcm, double start, double pitchHz, const std::vector<BellPartial>& partials, double gain,
                std::uint32_t seed)
{
    AddModes(pcm, start, BellModes(pitchHz, partials), 0.006, gain);
    const double contactHz = std::max(pitchHz * 4.0, 1500.0);
    AddNoiseBurst(pcm, start, {contactHz, contactHz * 0.75, 0.06 * gain, 0.002, 0.010, seed});
}
}

Pcm MakeTick()
{
    Pcm pcm = Silence(kTickSamples);
    // The escape-wheel tooth hits the pallet (bright, metallic), the case
    // answers (a short woody body), and the tooth drops a moment later.
    const std::vector<Mode> metal = {
        {1870.0, 0.30, 0.016}, {3150.0, 0.45, 0.011}, {4720.0, 0.32, 0.007}, {6930.0, 0.18, 0.004},
    };
    const std::vector<Mode> body = {{415.0, 0.28, 0.024}, {780.0, 0.20, 0.016}, {1260.0, 0.10, 0.010}};
    const double start = 0.004;
    AddModes(pcm, start, metal, 0.0006);
    AddModes(pcm, start, body, 0.0012);
    AddNoiseBurst(pcm, start, {3600.0, 2600.0, 0.9, 0.0004, 0.0025, 0x7a11c3u});
    const double drop = start + 0.011;
    AddModes(pcm, drop, metal, 0.0006, 0.42);
    AddNoiseBurst(pcm, drop, {4200.0, 3000.0, 0.4, 0.0004, 0.0018, 0x51d2e9u});
    FadeOutTail(pcm, 0.05);
    return pcm;
}

Pcm MakeChimeMelody()
{
    Pcm pcm = Silence(kChimeSamples);
    // Two four-note phrases on small bells in C major, the second resolving
    // to the tonic, which is left to ring out.
    struct Note
    {
        int midi;
        double at;
        double gain;
    };
    const Note notes[] = {
        {79, 0.05, 0.95}, {76, 0.80, 0.85}, {77, 1.55, 0.88}, {74, 2.30, 0.92},
        {74, 3.55, 0.92}, {77, 4.30, 0.85}, {76, 5.05, 0.88}, {72, 5.80, 1.00},
    };
    std::uint32_t seed = 0x3c6ef372u;
    for (const Note& note : notes)
        StrikeBell(pcm, note.at, NoteHz(note.midi), ChimeBellPartials(), note.gain, seed++);
    FadeOutTail(pcm, 0.8);
    return pcm;
}

Pcm MakeHourStrike()
{
    Pcm pcm = Silence(kStrikeSamples);
    // A deep bell two octaves below the melody's tonic.
    StrikeBell(pcm, 0.01, NoteHz(48), StrikeBellPartials(), 1.0, 0xa54ff53au);
    FadeOutTail(pcm, 0.45);
    return pcm;
}

std::size_t LoadingBlocks(const Pcm& pcm)
{
    const std::size_t bytes = pcm.samples.size() * 2;
    return (bytes + kLoadingBlockBytes - 1) / kLoadingBlockBytes;
}

const std::vector<ClockSound>& ClockSounds()
{
    static const std::vector<ClockSound> sounds = {
        {"Tick.ogg", 200, 200, &MakeTick, 0.35},
        {"Chimes.ogg", 202, 202, &MakeChimeMelody, 0.62},
        {"Strike.ogg", 203, 203, &MakeHourStrike, 0.70},
    };
    return sounds;
}
}
