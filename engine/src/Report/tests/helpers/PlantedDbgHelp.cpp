// A DbgHelp a stranger could drop beside the program: when it is loaded, its
// dump function leaves a marker instead of a dump.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

extern "C" __declspec(dllexport) BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD, HANDLE file, int, void*, void*, void*)
{
    const char* marker = std::getenv("GALLOWMERE_PLANTED_MARKER");
    if (marker)
        if (std::FILE* out = std::fopen(marker, "wb"))
            std::fclose(out);
    DWORD written = 0;
    WriteFile(file, "PLANTED", 7, &written, nullptr);
    return TRUE;
}
