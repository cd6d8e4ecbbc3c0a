#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Thin wrappers over the registry calls the programs need in one line. Every
// failure is reported as E_FAIL; nothing here logs.

// True when this process is a 32-bit program on 64-bit Windows. A 64-bit
// process (and any process on 32-bit Windows) gets false: its default view
// is already the native one.
bool Is64BitWindows();

// The access bits that select the registry view: KEY_WOW64_64KEY only when the
// caller asks for the 64-bit view and the process runs under WOW64.
REGSAM RegistryViewAccess(bool use64BitView, bool is64BitWindows);

HRESULT ReadRegistryDword(HKEY hive, const char* subkey, const char* valueName, DWORD& value,
                          bool use64BitView);

// Texts are REG_SZ values stored without their terminating zero. An existing
// value holding no bytes succeeds and leaves value as it was.
HRESULT ReadRegistryString(HKEY hive, const char* subkey, const char* valueName, std::string& value,
                           bool use64BitView);

// A value as it is stored, for readers that take a setting in more than one
// form. Texts (REG_SZ, REG_EXPAND_SZ) are read with the wide call and given
// as UTF-8, so that a text in any script survives, ending at the first zero
// character; an expandable text comes with its %variables% expanded.
// REG_DWORD and REG_QWORD values come as numbers; one whose data has another
// size than its type's is given as REG_BINARY, since its bytes are no number.
// Of any other type only the type is given.
struct RegistryValue
{
    DWORD type = REG_NONE;
    std::string text;
    uint64_t number = 0;
};

// S_OK when the value exists, whatever its type; E_FAIL when it is missing or
// cannot be read. Key and value names are UTF-8.
HRESULT ReadRegistryValue(HKEY hive, const char* subkey, const char* valueName, RegistryValue& value,
                          bool use64BitView);

// The registry type's name as regedit shows it ("REG_SZ"); "type N" for
// types without one.
std::string RegistryTypeName(DWORD type);

// Creates the key when it is missing.
HRESULT WriteRegistryString(HKEY hive, const char* subkey, const char* valueName, const std::string& text,
                            bool use64BitView);

// Sets a REG_SZ value holding exactly the text's bytes, with no terminating
// zero; the registry form of the settings tree is written the same way.
LONG SetRegistryText(HKEY key, const char* valueName, const std::string& text);

// Texts through the wide calls, as UTF-8, for values that may hold names in
// any script (the ANSI calls turn what the system's code page lacks into
// "?"), as ReadRegistryValue reads them. Key and value names are UTF-8 as
// well. Values the ANSI calls wrote read the same.

// A REG_SZ value gives its text (up to its first zero) as one string; a
// REG_MULTI_SZ value gives each of its strings, empty ones left out. Any
// other type fails. On success `texts` holds exactly what was read.
HRESULT ReadRegistryUtf8Strings(HKEY hive, const char* subkey, const char* valueName,
                                std::vector<std::string>& texts, bool use64BitView);

// A REG_SZ or REG_MULTI_SZ value cut at every zero character, empty pieces
// left out: a multi-string gives its strings, a text gives itself and what
// stands after a zero inside it (which ReadRegistryUtf8Strings drops), so
// that a reader can tell the user what it found there. Any other type fails.
HRESULT ReadRegistryUtf8Pieces(HKEY hive, const char* subkey, const char* valueName, DWORD& type,
                               std::vector<std::string>& pieces, bool use64BitView);

// WriteRegistryString through the wide call: a REG_SZ holding the text with
// no terminating zero, the key created when it is missing.
HRESULT WriteRegistryUtf8String(HKEY hive, const char* subkey, const char* valueName, const std::string& text,
                                bool use64BitView);
