/*
 * Converts between a code page and UTF-16 in two calls of the same Windows function: the first has
 * no output buffer and returns the length needed, the second fills a string of that length. Empty
 * text, text longer than INT_MAX units and a failed length query give an empty string.
 */
#include "Utils/TextEncoding.h"

#include <climits>

std::wstring MultiByteToWide(const std::string& text, UINT codepage)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return std::wstring();
    const int length = static_cast<int>(text.size());
    // With an explicit length, NULs inside the text are converted too and no terminator is
    // counted.
    const int wideLength = MultiByteToWideChar(codepage, 0, text.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(codepage, 0, text.data(), length, wide.data(), wideLength);
    return wide;
}

std::string WideToMultiByte(const std::wstring& text, UINT codepage)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return std::string();
    const int length = static_cast<int>(text.size());
    const int narrowLength = WideCharToMultiByte(codepage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (narrowLength <= 0)
        return std::string();
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    WideCharToMultiByte(codepage, 0, text.data(), length, narrow.data(), narrowLength, nullptr, nullptr);
    return narrow;
}
