#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// Improved Perlin noise (2002) in three dimensions: roughly -1 to 1, exactly
// 0 at integer lattice points.
float PerlinNoise(float x, float y, float z);

// The steps of PerlinNoise: fade curve 6t^5 - 15t^4 + 10t^3, linear
// interpolation a + t(b - a), and the gradient picked by the hash's low bits.
float NoiseFade(float t);
float NoiseLerp(float t, float a, float b);
float NoiseGrad(int hash, float x, float y, float z);

// Ease curve 0.5 - 0.5 cos(pi t): 0 at 0, 1 at 1, zero slope at both ends.
float CosineBlend(float t);

// The angle wrapped into [0, 2pi).
float WrapAngle(float angle);

// Square-root mantissas: entries [32768, 65536) for arguments 1 + i/32768,
// entries [0, 32768) for 2 (1 + i/32768). Filled during static initialisation.
constexpr std::size_t kSqrtTableSize = 65536;
extern std::uint32_t g_SqrtMantissaTable[kSqrtTableSize];

// Fills g_SqrtMantissaTable; it already runs before any other static
// initialiser of the program, calling it again is harmless.
void InitSqrtTables();

// Square root by table lookup, good to about 2^-16 relative; for x >= 0
// (negative arguments give meaningless results).
inline float FastSqrt(float x)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    if ((bits & 0x7FFFFFFFu) == 0)
        return x;
    const std::uint32_t exponent = (((bits - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    return std::bit_cast<float>(exponent | g_SqrtMantissaTable[(bits >> 8) & 0xFFFFu]);
}
