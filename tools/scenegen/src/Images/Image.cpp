/*
 * Implements the float fields and colour images, the filters that run on them, and their encoding
 * to file bytes. Image filters split the picture into channels, run the Field version on each and
 * put the results back. Lookups beyond the border go through Resolve, so blurring and sampling
 * treat edges alike. Encoding packs the floats into tightly spaced bytes, which the stb writers
 * turn into a file and deliver through Append.
 */
#include "Images/Image.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// zlib's deflate gives far smaller PNG files than the writer's built-in one
// and is just as deterministic.
unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int /*quality*/)
{
    // compressBound gives the worst-case size, so the output always fits; compress2 then replaces
    // size with the real length.
    uLongf size = compressBound(static_cast<uLong>(length));
    // The buffer must come from malloc because the stb writer releases it with free.
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out)
        return nullptr;
    if (compress2(out, &size, data, static_cast<uLong>(length), 9) != Z_OK)
    {
        std::free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(size);
    return out;
}
}

// Has to be defined before the include below, where the PNG writer picks it up in place of its own
// compressor.
#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace SceneGen
{
// t is not clamped, so values outside 0..1 extrapolate; alpha is blended like the colours.
Rgba Mix(Rgba x, Rgba y, float t)
{
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Plain division by 255 with no gamma conversion: 0xC89B4E gives about 0.784, 0.608, 0.306.
Rgba FromHex(uint32_t rgb, float alpha)
{
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha};
}

uint8_t ToByte(float value)
{
    // Clamping first keeps bright values from wrapping around in the byte; 0.5 scales to 127.5 and
    // rounds to 128.
    float c = std::clamp(value, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::lround(c * 255.0f));
}

namespace
{
int Wrap(int i, int n)
{
    // The remainder keeps the sign of i, so -1 with n = 8 gives -1 and is lifted to 7.
    int r = i % n;
    return r < 0 ? r + n : r;
}

// n must be at least 1 for either mode.
int Resolve(int i, int n, Edge edge)
{
    return edge == Edge::Wrap ? Wrap(i, n) : std::clamp(i, 0, n - 1);
}

std::vector<float> GaussianKernel(float sigma)
{
    // Three standard deviations hold nearly all of the weight; sigma 1.5 gives radius 5 and 11
    // weights.
    int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3.0f)));
    std::vector<float> k(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
    {
        float w = std::exp(-0.5f * i * i / (sigma * sigma));
        k[i + radius] = w;
        sum += w;
    }
    // Weights that sum to 1 keep a uniform field at its value despite the cut-off tails.
    for (float& w : k)
        w /= sum;
    return k;
}

// Squared distance transform of one line (Felzenszwalb and Huttenlocher).
void DistanceLine(const float* f, float* d, int n, std::vector<int>& v, std::vector<float>& z)
{
    // Each finite f[q] stands for a parabola rising from q, and the result is the lower envelope
    // of them all. v lists the positions whose parabolas form the envelope, z the borders between
    // them, so z needs n + 1 entries.
    const float inf = std::numeric_limits<float>::infinity();
    int k = 0;
    v[0] = 0;
    z[0] = -inf;
    z[1] = inf;
    for (int q = 1; q < n; ++q)
    {
        // An infinite sample adds no parabola, and letting it through could give infinity minus
        // infinity below.
        if (f[q] == inf)
            continue;
        // Only the starting entry at position 0 can be infinite; the first finite sample replaces
        // it.
        if (f[v[k]] == inf)
        {
            v[k] = q;
            continue;
        }
        // Where the two parabolas cross: zeros at 0 and 4 give (16 - 0) / 8 = 2, the midpoint.
        float s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0f * q - 2.0f * v[k]);
        // A crossing at or before the top parabola's left border means that one is hidden, so it
        // is dropped. z[0] is minus infinity, which stops k from going below 0.
        while (s <= z[k])
        {
            --k;
            s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0f * q - 2.0f * v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = inf;
    }
    k = 0;
    // q only grows, so k never has to step back and the whole line takes linear time. A line with
    // no finite sample stays infinite.
    for (int q = 0; q < n; ++q)
    {
        while (z[k + 1] < q)
            ++k;
        float dq = static_cast<float>(q - v[k]);
        d[q] = f[v[k]] == inf ? inf : dq * dq + f[v[k]];
    }
}
}

