#pragma once

// The listening list as soundgen --listen-songs wrote it (songs.tsv), with
// the decoded length of every file filled in.
#include <string>
#include <vector>

namespace MusicListen
{
struct ListEntry
{
    std::string fileName;
    std::string kind;  // "ogg", "mp3" or "bad"
    int songId = -1;
    double seconds = 0.0;         // as made
    double decodedSeconds = 0.0;  // of the file as a decoder reads it
    bool IsSong() const { return songId >= 0; }
};

// Throws std::runtime_error on a file that is not such a list.
std::vector<ListEntry> ReadSongList(const std::string& path);
std::vector<ListEntry> ParseSongList(const std::string& text);

// The entry of the song `songId`, or null.
const ListEntry* FindSong(const std::vector<ListEntry>& list, int songId);
}
