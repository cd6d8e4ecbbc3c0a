#pragma once

#include "Utils/Log.h"

#include <cstddef>
#include <string>

// What the main log received since the mark (a length of its text).
inline std::size_t LogMark()
{
    return GetMainLog().GetText().size();
}

inline std::string LogSince(std::size_t mark)
{
    const std::string text = GetMainLog().GetText();
    return mark < text.size() ? text.substr(mark) : std::string();
}
