/*
 * Gathers facts about the program and the system as short texts for usage statistics. The system
 * queries return nothing on failure, and SetSystemUserProperties then skips that property instead
 * of sending an empty one. GetWindowsVersionText stands apart: it reads the registry and falls
 * back to a fixed word.
 */
#include "Report/UsageProperties.h"

#include <cstdio>

#include "Report/GoogleAnalytics4.h"
#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/Registry.h"

std::string UsageAppName(const std::string& name)
{
    std::string text = name;
    for (char& c : text)
        if (c == ' ')
            c = '_';
    return text;
}

std::string UsageAppVersion(const std::string& version, const std::string& buildHash)
{
    // Version "2.1" with hash "main_ab3f" gives "2.1.ab3f".
    const std::size_t underscore = buildHash.rfind('_');
    return version + "." + (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1));
}

std::optional<std::string> OsVersionText()
{
    const auto getVersion = DynamicCalls::RtlGetVersion();
    if (!getVersion)
        return std::nullopt;
    OSVERSIONINFOEXW version{};
    // The size tells RtlGetVersion which version structure it is filling, so it must be set before
    // the call.
    version.dwOSVersionInfoSize = sizeof version;
    if (getVersion(&version) != 0)
        return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                  static_cast<int>(version.dwMinorVersion), static_cast<int>(version.dwBuildNumber));
    return std::string(text);
}

std::optional<std::string> UserCountryCode()
{
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    // The first call, with no buffer, only asks for the size needed; the second one fills the
    // text.
    const int size = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (size <= 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (GetGeoInfoA(nation, GEO_ISO2, text.data(), size, 0) <= 0)
        return std::nullopt;
    // The reported size includes the terminating NUL, which must not stay in the string: "DE"
    // comes back as 3 and is cut to 2.
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

std::optional<std::string> UserInterfaceLanguage()
{
    const LANGID language = GetUserDefaultUILanguage();
    if (language == 0x1400)
        return std::nullopt;
    // The locale functions take an LCID, so the language is paired with the default sort order.
    const LCID locale = MAKELCID(language, SORT_DEFAULT);
    const int size = GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, text.data(), size) <= 0)
        return std::nullopt;
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

std::string GetWindowsVersionText()
{
    const char* key = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    DWORD major = 0;
    DWORD minor = 0;
    // Asked first because Windows 10 and later leave "CurrentVersion" at 6.3. Both numbers must be
    // readable, or the older text is used.
    if (ReadRegistryDword(HKEY_LOCAL_MACHINE, key, "CurrentMajorVersionNumber", major, true) == S_OK &&
        ReadRegistryDword(HKEY_LOCAL_MACHINE, key, "CurrentMinorVersionNumber", minor, true) == S_OK)
        return std::to_string(major) + "." + std::to_string(minor);
    std::string version;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, key, "CurrentVersion", version, true) == S_OK)
        return version;
    return "Unknown";
}

void SetSystemUserProperties(GoogleAnalytics4& sender, const std::vector<UsageScreenSize>& screens)
{
    if (auto version = OsVersionText())
        sender.SetUserProperty("os_version", *version);
    sender.SetUserProperty("screen_count", std::to_string(screens.size()));
    for (std::size_t i = 0; i < screens.size(); ++i)
    {
        // The first screen has no number and the second gets 2, so two monitors give "screen_size"
        // and "screen_size2", with values such as "1920x1080". An empty list sends only a count of
        // 0.
        const std::string name = i == 0 ? "screen_size" : "screen_size" + std::to_string(i + 1);
        sender.SetUserProperty(name, std::to_string(screens[i].width) + "x" + std::to_string(screens[i].height));
    }
    if (auto country = UserCountryCode())
        sender.SetUserProperty("country", *country);
    if (auto language = UserInterfaceLanguage())
        sender.SetUserProperty("os_language", *language);
}
