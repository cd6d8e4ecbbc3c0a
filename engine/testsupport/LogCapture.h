#pragma once

// Reading back what the code under test wrote to the program's main log.
// Header-only: every test program links the utilities library that owns the
// log, while the test-support library itself stays free of engine code.
#include "Utils/Log.h"

#include <cctype>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport
{
// A mark: the length of the main log's text now.
inline std::size_t LogMark()
{
    return GetMainLog().GetText().size();
}

// What the main log received since the mark, time stamps included.
inline std::string LogSince(std::size_t mark)
{
    const std::string text = GetMainLog().GetText();
    return mark < text.size() ? text.substr(mark) : std::string();
}

// The text without the "HH:MM:SS:mmmm - " stamps the log puts at line starts.
inline std::string WithoutTimeStamps(const std::string& text)
{
    const auto isStamp = [&text](std::size_t at) {
        static const char shape[] = "00:00:00:0000 - ";
        if (text.size() - at < sizeof(shape) - 1)
            return false;
        for (std::size_t i = 0; i + 1 < sizeof(shape); ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[at + i]);
            if (shape[i] == '0' ? !std::isdigit(c) : c != static_cast<unsigned char>(shape[i]))
                return false;
        }
        return true;
    };
    std::string plain;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        if (isStamp(pos))
            pos += 16;
        const std::size_t lineEnd = text.find('\n', pos);
        const std::size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        plain.append(text, pos, next - pos);
        pos = next;
    }
    return plain;
}

// How often the part stands in the text (a line logged, say), overlaps
// included.
inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// What the main log received since construction.
class LogCapture
{
public:
    LogCapture() : m_start(LogMark()) {}

    // Time stamps included.
    std::string Raw() const { return LogSince(m_start); }
    // Time stamps removed.
    std::string Text() const { return WithoutTimeStamps(Raw()); }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream stream(Text());
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::size_t m_start;
};
}  // namespace TestSupport
