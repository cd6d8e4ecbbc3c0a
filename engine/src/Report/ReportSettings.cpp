/*
 * Gives the reporting code its registry values from one switchable place and parses server
 * addresses. Reads and writes ask GetReportRegistryLocation anew on each call, so a newly
 * installed location takes effect at once.
 */
#include "Report/ReportSettings.h"

#include "Report/UsageIdentity.h"
#include "Utils/Registry.h"

namespace
{
std::optional<ReportRegistryLocation>& InstalledLocation()
{
    static std::optional<ReportRegistryLocation> location;
    return location;
}

const ReportRegistryLocation& StandardLocation()
{
    static const ReportRegistryLocation location;
    return location;
}
}

const ReportRegistryLocation& GetReportRegistryLocation()
{
    const auto& installed = InstalledLocation();
    // A reference to the installed location must not be kept across SetReportRegistryLocation,
    // which overwrites or destroys the object behind it.
    return installed ? *installed : StandardLocation();
}

void SetReportRegistryLocation(const ReportRegistryLocation* location)
{
    if (location)
        InstalledLocation() = *location;
    else
        InstalledLocation().reset();
}

std::optional<std::string> ReadReportSetting(const char* name)
{
    const ReportRegistryLocation& where = GetReportRegistryLocation();
    std::string text;
    if (ReadRegistryString(where.hive, where.subkey.c_str(), name, text, true) != S_OK)
        return std::nullopt;
    return text;
}

bool WriteReportSetting(const char* name, const std::string& text)
{
    const ReportRegistryLocation& where = GetReportRegistryLocation();
    return WriteRegistryString(where.hive, where.subkey.c_str(), name, text, true) == S_OK;
}

bool ParseHostAndPort(const std::string& text, std::string& host, uint16_t& port)
{
    std::string name = text;
    uint16_t number = port;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos)
    {
        name = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        // The limit of five digits keeps std::stoul from overflowing; 99999 still gets through and
        // fails the range check below.
        if (!IsDigitString(digits) || digits.size() > 5)
            return false;
        const unsigned long value = std::stoul(digits);
        if (value == 0 || value > 65535)
            return false;
        number = static_cast<uint16_t>(value);
    }
    if (name.empty() || name.find_first_of("/?#@ \t\r\n") != std::string::npos)
        return false;
    // Written only after every check has passed, so a false result leaves the caller's host and
    // port unchanged. "mail:2525" gives "mail" and 2525.
    host = name;
    port = number;
    return true;
}
