/*
 * Reads and writes registry values through the wide calls, converting names and texts at the edges
 * between UTF-16 and the caller's code page. Reads by key path fetch the type and raw bytes
 * through ReadValueData, which closes the key again before anything is decoded; the enumerating
 * readers work on a key the caller holds open and leave it open. Texts to be stored all end in
 * SetTextValue, which settles the terminator. Results are handed over only after the whole read
 * has succeeded, and the one thing kept between calls is the cached WOW64 answer.
 */
#include "Utils/Registry.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/TextEncoding.h"

namespace
{
// The && spares the WOW64 question when the 64-bit view is not wanted; the flags are then 0 and
// the process gets its default view.
REGSAM ViewAccess(bool use64BitView)
{
    return RegistryViewAccess(use64BitView, use64BitView && Is64BitWindows());
}

// Lets a caller close and return in one statement. A failed close turns even S_OK into E_FAIL.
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
    // A missing function and a failed call both count as "not under WOW64", so the view flag is
    // then left out.
    if (!isWow64Process || !isWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 != FALSE;
}

// A key or value name in the caller's code page; null names the key's
// default value, as an empty name does.
std::wstring WideName(const char* name, UINT codepage)
{
    return MultiByteToWide(name ? name : "", codepage);
}

// The data of a value whose size was just queried; a value that grew in
// between is asked for again.
LONG QueryValueData(HKEY key, const wchar_t* valueName, DWORD& type, std::vector<BYTE>& data)
{
    // The bound keeps a value that another program goes on growing from holding the caller here;
    // after the fourth round it gets ERROR_MORE_DATA.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        DWORD size = 0;
        // Without a buffer the call reports only type and size. A missing value ends here with its
        // own error code.
        LONG result = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size);
        if (result != ERROR_SUCCESS)
            return result;
        // Room for a wide terminator the stored text may lack.
        data.assign(size + sizeof(wchar_t), 0);
        // size still holds the queried length, not the two spare bytes, so a value that has grown
        // by even one byte gives ERROR_MORE_DATA. The type is read again too, so that it belongs
        // to these bytes.
        result = RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size);
        if (result == ERROR_MORE_DATA)
            continue;
        // Cuts off the spare bytes, and more if the value shrank: 10 bytes queried make a buffer
        // of 12, and 6 bytes then read leave 6.
        if (result == ERROR_SUCCESS)
            data.resize(size);
        return result;
    }
    return ERROR_MORE_DATA;
}

// Opens the key, reads the value's type and data, and closes the key.
HRESULT ReadValueData(HKEY hive, const char* subkey, const char* valueName, bool use64BitView, UINT codepage,
                      DWORD& type, std::vector<BYTE>& data)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, WideName(subkey, codepage).c_str(), 0, KEY_READ | ViewAccess(use64BitView), &key) !=
        ERROR_SUCCESS)
        return E_FAIL;
    if (QueryValueData(key, WideName(valueName, codepage).c_str(), type, data) != ERROR_SUCCESS)
        return CloseKey(key, E_FAIL);
    return CloseKey(key, S_OK);
}

HRESULT CreateKey(HKEY hive, const char* subkey, bool use64BitView, UINT codepage, HKEY& key)
{
    // An existing key is opened, a missing one created. Only the right to set values is asked for,
    // so the handle cannot be used to read.
    return RegCreateKeyExW(hive, WideName(subkey, codepage).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_SET_VALUE | ViewAccess(use64BitView), nullptr, &key, nullptr) == ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

// The one place where both programs set a text value: a REG_SZ or
// REG_EXPAND_SZ is given its terminating zero, as the registry's documented
// form is, so that every reader sees it whole (a REG_MULTI_SZ comes with its
// zeros). Nothing but the characters is stored: RegSetValueEx would count a
// terminator the caller left out whenever a zero follows the data.
LONG SetTextValue(HKEY key, const std::wstring& name, DWORD type, std::wstring characters)
{
    if (type != REG_MULTI_SZ)
        characters.push_back(L'\0');
    // The size is in bytes and counts the terminator: "abc" as REG_SZ is four characters, 8 bytes.
    return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(characters.data()),
                          static_cast<DWORD>(characters.size() * sizeof(wchar_t)));
}

