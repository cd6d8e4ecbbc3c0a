#include "Sound/PlayList.h"

#include <windows.h>

#include <cstdio>

#include "Sound/StoredPlaylist.h"
#include "Utils/FileBytes.h"
#include "Utils/FolderPath.h"
#include "Utils/TextEncoding.h"
#include "Utils/TextSplit.h"

namespace
{
std::wstring Utf16Text(const std::string& bytes, bool bigEndian)
{
    std::wstring text;
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2)
    {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        text.push_back(static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    return text;
}

// Playlist files come from many programs: a byte-order mark says what they
// hold; otherwise text that is valid UTF-8 is taken as such (which every
// ".m3u8" is, and text of a code page with letters beyond ASCII hardly ever
// is), and the rest as the system's code page, which older programs wrote.
std::wstring DecodePlaylistText(const std::string& bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return Utf8ToWide(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return Utf16Text(bytes, false);
    if (bytes.starts_with("\xFE\xFF"))
        return Utf16Text(bytes, true);
    if (IsUtf8Text(bytes))
        return Utf8ToWide(bytes);
    return MultiByteToWide(bytes, CP_ACP);
}

// The text before the first line longer than a playlist file's line may be:
// that line ends the reading.
std::wstring UpToOverlongLine(const std::wstring& text)
{
    for (std::size_t start = 0; start < text.size();)
    {
        std::size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end - start > CPlayList::kMaxLineLength)
            return text.substr(0, start);
        start = end + 1;
    }
    return text;
}
}

bool CPlayList::ParseText(const std::string& directory, const std::string& text)
{
    // Pieces are not trimmed: blanks are part of the name.
    for (const std::string& piece : SplitText(text, "\r\n"))
    {
        if (piece.empty() || piece[0] == '#')
            continue;
        if (directory.empty())
        {
            AddStoredEntry(piece);
            continue;
        }
        if (LookUpPath(directory + piece) == 0)
        {
            m_entries.push_back(directory + piece);
            continue;
        }
        if (const DWORD error = LookUpPath(piece))
            m_skipped.push_back({piece, error});
        else
            m_entries.push_back(piece);
    }
    return !m_entries.empty();
}

bool CPlayList::AddStoredEntries(const CStoredPlaylist& stored)
{
    for (std::size_t i = 0; i < stored.EntryCount(); ++i)
        AddStoredEntry(stored.Entry(i));
    return !m_entries.empty();
}

bool CPlayList::LoadFromFile(const std::string& path)
{
    const std::size_t slash = path.rfind('\\');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    const std::wstring text = UpToOverlongLine(DecodePlaylistText(bytes));
    return ParseText(directory, WideToUtf8(text));
}

void CPlayList::ToText(std::string& text) const
{
    for (const std::string& entry : m_entries)
    {
        text += entry;
        text += '\n';
    }
}

bool CPlayList::SaveToFile(const std::string& path) const
{
    std::FILE* file = _wfopen(Utf8ToWide(path).c_str(), L"wt");
    if (!file)
        return false;
    for (const std::string& entry : m_entries)
    {
        std::fputs(entry.c_str(), file);
        std::fputs("\n", file);
        std::fflush(file);
    }
    std::fclose(file);
    return true;
}

void CPlayList::AddStoredEntry(const std::string& entry)
{
    // The stored list: an entry stays whether its file is there or not, and
    // nothing is looked up.
    if (IsReadablePathName(entry))
        m_entries.push_back(entry);
    else
        m_skipped.push_back({entry, ERROR_INVALID_NAME});
}

bool CPlayList::RemoveEntry(std::size_t index)
{
    if (index >= m_entries.size())
        return false;
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::string CPlayList::GetEntry(std::size_t index) const
{
    return index < m_entries.size() ? m_entries[index] : std::string();
}
