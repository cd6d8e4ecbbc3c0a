// Stands in for Gallowmere.scr when the renderer opens the settings: writes
// its own path and its command line, a line each, to the file that the
// environment variable GALLOWMERE_SETTINGS_RECORD names, and ends.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char record[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("GALLOWMERE_SETTINGS_RECORD", record, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    FILE* file = std::fopen(record, "w");
    if (!file)
        return 2;
    std::fprintf(file, "%s\n%s\n", path, GetCommandLineA());
    std::fclose(file);
    return 0;
}
