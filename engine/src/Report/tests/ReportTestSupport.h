#pragma once

#include <windows.h>

#include <string>

#include "Report/ReportSettings.h"
#include "System/ScratchRegistryKey.h"

namespace ReportTest
{
// A scratch registry key that stands in for the shared report settings while
// it lives, so that tests never touch the machine's own identity.
class ScratchReportSettings
{
public:
    ScratchReportSettings()
    {
        m_location.hive = m_key.Hive();
        m_location.subkey = m_key.Path();
        SetReportRegistryLocation(&m_location);
    }
    ~ScratchReportSettings() { SetReportRegistryLocation(nullptr); }

    TestSupport::ScratchRegistryKey& Key() { return m_key; }
    bool Set(const char* name, const std::string& text) { return WriteReportSetting(name, text); }

private:
    TestSupport::ScratchRegistryKey m_key;
    ReportRegistryLocation m_location;
};
}
