/*
 * Checks the text that the system-information code produces: the processor line, the Windows name,
 * the logged start-up lines and the Direct3D adapter, capability and format lists. The processor
 * and Windows tests feed made-up facts to the describing functions, so their results don't depend
 * on the machine. The tests that read the real system check only the shape and order of the text.
 * Log tests create a LogCapture first, call the logging function and then compare the captured
 * lines. The format tests also read the fake Direct3D's call log to see which questions were
 * asked.
 */
#include "D3DApplication/SystemInfo.h"

#include "Devices/TestDirect3D.h"
#include "Utils/Clock.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

using TestSupport::LogCapture;

using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
// gtest's own regular expressions lack alternation on Windows.
MATCHER_P(FullyMatches, pattern, "matches " + std::string(pattern))
{
    // regex_match needs the whole text to fit the pattern, so stray characters before or after it
    // fail the test, which a search would let through.
    return std::regex_match(arg, std::regex(pattern));
}

// ---- Processor ---------------------------------------------------------------------------------

// A scripted processor: leaves not listed answer zeros.
class ScriptedCpu
{
public:
    // The vendor must have at least 12 characters, because three blocks of four bytes are copied
    // without a length check. CPUID spreads the name over ebx, edx and ecx in that order:
    // "GenuineIntel" becomes "Genu", "ineI" and "ntel".
    ScriptedCpu(const char* vendor, std::uint32_t maxLeaf, std::uint32_t maxExtended)
    {
        SystemInfo::CpuIdRegisters& leaf0 = m_leaves[0];
        leaf0.eax = maxLeaf;
        std::memcpy(&leaf0.ebx, vendor, 4);
        std::memcpy(&leaf0.edx, vendor + 4, 4);
        std::memcpy(&leaf0.ecx, vendor + 8, 4);
        m_leaves[0x80000000].eax = maxExtended;
    }

    // Sets ecx and edx only, and leaves eax and ebx of that leaf as they were. Calling it for leaf
    // 0 would overwrite the last eight vendor characters. The returned reference lets calls be
    // chained.
    ScriptedCpu& Leaf(std::uint32_t leaf, std::uint32_t ecx, std::uint32_t edx)
    {
        m_leaves[leaf].ecx = ecx;
        m_leaves[leaf].edx = edx;
        return *this;
    }

    // The 48-character brand text over leaves 0x80000002 to 0x80000004.
    ScriptedCpu& Brand(const std::string& text)
    {
        // The zeroed array pads a short text with zero bytes, and the min cuts a text of more than
        // 48 characters.
        char brand[48] = {};
        std::memcpy(brand, text.data(), std::min<std::size_t>(text.size(), 48));
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            SystemInfo::CpuIdRegisters& r = m_leaves[0x80000002 + i];
            // Copies 16 bytes over the whole struct, which works only while it is four 32-bit
            // registers in the order eax, ebx, ecx, edx, the order in which CPUID returns the
            // brand text.
            std::memcpy(&r, brand + 16 * i, 16);
        }
        return *this;
    }

    // The function holds its own copy of the leaves, so it stays valid after this object is gone
    // and doesn't see later changes to it.
    SystemInfo::CpuIdFunction Function() const
    {
        return [leaves = m_leaves](std::uint32_t leaf) {
            const auto found = leaves.find(leaf);
            return found != leaves.end() ? found->second : SystemInfo::CpuIdRegisters{0, 0, 0, 0};
        };
    }

private:
    std::map<std::uint32_t, SystemInfo::CpuIdRegisters> m_leaves;
};

// Bits of CPUID leaf 1, edx: 0 is FPU, 23 MMX, 25 SSE, 26 SSE2 and 28 HTT.
constexpr std::uint32_t kAllStandardEdx = 1u << 0 | 1u << 23 | 1u << 25 | 1u << 26 | 1u << 28;
// Bits of CPUID leaf 1, ecx: 0 is SSE3, 7 EST and 9 SSSE3.
constexpr std::uint32_t kAllStandardEcx = 1u << 0 | 1u << 7 | 1u << 9;

