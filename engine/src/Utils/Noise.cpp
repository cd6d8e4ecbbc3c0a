/*
 * Computes repeating 3D gradient noise, blend and angle helpers, and a table of square root
 * mantissas. PerlinNoise finds the unit cell around a point, hashes its eight corners through the
 * doubled permutation, and blends the corner gradients with NoiseFade and NoiseLerp. The
 * permutation is fixed at compile time; the root table is filled during static initialisation and
 * must be filled before it is read.
 */
#include "Utils/Noise.h"

#include <array>
#include <cmath>

std::uint32_t g_SqrtMantissaTable[kSqrtTableSize];

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr std::uint32_t kMantissaMask = 0x007FFFFFu;

// The reference permutation of improved noise.
constexpr std::array<int, 256> kPermutation = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// 256 values within 0 to 255 and without a repeat must cover the whole range, so a mistyped entry
// stops the build.
constexpr bool IsPermutation(const std::array<int, 256>& values)
{
    std::array<bool, 256> seen = {};
    for (int value : values)
    {
        if (value < 0 || value > 255 || seen[static_cast<std::size_t>(value)])
            return false;
        seen[static_cast<std::size_t>(value)] = true;
    }
    return true;
}
static_assert(IsPermutation(kPermutation));

// The permutation twice in a row, so corner hashes never need wrapping.
// Built at compile time: no first-use fill that threads could race on.
constexpr std::array<int, 512> MakeDoubledPermutation()
{
    std::array<int, 512> doubled = {};
    for (std::size_t i = 0; i < 256; ++i)
        doubled[i] = doubled[i + 256] = kPermutation[i];
    return doubled;
}
constexpr std::array<int, 512> kDoubledPermutation = MakeDoubledPermutation();

// The index must lie in 0 to 511. PerlinNoise stays inside: a hash of 255 plus a cell index of
// 255, plus 1 for the far corner, is 511.
int Hash(int index)
{
    return kDoubledPermutation[static_cast<std::size_t>(index)];
}

// Low 8 bits of an integral float, computed without an int conversion that
// could overflow for huge coordinates.
int CellIndex(float floorValue)
{
    // fmod keeps the sign and the mask wraps negatives upward: -257 becomes -1, then 255.
    return static_cast<int>(std::fmod(floorValue, 256.0f)) & 255;
}

// Dropping the exponent loses nothing for arguments from 1 up to 4, since their roots all lie from
// 1 up to 2.
std::uint32_t SqrtMantissa(std::uint32_t argumentBits)
{
    return std::bit_cast<std::uint32_t>(std::sqrt(std::bit_cast<float>(argumentBits))) & kMantissaMask;
}

// Fills the table ahead of every other static initialiser, so FastSqrt may
// be used during static initialisation too.
struct SqrtTableInitialiser
{
    SqrtTableInitialiser() { InitSqrtTables(); }
};
__attribute__((init_priority(101))) SqrtTableInitialiser g_sqrtTableInitialiser;
} // namespace

// Slope and curvature are zero at 0 and 1, so neighbouring cells join without a crease.
float NoiseFade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float NoiseLerp(float t, float a, float b)
{
    return a + t * (b - a);
}

float NoiseGrad(int hash, float x, float y, float z)
{
    // Sixteen codes share twelve directions: 12 gives y + x, the same as 0.
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

float PerlinNoise(float x, float y, float z)
{
    // NaN and infinity lie in no cell, and converting them to int in CellIndex would be undefined.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return 0.0f;

    const float floorX = std::floor(x);
    const float floorY = std::floor(y);
    const float floorZ = std::floor(z);
    const int X = CellIndex(floorX);
    const int Y = CellIndex(floorY);
    const int Z = CellIndex(floorZ);
    x -= floorX;
    y -= floorY;
    z -= floorZ;

    const float u = NoiseFade(x);
    const float v = NoiseFade(y);
    const float w = NoiseFade(z);

    const int A = Hash(X) + Y;
    const int AA = Hash(A) + Z;
    const int AB = Hash(A + 1) + Z;
    const int B = Hash(X + 1) + Y;
    const int BA = Hash(B) + Z;
    const int BB = Hash(B + 1) + Z;

    // Each gradient takes the offset from its own corner, hence x - 1 on the far side. At whole
    // coordinates the offsets and weights that count are 0, so the noise is 0 there.
    const float lowerZ = NoiseLerp(v, NoiseLerp(u, NoiseGrad(Hash(AA), x, y, z), NoiseGrad(Hash(BA), x - 1, y, z)),
                                 NoiseLerp(u, NoiseGrad(Hash(AB), x, y - 1, z), NoiseGrad(Hash(BB), x - 1, y - 1, z)));
    const float upperZ = NoiseLerp(
        v, NoiseLerp(u, NoiseGrad(Hash(AA + 1), x, y, z - 1), NoiseGrad(Hash(BA + 1), x - 1, y, z - 1)),
        NoiseLerp(u, NoiseGrad(Hash(AB + 1), x, y - 1, z - 1), NoiseGrad(Hash(BB + 1), x - 1, y - 1, z - 1)));
    return NoiseLerp(w, lowerZ, upperZ);
}

float CosineBlend(float t)
{
    return static_cast<float>(0.5 - 0.5 * std::cos(static_cast<double>(kPi * t)));
}

float WrapAngle(float angle)
{
    // The remainder keeps the angle's sign, so a negative one needs one more turn: -1 becomes
    // about 5.283. NaN or infinity comes out as NaN.
    float wrapped = std::fmod(angle, kTwoPi);
    if (wrapped < 0.0f)
        wrapped += kTwoPi;
    // A tiny negative angle rounds up to exactly 2pi, which is outside the
    // range; it is the same direction as 0.
    if (wrapped >= kTwoPi)
        wrapped = 0.0f;
    return wrapped;
}

void InitSqrtTables()
{
    for (std::uint32_t i = 0; i < 32768; ++i)
    {
        // The index is bits 8 to 23 of the argument. From 1 up to 2 the lowest exponent bit is
        // set, giving the upper half; from 2 up to 4 it is clear, giving the lower. Entry 32768 is
        // 0, for the root of 1.
        g_SqrtMantissaTable[32768 + i] = SqrtMantissa((0x3F8000u | i) << 8);
        g_SqrtMantissaTable[i] = SqrtMantissa((0x400000u | i) << 8);
    }
}
