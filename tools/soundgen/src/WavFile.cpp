/*
 * Builds a whole WAV file in memory: a 44-byte header whose sizes are computed up front from the
 * sample count, then the mono samples as 16-bit integers, each repeated for every channel.
 */
#include "WavFile.h"

#include <cmath>

namespace SoundGen
{
namespace
{
void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The array size admits four-letter literals only; their closing zero is not written.
void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}
}

std::vector<std::uint8_t> EncodeWav(const Pcm& pcm, int channels)
{
    const auto frameBytes = static_cast<std::uint32_t>(2 * channels);
    const auto dataBytes = static_cast<std::uint32_t>(pcm.samples.size() * frameBytes);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(out, "RIFF");
    // Counts what follows this field: the 44 header bytes less the first 8, plus the data.
    PutLittleEndian(out, 36 + dataBytes, 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLittleEndian(out, 16, 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(channels), 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(pcm.sampleRate), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(pcm.sampleRate) * frameBytes, 4);
    PutLittleEndian(out, frameBytes, 2);
    PutLittleEndian(out, 16, 2);
    PutTag(out, "data");
    PutLittleEndian(out, dataBytes, 4);
    for (float s : pcm.samples)
    {
        // Full scale 1.0 becomes 32767, so samples must already lie within -1.0 to 1.0. The
        // unsigned cast keeps the bits: -1 is written as 0xFFFF.
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0)));
        for (int channel = 0; channel < channels; ++channel)
            PutLittleEndian(out, sample, 2);
    }
    return out;
}
}
