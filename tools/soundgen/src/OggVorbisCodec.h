#pragma once

// Ogg Vorbis encoding of the synthesised sounds, and decoding to check what
// the renderer will actually play.
#include "Synthesis.h"

#include <cstdint>
#include <vector>

namespace SoundGen
{
// Vorbis at the given VBR quality (-0.1 .. 1.0), the mono sound in each of
// `channels` channels. The same input and serial number give the same
// bytes. Throws std::runtime_error on failure.
std::vector<std::uint8_t> EncodeOggVorbis(const Pcm& pcm, float quality, std::uint32_t serial, int channels = 1);

struct DecodedSound
{
    int channels = 0;
    Pcm pcm;  // the first channel
    std::uint64_t pcmBytes = 0;  // 16-bit PCM bytes of all channels, as a player allocates them
};
DecodedSound DecodeOggVorbis(const std::vector<std::uint8_t>& bytes);
}