TEST(ProcessorDescriptionTest, BrandTextLosesItsTrailingBlanksOnly)
{
    // The text fills all 48 brand bytes, so the registers supply no terminating zero. The two
    // leading blanks must survive: with the one after "CPU:" they make the three blanks in the
    // expected line.
    const auto cpu = ScriptedCpu("GenuineIntel", 1, 0x80000004)
                         .Brand("  Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz        ")
                         .Leaf(1, kAllStandardEcx, kAllStandardEdx);
    const SystemInfo::ProcessorDescription description = SystemInfo::DescribeProcessor(cpu.Function());
    EXPECT_EQ(description.cpuLine, "CPU:   Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz (GenuineIntel)");
    EXPECT_EQ(description.features, "FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT ");
}

TEST(ProcessorDescriptionTest, WithoutBrandLeavesOnlyTheVendorIsNamed)
{
    // The highest extended leaf is one short of 0x80000004, so the brand text must be ignored
    // although its leaves are filled.
    const auto cpu = ScriptedCpu("GenuineIntel", 1, 0x80000003).Brand("Unread brand");
    EXPECT_EQ(SystemInfo::DescribeProcessor(cpu.Function()).cpuLine, "CPU: GenuineIntel");
}

TEST(ProcessorDescriptionTest, VendorSpecificFeaturesFollowTheVendor)
{
    struct Case
    {
        const char* vendor;
        std::uint32_t maxLeaf;
        std::uint32_t maxExtended;
        const char* features;
    };
    // Leaf 1 bits count only when maxLeaf is at least 1, and the 3DNow! group only for AMD with
    // maxExtended of at least 0x80000001. SSSE3 and EST are missing from the AMD and Centaur rows
    // although their bits are set. The last row shows that Intel gets nothing from the extended
    // bits, even with that leaf in range.
    const Case cases[] = {
        {"AuthenticAMD", 1, 0x80000001, "FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt "},
        {"AuthenticAMD", 0, 0x80000001, "3DNow! Ex3DNow! MmxExt "},
        {"AuthenticAMD", 1, 0x80000000, "FPU MMX SSE SSE2 SSE3 HTT "},
        {"CentaurHauls", 1, 0x80000001, "FPU MMX SSE SSE2 SSE3 HTT "},
        {"GenuineIntel", 0, 0x80000004, ""},
    };
    for (const Case& c : cases)
    {
        // The same bits are set for each row, so a difference in the result can come only from the
        // vendor and the two limits. In leaf 0x80000001, edx bit 31 is 3DNow!, 30 Ex3DNow! and 22
        // MmxExt.
        const auto cpu = ScriptedCpu(c.vendor, c.maxLeaf, c.maxExtended)
                             .Leaf(1, kAllStandardEcx, kAllStandardEdx)
                             .Leaf(0x80000001, 0, 1u << 31 | 1u << 30 | 1u << 22);
        EXPECT_EQ(SystemInfo::DescribeProcessor(cpu.Function()).features, c.features)
            << c.vendor << " " << c.maxLeaf << " " << std::hex << c.maxExtended;
    }
    // Leaf 1 is within the limit here but was never filled, so it answers zeros and no feature may
    // be named.
    const auto bare = ScriptedCpu("GenuineIntel", 1, 0);
    EXPECT_EQ(SystemInfo::DescribeProcessor(bare.Function()).features, "");
}

// ---- Windows description ------------------------------------------------------------------------

SystemInfo::WindowsVersionFacts Facts(DWORD major, DWORD minor, DWORD build, BYTE productType, DWORD productKind,
                                      WORD architecture, const char* servicePack = "", WORD suite = 0)
{
    // Builds the facts of a system whose version was read successfully. The serverR2 flag is left
    // alone, so a test that needs it sets it afterwards.
    SystemInfo::WindowsVersionFacts facts;
    facts.versionRead = true;
    facts.version.dwOSVersionInfoSize = sizeof facts.version;
    facts.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    facts.version.dwMajorVersion = major;
    facts.version.dwMinorVersion = minor;
    facts.version.dwBuildNumber = build;
    facts.version.wProductType = productType;
    facts.version.wSuiteMask = suite;
    // Copies at most one byte less than the field holds. strncpy fills the rest of that range with
    // zeros, so a short service pack text ends properly.
    std::strncpy(facts.version.szCSDVersion, servicePack, sizeof facts.version.szCSDVersion - 1);
    facts.productKind = productKind;
    facts.nativeArchitecture = architecture;
    return facts;
}

// The name becomes part of the gtest test name, so it must be unique in the list and use only
// letters and digits.
struct WindowsCase
{
    const char* name;
    SystemInfo::WindowsVersionFacts facts;
    const char* expected;
};

