#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CStoredPlaylist;

// The user's music: an ordered list of file paths, kept as UTF-8 so that
// names in any script survive (the file system is asked through the wide
// calls). Its text form (the registry value "PlayList") is every entry
// followed by "\n": read back, every entry stays whether its file is there
// or not (the player says so when its turn comes, and plays it once the file
// is there, say on a drive mounted later), and nothing is looked up on disk.
// Only lines that cannot be a file name (not UTF-8, or holding a zero) are
// dropped, and remembered.
//
// The parser also reads playlist files such as ".m3u", whose entries come
// from elsewhere: a line ends at a LF, a CR or both (no Windows file name
// holds either), empty lines and lines starting with "#" are skipped,
// relative paths are tried against the playlist's own folder first, and
// entries naming nothing that exists are dropped and remembered with the
// reason.
class CPlayList
{
public:
    // Longest line read from a playlist file, in characters.
    static constexpr std::size_t kMaxLineLength = 2022;

    // An entry the parser dropped, and the Windows error that says why
    // (ERROR_INVALID_NAME also for text that is no UTF-8).
    struct SkippedEntry
    {
        std::string entry;
        unsigned long error = 0;
    };

    // Appends the entries of the text; true when the list is not empty
    // afterwards. Without a directory the text is the stored list, read as
    // it stands. With one it is a playlist file's: the directory (ending in
    // a backslash) is put in front of each line, a line that names nothing
    // there is taken as it stands, and one that names nothing either way is
    // dropped.
    bool ParseText(const std::string& directory, const std::string& text);
    // Appends the entries of the stored list, as they are used (see
    // CStoredPlaylist); true when the list is not empty afterwards.
    bool AddStoredEntries(const CStoredPlaylist& stored);
    // Reads a playlist file (false when it cannot be read); its entries are
    // relative to the file's folder.
    // The file is UTF-8 when it starts with the UTF-8 mark or its bytes are
    // valid UTF-8 (every ".m3u8" is); UTF-16 when it starts with a UTF-16
    // mark; else text of the system's code page.
    bool LoadFromFile(const std::string& path);
    void ToText(std::string& text) const;
    bool SaveToFile(const std::string& path) const;

    void AddEntry(const std::string& path) { m_entries.push_back(path); }
    // Out-of-range indexes are refused (false, or an empty text).
    bool RemoveEntry(std::size_t index);
    std::string GetEntry(std::size_t index) const;
    std::size_t GetCount() const { return m_entries.size(); }
    // What the parsing dropped so far, in the order it was read.
    const std::vector<SkippedEntry>& GetSkipped() const { return m_skipped; }

private:
    void AddStoredEntry(const std::string& entry);

    std::vector<std::string> m_entries;
    std::vector<SkippedEntry> m_skipped;
};
