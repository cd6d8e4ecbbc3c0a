#pragma once

#include <string>

#include "D3DApplication/Shell/ScreensaverApp.h"

// The clock: the product layer of the renderer on the screensaver shell. It
// names the product, adds its settings, loads and draws the clock's scene and
// fades the picture in; the hands, wheels and sounds are bound to the scene
// with the clock's own motion.
class CClockApp : public CScreensaverApp
{
public:
    explicit CClockApp(const std::string& commandLine);

protected:
    HRESULT UpdateFrame() override;
    HRESULT LoadScene() override;
    void DeleteSounds() override {}
    void RenderScene() override;
    void SetDefaultSettings() override;
};
