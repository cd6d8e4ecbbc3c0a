#pragma once

#include <string>

#include "TestPaths.h"

// The renderer's settings key under HKEY_LOCAL_MACHINE.
inline constexpr char kRendererSettingsKey[] = "Software\\Quorvatek\\Gallowmere";

// The built renderer: "<build>\bin\Gallowmere.exe", beside the test programs'
// own folder.
inline std::string RendererPath()
{
    std::string folder = TestSupport::TestProgramFolder();
    folder.pop_back();
    return folder.substr(0, folder.rfind('\\')) + "\\bin\\Gallowmere.exe";
}

// The renderer's path in quotes, for a command line.
inline std::string QuotedRenderer()
{
    std::string quoted = "\"";
    quoted += RendererPath();
    quoted += '"';
    return quoted;
}
