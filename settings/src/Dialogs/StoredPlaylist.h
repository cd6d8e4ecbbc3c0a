#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// The registry value "PlayList" as it is stored, line for line, so that
// writing it back changes only what the user changed: comment lines (those
// starting with "#"), empty lines, each line's end and the value's type stay.
// An entry is any other line, as the renderer reads them: a REG_SZ of lines
// ending in LF, CR LF or CR, or a REG_MULTI_SZ of one line a string. Texts are
// UTF-8. Text after a zero inside a REG_SZ is read as further lines, as the
// renderer reads it; a change writes it back after a line end instead.
class CStoredPlaylist
{
public:
    static CStoredPlaylist FromText(const std::string& text);
    static CStoredPlaylist FromStrings(const std::vector<std::string>& strings);
    // The value under the key; a missing one, or one of a type the renderer
    // does not read, gives an empty list that is written as text.
    static CStoredPlaylist Read(HKEY hive, const std::string& key);

    std::size_t EntryCount() const { return m_entryLines.size(); }
    const std::string& Entry(std::size_t index) const;
    // A number for the entry that stays the same while entries come and go:
    // the entries' numbers ascend in their order, and all are below
    // IdLimit().
    std::size_t EntryId(std::size_t index) const;
    std::size_t IdLimit() const { return m_nextId; }

    // Removes the entries at the indexes (in any order; others are ignored),
    // each line with its end.
    void RemoveEntries(const std::vector<std::size_t>& indexes);
    // Appends an entry as a line ending as the first line of the text does
    // (LF for a text without line ends).
    void AddEntry(const std::string& path);
    bool IsChanged() const { return m_changed; }

    bool IsMultiString() const { return m_multiString; }
    // The stored form: the text, or the strings of a multi-string.
    std::string Text() const;
    std::vector<std::string> Strings() const;
    // Writes the value in its form (creating the key when needed).
    HRESULT Write(HKEY hive, const std::string& key) const;

private:
    struct Line
    {
        std::string text;
        // "\n", "\r\n", "\r" or nothing.
        std::string end;
        std::size_t id = 0;
    };

    void AddLine(std::string text, std::string end);
    void IndexEntries();

    std::vector<Line> m_lines;
    // The indexes in m_lines of the entries, in order.
    std::vector<std::size_t> m_entryLines;
    std::string m_lineEnd = "\n";
    std::size_t m_nextId = 0;
    bool m_multiString = false;
    bool m_changed = false;
};
