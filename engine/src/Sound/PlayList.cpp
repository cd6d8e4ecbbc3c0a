#include "Sound/PlayList.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace
{
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
}

bool CPlayList::ParseText(const std::string& directory, const std::string& text)
{
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Pieces are not trimmed: blanks and a carriage return are part of
        // the name.
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece[0] == '#')
            continue;
        if (Exists(directory + piece))
            m_entries.push_back(directory + piece);
        else if (Exists(piece))
            m_entries.push_back(piece);
    }
    return !m_entries.empty();
}

bool CPlayList::LoadFromFile(const std::string& path)
{
    const std::size_t slash = path.rfind('\\');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rt"))
    {
        // Room for the longest line, its newline and the terminator.
        char line[kMaxLineLength + 2];
        while (std::fgets(line, sizeof(line), file))
        {
            std::size_t length = std::strlen(line);
            const bool complete = length > 0 && line[length - 1] == '\n';
            // A line that does not fit ends the reading: it and the rest of
            // the file are dropped. The last line may end without a newline.
            if (!complete && !std::feof(file))
                break;
            if (complete)
                --length;
            text.append(line, length);
            text += '\n';
        }
        std::fclose(file);
    }
    return ParseText(directory, text);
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
    std::FILE* file = std::fopen(path.c_str(), "wt");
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
