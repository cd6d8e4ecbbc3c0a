#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "Report/GoogleAnalytics4.h"

// The anonymous visit of the settings page that the settings program reports
// each time its dialog opens, unless usage statistics are switched off. The
// identity, the switch and the endpoint are the renderer's (Report).

extern const char kUsageVersionText[];

// The settings program's sender: empty until the report starts, then kept
// for the rest of the process so that the dialog can report button events;
// released at exit.
std::shared_ptr<GoogleAnalytics4>& SettingsUsageSender();

// The version record filled from ntdll's RtlGetVersion (which, unlike
// GetVersionEx, does not lie to programs without a compatibility manifest);
// false without it.
bool GetOsVersionInfo(OSVERSIONINFOEXA& info);
// A fresh GUID in the client-id form, upper case without braces; empty when
// none can be made.
std::string CreateGuidText();
