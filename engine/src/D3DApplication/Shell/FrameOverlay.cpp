// The shell's part of every frame: the clear with optional letterbox, the
// product's scene, the debug overlays, the tuning console, the
// frames-per-second line and the on-screen messages.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include "D3DApplication/Shell/OnScreenMessages.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Overlays/ObjectInformation.h"
#include "Graphics/Overlays/TuningConsole.h"
#include "Utils/Log.h"

namespace
{
// This is 1 / 1048576, so 104857600 bytes are logged as 100.0.
constexpr double kBytesToMiB = 9.536743e-07;

// Drops the fraction and keeps the low eight bits before scaling to 0..1: 255 gives 1.0, while 256
// wraps round to 0.
float ByteOf(TuningControl& tuning, const char* name)
{
    return static_cast<float>(static_cast<int>(*tuning.GetValuePtr(name)) & 0xFF) / 255.0f;
}
}  // namespace

// Draws in layers, scene first and text last, and returns S_OK even when BeginScene fails, so a
// frame that could not be drawn is not reported as an error to the caller.
HRESULT CScreensaverApp::RenderFrame()
{
    // Must come before the overlays, which use the control switch, shadow shifts and logo colour
    // read here.
    ReadOverlayValuesOnce();

    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        ClearTarget();
        const bool letterboxed = m_bWidescreenEmulation || m_bWideTarget;
        if (letterboxed)
            m_pd3dDevice->SetViewport(&m_LetterboxViewport);
        RenderScene();
        // Under emulation the overlays and text that follow may use the whole target, bars
        // included.
        if (m_bWidescreenEmulation)
            m_pd3dDevice->SetViewport(&m_FullViewport);
        if (m_bSoundReady)
            UpdateSounds();
        DrawDeveloperOverlays();
        if (m_pText)
        {
            DrawTuningConsole();
            DrawFpsLine();
            // The messages are queued in the same text object as the console and the frame-rate
            // line, so they have to be added before the single Draw. Clear then empties the queue;
            // without it this frame's text would be drawn again in the next one.
            OnScreenMessages& messages = OnScreenMessages::Instance();
            messages.SetShadowOffset(m_fShadowShiftX * m_fWidthScale, m_fShadowShiftY * m_fHeightScale);
            messages.Draw(*m_pText);
            m_pText->Draw();
            m_pText->Clear();
        }
        // Belongs to the successful BeginScene only; the failure branch has no scene to end.
        m_pd3dDevice->EndScene();
    }
    else
    {
        // Nothing was drawn: the queued debug items go, or they would pile up.
        CDebugInfo::Instance()->Clear();
    }

    // Runs once, after the first attempt at a frame, whether or not its scene could begin.
    if (m_bFirstFrame)
    {
        m_bFirstFrame = false;
        LogVideoMemoryUse();
    }
    // The last test keeps a wallpaper that is already stopped from being stopped and announced
    // again on later frames.
    if (m_bWallpaperMode && HasWallpaperChanged() && !IsWallpaperStopped())
    {
        StopWallpaper();
        ShowBalloon(TranslateText("Wallpaper has been stopped."), 3);
    }
    return S_OK;
}

// ShowHotkeyHelp calls this too, since it needs the logo colour and may run before a frame has
// been drawn. Later changes to these tuning values have no effect on the members, because the flag
// is never reset here.
void CScreensaverApp::ReadOverlayValuesOnce()
{
    if (m_bOverlayValuesRead)
        return;
    m_bOverlayValuesRead = true;
    m_bEnableControl = *m_Tuning.GetValuePtr("EnableControl") > 0.5f;
    m_fShadowShiftX = *m_Tuning.GetValuePtr("NamesTextShadowShiftX");
    m_fShadowShiftY = *m_Tuning.GetValuePtr("NamesTextShadowShiftY");
    m_LogoColour = D3DXCOLOR(ByteOf(m_Tuning, "LogoColorR"), ByteOf(m_Tuning, "LogoColorG"),
                             ByteOf(m_Tuning, "LogoColorB"), 1.0f);
}

