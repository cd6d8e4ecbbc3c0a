#include "Report/ReportSystemApis.h"

#include <cstring>

bool SystemLibraryPath(const char* name, char* buffer, std::size_t size)
{
    const UINT length = GetSystemDirectoryA(buffer, static_cast<UINT>(size));
    if (length == 0 || length >= size)
        return false;
    std::size_t end = length;
    if (buffer[end - 1] != '\\')
    {
        if (end + 1 >= size)
            return false;
        buffer[end++] = '\\';
    }
    const std::size_t nameLength = std::strlen(name);
    if (end + nameLength >= size)
        return false;
    std::memcpy(buffer + end, name, nameLength + 1);
    return true;
}

std::string SystemLibraryPath(const char* name)
{
    char path[MAX_PATH + 64];
    return SystemLibraryPath(name, path, sizeof path) ? std::string(path) : std::string();
}

HMODULE LoadSystemLibrary(const char* name)
{
    char path[MAX_PATH + 64];
    return SystemLibraryPath(name, path, sizeof path) ? LoadLibraryA(path) : nullptr;
}

bool IsProcessShuttingDown()
{
    // ntdll is always loaded; nothing is loaded here, so this is safe to ask
    // during teardown.
    static const auto inProgress =
        LookUpFunction<RtlDllShutdownInProgressFunction>(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress");
    return inProgress && inProgress() != FALSE;
}
