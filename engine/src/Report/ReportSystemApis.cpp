#include "Report/ReportSystemApis.h"

std::string SystemLibraryPath(const char* name)
{
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    std::string path(folder, length);
    if (path.back() != '\\')
        path += '\\';
    return path + name;
}

HMODULE LoadSystemLibrary(const char* name)
{
    const std::string path = SystemLibraryPath(name);
    return path.empty() ? nullptr : LoadLibraryA(path.c_str());
}

bool IsProcessShuttingDown()
{
    // ntdll is always loaded; nothing is loaded here, so this is safe to ask
    // during teardown.
    static const auto inProgress =
        LookUpFunction<RtlDllShutdownInProgressFunction>(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress");
    return inProgress && inProgress() != FALSE;
}