Field::Field(int width, int height, float fill)
    : m_width(width), m_height(height), m_data(static_cast<size_t>(width) * height, fill)
{
}

float Field::Get(int x, int y, Edge edge) const
{
    return At(Resolve(x, m_width, edge), Resolve(y, m_height, edge));
}

float Field::Sample(float u, float v, Edge edge) const
{
    // Shifts to texel centres: with width 4, u = 0.375 lands exactly on texel 1. At u = 0 the
    // neighbours are -1 and 0, which Wrap turns into the last and first texels and Clamp into the
    // first twice.
    float fx = u * m_width - 0.5f, fy = v * m_height - 0.5f;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float tx = fx - x0, ty = fy - y0;
    float a = Get(x0, y0, edge) * (1 - tx) + Get(x0 + 1, y0, edge) * tx;
    float b = Get(x0, y0 + 1, edge) * (1 - tx) + Get(x0 + 1, y0 + 1, edge) * tx;
    return a * (1 - ty) + b * ty;
}

Field Blur(const Field& in, float sigma, Edge edge)
{
    // Also keeps a zero sigma away from the division in GaussianKernel.
    if (sigma <= 0.0f)
        return in;
    std::vector<float> k = GaussianKernel(sigma);
    int radius = static_cast<int>(k.size() / 2);
    Field tmp(in.Width(), in.Height()), out(in.Width(), in.Height());
    // Rows first, then columns over the result, which equals the full two-dimensional blur at far
    // lower cost. The second pass must read tmp, not in.
    for (int y = 0; y < in.Height(); ++y)
        for (int x = 0; x < in.Width(); ++x)
        {
            float s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += k[i + radius] * in.Get(x + i, y, edge);
            tmp.At(x, y) = s;
        }
    for (int y = 0; y < in.Height(); ++y)
        for (int x = 0; x < in.Width(); ++x)
        {
            float s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += k[i + radius] * tmp.Get(x, y + i, edge);
            out.At(x, y) = s;
        }
    return out;
}

Field DistanceToInside(const Field& mask)
{
    const float inf = std::numeric_limits<float>::infinity();
    int w = mask.Width(), h = mask.Height();
    int n = std::max(w, h);
    // Scratch buffers fit the longer side, so both passes can share them.
    std::vector<float> f(n), d(n), z(n + 1);
    std::vector<int> v(n);
    Field squared(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            squared.At(x, y) = mask.At(x, y) >= 0.5f ? 0.0f : inf;
    // Columns are solved first and the rows then build on their squared distances, so the root may
    // only be taken in the second pass. A texel 3 columns and 4 rows from the nearest inside one
    // gets 16, then 9 + 16 = 25, then 5. A mask with nothing inside yields infinity everywhere.
    for (int x = 0; x < w; ++x)
    {
        for (int y = 0; y < h; ++y)
            f[y] = squared.At(x, y);
        DistanceLine(f.data(), d.data(), h, v, z);
        for (int y = 0; y < h; ++y)
            squared.At(x, y) = d[y];
    }
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
            f[x] = squared.At(x, y);
        DistanceLine(f.data(), d.data(), w, v, z);
        for (int x = 0; x < w; ++x)
            squared.At(x, y) = std::sqrt(d[x]);
    }
    return squared;
}

Field Downsample(const Field& in, int factor)
{
    // Rows and columns left over by the integer division are dropped: width 10 with factor 4 gives
    // 2 texels from the first 8.
    Field out(in.Width() / factor, in.Height() / factor);
    float norm = 1.0f / (factor * factor);
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x)
        {
            float s = 0;
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i)
                    s += in.At(x * factor + i, y * factor + j);
            out.At(x, y) = s * norm;
        }
    return out;
}

