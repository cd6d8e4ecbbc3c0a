/*
 * Collects facts about the processor, Windows, the screensaver settings and the graphics adapter
 * and writes them to the main log. Reading is kept apart from wording: DescribeProcessor receives
 * the CPUID instruction as a function, and DescribeWindows works on a struct that
 * ReadWindowsVersionFacts fills, so both can also run on made-up values. LogSystemInformation goes
 * through processor, Windows and screensaver in turn, while LogAdapterIdentifier stands apart and
 * needs an identifier its caller already has. The Windows text is limited in length because it is
 * handed on through a fixed character buffer.
 */
#include "D3DApplication/SystemInfo.h"

#include "Utils/Clock.h"
#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/Log.h"
#include "Utils/SystemFunctions.h"

#include <cpuid.h>
#include "D3DApplication/PowerProfile.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
// Counts characters without the closing zero, so a buffer for the text needs 256 bytes.
constexpr std::size_t kDescriptionLimit = 255;

enum class Vendor
{
    Amd,
    Intel,
    Other,
};

// One record of CallNtPowerInformation's processor information.
struct ProcessorPowerRecord
{
    ULONG number;
    ULONG maxMhz;
    ULONG currentMhz;
    ULONG mhzLimit;
    ULONG maxIdleState;
    ULONG currentIdleState;
};
// Windows fills the records as one packed array. Six fields of four bytes make 24; any other size
// would shift every record after the first.
static_assert(sizeof(ProcessorPowerRecord) == 24);

// The characters the registers hold, four each, lowest byte first, in the
// order given.
std::string RegistersText(std::initializer_list<std::uint32_t> values)
{
    std::string text;
    for (const std::uint32_t value : values)
    {
        char characters[4];
        // Copies the bytes in memory order, which on x86 is lowest first: 0x756E6547 becomes
        // "Genu". Zero bytes are copied too, so the callers cut the text at the first one.
        std::memcpy(characters, &value, sizeof characters);
        text.append(characters, sizeof characters);
    }
    return text;
}

// Three leaves of 16 characters give up to 48. The caller must have checked that leaf 0x80000004
// exists, as DescribeProcessor does.
std::string BrandText(const SystemInfo::CpuIdFunction& cpuid)
{
    std::string brand;
    for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf)
    {
        const SystemInfo::CpuIdRegisters r = cpuid(leaf);
        brand += RegistersText({r.eax, r.ebx, r.ecx, r.edx});
    }
    // Cuts at the first zero byte, then drops the blanks at the end. A text of nothing but blanks
    // gives npos and becomes empty; blanks in front stay.
    brand.resize(std::strlen(brand.c_str()));
    const std::size_t last = brand.find_last_not_of(' ');
    brand.resize(last == std::string::npos ? 0 : last + 1);
    return brand;
}

// Each word brings its own blank, so the finished list ends with one. The unsigned 1 keeps the
// shift well defined for bit 31, which 3DNow! uses.
void AppendIf(std::string& text, std::uint32_t bits, int bit, const char* word)
{
    if (bits & (1u << bit))
        text += word;
}

std::string FeatureList(const SystemInfo::CpuIdFunction& cpuid, std::uint32_t maxLeaf, std::uint32_t maxExtended,
                        Vendor vendor)
{
    std::string features;
    // A leaf is read only if the processor reports it. Beyond the highest leaf CPUID can answer
    // with other data, whose bits would then pass for features.
    if (maxLeaf >= 1)
    {
        const SystemInfo::CpuIdRegisters r = cpuid(1);
        AppendIf(features, r.edx, 0, "FPU ");
        AppendIf(features, r.edx, 23, "MMX ");
        AppendIf(features, r.edx, 25, "SSE ");
        AppendIf(features, r.edx, 26, "SSE2 ");
        AppendIf(features, r.ecx, 0, "SSE3 ");
        if (vendor == Vendor::Intel)
        {
            AppendIf(features, r.ecx, 9, "SSSE3 ");
            AppendIf(features, r.ecx, 7, "EST ");
        }
        AppendIf(features, r.edx, 28, "HTT ");
    }
    if (vendor == Vendor::Amd && maxExtended >= 0x80000001)
    {
        const SystemInfo::CpuIdRegisters r = cpuid(0x80000001);
        AppendIf(features, r.edx, 31, "3DNow! ");
        AppendIf(features, r.edx, 30, "Ex3DNow! ");
        AppendIf(features, r.edx, 22, "MmxExt ");
    }
    return features;
}

