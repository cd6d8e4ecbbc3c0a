#pragma once

#include <string>

#include "D3DApplication/d3dapp.h"

// A stand-in renderer application until the screensaver shell and the clock
// application exist: it opens the frame's window, clears each frame to a
// slowly changing colour with the frame's fade-in, and closes on WM_CLOSE.
class CStandInApp : public CD3DApplication
{
public:
    explicit CStandInApp(const std::string& commandLine);

protected:
    HRESULT RestoreDeviceObjects() override;
    HRESULT UpdateFrame() override;
    HRESULT RenderFrame() override;
    std::string GetApplicationName() override { return "Gallowmere"; }
    std::string GetShortName() override { return "Gallowmere"; }
};
