#include "Dialogs/StoredPlaylist.h"

#include <algorithm>

#include "Utils/Registry.h"

namespace
{
const char kValueName[] = "PlayList";

bool IsEntry(const std::string& line)
{
    return !line.empty() && line[0] != '#';
}

// The pieces of a text value, cut at its zeros, as one text. Text after a
// zero is hidden from the plain reading, but the renderer plays it as
// further entries, and the user stored it: it is listed, and kept through a
// change, as lines of its own.
std::string TextOfPieces(const std::vector<std::string>& pieces)
{
    // The zeros become the line end the text uses.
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
        if (!joined.empty() && joined.back() != '\n' && joined.back() != '\r')
            joined += lineEnd;
        joined += piece;
    }
    return joined;
}
}  // namespace

CStoredPlaylist CStoredPlaylist::FromText(const std::string& text)
{
    CStoredPlaylist list;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        std::size_t next = end;
        if (next < text.size())
            next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        list.AddLine(text.substr(start, end - start), text.substr(end, next - end));
        start = next;
    }
    const auto ended = std::find_if(list.m_lines.begin(), list.m_lines.end(),
                                    [](const Line& line) { return !line.end.empty(); });
    if (ended != list.m_lines.end())
        list.m_lineEnd = ended->end;
    list.IndexEntries();
    return list;
}

CStoredPlaylist CStoredPlaylist::FromStrings(const std::vector<std::string>& strings)
{
    CStoredPlaylist list;
    list.m_multiString = true;
    for (const std::string& text : strings)
        list.AddLine(text, std::string());
    list.IndexEntries();
    return list;
}

CStoredPlaylist CStoredPlaylist::Read(HKEY hive, const std::string& key)
{
    // Read as the renderer reads it: cut at every zero.
    DWORD type = REG_NONE;
    std::vector<std::string> pieces;
    if (ReadRegistryUtf8Pieces(hive, key.c_str(), kValueName, type, pieces, true) != S_OK)
        return CStoredPlaylist();
    return type == REG_MULTI_SZ ? FromStrings(pieces) : FromText(TextOfPieces(pieces));
}

const std::string& CStoredPlaylist::Entry(std::size_t index) const
{
    return m_lines[m_entryLines[index]].text;
}

std::size_t CStoredPlaylist::EntryId(std::size_t index) const
{
    return m_lines[m_entryLines[index]].id;
}

void CStoredPlaylist::RemoveEntries(const std::vector<std::size_t>& indexes)
{
    std::vector<bool> removed(m_lines.size(), false);
    for (std::size_t index : indexes)
    {
        if (index < m_entryLines.size())
            removed[m_entryLines[index]] = true;
    }
    std::size_t kept = 0;
    for (std::size_t at = 0; at < m_lines.size(); ++at)
    {
        if (removed[at])
            continue;
        // A line moved onto itself would be left empty.
        if (kept != at)
            m_lines[kept] = std::move(m_lines[at]);
        ++kept;
    }
    m_changed = m_changed || kept != m_lines.size();
    m_lines.resize(kept);
    IndexEntries();
}

void CStoredPlaylist::AddEntry(const std::string& path)
{
    // A text whose last line has no end gets one before the new line.
    if (!m_multiString && !m_lines.empty() && m_lines.back().end.empty())
        m_lines.back().end = m_lineEnd;
    AddLine(path, m_multiString ? std::string() : m_lineEnd);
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
    for (const Line& line : m_lines)
        strings.push_back(line.text);
    return strings;
}

HRESULT CStoredPlaylist::Write(HKEY hive, const std::string& key) const
{
    if (m_multiString)
        return WriteRegistryUtf8Strings(hive, key.c_str(), kValueName, Strings(), true);
    return WriteRegistryUtf8String(hive, key.c_str(), kValueName, Text(), true);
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
