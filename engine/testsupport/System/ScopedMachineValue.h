#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace TestSupport
{
// A value of the machine's settings (a text or a number), set or removed for
// one test; the value it replaced is put back afterwards as it was, of
// whatever type (the prefix may switch statistics off with a number).
class ScopedMachineValue
{
public:
    ScopedMachineValue(const char* key, const char* name, std::optional<std::string> value) : m_key(key), m_name(name)
    {
        m_old = ReadStored();
        Write(value ? std::optional<Stored>(Stored{REG_SZ, *value}) : std::nullopt);
    }
    ScopedMachineValue(const char* key, const char* name, DWORD number) : m_key(key), m_name(name)
    {
        m_old = ReadStored();
        Write(Stored{REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)});
    }
    ~ScopedMachineValue() { Write(m_old); }
    ScopedMachineValue(const ScopedMachineValue&) = delete;
    ScopedMachineValue& operator=(const ScopedMachineValue&) = delete;

    // The text of a REG_SZ value; nothing for a value of another type.
    std::optional<std::string> Read() const
    {
        const std::optional<Stored> stored = ReadStored();
        if (!stored || stored->type != REG_SZ)
            return std::nullopt;
        return stored->bytes.substr(0, stored->bytes.find('\0'));
    }

private:
    struct Stored
    {
        DWORD type;
        std::string bytes;
    };

    std::optional<Stored> ReadStored() const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        Stored stored{REG_NONE, std::string()};
        DWORD size = 0;
        LONG result = RegQueryValueExA(key, m_name.c_str(), nullptr, &stored.type, nullptr, &size);
        if (result == ERROR_SUCCESS)
        {
            stored.bytes.resize(size);
            result = RegQueryValueExA(key, m_name.c_str(), nullptr, &stored.type,
                                      reinterpret_cast<BYTE*>(stored.bytes.data()), &size);
            stored.bytes.resize(size);
        }
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::optional<Stored>(stored) : std::nullopt;
    }

    void Write(const std::optional<Stored>& value) const
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        if (value)
            RegSetValueExA(key, m_name.c_str(), 0, value->type, reinterpret_cast<const BYTE*>(value->bytes.data()),
                           static_cast<DWORD>(value->bytes.size()));
        else
            RegDeleteValueA(key, m_name.c_str());
        RegCloseKey(key);
    }

    std::string m_key;
    std::string m_name;
    std::optional<Stored> m_old;
};
}  // namespace TestSupport
