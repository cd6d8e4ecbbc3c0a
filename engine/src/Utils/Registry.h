#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Thin wrappers over the registry calls the programs need in one line. Every
// failure is reported as E_FAIL; nothing here logs.
//
// Every call goes through the wide registry functions. The texts of the
// plain readers and writers (ReadRegistryString, WriteRegistryString) are in
// the system's ANSI code page, as their callers hand them to ANSI calls; the
// others take and give UTF-8, so that names in any script survive (the ANSI
// code page turns what it lacks into "?"). Values either kind wrote read the
// same through the other as far as the code page holds them.

// True when this process is a 32-bit program on 64-bit Windows. A 64-bit
// process (and any process on 32-bit Windows) gets false: its default view
// is already the native one.
bool Is64BitWindows();

// The access bits that select the registry view: KEY_WOW64_64KEY only when the
// caller asks for the 64-bit view and the process runs under WOW64.
REGSAM RegistryViewAccess(bool use64BitView, bool is64BitWindows);

// Exactly a four-byte REG_DWORD; anything else fails and leaves value.
HRESULT ReadRegistryDword(HKEY hive, const char* subkey, const char* valueName, DWORD& value,
                          bool use64BitView);

// A REG_SZ value's text, up to its first zero (its terminating zero, or the
// end of data written without one). An existing value holding no bytes
// succeeds and leaves value as it was. ANSI code page.
HRESULT ReadRegistryString(HKEY hive, const char* subkey, const char* valueName, std::string& value,
                           bool use64BitView);

// A value as it is stored, for readers that take a setting in more than one
// form. Texts (REG_SZ, REG_EXPAND_SZ) come as UTF-8, ending at the first
// zero character; an expandable text comes with its %variables% expanded. A
// REG_MULTI_SZ gives each of its strings (empty ones left out) as UTF-8.
// REG_DWORD and REG_QWORD values come as numbers; one whose data has another
// size than its type's is given as REG_BINARY, since its bytes are no number.
// Of any other type only the type is given.
struct RegistryValue
{
    DWORD type = REG_NONE;
    std::string text;
    std::vector<std::string> strings;
    uint64_t number = 0;
};

// S_OK when the value exists, whatever its type; E_FAIL when it is missing or
// cannot be read. Key and value names are UTF-8.
HRESULT ReadRegistryValue(HKEY hive, const char* subkey, const char* valueName, RegistryValue& value,
                          bool use64BitView);

// Every value of an open key (its name UTF-8) as ReadRegistryValue gives it,
// an expandable text left as it stands, in the registry's order; and the
// names of its subkeys. Values and keys that vanish while they are read are
// left out.
struct NamedRegistryValue
{
    std::string name;
    RegistryValue value;
};
HRESULT ReadRegistryValues(HKEY key, std::vector<NamedRegistryValue>& values);
HRESULT ReadRegistrySubkeyNames(HKEY key, std::vector<std::string>& names);

// The registry type's name as regedit shows it ("REG_SZ"); "type N" for
// types without one.
std::string RegistryTypeName(DWORD type);

// Every text value both programs write is stored whole: a REG_SZ (or
// REG_EXPAND_SZ) with its terminating zero, a REG_MULTI_SZ with the zero of
// each string and the list's closing one.

// Creates the key when it is missing. ANSI code page.
HRESULT WriteRegistryString(HKEY hive, const char* subkey, const char* valueName, const std::string& text,
                            bool use64BitView);

// Sets a REG_SZ value of an open key to the text (UTF-8); the registry form
// of the settings tree is written so.
LONG SetRegistryText(HKEY key, const char* valueName, const std::string& text);

// A REG_SZ value gives its text (up to its first zero) as one string; a
// REG_MULTI_SZ value gives each of its strings, empty ones left out. Any
// other type fails. On success `texts` holds exactly what was read. UTF-8.
HRESULT ReadRegistryUtf8Strings(HKEY hive, const char* subkey, const char* valueName,
                                std::vector<std::string>& texts, bool use64BitView);

// The data of a REG_SZ, REG_EXPAND_SZ (as it stands) or REG_MULTI_SZ value
// whole, as UTF-8 with every zero character it holds (its terminators
// included), so that a reader can tell what stands after a zero, which
// ReadRegistryUtf8Strings drops. Any other type fails, giving the type all
// the same when the value is there.
HRESULT ReadRegistryUtf8Data(HKEY hive, const char* subkey, const char* valueName, DWORD& type, std::string& data,
                             bool use64BitView);

// A text (UTF-8) with its %variables% expanded, as a REG_EXPAND_SZ value's
// are read; a name that no variable has stays as it stands.
std::string ExpandedRegistryText(const std::string& text);

// WriteRegistryString in UTF-8, the key created when it is missing: a
// REG_SZ, or a REG_EXPAND_SZ when asked for (any other type fails).
HRESULT WriteRegistryUtf8String(HKEY hive, const char* subkey, const char* valueName, const std::string& text,
                                bool use64BitView, DWORD type = REG_SZ);
// A REG_MULTI_SZ of the strings (UTF-8), each ended by a zero, then one more.
// Empty strings cannot be told from the end of the list and are left out.
HRESULT WriteRegistryUtf8Strings(HKEY hive, const char* subkey, const char* valueName,
                                 const std::vector<std::string>& strings, bool use64BitView);