void LogProcessorClocks(DWORD processorCount)
{
    std::vector<ProcessorPowerRecord> records;
    try
    {
        // A count of 0 still gets one record, so the call below has a buffer to fill. Eight
        // processors need 8 * 24 = 192 bytes.
        records.assign(processorCount ? processorCount : 1, ProcessorPowerRecord{});
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    const LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, records.data(),
                                               static_cast<ULONG>(records.size() * sizeof(ProcessorPowerRecord)));
    if (status == 0)
    {
        for (std::size_t i = 0; i < records.size(); ++i)
            LogPrintf(GetMainLog(), " core %i frequency: current %u Mhz, maximum %u Mhz\n", static_cast<int>(i),
                      static_cast<unsigned>(records[i].currentMhz), static_cast<unsigned>(records[i].maxMhz));
        return;
    }
    // The speed is measured only when the power call has failed, since that call already gives the
    // clocks per core.
    int32_t mhz = 0;
    MeasureCpuSpeed(mhz);
    LogPrintf(GetMainLog(), "CallNtPowerInformation call failed (error: %x).\n", static_cast<unsigned>(status));
    LogPrintf(GetMainLog(), "CPU ~ %i Mhz.\n", static_cast<int>(mhz));
}

// Wording for major version 10; EditionTableB has the one for version 6, so the same number can
// read differently: 48 is "Pro" here and "Professional" there. A kind that is not listed adds
// nothing to the description.
const char* EditionTableA(DWORD kind)
{
    switch (kind)
    {
    case 4: return "Enterprise";
    case 27: return "Enterprise N";
    case 48: return "Pro";
    case 49: return "Pro N";
    case 70: return "Enterprise E";
    case 72: return "Enterprise Evaluation ";
    case 84: return "Enterprise N Evaluation ";
    case 98: return "Home N";
    case 99: return "Home China";
    case 100: return "Home Single Language";
    case 101: return "Home";
    case 121: return "Education";
    case 122: return "Education N";
    case 123: return "IoT Core";
    case 125: return "Enterprise 2015 LTSB ";
    case 126: return "Enterprise 2015 LTSB N";
    case 129: return "Enterprise 2015 LTSB Evaluation";
    case 130: return "nterprise 2015 LTSB N Evaluation";
    case 161: return "Pro for Workstations";
    case 162: return "Pro for Workstations N";
    default: return "";
    }
}

const char* EditionTableB(DWORD kind)
{
    switch (kind)
    {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4:
    case 10: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional";
    default: return "";
    }
}

std::string WindowsTenName(const OSVERSIONINFOEXA& v)
{
    if (v.dwMinorVersion != 0)
        return "";
    // Windows 11 still reports version 10.0, so only the build number tells the two apart: 19045
    // gives Windows 10, 22631 gives Windows 11. The blank at the end separates the edition that
    // DescribeWindows appends.
    if (v.wProductType == VER_NT_WORKSTATION)
        return v.dwBuildNumber >= 22000 ? "Windows 11 " : "Windows 10 ";
    return "Windows Server 2016 ";
}

std::string WindowsSixName(const OSVERSIONINFOEXA& v)
{
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    switch (v.dwMinorVersion)
    {
    case 0: return workstation ? "Windows Vista " : "Windows Server 2008 ";
    case 1: return workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
    case 2: return workstation ? "Windows 8 " : "Windows Server 2008 R2 ";
    case 3: return workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ";
    default: return "";
    }
}

