/*
 * Wraps the Windows calls of the crash path in virtual methods that work in the caller's fixed
 * buffers and report failure as false or null. CrashSystem gives callers the current object, and
 * SetCrashSystem swaps it.
 */
#include "Report/CrashSystem.h"

#include "Utils/SeamSlot.h"

bool CCrashSystem::ReadRegistryText(HKEY hive, const wchar_t* key, const wchar_t* name, wchar_t* text, DWORD count)
{
    if (count == 0)
        return false;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(hive, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    // One character is kept for the terminator: a stored text need not end
    // with one.
    DWORD size = (count - 1) * sizeof(wchar_t);
    const LONG result = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // Closed before the result is looked at, so the failure return below leaks no key.
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // The call has set size to the bytes stored. "abc" stored without a terminator gives 6, so
    // index 3 is set; with one it gives 8, so index 4. The reserved character keeps the index
    // below count.
    text[size / sizeof(wchar_t)] = L'\0';
    return true;
}

bool CCrashSystem::FormatToday(const wchar_t* picture, wchar_t* text, int count)
{
    return GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, picture, text, count) > 0;
}

bool CCrashSystem::StartProcess(wchar_t* commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Closing the handles does not end the new process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void CCrashSystem::TerminateThisProcess(UINT exitCode)
{
    TerminateProcess(GetCurrentProcess(), exitCode);
}

void CCrashSystem::WaitForProcessEnd()
{
    for (;;)
        Sleep(INFINITE);
}

HANDLE CCrashSystem::StartThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD* id)
{
    return CreateThread(nullptr, 0, routine, parameter, 0, id);
}

CCrashSystem& CrashSystem()
{
    return CSeamSlot<CCrashSystem>::Current();
}

void SetCrashSystem(CCrashSystem* system)
{
    CSeamSlot<CCrashSystem>::Install(system);
}
