// The settings dialog's store: the settings tree with its defaults, loaded
// from and saved to the registry key the renderer reads.
#include "Dialogs/SettingsDlg.h"

#include "SettingsRegistry.h"
#include "SettingsSystem.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"

namespace
{
struct DefaultSetting
{
    const char* name;
    int value;
};

// The renderer's defaults (the shell's and the clock's), so that a first OK
// writes what the renderer would have used anyway.
constexpr DefaultSetting kDefaults[] = {
    {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},         {"ShowFPS", 0},
    {"GammaControl", 50},          {"DisableOnMouseActivate", 1},   {"SoundsVolumePercentage", 100},
    {"MusicVolumePercentage", 50}, {"DisableSound", 0},             {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},           {"DisableMonitorSleep", 0},
    {"HighQualityTextures", 1},    {"UseDesktopRes", 1},            {"TickingVolumePercentage", 100},
    {"ChimesVolumePercentage", 100}, {"DisableTicking", 0},         {"DisableChimes", 0},
};
}

void CSettingsDlg::LoadDialogSettings()
{
    if (IDirect3D9* direct3D = SettingsSystem().CreateDirect3D())
    {
        direct3D->GetAdapterIdentifier(0, 0, &m_displays->adapters[0].identifier);
        direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_displays->adapter0Caps);
        direct3D->Release();
    }
    SetDefaultSettings();
    const SettingsRegistryLocation& where = SettingsRegistry();
    m_settings.LoadFromRegistry(where.machineHive, where.settingsKey);
}

void CSettingsDlg::SetDefaultSettings()
{
    for (const DefaultSetting& setting : kDefaults)
        WriteSetting(setting.name, setting.value);
}

LRESULT CSettingsDlg::SaveSettings()
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    if (!m_settings.SaveToRegistry(where.machineHive, where.settingsKey))
        SettingsSystem().ShowOwnedMessageBox(m_hWnd,
                                             TranslateString("Error writing to the system registry. Please NOTE: You "
                                                             "need to have sufficient administrative rights to run "
                                                             "this program successfully."),
                                             TranslateString("Error!"), MB_ICONERROR);
    return 0;
}

int CSettingsDlg::ReadSetting(const char* name)
{
    return m_settings.GetValue(name).GetInt();
}

void CSettingsDlg::WriteSetting(const char* name, int value)
{
    m_settings.GetValue(name) = NodeValue(value);
}

int CSettingsDlg::ReadMonitorSetting(const char* name, int monitor)
{
    return m_settings.GetValueOr(FormatString("%s%i", name, monitor), name).GetInt();
}

void CSettingsDlg::WriteMonitorSetting(const char* name, int monitor, int value)
{
    if (monitor < 1)
        WriteSetting(name, value);
    else
        WriteSetting(FormatString("%s%i", name, monitor).c_str(), value);
}
