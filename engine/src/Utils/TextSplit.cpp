#include "Utils/TextSplit.h"

#include <algorithm>
#include <cctype>
#include <cstring>

std::vector<std::string> SplitText(const std::string& text, const char* separators)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
        {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

void CopyText(char* destination, std::size_t size, const char* source)
{
    const std::size_t length = strnlen(source, size - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

void CopyText(char* destination, std::size_t size, const std::string& text)
{
    CopyText(destination, size, text.c_str());
}

std::string ToUpperCopy(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}
