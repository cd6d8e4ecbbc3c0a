#include "Report/UsageIdentity.h"

#include <objbase.h>

#include <cstdio>
#include <limits>

#include "Report/ReportSettings.h"
#include "Utils/Registry.h"

bool IsAnalyticsDisabled()
{
    // An administrator who switches statistics off may well store a number
    // (1, or even 0): the value's presence decides, never its type or content.
    const ReportRegistryLocation& where = GetReportRegistryLocation();
    RegistryValue value;
    return ReadRegistryValue(where.hive, where.subkey.c_str(), ReportSetting::kDisableAnalytics, value, true) == S_OK;
}

std::string FormatClientGuid(const GUID& guid)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

ClientGuidResult GetClientGuid()
{
    if (auto stored = ReadReportSetting(ReportSetting::kClientGuid))
        return {*stored, false};

    GUID guid{};
    if (FAILED(CoCreateGuid(&guid)))
        return {};
    const std::string id = FormatClientGuid(guid);
    // An id that cannot be kept would count every run as a new visitor.
    if (!WriteReportSetting(ReportSetting::kClientGuid, id))
        return {};
    return {id, true};
}

bool IsDigitString(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int32_t NextSessionCount(const std::optional<std::string>& stored)
{
    if (!stored || !IsDigitString(*stored))
        return 1;
    // A count at or past the limit starts again rather than wrapping into
    // negative numbers.
    int64_t value = 0;
    for (char c : *stored)
    {
        value = value * 10 + (c - '0');
        if (value >= std::numeric_limits<int32_t>::max())
            return 1;
    }
    return static_cast<int32_t>(value + 1);
}

int32_t IncrementSessionCount()
{
    const int32_t count = NextSessionCount(ReadReportSetting(ReportSetting::kSessionCount));
    WriteReportSetting(ReportSetting::kSessionCount, std::to_string(count));
    return count;
}
