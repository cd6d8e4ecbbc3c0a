#include "D3DApplication/UsageStatisticsStandIn.h"

#include <windows.h>

#include <memory>
#include <string>

#include "D3DApplication/d3dapp.h"
#include "Utils/Registry.h"

bool IsAnalyticsDisabled()
{
    // The 64-bit view, where the settings program writes the switch, also
    // from a 32-bit build on 64-bit Windows.
    std::string value;
    return ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvatek", "DisableAnalytics", value, true) == S_OK;
}

void CD3DApplication::InitAnalytics()
{
    m_pAnalytics = std::make_shared<GoogleAnalytics4>();
    m_strPageName = GetApplicationName() + (m_bWallpaperMode ? "/Wallpaper" : "/Screensaver");
    m_pAnalytics->SendScreenView(m_strPageName);
}
