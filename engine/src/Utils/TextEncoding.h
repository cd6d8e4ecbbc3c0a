#pragma once

#include <windows.h>

#include <string>

// Conversions between the system's code pages and UTF-16. File names and
// registry texts a user chose can be in any script, which the ANSI code page
// cannot hold: the programs keep such texts as UTF-8 and hand them to the
// wide-character calls. Each result is sized from its input, so nothing is cut.
std::wstring MultiByteToWide(const std::string& text, UINT codepage);
std::string WideToMultiByte(const std::wstring& text, UINT codepage);

inline std::wstring Utf8ToWide(const std::string& text) { return MultiByteToWide(text, CP_UTF8); }
inline std::string WideToUtf8(const std::wstring& text) { return WideToMultiByte(text, CP_UTF8); }
// Text that the conversions give back unchanged (they replace what is not
// UTF-8); the empty text is.
inline bool IsUtf8Text(const std::string& text) { return WideToUtf8(Utf8ToWide(text)) == text; }