// With several suite bits set, the order of the tests decides: Datacenter comes before Enterprise,
// so a mask with both gives Datacenter.
std::string Server2003Edition(const OSVERSIONINFOEXA& v, WORD architecture)
{
    const WORD suite = v.wSuiteMask;
    if (architecture == PROCESSOR_ARCHITECTURE_IA64)
    {
        if (suite & VER_SUITE_DATACENTER)
            return "Datacenter Edition for Itanium-based Systems";
        if (suite & VER_SUITE_ENTERPRISE)
            return "Enterprise Edition for Itanium-based Systems";
        return "";
    }
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64)
    {
        if (suite & VER_SUITE_DATACENTER)
            return "Datacenter x64 Edition";
        if (suite & VER_SUITE_ENTERPRISE)
            return "Enterprise x64 Edition";
        return "Standard x64 Edition";
    }
    if (suite & VER_SUITE_COMPUTE_SERVER)
        return "Compute Cluster Edition";
    if (suite & VER_SUITE_DATACENTER)
        return "Datacenter Edition";
    if (suite & VER_SUITE_ENTERPRISE)
        return "Enterprise Edition";
    if (suite & VER_SUITE_BLADE)
        return "Web Edition";
    return "Standard Edition";
}

std::string WindowsFiveName(const SystemInfo::WindowsVersionFacts& facts)
{
    const OSVERSIONINFOEXA& v = facts.version;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    const WORD suite = v.wSuiteMask;
    switch (v.dwMinorVersion)
    {
    case 2:
    {
        std::string name;
        // R2 is known from a system metric, not from the suite mask, and wins over the suite bits.
        // The 64-bit Windows XP shares version 5.2 with Server 2003, so product type and
        // architecture have to tell them apart.
        if (facts.serverR2)
            name = "Windows Server 2003 R2, ";
        else if (suite & VER_SUITE_STORAGE_SERVER)
            name = "Windows Storage Server 2003";
        else if (suite & VER_SUITE_WH_SERVER)
            name = "Windows Home Server";
        else if (workstation && facts.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            name = "Windows XP Professional x64 Edition";
        else
            name = "Windows Server 2003, ";
        if (!workstation)
            name += Server2003Edition(v, facts.nativeArchitecture);
        return name;
    }
    case 1:
        return std::string("Windows XP ") + ((suite & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    case 0:
        if (workstation)
            return "Windows 2000 Professional";
        if (suite & VER_SUITE_DATACENTER)
            return "Windows 2000 Datacenter Server";
        if (suite & VER_SUITE_ENTERPRISE)
            return "Windows 2000 Advanced Server";
        return "Windows 2000 Server";
    default:
        return "";
    }
}

const char* YesNo(bool value)
{
    return value ? "yes" : "no";
}

void LogScreensaverSettings()
{
    // A query that fails leaves its line out of the log, so the starting values here are not
    // mistaken for real settings. The timeout is in seconds.
    BOOL active = FALSE;
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        LogPrintf(GetMainLog(), "Screensaver active: %s\n", YesNo(active != FALSE));
    int timeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        LogPrintf(GetMainLog(), "Screensaver timeout: %i\n", timeout);
}
}  // namespace

namespace SystemInfo
{
CpuIdRegisters ReadCpuId(std::uint32_t leaf)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(leaf, a, b, c, d);
    return {a, b, c, d};
}

ProcessorDescription DescribeProcessor(const CpuIdFunction& cpuid)
{
    const CpuIdRegisters standard = cpuid(0);
    // Leaf 0 spreads the vendor name over EBX, EDX and ECX in just this order; Intel gives "Genu",
    // "ineI", "ntel". In alphabetical order the name would be scrambled and neither comparison
    // below could match.
    const std::string vendorText = RegistersText({standard.ebx, standard.edx, standard.ecx});
    const std::string vendor = vendorText.substr(0, std::strlen(vendorText.c_str()));
    const Vendor kind = vendor == "AuthenticAMD" ? Vendor::Amd : vendor == "GenuineIntel" ? Vendor::Intel : Vendor::Other;
    // This leaf returns the number of the highest extended leaf. The brand text needs leaves up to
    // 0x80000004; below that the line carries the vendor name alone.
    const std::uint32_t maxExtended = cpuid(0x80000000).eax;

    ProcessorDescription description;
    if (maxExtended >= 0x80000004)
        description.cpuLine = "CPU: " + BrandText(cpuid) + " (" + vendor + ")";
    else
        description.cpuLine = "CPU: " + vendor;
    description.features = FeatureList(cpuid, standard.eax, maxExtended, kind);
    return description;
}

WindowsVersionFacts ReadWindowsVersionFacts()
{
    WindowsVersionFacts facts;
    // GetVersionExA tells the extended struct from the shorter one by this size, so it has to be
    // set before the call.
    facts.version.dwOSVersionInfoSize = sizeof facts.version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // From Windows 8.1 on, this call reports version 6.2 to a program whose manifest does not
    // declare support for the newer system, so the name that is logged depends on the manifest.
    facts.versionRead = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&facts.version)) != 0;
#pragma GCC diagnostic pop
    if (!facts.versionRead)
        return facts;

    SYSTEM_INFO info{};
    // In a 32-bit process on 64-bit Windows, GetSystemInfo reports the x86 architecture, while the
    // native call reports that of the system. The plain call serves only where the native one is
    // not found.
    if (const auto native = DynamicCalls::GetNativeSystemInfo())
        native(&info);
    else
        GetSystemInfo(&info);
    facts.nativeArchitecture = info.wProcessorArchitecture;

    // GetProductInfo exists from version 6.0 on; for older systems productKind keeps its initial
    // value.
    if (facts.version.dwMajorVersion >= 6)
    {
        if (const auto productInfo = DynamicCalls::GetProductInfo())
            productInfo(facts.version.dwMajorVersion, facts.version.dwMinorVersion, 0, 0, &facts.productKind);
    }
    facts.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    return facts;
}

