#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UsageSenderStandIn.h"

// The anonymous visit of the settings page that the settings program reports
// each time its dialog opens, unless usage statistics are switched off.

extern const char kUsageApplicationName[];
extern const char kUsageVersionText[];

// The settings program's sender: empty until the report starts, then kept
// for the rest of the process so that the dialog can report button events;
// released at exit.
std::shared_ptr<GoogleAnalytics4>& SettingsUsageSender();

// What the report tells about the machine; a property the system cannot give
// is left out.
struct UsageEnvironment
{
    std::string language;
    std::optional<std::string> osVersion;
    // The monitors' rectangles in list order.
    std::vector<RECT> monitors;
    std::optional<std::string> country;
    std::optional<std::string> osLanguage;
};

// The user properties in the order they are set: "language", "os_version",
// "screen_count", "screen_size", "screen_size2", ..., "country",
// "os_language".
std::vector<std::pair<std::string, std::string>> BuildUsageProperties(const UsageEnvironment& environment);

// The running system's version as "major.minor.build" from ntdll's
// RtlGetVersion (which, unlike GetVersionEx, does not lie to programs without
// a compatibility manifest).
std::optional<std::string> ReadOsVersionText();
// The user's country (ISO 3166 two letters) and interface language (ISO 639).
std::optional<std::string> ReadCountryCode();
std::optional<std::string> ReadOsLanguage();

// The version record filled from RtlGetVersion; false without it.
bool GetOsVersionInfo(OSVERSIONINFOEXA& info);
// A fresh GUID in the client-id form, upper case without braces.
std::string CreateGuidText();
