/*
 * Finds the median by partial selection on its own copy, leaving the caller's values in their
 * order.
 */
#include "Median.h"

#include <algorithm>

namespace MusicListen
{
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1)
        return upper;
    // Nothing before half exceeds upper now, so the largest there is the other middle value: 1, 2,
    // 3, 4 gives (2 + 3) / 2 = 2.5.
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half));
    return (lower + upper) / 2.0;
}
}
