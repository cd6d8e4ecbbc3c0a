#include "UsageReport.h"

#include <objbase.h>

#include "SettingsDlg.h"
#include "SettingsRegistry.h"
#include "Utils/Log.h"

const char kUsageApplicationName[] = "Gallowmere";
const char kUsageVersionText[] = "1.4.20";

namespace
{
// RTL_OSVERSIONINFOEXW, which MinGW declares only for drivers.
struct RtlVersionRecord
{
    ULONG size;
    ULONG majorVersion;
    ULONG minorVersion;
    ULONG buildNumber;
    ULONG platformId;
    WCHAR servicePack[128];
    USHORT servicePackMajor;
    USHORT servicePackMinor;
    USHORT suiteMask;
    UCHAR productType;
    UCHAR reserved;
};
static_assert(sizeof(RtlVersionRecord) == 284, "RtlGetVersion's record");

using RtlGetVersionFunction = LONG(WINAPI*)(RtlVersionRecord*);

bool QueryRtlVersion(RtlVersionRecord& record)
{
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return false;
    auto getVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    record = RtlVersionRecord{};
    record.size = sizeof(record);
    const bool ok = getVersion && getVersion(&record) >= 0;
    FreeLibrary(ntdll);
    return ok;
}
}  // namespace

std::shared_ptr<GoogleAnalytics4>& SettingsUsageSender()
{
    static std::shared_ptr<GoogleAnalytics4> sender;
    return sender;
}

std::vector<std::pair<std::string, std::string>> BuildUsageProperties(const UsageEnvironment& environment)
{
    std::vector<std::pair<std::string, std::string>> properties;
    properties.emplace_back("language", environment.language);
    if (environment.osVersion)
        properties.emplace_back("os_version", *environment.osVersion);
    properties.emplace_back("screen_count", FormatString("%u", static_cast<unsigned>(environment.monitors.size())));
    for (std::size_t i = 0; i < environment.monitors.size(); ++i)
    {
        const RECT& rect = environment.monitors[i];
        const std::string name = i == 0 ? "screen_size" : FormatString("screen_size%i", static_cast<int>(i + 1));
        properties.emplace_back(name, FormatString("%ix%i", static_cast<int>(rect.right - rect.left),
                                                   static_cast<int>(rect.bottom - rect.top)));
    }
    if (environment.country)
        properties.emplace_back("country", *environment.country);
    if (environment.osLanguage)
        properties.emplace_back("os_language", *environment.osLanguage);
    return properties;
}

std::optional<std::string> ReadOsVersionText()
{
    RtlVersionRecord record{};
    if (!QueryRtlVersion(record))
        return std::nullopt;
    return FormatString("%i.%i.%i", static_cast<int>(record.majorVersion), static_cast<int>(record.minorVersion),
                        static_cast<int>(record.buildNumber));
}

std::optional<std::string> ReadCountryCode()
{
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    const int size = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (size <= 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (GetGeoInfoA(nation, GEO_ISO2, text.data(), size, 0) <= 0)
        return std::nullopt;
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

std::optional<std::string> ReadOsLanguage()
{
    const LANGID language = GetUserDefaultUILanguage();
    if (language == LOCALE_CUSTOM_UI_DEFAULT)
        return std::nullopt;
    const int size = GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, text.data(), size) <= 0)
        return std::nullopt;
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

bool GetOsVersionInfo(OSVERSIONINFOEXA& info)
{
    RtlVersionRecord record{};
    if (!QueryRtlVersion(record))
        return false;
    info = OSVERSIONINFOEXA{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = record.majorVersion;
    info.dwMinorVersion = record.minorVersion;
    info.dwBuildNumber = record.buildNumber;
    info.dwPlatformId = record.platformId;
    for (std::size_t i = 0; i + 1 < sizeof(info.szCSDVersion) && record.servicePack[i]; ++i)
        info.szCSDVersion[i] = static_cast<CHAR>(record.servicePack[i] & 0xFF);
    return true;
}

std::string CreateGuidText()
{
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid)))
        return std::string();
    return FormatString("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(guid.Data1),
                        guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                        guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

void CSettingsDlg::StartUsageReport()
{
    if (IsAnalyticsDisabled())
        return;
    const auto [clientId, newId] = GetClientGuid();
    if (clientId.empty())
        return;
    SettingsUsageSender() = std::make_shared<GoogleAnalytics4>(IncrementSessionCount(), newId, clientId);
    GoogleAnalytics4& sender = *SettingsUsageSender();
    sender.SetAppName(kUsageApplicationName);
    sender.SetAppVersion(kUsageVersionText);
    sender.SetScreenResolution(FormatString("%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
                                            static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN))));
    UsageEnvironment environment;
    environment.language = GetUiLanguage();
    sender.SetUserLanguage(environment.language);
    environment.osVersion = ReadOsVersionText();
    for (UINT i = 0; i < Displays().monitorCount; ++i)
        environment.monitors.push_back(Displays().monitors[i].rect);
    environment.country = ReadCountryCode();
    environment.osLanguage = ReadOsLanguage();
    for (const auto& [name, value] : BuildUsageProperties(environment))
        sender.SetUserProperty(name, value);
    sender.SendScreenView(FormatString("%s/%s", kUsageApplicationName, "Settings"));
}
