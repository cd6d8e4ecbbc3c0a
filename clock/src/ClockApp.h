#pragma once

#include <string>

#include "D3DApplication/Shell/ScreensaverApp.h"

// The clock: the product layer of the renderer on the screensaver shell. It
// names the product, adds its settings and fades the picture in; the scene,
// its motion and its sounds are bound here once the scene and sound
// subsystems are part of the engine.
class CClockApp : public CScreensaverApp
{
public:
    explicit CClockApp(const std::string& commandLine);

protected:
    HRESULT UpdateFrame() override;
    HRESULT LoadScene() override;
    void DeleteSounds() override {}
    void RenderScene() override {}
    void SetDefaultSettings() override;
};
