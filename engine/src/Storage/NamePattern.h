#pragma once

#include <optional>
#include <regex>
#include <string>

namespace Storage
{
// The listing pattern of every storage: an ECMAScript regular expression,
// case-insensitive, matched against whole names.
class CNamePattern
{
public:
    // Empty when the text is not a valid expression, so a bad pattern from a
    // caller lists nothing instead of throwing through the storage.
    static std::optional<CNamePattern> Compile(const char* text);

    bool Matches(const std::string& name) const;

private:
    explicit CNamePattern(std::regex expression) : m_expression(std::move(expression)) {}

    std::regex m_expression;
};
}
