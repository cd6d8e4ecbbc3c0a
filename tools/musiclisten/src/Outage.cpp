/*
 * Reads the outages line by line, rejecting malformed ones, and tests stretches of the recording
 * against them.
 */
#include "Outage.h"

#include <sstream>
#include <stdexcept>

namespace MusicListen
{
std::vector<Outage> ParseOutages(const std::string& text)
{
    std::vector<Outage> outages;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::istringstream fields(line);
        Outage outage;
        std::string rest;
        const bool read = static_cast<bool>(fields >> outage.stop >> outage.back);
        if (read && !(fields >> outage.resumed))
        {
            // The failed read may have overwritten the default, so it is restored; clearing the
            // error lets the check below still find trailing text.
            outage.resumed = -1.0;
            fields.clear();
        }
        const bool resumedWell = outage.resumed < 0.0 || outage.resumed >= outage.stop;
        if (!read || (fields >> rest) || outage.back < outage.stop || !resumedWell)
            throw std::runtime_error("not a line of outages (\"STOP BACK [RESUMED]\" in seconds of the recording): \"" +
                                     line + "\"");
        outages.push_back(outage);
    }
    return outages;
}

bool Overlaps(const Outage& outage, double from, double to)
{
    // Touching ends do not overlap: for an outage from 10 to 12, a stretch from 12 to 13 is
    // outside.
    return from < outage.back && to > outage.stop;
}
}
