#include "D3DApplication/UsageStatisticsStandIn.h"

#include <windows.h>

#include <memory>

#include "D3DApplication/d3dapp.h"

bool IsAnalyticsDisabled()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvatek", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, "DisableAnalytics", nullptr, &type, nullptr, nullptr);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ;
}

void CD3DApplication::InitAnalytics()
{
    m_pAnalytics = std::make_shared<GoogleAnalytics4>();
    m_strPageName = GetApplicationName() + (m_bWallpaperMode ? "/Wallpaper" : "/Screensaver");
    m_pAnalytics->SendScreenView(m_strPageName);
}
