#include "Utils/Registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/TextEncoding.h"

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

// The data of a value whose size was just queried; a value that grew in
// between is asked for again.
LONG QueryValueData(HKEY key, const wchar_t* valueName, DWORD& type, std::vector<BYTE>& data)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        DWORD size = 0;
        LONG result = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size);
        if (result != ERROR_SUCCESS)
            return result;
        // Room for a wide terminator the stored text may lack.
        data.assign(size + sizeof(wchar_t), 0);
        result = RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size);
        if (result == ERROR_MORE_DATA)
            continue;
        if (result == ERROR_SUCCESS)
            data.resize(size);
        return result;
    }
    return ERROR_MORE_DATA;
}

// Opens the key, reads the value's type and data, and closes the key. Key
// and value names are UTF-8.
HRESULT ReadValueData(HKEY hive, const char* subkey, const char* valueName, bool use64BitView, DWORD& type,
                      std::vector<BYTE>& data)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, Utf8ToWide(subkey ? subkey : "").c_str(), 0, KEY_READ | ViewAccess(use64BitView), &key) !=
        ERROR_SUCCESS)
        return E_FAIL;
    const std::wstring name = Utf8ToWide(valueName ? valueName : "");
    if (QueryValueData(key, name.c_str(), type, data) != ERROR_SUCCESS)
        return CloseKey(key, E_FAIL);
    return CloseKey(key, S_OK);
}

// Every character of the data, zeros included.
std::wstring WideOfData(const std::vector<BYTE>& data)
{
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    return text;
}

std::wstring TextOfData(const std::vector<BYTE>& data)
{
    const std::wstring text = WideOfData(data);
    return text.substr(0, text.find(L'\0'));
}

std::wstring ExpandedText(const std::wstring& text)
{
    std::wstring expanded(text.size() + 1, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const DWORD needed =
            ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (needed == 0)
            return text;
        if (needed <= expanded.size())
        {
            expanded.resize(needed - 1);
            return expanded;
        }
        expanded.assign(needed, L'\0');
    }
    return text;
}

uint64_t NumberOfData(DWORD type, const std::vector<BYTE>& data)
{
    uint64_t number = 0;
    if (type == REG_DWORD && data.size() == sizeof(DWORD))
    {
        DWORD value = 0;
        std::memcpy(&value, data.data(), sizeof(value));
        number = value;
    }
    else if (type == REG_QWORD && data.size() == sizeof(uint64_t))
    {
        std::memcpy(&number, data.data(), sizeof(number));
    }
    return number;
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

HRESULT ReadRegistryValue(HKEY hive, const char* subkey, const char* valueName, RegistryValue& value,
                          bool use64BitView)
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (ReadValueData(hive, subkey, valueName, use64BitView, type, data) != S_OK)
        return E_FAIL;

    RegistryValue read;
    read.type = type;
    if (type == REG_SZ || type == REG_EXPAND_SZ)
    {
        const std::wstring text = TextOfData(data);
        read.text = WideToUtf8(type == REG_EXPAND_SZ ? ExpandedText(text) : text);
    }
    else if (type == REG_DWORD || type == REG_QWORD)
    {
        // A number of another size than its type's is no number.
        const size_t expected = type == REG_DWORD ? sizeof(DWORD) : sizeof(uint64_t);
        if (data.size() != expected)
            read.type = REG_BINARY;
        read.number = NumberOfData(type, data);
    }
    value = std::move(read);
    return S_OK;
}

std::string RegistryTypeName(DWORD type)
{
    switch (type)
    {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
        return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
        return "REG_LINK";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "type " + std::to_string(type);
    }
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

namespace
{
// The strings of a multi-string's data, which may lack its terminators;
// empty ones are left out.
std::vector<std::string> StringsOfData(const std::vector<BYTE>& data)
{
    const std::wstring all = WideOfData(data);
    std::vector<std::string> texts;
    for (std::size_t start = 0; start < all.size();)
    {
        const std::size_t end = std::min(all.find(L'\0', start), all.size());
        if (end > start)
            texts.push_back(WideToUtf8(all.substr(start, end - start)));
        start = end + 1;
    }
    return texts;
}
}

HRESULT ReadRegistryUtf8Strings(HKEY hive, const char* subkey, const char* valueName,
                                std::vector<std::string>& texts, bool use64BitView)
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (ReadValueData(hive, subkey, valueName, use64BitView, type, data) != S_OK ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return E_FAIL;
    if (type == REG_SZ)
        texts = {WideToUtf8(TextOfData(data))};
    else
        texts = StringsOfData(data);
    return S_OK;
}

HRESULT ReadRegistryUtf8Pieces(HKEY hive, const char* subkey, const char* valueName, DWORD& type,
                               std::vector<std::string>& pieces, bool use64BitView)
{
    std::vector<BYTE> data;
    if (ReadValueData(hive, subkey, valueName, use64BitView, type, data) != S_OK ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return E_FAIL;
    pieces = StringsOfData(data);
    return S_OK;
}

HRESULT WriteRegistryUtf8String(HKEY hive, const char* subkey, const char* valueName, const std::string& text,
                                bool use64BitView)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(hive, Utf8ToWide(subkey ? subkey : "").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewAccess(use64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;

    const std::wstring name = Utf8ToWide(valueName ? valueName : "");
    std::wstring data = Utf8ToWide(text);
    const DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    // As in SetRegistryText: a non-zero character after the text keeps the
    // call from counting a terminator the text does not have.
    data.push_back(L'\x01');
    if (RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()), bytes) !=
        ERROR_SUCCESS)
        return CloseKey(key, E_FAIL);
    RegFlushKey(key);
    RegCloseKey(key);
    return S_OK;
}
