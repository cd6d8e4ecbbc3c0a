/*
 * Turns the text of a song list, one entry to a line, into entries and finds songs among them by
 * id; a malformed line or an empty list throws.
 */
#include "SongList.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace MusicListen
{
std::vector<ListEntry> ParseSongList(const std::string& text)
{
    std::vector<ListEntry> list;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        ListEntry entry;
        // Kept as text because only songs must have a number here.
        std::string decoded;
        if (!(fields >> entry.fileName >> entry.kind >> entry.songId >> entry.seconds >> decoded))
            throw std::runtime_error("not a line of a song list: \"" + line + "\"");
        if (entry.IsSong())
        {
            std::size_t used = 0;
            try
            {
                entry.decodedSeconds = std::stod(decoded, &used);
            }
            catch (const std::exception&)
            {
            }
            // For "12.5x" used is 4 against 5 characters, so trailing text is refused; a failed
            // conversion leaves used at 0, and the negated test also refuses NaN.
            if (used != decoded.size() || !(entry.decodedSeconds > 0.0))
                throw std::runtime_error("no decoded length for " + entry.fileName + ": \"" + decoded + "\"");
        }
        list.push_back(entry);
    }
    if (list.empty())
        throw std::runtime_error("an empty song list");
    return list;
}

std::vector<ListEntry> ReadSongList(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the song list " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSongList(text.str());
}

// The result points into the caller's list, so it lasts only while those elements stay in place.
const ListEntry* FindSong(const std::vector<ListEntry>& list, int songId)
{
    for (const ListEntry& entry : list)
        if (entry.IsSong() && entry.songId == songId)
            return &entry;
    return nullptr;
}
}