bool DescribeWindows(const WindowsVersionFacts& facts, std::string& text)
{
    // A version that could not be read still gives true, with text left untouched. False is kept
    // for systems outside the NT platform or with a major version of 4 or less.
    if (!facts.versionRead)
        return true;
    const OSVERSIONINFOEXA& v = facts.version;
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion <= 4)
        return false;

    // Version 10.0 build 19045 on an AMD64 workstation of kind 48 becomes "Microsoft Windows 10
    // Pro (build 19045), 64-bit". Windows XP gets no bit width, as that is added from version 6
    // on.
    std::string description = "Microsoft ";
    if (v.dwMajorVersion == 10)
        description += WindowsTenName(v) + EditionTableA(facts.productKind);
    else if (v.dwMajorVersion == 6)
        description += WindowsSixName(v) + EditionTableB(facts.productKind);
    else if (v.dwMajorVersion == 5)
        description += WindowsFiveName(facts);

    if (v.szCSDVersion[0])
        description += std::string(" ") + std::string(v.szCSDVersion, strnlen(v.szCSDVersion, sizeof v.szCSDVersion));
    description += FormatString(" (build %d)", static_cast<int>(v.dwBuildNumber));
    if (v.dwMajorVersion >= 6)
    {
        if (facts.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            description += ", 64-bit";
        else if (facts.nativeArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            description += ", 32-bit";
    }
    // Keeps the text short enough for the 256-byte buffer of GetWindowsDescription, closing zero
    // included.
    if (description.size() > kDescriptionLimit)
        description.resize(kDescriptionLimit);
    text = description;
    return true;
}

void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier, DWORD videoMemoryBytes)
{
    CLogFile& log = GetMainLog();
    LogPrintf(log, "Adapter description: %s\n", identifier.Description);
    // Bytes to megabytes: 268435456 gives 256. The cast in the next line drops any fraction.
    const float megabytes = static_cast<float>(videoMemoryBytes) * (1.0f / 1048576.0f);
    LogPrintf(log, "Free video memory: %uMB\n", static_cast<unsigned>(megabytes));
    LogPrintf(log, "Chipset VendorId: %u(%x)\n", static_cast<unsigned>(identifier.VendorId),
              static_cast<unsigned>(identifier.VendorId));
    LogPrintf(log, "Chipset DeviceId: %u(%x)\n", static_cast<unsigned>(identifier.DeviceId),
              static_cast<unsigned>(identifier.DeviceId));
    LogPrintf(log, "Chipset SubSysId: %u(%x)\n", static_cast<unsigned>(identifier.SubSysId),
              static_cast<unsigned>(identifier.SubSysId));
    LogPrintf(log, "Chipset Revision: %u(%x)\n", static_cast<unsigned>(identifier.Revision),
              static_cast<unsigned>(identifier.Revision));
    LogPrintf(log, "Driver description: %s\n", identifier.Driver);
    LogPrintf(log, "Driver WHQLLevel: %u\n", static_cast<unsigned>(identifier.WHQLLevel));
    // The driver version is four 16-bit numbers in 64 bits. A high part of 0x00060011 and a low
    // part of 0x000A1FE6 are logged as product 6, version 17.10 and build 8166.
    const DWORD high = static_cast<DWORD>(identifier.DriverVersion.HighPart);
    const DWORD low = identifier.DriverVersion.LowPart;
    LogPrintf(log, "Product ID: %u\n", static_cast<unsigned>(HIWORD(high)));
    LogPrintf(log, "Version: %u.%u\n", static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)));
    LogPrintf(log, "Build: %u\n", static_cast<unsigned>(LOWORD(low)));
}
}  // namespace SystemInfo

