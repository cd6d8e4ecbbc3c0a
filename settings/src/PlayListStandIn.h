#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// Stand-in for the playlist of the sound subsystem until it provides it: the
// ordered list of music file paths whose text form is the registry value
// "PlayList", one path a line.
class CPlayList
{
public:
    // Appends the lines of the text that name existing files, tried against
    // the folder first; empty lines and "#" comments are skipped. Whether the
    // list holds anything afterwards.
    bool ParseText(const std::string& directory, const std::string& text)
    {
        std::size_t start = 0;
        while (start <= text.size())
        {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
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

    // A playlist file's lines, relative ones taken against its folder.
    bool LoadFromFile(const std::string& path)
    {
        const std::string::size_type slash = path.rfind('\\');
        const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        std::string text;
        if (FILE* file = std::fopen(path.c_str(), "rt"))
        {
            char line[2023];
            while (std::fgets(line, sizeof(line), file))
            {
                std::string piece(line);
                if (piece.empty() || piece.back() != '\n')
                {
                    if (!std::feof(file))
                        break;  // longer than the buffer: the rest is dropped
                }
                else
                    piece.pop_back();
                text += piece + "\n";
            }
            std::fclose(file);
        }
        return ParseText(directory, text);
    }

    void ToText(std::string& text) const
    {
        for (const std::string& entry : m_entries)
            text += entry + "\n";
    }

    void AddEntry(const std::string& path) { m_entries.push_back(path); }
    void RemoveEntry(std::size_t index)
    {
        if (index < m_entries.size())
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    }
    std::string GetEntry(std::size_t index) const { return index < m_entries.size() ? m_entries[index] : std::string(); }
    std::size_t GetCount() const { return m_entries.size(); }

private:
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::vector<std::string> m_entries;
};
