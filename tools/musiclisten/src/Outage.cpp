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
        if (!(fields >> outage.stop >> outage.back) || (fields >> rest) || outage.back < outage.stop)
            throw std::runtime_error("not a line of outages (\"STOP BACK\" in seconds of the recording): \"" + line +
                                     "\"");
        outages.push_back(outage);
    }
    return outages;
}

bool Overlaps(const Outage& outage, double from, double to)
{
    return from < outage.back && to > outage.stop;
}
}
