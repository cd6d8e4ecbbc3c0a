// The settings dialog's store: the settings tree with its defaults, loaded
// from the registry key the renderer reads, and the user's changes saved to
// it.
#include "Dialogs/SettingsDlg.h"

#include "SettingsRegistry.h"
#include "SettingsSystem.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

namespace
{
// A value name under the settings key, which is also its name in m_settings, with the number used
// while the registry holds none.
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
    // Without a Direct3D object the adapter data is left as it was and loading goes on. Only
    // adapter 0 is queried.
    if (IDirect3D9* direct3D = SettingsSystem().CreateDirect3D())
    {
        direct3D->GetAdapterIdentifier(0, 0, &m_displays->adapters[0].identifier);
        direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_displays->adapter0Caps);
        direct3D->Release();
    }
    // The defaults go in before the registry is read; after it, they would overwrite what the user
    // has stored.
    SetDefaultSettings();
    m_changed.clear();
    const SettingsRegistryLocation& where = SettingsRegistry();
    m_settings.LoadFromRegistry(where.machineHive, where.settingsKey);
    // Defaults the registry lacks count as changed, so SaveSettings writes them even if the user
    // touches nothing. With only ShowFPS stored, the other 17 names are marked.
    for (const DefaultSetting& setting : kDefaults)
    {
        if (!IsStored(setting.name))
            m_changed.insert(setting.name);
    }
}

void CSettingsDlg::SetDefaultSettings()
{
    for (const DefaultSetting& setting : kDefaults)
        SetSetting(setting.name, setting.value);
}

bool CSettingsDlg::IsStored(const char* name)
{
    // Asks the registry, not m_settings, because the tree already holds a default for each name
    // and cannot tell the two apart. A read that fails for another reason also counts as not
    // stored.
    const SettingsRegistryLocation& where = SettingsRegistry();
    RegistryValue value;
    return ReadRegistryValue(where.machineHive, where.settingsKey.c_str(), name, value, true) == S_OK;
}

LRESULT CSettingsDlg::SaveSettings()
{
    // Nothing is marked, so the registry isn't touched and no error box can appear.
    if (m_changed.empty())
        return 0;
    // Every setting the dialog edits is a whole number.
    Node changes;
    // A separate tree takes just the marked names, so values that were loaded but not changed are
    // not written back.
    for (const std::string& name : m_changed)
        changes.GetValue(name) = NodeValue(m_settings.GetValue(name).GetInt());
    const SettingsRegistryLocation& where = SettingsRegistry();
    if (!changes.SaveToRegistry(where.machineHive, where.settingsKey))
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

// Marks the name for SaveSettings even when the value is the same as before. SetSetting alone
// leaves no mark, which is why the defaults go through it.
void CSettingsDlg::WriteSetting(const char* name, int value)
{
    SetSetting(name, value);
    m_changed.insert(name);
}

void CSettingsDlg::SetSetting(const char* name, int value)
{
    m_settings.GetValue(name) = NodeValue(value);
}

// Looks for the monitor's own value first, such as MonitorAspectRatio2 for monitor 2, and falls
// back to the plain name.
int CSettingsDlg::ReadMonitorSetting(const char* name, int monitor)
{
    return m_settings.GetValueOr(FormatString("%s%i", name, monitor), name).GetInt();
}

// Monitor 0 writes the plain name, the one ReadMonitorSetting falls back to, so its value also
// serves monitors without their own.
void CSettingsDlg::WriteMonitorSetting(const char* name, int monitor, int value)
{
    if (monitor < 1)
        WriteSetting(name, value);
    else
        WriteSetting(FormatString("%s%i", name, monitor).c_str(), value);
}
