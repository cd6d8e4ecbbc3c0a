#pragma once

// The clock's own sounds, synthesised: the escapement's tick, the chime
// melody that opens every hour and the deep bell that strikes the hours.
#include "Synthesis.h"

#include <cstdint>
#include <vector>

namespace SoundGen
{
Pcm MakeTick();
Pcm MakeChimeMelody();
Pcm MakeHourStrike();

// The renderer loads each sound whole in blocks of this many PCM bytes
// (16-bit samples) and shows a loading step per block.
constexpr std::size_t kLoadingBlockBytes = 100000;
std::size_t LoadingBlocks(const Pcm& pcm);

struct ClockSound
{
    const char* fileName;  // as the resource scripts name it
    int resourceId;        // RCDATA id in the renderer
    std::uint32_t serial;  // Ogg stream serial number, fixed so output is repeatable
    Pcm (*make)();
    double peak;  // level the sound is mastered to, of full scale
};
const std::vector<ClockSound>& ClockSounds();
}
