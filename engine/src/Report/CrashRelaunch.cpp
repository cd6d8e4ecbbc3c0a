#include "Report/CrashRelaunch.h"

#include <cwchar>
#include <iterator>

#include "Report/CrashSystem.h"
#include "Utils/TextEncoding.h"

namespace
{
constexpr DWORD kLongPath = 32768;
constexpr std::size_t kKeySize = 1024;
constexpr wchar_t kReportSwitch[] = L" /SHOWEXCEPTION";
constexpr wchar_t kLastReportValue[] = L"" GALLOWMERE_LAST_REPORT_VALUE;
constexpr wchar_t kDayPicture[] = L"" GALLOWMERE_REPORT_DAY_PICTURE;

// Static storage: nothing of it is allocated when the crash needs it.
struct PreparedRelaunch
{
    bool ready = false;
    HKEY hive = nullptr;
    wchar_t key[kKeySize];
    wchar_t commandLine[kLongPath + 32];
    // The copy handed to the start, which may write into it.
    wchar_t working[kLongPath + 32];
};
PreparedRelaunch g_relaunch;

bool CopyText(const std::wstring& text, wchar_t* buffer, std::size_t size)
{
    if (text.size() + 1 > size)
        return false;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

bool ReportSentToday()
{
    CCrashSystem& system = CrashSystem();
    wchar_t stored[64];
    wchar_t today[64];
    return system.ReadRegistryText(g_relaunch.hive, g_relaunch.key, kLastReportValue, stored, 64) &&
           stored[0] != L'\0' && system.FormatToday(kDayPicture, today, 64) && std::wcscmp(stored, today) == 0;
}
}

bool PrepareReportRelaunch(HKEY hive, const std::string& settingsKey, const std::string& switches)
{
    g_relaunch.ready = false;
    // The seam is made now, so that the crash does not make it.
    CrashSystem();
    // Wide throughout: a program path outside the ANSI code page still starts.
    std::wstring program(kLongPath, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), kLongPath);
    if (length == 0 || length >= kLongPath)
        return false;
    program.resize(length);
    const std::wstring key = MultiByteToWide(settingsKey, CP_ACP);
    if (key.empty() || !CopyText(key, g_relaunch.key, std::size(g_relaunch.key)) ||
        !CopyText(L"\"" + program + L"\"" + kReportSwitch + Utf8ToWide(switches), g_relaunch.commandLine,
                  std::size(g_relaunch.commandLine)))
        return false;
    g_relaunch.hive = hive;
    g_relaunch.ready = true;
    return true;
}

void RelaunchPreparedReportCopy()
{
    CCrashSystem& system = CrashSystem();
    if (g_relaunch.ready && !ReportSentToday())
    {
        std::wmemcpy(g_relaunch.working, g_relaunch.commandLine, std::wcslen(g_relaunch.commandLine) + 1);
        system.StartProcess(g_relaunch.working);
    }
    system.TerminateThisProcess(1);
}
