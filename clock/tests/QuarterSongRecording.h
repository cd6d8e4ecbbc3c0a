#pragma once

// What a recording of the sink holds of soundgen's quarter songs, a
// twentieth of a second at a time (the left channel read): which of them
// sounds (the MP3 in the band from kMp3BaseHz, the Ogg from kOggBaseHz, each
// a step of kQuarterStepHz a quarter of a second) and which quarter of it,
// and the plays those readings make up, with where in its song each stood.
//
// A busy machine's players leave holes of silence in the sound, many a
// second and a few milliseconds each: the Ogg's stream comes late and is
// stretched by them, the MP3's graph keeps its pace and drops what came
// late. Each piece of sound between holes is read on its own, as a window
// read whole over them hears the pattern of holes as pitches of its own
// (a quarter or two off, a play that seemed to go back); and where a play
// stood within a quarter is known only between what sounded of it and the
// time its readings took.
#include <string>
#include <vector>

namespace QuarterSong
{
enum class Song
{
    None,
    Mp3,
    Ogg,
};

struct Reading
{
    Song song = Song::None;
    int quarter = 0;
    // The seconds of the window in which the song sounds.
    double sounding = 0.0;
};

constexpr double kWindowSeconds = 0.05;
constexpr int kQuarters = 80;  // twenty seconds
constexpr double kMp3BaseHz = 500.0, kOggBaseHz = 3800.0, kQuarterStepHz = 40.0;
// The music plays at a sixth of full scale.
constexpr double kMusicLevel = 0.4 / 6.0;

// The readings of a recording (16-bit stereo at 44.1 kHz). `read` holds
// those of the recording's start as an earlier call left them: a recording
// that runs on is read on from there.
std::vector<Reading> ReadQuarters(const std::string& raw, std::vector<Reading>& read);
std::vector<Reading> ReadQuarters(const std::string& raw);

// One play of a song: readings of it whose quarters go on (a busy machine's
// holes between them); a song that begins again, or goes back by more than
// a quarter, or another song, is another play.
struct Play
{
    Song song = Song::None;
    std::size_t first = 0, last = 0;  // its first and last readings
    std::vector<int> windows = std::vector<int>(kQuarters, 0);  // readings of each quarter
};

std::vector<Play> PlaysIn(const std::vector<Reading>& readings);

// Where in its song a play stood, in seconds: no earlier than what sounded
// of its quarter says, no later than the time its readings took (nor past
// the quarter's edge).
struct Position
{
    double earliest = 0.0;
    double latest = 0.0;
};
// At the end of the play's last reading, and where it began. Both take the
// quarter to have been heard whole on the other side (the one before the
// end, the one after the start).
Position PositionAtEnd(const std::vector<Reading>& readings, const Play& play);
Position PositionAtStart(const std::vector<Reading>& readings, const Play& play);

// What a play that went on from `wentOn` did against where the one before
// was heard to: "heard twice from 6.05 to 6.35 s", "skipped from 6.35 to
// 7.20 s", or empty where it went on there, as far as the readings tell
// (a window's sound may be a neighbour quarter's) and within `skipSlack`.
std::string HowItWentOn(const Position& heardTo, const Position& wentOn, double skipSlack);

// The plays of a recording, for a message: each song with where it stood
// from its first reading to its last, and when (seconds into the
// recording); a play that goes back in the song before says what it heard
// twice.
std::string Describe(const std::vector<Reading>& readings);

// The longest run of readings without a song from the first song heard to
// the last: holes inside plays and the changes of track between them.
double LongestSilence(const std::vector<Reading>& readings);

// The seconds of a play, of those wholly from quarter `from` on, that were
// heard in fewer than half their readings (a tick or a busy machine's hole
// may take some), as a list for the message; empty when all were.
std::string SecondsHeardPoorly(const Play& play, int from);
}
