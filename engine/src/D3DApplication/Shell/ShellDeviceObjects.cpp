// The device-lifetime operations: the one-time set-up when the device exists
// (tuning bindings, viewports and letterbox, widescreen emulation, font,
// gamma, texture quality, default states, hotkeys, frame-rate cap, loading),
// the restore after a reset, and the teardown.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "D3DApplication/D3DAppSystem.h"
#include "Effects/Loading/EffectManager.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/RenderToTexture.h"
#include "Graphics/Images/TextureLoading.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Overlays/ObjectInformation.h"
#include "Graphics/Overlays/TuningConsole.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Mesh.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

namespace
{
constexpr float kWidestTarget = 3.5555556f;  // 32/9
// Just under 16:10, so a 1280x1024 desktop (1.25) counts as narrow while a 1920x1200 one (1.6)
// does not.
constexpr float kWidescreenDesktopLimit = 1.59f;
// Slightly below 1.6, so that the 1.6f of a 16:10 monitor still passes a strict greater-than test.
constexpr float kWideMonitorLimit = 1.5999991f;
}  // namespace

// Fits a picture of targetAspect into the full viewport, centred, for a monitor whose physical
// shape may differ from its pixel grid. Only one dimension shrinks. The caller must pass a
// non-zero width and height, since both are divided by.
D3DVIEWPORT9 LetterboxViewport(const D3DVIEWPORT9& full, float targetAspect, float monitorAspect)
{
    D3DVIEWPORT9 box = full;
    const float width = static_cast<float>(full.Width);
    const float height = static_cast<float>(full.Height);
    // The width-to-height shape of one pixel: 1920x1080 shown on a 1.25 monitor gives 1.25 *
    // 0.5625 = 0.703, so pixels are narrower than they are tall.
    const float k = monitorAspect * (height / width);
    if (targetAspect > monitorAspect)
    {
        // With that 0.703 and a target of 1.7777778 the height is 759 of 1080, and the bar above
        // is (1080 - 759) / 2, cut to 160 lines.
        box.Height = static_cast<DWORD>(width / targetAspect * k);
        box.Y = full.Y + static_cast<DWORD>((height - static_cast<float>(box.Height)) * 0.5f);
    }
    else
    {
        // The target is no wider than the monitor, so bars go left and right: 1920x1080 on a
        // 2.3333333 monitor with target 1.7777778 has k = 1.3125, width 1462 and X offset 229.
        box.Width = static_cast<DWORD>(height * targetAspect / k);
        box.X = full.X + static_cast<DWORD>((width - static_cast<float>(box.Width)) * 0.5f);
    }
    return box;
}

int GammaEntry(WORD entry, double factor)
{
    // Darkening scales linearly. Brightening uses a power curve instead, because scaling by 1.5
    // would push 65535 past the WORD range; the curve keeps 0 and 65535 fixed and lifts the
    // middle, 32768 to about 41285.
    if (factor <= 1.0)
        return static_cast<int>(entry * factor);
    return static_cast<int>(65535.0 * std::pow(entry / 65535.0, 1.0 / factor));
}

float CustomFrameRateCap(long long value)
{
    // 0 means that no usable cap was asked for; ApplyCustomFrameRateCap then takes the default.
    if (value < 1)
        return 0.0f;
    return static_cast<float>(value < kMaxCustomFrameRate ? value : kMaxCustomFrameRate);
}

void SetCameraAspectVisitor(Object* node, float aspect)
{
    // The type test is what makes the static_cast valid, as nodes of other types can reach this
    // visitor too.
    if (node && node->GetType() == ObjectTypeCamera)
        static_cast<Camera*>(node)->SetAspectRatio(aspect);
}

void ClearAmbientOverrideVisitor(Object* node)
{
    if (node && node->GetType() == ObjectTypeGeometry)
        static_cast<GeomObject*>(node)->ClearAmbient();
}

void CScreensaverApp::SetSceneCameraAspect(float aspect)
{
    // Before LoadScene and after DestroyDeviceObjects there is no scene, and the call does
    // nothing.
    if (m_pMainScene)
        m_pMainScene->ForEachObject(".*", [aspect](Object* node) { SetCameraAspectVisitor(node, aspect); });
}

