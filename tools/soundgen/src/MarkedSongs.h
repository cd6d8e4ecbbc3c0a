#pragma once

// Songs for listening to the renderer's music through a recording: every
// moment of a song tells which song it is and where in it it stands, so that
// a recording of what was played can be mapped back, window by window, to
// (song, position), and a repeat, a hole or a cut shows.
//
// A song is the sum of
// - its own steady tone (one of kSongTones pitches), which names it;
// - a fine sweep that rises through its band once a second, whose pitch
//   gives the position within the second to a few milliseconds;
// - a slow sweep that rises through its band once over the whole song,
//   whose pitch gives the position to well under half a second, and so
//   which second the fine sweep stands in;
// - a start tone over its first moments and an end tone over its last, for
//   the ear.
// The bands keep clear of each other and of the clock's tick partials that
// ring longest.
#include "Synthesis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SoundGen::Marks
{
constexpr int kSongTones = 16;
constexpr double kSongToneLowHz = 300.0;
constexpr double kSongToneStepHz = 60.0;
constexpr double kFinePeriod = 1.0;  // seconds
constexpr double kFineLowHz = 2000.0;
constexpr double kFineHighHz = 3000.0;
constexpr double kCoarseLowHz = 4000.0;
constexpr double kCoarseHighHz = 6000.0;
constexpr double kStartHz = 1500.0;
constexpr double kEndHz = 1700.0;
constexpr double kLongestEdgeTone = 0.3;  // seconds

double SongToneHz(int id);
// The fine sweep's pitch at a position, and the position within its second
// that a pitch stands for.
double FineHz(double position);
double FinePositionOf(double hz);
// The slow sweep's pitch at a position of a song of `length` seconds, and
// the position a pitch stands for.
double CoarseHz(double position, double length);
double CoarsePositionOf(double hz, double length);
// How long the start and the end tone of a song last.
double EdgeToneSeconds(double length);
}

namespace SoundGen
{
// The song `id` (0 .. kSongTones - 1) of `seconds`, mono at 44100 Hz.
Pcm MakeMarkedSong(int id, double seconds);

// An entry of a listening list: a marked song to be played as an Ogg or an
// MP3 file, or a file of random bytes named .mp3 that no decoder plays.
struct ListenEntry
{
    enum class Kind
    {
        Ogg,
        Mp3,
        Unplayable,
    };
    Kind kind;
    double seconds = 0.0;  // songs only
    int songId = -1;       // songs only
    std::string fileName;
};
const char* KindName(ListenEntry::Kind kind);

// Reads a list such as "ogg:75,mp3:65,bad,ogg:0.5": songs get their ids and
// file names in order. Throws std::invalid_argument on anything else.
std::vector<ListenEntry> ParseListenList(const std::string& listText);

// The bytes of an unplayable entry: seeded, so that a list is the same on
// every run.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed);
}
