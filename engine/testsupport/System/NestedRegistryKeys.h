#pragma once

#include <windows.h>

#include <string>

namespace TestSupport
{
// A chain of keys nested below hive\path, each named `name` and holding the
// REG_SZ value "Level" = "2: <its level>" (1 for the first key below path).
// Made one level per call, because one call may create only a few levels at
// once on Windows; stops at the first level the registry refuses (Windows
// allows 512 levels in all). Returns how many levels exist.
inline unsigned MakeNestedKeys(HKEY hive, const std::string& path, unsigned levels, const std::string& name = "k")
{
    HKEY parent = nullptr;
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    unsigned made = 0;
    while (made < levels)
    {
        HKEY child = nullptr;
        if (RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr) !=
            ERROR_SUCCESS)
            break;
        ++made;
        const std::string level = "2: " + std::to_string(made);
        RegSetValueExA(child, "Level", 0, REG_SZ, reinterpret_cast<const BYTE*>(level.c_str()),
                       static_cast<DWORD>(level.size() + 1));
        RegCloseKey(parent);
        parent = child;
    }
    RegCloseKey(parent);
    return made;
}

// The path of the key `levels` levels down such a chain.
inline std::string NestedKeyPath(const std::string& path, unsigned levels, const std::string& name = "k")
{
    std::string nested = path;
    for (unsigned level = 0; level < levels; ++level)
        nested += "\\" + name;
    return nested;
}

// Removes the chain from its deepest key up, one key per call, so that no
// recursive delete has to walk it.
inline void DeleteNestedKeys(HKEY hive, const std::string& path, unsigned levels, const std::string& name = "k")
{
    for (unsigned level = levels; level > 0; --level)
        RegDeleteTreeA(hive, NestedKeyPath(path, level, name).c_str());
}
}  // namespace TestSupport
