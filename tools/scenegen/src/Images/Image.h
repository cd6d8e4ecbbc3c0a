#pragma once

// Pictures and single-channel fields the texture bakers work on, and their
// encoding into image files (the encoders are the stb writers over zlib).
#include <cstdint>
#include <string>
#include <vector>

namespace SceneGen
{
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 1;
};

inline Rgba operator+(Rgba x, Rgba y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
inline Rgba operator*(Rgba x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
// Channel-wise product of the colours; alpha of the first.
inline Rgba Tint(Rgba x, Rgba y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a}; }
Rgba Mix(Rgba x, Rgba y, float t);
Rgba FromHex(uint32_t rgb, float alpha = 1.0f);

enum class Edge
{
    Clamp,
    Wrap
};

// A single float per texel: masks, distances, heights.
class Field
{
public:
    Field() = default;
    Field(int width, int height, float fill = 0.0f);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    float& At(int x, int y) { return m_data[static_cast<size_t>(y) * m_width + x]; }
    float At(int x, int y) const { return m_data[static_cast<size_t>(y) * m_width + x]; }
    float Get(int x, int y, Edge edge) const;
    // Bilinear, texel centres at integer + 0.5.
    float Sample(float u, float v, Edge edge) const;
    std::vector<float>& Data() { return m_data; }
    const std::vector<float>& Data() const { return m_data; }

private:
    int m_width = 0, m_height = 0;
    std::vector<float> m_data;
};

// Separable Gaussian blur with the given standard deviation in texels.
Field Blur(const Field& in, float sigma, Edge edge);
// Distance in texels from every texel whose mask value is below 0.5 to the
// nearest texel at or above 0.5 (0 for those texels themselves).
Field DistanceToInside(const Field& mask);
// Each factor-by-factor block averaged into one texel.
Field Downsample(const Field& in, int factor);

class Image
{
public:
    Image() = default;
    Image(int width, int height, Rgba fill = {});

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Rgba& At(int x, int y) { return m_data[static_cast<size_t>(y) * m_width + x]; }
    const Rgba& At(int x, int y) const { return m_data[static_cast<size_t>(y) * m_width + x]; }
    Rgba Sample(float u, float v, Edge edge) const;
    Field Channel(int index) const;
    void SetChannel(int index, const Field& field);

private:
    int m_width = 0, m_height = 0;
    std::vector<Rgba> m_data;
};

Image Blur(const Image& in, float sigma, Edge edge);
Image Downsample(const Image& in, int factor);

// Encoded image files. Channels: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
std::vector<uint8_t> EncodePng(const Image& image, int channels);
std::vector<uint8_t> EncodeJpeg(const Image& image, int quality);
std::vector<uint8_t> EncodeBmp(const Image& image);
// The same conversion the encoders use: clamp to 0..1, round to 8 bits.
uint8_t ToByte(float value);
}
