// soundgen --out DIR [--wav DIR]: writes Tick.ogg, Chimes.ogg and Strike.ogg.
// --wav also writes the decoded sounds as 16-bit WAV files for listening.
// soundgen --tones DIR: writes the renderer's test tones (TestTones.h).
// soundgen --song FILE [--seconds N]: writes the tone a renderer test plays
// (a minute unless told).
// soundgen --quarter-song FILE --base-hz HZ [--seconds N]: writes the song
// whose pitch steps each quarter of a second from HZ on (TestTones.h), as an
// Ogg Vorbis file when FILE ends in .ogg, else as a WAV file for an encoder.
// soundgen --listen-songs DIR --list ENTRIES: writes the entries of a listening
// list (MarkedSongs.h; ENTRIES such as "ogg:75,mp3:65,bad") into DIR with the
// list itself, songs.tsv: per entry its file, kind, song id, length and the
// length of its decoded file. An MP3 entry is written as a WAV file of the
// same name for an encoder, and its decoded length as "-".
#include "ClockSounds.h"
#include "MarkedSongs.h"
#include "OggVorbisCodec.h"
#include "TestTones.h"
#include "WavFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Both channels alike, at a quality whose pitch steps stay clean.
void WriteQuarterSong(const std::filesystem::path& path, const SoundGen::Pcm& pcm)
{
    if (path.extension() == ".ogg")
        WriteAtomically(path, SoundGen::EncodeOggVorbis(pcm, kQuality, 0x51554152u, 2));
    else
        WriteAtomically(path, SoundGen::EncodeWav(pcm, 2));
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: soundgen --out DIR [--wav DIR] | --tones DIR | --song FILE [--seconds N] "
                 "| --quarter-song FILE --base-hz HZ [--seconds N] | --listen-songs DIR --list ENTRIES\n");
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
            WriteAtomically(wav, SoundGen::EncodeWav(decoded.pcm));
        }
    }
}

void WriteListenSongs(const std::string& dir, const std::string& entries)
{
    // Vorbis at about 128 kbit/s, as music files commonly are.
    constexpr float kSongQuality = 0.4f;
    constexpr std::size_t kUnplayableBytes = 256 * 1024;
    std::filesystem::create_directories(dir);
    std::string list;
    std::uint32_t seed = 0x11571e4u;
    for (const SoundGen::ListenEntry& entry : SoundGen::ParseListenList(entries))
    {
        const std::filesystem::path path = std::filesystem::path(dir) / entry.fileName;
        std::string decoded = "-";
        if (entry.kind == SoundGen::ListenEntry::Kind::Unplayable)
            WriteAtomically(path, SoundGen::RandomBytes(kUnplayableBytes, ++seed));
        else
        {
            const SoundGen::Pcm pcm = SoundGen::MakeMarkedSong(entry.songId, entry.seconds);
            if (entry.kind == SoundGen::ListenEntry::Kind::Mp3)
                WriteAtomically(std::filesystem::path(path).replace_extension(".wav"), SoundGen::EncodeWav(pcm, 2));
            else
            {
                const auto ogg = SoundGen::EncodeOggVorbis(pcm, kSongQuality, 0x5000u + entry.songId, 2);
                decoded = std::to_string(SoundGen::DecodeOggVorbis(ogg).pcm.Seconds());
                WriteAtomically(path, ogg);
            }
        }
        list += entry.fileName + "\t" + SoundGen::KindName(entry.kind) + "\t" + std::to_string(entry.songId) + "\t" +
                std::to_string(entry.seconds) + "\t" + decoded + "\n";
    }
    WriteAtomically(std::filesystem::path(dir) / "songs.tsv", std::vector<std::uint8_t>(list.begin(), list.end()));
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
    std::string outDir, wavDir, toneDir, songFile, quarterFile, baseHz, listenDir, listSpec, seconds;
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
        else if (key == "--quarter-song")
            quarterFile = argv[i + 1];
        else if (key == "--base-hz")
            baseHz = argv[i + 1];
        else if (key == "--seconds")
            seconds = argv[i + 1];
        else if (key == "--listen-songs")
            listenDir = argv[i + 1];
        else if (key == "--list")
            listSpec = argv[i + 1];
        else
            return Usage();
    }
    const int outputs =
        !outDir.empty() + !toneDir.empty() + !songFile.empty() + !quarterFile.empty() +
        !listenDir.empty();
    if (outputs != 1 || argc % 2 == 0 || listenDir.empty() != listSpec.empty() ||
        quarterFile.empty() != baseHz.empty() ||
        (!seconds.empty() && songFile.empty() && quarterFile.empty()))
        return Usage();
    double base = 0.0;
    if (!baseHz.empty())
    {
        char* end = nullptr;
        base = std::strtod(baseHz.c_str(), &end);
        if (*end != '\0' || !(base >= 100.0 && base <= 10000.0))
            return Usage();
    }
    SoundGen::TestTone song = SoundGen::Song();
    if (!seconds.empty())
    {
        char* end = nullptr;
        song.seconds = std::strtod(seconds.c_str(), &end);
        if (*end != '\0' || !(song.seconds >= 1.0 && song.seconds <= 600.0))
            return Usage();
    }
    try
    {
        if (!outDir.empty())
            WriteClockSounds(outDir, wavDir);
        else if (!toneDir.empty())
            WriteTestTones(toneDir);
        else if (!listenDir.empty())
            WriteListenSongs(listenDir, listSpec);
        else if (!quarterFile.empty())
            WriteQuarterSong(quarterFile, SoundGen::QuarterSong(song.seconds, base));
        else
            WriteAtomically(songFile, SoundGen::MakeTestTone(song));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "soundgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