class WindowsDescriptionTest : public testing::TestWithParam<WindowsCase>
{
};

TEST_P(WindowsDescriptionTest, NamesTheSystem)
{
    std::string text;
    // Stops at a refusal, because the text would then say nothing about the naming rules.
    ASSERT_TRUE(SystemInfo::DescribeWindows(GetParam().facts, text));
    EXPECT_EQ(text, GetParam().expected);
}

constexpr WORD kX64 = PROCESSOR_ARCHITECTURE_AMD64;
constexpr WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
constexpr BYTE kServer = VER_NT_SERVER;

// Versions 10.0.22631 and 10.0.19045 differ only in the build, which is what separates Windows 11
// from 10. From version 6 on the edition comes from the product kind, where an unlisted one such
// as 999 adds no words and leaves two blanks. The 5.x rows pass kind 0, so their edition has to
// follow from the product type, suite mask and architecture, and their text has no bit-width
// ending.
INSTANTIATE_TEST_SUITE_P(
    Versions, WindowsDescriptionTest,
    testing::Values(
        WindowsCase{"Windows11Pro", Facts(10, 0, 22631, kWorkstation, 48, kX64),
                    "Microsoft Windows 11 Pro (build 22631), 64-bit"},
        WindowsCase{"Windows10Home", Facts(10, 0, 19045, kWorkstation, 101, kX86),
                    "Microsoft Windows 10 Home (build 19045), 32-bit"},
        WindowsCase{"UnlistedKind", Facts(10, 0, 19045, kWorkstation, 999, kX64),
                    "Microsoft Windows 10  (build 19045), 64-bit"},
        WindowsCase{"Server2016", Facts(10, 0, 14393, kServer, 4, kX64),
                    "Microsoft Windows Server 2016 Enterprise (build 14393), 64-bit"},
        WindowsCase{"TenOtherMinor", Facts(10, 1, 100, kWorkstation, 48, PROCESSOR_ARCHITECTURE_ARM),
                    "Microsoft Pro (build 100)"},
        WindowsCase{"Windows7Sp1", Facts(6, 1, 7601, kWorkstation, 1, kX64, "Service Pack 1"),
                    "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"},
        WindowsCase{"Vista", Facts(6, 0, 6002, kWorkstation, 3, kX86, "Service Pack 2"),
                    "Microsoft Windows Vista Home Premium Edition Service Pack 2 (build 6002), 32-bit"},
        WindowsCase{"Server2012R2", Facts(6, 3, 9600, kServer, 7, kX64),
                    "Microsoft Windows Server 2012 R2 Standard Edition (build 9600), 64-bit"},
        WindowsCase{"XpHome", Facts(5, 1, 2600, kWorkstation, 0, kX86, "Service Pack 3", VER_SUITE_PERSONAL),
                    "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        WindowsCase{"XpX64", Facts(5, 2, 3790, kWorkstation, 0, kX64),
                    "Microsoft Windows XP Professional x64 Edition (build 3790)"},
        WindowsCase{"Server2003Datacenter", Facts(5, 2, 3790, kServer, 0, kX64, "", VER_SUITE_DATACENTER),
                    "Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)"},
        WindowsCase{"Server2003Web", Facts(5, 2, 3790, kServer, 0, kX86, "", VER_SUITE_BLADE),
                    "Microsoft Windows Server 2003, Web Edition (build 3790)"},
        WindowsCase{"StorageServer", Facts(5, 2, 3790, kServer, 0, kX86, "", VER_SUITE_STORAGE_SERVER),
                    "Microsoft Windows Storage Server 2003Standard Edition (build 3790)"},
        WindowsCase{"Windows2000Advanced", Facts(5, 0, 2195, kServer, 0, kX86, "", VER_SUITE_ENTERPRISE),
                    "Microsoft Windows 2000 Advanced Server (build 2195)"}),
    [](const testing::TestParamInfo<WindowsCase>& info) { return std::string(info.param.name); });

