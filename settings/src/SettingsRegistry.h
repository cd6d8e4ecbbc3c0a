#pragma once

#include <windows.h>

#include <string>

// Where the settings program finds what it shares with the renderer and the
// installer in the registry. The program always uses the real places; a test
// installs a location of its own (SetSettingsRegistry) under a scratch key,
// so that no test reads or changes the machine's settings.
struct SettingsRegistryLocation
{
    // The settings tree, the install folder, the playlist and the language.
    HKEY machineHive = HKEY_LOCAL_MACHINE;
    std::string vendorKey = "Software\\Quorvatek";
    std::string settingsKey = "Software\\Quorvatek\\Gallowmere";
    std::string uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Gallowmere_is1";
    std::string wallpaperUninstallKey =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Gallowmere and Animated Wallpaper_is1";
    // The autostart value.
    HKEY userHive = HKEY_CURRENT_USER;
    std::string runKey;
};

const SettingsRegistryLocation& SettingsRegistry();
// Installs a replacement (not owned); null puts the real places back. Gives
// the replacement installed before, so that it can be put back.
const SettingsRegistryLocation* SetSettingsRegistry(const SettingsRegistryLocation* location);

// The product name: the settings key's last part, the name Windows lists.
extern const char kProductName[];

// The interface language: the raw value "Language" compared exactly, "3: de",
// "3: fr" and "3: ru" give "de", "fr" and "ru", anything else "en" (the
// renderer's rule).
std::string GetUiLanguage();

// A REG_SZ value of the settings key (64-bit view on 64-bit Windows); empty
// when it cannot be read.
std::string ReadSettingsValue(const char* valueName);
HRESULT WriteSettingsValue(const char* valueName, const std::string& text);

// "AppPath" of the settings key, else "InstallLocation" of the installer's
// uninstall key, both in the 64-bit view; empty when neither is set.
std::string ReadInstallFolder();

// The autostart value, empty when it cannot be read; writing never deletes it.
std::string ReadAutostartValue();
HRESULT WriteAutostartValue(const std::string& command);
