// soundgen --out DIR [--wav DIR]: writes Tick.ogg, Chimes.ogg and Strike.ogg.
// --wav also writes the decoded sounds as 16-bit WAV files for listening.
// soundgen --tones DIR: writes the renderer's test tones (TestTones.h).
// soundgen --song FILE: writes the minute of tone a renderer test plays.
#include "ClockSounds.h"
#include "OggVorbisCodec.h"
#include "TestTones.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Vorbis at this quality keeps the bells' upper partials clean.
constexpr float kQuality = 0.6f;
// A decoded sound may overshoot its mastered peak slightly; it must still
// stay clear of full scale.
constexpr double kDecodedPeakLimit = 0.95;

void WriteAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // A build interrupted half-way must not leave a truncated file that looks
    // up to date.
    std::filesystem::path temp = path;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, path);
}

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> EncodeWav(const SoundGen::Pcm& pcm)
{
    std::vector<std::uint8_t> out;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(pcm.samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLittleEndian(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLittleEndian(out, 16, 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(pcm.sampleRate), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(pcm.sampleRate * 2), 4);
    PutLittleEndian(out, 2, 2);
    PutLittleEndian(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLittleEndian(out, dataBytes, 4);
    for (float s : pcm.samples)
        PutLittleEndian(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0))), 2);
    return out;
}

int Usage()
{
    std::fprintf(stderr, "usage: soundgen --out DIR [--wav DIR] | --tones DIR | --song FILE\n");
    return 2;
}

void WriteClockSounds(const std::string& outDir, const std::string& wavDir)
{
    std::filesystem::create_directories(outDir);
    for (const SoundGen::ClockSound& sound : SoundGen::ClockSounds())
    {
        SoundGen::Pcm pcm = sound.make();
        SoundGen::NormalisePeak(pcm, sound.peak);
        const auto bytes = SoundGen::EncodeOggVorbis(pcm, kQuality, sound.serial);
        const SoundGen::DecodedSound decoded = SoundGen::DecodeOggVorbis(bytes);
        if (SoundGen::Peak(decoded.pcm) > kDecodedPeakLimit)
            throw std::runtime_error(std::string(sound.fileName) + " would clip once decoded");
        WriteAtomically(std::filesystem::path(outDir) / sound.fileName, bytes);
        if (!wavDir.empty())
        {
            std::filesystem::create_directories(wavDir);
            std::filesystem::path wav = std::filesystem::path(wavDir) / sound.fileName;
            wav.replace_extension(".wav");
            WriteAtomically(wav, EncodeWav(decoded.pcm));
        }
    }
}

void WriteTestTones(const std::string& toneDir)
{
    std::filesystem::create_directories(toneDir);
    for (const SoundGen::TestTone& tone : SoundGen::TestTones())
        WriteAtomically(std::filesystem::path(toneDir) / tone.fileName, SoundGen::MakeTestTone(tone));
}
}

int main(int argc, char** argv)
{
    std::string outDir, wavDir, toneDir, songFile;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--out")
            outDir = argv[i + 1];
        else if (key == "--wav")
            wavDir = argv[i + 1];
        else if (key == "--tones")
            toneDir = argv[i + 1];
        else if (key == "--song")
            songFile = argv[i + 1];
        else
            return Usage();
    }
    const int outputs = !outDir.empty() + !toneDir.empty() + !songFile.empty();
    if (outputs != 1 || argc % 2 == 0)
        return Usage();
    try
    {
        if (!outDir.empty())
            WriteClockSounds(outDir, wavDir);
        else if (!toneDir.empty())
            WriteTestTones(toneDir);
        else
            WriteAtomically(songFile, SoundGen::MakeTestTone(SoundGen::Song()));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "soundgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