Image::Image(int width, int height, Rgba fill)
    : m_width(width), m_height(height), m_data(static_cast<size_t>(width) * height, fill)
{
}

Rgba Image::Sample(float u, float v, Edge edge) const
{
    float fx = u * m_width - 0.5f, fy = v * m_height - 0.5f;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float tx = fx - x0, ty = fy - y0;
    auto get = [&](int x, int y) { return At(Resolve(x, m_width, edge), Resolve(y, m_height, edge)); };
    Rgba a = Mix(get(x0, y0), get(x0 + 1, y0), tx);
    Rgba b = Mix(get(x0, y0 + 1), get(x0 + 1, y0 + 1), tx);
    return Mix(a, b, ty);
}

Field Image::Channel(int index) const
{
    Field f(m_width, m_height);
    for (size_t i = 0; i < m_data.size(); ++i)
    {
        const Rgba& c = m_data[i];
        // Any index other than 0, 1 or 2 selects alpha, here and in SetChannel.
        f.Data()[i] = index == 0 ? c.r : index == 1 ? c.g : index == 2 ? c.b : c.a;
    }
    return f;
}

void Image::SetChannel(int index, const Field& field)
{
    // The field must hold at least as many texels as the image, since sizes are not compared.
    for (size_t i = 0; i < m_data.size(); ++i)
    {
        Rgba& c = m_data[i];
        float v = field.Data()[i];
        (index == 0 ? c.r : index == 1 ? c.g : index == 2 ? c.b : c.a) = v;
    }
}

Image Blur(const Image& in, float sigma, Edge edge)
{
    Image out = in;
    for (int c = 0; c < 4; ++c)
        out.SetChannel(c, Blur(in.Channel(c), sigma, edge));
    return out;
}

Image Downsample(const Image& in, int factor)
{
    Image out(in.Width() / factor, in.Height() / factor);
    for (int c = 0; c < 4; ++c)
        out.SetChannel(c, Downsample(in.Channel(c), factor));
    return out;
}

namespace
{
// Grey output is taken from the red channel alone, without weighing in green and blue. Rows follow
// each other without padding, which the stride in EncodePng relies on.
std::vector<uint8_t> Pack(const Image& image, int channels)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(image.Width()) * image.Height() * channels);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
        {
            const Rgba& c = image.At(x, y);
            switch (channels)
            {
            case 1:
                bytes.push_back(ToByte(c.r));
                break;
            case 2:
                bytes.push_back(ToByte(c.r));
                bytes.push_back(ToByte(c.a));
                break;
            case 3:
                bytes.push_back(ToByte(c.r));
                bytes.push_back(ToByte(c.g));
                bytes.push_back(ToByte(c.b));
                break;
            default:
                bytes.push_back(ToByte(c.r));
                bytes.push_back(ToByte(c.g));
                bytes.push_back(ToByte(c.b));
                bytes.push_back(ToByte(c.a));
                break;
            }
        }
    return bytes;
}

void Append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    // The writers may deliver a file in several pieces, so each is added at the end.
    out->insert(out->end(), p, p + size);
}
}

std::vector<uint8_t> EncodePng(const Image& image, int channels)
{
    std::vector<uint8_t> pixels = Pack(image, channels);
    std::vector<uint8_t> out;
    stbi_write_png_to_func(Append, &out, image.Width(), image.Height(), channels, pixels.data(),
                           image.Width() * channels);
    return out;
}

std::vector<uint8_t> EncodeJpeg(const Image& image, int quality)
{
    // JPEG has no alpha, so only the three colours are packed.
    std::vector<uint8_t> pixels = Pack(image, 3);
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(Append, &out, image.Width(), image.Height(), 3, pixels.data(), quality);
    return out;
}

std::vector<uint8_t> EncodeBmp(const Image& image)
{
    std::vector<uint8_t> pixels = Pack(image, 3);
    std::vector<uint8_t> out;
    stbi_write_bmp_to_func(Append, &out, image.Width(), image.Height(), 3, pixels.data());
    return out;
}
}
