#pragma once

#include <cstdint>
#include <vector>

namespace FontGen
{
// One glyph to draw: its byte in the target ANSI code page and the Unicode
// character that byte stands for.
struct CodePoint
{
    std::uint8_t code;
    char32_t unicode;
};

enum class CodePage
{
    Western1252,
    Cyrillic1251,
};

// The characters a shipped font carries: printable ASCII 0x20 to 0x7E and the
// letters 0xC0 to 0xFF of the code page, in code order.
std::vector<CodePoint> FontCharacters(CodePage page);
}
