#include "Report/CrashRelaunch.h"

#include <cstdio>
#include <cstring>

#include "Utils/Log.h"

namespace
{
constexpr const char* kValueName = "LastErrorReportTime";

HKEY g_keyHive = HKEY_LOCAL_MACHINE;
char g_keyPath[512] = "Software\\Quorvatek";

// The date text, or empty when the value is missing or not a text.
bool ReadStoredDate(char* buffer, DWORD size)
{
    buffer[0] = '\0';
    HKEY key = nullptr;
    if (RegOpenKeyExA(g_keyHive, g_keyPath, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD length = size - 1;
    const LONG result =
        RegQueryValueExA(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
    {
        buffer[0] = '\0';
        return false;
    }
    buffer[length < size ? length : size - 1] = '\0';
    return true;
}

[[noreturn]] void EndCrashedProcess()
{
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}
}

void SetCrashReportKey(HKEY hive, const std::string& subkey)
{
    g_keyHive = hive;
    std::snprintf(g_keyPath, sizeof g_keyPath, "%s", subkey.c_str());
}

void SetCrashReportKey(const std::string& title)
{
    SetCrashReportKey(HKEY_LOCAL_MACHINE, "Software\\Quorvatek\\" + title);
}

bool FormatReportDate(char* buffer, std::size_t size)
{
    return GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", buffer, static_cast<int>(size)) > 0;
}

bool WasReportSentToday()
{
    char stored[256];
    char today[256];
    return ReadStoredDate(stored, sizeof stored) && FormatReportDate(today, sizeof today) &&
           std::strcmp(stored, today) == 0;
}

void StoreErrorReportDate()
{
    char today[256];
    if (!FormatReportDate(today, sizeof today))
        return;
    HKEY key = nullptr;
    char noClass[] = "";
    if (RegCreateKeyExA(g_keyHive, g_keyPath, 0, noClass, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(today),
                   static_cast<DWORD>(std::strlen(today) + 1));
    RegFlushKey(key);
    RegCloseKey(key);
}

bool StartReportProcess(const char* programPath)
{
    char commandLine[MAX_PATH + 64];
    const int length = std::snprintf(commandLine, sizeof commandLine, "\"%s\" %s", programPath, kShowExceptionSwitch);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof commandLine)
        return false;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void RelaunchForCrashReport()
{
    if (WasReportSentToday())
        EndCrashedProcess();
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        EndCrashedProcess();
    // The new copy attaches this run's log.
    GetMainLog().Close();
    // When no copy starts, the dump stays in the temporary folder for the
    // next report; the crashed process shows no dialog and sends nothing.
    StartReportProcess(program);
    EndCrashedProcess();
}
