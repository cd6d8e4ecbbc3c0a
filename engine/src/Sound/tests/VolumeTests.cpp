/*
 * Checks the conversion between volume percentages and DirectSound attenuations, in hundredths of
 * a decibel, against fixed tables each way and then as a round trip.
 */
#include <gtest/gtest.h>

#include "Sound/DirectSound.h"

namespace
{
struct VolumeCase
{
    std::uint32_t percent;
    std::int32_t attenuation;
};

TEST(VolumeMappingTest, PercentToAttenuation)
{
    // The values fit 5000 * log10(percent / 100), rounded to nearest: 90 gives -228.8, so -229. At
    // 1 the curve reaches -10000, the same as silence.
    const VolumeCase cases[] = {
        {100, 0}, {90, -229}, {50, -1505}, {35, -2280}, {25, -3010}, {10, -5000}, {2, -8495}, {1, -10000}, {0, -10000},
    };
    for (const VolumeCase& c : cases)
        EXPECT_EQ(PercentToAttenuation(c.percent), c.attenuation) << c.percent;
}

TEST(VolumeMappingTest, AttenuationToPercent)
{
    // 1 is absent because -10000 maps back to 0.
    const VolumeCase cases[] = {{100, 0}, {90, -229}, {50, -1505}, {10, -5000}, {0, -10000}};
    for (const VolumeCase& c : cases)
        EXPECT_EQ(AttenuationToPercent(c.attenuation), static_cast<std::int32_t>(c.percent)) << c.attenuation;
}

// Every percentage survives the way to an attenuation and back, except the
// lowest, which DirectSound cannot tell from silence.
TEST(VolumeMappingTest, RoundTripKeepsPercentages)
{
    for (std::uint32_t p = 2; p <= 100; ++p)
        EXPECT_EQ(AttenuationToPercent(PercentToAttenuation(p)), static_cast<std::int32_t>(p));
    EXPECT_EQ(AttenuationToPercent(PercentToAttenuation(1)), 0);
}
}
