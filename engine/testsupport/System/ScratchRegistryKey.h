#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace TestSupport
{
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
        HKEY key = nullptr;
        const std::string path = subkey.empty() ? m_path : Sub(subkey);
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return false;
        // A non-zero byte after the data: otherwise RegSetValueExA adds a
        // terminator to string types, and these tests need the exact bytes.
        std::string data = bytes + '\x01';
        const LONG result = RegSetValueExA(key, valueName.c_str(), 0, type,
                                           reinterpret_cast<const BYTE*>(data.data()), DWORD(bytes.size()));
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    // The data of a value as the registry gives it back, or false when it is
    // missing.
    bool GetRaw(const std::string& valueName, std::string& bytes, DWORD* type = nullptr,
                const std::string& subkey = std::string()) const
    {
        HKEY key = nullptr;
        const std::string path = subkey.empty() ? m_path : Sub(subkey);
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        DWORD valueType = 0;
        LONG result = RegQueryValueExA(key, valueName.c_str(), nullptr, &valueType, nullptr, &size);
        bytes.assign(size, '\0');
        if (result == ERROR_SUCCESS && size != 0)
            result = RegQueryValueExA(key, valueName.c_str(), nullptr, &valueType,
                                      reinterpret_cast<BYTE*>(bytes.data()), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS)
            return false;
        bytes.resize(size);
        if (type)
            *type = valueType;
        return true;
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

    std::string m_path;
};
}
