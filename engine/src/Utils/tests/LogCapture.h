/*
 * Lets a test check only what was logged from a chosen moment on: the constructor notes the main
 * log's length, and both readers start from there.
 */
#pragma once

#include "Utils/Log.h"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The lines the main log received since construction, without their time
// stamps.
class LogCapture
{
public:
    LogCapture() : m_start(GetMainLog().GetText().size()) {}

    std::string Text() const
    {
        static const std::regex stamp("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - ");
        return std::regex_replace(GetMainLog().GetText().substr(m_start), stamp, "");
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream stream(Text());
        // A last line without a newline is returned too.
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::size_t m_start;
};
