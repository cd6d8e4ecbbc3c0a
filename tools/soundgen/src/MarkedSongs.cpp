/*
 * Synthesises songs whose sound tells which song is playing and at what position, and reads the
 * list that says which songs to make. A steady tone carries the song id, a fast repeating sweep
 * the exact position, a slow sweep the rough one, and extra tones mark the start and the end. The
 * formulas in Marks come with inverses for the two sweeps, and each pair must change together or
 * measured pitches map to wrong positions. ParseListenList hands out ids from 0 in list order and
 * keeps them within the range MakeMarkedSong accepts.
 */
#include "MarkedSongs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace SoundGen::Marks
{
double SongToneHz(int id)
{
    return kSongToneLowHz + kSongToneStepHz * id;
}

// The pitch climbs from low to high within each period and then drops back: at 2.5 periods the
// fraction is 0.5, halfway up.
double FineHz(double position)
{
    const double within = position / kFinePeriod - std::floor(position / kFinePeriod);
    return kFineLowHz + (kFineHighHz - kFineLowHz) * within;
}

// Gives the place within one period only, as the pitch is the same in every period. Which period
// it is has to come from the coarse sweep.
double FinePositionOf(double hz)
{
    return (hz - kFineLowHz) / (kFineHighHz - kFineLowHz) * kFinePeriod;
}

double CoarseHz(double position, double length)
{
    return kCoarseLowHz + (kCoarseHighHz - kCoarseLowHz) * position / length;
}

// The length must be the one the song was made with, since the sweep is stretched over the whole
// song.
double CoarsePositionOf(double hz, double length)
{
    return (hz - kCoarseLowHz) / (kCoarseHighHz - kCoarseLowHz) * length;
}

// Capped at a quarter of the song, so the two edge tones never overlap: in a 4 s song each lasts
// at most 1 s.
double EdgeToneSeconds(double length)
{
    return std::min(kLongestEdgeTone, length / 4.0);
}
}

namespace SoundGen
{
namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kSongToneLevel = 0.15;
constexpr double kSweepLevel = 0.2;
constexpr double kEdgeToneLevel = 0.15;
// Onsets and ends of a song and of its edge tones are ramped, so that
// nothing clicks (a click spreads over every band).
constexpr double kRampSeconds = 0.005;
}

Pcm MakeMarkedSong(int id, double seconds)
{
    // Written as !(seconds > 0.0) so that a NaN is refused too.
    if (id < 0 || id >= Marks::kSongTones || !(seconds > 0.0))
        throw std::invalid_argument("no marked song " + std::to_string(id) + " of " + std::to_string(seconds) + " s");
    Pcm pcm = Silence(static_cast<std::size_t>(std::llround(seconds * kSampleRate)));
    // Taken from the rounded sample count rather than from seconds, so the coarse sweep and the
    // closing ramp fit the samples that exist.
    const double length = pcm.Seconds();
    const double edge = Marks::EdgeToneSeconds(length);
    // A sweep's phase has to be summed from its changing frequency; multiplying that frequency by
    // t would sound at a different pitch. The fixed tones can use t directly.
    double finePhase = 0.0, coarsePhase = 0.0;
    for (std::size_t i = 0; i < pcm.samples.size(); ++i)
    {
        const double t = static_cast<double>(i) / kSampleRate;
        const double sinceEnd = length - t;
        double s = kSongToneLevel * std::sin(kTwoPi * Marks::SongToneHz(id) * t) +
                   kSweepLevel * (std::sin(finePhase) + std::sin(coarsePhase));
        s += kEdgeToneLevel * std::sin(kTwoPi * Marks::kStartHz * t) * Ramp(edge - t, kRampSeconds);
        // The ramp's argument is positive only during the last edge seconds: with length 8 and
        // edge 2, from t = 6 on.
        s += kEdgeToneLevel * std::sin(kTwoPi * Marks::kEndHz * t) * Ramp(edge - sinceEnd, kRampSeconds);
        pcm.samples[i] = static_cast<float>(s * Ramp(t, kRampSeconds) * Ramp(sinceEnd, kRampSeconds));
        // Phases are carried on so that the sweeps never jump.
        finePhase = std::fmod(finePhase + kTwoPi * Marks::FineHz(t) / kSampleRate, kTwoPi);
        coarsePhase = std::fmod(coarsePhase + kTwoPi * Marks::CoarseHz(t, length) / kSampleRate, kTwoPi);
    }
    return pcm;
}

const char* KindName(ListenEntry::Kind kind)
{
    switch (kind)
    {
    case ListenEntry::Kind::Ogg:
        return "ogg";
    case ListenEntry::Kind::Mp3:
        return "mp3";
    case ListenEntry::Kind::Unplayable:
        return "bad";
    }
    return "?";
}

std::vector<ListenEntry> ParseListenList(const std::string& listText)
{
    std::vector<ListenEntry> entries;
    int songs = 0;
    std::size_t at = 0;
    // The test is <= so that a trailing comma yields one more, empty item, which is refused like
    // an empty list. After the last item, at is one past the size and the loop ends.
    while (at <= listText.size())
    {
        const std::size_t comma = std::min(listText.find(',', at), listText.size());
        const std::string item = listText.substr(at, comma - at);
        at = comma + 1;
        ListenEntry entry{ListenEntry::Kind::Unplayable, 0.0, -1, ""};
        char name[64];
        if (item == "bad")
            std::snprintf(name, sizeof(name), "e%02zu-unplayable.mp3", entries.size() + 1);
        else
        {
            const std::size_t colon = item.find(':');
            const std::string kind = item.substr(0, colon);
            if (kind != "ogg" && kind != "mp3")
                throw std::invalid_argument("not an entry (ogg:SECONDS, mp3:SECONDS or bad): \"" + item + "\"");
            entry.kind = kind == "ogg" ? ListenEntry::Kind::Ogg : ListenEntry::Kind::Mp3;
            std::size_t used = 0;
            try
            {
                // Without a colon, npos + 1 wraps to 0 and the whole item is parsed; the npos test
                // below refuses it.
                entry.seconds = std::stod(item.substr(colon + 1), &used);
            }
            catch (const std::exception&)
            {
                used = 0;
            }
            // The number must reach the end of the item: in "ogg:75s" it uses 2 characters, and 3
            // + 1 + 2 is 6, not 7.
            if (colon == std::string::npos || used == 0 || colon + 1 + used != item.size() || !(entry.seconds >= 0.1) ||
                entry.seconds > 600.0)
                throw std::invalid_argument("not a length from 0.1 to 600 seconds: \"" + item + "\"");
            if (songs == Marks::kSongTones)
                throw std::invalid_argument("more than " + std::to_string(Marks::kSongTones) + " songs");
            entry.songId = songs++;
            // The first number counts all entries, the second only songs: "ogg:75,mp3:65,bad"
            // gives e01-song00-75s.ogg, e02-song01-65s.mp3 and e03-unplayable.mp3.
            std::snprintf(name, sizeof(name), "e%02zu-song%02d-%gs.%s", entries.size() + 1, entry.songId,
                          entry.seconds, kind.c_str());
        }
        entry.fileName = name;
        entries.push_back(entry);
    }
    return entries;
}

// The bytes follow from the seed alone, one draw per byte, so the same seed and count repeat the
// same file.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    Noise noise(seed);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(noise.NextBits() >> 24);
    return bytes;
}
}
