#include "MarkReader.h"

#include "MarkedSongs.h"
#include "Spectrum.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace MusicListen
{
namespace
{
namespace Marks = SoundGen::Marks;

// The fine sweep moves 23 Hz over a short window: its pitch stands for the
// window's centre. The long window resolves the songs' tones and reads the
// slow sweep to a fraction of a hertz.
constexpr int kShortWindow = 1024;
constexpr int kShortFft = 2048;
constexpr int kLongWindow = 4096;
constexpr int kLongFft = 4096;
// Quieter than any song at the lowest volume a run sets (about -70 dB).
constexpr double kSilentRms = 3e-4;
// A sweep counts as read when its tone carries this share of the window's
// level, and no other tone of its band comes near it (another sound, or the
// two ends of the fine sweep around its turn).
constexpr double kLeastToneShare = 0.3;
constexpr double kRivalShare = 0.5;
// Apart by more than a window's main lobe.
constexpr double kShortApartHz = 110.0;
constexpr double kLongApartHz = 40.0;
// A song's tone must stand out this much above the other songs' tones.
constexpr double kSongToneMargin = 3.0;
constexpr double kBandMarginHz = 10.0;

double ReadSweep(const Spectrum& spectrum, double lowHz, double highHz, double apartHz)
{
    const Spectrum::Peak peak = spectrum.Strongest(lowHz - kBandMarginHz, highHz + kBandMarginHz);
    if (peak.amplitude < kLeastToneShare * spectrum.Rms())
        return 0.0;
    const Spectrum::Peak rival =
        spectrum.StrongestApart(lowHz - kBandMarginHz, highHz + kBandMarginHz, peak, apartHz);
    return rival.amplitude > kRivalShare * peak.amplitude ? 0.0 : peak.hz;
}

int ReadSongId(const Spectrum& spectrum)
{
    int best = -1;
    double first = 0.0, second = 0.0;
    for (int id = 0; id < Marks::kSongTones; ++id)
    {
        const double level = spectrum.AmplitudeAt(Marks::SongToneHz(id));
        if (level > first)
        {
            second = first;
            first = level;
            best = id;
        }
        else if (level > second)
            second = level;
    }
    return first > kSongToneMargin * second && first > 0.1 * spectrum.Rms() ? best : -1;
}
}

std::vector<FrameMarks> ReadMarks(const std::vector<float>& samples)
{
    Spectrum shortSpectrum(kShortWindow, kShortFft, kSampleRate);
    Spectrum longSpectrum(kLongWindow, kLongFft, kSampleRate);
    std::vector<FrameMarks> frames;
    for (std::size_t centre = kHop / 2; centre < samples.size(); centre += kHop)
    {
        FrameMarks frame;
        frame.time = static_cast<double>(centre) / kSampleRate;
        shortSpectrum.Take(samples, static_cast<std::ptrdiff_t>(centre));
        frame.silent = shortSpectrum.Rms() < kSilentRms;
        if (!frame.silent)
        {
            const double fineHz = ReadSweep(shortSpectrum, Marks::kFineLowHz, Marks::kFineHighHz, kShortApartHz);
            if (fineHz > 0.0)
                frame.fine = std::clamp(Marks::FinePositionOf(fineHz), 0.0, Marks::kFinePeriod - 1e-9);
            longSpectrum.Take(samples, static_cast<std::ptrdiff_t>(centre));
            frame.songId = ReadSongId(longSpectrum);
            frame.coarseHz = ReadSweep(longSpectrum, Marks::kCoarseLowHz, Marks::kCoarseHighHz, kLongApartHz);
        }
        frames.push_back(frame);
    }
    return frames;
}

std::vector<float> ReadRawRecording(const std::string& path, double lastSeconds)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("cannot read the recording " + path);
    constexpr std::streamoff kFrameBytes = 4;
    const std::streamoff frames = in.tellg() / kFrameBytes;
    const auto wanted = static_cast<std::streamoff>(lastSeconds * kSampleRate);
    in.seekg(lastSeconds > 0.0 && wanted < frames ? (frames - wanted) * kFrameBytes : 0);
    std::vector<float> samples;
    unsigned char frame[4];
    while (in.read(reinterpret_cast<char*>(frame), sizeof(frame)))
    {
        const auto left = static_cast<std::int16_t>(frame[0] | frame[1] << 8);
        const auto right = static_cast<std::int16_t>(frame[2] | frame[3] << 8);
        samples.push_back(static_cast<float>((left + right) / 65536.0));
    }
    return samples;
}
}
