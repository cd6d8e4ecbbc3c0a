/*
 * Checks how the size of the video memory is found: by matching a display device id against video
 * controller records, by reading a text such as "512 MB", and by falling back to DirectDraw when a
 * probe gave nothing. The first tests use made-up records, texts and monitor handles, so their
 * results are fixed. The last ones ask the real system and check only that result codes and output
 * values agree. Outputs are mostly preset to a value that a failing call must replace.
 */
#include "D3DApplication/VideoMemory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Fills both fields. A record with a missing id or memory size is built directly with std::nullopt
// instead.
VideoControllerRecord Controller(const wchar_t* pnp, DWORD ram)
{
    return {std::wstring(pnp), ram};
}

// A controller's own id continues after this text with an instance part such as "\4&99&0&0010", so
// the match must look for it inside the longer id, not compare for equality.
const std::wstring kGeForceId = L"PCI\\VEN_10DE&DEV_06CD&SUBSYS_079F10DE&REV_A3";

TEST(VideoControllerMatchTest, TheFirstControllerContainingTheIdDecides)
{
    // The first record belongs to another device and is passed over. The other two both contain
    // the id, and the earlier one must win. Its 0xFFF00000 bytes are 4095 MB, a value that would
    // turn negative in a signed 32-bit number.
    const std::vector<VideoControllerRecord> controllers = {
        Controller(L"PCI\\VEN_8086&DEV_0166&SUBSYS_21FA17AA&REV_09\\3&11583659&0&10", 128u << 20),
        Controller(L"PCI\\VEN_10DE&DEV_06CD&SUBSYS_079F10DE&REV_A3\\4&1C3A2B&0&0008", 0xFFF00000u),
        Controller(L"PCI\\VEN_10DE&DEV_06CD&SUBSYS_079F10DE&REV_A3\\4&99&0&0010", 1u << 20),
    };
    DWORD bytes = 1;
    EXPECT_EQ(MatchVideoController(controllers, kGeForceId, bytes), S_OK);
    EXPECT_EQ(bytes, 0xFFF00000u);

    // Two monitors on one adapter have the same display device id, so both
    // lead to the same controller.
    DWORD second = 0;
    EXPECT_EQ(MatchVideoController(controllers, std::wstring(kGeForceId), second), S_OK);
    EXPECT_EQ(second, bytes);
}

TEST(VideoControllerMatchTest, NoMatchingControllerGivesFailureAndZero)
{
    struct Case
    {
        const char* name;
        std::vector<VideoControllerRecord> controllers;
        std::wstring id;
    };
    const Case cases[] = {
        {"NoControllers", {}, kGeForceId},
        {"OtherVendor", {Controller(L"PCI\\VEN_1002&DEV_6779", 1u << 30)}, kGeForceId},
        {"NoPnpId", {VideoControllerRecord{std::nullopt, 1u << 30}}, kGeForceId},
        // Matching without the monitor's own id would take the first controller.
        {"EmptyId", {Controller(L"PCI\\VEN_10DE&DEV_06CD", 1u << 30)}, std::wstring()},
        // The controller decides even when its memory cannot be read.
        {"MatchWithoutMemory",
         {VideoControllerRecord{kGeForceId + L"\\1", std::nullopt}, Controller((kGeForceId + L"\\2").c_str(), 1u << 30)},
         kGeForceId},
    };
    for (const Case& c : cases)
    {
        // Starts at a nonzero value, so the zero checked below must have been written by the call.
        DWORD bytes = 123;
        EXPECT_EQ(MatchVideoController(c.controllers, c.id, bytes), E_FAIL) << c.name;
        EXPECT_EQ(bytes, 0u) << c.name;
    }
}

TEST(DisplayMemoryTextTest, LeadingMegabytesBecomeBytes)
{
    EXPECT_EQ(ParseDisplayMemoryText(L"512 MB"), std::optional<DWORD>(512u << 20));
    // Leading blanks are skipped and the fraction does not disturb the whole megabytes.
    EXPECT_EQ(ParseDisplayMemoryText(L"  1024.0 MB"), std::optional<DWORD>(1024u << 20));
    // Zero is a valid reading and differs from the missing value that a text without a leading
    // number gives.
    EXPECT_EQ(ParseDisplayMemoryText(L"0"), std::optional<DWORD>(0u));
    // 4 GB and more do not fit the 32-bit count: it stays at its largest value.
    EXPECT_EQ(ParseDisplayMemoryText(L"4096 MB"), std::optional<DWORD>(0xFFFFFFFFu));
    // This number exceeds even 64 bits, so the limit must also hold when reading the digits
    // overflows.
    EXPECT_EQ(ParseDisplayMemoryText(L"99999999999999999999 MB"), std::optional<DWORD>(0xFFFFFFFFu));
    EXPECT_EQ(ParseDisplayMemoryText(L"n/a"), std::nullopt);
    EXPECT_EQ(ParseDisplayMemoryText(std::wstring()), std::nullopt);
}

