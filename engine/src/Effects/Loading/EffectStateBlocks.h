#pragma once

#include <windows.h>

#include <map>
#include <string>

// Keyword tables of the state entries of an effect file pass and the readers
// of their values.
//
// Every lookup upper-cases the text and looks it up exactly. On a miss it
// returns 0 and fills `expected` with what would have been accepted (for a
// keyword table, all its keys in byte order joined by ", "). The caller passes
// an empty `expected`; a filled one is the only sign of failure, since 0 is a
// valid value for many states.
//
// The tables are built once per process, on first use, and are read-only
// afterwards.

// An ordered keyword table: upper-case key to value.
using KeywordTable = std::map<std::string, DWORD>;

// Looks `text` up in `table` as described above.
DWORD FindKeyword(const KeywordTable& table, const std::string& text, std::string& expected);
// All keys of `table`, in order, joined by ", ".
std::string KeywordList(const KeywordTable& table);

// Value forms shared by every entry of an effect file. Each returns true and
// the value when the text has that form.
//   dec or hex: read as a C "%i" conversion (sign, 0x hex, leading-0 octal),
//               trailing characters ignored; the 32 low bits are kept.
//   float:      read as a C "%f" conversion; the value is the float's bits.
//   TRUE/FALSE: either word in any case.
bool ParseDecOrHex(const std::string& text, DWORD& value);
bool ParseFloatBits(const std::string& text, DWORD& value);
bool ParseTrueFalse(const std::string& text, DWORD& value);

// State names.
DWORD FindTextureStageState(const std::string& text, std::string& expected);
DWORD FindSamplerState(const std::string& text, std::string& expected);
DWORD FindRenderState(const std::string& text, std::string& expected);
DWORD FindTransform(const std::string& text, std::string& expected);

// Values, chosen by the state they are for (a value returned by the matching
// Find function).
DWORD ParseTextureStageValue(DWORD state, const std::string& text, std::string& expected);
DWORD ParseSamplerValue(DWORD state, const std::string& text, std::string& expected);
DWORD ParseRenderStateValue(DWORD state, const std::string& text, std::string& expected);
