#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "Utils/TextEncoding.h"

namespace TestSupport
{
// A text value's characters as the programs write it, whole: the text (as
// UTF-8) before the terminating zero it ends with, or, for one that lacks it,
// the text followed by the mark "<no terminating zero>".
inline std::string TextWrittenWhole(std::wstring characters)
{
    const bool terminated = !characters.empty() && characters.back() == L'\0';
    if (terminated)
        characters.pop_back();
    const std::string text = WideToUtf8(characters);
    return terminated ? text : text + "<no terminating zero>";
}

// A registry key of its own for one test under HKEY_CURRENT_USER, removed with
// everything below it when the test ends.
class ScratchRegistryKey
{
public:
    ScratchRegistryKey()
    {
        static std::atomic<unsigned> counter{0};
        char name[128];
        std::snprintf(name, sizeof(name), "%s\\%lu-%u", Parent(), GetCurrentProcessId(), counter++);
        m_path = name;
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }

    ~ScratchRegistryKey()
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, m_path.c_str());
        // The parent stays: deleting it when it looks empty races with another
        // test program creating its own key under it, whose creation then fails.
        // The tests' Wine prefix is thrown away anyway.
    }

    ScratchRegistryKey(const ScratchRegistryKey&) = delete;
    ScratchRegistryKey& operator=(const ScratchRegistryKey&) = delete;

    HKEY Hive() const { return HKEY_CURRENT_USER; }
    const std::string& Path() const { return m_path; }
    std::string Sub(const std::string& name) const { return m_path + "\\" + name; }

    // Writes raw data under the key (or a subkey of it), creating it.
    bool SetRaw(const std::string& valueName, DWORD type, const std::string& bytes,
                const std::string& subkey = std::string()) const
    {
        // A non-zero byte after the data: otherwise RegSetValueExA adds a
        // terminator to string types, and these tests need the exact bytes.
        const std::string data = bytes + '\x01';
        return OnCreatedKey(subkey, [&](HKEY key) {
            return RegSetValueExA(key, valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                  DWORD(bytes.size()));
        });
    }

    // The data of a value as the registry gives it back, or false when it is
    // missing.
    bool GetRaw(const std::string& valueName, std::string& bytes, DWORD* type = nullptr,
                const std::string& subkey = std::string()) const
    {
        DWORD size = 0;
        DWORD valueType = 0;
        const bool read = OnOpenedKey(subkey, [&](HKEY key) {
            LONG result = RegQueryValueExA(key, valueName.c_str(), nullptr, &valueType, nullptr, &size);
            bytes.assign(size, '\0');
            if (result == ERROR_SUCCESS && size != 0)
                result = RegQueryValueExA(key, valueName.c_str(), nullptr, &valueType,
                                          reinterpret_cast<BYTE*>(bytes.data()), &size);
            return result;
        });
        if (!read)
            return false;
        bytes.resize(size);
        if (type)
            *type = valueType;
        return true;
    }

    // Text data through the wide calls, exactly: UTF-16 characters with only
    // the zeros they hold, and the size they make (value names in ASCII).
    bool SetStored(const std::string& valueName, DWORD type, const std::wstring& characters,
                   const std::string& subkey = std::string()) const
    {
        // A non-zero character after the data, as SetRaw has.
        const std::wstring data = characters + L'\x01';
        const std::wstring name(valueName.begin(), valueName.end());
        return OnCreatedKey(subkey, [&](HKEY key) {
            return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                  DWORD(characters.size() * sizeof(wchar_t)));
        });
    }

    bool GetStored(const std::string& valueName, std::wstring& characters, DWORD* type = nullptr,
                   const std::string& subkey = std::string()) const
    {
        const std::wstring name(valueName.begin(), valueName.end());
        DWORD size = 0;
        DWORD valueType = 0;
        std::wstring data;
        const bool read = OnOpenedKey(subkey, [&](HKEY key) {
            LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &valueType, nullptr, &size);
            data.assign(size / sizeof(wchar_t) + 1, L'\0');
            if (result == ERROR_SUCCESS && size != 0)
                result = RegQueryValueExW(key, name.c_str(), nullptr, &valueType,
                                          reinterpret_cast<BYTE*>(data.data()), &size);
            return result;
        });
        if (!read || size % sizeof(wchar_t) != 0)
            return false;
        characters = data.substr(0, size / sizeof(wchar_t));
        if (type)
            *type = valueType;
        return true;
    }

    // A text value as TextWrittenWhole gives it, or "<missing>".
    std::string GetText(const std::string& valueName, const std::string& subkey = std::string()) const
    {
        std::wstring characters;
        return GetStored(valueName, characters, nullptr, subkey) ? TextWrittenWhole(characters) : "<missing>";
    }

    bool HasSubkey(const std::string& subkey) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Sub(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

private:
    static const char* Parent() { return "Software\\GallowmereTests"; }

    // Whether the call succeeded on the key (or its subkey), created when
    // missing, or opened for reading.
    template <class Call>
    bool OnCreatedKey(const std::string& subkey, const Call& call) const
    {
        HKEY key = nullptr;
        const std::string path = subkey.empty() ? m_path : Sub(subkey);
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const LONG result = call(key);
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    template <class Call>
    bool OnOpenedKey(const std::string& subkey, const Call& call) const
    {
        HKEY key = nullptr;
        const std::string path = subkey.empty() ? m_path : Sub(subkey);
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        const LONG result = call(key);
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    std::string m_path;
};
}
