#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The user's music: an ordered list of file paths. Its text form (the
// registry value "PlayList") is every entry followed by "\n". The parser
// also reads playlist files such as ".m3u": empty lines and lines starting
// with "#" are skipped, relative paths are tried against the playlist's own
// folder first, and entries naming nothing that exists are dropped.
class CPlayList
{
public:
    // Longest line read from a playlist file.
    static constexpr std::size_t kMaxLineLength = 2022;

    // Appends the entries of the text; true when the list is not empty
    // afterwards. The directory (may be empty) is put in front of each
    // line, and a line that names nothing there is taken as it stands.
    bool ParseText(const std::string& directory, const std::string& text);
    // Reads a playlist file; its entries are relative to the file's folder.
    bool LoadFromFile(const std::string& path);
    void ToText(std::string& text) const;
    bool SaveToFile(const std::string& path) const;

    void AddEntry(const std::string& path) { m_entries.push_back(path); }
    // Out-of-range indexes are refused (false, or an empty text).
    bool RemoveEntry(std::size_t index);
    std::string GetEntry(std::size_t index) const;
    std::size_t GetCount() const { return m_entries.size(); }

private:
    std::vector<std::string> m_entries;
};
