/*
 * Detects Wine and edits its per-program settings in the current user's registry. Wine reads them
 * when a program starts, so they must be written before that. ScopedWineLibraryOff takes its value
 * away again, while the unmanaged-windows setting stays for later runs. UnmanagedWindowsUnderWine
 * therefore needs a second run of the program only when it has just written the setting.
 */
#include "System/WineWindows.h"

#include <windows.h>

#include <cstring>

namespace TestSupport
{
bool RunsUnderWine()
{
    // Wine's ntdll exports this function and the one of Windows does not. The module is loaded in
    // every process, so a handle without a reference is enough.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

ScopedWineLibraryOff::ScopedWineLibraryOff(const std::string& programFileName, const std::string& library)
    : m_key("Software\\Wine\\AppDefaults\\" + programFileName + "\\DllOverrides"), m_library(library)
{
    // An empty load order: neither the built-in nor a native copy.
    RegSetKeyValueA(HKEY_CURRENT_USER, m_key.c_str(), m_library.c_str(), REG_SZ, "", 1);
}

ScopedWineLibraryOff::~ScopedWineLibraryOff()
{
    RegDeleteKeyValueA(HKEY_CURRENT_USER, m_key.c_str(), m_library.c_str());
}

bool WriteUnmanagedWindowsSetting(const std::string& programFileName)
{
    const std::string key = "Software\\Wine\\AppDefaults\\" + programFileName + "\\X11 Driver";
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
        return false;
    char value[8] = {};
    // Holding back one byte keeps the text terminated even if the stored value is not.
    DWORD size = sizeof(value) - 1;
    const bool present = RegQueryValueExA(handle, "Managed", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                          &size) == ERROR_SUCCESS &&
                         value[0] == 'N';
    if (!present)
        RegSetValueExA(handle, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(handle);
    return !present;
}

void UnmanagedWindowsUnderWine()
{
    if (!RunsUnderWine())
        return;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    const char* name = std::strrchr(path, '\\');
    // The rerun finds the value present, gets false here and goes on to its tests instead of
    // starting another run.
    if (!WriteUnmanagedWindowsSetting(name ? name + 1 : path))
        return;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::string commandLine = GetCommandLineA();
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return;
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stays 1, a failure, if the real code cannot be read.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    ExitProcess(exitCode);
}
}  // namespace TestSupport
