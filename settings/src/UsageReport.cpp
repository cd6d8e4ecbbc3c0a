/*
 * Reports the opening of the settings dialog to the usage statistics and supplies the system
 * version and GUID helpers. StartUsageReport leaves early when statistics are off or no client id
 * exists; otherwise it creates the shared sender, fills in its properties and sends one screen
 * view last, so that they are set by then.
 */
#include "UsageReport.h"

#include <objbase.h>

#include <vector>

#include "Dialogs/SettingsDlg.h"
#include "Report/UsageIdentity.h"
#include "Report/UsageProperties.h"
#include "SettingsRegistry.h"
#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/Log.h"

const char kUsageVersionText[] = "1.4.20";

std::shared_ptr<GoogleAnalytics4>& SettingsUsageSender()
{
    static std::shared_ptr<GoogleAnalytics4> sender;
    return sender;
}

bool GetOsVersionInfo(OSVERSIONINFOEXA& info)
{
    const auto getVersion = DynamicCalls::RtlGetVersion();
    if (!getVersion)
        return false;
    OSVERSIONINFOEXW version{};
    // The size must be set before the call; it asks RtlGetVersion for the extended record.
    version.dwOSVersionInfoSize = sizeof(version);
    if (getVersion(&version) != 0)
        return false;
    // Clearing first leaves the fields not copied below at zero and keeps the service-pack text
    // terminated, since the loop stops one short of the array's end.
    info = OSVERSIONINFOEXA{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = version.dwMajorVersion;
    info.dwMinorVersion = version.dwMinorVersion;
    info.dwBuildNumber = version.dwBuildNumber;
    info.dwPlatformId = version.dwPlatformId;
    // The service-pack name is plain ASCII: its low bytes are the text.
    for (std::size_t i = 0; i + 1 < sizeof(info.szCSDVersion) && version.szCSDVersion[i]; ++i)
        info.szCSDVersion[i] = static_cast<CHAR>(version.szCSDVersion[i] & 0xFF);
    return true;
}

std::string CreateGuidText()
{
    GUID guid{};
    return SUCCEEDED(CoCreateGuid(&guid)) ? FormatClientGuid(guid) : std::string();
}

void CSettingsDlg::StartUsageReport()
{
    if (IsAnalyticsDisabled())
        return;
    const ClientGuidResult client = GetClientGuid();
    if (client.id.empty())
        return;
    // The session count rises only here, after both checks, so a visit that is not reported does
    // not count.
    SettingsUsageSender() = std::make_shared<GoogleAnalytics4>(IncrementSessionCount(), client.isNew, client.id);
    GoogleAnalytics4& sender = *SettingsUsageSender();
    const std::string application = UsageAppName(kProductName);
    sender.SetAppName(application);
    sender.SetAppVersion(kUsageVersionText);
    sender.SetScreenResolution(FormatString("%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
                                            static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN))));
    const std::string language = GetUiLanguage();
    sender.SetUserLanguage(language);
    sender.SetUserProperty("language", language);
    std::vector<UsageScreenSize> screens;
    for (UINT i = 0; i < Displays().monitorCount; ++i)
    {
        // Sizes come from differences because a monitor left of the primary has negative
        // coordinates: left -1920 and right 0 give a width of 1920.
        const RECT& rect = Displays().monitors[i].rect;
        screens.push_back({static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)});
    }
    SetSystemUserProperties(sender, screens);
    sender.SendScreenView(FormatString("%s/%s", application.c_str(), "Settings"));
}
