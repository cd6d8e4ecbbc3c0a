#include "Ticks.h"

#include "ClockSounds.h"
#include "Silence.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace MusicListen
{
namespace
{
// The Vorbis coding of the tick that the renderer plays smears its sound by
// up to a short block, and moves its loudest sample by a few.
constexpr std::ptrdiff_t kCodingSmear = 256;
constexpr std::ptrdiff_t kPeakShift = 24;
// A stretch of sound is the tick when the tick's shape explains it to this
// correlation, and the stretch holds this share of the tick's energy: a
// fragment of a song or of garbled sound is neither.
constexpr double kLeastMatch = 0.9;
constexpr double kWholeTick = 0.98;

// The tick's shape as soundgen makes it; the renderer plays it at any
// volume.
struct TickShape
{
    std::vector<float> samples;
    std::ptrdiff_t peak = 0;     // its loudest sample
    std::ptrdiff_t onset = 0;    // its first sound
    std::ptrdiff_t longest = 0;  // the longest stretch its sound lasts, at full scale
    double energy = 0.0;
};

const TickShape& Tick()
{
    static const TickShape tick = [] {
        TickShape shape;
        shape.samples = SoundGen::MakeTick().samples;
        const auto size = static_cast<std::ptrdiff_t>(shape.samples.size());
        float peakLevel = 0.0f;
        for (std::ptrdiff_t i = 0; i < size; ++i)
        {
            const float level = std::fabs(shape.samples[i]);
            if (level > peakLevel)
            {
                peakLevel = level;
                shape.peak = i;
            }
            shape.energy += static_cast<double>(level) * level;
        }
        std::ptrdiff_t last = 0;
        shape.onset = size;
        for (std::ptrdiff_t i = 0; i < size; ++i)
            if (std::fabs(shape.samples[i]) >= kQuietSample * peakLevel)
            {
                shape.onset = std::min(shape.onset, i);
                last = i;
            }
        shape.longest = last - shape.onset + 1;
        return shape;
    }();
    return tick;
}

using SampleRange = std::pair<std::ptrdiff_t, std::ptrdiff_t>;

// The stretches of sound between silences, as IsQuietAt reads them.
std::vector<SampleRange> Sounds(const std::vector<float>& samples)
{
    std::vector<SampleRange> sounds;
    const auto size = static_cast<std::ptrdiff_t>(samples.size());
    std::ptrdiff_t start = -1, quiet = 0;
    for (std::ptrdiff_t at = 0; at < size; ++at)
    {
        if (std::fabs(samples[at]) >= kQuietSample)
        {
            if (start < 0)
                start = at;
            quiet = 0;
        }
        else if (++quiet == static_cast<std::ptrdiff_t>(kQuietRun) && start >= 0)
        {
            sounds.emplace_back(start, at + 1 - quiet);
            start = -1;
        }
    }
    if (start >= 0)
        sounds.emplace_back(start, size - quiet);
    return sounds;
}

// The tick placed with its first sample at `at`, and how loud it was played.
struct Placing
{
    std::ptrdiff_t at = 0;
    double gain = 0.0;
    double match = 0.0;  // how well it explains the sound
};

// Placing the tick's first sample at `at`: how well it explains the sound,
// 0 when the sound does not hold nearly all of it.
Placing Place(const std::vector<float>& samples, const SampleRange& sound, std::ptrdiff_t at)
{
    const TickShape& tick = Tick();
    const auto length = static_cast<std::ptrdiff_t>(tick.samples.size());
    double both = 0.0, recorded = 0.0, ticked = 0.0;
    for (std::ptrdiff_t i = sound.first; i < sound.second; ++i)
    {
        const double r = samples[i];
        const double t = i - at >= 0 && i - at < length ? tick.samples[i - at] : 0.0;
        both += r * t;
        recorded += r * r;
        ticked += t * t;
    }
    if (ticked < kWholeTick * tick.energy)
        return {at, 0.0, 0.0};
    return {at, both / ticked, both / std::sqrt(recorded * ticked)};
}

// Where the tick that the sound holds sounds, from its first sound to its
// last at the volume it was played at, or nothing when the sound is no tick.
std::optional<SampleRange> TickIn(const std::vector<float>& samples, const SampleRange& sound)
{
    const TickShape& tick = Tick();
    if (sound.second - sound.first > tick.longest + 2 * kCodingSmear)
        return std::nullopt;
    const auto loudest = std::max_element(samples.begin() + sound.first, samples.begin() + sound.second,
                                          [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const std::ptrdiff_t peak = loudest - samples.begin();
    // The tick is loudest within a few milliseconds of its start.
    if (peak - sound.first > tick.peak - tick.onset + kCodingSmear)
        return std::nullopt;
    Placing best;
    for (std::ptrdiff_t shift = -kPeakShift; shift <= kPeakShift; ++shift)
    {
        const Placing placing = Place(samples, sound, peak - tick.peak + shift);
        if (placing.match > best.match)
            best = placing;
    }
    if (best.match < kLeastMatch)
        return std::nullopt;
    auto last = static_cast<std::ptrdiff_t>(tick.samples.size()) - 1;
    while (last > tick.peak && std::fabs(best.gain * tick.samples[last]) < kQuietSample)
        --last;
    return SampleRange{best.at + tick.onset - kCodingSmear, best.at + last + 1 + kCodingSmear};
}
}

std::vector<float> WithoutLoneTicks(const std::vector<float>& samples)
{
    std::vector<float> songs = samples;
    const std::vector<SampleRange> sounds = Sounds(samples);
    for (std::size_t i = 0; i < sounds.size(); ++i)
    {
        const std::optional<SampleRange> tick = TickIn(samples, sounds[i]);
        if (!tick)
            continue;
        // The coding's echo before the tick's start, and its end as it dies
        // away, dip into silence and sound again for a moment: those
        // moments are the tick too.
        std::size_t first = i, last = i;
        while (first > 0 && sounds[first - 1].first >= tick->first)
            --first;
        while (last + 1 < sounds.size() && sounds[last + 1].second <= tick->second)
            ++last;
        std::fill(songs.begin() + sounds[first].first, songs.begin() + sounds[last].second, 0.0f);
        i = last;
    }
    return songs;
}
}