void CScreensaverApp::ClearTarget()
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    // Alpha writes are enabled for the clears and switched off again at the end, so what is drawn
    // next leaves the target's alpha channel alone until the mask changes.
    states->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                       D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
    DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    // Direct3D rejects a stencil clear on a depth buffer without stencil bits, so the flag is
    // added only for formats that have them.
    if (m_d3dpp.AutoDepthStencilFormat == D3DFMT_D24S8 || m_d3dpp.AutoDepthStencilFormat == D3DFMT_D24X4S4 ||
        m_d3dpp.AutoDepthStencilFormat == D3DFMT_D15S1)
        flags |= D3DCLEAR_STENCIL;
    // With no automatic depth buffer, the depth and stencil flags are both dropped and only colour
    // is cleared.
    if (!m_d3dpp.EnableAutoDepthStencil)
        flags = D3DCLEAR_TARGET;
    if (m_bWidescreenEmulation || m_bWideTarget)
    {
        // Clear without rectangles fills the current viewport. The second clear therefore puts
        // m_ClearColour inside the letterbox only and does not colour the bars. The full viewport
        // is set again afterwards, which is why RenderFrame selects the letterbox once more before
        // the scene.
        m_pd3dDevice->Clear(0, nullptr, flags, 0x00000000, 1.0f, 0);
        m_pd3dDevice->SetViewport(&m_LetterboxViewport);
        m_pd3dDevice->Clear(0, nullptr, flags, m_ClearColour, 1.0f, 0);
        m_pd3dDevice->SetViewport(&m_FullViewport);
    }
    else
    {
        m_pd3dDevice->Clear(0, nullptr, flags, m_ClearColour, 1.0f, 0);
    }
    states->SetRenderState(D3DRS_COLORWRITEENABLE,
                           D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
}

// The debug overlay's queues are drawn and emptied once per frame, after the
// scene; a developer run also describes the object picked with the mouse.
void CScreensaverApp::DrawDeveloperOverlays()
{
    CDebugInfo* info = CDebugInfo::Instance();
    if (m_bEnableControl)
    {
        // Without an existing overlay the queued messages are not printed to the console, but
        // EndFrame below still runs.
        if (CObjectInformationOverlay* overlay = CObjectInformationOverlay::ExistingInstance())
        {
            overlay->DescribeSelection();
            for (const std::string& line : info->GetMessages())
                info->ConsolePrint(line.c_str());
        }
    }
    info->EndFrame();
}

void CScreensaverApp::DrawTuningConsole()
{
    // The console's own key 'X' switches its drawing, so that switch is read
    // every frame; the control switch is the run's.
    if (!m_pConsole || !m_bConsoleShown || !m_bEnableControl || *m_Tuning.GetValuePtr("Tuning.EnableDraw") == 0.0f)
        return;
    // Unbinds the pixel shader the scene may have left set, which would otherwise also process the
    // console's drawing.
    CRenderStateManager::Instance()->SetPixelShader(nullptr);
    TuningOverlay::COverlayStyle style = TuningOverlay::CConsole::ReadOverlayStyle(m_Tuning, "Tuning");
    style.enableBackground = *m_Tuning.GetValuePtr("Tuning.EnableBackground") > 0.5f;
    // Multiplies the configured font scale instead of replacing it, so the console follows the
    // size of the other text.
    style.fontScale *= m_fTextScale;
    m_pConsole->DrawOverlay(TuningOverlay::COverlayTarget{*m_pText, TuningOverlay::CConsole::ScreenRectangles()},
                            style);
}

// Relies on RenderFrame having checked m_pText. The black copy is queued first, at the fixed
// position, and the coloured one is shifted from it: with scales of 1 and shifts of 2, black goes
// to (8, 8) and colour to (6, 6).
void CScreensaverApp::DrawFpsLine()
{
    if (!m_iShowFPS)
        return;
    const std::string text = FormatString("FPS: %4.1f", static_cast<double>(m_fFPS));
    const float x = 8.0f * m_fWidthScale;
    const float y = 8.0f * m_fHeightScale;
    m_pText->AddText(text, D3DXVECTOR2(x, y), D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), m_fTextScale);
    m_pText->AddText(text,
                     D3DXVECTOR2(x - m_fShadowShiftX * m_fWidthScale, y - m_fShadowShiftY * m_fHeightScale),
                     m_LogoColour, m_fTextScale);
}

void CScreensaverApp::LogVideoMemoryUse()
{
    const CRenderStateManager* states = CRenderStateManager::Instance();
    const auto mib = [](DWORD bytes) { return static_cast<double>(bytes) * kBytesToMiB; };
    LogPrintf(GetMainLog(), "Total video memory used: %.1f\n", mib(states->GetTotalBytes()));
    LogPrintf(GetMainLog(), " vertex buffers: %.1f\n", mib(states->GetVertexBufferBytes()));
    LogPrintf(GetMainLog(), " index buffers: %.1f\n", mib(states->GetIndexBufferBytes()));
    LogPrintf(GetMainLog(), " created textures: %.1f\n", mib(states->GetRenderTargetBytes()));
    LogPrintf(GetMainLog(), " loaded textures: %.1f\n", mib(states->GetTextureBytes()));
}
