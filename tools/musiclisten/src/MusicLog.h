#pragma once

// What the renderer's log says about the entries of a listening list: the
// player writes a line only for an entry it could not play (or stopped), so
// every line that names a good song calls it a failure, but for those that
// say it waits for the sound device (an outage's), and an unplayable entry
// should be named once for the whole run.
#include "SongList.h"

#include <map>
#include <string>
#include <vector>

namespace MusicListen
{
struct LogFindings
{
    std::vector<std::string> songFailures;            // lines naming a good song
    std::vector<std::string> deviceWaits;             // lines naming a good song that waits for the device
    std::map<std::string, int> unplayableNamed;       // file name: lines naming it
    std::vector<std::string> otherMusicLines;         // "Music: " lines naming no entry
};

LogFindings ReadMusicLog(const std::string& text, const std::vector<ListEntry>& list);
}