TEST(ResolveVideoMemoryTest, UnknownOrZeroProbesFallBackToDirectDraw)
{
    // Counts the fallback calls, to show when DirectDraw is asked and when it is not.
    int asked = 0;
    auto directDraw = [&asked] {
        ++asked;
        return DWORD(256u << 20);
    };
    EXPECT_EQ(ResolveVideoMemory(static_cast<DWORD>(-1), directDraw), 256u << 20);
    EXPECT_EQ(ResolveVideoMemory(0, directDraw), 256u << 20);
    EXPECT_EQ(asked, 2);
    // A known nonzero size is returned as it is, and the unchanged count proves that the fallback
    // was not called.
    EXPECT_EQ(ResolveVideoMemory(1u << 30, directDraw), 1u << 30);
    EXPECT_EQ(asked, 2);
    // With an empty function there is nothing to ask, so the result is zero and no call is
    // attempted.
    EXPECT_EQ(ResolveVideoMemory(0, {}), 0u);
    // Before any probe the frame asks DirectDraw itself.
    EXPECT_EQ(ResolveVideoMemory(static_cast<DWORD>(-1)), QueryDirectDrawVideoMemory());
}

TEST(DirectDrawEnumCallbackTest, TheLastDeviceOnTheSoughtMonitorWins)
{
    DirectDrawEnumContext context{};
    // The handles are only compared, so made-up values do and no real monitor is needed.
    context.monitor = reinterpret_cast<HMONITOR>(0x1234);
    GUID first = {1, 0, 0, {0}};
    GUID second = {2, 0, 0, {0}};
    char firstName[] = "\\\\.\\DISPLAY1";
    char secondName[] = "\\\\.\\DISPLAY2";
    char otherName[] = "\\\\.\\DISPLAY3";
    EXPECT_TRUE(DirectDrawEnumCallback(&first, nullptr, firstName, &context, context.monitor));
    EXPECT_TRUE(DirectDrawEnumCallback(&second, nullptr, secondName, &context, context.monitor));
    // Another monitor must leave the stored name and GUID alone, yet still return TRUE so that the
    // enumeration goes on.
    EXPECT_TRUE(DirectDrawEnumCallback(&first, nullptr, otherName, &context, reinterpret_cast<HMONITOR>(0x9999)));
    EXPECT_TRUE(context.found);
    EXPECT_STREQ(context.driverName, "\\\\.\\DISPLAY2");
    EXPECT_TRUE(IsEqualGUID(context.deviceGuid, second));

    // A name of 700 characters must be cut to 511 plus the terminator. The null GUID and
    // description must be accepted too.
    std::string longName(700, 'x');
    EXPECT_TRUE(DirectDrawEnumCallback(nullptr, nullptr, longName.data(), &context, context.monitor));
    EXPECT_EQ(std::string(context.driverName).size(), 511u);
}

// ---- The system's own answers ---------------------------------------------------------------

HMONITOR PrimaryMonitor()
{
    // The point (0, 0) lies on the primary monitor by the rules of the Windows desktop.
    return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

TEST(VideoMemoryProbeTest, AMonitorWithoutDisplayDeviceGivesFailureAndZero)
{
    const HMONITOR bogus = reinterpret_cast<HMONITOR>(0x7A5A5A5A);
    std::wstring id = L"stale";
    EXPECT_EQ(FindDisplayDeviceId(bogus, id), E_FAIL);
    EXPECT_TRUE(id.empty());
    DWORD bytes = 123;
    EXPECT_EQ(QueryVideoMemoryWmi(bogus, bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
    // Set again because the previous probe has just cleared it.
    bytes = 123;
    EXPECT_EQ(QueryVideoMemoryDxDiag(bogus, bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
}

TEST(VideoMemoryProbeTest, ThePrimaryMonitorGivesAConsistentAnswer)
{
    std::wstring id;
    const HRESULT found = FindDisplayDeviceId(PrimaryMonitor(), id);
    // Whether the lookup succeeds depends on the machine, so only the link is tested: success goes
    // with an id, failure with an empty one.
    EXPECT_EQ(SUCCEEDED(found), !id.empty());
    DWORD wmi = 123;
    const HRESULT probed = QueryVideoMemoryWmi(PrimaryMonitor(), wmi);
    if (FAILED(probed))
    {
        EXPECT_EQ(wmi, 0u);
    }
    // Without the display device there is nothing to match.
    if (FAILED(found))
    {
        EXPECT_TRUE(FAILED(probed));
    }
    DWORD dxdiag = 123;
    if (FAILED(QueryVideoMemoryDxDiag(PrimaryMonitor(), dxdiag)))
    {
        EXPECT_EQ(dxdiag, 0u);
    }
}
}  // namespace
