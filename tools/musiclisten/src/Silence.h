#pragma once

// Silence in a recording, to the sample: where no song and no tick sounds.
#include <cstddef>
#include <vector>

namespace MusicListen
{
// A sound of any song crosses this level within a fraction of this many
// samples.
constexpr float kQuietSample = 3e-4f;
constexpr std::size_t kQuietRun = 32;

// Whether the sample lies in a run of quiet samples; before the recording's
// start and after its end is silence.
bool IsQuietAt(const std::vector<float>& samples, std::ptrdiff_t at);
}
