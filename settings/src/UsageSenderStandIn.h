#pragma once

#include <string>
#include <utility>

#include "SettingsRegistry.h"
#include "Utils/Registry.h"

// Stand-in for the usage-statistics sender and its registry identity until
// the crash-report and statistics subsystem provides them: the interface the
// settings program uses. It creates no client id, so no sender is ever made
// and nothing is sent.
namespace SettingsStandIn
{
class GoogleAnalytics4
{
public:
    GoogleAnalytics4(int /*sessionCount*/, bool /*firstVisit*/, const std::string& /*clientId*/) {}
    virtual ~GoogleAnalytics4() = default;

    void SetAppName(const std::string&) {}
    void SetAppVersion(const std::string&) {}
    void SetScreenResolution(const std::string&) {}
    void SetUserLanguage(const std::string&) {}
    void SetUserProperty(const std::string&, const std::string&) {}
    void SendScreenView(const std::string&) {}
    void SendEvent(const std::string&) {}
};

// The switch is a text value "DisableAnalytics" of the vendor key, whatever
// it holds.
inline bool IsAnalyticsDisabled()
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    std::string value;
    return ReadRegistryString(where.machineHive, where.vendorKey.c_str(), "DisableAnalytics", value, true) == S_OK;
}

inline std::pair<std::string, bool> GetClientGuid()
{
    return {std::string(), false};
}

inline int IncrementSessionCount()
{
    return 0;
}
}  // namespace SettingsStandIn

using SettingsStandIn::GetClientGuid;
using SettingsStandIn::GoogleAnalytics4;
using SettingsStandIn::IncrementSessionCount;
using SettingsStandIn::IsAnalyticsDisabled;
