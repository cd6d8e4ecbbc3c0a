/*
 * Sets up usage reporting for one run: it makes the sender, describes the program, the screens and
 * the system, then sends the start-up time and a first screen view. The properties are set before
 * anything is sent. The back buffer size and the frame timer are read on the way, so both must be
 * ready by then.
 */
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "Report/GoogleAnalytics4.h"
#include "Report/UsageIdentity.h"
#include "Report/UsageProperties.h"
#include "Utils/Timer.h"

// The renderer's usage statistics: the sender made once the device exists,
// the properties that describe this run, and the start-up timing.
void CD3DApplication::InitAnalytics()
{
    const std::string buildHash = GetBuildHash();
    const std::string appName = UsageAppName(GetApplicationName());
    const std::string version = GetVersionString();

    // Without a client id no sender is made, and the session count is not raised either.
    const ClientGuidResult client = GetClientGuid();
    if (client.id.empty())
        return;
    m_pAnalytics = std::make_shared<GoogleAnalytics4>(IncrementSessionCount(), client.isNew, client.id);

    m_pAnalytics->SetAppName(appName);
    m_pAnalytics->SetAppVersion(UsageAppVersion(version, buildHash));
    m_pAnalytics->SetScreenResolution(std::to_string(m_d3dpp.BackBufferWidth) + "x" +
                                      std::to_string(m_d3dpp.BackBufferHeight));
    m_pAnalytics->SetUserLanguage(GetLanguage());

    m_pAnalytics->SetUserProperty("language", GetLanguage());
    m_pAnalytics->SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
    std::vector<UsageScreenSize> screens;
    for (UINT i = 0; i < m_dwNumMonitors && i < m_Monitors.size(); ++i)
    {
        const RECT& rect = m_Monitors[i].rect;
        screens.push_back({static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)});
    }
    SetSystemUserProperties(*m_pAnalytics, screens);

    m_strAnalyticsPage = appName + (m_bWallpaperMode ? "/Wallpaper" : "/Screensaver");
    const double now = m_pFrameTimer->GetTime();
    // Seconds become whole milliseconds: 2.5 is sent as 2500.
    m_pAnalytics->SendTiming(static_cast<uint32_t>(static_cast<int64_t>(now * 1000.0)));
    m_pAnalytics->SendScreenView(m_strAnalyticsPage);
    m_fAnalyticsTime = static_cast<float>(now);
}
