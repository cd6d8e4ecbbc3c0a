#pragma once

// The benchmark's printout: a line per play, two lines per return of the
// sound server (how the music went on, and its holes the minute before
// against the minute after), what the log said, and a summary with the
// figures the music's targets are set in.
#include "MusicLog.h"
#include "Plays.h"
#include "Returns.h"

#include <ostream>
#include <string>
#include <vector>

namespace MusicListen
{
// "ogg->mp3", "mp3->bad->ogg": the kinds of two plays in a row and of the
// unplayable entries the list holds between them, and how many songs of the
// list between them were not heard at all.
struct Transition
{
    std::string kinds;
    int songsPassedOver = 0;
};
Transition TransitionBetween(const Play& before, const Play& after, const std::vector<ListEntry>& list);

// The entries the run reached, by index of the list: those of the plays
// heard and those the list holds before them. The list plays in order from
// its first entry, round and round.
std::vector<bool> ReachedEntries(const std::vector<Play>& plays, const std::vector<ListEntry>& list);

void PrintReport(std::ostream& out, const std::vector<Play>& plays, const std::vector<ListEntry>& list,
                 const LogFindings& log, const std::vector<Return>& returns = {});
}
