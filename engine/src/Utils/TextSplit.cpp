/*
 * Splits, copies, trims and upper-cases short texts and reads whole numbers from them. The
 * functions share no state; WholeNumberFromText trims its input through TrimmedText first.
 */
#include "Utils/TextSplit.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

std::vector<std::string> SplitText(const std::string& text, const char* separators)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;)
    {
        // For "a,,b" and "," the pieces are "a", "" and "b".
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
    // One byte stays reserved for the terminator: a field of 4 takes "hel" from "hello". A size of
    // 0 would wrap around here.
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
    // The cast is needed because toupper is undefined for negative values other than EOF.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool IsTextBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view TrimmedText(std::string_view text)
{
    while (!text.empty() && IsTextBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsTextBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<long long> WholeNumberFromText(std::string_view text)
{
    const std::string_view number = TrimmedText(text);
    std::size_t at = 0;
    const bool negative = !number.empty() && number[0] == '-';
    if (!number.empty() && (number[0] == '-' || number[0] == '+'))
        ++at;
    if (at == number.size())
        return std::nullopt;
    long long value = 0;
    for (; at < number.size(); ++at)
    {
        if (!std::isdigit(static_cast<unsigned char>(number[at])))
            return std::nullopt;
        const int digit = number[at] - '0';
        // The test comes before the multiplication, which could overflow. After 922337203685477580
        // a digit 7 still fits and an 8 sets LLONG_MAX. Later digits keep it there, yet the loop
        // goes on so that a stray character still rejects the text.
        if (value > (LLONG_MAX - digit) / 10)
            value = LLONG_MAX;
        else
            value = value * 10 + digit;
    }
    if (negative)
        return value == LLONG_MAX ? LLONG_MIN : -value;
    return value;
}
