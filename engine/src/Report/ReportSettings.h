#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

// The raw registry values both programs share for usage statistics and crash
// reports: the anonymous identity, the statistics switch and the addresses
// the deployment gives. They live as REG_SZ texts under HKEY_LOCAL_MACHINE
// "Software\Quorvatek", read and written through the 64-bit view so that a
// 32-bit program on 64-bit Windows sees what the other program wrote.
//
// No address is built into the programs: without a configured endpoint no
// statistics leave the process and a crash report is kept as a file.
namespace ReportSetting
{
// Usage statistics. The switch is on when the value exists, of any type.
inline constexpr const char* kDisableAnalytics = "DisableAnalytics";
inline constexpr const char* kClientGuid = "ClientGuid";
inline constexpr const char* kSessionCount = "SessionCount";
// "https://host", "https://host:port" or "http://host:port" of the collection
// service; requests go to its "/g/collect".
inline constexpr const char* kAnalyticsEndpoint = "AnalyticsEndpoint";
// The measurement id every query carries ("tid").
inline constexpr const char* kAnalyticsMeasurementId = "AnalyticsMeasurementId";
// Scheme and host of the web site the "Origin" header names; no header
// without it.
inline constexpr const char* kAnalyticsOrigin = "AnalyticsOrigin";

// Crash report mail.
// "host" or "host:port" (port 25 when none is given).
inline constexpr const char* kCrashReportMailServer = "CrashReportMailServer";
// The support mailbox that receives the reports.
inline constexpr const char* kCrashReportRecipient = "CrashReportRecipient";
// The domain after the at sign of the sender address.
inline constexpr const char* kCrashReportSenderDomain = "CrashReportSenderDomain";
// "plain" submits without TLS; anything else (or nothing) uses TLS whenever
// the server offers it.
inline constexpr const char* kCrashReportMailSecurity = "CrashReportMailSecurity";
}

// Where the values are kept. Tests point it at a scratch key of their own.
struct ReportRegistryLocation
{
    HKEY hive = HKEY_LOCAL_MACHINE;
    std::string subkey = "Software\\Quorvatek";
};

// The location in use: the one installed, else HKEY_LOCAL_MACHINE
// "Software\Quorvatek".
const ReportRegistryLocation& GetReportRegistryLocation();
// Installs another location (copied); null puts the standard one back.
void SetReportRegistryLocation(const ReportRegistryLocation* location);

// The text of a REG_SZ value; nothing when it is missing or of another type.
std::optional<std::string> ReadReportSetting(const char* name);
// Writes a REG_SZ value (creating the key); false when it cannot.
bool WriteReportSetting(const char* name, const std::string& text);

// "host" or "host:port" (port 1 to 65535) into its parts; the port stays as
// given when the text has none. False for an empty host, a bad port or a host
// holding characters that would change what a URL or a command means.
bool ParseHostAndPort(const std::string& text, std::string& host, uint16_t& port);
