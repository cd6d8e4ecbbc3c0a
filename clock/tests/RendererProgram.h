#pragma once

#include <string>

#include "TestPaths.h"

// The built renderer: "<build>\bin\Gallowmere.exe", beside the test programs'
// own folder.
inline std::string RendererPath()
{
    std::string folder = TestSupport::TestProgramFolder();
    folder.pop_back();
    return folder.substr(0, folder.rfind('\\')) + "\\bin\\Gallowmere.exe";
}
