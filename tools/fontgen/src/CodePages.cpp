#include "CodePages.h"

namespace FontGen
{
std::vector<CodePoint> FontCharacters(CodePage page)
{
    std::vector<CodePoint> points;
    for (unsigned code = 0x20; code <= 0x7E; ++code)
        points.push_back({static_cast<std::uint8_t>(code), static_cast<char32_t>(code)});
    // In 1252 the upper letters are Latin-1 unchanged; in 1251 they are the
    // contiguous Cyrillic capitals and small letters A to ya.
    const char32_t base = page == CodePage::Western1252 ? U'\u00C0' : U'\u0410';
    for (unsigned code = 0xC0; code <= 0xFF; ++code)
        points.push_back({static_cast<std::uint8_t>(code), static_cast<char32_t>(base + (code - 0xC0))});
    return points;
}
}
