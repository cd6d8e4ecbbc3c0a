// Stands in for Gallowmere.exe when the tests start the screensaver file:
// writes how it was started (command line, then working folder) to
// "started.txt" beside itself and stays until the test lets it go.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "GallowmereFakeRendererStop");
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (char* slash = std::strrchr(path, '\\'))
        std::strcpy(slash + 1, "started.txt");
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    if (FILE* file = std::fopen(path, "w"))
    {
        std::fprintf(file, "%s\n%s\n", GetCommandLineA(), folder);
        std::fclose(file);
    }
    WaitForSingleObject(stop, 60000);
    CloseHandle(stop);
    return 7;
}
