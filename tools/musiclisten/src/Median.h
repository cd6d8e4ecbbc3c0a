#pragma once

// The median of figures: for an even count, the mean of the two middle ones.
#include <vector>

namespace MusicListen
{
// 0 for no values.
double Median(std::vector<double> values);
}
