// The clock application object: its names and settings, its hold on the
// scene, and the end of the renderer's run.
#include "ClockApp.h"

#include "ShadowObject.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

#include <utility>

CClockApp::CClockApp(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    m_strProductName = "Gallowmere";
    m_strScreensaverTitle = "Gallowmere";
    m_strWallpaperTitle = "Gallowmere Animated Wallpaper";
    m_strApplicationId = "clock";
    m_strVersion = "1.4";
    m_bWidescreenHotkeyOff = true;
    D3DXMatrixIdentity(&m_EscapementRest);
}

CClockApp::~CClockApp()
{
    ReleaseSceneBinding();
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

bool CClockApp::DeriveDisableSound()
{
    const bool silent = IntegerSetting("DisableTicking") != 0 && IntegerSetting("DisableChimes") != 0;
    m_Settings.GetValue("DisableSound") = NodeValue(silent ? 1 : 0);
    return !silent;
}

float CClockApp::TuningValue(const std::string& name)
{
    return *m_Tuning.GetValuePtr(name);
}

HRESULT CClockApp::DestroyDeviceObjects()
{
    ReleaseSceneBinding();
    return CScreensaverApp::DestroyDeviceObjects();
}

void CClockApp::ReleaseSceneBinding()
{
    // The scene's queue must not keep parts of shadow objects that go.
    for (const std::shared_ptr<CShadowObject>& shadow : m_ShadowObjects)
        if (m_pMainScene)
            m_pMainScene->GetRenderQueue().Remove(shadow.get());
    m_ShadowObjects.clear();
    m_Wheels.clear();
    m_Hands.clear();
    m_GlowDigits.clear();
    m_EscapementAnimated.clear();
    m_pEscapement = nullptr;
    // Taken out of the scene, they are the clock's. All leave the hierarchy
    // before any goes, so none is deleted twice (under a removed parent) or
    // read after its parent was deleted.
    for (Object* removed : m_RemovedObjects)
        if (Object* parent = removed->GetParent())
            parent->RemoveChild(removed);
    for (Object* removed : m_RemovedObjects)
        delete removed;
    m_RemovedObjects.clear();
}

void CClockApp::FinishRun()
{
    if (m_pd3dDevice && m_bResetAtTeardown)
        m_pd3dDevice->Reset(&m_d3dpp);
    if (m_hWnd)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
    }
    if (m_bAttachedToDesktop)
        ResetDesktopHost();
    LogPrintf(GetMainLog(), "Release m_pd3dDevice\n");
    if (m_pd3dDevice)
    {
        ReleaseAdditionalSwapChains();
        ReleaseDevice();
    }
    LogPrintf(GetMainLog(), "Release m_pD3D\n");
    if (m_pD3D)
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}