float CScreensaverApp::GetMonitorAspectRatio()
{
    switch (IntegerSetting("MonitorAspectRatio"))
    {
    case 0:
        return 1.25f;
    case 1:
        return 1.3333334f;
    case 2:
        return 1.7777778f;
    case 3:
        return 1.6f;
    case 4:
    {
        // The desktop's own shape decides here. An adapter index out of range falls back to the
        // first adapter, and a mode without a height keeps the current aspect instead of dividing
        // by zero.
        const D3DDISPLAYMODE& desktop = m_Adapters[m_dwAdapter < m_dwNumAdapters ? m_dwAdapter : 0].desktopMode;
        if (desktop.Height == 0)
            return m_fMonitorAspect;
        return static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height);
    }
    case 5:
        return 2.3333333f;
    default:
        return m_fMonitorAspect;
    }
}

void CScreensaverApp::ModifyTextureSize(const std::string& /*textureName*/, UINT& width, UINT& height)
{
    // Any non-zero quality keeps the full size. Otherwise both sides are halved, so 1024x512
    // becomes 512x256, a quarter of the texels.
    if (m_iHighQualityTextures != 0)
        return;
    width >>= 1;
    height >>= 1;
}

// ---------------------------------------------------------------- set-up

HRESULT CScreensaverApp::InitDeviceObjects()
{
    CDebugInfo::Instance();
    BindTuningValues();
    SetUpViewports();
    ChooseWidescreenEmulation();
    SetUpOverlayFont();
    m_pStateManager = CRenderStateManager::Instance();
    ApplyGamma();
    ChooseTextureQuality();
    Map::SetTextureSizeModifier(this);
    // The same condition hides the cursor again on each WM_SETCURSOR in ScreensaverWindowProc.
    if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
        SetCursor(nullptr);
    SetDefaultStates();
    AddDefaultHotkeys();
    if (!m_pConsole)
        m_pConsole = std::make_unique<TuningOverlay::CConsole>(m_Tuning);
    ApplyCustomFrameRateCap();
    if (IsWallpaperShown())
        SetUpWallpaperObjects();

    if (m_bCaptureLoadingScreen)
    {
        auto capture = std::make_unique<CRenderToTexture>();
        // The target is handed over only when its creation succeeded; after a failure the member
        // is left as it was and loading goes on.
        if (SUCCEEDED(capture->Create(m_pd3dDevice, m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight)))
            m_pSplashRenderTarget = std::move(capture);
    }

    // While this is set, WindowProc puts off WM_CLOSE, so the device and the half-loaded scene are
    // not torn down under LoadScene.
    m_bLoading = true;
    LoadScene();
    if (m_bSoundWanted || m_bMusicWanted)
    {
        LogPrintf(GetMainLog(), "Sound initialization...\n");
        InitSounds();
        LogPrintf(GetMainLog(), "Sound initialization completed\n");
    }
    if (m_bWallpaperMode)
    {
        // The mute calls are toggles, so they run only after sound and music were initialised and
        // only for the kind that the wallpaper should not play.
        if (m_bSoundReady && !AreSoundsInWallpaper())
            ToggleSoundMute();
        if (m_pMusicPlayer && m_bMusicReady && !IsMusicInWallpaper())
            ToggleMusicMute();
    }
    // With the hotkey turned off the counter stays hidden even if the setting asks for it, as the
    // user could not switch it off again.
    m_iShowFPS = (!m_bFPSHotkeyOff && IntegerSetting("ShowFPS") != 0) ? 1 : 0;
    if (m_uLoadingCounter != m_uLoadingTotal)
        LogPrintf(GetMainLog(), "Loading index: %u of %u (diff. %i)\n", m_uLoadingCounter, m_uLoadingTotal,
                  static_cast<int>(m_uLoadingCounter - m_uLoadingTotal));
    DrawLoadingScreen(100000);
    m_bLoading = false;
    return S_OK;
}

void CScreensaverApp::BindTuningValues()
{
    // One callback takes all three values; the casts drop fractions, so 10.9 becomes 10.
    m_Tuning.BindValues("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                        [](float x, float y, float lineHeight) {
                            CDebugInfo::Instance()->SetConsoleLayout(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                                     static_cast<int32_t>(lineHeight));
                        });
    m_Tuning.BindValue("Debug.VectorsLength", [](float length) { SetDebugVectorLength(length); });
    // The timer speed has no effect in this program; the value stays bound
    // so the console shows it as in use.
    m_Tuning.BindValue("Debug.TimerSpeed", [](float) {});
    m_Tuning.GetValue("MultipassDepthBias", -0.00001f);
    m_Tuning.BindValue("MultipassDepthBias", [](float bias) { MaterialEffect::SetMultipassDepthBias(bias); });
}

