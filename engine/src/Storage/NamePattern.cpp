/*
 * Compiles pattern text once for many matches and turns regex errors into an empty result or a
 * failed match.
 */
#include "Storage/NamePattern.h"

namespace Storage
{
std::optional<CNamePattern> CNamePattern::Compile(const char* text)
{
    // std::regex cannot be built from a null pointer, so null counts as invalid.
    if (!text)
        return std::nullopt;
    try
    {
        return CNamePattern(std::regex(text, std::regex::ECMAScript | std::regex::icase));
    }
    catch (const std::regex_error&)
    {
        return std::nullopt;
    }
}

bool CNamePattern::Matches(const std::string& name) const
{
    try
    {
        return std::regex_match(name, m_expression);
    }
    catch (const std::regex_error&)
    {
        // A pattern too complex for the matcher matches nothing.
        return false;
    }
}
}
