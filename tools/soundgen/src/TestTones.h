#pragma once

// Tones for the renderer's sound tests: plain sines at the rates and channel
// counts a music file may have, one with a damaged page, the kind of fault a
// file from a bad download or disk carries, and an empty one, a whole stream
// that holds no sample.
#include <cstdint>
#include <string>
#include <vector>

#include "Synthesis.h"

namespace SoundGen
{
struct TestTone
{
    std::string fileName;  // "tone-RATE-CHANNELS.ogg", as the tests' resource script names it
    int sampleRate;
    int channels;
    bool damagedPage;
    // Longer than two of a stream's three-second rings, so that a player
    // refills the ring more than once; 0 for headers only, no sample at all.
    double seconds = 8.0;
};
const std::vector<TestTone>& TestTones();

// A minute of tone at a music file's usual rate and channels, which a
// renderer test plays through to time a song against the clock.
TestTone Song();

// A song whose pitch tells where it stands: a sine that rises by
// kQuarterSongStepHz each quarter of a second from `baseHz`, its phase
// unbroken (a jump would click). A renderer test that records what is
// played reads from a twentieth of a second which quarter of the song it
// hears, so that a song that goes on after the sound device came back can
// be told from one that began again or skipped, to the quarter; a band of
// its own for each kind of track shows which song sounds.
constexpr double kQuarterSongStepHz = 40.0;
Pcm QuarterSong(double seconds, double baseHz);

// The tone's Ogg Vorbis file, and the same before any damage.
std::vector<std::uint8_t> MakeTestTone(const TestTone& tone);
std::vector<std::uint8_t> EncodeTestTone(const TestTone& tone);

// Ogg pages: the offset of each page in the file.
std::vector<std::size_t> OggPageOffsets(const std::vector<std::uint8_t>& ogg);

// Flips bytes in the body of the audio page half-way through the file,
// leaving its checksum as it was: a reader drops that page and meets a gap
// in the stream there, on every pass.
void DamageMiddlePage(std::vector<std::uint8_t>& ogg);
}
