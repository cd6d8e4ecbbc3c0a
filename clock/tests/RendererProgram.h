#pragma once

#include <windows.h>

#include <string>

// The built renderer: "<build>\bin\Gallowmere.exe", beside the test programs'
// own folder.
inline std::string RendererPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path);
    folder = folder.substr(0, folder.rfind('\\'));
    return folder.substr(0, folder.rfind('\\')) + "\\bin\\Gallowmere.exe";
}
