#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class GoogleAnalytics4;

// The user properties that describe the system to the usage statistics; the
// renderer and the settings program set the same ones.

// The name with every blank turned into '_'.
std::string UsageAppName(const std::string& name);
// The version, '.', and the build hash after its last '_' (the whole hash
// without one; nothing after the '.' when the hash is empty).
std::string UsageAppVersion(const std::string& version, const std::string& buildHash);

// "%i.%i.%i" of major, minor and build number; nothing when the system cannot
// say.
std::optional<std::string> OsVersionText();
// The two-letter ISO 3166 code of the user's nation.
std::optional<std::string> UserCountryCode();
// The ISO 639 name of the user's default interface language; nothing for the
// custom default (0x1400).
std::optional<std::string> UserInterfaceLanguage();
// The version from the registry: "major.minor", else "CurrentVersion", else
// "Unknown".
std::string GetWindowsVersionText();

// A monitor's size in pixels.
struct UsageScreenSize
{
    int width = 0;
    int height = 0;
};

// "os_version", "screen_count", "screen_size", "screen_size2"…, "country" and
// "os_language"; the ones the system cannot give are left out.
void SetSystemUserProperties(GoogleAnalytics4& sender, const std::vector<UsageScreenSize>& screens);
