// Sections: reading the windows; plays; positions; for messages.
#include "QuarterSongRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace QuarterSong
{
namespace
{
constexpr std::size_t kRate = 44100;
constexpr std::size_t kWindow = 2205;  // kWindowSeconds
// Between two pieces of sound: this many samples of silence (the holes are
// exact silence; a tone passes zero within a sample or two).
constexpr std::size_t kSilentRun = 8;
constexpr double kQuiet = 1.5 / 32768.0;
// Pieces are read in bits of 3 ms: a graph that drops what came late
// splices what it keeps, breaking the tone's phase every few milliseconds,
// and a bit across a splice reads off pitch where the bits beside it read
// true. A shorter rest tells no pitch and is left unread.
constexpr std::size_t kBit = 132, kShortestBit = 66;

// A bit of a piece of sound between holes, and what it reads.
struct Piece
{
    Song song = Song::None;
    int quarter = 0;
    std::size_t samples = 0;
};

// A tick is over within a twentieth, and its modes ring at some step's
// pitch: readings count alike only as neighbours of one song.
bool Alike(Song song, int quarter, Song otherSong, int otherQuarter)
{
    return song != Song::None && song == otherSong && std::abs(quarter - otherQuarter) <= 1;
}

// The tone's amplitude at `frequency` over the samples, by the Goertzel sum.
double Amplitude(const std::vector<double>& left, std::size_t begin, std::size_t end, double frequency)
{
    const double coefficient = 2.0 * std::cos(2.0 * 3.14159265358979 * frequency / kRate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = begin; i < end; ++i)
    {
        const double s0 = left[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / static_cast<double>(end - begin);
}

// The step that sounds loudest in a bit, from a third of the music's level
// on, where it holds three quarters of the bit's sound and more: the
// clock's tick, loud and of several pitches, has modes that ring at some
// step's pitch for tens of milliseconds.
Piece ReadPiece(const std::vector<double>& left, std::size_t begin, std::size_t end)
{
    Piece piece{Song::None, 0, end - begin};
    double energy = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        energy += left[i] * left[i];
    // A tone of amplitude A holds A * A / 2 of the mean square.
    double loudest = std::max(kMusicLevel / 3.0, std::sqrt(1.5 * energy / static_cast<double>(end - begin)));
    for (const auto& [song, base] : {std::pair{Song::Mp3, kMp3BaseHz}, std::pair{Song::Ogg, kOggBaseHz}})
        for (int quarter = 0; quarter < kQuarters; ++quarter)
            if (const double amplitude = Amplitude(left, begin, end, base + kQuarterStepHz * quarter);
                amplitude > loudest)
            {
                loudest = amplitude;
                piece.song = song;
                piece.quarter = quarter;
            }
    return piece;
}

// The pieces of sound of a window, each read on its own, a bit at a time.
std::vector<Piece> PiecesOf(const std::vector<double>& left, std::size_t start)
{
    std::vector<Piece> pieces;
    const std::size_t end = start + kWindow;
    const auto Quiet = [&](std::size_t i) { return std::fabs(left[i]) < kQuiet; };
    for (std::size_t i = start; i < end;)
    {
        while (i < end && Quiet(i))
            ++i;
        const std::size_t begin = i;
        std::size_t last = i, run = 0;
        for (; i < end && run < kSilentRun; ++i)
            if (Quiet(i))
                ++run;
            else
            {
                run = 0;
                last = i + 1;
            }
        for (std::size_t bit = begin; bit + kShortestBit <= last; bit += kBit)
            pieces.push_back(ReadPiece(left, bit, std::min(bit + kBit, last)));
    }
    return pieces;
}

// A window reads the quarter most of its sound reads; its sounding time is
// that of the bits alike.
Reading ReadWindow(const std::vector<Piece>& pieces)
{
    Reading best;
    std::size_t most = 0;
    for (const Piece& piece : pieces)
    {
        std::size_t same = 0, alike = 0;
        for (const Piece& other : pieces)
        {
            same += piece.song == other.song && piece.quarter == other.quarter ? other.samples : 0;
            alike += Alike(piece.song, piece.quarter, other.song, other.quarter) ? other.samples : 0;
        }
        if (piece.song != Song::None && same > most)
        {
            most = same;
            best = Reading{piece.song, piece.quarter, static_cast<double>(alike) / kRate};
        }
    }
    return best;
}

// The readings that stand: beside one alike, and no further than a quarter
// from the middle of their song's readings around them. Sound whose pieces
// were spliced together (a graph that drops what came late) may read a
// quarter or two off for a reading or two, where a play that goes back does
// so for many.
std::vector<Reading> Steady(const std::vector<Reading>& read)
{
    std::vector<Reading> songs(read.size());
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        const bool alikeBefore =
            i > 0 && Alike(read[i].song, read[i].quarter, read[i - 1].song, read[i - 1].quarter);
        const bool alikeAfter =
            i + 1 < read.size() && Alike(read[i].song, read[i].quarter, read[i + 1].song, read[i + 1].quarter);
        if (alikeBefore || alikeAfter)
            songs[i] = read[i];
    }
    std::vector<Reading> steady = songs;
    for (std::size_t i = 0; i < songs.size(); ++i)
    {
        if (songs[i].song == Song::None)
            continue;
        std::vector<int> around;
        for (std::size_t j = i >= 2 ? i - 2 : 0; j <= i + 2 && j < songs.size(); ++j)
            if (songs[j].song == songs[i].song)
                around.push_back(songs[j].quarter);
        std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
        if (std::abs(songs[i].quarter - around[around.size() / 2]) > 1)
            steady[i] = Reading{};
    }
    return steady;
}
}

// ---------------------------------------------------------------- reading the windows

std::vector<Reading> ReadQuarters(const std::string& raw, std::vector<Reading>& read)
{
    const std::size_t samples = raw.size() / 4;
    std::vector<double> left(samples);
    for (std::size_t i = read.size() * kWindow; i < samples; ++i)
        left[i] = static_cast<std::int16_t>(static_cast<unsigned char>(raw[i * 4]) |
                                            (static_cast<unsigned char>(raw[i * 4 + 1]) << 8)) /
                  32768.0;
    for (std::size_t start = read.size() * kWindow; start + kWindow <= samples; start += kWindow)
        read.push_back(ReadWindow(PiecesOf(left, start)));
    return Steady(read);
}

std::vector<Reading> ReadQuarters(const std::string& raw)
{
    std::vector<Reading> read;
    return ReadQuarters(raw, read);
}

// ---------------------------------------------------------------- plays

std::vector<Play> PlaysIn(const std::vector<Reading>& readings)
{
    std::vector<Play> plays;
    for (std::size_t i = 0; i < readings.size(); ++i)
    {
        const Reading& reading = readings[i];
        if (reading.song == Song::None)
            continue;
        const Reading* before = plays.empty() ? nullptr : &readings[plays.back().last];
        if (!before || before->song != reading.song || reading.quarter < before->quarter - 1)
        {
            plays.push_back(Play{});
            plays.back().song = reading.song;
            plays.back().first = i;
        }
        plays.back().last = i;
        ++plays.back().windows[static_cast<std::size_t>(reading.quarter)];
    }
    return plays;
}

// ---------------------------------------------------------------- positions

namespace
{
// The readings of one quarter at an end of a play: how many, and how long
// the song sounded in them.
struct QuarterHeard
{
    int quarter = 0;
    int readings = 0;
    double sounding = 0.0;
};

// From `from` on, a step at a time, while the play's readings hold that
// quarter (readings of no song between are passed over).
QuarterHeard HeardOf(const std::vector<Reading>& readings, const Play& play, std::size_t from, int step)
{
    QuarterHeard heard{readings[from].quarter};
    for (std::size_t i = from; i >= play.first && i <= play.last; i += static_cast<std::size_t>(step))
    {
        if (readings[i].song != play.song)
            continue;
        if (readings[i].quarter != heard.quarter)
            break;
        ++heard.readings;
        heard.sounding += readings[i].sounding;
    }
    return heard;
}
}

Position PositionAtEnd(const std::vector<Reading>& readings, const Play& play)
{
    const QuarterHeard heard = HeardOf(readings, play, play.last, -1);
    const double start = 0.25 * heard.quarter, end = start + 0.25;
    return {std::min(start + heard.sounding, end), std::min(start + heard.readings * kWindowSeconds, end)};
}

Position PositionAtStart(const std::vector<Reading>& readings, const Play& play)
{
    const QuarterHeard heard = HeardOf(readings, play, play.first, 1);
    const double start = 0.25 * heard.quarter, end = start + 0.25;
    return {std::max(end - heard.readings * kWindowSeconds, start), std::max(end - heard.sounding, start)};
}

std::string HowItWentOn(const Position& heardTo, const Position& wentOn, double skipSlack)
{
    char text[160];
    const int length = std::snprintf(text, sizeof(text), "went on at %.2f-%.2f s, heard to %.2f-%.2f s: ",
                                     wentOn.earliest, wentOn.latest, heardTo.earliest, heardTo.latest);
    const std::size_t at = static_cast<std::size_t>(std::max(0, length));
    // A window's sound may be a neighbour quarter's.
    if (wentOn.latest < heardTo.earliest - kWindowSeconds)
        std::snprintf(text + at, sizeof(text) - at, "heard twice from %.2f to %.2f s at least", wentOn.latest,
                      heardTo.earliest);
    else if (wentOn.earliest > heardTo.latest + skipSlack)
        std::snprintf(text + at, sizeof(text) - at, "skipped from %.2f to %.2f s at least", heardTo.latest,
                      wentOn.earliest);
    else
        return {};
    return text;
}

// ---------------------------------------------------------------- for messages

std::string Describe(const std::vector<Reading>& readings)
{
    std::ostringstream text;
    const Play* before = nullptr;
    for (const Play& play : PlaysIn(readings))
    {
        const double from = readings[play.first].quarter / 4.0;
        text << (play.song == Song::Mp3 ? " MP3 " : " Ogg ") << from << "-" << (readings[play.last].quarter + 1) / 4.0
             << " s at " << play.first * kWindowSeconds << "-" << play.last * kWindowSeconds << " s";
        if (before && before->song == play.song && from > 0.0)
            text << " (back from " << (readings[before->last].quarter + 1) / 4.0 << " s: heard twice)";
        text << ";";
        before = &play;
    }
    return text.str();
}

double LongestSilence(const std::vector<Reading>& readings)
{
    int run = 0, longest = 0;
    bool heard = false;
    for (const Reading& reading : readings)
    {
        if (reading.song != Song::None)
        {
            longest = heard ? std::max(longest, run) : longest;
            heard = true;
            run = 0;
        }
        else
            ++run;
    }
    return longest * kWindowSeconds;
}

std::string SecondsHeardPoorly(const Play& play, int from)
{
    std::string poorly;
    for (int second = (std::max(0, from) + 3) / 4; second < kQuarters / 4; ++second)
    {
        int readings = 0;
        for (int quarter = second * 4; quarter < second * 4 + 4; ++quarter)
            readings += play.windows[static_cast<std::size_t>(quarter)];
        if (readings * 2 < static_cast<int>(1.0 / kWindowSeconds))
        {
            poorly += ' ';
            poorly += std::to_string(second);
        }
    }
    return poorly;
}
}