// Creates the key when needed, sets the text value and closes the key.
HRESULT WriteValue(HKEY hive, const char* subkey, const char* valueName, bool use64BitView, UINT codepage,
                   DWORD type, std::wstring characters)
{
    HKEY key = nullptr;
    if (CreateKey(hive, subkey, use64BitView, codepage, key) != S_OK)
        return E_FAIL;
    if (SetTextValue(key, WideName(valueName, codepage), type, std::move(characters)) != ERROR_SUCCESS)
        return CloseKey(key, E_FAIL);
    // Asks for the change to be written to disk now; the result is not looked at, so it has no
    // effect on what is returned.
    RegFlushKey(key);
    return CloseKey(key, S_OK);
}

// Every character of the data, zeros included.
std::wstring WideOfData(const std::vector<BYTE>& data)
{
    // The division drops an odd last byte, 7 bytes giving 3 characters, and the copy below takes
    // its length from the text, so it cannot run past it.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    return text;
}

std::wstring TextOfData(const std::vector<BYTE>& data)
{
    const std::wstring text = WideOfData(data);
    // Without a zero, find gives npos and substr then takes the whole text.
    return text.substr(0, text.find(L'\0'));
}

// The strings of a multi-string's data, which may lack its terminators;
// empty ones are left out.
std::vector<std::string> StringsOfData(const std::vector<BYTE>& data)
{
    const std::wstring all = WideOfData(data);
    std::vector<std::string> texts;
    // For the characters a 0 b c 0 0 the pieces are [0,1) and [2,4); at 5 the piece is empty and
    // skipped, and start 6 ends the loop. An empty string in the middle is passed over and does
    // not end the list.
    for (std::size_t start = 0; start < all.size();)
    {
        // min turns npos into the end of the data, so a last string without its zero is still
        // taken.
        const std::size_t end = std::min(all.find(L'\0', start), all.size());
        if (end > start)
            texts.push_back(WideToUtf8(all.substr(start, end - start)));
        start = end + 1;
    }
    return texts;
}

std::wstring ExpandedText(const std::wstring& text)
{
    std::wstring expanded(text.size() + 1, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const DWORD needed =
            ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        // A failed expansion gives the text back unexpanded, as running out of attempts does
        // below.
        if (needed == 0)
            return text;
        // needed counts the terminating zero: for a result of 7 characters it is 8, and the text
        // is cut to 7.
        if (needed <= expanded.size())
        {
            expanded.resize(needed - 1);
            return expanded;
        }
        // Too small: the next round has the size just reported. Further rounds matter only if a
        // variable changes in between.
        expanded.assign(needed, L'\0');
    }
    return text;
}

// Data as RegistryValue describes it; expandable texts expanded when asked.
RegistryValue ValueOfData(DWORD type, const std::vector<BYTE>& data, bool expand)
{
    RegistryValue read;
    read.type = type;
    if (type == REG_SZ || type == REG_EXPAND_SZ)
    {
        const std::wstring text = TextOfData(data);
        // Only REG_EXPAND_SZ is expanded; percent signs in a REG_SZ are plain characters.
        read.text = WideToUtf8(type == REG_EXPAND_SZ && expand ? ExpandedText(text) : text);
    }
    else if (type == REG_MULTI_SZ)
    {
        read.strings = StringsOfData(data);
    }
    else if (type == REG_DWORD || type == REG_QWORD)
    {
        // number starts at 0 and Windows is little-endian, so copying the four bytes of a
        // REG_DWORD into the eight-byte field gives the right value.
        const std::size_t expected = type == REG_DWORD ? sizeof(DWORD) : sizeof(uint64_t);
        if (data.size() != expected)
            read.type = REG_BINARY;
        else
            std::memcpy(&read.number, data.data(), expected);
    }
    return read;
}
}  // namespace

