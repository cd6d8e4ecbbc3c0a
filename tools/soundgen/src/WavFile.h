#pragma once

// 16-bit PCM WAV files of synthesised sounds, for listening and for encoders
// that read WAV.
#include "Synthesis.h"

#include <cstdint>
#include <vector>

namespace SoundGen
{
// The mono sound in each of `channels` channels.
std::vector<std::uint8_t> EncodeWav(const Pcm& pcm, int channels = 1);
}
