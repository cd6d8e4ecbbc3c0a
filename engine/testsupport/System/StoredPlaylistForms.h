#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Utils/TextEncoding.h"

namespace TestSupport
{
// A "PlayList" value in one of the forms a user or a tool may store it in,
// and the entries both programs take from it.
struct StoredPlaylistForm
{
    const char* label;
    DWORD type;
    // UTF-16, with only the zeros it holds.
    std::wstring data;
    // UTF-8.
    std::vector<std::string> entries;
};

// The environment variable that the expandable form names: the folder.
inline const wchar_t kPlaylistFolderVariable[] = L"GALLOWMERE_PLAYLIST_FOLDER";

// Every form over three entries in the folder (ending in a backslash, UTF-8),
// one named in Cyrillic: line ends, comments, text after a zero, an
// expandable text (which sets kPlaylistFolderVariable to the folder), a
// multi-string with and without line ends inside its strings, and values
// that hold no list.
inline std::vector<StoredPlaylistForm> StoredPlaylistForms(const std::string& folder)
{
    SetEnvironmentVariableW(kPlaylistFolderVariable, Utf8ToWide(folder).c_str());
    // The source is UTF-8, and so are its narrow literals.
    const std::string names[] = {"a.ogg", "b Кириллица.mp3", "c.ogg"};
    const std::wstring a = Utf8ToWide(folder + names[0]);
    const std::wstring b = Utf8ToWide(folder + names[1]);
    const std::wstring c = Utf8ToWide(folder + names[2]);
    const std::vector<std::string> all = {folder + names[0], folder + names[1], folder + names[2]};
    const std::wstring zero(1, L'\0');
    const std::wstring variable = std::wstring(L"%") + kPlaylistFolderVariable + L"%";
    return {
        {"LF, with its zero", REG_SZ, a + L"\n" + b + L"\n" + c + L"\n" + zero, all},
        {"CR LF, comments and an empty line, no final line end and no zero", REG_SZ,
         L"#EXTM3U\r\n" + a + L"\r\n\r\n# note\r\n" + b + L"\r\n" + c, all},
        {"CR", REG_SZ, a + L"\r" + b + L"\r" + c + L"\r" + zero, all},
        {"a mix of line ends", REG_SZ, a + L"\r\n" + b + L"\r" + c + zero, all},
        {"text after a zero", REG_SZ, a + L"\n" + zero + b + L"\n" + c + L"\n" + zero, all},
        {"text only after a zero", REG_SZ, zero + a + L"\n", {all[0]}},
        {"expandable, one variable unset", REG_EXPAND_SZ,
         variable + Utf8ToWide(names[0]) + L"\r\n" + variable + Utf8ToWide(names[1]) +
             L"\r\n%GALLOWMERE_UNSET_VARIABLE%\\" + Utf8ToWide(names[2]) + L"\r\n" + zero,
         {all[0], all[1], "%GALLOWMERE_UNSET_VARIABLE%\\" + names[2]}},
        {"expandable text after a zero", REG_EXPAND_SZ, a + zero + b + zero + zero, {all[0], all[1]}},
        {"multi-string", REG_MULTI_SZ, a + zero + b + zero + c + zero + zero, all},
        {"multi-string with line ends inside its strings", REG_MULTI_SZ,
         a + L"\r\n" + b + zero + L"#note\n" + c + L"\n" + zero + zero, all},
        {"multi-string without its zeros", REG_MULTI_SZ, a + zero + b, {all[0], all[1]}},
        {"empty text", REG_SZ, std::wstring(), {}},
        {"a number", REG_DWORD, std::wstring(2, L'\x01'), {}},
    };
}
}  // namespace TestSupport
