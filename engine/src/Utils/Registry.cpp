#include "Utils/Registry.h"

#include <vector>

#include "Utils/DynamicCalls/DynamicCalls.h"

namespace
{
REGSAM ViewAccess(bool use64BitView)
{
    return RegistryViewAccess(use64BitView, use64BitView && Is64BitWindows());
}

HRESULT CloseKey(HKEY key, HRESULT result)
{
    return RegCloseKey(key) == ERROR_SUCCESS ? result : E_FAIL;
}

bool DetectWow64()
{
    // Systems without GetNativeSystemInfo predate 64-bit Windows.
    if (!DynamicCalls::GetNativeSystemInfo())
        return false;

    const auto isWow64Process = DynamicCalls::IsWow64Process();
    BOOL wow64 = FALSE;
    if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 != FALSE;
}
}

bool Is64BitWindows()
{
    // Asked for every settings node and registry read; the answer cannot
    // change while the process runs.
    static const bool wow64 = DetectWow64();
    return wow64;
}

REGSAM RegistryViewAccess(bool use64BitView, bool is64BitWindows)
{
    return (use64BitView && is64BitWindows) ? KEY_WOW64_64KEY : 0;
}

HRESULT ReadRegistryDword(HKEY hive, const char* subkey, const char* valueName, DWORD& value,
                          bool use64BitView)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, subkey, 0, KEY_READ | ViewAccess(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;

    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != sizeof(DWORD))
        return CloseKey(key, E_FAIL);

    // The size is fixed here, not taken from the value: a REG_DWORD can be
    // given any number of bytes, and those must never land past the output.
    DWORD data = 0;
    size = sizeof(data);
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(data))
        return CloseKey(key, E_FAIL);

    if (CloseKey(key, S_OK) != S_OK)
        return E_FAIL;
    value = data;
    return S_OK;
}

HRESULT ReadRegistryString(HKEY hive, const char* subkey, const char* valueName, std::string& value,
                           bool use64BitView)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, subkey, 0, KEY_READ | ViewAccess(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;

    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return CloseKey(key, E_FAIL);

    std::vector<char> data(size + 1, '\0');
    if (size != 0 &&
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return CloseKey(key, E_FAIL);

    if (CloseKey(key, S_OK) != S_OK)
        return E_FAIL;
    if (size != 0)
        value.assign(data.data(), strnlen(data.data(), size));
    return S_OK;
}

HRESULT WriteRegistryString(HKEY hive, const char* subkey, const char* valueName, const std::string& text,
                            bool use64BitView)
{
    HKEY key = nullptr;
    char noClass[] = "";
    if (RegCreateKeyExA(hive, subkey, 0, noClass, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | ViewAccess(use64BitView),
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;

    if (SetRegistryText(key, valueName, text) != ERROR_SUCCESS)
        return CloseKey(key, E_FAIL);
    RegFlushKey(key);
    RegCloseKey(key);
    return S_OK;
}

LONG SetRegistryText(HKEY key, const char* valueName, const std::string& text)
{
    // RegSetValueExA counts a terminator the caller left out whenever a zero
    // byte follows the data; a non-zero byte after the text keeps the stored
    // length the text's own.
    std::vector<char> data(text.begin(), text.end());
    data.push_back('\x01');
    return RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(text.size()));
}
