/*
 * Finds a monitor's friendly name by comparing the hardware id in its device path with those of
 * WMI's WmiMonitorID instances. GetMonitorFriendlyNames copies each instance into a plain
 * MonitorIdRecord during the query, then passes the records to MatchMonitorFriendlyName, which
 * needs no WMI. The helpers turn VARIANTs and SAFEARRAYs into optionals and vectors, so a property
 * that is null or cannot be read stays empty instead of stopping the search.
 */
#include "MonitorNames.h"

#include <algorithm>

#include "D3DApplication/Wmi.h"

namespace
{
constexpr long kMaxFriendlyNameLength = 64;

std::optional<long> ReadLong(IWbemClassObject* object, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::optional<long> result;
    // VariantChangeType would turn an empty variant into 0, so it is kept out first; a missing
    // value must not look like a real zero.
    if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr)) && value.vt != VT_NULL && value.vt != VT_EMPTY &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        result = value.lVal;
    VariantClear(&value);
    return result;
}

// One element of a WMI integer array as a number, whatever integer type WMI
// chose for it.
long ReadArrayElement(SAFEARRAY* array, VARTYPE type, LONG index)
{
    // SafeArrayGetElement copies as many bytes as the array's element has, so the receiving
    // variable must have that width.
    switch (type)
    {
    case VT_I4:
    case VT_UI4: {
        LONG number = 0;
        SafeArrayGetElement(array, &index, &number);
        return number;
    }
    case VT_I2:
    case VT_UI2: {
        USHORT number = 0;
        SafeArrayGetElement(array, &index, &number);
        return number;
    }
    case VT_I1:
    case VT_UI1: {
        BYTE number = 0;
        SafeArrayGetElement(array, &index, &number);
        return number;
    }
    case VT_VARIANT: {
        VARIANT item;
        VariantInit(&item);
        long number = 0;
        if (SUCCEEDED(SafeArrayGetElement(array, &index, &item)) &&
            SUCCEEDED(VariantChangeType(&item, &item, 0, VT_I4)))
            number = item.lVal;
        // The element was copied out of the array, so this copy needs its own clearing.
        VariantClear(&item);
        return number;
    }
    default:
        return 0;
    }
}

std::optional<std::vector<long>> ReadLongArray(IWbemClassObject* object, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::optional<std::vector<long>> result;
    if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr)) && (value.vt & VT_ARRAY) && value.parray)
    {
        // These bounds make the loop run zero times if the real ones can't be read. The upper
        // bound is inclusive, so an array with bounds 0 and 12 gives 13 items.
        LONG lower = 0;
        LONG upper = -1;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        std::vector<long> items;
        for (LONG i = lower; i <= upper; ++i)
            items.push_back(ReadArrayElement(value.parray, value.vt & VT_TYPEMASK, i));
        result = std::move(items);
    }
    VariantClear(&value);
    return result;
}

MonitorIdRecord ReadMonitorId(IWbemClassObject* object)
{
    MonitorIdRecord record;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(object->Get(L"InstanceName", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
        record.instanceName = value.bstrVal;
    VariantClear(&value);
    record.nameLength = ReadLong(object, L"UserFriendlyNameLength");
    record.friendlyName = ReadLongArray(object, L"UserFriendlyName");
    return record;
}

std::wstring ToWide(const char* text)
{
    // The limit of 255 keeps the last element zero, so the text ends inside the buffer. DeviceID
    // is an array of 128 characters and fits.
    wchar_t wide[256] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 255);
    return wide;
}
}  // namespace

std::wstring GetDeviceIdKey(const std::wstring& devicePath)
{
    const std::wstring::size_type first = devicePath.find(L'\\');
    if (first == std::wstring::npos)
        return std::wstring();
    const std::wstring::size_type second = devicePath.find(L'\\', first + 1);
    // For MONITOR\ABC1234\{class} the backslashes are at 7 and 15, so 15 - 7 - 1 = 7 characters
    // are taken from 8. Without a second backslash the rest of the path is the key.
    return devicePath.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
}

std::string MatchMonitorFriendlyName(const std::vector<MonitorIdRecord>& records, const std::wstring& key)
{
    std::string name;
    for (const MonitorIdRecord& record : records)
    {
        if (GetDeviceIdKey(record.instanceName) != key)
            continue;
        if (!record.nameLength || !record.friendlyName || *record.nameLength <= 0)
            continue;
        // The array's own size is a limit too, as WMI reports the length separately: a length of
        // 20 with 13 elements reads 13.
        const long length = std::min({*record.nameLength, kMaxFriendlyNameLength,
                                      static_cast<long>(record.friendlyName->size())});
        std::string read;
        for (long i = 0; i < length; ++i)
        {
            const char c = static_cast<char>((*record.friendlyName)[static_cast<std::size_t>(i)] & 0xFF);
            if (c == '\0')
                break;
            read += c;
        }
        // The loop goes on after a match, so a later record replaces the name.
        name = read;
    }
    return name;
}

std::string GetMonitorFriendlyNames(const DISPLAY_DEVICEA& monitor)
{
    const std::wstring key = GetDeviceIdKey(ToWide(monitor.DeviceID));
    std::vector<MonitorIdRecord> records;
    const ScopedComInit com;
    WithWmiNamespace(L"ROOT\\WMI", [&](IWbemServices* services) {
        ForEachWmiObject(services, L"SELECT * FROM WmiMonitorID", [&](IWbemClassObject* object) {
            records.push_back(ReadMonitorId(object));
            return true;
        });
    });
    return MatchMonitorFriendlyName(records, key);
}
