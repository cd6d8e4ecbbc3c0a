#pragma once

#include <string>

#include "Utils/Log.h"

// The music player's log lines, shared by the files of CMusicPlayer.
namespace MusicLines
{
// A line of the log about an entry, with its whole name: built without a
// length limit, so that the log cuts a line too long for it as it cuts
// every line, and the line still starts with the name.
inline std::string EntryLine(const std::string& before, const std::string& name, const std::string& after)
{
    return "Music: " + before + name + after + "\n";
}

inline std::string WholeSeconds(double seconds)
{
    return FormatString("%.0f", seconds);
}

inline void LogLine(const std::string& line)
{
    LogPrintf(GetMainLog(), "%s", line.c_str());
}
}  // namespace MusicLines
