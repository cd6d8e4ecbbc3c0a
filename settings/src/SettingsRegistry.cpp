/*
 * Reads and writes the program's registry values through one replaceable description of hives and
 * keys. Each accessor asks SettingsRegistry() for the current location when called, so a
 * replacement takes effect at the next access. Reads turn failure into an empty string, while
 * writes hand their HRESULT back to the caller.
 */
#include "SettingsRegistry.h"

#include "Utils/Autostart.h"
#include "Utils/Registry.h"

const char kProductName[] = "Gallowmere";

namespace
{
// Null means the real places. The pointer is not owned, so a replacement must outlive its
// installation.
const SettingsRegistryLocation* s_location = nullptr;

const SettingsRegistryLocation& RealLocation()
{
    // Built once, on first use. The run key is filled in here because the structure's default
    // leaves it empty.
    static const SettingsRegistryLocation location = [] {
        SettingsRegistryLocation real;
        real.runKey = kAutostartRunKey;
        return real;
    }();
    return location;
}

std::string ReadText(HKEY hive, const std::string& key, const char* valueName)
{
    std::string text;
    // The final true selects the 64-bit view, as in the writes below, so both reach the same key.
    if (ReadRegistryString(hive, key.c_str(), valueName, text, true) != S_OK)
        text.clear();
    return text;
}
}

const SettingsRegistryLocation& SettingsRegistry()
{
    return s_location ? *s_location : RealLocation();
}

const SettingsRegistryLocation* SetSettingsRegistry(const SettingsRegistryLocation* location)
{
    // Returning the old pointer allows nesting: installing B over A returns A, and passing A back
    // restores it.
    const SettingsRegistryLocation* previous = s_location;
    s_location = location;
    return previous;
}

std::string GetUiLanguage()
{
    // The match covers the whole text, so "de" without the prefix gives "en", as does a missing
    // value.
    const std::string raw = ReadSettingsValue("Language");
    if (raw == "3: de")
        return "de";
    if (raw == "3: fr")
        return "fr";
    if (raw == "3: ru")
        return "ru";
    return "en";
}

std::string ReadSettingsValue(const char* valueName)
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    return ReadText(where.machineHive, where.settingsKey, valueName);
}

HRESULT WriteSettingsValue(const char* valueName, const std::string& text)
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    return WriteRegistryString(where.machineHive, where.settingsKey.c_str(), valueName, text, true);
}

std::string ReadInstallFolder()
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    std::string folder = ReadText(where.machineHive, where.settingsKey, "AppPath");
    if (folder.empty())
        folder = ReadText(where.machineHive, where.uninstallKey, "InstallLocation");
    return folder;
}

std::string ReadAutostartValue()
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    return ReadText(where.userHive, where.runKey, kAutostartValueName);
}

HRESULT WriteAutostartValue(const std::string& command)
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    return WriteRegistryString(where.userHive, where.runKey.c_str(), kAutostartValueName, command, true);
}
