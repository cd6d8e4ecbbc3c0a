/*
 * Checks the usage identity kept in the registry: the switch that disables statistics, the client
 * id and the session count. Each registry test points the report settings at a scratch key, plants
 * a raw value where it needs one, calls the function and, for values that get written, reads the
 * raw bytes back. That location is shared by the whole process, so it has to be reset when a test
 * ends; ScratchReportSettings does this in its destructor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <regex>

#include "Report/UsageIdentity.h"
#include "ReportTestSupport.h"

namespace
{
using ReportTest::ScratchReportSettings;

// An administrator switches statistics off in whatever form comes to hand:
// the value's presence counts, never its type or content.
TEST(UsageIdentity, AnyValueSwitchesStatisticsOff)
{
    struct Case
    {
        const char* what;
        DWORD type;
        std::string bytes;  // "-": no value
        bool disabled;
    };
    const Case cases[] = {
        {"missing", REG_SZ, "-", false},
        {"text 1", REG_SZ, "1", true},
        {"text 0", REG_SZ, "0", true},
        {"empty text", REG_SZ, "", true},
        {"number 0", REG_DWORD, std::string("\x00\x00\x00\x00", 4), true},
        {"number 1", REG_DWORD, std::string("\x01\x00\x00\x00", 4), true},
        {"expandable text", REG_EXPAND_SZ, "%SystemRoot%", true},
        {"number of a wrong size", REG_DWORD, std::string("\x01", 1), true},
        {"binary", REG_BINARY, std::string("\x00", 1), true},
    };
    for (const Case& c : cases)
    {
        // Made anew for each case, so that the "missing" row and the rows after it see no value
        // left by another.
        ScratchReportSettings settings;
        if (c.bytes != "-")
        {
            ASSERT_TRUE(settings.Key().SetRaw("DisableAnalytics", c.type, c.bytes)) << c.what;
        }
        EXPECT_EQ(IsAnalyticsDisabled(), c.disabled) << c.what;
    }
}

TEST(UsageIdentity, AMissingClientIdIsMadeOnceAndKept)
{
    ScratchReportSettings settings;
    const ClientGuidResult first = GetClientGuid();
    EXPECT_TRUE(first.isNew);
    EXPECT_TRUE(std::regex_match(first.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << first.id;
    std::string stored;
    ASSERT_TRUE(settings.Key().GetRaw("ClientGuid", stored));
    EXPECT_EQ(stored, first.id + '\0') << "stored whole, with its terminating zero";

    const ClientGuidResult second = GetClientGuid();
    EXPECT_FALSE(second.isNew);
    EXPECT_EQ(second.id, first.id);
}

TEST(UsageIdentity, AnEmptyStoredIdStaysEmpty)
{
    ScratchReportSettings settings;
    ASSERT_TRUE(settings.Key().SetRaw("ClientGuid", REG_SZ, ""));
    const ClientGuidResult result = GetClientGuid();
    EXPECT_EQ(result.id, "");
    EXPECT_FALSE(result.isNew);
}

TEST(UsageIdentity, AnIdThatCannotBeStoredIsNotHandedOut)
{
    ReportRegistryLocation nowhere;
    // Not a handle that any call here opened, so neither reading nor storing an id can work.
    nowhere.hive = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7654321));
    SetReportRegistryLocation(&nowhere);
    const ClientGuidResult result = GetClientGuid();
    // Reset before the checks: the setting was given the address of a local, which must not stay
    // in use after the test returns.
    SetReportRegistryLocation(nullptr);
    EXPECT_EQ(result.id, "");
    EXPECT_FALSE(result.isNew);
}

TEST(UsageIdentity, FormatsTheGuidInUpperCaseWithoutBraces)
{
    // The first three fields print as numbers, the last eight bytes in order, split 2 and 6: 0123,
    // then 456789ABCDEF.
    const GUID guid = {0x0123abcd, 0x4567, 0x89ef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    EXPECT_EQ(FormatClientGuid(guid), "0123ABCD-4567-89EF-0123-456789ABCDEF");
}

TEST(UsageIdentity, TheSessionCountFollowsTheStoredText)
{
    struct Case
    {
        DWORD type;
        std::string stored;  // "-": no value
        int32_t next;
    };
    // Text made of digits counts on, leading zeros included: "007" gives 8. A sign, a letter,
    // empty text or no value starts again at 1. The REG_DWORD row holds 0x29, which is 41, yet
    // gives 1 and not 42, because the type is not text.
    const Case cases[] = {
        {REG_SZ, "41", 42},
        {REG_SZ, "007", 8},
        {REG_SZ, "-3", 1},
        {REG_SZ, "12a", 1},
        {REG_SZ, "", 1},
        {REG_SZ, "-", 1},
        {REG_DWORD, std::string("\x29\x00\x00\x00", 4), 1},
        {REG_SZ, "2147483646", 2147483647},
        // One more would not fit: counting starts again.
        {REG_SZ, "2147483647", 1},
        {REG_SZ, "99999999999", 1},
    };
    for (const Case& c : cases)
    {
        ScratchReportSettings settings;
        if (c.stored != "-")
        {
            ASSERT_TRUE(settings.Key().SetRaw("SessionCount", c.type, c.stored));
        }
        EXPECT_EQ(IncrementSessionCount(), c.next) << c.stored;
        std::string written;
        DWORD type = 0;
        ASSERT_TRUE(settings.Key().GetRaw("SessionCount", written, &type));
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // Whatever was stored before, even a number, is replaced by text with its terminating
        // zero.
        EXPECT_EQ(written, std::to_string(c.next) + '\0');
    }
}

// The settings key lets this process read but not write while it lives.
class ScopedReadOnlyKey
{
public:
    // The descriptors replace the key's access list: KR grants everyone (WD) read access, KA full
    // access. The destructor can still change the list while the key is read-only, because Windows
    // lets an object's owner rewrite its access list regardless of what that list grants.
    explicit ScopedReadOnlyKey(TestSupport::ScratchRegistryKey& key) : m_key(key) { Protect("D:(A;;KR;;;WD)"); }
    ~ScopedReadOnlyKey() { Protect("D:(A;;KA;;;WD)"); }
    ScopedReadOnlyKey(const ScopedReadOnlyKey&) = delete;
    ScopedReadOnlyKey& operator=(const ScopedReadOnlyKey&) = delete;

private:
    // Failures pass silently here, so a test has to confirm for itself that writes are refused.
    // WRITE_DAC is the one right that changing the access list needs.
    void Protect(const char* descriptor)
    {
        PSECURITY_DESCRIPTOR security = nullptr;
        HKEY key = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor, SDDL_REVISION_1, &security, nullptr))
            return;
        if (RegOpenKeyExA(m_key.Hive(), m_key.Path().c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS)
        {
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, security);
            RegCloseKey(key);
        }
        // The conversion allocates the descriptor and leaves freeing it with LocalFree to the
        // caller.
        LocalFree(security);
    }

    TestSupport::ScratchRegistryKey& m_key;
};

// The key can be read, so the count returned must follow the stored one.
TEST(UsageIdentity, ACountThatCannotBeWrittenIsStillReturned)
{
    ScratchReportSettings settings;
    ASSERT_TRUE(settings.Key().SetRaw("SessionCount", REG_SZ, "41"));
    // Declared after settings, so it is destroyed first: full access is back before the scratch
    // key goes away, and the key reference it holds stays valid.
    ScopedReadOnlyKey readOnly(settings.Key());
    ASSERT_FALSE(settings.Set("SessionCount", "7")) << "the key still takes writes";
    EXPECT_EQ(IncrementSessionCount(), 42) << "the stored count was read";
    std::string stored;
    ASSERT_TRUE(settings.Key().GetRaw("SessionCount", stored));
    EXPECT_EQ(stored, "41");
}

TEST(DigitString, AcceptsOnlyNonEmptyDecimalDigits)
{
    EXPECT_FALSE(IsDigitString(""));
    EXPECT_TRUE(IsDigitString("007"));
    EXPECT_TRUE(IsDigitString("0"));
    EXPECT_FALSE(IsDigitString("12a"));
    EXPECT_FALSE(IsDigitString(" 12"));
    EXPECT_FALSE(IsDigitString("-1"));
    EXPECT_FALSE(IsDigitString("1.5"));
}
}
