#pragma once

#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "Graphics/Text/CachedText.h"
#include "Graphics/Text/OverlayText.h"
#include "Graphics/Text/PackedFont.h"
#include "Graphics/Images/RenderToTexture.h"
#include "Graphics/Overlays/TuningConsole.h"
#include "Utils/TuningControl/TuningControl.h"

namespace AppTest
{
// The on-screen overlays on the real frame, as the shell will use them: both
// shipped fonts, the tuning console over the shipped control file (keys
// arrive as window messages), and debug shapes and text. Every frame is drawn
// into a render target first and then copied to the back buffer, so the
// picture can be read back from the target.
class COverlayDemoApp : public CTestApp
{
public:
    static constexpr UINT kPictureSize = 512;
    static constexpr D3DCOLOR kBackground = D3DCOLOR_XRGB(0x10, 0x20, 0x40);
    // Where the demo puts things in the picture.
    static constexpr float kConsoleX = 260.0f;
    static constexpr float kConsoleY = 240.0f;
    static constexpr float kConsoleFontScale = 0.4f;
    static constexpr float kLatinY = 400.0f;
    static constexpr float kCyrillicY = 450.0f;
    static constexpr float kTextScale = 0.8f;
    static constexpr float kScreenLineY = 360.0f;

    COverlayDemoApp();

    TuningControl& Control() { return m_control; }
    TuningOverlay::CConsole& Console() { return *m_console; }
    CPackedFont& LatinFont() { return m_latinFont; }
    CRenderToTexture* Picture() { return m_picture.get(); }
    // Every value the binding of "LogoColorG" was told, in order.
    const std::vector<float>& LogoGreenChanges() const { return m_logoGreenChanges; }

protected:
    HRESULT InitDeviceObjects() override;
    HRESULT RenderFrame() override;
    HRESULT DestroyDeviceObjects() override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawOverlays();
    void QueueDebugShapes();
    void DrawConsole();

    TuningControl m_control;
    std::unique_ptr<TuningOverlay::CConsole> m_console;
    CPackedFont m_latinFont;
    CPackedFont m_cyrillicFont;
    std::unique_ptr<CachedText> m_latinText;
    std::unique_ptr<CachedText> m_cyrillicText;
    std::unique_ptr<IOverlayText> m_consoleText;
    std::unique_ptr<CRenderToTexture> m_picture;
    std::vector<float> m_logoGreenChanges;
};
}  // namespace AppTest