TEST(WindowsDescriptionRulesTest, OldOrUnreadSystems)
{
    // The starting text makes a write visible: after two refusals and one unread version it must
    // still be "kept".
    std::string text = "kept";
    SystemInfo::WindowsVersionFacts facts = Facts(4, 0, 1381, kWorkstation, 0, kX86);
    EXPECT_FALSE(SystemInfo::DescribeWindows(facts, text));
    facts = Facts(5, 1, 2600, kWorkstation, 0, kX86);
    // The version number 5.1 alone would be accepted, so this refusal comes from the platform id.
    facts.version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_FALSE(SystemInfo::DescribeWindows(facts, text));
    // The platform id is still the refused one, so a true result shows that an unread version is
    // handled before the platform is judged.
    facts.versionRead = false;
    EXPECT_TRUE(SystemInfo::DescribeWindows(facts, text));
    EXPECT_EQ(text, "kept");

    facts = Facts(5, 2, 3790, kServer, 0, kX86);
    // Plain Server 2003 and R2 share version 5.2 build 3790, so only this flag can tell them
    // apart.
    facts.serverR2 = true;
    ASSERT_TRUE(SystemInfo::DescribeWindows(facts, text));
    EXPECT_EQ(text, "Microsoft Windows Server 2003 R2, Standard Edition (build 3790)");
}

TEST(WindowsDescriptionRulesTest, ThisSystemIsDescribed)
{
    // The answer depends on the machine running the test, so only the fixed parts of the text are
    // checked.
    const std::string description = GetWindowsDescription();
    if (description != "Unsupported Windows version")
    {
        EXPECT_THAT(description, testing::StartsWith("Microsoft "));
        EXPECT_THAT(description, HasSubstr(" (build "));
    }
    char buffer[256];
    // Filling the buffer with 'x' leaves no zero byte in it, so a length below 256 proves that the
    // call wrote its own terminator.
    std::memset(buffer, 'x', sizeof buffer);
    if (BuildWindowsDescription(buffer))
    {
        EXPECT_LT(std::strlen(buffer), 256u);
    }
}

// ---- The system-information lines ------------------------------------------------------------------

TEST(SystemInformationLogTest, WritesItsLinesInOrder)
{
    // Repeatable runs show the fixed base date instead of the real one.
    EnableFixedStepTime();
    LogCapture log;
    LogSystemInformation();
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 4u);

    // The expected time is read from the timer after the logging, so the timer must still give the
    // same second as when the line was written.
    const SYSTEMTIME fixed = FixedStepLocalTime(GetGlobalTimer()->GetTime());
    EXPECT_EQ(lines[0], FormatString("Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u", fixed.wDay, fixed.wMonth,
                                     fixed.wYear, fixed.wDayOfWeek, fixed.wHour, fixed.wMinute, fixed.wSecond));
    // The number after the year is the day of the week counted from Sunday as 0: 1 August 2022 was
    // a Monday, hence 01.
    EXPECT_THAT(lines[0], testing::StartsWith("Local date/time: 01.08.2022 01 "));

    std::size_t i = 1;
    EXPECT_THAT(lines[i++], testing::StartsWith("CPU: "));
    if (i < lines.size() && lines[i].rfind(" features: ", 0) == 0)
        ++i;
    // One line per processor, or the measured clock after a failed query.
    const std::regex core(R"( core \d+ frequency: current \d+ Mhz, maximum \d+ Mhz)");
    const std::size_t firstClock = i;
    while (i < lines.size() && std::regex_match(lines[i], core))
        ++i;
    // No core line matched, so the failure message and the measured clock must both be there. The
    // check of i + 1 covers both reads.
    if (i == firstClock)
    {
        ASSERT_LT(i + 1, lines.size());
        EXPECT_THAT(lines[i++], FullyMatches(R"(CallNtPowerInformation call failed \(error: [0-9a-f]+\)\.)"));
        EXPECT_THAT(lines[i++], FullyMatches(R"(CPU ~ -?\d+ Mhz\.)"));
    }
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(lines[i++], GetWindowsDescription());
    ASSERT_LT(i, lines.size());
    EXPECT_THAT(lines[i++], FullyMatches("User has administrative rights: (yes|no)"));
    // This line may be absent, but whatever stands here instead must then be the timeout line.
    if (i < lines.size() && lines[i].rfind("Screensaver active: ", 0) == 0)
    {
        EXPECT_THAT(lines[i++], FullyMatches("Screensaver active: (yes|no)"));
    }
    if (i < lines.size())
    {
        EXPECT_THAT(lines[i++], FullyMatches(R"(Screensaver timeout: -?\d+)"));
    }
    // Reaching the end exactly shows that no unknown or repeated line follows the expected ones.
    EXPECT_EQ(i, lines.size());
}

