/*
 * Quotes the renderer path into a command line, and compares two command lines after squeezing the
 * backslash runs in both, so neither side has to arrive in normal form.
 */
#include "Utils/Autostart.h"

#include <windows.h>

const char kAutostartRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kAutostartValueName[] = "QuorvatekAnimatedWallpaper";

namespace
{
std::string CollapseBackslashes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        // Looks at the last character kept, not the last one read, so a run of any length shrinks
        // to one. A share's leading pair shrinks too, which does no harm because the result is
        // only compared.
        if (c == '\\' && !out.empty() && out.back() == '\\')
            continue;
        out += c;
    }
    return out;
}
}

std::string BuildAutostartCommand(const std::string& rendererPath)
{
    if (rendererPath.empty())
        return std::string();
    return "\"" + rendererPath + "\" /w";
}

bool IsSameAutostartCommand(const std::string& value, const std::string& command)
{
    if (value.empty() || command.empty())
        return false;
    // Case folding of the system code page, as the file system compares names.
    return lstrcmpiA(CollapseBackslashes(value).c_str(), CollapseBackslashes(command).c_str()) == 0;
}
