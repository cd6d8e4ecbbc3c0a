#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cuts a text into pieces: every character of `separators` ends a piece, and
// the text after the last separator is a last piece (empty when the text ends
// with a separator, and the only piece of an empty text). Empty pieces between
// adjacent separators are kept, so the pieces joined again with their
// separators give back the text.
std::vector<std::string> SplitText(const std::string& text, const char* separators);

// Fills a fixed-size text field of `size` bytes (size > 0): as much of the
// text as fits before its end (or a NUL), always terminated. A source read
// as a C string is read no further than the field could take.
void CopyText(char* destination, std::size_t size, const char* source);
void CopyText(char* destination, std::size_t size, const std::string& text);

// An upper-case copy (C toupper on every character): ASCII letters only,
// whatever the locale.
std::string ToUpperCopy(const std::string& text);

// Space, tab, the line ends, vertical tab and form feed.
bool IsTextBlank(char c);
// The text without the blanks around it.
std::string_view TrimmedText(std::string_view text);

// A decimal whole number with an optional sign, blanks around it aside: the
// one reading of whole numbers in settings ("010" is ten). Numbers beyond 64
// bits stop at the largest (or smallest) there is. Nothing for any other
// text ("12.5", "12x", "0x10", "+-1", "").
std::optional<long long> WholeNumberFromText(std::string_view text);
