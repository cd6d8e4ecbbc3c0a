#pragma once

// From the marks of a recording to the plays a listener heard: stretches in
// which one song sounds from one position on without a break (segments),
// and the plays they make up, each with its figures against the song's file.
#include "MarkReader.h"
#include "Outage.h"
#include "SongList.h"

#include <optional>
#include <vector>

namespace MusicListen
{
// A stretch of the recording in which one song sounded without a break.
struct Segment
{
    int songId = -1;
    double begin = 0.0;  // in the recording, seconds
    double end = 0.0;
    double offset = 0.0;  // recording time minus song position
    double From() const { return begin - offset; }  // song positions
    double To() const { return end - offset; }
};

std::vector<Segment> FindSegments(const std::vector<FrameMarks>& frames, const std::vector<ListEntry>& list);

// Moves the edges of segments that meet silence onto the silence's own edge:
// the marks place them only to a hop.
void SnapEdgesToSilence(std::vector<Segment>& segments, const std::vector<float>& samples);

// Splits segments at the silences inside them (holes of a few thousandths,
// which the marks pass over), each piece at the offset its own windows
// read: a hole that lost no sound must not look like sound heard twice.
void SplitAtSilences(std::vector<Segment>& segments, const std::vector<FrameMarks>& frames,
                     const std::vector<float>& samples, const std::vector<ListEntry>& list);

// A silence inside a play longer than kReportedHole.
struct Hole
{
    double at = 0.0;  // where it began in the recording
    double length = 0.0;
};

// One play of a song, from its first sound to its last.
struct Play
{
    const ListEntry* entry = nullptr;
    std::vector<Segment> segments;
    double begin = 0.0;  // in the recording
    double end = 0.0;
    double startCut = 0.0;    // of the song's start, never heard
    double endCut = 0.0;      // of its end
    double heardTwice = 0.0;  // seconds of the song heard more than once
    int wentBack = 0;         // times the position went back
    // Of the song between its start and end, never heard; this includes
    // sound in which the marks could not be read (`unread`).
    double missingInside = 0.0;
    // Silences between two stretches of the play longer than kReportedHole,
    // in order, and the sound between them that no mark could be read in.
    std::vector<Hole> holes;
    double silentInside = 0.0;  // all silences between its stretches, the short ones too
    double unread = 0.0;
    // The outages (by index) the play went on across: their silence is
    // neither a hole nor silence inside, and its length tells nothing.
    std::vector<std::size_t> outagesInside;
    double Played() const { return end - begin; }
    double LengthError() const { return Played() - entry->decodedSeconds; }
};

// A gap inside a play is a hole from this length on.
constexpr double kReportedHole = 0.05;
// A start or end is cut when more than this is missing (the marks place the
// first and last sound of a song to about a hop).
constexpr double kCutTolerance = 0.03;

std::vector<Play> FindPlays(const std::vector<Segment>& segments, const std::vector<ListEntry>& list);

// Finds the holes of a play: the silences between its stretches, but for
// those of the sound server's outages.
void MeasureGaps(Play& play, const std::vector<float>& samples, const std::vector<Outage>& outages = {});

// The whole way from a recording to its plays; the clock's ticks that
// sound alone count as silence.
std::vector<Play> AnalyseRecording(const std::vector<float>& recording, const std::vector<ListEntry>& list,
                                   const std::vector<Outage>& outages = {});

// The song that sounds at the end of a recording, and where in it: the
// benchmark picks the moments of its outages by it.
struct Sounding
{
    const ListEntry* entry = nullptr;
    double position = 0.0;
};
std::optional<Sounding> SoundingAtEnd(const std::vector<float>& recording, const std::vector<ListEntry>& list);
}
