#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// Monitor names as people know them ("DELL U2415"), from the EDID data WMI
// keeps for every monitor (WmiMonitorID). A display device and its WMI entry
// are matched by the monitor's hardware id inside their device paths.

// The second backslash-separated component of a device path: the key of
// MONITOR\ABC1234\{class}\0001 and of DISPLAY\ABC1234\5&2a&0&UID0_0 is
// ABC1234. Empty when the path has no backslash.
std::wstring GetDeviceIdKey(const std::wstring& devicePath);

// What one WmiMonitorID instance says; a property WMI gave as null is empty.
struct MonitorIdRecord
{
    std::wstring instanceName;
    std::optional<long> nameLength;
    // One character per element, in its low byte.
    std::optional<std::vector<long>> friendlyName;
};

// The name of the last record whose instance key equals the key exactly and
// that carries a name: its first nameLength characters (at most 64), ending
// early at a zero. Empty when no such record exists.
std::string MatchMonitorFriendlyName(const std::vector<MonitorIdRecord>& records, const std::wstring& key);

// The name WMI knows for a monitor display device (its DeviceID is the
// device path); empty when WMI is missing, fails or has no name.
std::string GetMonitorFriendlyNames(const DISPLAY_DEVICEA& monitor);
