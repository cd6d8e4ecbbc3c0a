/*
 * Turns a short stretch of a recording into a magnitude spectrum and reads tones from it. The
 * constructor prepares the Hann window and its sum once; Take then weights the samples, transforms
 * them in place with Fft and fills m_magnitude and m_rms. Strongest, StrongestApart and
 * AmplitudeAt read what the last Take left, so they find zeros before the first one. Bin maps
 * pitches to bins with a neighbour on each side, which PeakAt and AmplitudeAt rely on.
 */
#include "Spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace MusicListen
{
void Fft(std::vector<std::complex<double>>& data)
{
    const std::size_t n = data.size();
    // Puts the data in bit-reversed order; j counts with its carry running down from the top bit.
    // For n = 8 it goes 4, 2, 6, 1, 5, 3, 7, and i < j swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < n; start += length)
        {
            std::complex<double> turn = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const std::complex<double> even = data[start + k];
                const std::complex<double> odd = data[start + k + length / 2] * turn;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                turn *= step;
            }
        }
    }
}

Spectrum::Spectrum(int windowSize, int fftSize, int sampleRate)
    : m_windowSize(windowSize), m_fftSize(fftSize), m_sampleRate(sampleRate), m_window(windowSize),
      m_buffer(fftSize), m_magnitude(fftSize / 2 + 1)
{
    for (int i = 0; i < windowSize; ++i)
    {
        m_window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (windowSize - 1));
        m_windowSum += m_window[i];
    }
}

void Spectrum::Take(const std::vector<float>& samples, std::ptrdiff_t centre)
{
    // Fft left its result in the whole buffer, so the zero padding past the window must be
    // restored too.
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0);
    const std::ptrdiff_t first = centre - m_windowSize / 2;
    double energy = 0.0;
    for (int i = 0; i < m_windowSize; ++i)
    {
        const std::ptrdiff_t at = first + i;
        const double s = at >= 0 && at < static_cast<std::ptrdiff_t>(samples.size()) ? samples[at] : 0.0;
        // Taken before the window's weighting, so that the Hann taper does not lower m_rms.
        energy += s * s;
        m_buffer[i] = s * m_window[i];
    }
    m_rms = std::sqrt(energy / m_windowSize);
    Fft(m_buffer);
    // Scaled so that a sine of amplitude a reads a at its peak.
    for (std::size_t k = 0; k < m_magnitude.size(); ++k)
        m_magnitude[k] = 2.0 * std::abs(m_buffer[k]) / m_windowSum;
}

int Spectrum::Bin(double hz) const
{
    const int bin = static_cast<int>(std::lround(hz * m_fftSize / m_sampleRate));
    return std::clamp(bin, 1, static_cast<int>(m_magnitude.size()) - 2);
}

Spectrum::Peak Spectrum::PeakAt(int bin) const
{
    // A parabola through the logarithms of the three bins around the
    // largest: exact for the Gaussian a Hann window nearly gives.
    const double a = std::log(m_magnitude[bin - 1] + 1e-12);
    const double b = std::log(m_magnitude[bin] + 1e-12);
    const double c = std::log(m_magnitude[bin + 1] + 1e-12);
    const double bend = a - 2.0 * b + c;
    // With logarithms 0, 1 and 0.5, bend is -1.5 and shift 0.17, towards the louder side. A flat
    // or hollow trio has no top, so the bin's own pitch stands.
    const double shift = bend < 0.0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
    return {(bin + shift) * m_sampleRate / m_fftSize, std::exp(b - 0.25 * (a - c) * shift)};
}

Spectrum::Peak Spectrum::Strongest(double lowHz, double highHz) const
{
    const int first = Bin(lowHz), last = Bin(highHz);
    int best = first;
    for (int k = first; k <= last; ++k)
        if (m_magnitude[k] > m_magnitude[best])
            best = k;
    return PeakAt(best);
}

Spectrum::Peak Spectrum::StrongestApart(double lowHz, double highHz, const Peak& peak, double apartHz) const
{
    const int first = Bin(lowHz), last = Bin(highHz);
    const int skipFrom = Bin(peak.hz - apartHz), skipTo = Bin(peak.hz + apartHz);
    int best = -1;
    for (int k = first; k <= last; ++k)
        if ((k < skipFrom || k > skipTo) && (best < 0 || m_magnitude[k] > m_magnitude[best]))
            best = k;
    // Nothing is left when the skipped bins cover the band; the zero Peak says so.
    return best < 0 ? Peak{} : PeakAt(best);
}

double Spectrum::AmplitudeAt(double hz) const
{
    const int bin = Bin(hz);
    return std::max({m_magnitude[bin - 1], m_magnitude[bin], m_magnitude[bin + 1]});
}
}
