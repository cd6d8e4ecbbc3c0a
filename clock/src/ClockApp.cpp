#include "ClockApp.h"

#include "Utils/Log.h"

#include <cmath>
#include <utility>

namespace
{
// The picture fades in during the first three seconds of the run.
constexpr double kFadeInSeconds = 3.0;
constexpr float kHalfPi = 1.5707964f;
}  // namespace

CClockApp::CClockApp(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    m_strProductName = "Gallowmere";
    m_strScreensaverTitle = "Gallowmere";
    m_strWallpaperTitle = "Gallowmere Animated Wallpaper";
    m_strApplicationId = "clock";
    m_strVersion = "1.4";
    m_bWidescreenHotkeyOff = true;
}

void CClockApp::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();
    static const std::pair<const char*, int> kDefaults[] = {
        {"HighQualityTextures", 1},      {"UseDesktopRes", 1}, {"TickingVolumePercentage", 100},
        {"ChimesVolumePercentage", 100}, {"DisableTicking", 0}, {"DisableChimes", 0},
        {"MusicVolumePercentage", 50},
    };
    for (const auto& [name, value] : kDefaults)
        m_Settings.GetValue(name) = NodeValue(value);
}

HRESULT CClockApp::LoadScene()
{
    // The pack is loaded with the loading screen as progress handler; the
    // clock's binding to its nodes follows with the clock's own motion.
    m_pMainScene = new Scene(m_pd3dDevice);
    m_uLoadingTotal = m_pMainScene->ParseSceneFile("Clock.SSS");
    LogPrintf(GetMainLog(), "Loading scene...\n");
    m_pMainScene->Load("Clock.SSS", this);
    LogPrintf(GetMainLog(), "Loading scene completed\n");
    return S_OK;
}

void CClockApp::RenderScene()
{
    if (m_pMainScene)
        m_pMainScene->Render();
}

HRESULT CClockApp::UpdateFrame()
{
    const double time = m_AppTimer.GetTime();
    if (time < kFadeInSeconds)
        m_fFadeLevel = std::sin(static_cast<float>(time / kFadeInSeconds) * kHalfPi);
    else
        m_fFadeLevel = 1.0f;
    return S_OK;
}