bool Is64BitWindows()
{
    // Asked for every settings node and registry read; the answer cannot
    // change while the process runs.
    static const bool wow64 = DetectWow64();
    return wow64;
}

// Depends on its two arguments alone. Three of the four combinations give 0, the default view.
REGSAM RegistryViewAccess(bool use64BitView, bool is64BitWindows)
{
    return (use64BitView && is64BitWindows) ? KEY_WOW64_64KEY : 0;
}

HRESULT ReadRegistryDword(HKEY hive, const char* subkey, const char* valueName, DWORD& value,
                          bool use64BitView)
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    // The type and size are looked at only once the read has succeeded, and value is written only
    // after all three tests pass.
    if (ReadValueData(hive, subkey, valueName, use64BitView, CP_ACP, type, data) != S_OK || type != REG_DWORD ||
        data.size() != sizeof(DWORD))
        return E_FAIL;
    std::memcpy(&value, data.data(), sizeof(DWORD));
    return S_OK;
}

HRESULT ReadRegistryString(HKEY hive, const char* subkey, const char* valueName, std::string& value,
                           bool use64BitView)
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    // REG_EXPAND_SZ is refused too; ReadRegistryValue takes it.
    if (ReadValueData(hive, subkey, valueName, use64BitView, CP_ACP, type, data) != S_OK || type != REG_SZ)
        return E_FAIL;
    // Data holding just a terminator is not empty here and does set value to an empty text.
    if (!data.empty())
        value = WideToMultiByte(TextOfData(data), CP_ACP);
    return S_OK;
}

HRESULT ReadRegistryValue(HKEY hive, const char* subkey, const char* valueName, RegistryValue& value,
                          bool use64BitView)
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (ReadValueData(hive, subkey, valueName, use64BitView, CP_UTF8, type, data) != S_OK)
        return E_FAIL;
    value = ValueOfData(type, data, true);
    return S_OK;
}

HRESULT ReadRegistryValues(HKEY key, std::vector<NamedRegistryValue>& values)
{
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD largestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                         &largestData, nullptr, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // Collected apart, so a failure leaves the caller's list as it was.
    std::vector<NamedRegistryValue> read;
    // The reported name length leaves out the terminating zero, which RegEnumValueW needs room
    // for.
    std::vector<wchar_t> name(longestName + 1);
    std::vector<BYTE> data(largestData + sizeof(wchar_t));
    for (DWORD index = 0; index < count; ++index)
    {
        // Both lengths go in as the buffer's room and come out as what was used, so they must be
        // set anew for each value.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (result == ERROR_MORE_DATA)
        {
            // Grown since the key was asked: the value alone, sized anew.
            name.assign(32768, L'\0');
            nameLength = static_cast<DWORD>(name.size());
            // Only the name is asked for; the data then follows by that name, with QueryValueData
            // finding its size.
            result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
            if (result == ERROR_SUCCESS)
                result = QueryValueData(key, name.data(), type, data);
            // data is now exactly as long as this value. A longer one later in the loop gets
            // ERROR_MORE_DATA and comes through here again.
            size = static_cast<DWORD>(data.size());
        }
        // A value deleted meanwhile is skipped, and the read as a whole still succeeds.
        if (result != ERROR_SUCCESS)
            continue;
        // The buffer may hold the tail of a longer value read before, so only the first size bytes
        // count.
        const std::vector<BYTE> bytes(data.begin(), data.begin() + size);
        read.push_back({WideToUtf8(std::wstring(name.data(), nameLength)), ValueOfData(type, bytes, false)});
    }
    values = std::move(read);
    return S_OK;
}

