#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The user's music: an ordered list of file paths, kept as UTF-8 so that
// names in any script survive (the file system is asked through the wide
// calls). Its text form (the registry value "PlayList") is every entry
// followed by "\n". The parser also reads playlist files such as ".m3u":
// a line ends at a LF, a CR or both (no Windows file name holds either),
// empty lines and lines starting with "#" are skipped, relative paths are
// tried against the playlist's own folder first, and entries naming nothing
// that exists are dropped and remembered with the reason.
class CPlayList
{
public:
    // Longest line read from a playlist file, in characters.
    static constexpr std::size_t kMaxLineLength = 2022;

    // An entry the parser dropped, and the Windows error that said why
    // (ERROR_INVALID_NAME also for text that is no UTF-8).
    struct SkippedEntry
    {
        std::string entry;
        unsigned long error = 0;
    };

    // Appends the entries of the text; true when the list is not empty
    // afterwards. The directory (may be empty) is put in front of each
    // line, and a line that names nothing there is taken as it stands.
    bool ParseText(const std::string& directory, const std::string& text);
    // Reads a playlist file; its entries are relative to the file's folder.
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
    std::vector<std::string> m_entries;
    std::vector<SkippedEntry> m_skipped;
};
