/*
 * Keeps a playlist from one registry value as lines, each with its text, the characters that ended
 * it and an id, so comments and blank lines survive an edit. Reading splits the value into lines,
 * and m_entryLines maps entry indexes to those that count as entries. Adding and removing edit the
 * lines and keep that map in step; Write joins them again under the type the list holds.
 */
#include "Sound/StoredPlaylist.h"

#include <algorithm>

#include "Utils/Registry.h"

namespace
{
const char kValueName[] = "PlayList";
// What ends a string of a multi-string.
const std::string kStringEnd(1, '\0');
// The explicit length keeps the zero in the set; the literal alone would stop before it.
const std::string kLineBreaks("\r\n\0", 3);

bool IsEntry(const std::string& line)
{
    return !line.empty() && line[0] != '#';
}

bool IsLineEnd(const std::string& end)
{
    // An empty end marks a last line without a break, so neither it nor a zero shows which break
    // the text uses.
    return !end.empty() && end != kStringEnd;
}

// The pieces of a text value, cut at its zeros, as one text. Text after a
// zero is hidden from the plain reading, but it is what the user stored:
// the zeros become the line end the text uses.
std::string TextOfPieces(const std::vector<std::string>& pieces)
{
    std::string lineEnd = "\n";
    for (const std::string& piece : pieces)
        if (const std::size_t at = piece.find_first_of("\r\n"); at != std::string::npos)
        {
            lineEnd = piece.compare(at, 2, "\r\n") == 0 ? "\r\n" : piece.substr(at, 1);
            break;
        }
    std::string joined;
    for (const std::string& piece : pieces)
    {
        // A piece that already ends in a break gets no second one, which would add a blank line.
        if (!joined.empty() && joined.back() != '\n' && joined.back() != '\r')
            joined += lineEnd;
        joined += piece;
    }
    return joined;
}
}  // namespace

CStoredPlaylist CStoredPlaylist::Read(HKEY hive, const std::string& key)
{
    DWORD type = REG_NONE;
    std::string data;
    if (ReadRegistryUtf8Data(hive, key.c_str(), kValueName, type, data, true) == S_OK)
        return FromData(type, data);
    CStoredPlaylist list;
    list.m_refusedType = type;
    return list;
}

CStoredPlaylist CStoredPlaylist::FromData(DWORD type, const std::string& data)
{
    CStoredPlaylist list;
    list.m_type = type;
    // The texts between zeros; none stands between a terminator and the
    // zero after it.
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start < data.size();)
    {
        // Without the min, a missing zero would give npos, end + 1 would wrap to 0 and the loop
        // would start over.
        const std::size_t end = std::min(data.find('\0', start), data.size());
        if (end > start)
            pieces.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    if (type == REG_MULTI_SZ)
    {
        // The zero goes back on so that the string's last line carries it as its end, which is
        // where Strings() cuts.
        for (const std::string& piece : pieces)
            list.AddLines(piece + kStringEnd);
    }
    else
    {
        const std::size_t zero = data.find('\0');
        // Trailing zeros alone do not count: "a\0\0" gives false, "a\0b" true.
        list.m_textAfterZero = zero != std::string::npos && data.find_first_not_of('\0', zero) != std::string::npos;
        list.AddLines(TextOfPieces(pieces));
    }
    const auto ended = std::find_if(list.m_lines.begin(), list.m_lines.end(),
                                    [](const Line& line) { return IsLineEnd(line.end); });
    if (ended != list.m_lines.end())
        list.m_lineEnd = ended->end;
    list.IndexEntries();
    return list;
}

std::string CStoredPlaylist::Entry(std::size_t index) const
{
    const std::string& line = m_lines[m_entryLines[index]].text;
    // Only the returned copy is expanded; the stored line keeps its variables for Write.
    return m_type == REG_EXPAND_SZ ? ExpandedRegistryText(line) : line;
}

std::size_t CStoredPlaylist::EntryId(std::size_t index) const
{
    return m_lines[m_entryLines[index]].id;
}

void CStoredPlaylist::RemoveEntries(const std::vector<std::size_t>& indexes)
{
    // Marking first lets all indexes refer to the list before removal; duplicates and indexes out
    // of range have no effect.
    std::vector<bool> removed(m_lines.size(), false);
    for (std::size_t index : indexes)
    {
        if (index < m_entryLines.size())
            removed[m_entryLines[index]] = true;
    }
    const std::size_t count = m_lines.size();
    std::size_t kept = 0;
    for (std::size_t at = 0; at < count; ++at)
    {
        // With a string of lines "a" and "b", removing "b" leaves an empty line holding the zero,
        // or "a" would run into the next string. Removing both drops the string whole.
        if (removed[at])
        {
            // The rest of a multi-string's string keeps the zero that ends it.
            if (m_lines[at].end == kStringEnd && kept > 0 && m_lines[kept - 1].end != kStringEnd)
                m_lines[kept++] = Line{std::string(), kStringEnd, m_lines[at].id};
            m_changed = true;
            continue;
        }
        // A line moved onto itself would be left empty.
        if (kept != at)
            m_lines[kept] = std::move(m_lines[at]);
        ++kept;
    }
    m_lines.resize(kept);
    IndexEntries();
}

void CStoredPlaylist::AddEntry(const std::string& path)
{
    if (IsMultiString())
    {
        AddLine(path, kStringEnd);
    }
    else
    {
        // A text whose last line has no end gets one before the new line.
        if (!m_lines.empty() && m_lines.back().end.empty())
            m_lines.back().end = m_lineEnd;
        AddLine(path, m_lineEnd);
    }
    // An empty path or one starting with '#' is stored as a line but gets no entry index, just as
    // after a fresh read.
    if (IsEntry(path))
        m_entryLines.push_back(m_lines.size() - 1);
    m_changed = true;
}

std::string CStoredPlaylist::Text() const
{
    std::string text;
    for (const Line& line : m_lines)
        text.append(line.text).append(line.end);
    return text;
}

std::vector<std::string> CStoredPlaylist::Strings() const
{
    std::vector<std::string> strings;
    std::string current;
    for (const Line& line : m_lines)
    {
        current += line.text;
        // Lines gather until one ends in a zero: "x\n", "y\0", "z\0" give the strings "x\ny" and
        // "z".
        if (line.end != kStringEnd)
        {
            current += line.end;
            continue;
        }
        strings.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty())
        strings.push_back(std::move(current));
    return strings;
}

HRESULT CStoredPlaylist::Write(HKEY hive, const std::string& key) const
{
    if (IsMultiString())
        return WriteRegistryUtf8Strings(hive, key.c_str(), kValueName, Strings(), true);
    return WriteRegistryUtf8String(hive, key.c_str(), kValueName, Text(), true, m_type);
}

void CStoredPlaylist::AddLines(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = std::min(text.find_first_of(kLineBreaks, start), text.size());
        std::size_t next = end;
        // "\r\n" counts as one end. At the end of the text next stays equal to end, so the last
        // line gets an empty end.
        if (next < text.size())
            next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        AddLine(text.substr(start, end - start), text.substr(end, next - end));
        start = next;
    }
}

void CStoredPlaylist::AddLine(std::string text, std::string end)
{
    m_lines.push_back({std::move(text), std::move(end), m_nextId++});
}

void CStoredPlaylist::IndexEntries()
{
    m_entryLines.clear();
    for (std::size_t at = 0; at < m_lines.size(); ++at)
    {
        if (IsEntry(m_lines[at].text))
            m_entryLines.push_back(at);
    }
}