void CScreensaverApp::SetUpViewports()
{
    m_pd3dDevice->GetViewport(&m_FullViewport);
    // Starting from the full viewport leaves a usable letterbox even when the height is zero and
    // the aspect cannot be computed.
    m_LetterboxViewport = m_FullViewport;
    if (m_FullViewport.Height == 0)
        return;
    const float pixelAspect = static_cast<float>(m_FullViewport.Width) / static_cast<float>(m_FullViewport.Height);
    // A 5760x1080 surface (5.33) is limited to 32/9 and flagged as wide, whereas 3840x1080 is
    // exactly 32/9 and is not. Below the limit the target aspect keeps its earlier value.
    if (pixelAspect > kWidestTarget)
    {
        m_fTargetAspect = kWidestTarget;
        m_bWideTarget = true;
    }
    m_LetterboxViewport = LetterboxViewport(m_FullViewport, m_fTargetAspect, GetMonitorAspectRatio());
}

// Decides whether the picture is drawn for the target aspect instead of the monitor's. Needs
// SetUpViewports first, for m_bWideTarget and m_fTargetAspect.
void CScreensaverApp::ChooseWidescreenEmulation()
{
    m_bWidescreenEmulation = false;
    if (!m_bWallpaperMode && IntegerSetting("WidescreenMode") != 0)
    {
        const bool hasAspect = m_Settings.HasValue("MonitorAspectRatio", NodeValue::TypeInt);
        const int aspect = IntegerSetting("MonitorAspectRatio");
        // A missing setting counts as a narrow monitor, like the 5:4 and 4:3 choices.
        if (!hasAspect || aspect == 0 || aspect == 1)
        {
            m_bWidescreenEmulation = true;
        }
        else if (aspect == 4)
        {
            // A negative setting becomes a huge unsigned number, so the range test sends it to
            // adapter 0 as well.
            const UINT adapter = static_cast<UINT>(IntegerSetting("CurMonitor"));
            const D3DDISPLAYMODE& desktop = m_Adapters[adapter < m_dwNumAdapters ? adapter : 0].desktopMode;
            if (desktop.Height != 0 &&
                static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height) < kWidescreenDesktopLimit)
                m_bWidescreenEmulation = true;
        }
    }
    // Read before m_fMonitorAspect is overwritten, because GetMonitorAspectRatio can return that
    // very member.
    const float monitorAspect = GetMonitorAspectRatio();
    m_fMonitorAspect = (m_bWidescreenEmulation || m_bWideTarget) ? m_fTargetAspect : monitorAspect;
    if (monitorAspect > kWideMonitorLimit)
        m_bWidescreenHotkeyOff = true;
}

void CScreensaverApp::ApplyGamma()
{
    const int gamma = IntegerSetting("GammaControl");
    // Maps the setting 0 to 100 onto factors 0.5 to 1.5. At 50 the factor is 1 and the ramp is
    // left untouched.
    m_fGammaFactor = static_cast<float>(gamma) / 100.0f + 0.5f;
    if (gamma != 50)
        D3DAppSystem().SetGammaRamp(m_pd3dDevice, &GammaEntry, m_fGammaFactor);
}

void CScreensaverApp::ChooseTextureQuality()
{
    // A stored GraphicsQuality takes precedence, with 2 and up meaning full-size textures;
    // HighQualityTextures counts only without it. ModifyTextureSize reads the result.
    if (m_Settings.HasValue("GraphicsQuality", NodeValue::TypeInt))
        m_iHighQualityTextures = IntegerSetting("GraphicsQuality") >= 2 ? 1 : 0;
    else
        m_iHighQualityTextures = IntegerSetting("HighQualityTextures");
}

void CScreensaverApp::ApplyCustomFrameRateCap()
{
    // Saved before any change, so this must run while m_fFrameRateCap still holds the frame's own
    // cap; a setting of 0 returns to it.
    m_fDefaultFrameRateCap = m_fFrameRateCap;
    if (m_bWallpaperMode)
        return;
    // Without the value the frame's cap stays; a value that is there but is
    // no number restores the default, as 0 does.
    const ShellRegistryLocation& location = ShellRegistry();
    RegistryValue present;
    if (ReadRegistryValue(location.hive, location.companyKey.c_str(), "CustomFPSLimit", present, true) != S_OK)
        return;
    const long long asked = ReadCompanyNumber("CustomFPSLimit").value_or(0);
    if (asked > kMaxCustomFrameRate)
        LogPrintf(GetMainLog(), "Setting CustomFPSLimit %lld is above %lld frames per second: %lld is used\n", asked,
                  kMaxCustomFrameRate, kMaxCustomFrameRate);
    const float cap = CustomFrameRateCap(asked);
    m_fFrameRateCap = cap > 0.0f ? cap : m_fDefaultFrameRateCap;
    LogPrintf(GetMainLog(), "Frame rate limit: %.1f\n", m_fFrameRateCap);
}

