/*
 * Checks the noise, blending, angle and square root functions against known values, exact
 * identities and bounds. Parameterised suites feed rows of points or FloatCase values to a single
 * test body, and plain tests cover sweeps and special inputs. Comparisons are exact where the
 * arithmetic works out exactly in binary, and use a tolerance where rounding is expected. The
 * tests share only constants and row types, so they need no order among themselves.
 */
#include "Utils/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
constexpr float kTwoPi = 6.2831855f;
}

// ---------------------------------------------------------------- PerlinNoise

struct Point
{
    float x, y, z;
};

class PerlinLatticeTest : public testing::TestWithParam<Point>
{
};

TEST_P(PerlinLatticeTest, IsZeroAtIntegerPoints)
{
    // At an integer point the offset to the cell's own corner is (0, 0, 0). That corner's gradient
    // product is therefore zero, and the zero fade weights keep the other seven corners out.
    const Point p = GetParam();
    EXPECT_EQ(PerlinNoise(p.x, p.y, p.z), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Points, PerlinLatticeTest,
                         testing::Values(Point{3, -2, 7}, Point{0, 0, 0}, Point{-1, -1, -1}, Point{255, 256, 257},
                                         Point{1000, -1000, 3}, Point{-300, 12, -77}));

TEST(PerlinNoise, MatchesTheReferenceImplementation)
{
    // The value the published reference gives for this point.
    EXPECT_NEAR(PerlinNoise(3.14f, 42.0f, 7.0f), 0.136920, 1e-5);
}

TEST(PerlinNoise, NegativeCoordinatesUseTheFloorCell)
{
    // -0.5 lies in cell -1 (low 8 bits 255) at fraction 0.5, like 255.5; the
    // fractions are exact binary values, so the results must match exactly.
    const float points[][3] = {{0.5f, 0.375f, 0.875f}, {0.125f, 0.75f, 0.25f}, {0.625f, 0.0625f, 0.5f}};
    for (const auto& p : points)
    {
        // For p[0] = 0.5 this compares -0.5 with 255.5. Truncating toward zero instead of flooring
        // would pick cell 0 and a negative fraction.
        EXPECT_EQ(PerlinNoise(p[0] - 1.0f, p[1], p[2]), PerlinNoise(p[0] + 255.0f, p[1], p[2]));
        // Shifts by a multiple of 256 keep the low 8 bits of the cell: 0.375 - 256 = -255.625 has
        // floor -256, low bits 0 and fraction 0.375, just like 0.375 itself.
        EXPECT_EQ(PerlinNoise(p[0], p[1] - 256.0f, p[2]), PerlinNoise(p[0], p[1], p[2]));
        EXPECT_EQ(PerlinNoise(p[0], p[1], p[2] - 512.0f), PerlinNoise(p[0], p[1], p[2]));
    }
}

TEST(PerlinNoise, StaysInRangeAndVaries)
{
    // The extremes start at the opposite ends so that samples inside the range replace them.
    float lowest = 1.0f;
    float highest = -1.0f;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
        {
            // The steps are unequal and not whole, so samples land at varied places inside the
            // cells; x runs from -3 to about 3.75 and so covers both signs.
            const float value = PerlinNoise(i * 0.173f - 3.0f, j * 0.311f, (i + j) * 0.057f);
            lowest = std::fmin(lowest, value);
            highest = std::fmax(highest, value);
        }
    EXPECT_GE(lowest, -1.05f);
    EXPECT_LE(highest, 1.05f);
    // The bounds above would also accept a constant zero; these two demand real variation in both
    // directions.
    EXPECT_LT(lowest, -0.2f);
    EXPECT_GT(highest, 0.2f);
}

TEST(PerlinNoise, OutlandishCoordinatesGiveFiniteValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(PerlinNoise(nan, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(PerlinNoise(0.5f, inf, 0.5f), 0.0f);
    // Both large values lie beyond a 32-bit int, so a direct cast to int would be undefined. No
    // particular result is required, only a finite one within the usual bounds.
    const float huge = PerlinNoise(3.0e9f, -5.0e12f, 0.5f);
    EXPECT_TRUE(std::isfinite(huge));
    EXPECT_LE(std::fabs(huge), 1.05f);
}

TEST(PerlinNoise, StepsFollowTheirFormulas)
{
    EXPECT_EQ(NoiseFade(0.0f), 0.0f);
    EXPECT_EQ(NoiseFade(0.5f), 0.5f);
    EXPECT_EQ(NoiseFade(1.0f), 1.0f);
    // 6t^5 - 15t^4 + 10t^3 at 0.25 is 0.005859375 - 0.05859375 + 0.15625 = 0.103515625.
    EXPECT_FLOAT_EQ(NoiseFade(0.25f), 0.103515625f);
    EXPECT_EQ(NoiseLerp(0.25f, 2.0f, 6.0f), 3.0f);

    // Gradients from the hash's low four bits, at (1, 10, 100).
    const struct
    {
        int hash;
        // The magnitudes 1, 10 and 100 make each sum show which two coordinates were used and with
        // what sign: 90 is -10 + 100. Hash 17 has low bits 1 and must match hash 1.
        float expected;
    } gradients[] = {{0, 11}, {1, 9}, {2, -9}, {4, 101}, {8, 110}, {12, 11}, {13, 90}, {14, 9}, {15, -110}, {17, 9}};
    for (const auto& g : gradients)
        EXPECT_EQ(NoiseGrad(g.hash, 1.0f, 10.0f, 100.0f), g.expected) << "hash " << g.hash;
}

// ---------------------------------------------------------------- CosineBlend and WrapAngle

struct FloatCase
{
    // Becomes the last part of the test's name, so it must be unique within its suite and made of
    // letters and digits.
    const char* name;
    float argument;
    float expected;
};

// Suites that share FloatCase each have their own fixture class, because gtest ties the rows to
// the fixture.
class CosineBlendTest : public testing::TestWithParam<FloatCase>
{
};

TEST_P(CosineBlendTest, FollowsTheHalfCosine)
{
    // The curve is (1 - cos(pi * t)) / 2, so 0.25 gives (1 - 0.7071068) / 2 = 0.1464466. Arguments
    // outside 0 to 1 are not clamped: 2 comes back to 0.
    EXPECT_NEAR(CosineBlend(GetParam().argument), GetParam().expected, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, CosineBlendTest,
                         testing::Values(FloatCase{"Start", 0.0f, 0.0f}, FloatCase{"Quarter", 0.25f, 0.1464466f},
                                         FloatCase{"Half", 0.5f, 0.5f}, FloatCase{"End", 1.0f, 1.0f},
                                         FloatCase{"Two", 2.0f, 0.0f}, FloatCase{"MinusOne", -1.0f, 1.0f}),
                         [](const testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

TEST(CosineBlend, IsFlatAtBothEnds)
{
    // The average slope over the first thousandth is about 0.0025 here; a straight line would give
    // 1.
    EXPECT_LT(CosineBlend(0.001f) / 0.001f, 0.01f);
    EXPECT_LT((1.0f - CosineBlend(0.999f)) / 0.001f, 0.01f);
}

class WrapAngleTest : public testing::TestWithParam<FloatCase>
{
};

TEST_P(WrapAngleTest, WrapsIntoOneTurn)
{
    const float wrapped = WrapAngle(GetParam().argument);
    EXPECT_NEAR(wrapped, GetParam().expected, 1e-5);
    // The tolerance alone would let a slightly negative result pass for an expected 0, so the
    // half-open range is checked separately.
    EXPECT_GE(wrapped, 0.0f);
    EXPECT_LT(wrapped, kTwoPi);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapAngleTest,
    testing::Values(FloatCase{"SmallNegative", -0.5f, 5.7831855f}, FloatCase{"OverOneTurn", 7.0f, 0.7168145f},
                    FloatCase{"Zero", 0.0f, 0.0f}, FloatCase{"OneTurn", kTwoPi, 0.0f},
                    FloatCase{"MinusOneTurn", -kTwoPi, 0.0f}, FloatCase{"InRange", 3.0f, 3.0f},
                    FloatCase{"ManyTurnsBack", -20.0f, -20.0f + 4.0f * kTwoPi},
                    // Adding a full turn to a tiny negative angle rounds to exactly 2pi.
                    FloatCase{"TinyNegative", -1e-9f, 0.0f}),
    [](const testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- FastSqrt

class FastSqrtExactTest : public testing::TestWithParam<FloatCase>
{
};

// Filled by the static initialiser: nothing in the tests calls InitSqrtTables.
TEST_P(FastSqrtExactTest, IsExactForShortMantissas)
{
    // Exact equality is possible because both the arguments and their roots need few mantissa
    // bits: 2.25 is 1.125 * 2 and its root is 1.5.
    EXPECT_EQ(FastSqrt(GetParam().argument), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastSqrtExactTest,
    testing::Values(FloatCase{"Four", 4.0f, 2.0f}, FloatCase{"Quarter", 0.25f, 0.5f}, FloatCase{"One", 1.0f, 1.0f},
                    FloatCase{"Nine", 9.0f, 3.0f}, FloatCase{"TwoAndAQuarter", 2.25f, 1.5f},
                    FloatCase{"Sixteen", 16.0f, 4.0f}, FloatCase{"Large", 1048576.0f, 1024.0f},
                    FloatCase{"Zero", 0.0f, 0.0f}),
    [](const testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

TEST(FastSqrt, NegativeZeroGivesZero)
{
    // Negative zero compares equal to zero but has its sign bit set, so a test of the raw bits
    // against 0 would miss it.
    EXPECT_EQ(FastSqrt(-0.0f), 0.0f);
}

TEST(FastSqrt, IsCloseAcrossTheRange)
{
    // Multiplying rather than adding spreads the samples evenly over the exponents, about 51 for
    // each power of two.
    for (float x = 1e-20f; x < 1e20f; x *= 1.0137f)
    {
        const double exact = std::sqrt(static_cast<double>(x));
        // The allowed error is relative, one part in 32768: for x = 4 the result may differ from 2
        // by about 0.00006. ASSERT stops at the first miss instead of reporting thousands.
        ASSERT_NEAR(FastSqrt(x), exact, exact * std::ldexp(1.0, -15)) << x;
    }
}

TEST(FastSqrt, TableHoldsRootMantissas)
{
    EXPECT_EQ(g_SqrtMantissaTable[32768], 0u); // sqrt(1)
    // Index 0 stands for 2 and index 32768 for 1; 16384 entries further on is 1 + 16384 / 32768 =
    // 1.5. The mask keeps the 23 fraction bits of the root, without sign and exponent.
    EXPECT_EQ(g_SqrtMantissaTable[0], std::bit_cast<std::uint32_t>(std::sqrt(2.0f)) & 0x7FFFFFu);
    EXPECT_EQ(g_SqrtMantissaTable[32768 + 16384], std::bit_cast<std::uint32_t>(std::sqrt(1.5f)) & 0x7FFFFFu);
}
