#pragma once

// The benchmark's printout: a line per play, two lines per return of the
// sound server (how the music went on, and its holes the minute before
// against the minute after), what the log said, and a summary with the
// figures the music's targets are set in.
#include "MusicLog.h"
#include "Plays.h"
#include "Returns.h"
#include "Transition.h"

#include <ostream>
#include <string>
#include <vector>

namespace MusicListen
{
// The entries the run reached, by index of the list: those of the plays
// heard and those the list holds before them. The list plays in order from
// its first entry, round and round.
std::vector<bool> ReachedEntries(const std::vector<Play>& plays, const std::vector<ListEntry>& list);

void PrintReport(std::ostream& out, const std::vector<Play>& plays, const std::vector<ListEntry>& list,
                 const LogFindings& log, const std::vector<Return>& returns = {});
}
