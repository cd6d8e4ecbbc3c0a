/*
 * Borrows the user's desktop for the frames and gives it back afterwards. SaveDesktop has to come
 * before ApplyBackground or ApplyColorKey, since it records the values that RestoreDesktop puts
 * back, and RestoreDesktop refuses to work without that record. m_bApplied notes that something
 * was changed, and composition has a flag of its own, so the destructor undoes only what this
 * object did. Frames pass straight through to the active renderer.
 */
#include "D3DApplication/Wallpaper/RenderToDesktop.h"

#include "D3DApplication/Wallpaper/DesktopSystem.h"
#include "Utils/Registry.h"
#include "Utils/SystemFunctions.h"

namespace
{
const char kStyleValue[] = "WallpaperStyle";
// Stretched to the whole desktop.
const char kStretchedStyle[] = "2";

std::string BackgroundFilePath()
{
    char folder[MAX_PATH] = {};
    GetExecutableDirectory(folder, sizeof(folder));
    return std::string(folder) + "Background.bmp";
}

bool DeleteStyle()
{
    const WallpaperRegistryLocation& location = WallpaperRegistry();
    HKEY key = nullptr;
    if (RegOpenKeyExA(location.userHive, location.desktopKey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const bool deleted = RegDeleteValueA(key, kStyleValue) == ERROR_SUCCESS;
    RegCloseKey(key);
    return deleted;
}

void WriteStyle(const std::string& style)
{
    const WallpaperRegistryLocation& location = WallpaperRegistry();
    WriteRegistryString(location.userHive, location.desktopKey.c_str(), kStyleValue, style, false);
}
}  // namespace

RenderToDesktop::RenderToDesktop() : m_strBackgroundFile(BackgroundFilePath()) {}

RenderToDesktop::~RenderToDesktop()
{
    if (m_bApplied)
        RestoreDesktop();
    SwitchCompositionBackOn();
}

bool RenderToDesktop::ReadStyle(std::string& style)
{
    const WallpaperRegistryLocation& location = WallpaperRegistry();
    return ReadRegistryString(location.userHive, location.desktopKey.c_str(), kStyleValue, style, false) == S_OK;
}

HRESULT RenderToDesktop::SaveDesktop()
{
    CDesktopSystem& desktop = DesktopSystem();
    m_bSaved = false;
    m_savedColour = desktop.GetBackgroundColour();
    m_strSavedStyle.clear();
    // Tells a missing value from an empty one, so that RestoreDesktop can delete the value instead
    // of writing an empty string.
    m_bStyleSaved = ReadStyle(m_strSavedStyle);
    m_strSavedWallpaper = desktop.GetWallpaper();
    m_bSaved = true;
    return S_OK;
}

HRESULT RenderToDesktop::ApplyBackground()
{
    CDesktopSystem& desktop = DesktopSystem();
    // Set before the first change, so the destructor also undoes a change that stopped halfway.
    m_bApplied = true;
    // The style has to be in the registry first, because the system reads it when the wallpaper is
    // set.
    WriteStyle(kStretchedStyle);
    desktop.SetWallpaper(m_strBackgroundFile);
    desktop.RepaintDesktop();
    return S_OK;
}

HRESULT RenderToDesktop::ApplyColorKey()
{
    if (!m_bInitialized || !m_pRenderer || !m_pRenderer->IsInitialized())
        return E_FAIL;
    m_keyColour = kDesktopKeyColour;
    HRESULT hr = m_pRenderer->SetColorKey(m_keyColour);
    // The background takes the key colour only after the renderer has accepted the key; otherwise
    // the desktop would show the bare colour with no frames over it.
    if (hr == S_OK && m_bManageBackgroundColour)
    {
        m_bApplied = true;
        if (!DesktopSystem().SetBackgroundColour(m_keyColour))
            hr = E_FAIL;
    }
    return hr;
}

HRESULT RenderToDesktop::RestoreDesktop()
{
    if (!m_bSaved)
        return E_FAIL;
    CDesktopSystem& desktop = DesktopSystem();
    m_bApplied = false;
    std::string style;
    // Any other style means that somebody changed it in the meantime, and that choice is kept. A
    // wallpaper other than our background file is kept in the same way.
    const bool stretched = ReadStyle(style) && style == kStretchedStyle;
    if (stretched)
    {
        if (m_bStyleSaved)
            WriteStyle(m_strSavedStyle);
        else
            DeleteStyle();
    }
    const std::string current = desktop.GetWallpaper();
    if (lstrcmpiA(current.c_str(), m_strBackgroundFile.c_str()) == 0)
        desktop.SetWallpaper(m_strSavedWallpaper);
    else if (stretched)
        desktop.SetWallpaper(current);  // the system reads the style again
    // Only our own colour is put back: one the user picked meanwhile stays.
    if (m_bManageBackgroundColour && m_keyColour != 0 && desktop.GetBackgroundColour() == m_keyColour &&
        !desktop.SetBackgroundColour(m_savedColour))
        return E_FAIL;
    return S_OK;
}

bool RenderToDesktop::IsWallpaperStyleChanged()
{
    std::string style;
    // A value that is missing or cannot be read counts as changed, too.
    return !(ReadStyle(style) && style == kStretchedStyle);
}

void RenderToDesktop::SwitchCompositionOff()
{
    CDesktopSystem& desktop = DesktopSystem();
    // The flag is set only if composition was on and the switch worked, so a user who already had
    // it off does not get it turned on later.
    if (!m_bCompositionSwitchedOff && desktop.IsCompositionEnabled())
        m_bCompositionSwitchedOff = desktop.SwitchComposition(false);
}

void RenderToDesktop::SwitchCompositionBackOn()
{
    if (!m_bCompositionSwitchedOff)
        return;
    CDesktopSystem& desktop = DesktopSystem();
    if (!desktop.IsCompositionEnabled())
        desktop.SwitchComposition(true);
    m_bCompositionSwitchedOff = false;
}

void RenderToDesktop::SetActiveRenderer(std::unique_ptr<DesktopRenderer> renderer)
{
    m_pRenderer = std::move(renderer);
    // A null renderer is accepted and leaves the object uninitialised; Draw and ApplyColorKey then
    // return E_FAIL.
    m_bInitialized = m_pRenderer != nullptr;
    m_bManageBackgroundColour = true;
}

HRESULT RenderToDesktop::Draw(const DesktopFrame& frame)
{
    if (!m_bInitialized || !m_pRenderer)
        return E_FAIL;
    return m_pRenderer->Draw(frame);
}

void RenderToDesktop::ReleaseRenderers()
{
    m_pRenderer.reset();
    m_bInitialized = false;
}
