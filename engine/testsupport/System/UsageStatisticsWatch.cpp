/*
 * Compares the registry key's state before and after each test and fails the test on two changes
 * only: the switch disappearing or an identity value appearing. Read takes both snapshots and
 * looks at whether values exist, not at what they hold. OnTestStart leaves its snapshot in
 * m_before for OnTestEnd, so the two depend on googletest calling them in pairs.
 */
#include "System/UsageStatisticsWatch.h"

#include <windows.h>

#include <string>

namespace TestSupport
{
namespace
{
constexpr const char* kVendorKey = "Software\\Quorvatek";
constexpr const char* kSwitch = "DisableAnalytics";
constexpr const char* kIdentity[] = {"ClientGuid", "SessionCount"};

// The programs keep these values in the 64-bit view, whatever their own width.
HKEY OpenVendorKey()
{
    // Null covers a missing key as well as one that cannot be opened; callers take both as holding
    // no values. A key that is returned is the caller's to close.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool HasValue(HKEY key, const char* name)
{
    // With no buffers passed this asks only for existence, so a switch holding 0 still counts as
    // present.
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The names of the key's values, one a line.
std::string VendorValueNames()
{
    std::string names;
    HKEY key = OpenVendorKey();
    if (!key)
        return names;
    char name[256];
    for (DWORD index = 0;; ++index)
    {
        // Goes in as the buffer's size and comes back as the name's length, so it must be set
        // again for each value.
        DWORD length = sizeof(name);
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names += std::string(name, length) + "\n";
    }
    RegCloseKey(key);
    return names;
}
}  // namespace

CUsageStatisticsWatch::State CUsageStatisticsWatch::Read()
{
    State state;
    HKEY key = OpenVendorKey();
    if (!key)
        return state;
    state.switchedOff = HasValue(key, kSwitch);
    for (const char* name : kIdentity)
        state.identity = state.identity || HasValue(key, name);
    RegCloseKey(key);
    return state;
}

void CUsageStatisticsWatch::OnTestStart(const testing::TestInfo&)
{
    m_before = Read();
}

void CUsageStatisticsWatch::OnTestEnd(const testing::TestInfo&)
{
    const State after = Read();
    // A switch already missing before the test is not reported, so one loss does not fail all the
    // tests after it.
    if (m_before.switchedOff && !after.switchedOff)
        ADD_FAILURE() << "usage statistics are on after this test: \"" << kSwitch
                      << "\" went from HKEY_LOCAL_MACHINE\\" << kVendorKey
                      << " and was not put back, so every later program under test sends them";
    if (!m_before.identity && after.identity)
        ADD_FAILURE() << "a program ran with usage statistics on while this test ran (this test's own, or one "
                         "another test started meanwhile): it left its identity under HKEY_LOCAL_MACHINE\\"
                      << kVendorKey << ", whose values are now:\n"
                      << VendorValueNames();
}

void WatchUsageStatistics()
{
    // The listener list takes ownership. End events reach later listeners first, so a failure
    // added in OnTestEnd comes before the default printer reports the test's result.
    testing::UnitTest::GetInstance()->listeners().Append(new CUsageStatisticsWatch);
}
}  // namespace TestSupport
