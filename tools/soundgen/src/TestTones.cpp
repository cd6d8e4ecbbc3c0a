#include "TestTones.h"

#include "OggVorbisCodec.h"
#include "Synthesis.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace SoundGen
{
namespace
{
// The lowest quality: the files are embedded in the test programs.
constexpr float kToneQuality = -0.1f;
constexpr float kDamagedToneQuality = 0.6f;
constexpr std::uint32_t kToneSerial = 0x70E5;
// Headers stand on pages of their own before the audio (see the encoder).
constexpr std::size_t kHeaderPages = 2;

// A sine, with a hiss of seeded noise when asked: noise takes many more
// bytes to encode, and so spreads the file over many pages.
Pcm Tone(int sampleRate, double seconds, double frequency, double noise)
{
    Pcm pcm = Silence(static_cast<std::size_t>(seconds * sampleRate));
    pcm.sampleRate = sampleRate;
    std::uint32_t seed = kToneSerial;
    for (std::size_t i = 0; i < pcm.samples.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double hiss = noise * (static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) - 0.5);
        pcm.samples[i] =
            static_cast<float>(0.4 * std::sin(2.0 * 3.14159265358979 * frequency * i / sampleRate) + hiss);
    }
    FadeOutTail(pcm, 0.05);
    return pcm;
}
}

const std::vector<TestTone>& TestTones()
{
    static const std::vector<TestTone> tones = [] {
        std::vector<TestTone> out;
        for (int rate : {8000, 11025, 16000, 22050, 44100, 48000})
            for (int channels : {1, 2, 6})
                out.push_back({"tone-" + std::to_string(rate) + "-" + std::to_string(channels) + ".ogg", rate,
                               channels, false});
        out.push_back({"tone-damaged-page.ogg", 22050, 1, true});
        out.push_back({"tone-empty.ogg", 22050, 1, false, 0.0});
        return out;
    }();
    return tones;
}

TestTone Song()
{
    return {"song.ogg", 44100, 2, false, 60.0};
}

std::vector<std::uint8_t> EncodeTestTone(const TestTone& tone)
{
    // The damaged tone needs enough pages to lose one in the middle.
    const Pcm pcm = Tone(tone.sampleRate, tone.seconds, 440.0, tone.damagedPage ? 0.2 : 0.0);
    const float quality = tone.damagedPage ? kDamagedToneQuality : kToneQuality;
    return EncodeOggVorbis(pcm, quality, kToneSerial, tone.channels);
}

namespace
{
// A sine whose pitch rises by `stepHz` every `stepSamples`, its phase unbroken.
Pcm StepsFrom(double seconds, double baseHz, double stepHz, std::size_t stepSamples)
{
    Pcm pcm = Silence(static_cast<std::size_t>(seconds * kSampleRate));
    double phase = 0.0;
    for (std::size_t i = 0; i < pcm.samples.size(); ++i)
    {
        const double frequency = baseHz + stepHz * static_cast<double>(i / stepSamples);
        pcm.samples[i] = static_cast<float>(0.4 * std::sin(phase));
        phase = std::fmod(phase + 2.0 * 3.14159265358979 * frequency / kSampleRate, 2.0 * 3.14159265358979);
    }
    FadeOutTail(pcm, 0.05);
    return pcm;
}
}  // namespace

Pcm QuarterSong(double seconds, double baseHz)
{
    return StepsFrom(seconds, baseHz, kQuarterSongStepHz, static_cast<std::size_t>(kSampleRate) / 4);
}

std::vector<std::uint8_t> MakeTestTone(const TestTone& tone)
{
    std::vector<std::uint8_t> ogg = EncodeTestTone(tone);
    if (tone.damagedPage)
        DamageMiddlePage(ogg);
    return ogg;
}

std::vector<std::size_t> OggPageOffsets(const std::vector<std::uint8_t>& ogg)
{
    std::vector<std::size_t> pages;
    for (std::size_t at = 0; at + 27 <= ogg.size();)
    {
        if (ogg[at] != 'O' || ogg[at + 1] != 'g' || ogg[at + 2] != 'g' || ogg[at + 3] != 'S')
            throw std::runtime_error("not an Ogg page");
        const std::size_t segments = ogg[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments && at + 27 + i < ogg.size(); ++i)
            body += ogg[at + 27 + i];
        pages.push_back(at);
        at += 27 + segments + body;
    }
    return pages;
}

void DamageMiddlePage(std::vector<std::uint8_t>& ogg)
{
    const std::vector<std::size_t> pages = OggPageOffsets(ogg);
    // The first and last audio pages stay whole: a reader finds the stream's
    // start and its length as ever.
    if (pages.size() < kHeaderPages + 3)
        throw std::runtime_error("too few audio pages to damage one in the middle");
    const std::size_t page = pages[kHeaderPages + (pages.size() - kHeaderPages) / 2];
    const std::size_t body = page + 27 + ogg[page + 26];
    for (std::size_t i = 0; i < 16 && body + i < ogg.size(); ++i)
        ogg[body + i] ^= 0x5A;
}
}