// ---- Direct3D lines ----------------------------------------------------------------------------------

D3DADAPTER_IDENTIFIER9 Identifier()
{
    D3DADAPTER_IDENTIFIER9 identifier{};
    std::strcpy(identifier.Description, "Test Adapter");
    std::strcpy(identifier.Driver, "nvd3dum.dll");
    identifier.VendorId = 0x10DE;
    identifier.DeviceId = 0x06CD;
    identifier.SubSysId = 0x079F10DE;
    identifier.Revision = 0xA3;
    identifier.WHQLLevel = 1;
    // The driver version packs four 16-bit numbers. 0x0006 and 0x0014 give product 6 and version
    // 20, and 0x000A and 0x0DE0 give the 10 after the dot and build 3552.
    identifier.DriverVersion.HighPart = 0x00060014;
    identifier.DriverVersion.LowPart = 0x000A0DE0;
    return identifier;
}

TEST(AdapterIdentifierLogTest, WritesTheIdsInDecimalAndHexAndTheDriverVersionParts)
{
    LogCapture log;
    // The extra 1000 bytes show that the memory is rounded down to whole megabytes: 256 MB and a
    // bit is logged as 256MB.
    SystemInfo::LogAdapterIdentifier(Identifier(), (256u << 20) + 1000u);
    EXPECT_THAT(log.Lines(), ElementsAre("Adapter description: Test Adapter", "Free video memory: 256MB",
                                         "Chipset VendorId: 4318(10de)", "Chipset DeviceId: 1741(6cd)",
                                         "Chipset SubSysId: 127865054(79f10de)", "Chipset Revision: 163(a3)",
                                         "Driver description: nvd3dum.dll", "Driver WHQLLevel: 1", "Product ID: 6",
                                         "Version: 20.10", "Build: 3552"));
}

