#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// The registry value "PlayList" as it is stored, line for line: the one
// reading of it that both programs share (the renderer plays its entries, the
// playlist dialog lists and edits them), so that writing it back changes only
// what the user changed: comment lines (those starting with "#"), empty
// lines, each line's end and the value's type stay.
//
// An entry is any other line. The value may be a text (REG_SZ, or a
// REG_EXPAND_SZ, whose entries are used with their %variables% expanded, as
// an expandable LogsRootDir is, and kept unexpanded) of lines ending in LF,
// CR LF or CR; or a REG_MULTI_SZ whose strings are lines too, as are the
// lines of a string that holds line ends (no file name holds one). Text after
// a zero inside a text value is read as further lines; a change writes it
// back after a line end instead of the zero. Texts are UTF-8.
class CStoredPlaylist
{
public:
    // The value under the key (64-bit view on 64-bit Windows). A missing
    // one, or one of another type, gives an empty list that is written as a
    // REG_SZ.
    static CStoredPlaylist Read(HKEY hive, const std::string& key);
    // A value of the type (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ) holding
    // the data (UTF-8, with every zero it holds).
    static CStoredPlaylist FromData(DWORD type, const std::string& data);

    // The type the list is written as.
    DWORD Type() const { return m_type; }
    // The type of a stored value that holds no list (REG_NONE when the value
    // is missing or holds one).
    DWORD RefusedType() const { return m_refusedType; }
    // Whether a text value held text after a zero inside it.
    bool HasTextAfterZero() const { return m_textAfterZero; }

    std::size_t EntryCount() const { return m_entryLines.size(); }
    // The entry as it is used: its line, expanded in a REG_EXPAND_SZ.
    std::string Entry(std::size_t index) const;
    // A number for the entry that stays the same while entries come and go:
    // the entries' numbers ascend in their order, and all are below
    // IdLimit().
    std::size_t EntryId(std::size_t index) const;
    std::size_t IdLimit() const { return m_nextId; }

    // Removes the entries at the indexes (in any order; others are ignored),
    // each line with its end. A multi-string's string keeps its end.
    void RemoveEntries(const std::vector<std::size_t>& indexes);
    // Appends an entry: a string of a multi-string, else a line ending as the
    // first line of the text does (LF for a text without line ends).
    void AddEntry(const std::string& path);
    bool IsChanged() const { return m_changed; }

    // The stored form: the text, or the strings of a multi-string.
    std::string Text() const;
    std::vector<std::string> Strings() const;
    // Writes the value in its form (creating the key when needed).
    HRESULT Write(HKEY hive, const std::string& key) const;

private:
    struct Line
    {
        std::string text;
        // "\n", "\r\n", "\r", nothing, or, in a multi-string, the zero that
        // ends a string.
        std::string end;
        std::size_t id = 0;
    };

    void AddLines(const std::string& text);
    void AddLine(std::string text, std::string end);
    void IndexEntries();
    bool IsMultiString() const { return m_type == REG_MULTI_SZ; }

    std::vector<Line> m_lines;
    // The indexes in m_lines of the entries, in order.
    std::vector<std::size_t> m_entryLines;
    std::string m_lineEnd = "\n";
    std::size_t m_nextId = 0;
    DWORD m_type = REG_SZ;
    DWORD m_refusedType = REG_NONE;
    bool m_textAfterZero = false;
    bool m_changed = false;
};
