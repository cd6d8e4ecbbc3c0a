#include "Report/ReportSettings.h"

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
