/*
 * Tells silence from a wave's brief passes near zero by measuring the quiet run around a sample.
 */
#include "Silence.h"

#include <cmath>

namespace MusicListen
{
bool IsQuietAt(const std::vector<float>& samples, std::ptrdiff_t at)
{
    const auto size = static_cast<std::ptrdiff_t>(samples.size());
    if (at < 0 || at >= size)
        return true;
    std::ptrdiff_t from = at, to = at;
    // Neither walk goes beyond kQuietRun steps, which is enough to decide, however long the
    // silence.
    while (from > 0 && std::fabs(samples[from - 1]) < kQuietSample && at - from < static_cast<std::ptrdiff_t>(kQuietRun))
        --from;
    while (to + 1 < size && std::fabs(samples[to + 1]) < kQuietSample && to - at < static_cast<std::ptrdiff_t>(kQuietRun))
        ++to;
    return std::fabs(samples[at]) < kQuietSample && static_cast<std::size_t>(to - from + 1) >= kQuietRun;
}
}