TEST(DeviceCapsLogTest, WritesEveryCapabilityInItsOrderBetweenBlankLines)
{
    D3DCAPS9 caps{};
    // The top bit is set, so a signed format would print a negative number instead of 3758227456.
    caps.Caps2 = 0xE0020000;
    // A float holds 1e10 exactly, so the printed digits carry no rounding error.
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = -1.0f;
    caps.GuardBandTop = -2.0f;
    caps.GuardBandRight = 3.0f;
    caps.GuardBandBottom = 4.5f;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(2, 1);
    caps.VS20Caps.DynamicFlowControlDepth = 24;
    caps.PS20Caps.NumTemps = -1;
    caps.MaxPixelShader30InstructionSlots = 32768;
    LogCapture log;
    SystemInfo::LogDeviceCaps(caps, Identifier(), 0);
    const std::vector<std::string> lines = log.Lines();
    // One blank line, 11 adapter lines, a blank, 68 capability lines and a closing blank make 82.
    // The capabilities therefore stand at indices 13 to 80.
    ASSERT_EQ(lines.size(), 1u + 11u + 1u + 68u + 1u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Adapter description: Test Adapter");
    EXPECT_EQ(lines[2], "Free video memory: 0MB");
    EXPECT_EQ(lines[12], "");
    std::vector<std::string> labels;
    for (std::size_t i = 13; i < 13 + 68; ++i)
        labels.push_back(lines[i].substr(0, lines[i].find(" = ")));
    EXPECT_EQ(labels.front(), "Caps");
    // Fixed positions catch a capability that is added, dropped or moved. The four guard band
    // values share one line and so take one place among the 68.
    EXPECT_EQ(labels[25], "MaxVertexW");
    EXPECT_EQ(labels[26], "GuardBand Left,Top,Right,Botton");
    EXPECT_EQ(labels[33], "VertexProcessingCaps");
    EXPECT_EQ(labels[34], "MaxActiveLights");
    EXPECT_EQ(labels.back(), "MaxPixelShader30InstructionSlots");
    EXPECT_EQ(lines.back(), "");
    EXPECT_THAT(lines, testing::Contains("Caps2 = 3758227456"));
    EXPECT_THAT(lines, testing::Contains("MaxVertexW = 10000000000.000000"));
    EXPECT_THAT(lines, testing::Contains("GuardBand Left,Top,Right,Botton = -1.000000,-2.000000,3.000000,4.500000"));
    EXPECT_THAT(lines, testing::Contains("VertexShaderVersion = 3.0"));
    EXPECT_THAT(lines, testing::Contains("PixelShaderVersion = 2.1"));
    EXPECT_THAT(lines, testing::Contains("VS20Caps.DynamicFlowControlDepth = 24"));
    EXPECT_THAT(lines, testing::Contains("PS20Caps.NumTemps = -1"));
    EXPECT_THAT(lines, testing::Contains("MaxPixelShader30InstructionSlots = 32768"));
}

TEST(SupportedFormatsLogTest, ListsTheAcceptedFormatsOfAdapterZeroInTableOrder)
{
    TestSupport::FakeDirect3DOptions options;
    const D3DFORMAT texture[] = {D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
                                 D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2,
                                 D3DFMT_X4R4G4B4, D3DFMT_A8P8,     D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,
                                 D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8,
                                 D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,     D3DFMT_DXT2,
                                 D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    // Refuses all but two of the 28 texture formats. DXT1 comes late in the table and A8R8G8B8
    // early, so the log also shows the order.
    for (D3DFORMAT format : texture)
        if (format != D3DFMT_DXT1 && format != D3DFMT_A8R8G8B8)
            options.unsupportedFormats.insert(format);
    options.unsupportedFormats.insert({D3DFMT_D16_LOCKABLE, D3DFMT_D32, D3DFMT_D15S1, D3DFMT_D16, D3DFMT_D24X4S4});
    auto direct3D = TestSupport::CTestDirect3D::CreateFake(options);

    LogCapture log;
    EXPECT_EQ(SystemInfo::LogSupportedTextureFormats(direct3D.Get(), D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8), 2u);
    EXPECT_THAT(log.Lines(), ElementsAre("D3DFMT_A8R8G8B8", "D3DFMT_DXT1"));
    // Read before the depth formats are queried, because those calls go into the same log and
    // would raise the count. 28 calls mean that refused formats were asked about too.
    const auto checks = direct3D->Log().Calls("CheckDeviceFormat");
    ASSERT_EQ(checks.size(), 28u);
    // Argument 0 of CheckDeviceFormat is the adapter, 3 the usage and 4 the resource type.
    EXPECT_EQ(checks[0].U(0), 0u);
    EXPECT_EQ(checks[0].U(3), static_cast<unsigned>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(checks[0].U(4), static_cast<unsigned>(D3DRTYPE_TEXTURE));

    LogCapture depthLog;
    EXPECT_EQ(SystemInfo::LogSupportedDepthFormats(direct3D.Get(), D3DFMT_X8R8G8B8), 4u);
    EXPECT_THAT(depthLog.Lines(),
                ElementsAre("D3DFMT_D24S8", "D3DFMT_D24X8", "D3DFMT_D32F_LOCKABLE", "D3DFMT_D24FS8"));
    // The call log still starts with the texture queries, so the last entry is taken to get a
    // depth query.
    const auto depthCheck = direct3D->Log().Calls("CheckDeviceFormat").back();
    EXPECT_EQ(depthCheck.U(3), static_cast<unsigned>(D3DUSAGE_DEPTHSTENCIL));
    EXPECT_EQ(depthCheck.U(4), static_cast<unsigned>(D3DRTYPE_SURFACE));
}

TEST(SupportedFormatsLogTest, ADisplayFormatWithoutAnyAcceptedFormatLogsNothing)
{
    TestSupport::FakeDirect3DOptions options;
    auto direct3D = TestSupport::CTestDirect3D::CreateFake(options);
    // Fails each CheckDeviceFormat call whatever the format, and returns no result of its own for
    // other methods.
    direct3D->Log().AddFaultRule([](const std::string&, const std::string& method) -> std::optional<HRESULT> {
        if (method == "CheckDeviceFormat")
            return D3DERR_NOTAVAILABLE;
        return std::nullopt;
    });
    LogCapture log;
    EXPECT_EQ(SystemInfo::LogSupportedTextureFormats(direct3D.Get(), 0, D3DFMT_R5G6B5), 0u);
    EXPECT_EQ(SystemInfo::LogSupportedDepthFormats(direct3D.Get(), D3DFMT_R5G6B5), 0u);
    EXPECT_TRUE(log.Lines().empty());
    // A null interface must give a count of zero. It comes after the log check, so that check
    // covers only the two calls with refused formats.
    EXPECT_EQ(SystemInfo::LogSupportedDepthFormats(nullptr, D3DFMT_R5G6B5), 0u);
}
}  // namespace
