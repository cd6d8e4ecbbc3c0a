#pragma once

// The magnitude spectrum of a short window of a recording, and the pitch of
// its strongest tone in a band.
#include <complex>
#include <vector>

namespace MusicListen
{
class Spectrum
{
public:
    // A Hann window of `windowSize` samples, zero-padded to `fftSize` (both
    // powers of two, fftSize >= windowSize).
    Spectrum(int windowSize, int fftSize, int sampleRate);

    // The spectrum of the window centred on `centre`; samples outside the
    // recording count as silence.
    void Take(const std::vector<float>& samples, std::ptrdiff_t centre);

    struct Peak
    {
        double hz = 0.0;
        double amplitude = 0.0;  // of a sine of that pitch
    };
    // The strongest pitch between lowHz and highHz, refined between bins.
    Peak Strongest(double lowHz, double highHz) const;
    // The strongest pitch in the band other than within `apartHz` of `peak`.
    Peak StrongestApart(double lowHz, double highHz, const Peak& peak, double apartHz) const;
    // The amplitude of a sine at `hz`, read at its nearest bins.
    double AmplitudeAt(double hz) const;
    // The window's root mean square.
    double Rms() const { return m_rms; }

private:
    int Bin(double hz) const;
    Peak PeakAt(int bin) const;

    int m_windowSize;
    int m_fftSize;
    int m_sampleRate;
    std::vector<double> m_window;
    double m_windowSum = 0.0;
    std::vector<std::complex<double>> m_buffer;
    std::vector<double> m_magnitude;
    double m_rms = 0.0;
};

// In-place radix-2 transform; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& data);
}