HRESULT ReadRegistrySubkeyNames(HKEY key, std::vector<std::string>& names)
{
    std::vector<std::string> read;
    // Key names are at most 255 characters.
    wchar_t name[256];
    // No count is asked for beforehand; the registry itself says when the subkeys are through.
    for (DWORD index = 0;; ++index)
    {
        DWORD length = static_cast<DWORD>(std::size(name));
        const LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // One failure gives up the whole list, unlike in ReadRegistryValues, and names stays
        // untouched.
        if (result != ERROR_SUCCESS)
            return E_FAIL;
        read.push_back(WideToUtf8(std::wstring(name, length)));
    }
    names = std::move(read);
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
    // Type 8, for one, has no case here and gives "type 8".
    default:
        return "type " + std::to_string(type);
    }
}

HRESULT WriteRegistryString(HKEY hive, const char* subkey, const char* valueName, const std::string& text,
                            bool use64BitView)
{
    return WriteValue(hive, subkey, valueName, use64BitView, CP_ACP, REG_SZ, MultiByteToWide(text, CP_ACP));
}

LONG SetRegistryText(HKEY key, const char* valueName, const std::string& text)
{
    // Unlike the writers that go through WriteValue, this neither flushes nor closes the key, and
    // it returns the Windows error code, not an HRESULT.
    return SetTextValue(key, WideName(valueName, CP_UTF8), REG_SZ, Utf8ToWide(text));
}

HRESULT ReadRegistryUtf8Strings(HKEY hive, const char* subkey, const char* valueName,
                                std::vector<std::string>& texts, bool use64BitView)
{
    RegistryValue value;
    if (ReadRegistryValue(hive, subkey, valueName, value, use64BitView) != S_OK)
        return E_FAIL;
    // An empty REG_SZ gives one empty string, an empty REG_MULTI_SZ none at all. REG_EXPAND_SZ
    // falls through to the failure.
    if (value.type == REG_SZ)
        texts = {value.text};
    else if (value.type == REG_MULTI_SZ)
        texts = value.strings;
    else
        return E_FAIL;
    return S_OK;
}

HRESULT ReadRegistryUtf8Data(HKEY hive, const char* subkey, const char* valueName, DWORD& type, std::string& data,
                             bool use64BitView)
{
    std::vector<BYTE> bytes;
    // Reset first, so that a type left from an earlier call does not stand when the key cannot be
    // opened.
    type = REG_NONE;
    if (ReadValueData(hive, subkey, valueName, use64BitView, CP_UTF8, type, bytes) != S_OK ||
        (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
        return E_FAIL;
    data = WideToUtf8(WideOfData(bytes));
    return S_OK;
}

std::string ExpandedRegistryText(const std::string& text)
{
    return WideToUtf8(ExpandedText(Utf8ToWide(text)));
}

HRESULT WriteRegistryUtf8String(HKEY hive, const char* subkey, const char* valueName, const std::string& text,
                                bool use64BitView, DWORD type)
{
    // Checked before WriteValue, so a refused type does not leave a newly created key behind.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return E_FAIL;
    return WriteValue(hive, subkey, valueName, use64BitView, CP_UTF8, type, Utf8ToWide(text));
}

HRESULT WriteRegistryUtf8Strings(HKEY hive, const char* subkey, const char* valueName,
                                 const std::vector<std::string>& strings, bool use64BitView)
{
    std::wstring characters;
    // The strings "a", "" and "bc" become a 0 b c 0 and, with the closing zero, six characters or
    // 12 bytes. SetTextValue adds nothing to a REG_MULTI_SZ.
    for (const std::string& text : strings)
    {
        if (!text.empty())
            characters.append(Utf8ToWide(text)).push_back(L'\0');
    }
    // The list's end: the second zero after its last string, or the only
    // one of a list without strings.
    characters.push_back(L'\0');
    return WriteValue(hive, subkey, valueName, use64BitView, CP_UTF8, REG_MULTI_SZ, std::move(characters));
}