// ---------------------------------------------------------------- restore

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    if (CRenderStateManager::Instance()->ResetDevice(&m_d3dpp))
        D3DAppSystem().StartApplicationTimer();
    // A Direct3D 9 reset puts render and sampler states back to the device defaults, so the base
    // states have to be set again.
    SetDefaultStates();
    return S_OK;
}

// ---------------------------------------------------------------- teardown

HRESULT CScreensaverApp::DestroyDeviceObjects()
{
    // A run that ends without the shell's close (a close from another
    // program or the system, a failure) is silent from here on too.
    SilenceAtTheEnd();
    if (m_pMusicPlayer)
        StopMusic();
    LogFrameStatistics();
    SaveToggledSettings();

    LogPrintf(GetMainLog(), "Deleting resources...\n");
    DeleteSounds();
    LogPrintf(GetMainLog(), "Delete m_pMainScene\n");
    delete m_pMainScene;
    // Other methods test this pointer before they use the scene, so it must not keep the deleted
    // address.
    m_pMainScene = nullptr;
    LogPrintf(GetMainLog(), "Delete sounds\n");
    ReleaseSounds();
    LogPrintf(GetMainLog(), "Releasing DirectSound\n");
    ReleaseDirectSound();
    LogPrintf(GetMainLog(), "Releasing managers\n");
    ReleaseManagers();
    LogPrintf(GetMainLog(), "Deleting resources completed\n");

    // The user's desktop is back before another copy can take over: the next
    // copy keeps what it finds as the user's desktop.
    if (IsWallpaperShown())
        TearDownWallpaper();
    m_Instance.Release();
    CloseWallpaperWatch();
    return S_OK;
}

// Writes nothing when no summary is available, for instance to avoid reporting rates that were not
// measured.
void CScreensaverApp::LogFrameStatistics()
{
    const std::optional<CFrameRateStatistics::Summary> rates = GetFrameRates().Summarise();
    if (!rates)
        return;
    LogPrintf(GetMainLog(), "\n");
    LogPrintf(GetMainLog(), "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", rates->average, rates->lowest,
              rates->highest);
    LogPrintf(GetMainLog(), "\n");
}

void CScreensaverApp::SaveToggledSettings()
{
    const ShellRegistryLocation& location = ShellRegistry();
    const std::string key = SettingsKey();
    // Only what a hotkey changed is written. The widescreen flag is also derived from the monitor
    // at start-up, so saving it each time would overwrite the user's own choice.
    if (m_bShowFPSChanged)
        WriteRegistryString(location.hive, key.c_str(), "ShowFPS", FormatString("2: %u", m_iShowFPS ? 1u : 0u), true);
    if (m_bWidescreenChanged)
        WriteRegistryString(location.hive, key.c_str(), "WidescreenMode",
                            FormatString("2: %u", m_bWidescreenEmulation ? 1u : 0u), true);
}

void CScreensaverApp::ReleaseManagers()
{
    // The overlays hold fonts and buffers of the device that goes now.
    if (CObjectInformationOverlay::ExistingInstance())
        CObjectInformationOverlay::SetInstance(nullptr);
    // Nothing may size textures through this object once it is gone.
    if (Map::GetTextureSizeModifier() == this)
        Map::SetTextureSizeModifier(nullptr);
    CDebugInfo::SetInstance(nullptr);
    // The text was created with a pointer to m_OverlayFont, so it goes before the font is
    // released.
    if (m_pText)
        m_pText.reset();
    m_OverlayFont.Release();
    if (m_Loading.logo)
    {
        m_Loading.logo->Release();
        m_Loading.logo = nullptr;
    }
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    EffectManager::Release();
    // The process-wide textures of the materials belong to the device too.
    ClearCubeTextures();
    MaterialEffect::ReleaseNormalizationCubeMap();
    // Comes last, after the scene, overlays, buffers and effects; the manager object itself stays
    // and only lets go of its device objects.
    CRenderStateManager::Instance()->ReleaseDeviceObjects();
}
