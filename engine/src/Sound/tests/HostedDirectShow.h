#pragma once

#include <string>

#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShowObject.h"
#include "TestPaths.h"
#include "Utils/TextEncoding.h"

namespace SoundTest
{
// While it lives, DirectShow objects play their graphs in processes of their
// own, as the renderer's do, each a DirectShowHostStandIn built beside the
// tests (helpers/DirectShowHostStandIn.cpp) or the program named; after it,
// on threads of this process.
class CHostedDirectShow
{
public:
    explicit CHostedDirectShow(const std::string& program = TestSupport::TestProgramFolder() +
                                                            "DirectShowHostStandIn.exe")
    {
        DirectShowObject::SetHostCommandLine(Utf8ToWide("\"" + program + "\" " + DirectShowHost::kHostSwitch));
    }
    ~CHostedDirectShow() { DirectShowObject::SetHostCommandLine(std::wstring()); }
    CHostedDirectShow(const CHostedDirectShow&) = delete;
    CHostedDirectShow& operator=(const CHostedDirectShow&) = delete;
};
}  // namespace SoundTest
