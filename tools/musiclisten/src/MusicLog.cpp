/*
 * Sorts the log's lines into findings by the list entry whose file name each contains.
 */
#include "MusicLog.h"

#include <sstream>

namespace MusicListen
{
namespace
{
// What a line of an entry says that waits for the device to answer again.
constexpr const char* kDeviceWait = "the sound device";
}

LogFindings ReadMusicLog(const std::string& text, const std::vector<ListEntry>& list)
{
    LogFindings findings;
    // Starting at zero keeps an unplayable entry that the log never names visible in the findings.
    for (const ListEntry& entry : list)
        if (!entry.IsSong())
            findings.unplayableNamed[entry.fileName] = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const ListEntry* named = nullptr;
        // The search runs on after a match, so the last matching entry in the list wins.
        for (const ListEntry& entry : list)
            if (line.find(entry.fileName) != std::string::npos)
                named = &entry;
        // Must come before the plain song case, which would otherwise count device waits as
        // failures.
        if (named && named->IsSong() && line.find(kDeviceWait) != std::string::npos)
            findings.deviceWaits.push_back(line);
        else if (named && named->IsSong())
            findings.songFailures.push_back(line);
        else if (named)
            ++findings.unplayableNamed[named->fileName];
        else if (line.find("Music: ") != std::string::npos)
            findings.otherMusicLines.push_back(line);
    }
    return findings;
}
}