// The buffer must hold kDescriptionLimit + 1 bytes, because lstrcpynA counts the closing zero;
// null is allowed and skips the copy. When the version could not be read, the result is true but
// the buffer is not written, so the caller has to initialise it.
bool BuildWindowsDescription(char* buffer)
{
    std::string text;
    const SystemInfo::WindowsVersionFacts facts = SystemInfo::ReadWindowsVersionFacts();
    const bool described = SystemInfo::DescribeWindows(facts, text);
    if (described && facts.versionRead && buffer)
        lstrcpynA(buffer, text.c_str(), static_cast<int>(kDescriptionLimit + 1));
    return described;
}

std::string GetWindowsDescription()
{
    // Zeroed because BuildWindowsDescription can succeed without writing; the result is then an
    // empty string and not random bytes.
    char buffer[kDescriptionLimit + 1] = {};
    if (!BuildWindowsDescription(buffer))
        return "Unsupported Windows version";
    return buffer;
}

void LogSystemInformation()
{
    CLogFile& log = GetMainLog();
    SYSTEMTIME now{};
    ClockGetLocalTime(&now);
    // The lone number between date and time is the day of the week, where 0 is Sunday.
    LogPrintf(log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
              now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);

    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const SystemInfo::ProcessorDescription processor = SystemInfo::DescribeProcessor(&SystemInfo::ReadCpuId);
    LogPrintf(log, "%s\n", processor.cpuLine.c_str());
    if (!processor.features.empty())
        LogPrintf(log, " features: %s\n", processor.features.c_str());
    LogProcessorClocks(system.dwNumberOfProcessors);

    LogPrintf(log, "%s\n", GetWindowsDescription().c_str());
    LogPrintf(log, "User has administrative rights: %s\n", YesNo(IsUserAdministrator()));
    LogScreensaverSettings();
}
