#pragma once

// The clock's tick sounds once a second, over the songs and in their
// silences too: in a hole (a starved device's gap) and between two tracks.
// There it is no sound of a song, and a hole with a tick inside is one hole.
#include <vector>

namespace MusicListen
{
// The recording with every tick that sounds alone, in silence before and
// after it, made silence: the songs' own sound and their silences.
std::vector<float> WithoutLoneTicks(const std::vector<float>& samples);
}
