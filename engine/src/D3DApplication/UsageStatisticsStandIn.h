#pragma once

#include <string>

// Stand-in for the usage-statistics sender until the crash-report and
// statistics subsystem exists: the interface the frame uses, sending nothing.
class GoogleAnalytics4
{
public:
    virtual ~GoogleAnalytics4() = default;

    virtual void SendScreenView(const std::string& /*pageName*/) {}
    virtual void SendEvent(const std::string& /*eventName*/) {}
};

// True when the text value "DisableAnalytics" exists under
// HKEY_LOCAL_MACHINE\Software\Quorvatek, whatever it holds.
bool IsAnalyticsDisabled();
