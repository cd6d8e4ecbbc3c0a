// The message and frame loop, drawing and presenting a frame, and the fade.
#include "D3DApplication/d3dapp.h"

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Wallpaper/RenderToDesktop.h"
#include "Graphics/DXUtil.h"
#include "Utils/DXErrors.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/ManagedTexture.h"
#include "Graphics/Images/RenderToTexture.h"
#include "Report/GoogleAnalytics4.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace
{
// The fade is over once the level reaches 254/255.
constexpr float kFadeDoneLevel = 254.0f / 255.0f;
// Both limits use the units of the frame timer and are exclusive: a gap of 300 sends nothing, 400
// sends the event, and 2000 sends a screen view instead.
constexpr float kHeartbeatInterval = 300.0f;
constexpr float kHeartbeatNewSession = 1800.0f;

// The member order has to match the D3DFVF_XYZRHW and D3DFVF_DIFFUSE format set in DrawFadeQuad():
// four position floats, then the packed colour. The size of this struct is also the vertex stride.
struct FadeVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// The system-wide timer resolution is raised only while the loop waits.
void WaitForMessage(UINT timerResolution, DWORD milliseconds)
{
    CD3DAppSystem& system = D3DAppSystem();
    system.BeginTimerPeriod(timerResolution);
    system.WaitForMessage(milliseconds);
    system.EndTimerPeriod(timerResolution);
}
}  // namespace

// Blends one flat colour over the whole target, weighted by the colour's alpha. It opens and
// closes its own scene, so it must be called outside any BeginScene/EndScene pair. The render,
// texture and shader states go through the state manager between PushStates() and PopStates(),
// while the viewport is set directly on the device.
void DrawFadeQuad(IDirect3DDevice9* device, const D3DXCOLOR& colour, float width, float height)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    states->PushStates();
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The result is colour * alpha + picture * (1 - alpha): an alpha of 0.25 leaves three quarters
    // of the picture beneath.
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    D3DVIEWPORT9 viewport{0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
    device->SetViewport(&viewport);

    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    device->BeginScene();
    states->SetTexture(0, nullptr);
    // Colour and alpha both come from the vertices alone, which is why no texture is needed.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    states->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    states->SetVertexShader(nullptr);
    states->SetPixelShader(nullptr);

    // The conversion clamps each channel to 0..1 before scaling it to a byte, so 0.5 becomes 128.
    const D3DCOLOR packed = static_cast<D3DCOLOR>(colour);
    // The positions are already in screen pixels, so no transform applies. Starting at -1 rather
    // than 0 puts the edges outside the pixel centres of the first row and column, which are then
    // covered too.
    const FadeVertex vertices[4] = {
        {-1.0f, -1.0f, 0.0f, 1.0f, packed},
        {width, -1.0f, 0.0f, 1.0f, packed},
        {width, height, 0.0f, 1.0f, packed},
        {-1.0f, height, 0.0f, 1.0f, packed},
    };
    static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
    states->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices,
                                   sizeof(FadeVertex));
    device->EndScene();
    states->PopStates();
}

void CD3DApplication::SleepMilliseconds(DWORD milliseconds)
{
    CD3DAppSystem& system = D3DAppSystem();
    system.BeginTimerPeriod(m_timerResolution);
    system.Sleep(milliseconds);
    system.EndTimerPeriod(m_timerResolution);
}

// Returns the process exit code. Messages take precedence: IdlePass() runs only when the queue is
// empty.
int CD3DApplication::Run()
{
    if (m_bTestingMode)
        return RunTestingMode();
    MSG msg{};
    // Looks without removing, so the loop below still receives the message. With an empty queue
    // msg stays zeroed, which is not WM_QUIT, and the loop starts.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    while (msg.message != WM_QUIT)
    {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        else
        {
            IdlePass();
        }
        if (m_bMonitorTurnedOff)
            SleepMilliseconds(500);
    }
    // A failure code counts only when the quit message carries 0: with wParam 0 and a noted 3 the
    // result is 3, but with wParam 2 it is 2.
    if (msg.wParam == 0 && m_failureExitCode != 0)
    {
        LogPrintf(GetMainLog(), "The run ended by a failure: exiting with code %u\n", m_failureExitCode);
        return static_cast<int>(m_failureExitCode);
    }
    return static_cast<int>(msg.wParam);
}

// Drawing and presenting are separate steps. A frame is drawn once, straight after the previous
// one was presented, and is then held over as many passes as it takes to become due.
void CD3DApplication::IdlePass()
{
    IdleCheck();
    CheckMonitorPower();
    UsageHeartbeat();
    if (m_bActive && m_bStarted)
    {
        HRESULT drawn = S_OK;
        // The flag is tested first, so a frame still waiting to be presented is not drawn again
        // over itself.
        if (m_bPreviousPassPresented && FAILED(drawn = DrawFrame()))
        {
            LogPrintf(GetMainLog(), "Drawing a frame failed: %s\n", GetDXErrorName(drawn));
            // The code is noted before the window is asked to close, so that Run() can return it;
            // clearing m_bActive keeps later passes from drawing.
            NoteFailureExitCode(kExitRunFailed);
            m_bActive = false;
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        }
        bool presented = false;
        if (IsFrameDue() && IsRenderingAllowed())
        {
            PresentFrame();
            presented = true;
        }
        else
        {
            // One wait until the frame is due or a message comes, whichever
            // is first; the next pass takes either.
            WaitForMessage(m_timerResolution, m_frameLimiter.MillisecondsUntilDue());
        }
        m_bPreviousPassPresented = presented;
        if (m_dwMonitorPowerOffTimeout != 0)
            MonitorPowerOffStep();
    }
    else
    {
        SleepMilliseconds(100);
    }
    if (m_dwSystemIdleTimeout != 0)
        SystemSleepStep();
}

// The stored time moves only when something is sent, so short gaps add up across passes until they
// exceed the interval.
void CD3DApplication::UsageHeartbeat()
{
    if (!m_pAnalytics)
        return;
    const float now = static_cast<float>(m_pFrameTimer->GetTime());
    const float gap = now - m_fAnalyticsTime;
    if (gap <= kHeartbeatInterval)
        return;
    if (gap > kHeartbeatNewSession)
        m_pAnalytics->SendScreenView(m_strAnalyticsPage);
    else
        m_pAnalytics->SendEvent("supportSession");
    m_fAnalyticsTime = now;
}

bool CD3DApplication::UsesWallpaperTarget() const
{
    return m_bWallpaperMode && m_bWallpaperRenderTarget && m_pRenderToDesktop;
}

// S_OK does not imply that a frame was drawn: a lost or resettable device also returns it, because
// IdlePass() closes the window on any failure.
HRESULT CD3DApplication::DrawFrame()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    // Clearing or drawing on a device that is not ready crashes some drivers
    // (Wine among them): nothing is drawn until the test passes.
    const HRESULT cooperative = m_pd3dDevice->TestCooperativeLevel();
    if (cooperative == D3DERR_DEVICELOST)
    {
        // The global timer stands still while the device is lost; the flag makes the first later
        // call that passes the test resume it.
        m_pGlobalTimer->Pause();
        m_bPausedForLostDevice = true;
        SleepMilliseconds(100);
        return S_OK;
    }
    if (cooperative == D3DERR_DEVICENOTRESET)
    {
        RestoreDeviceObjects();
        return S_OK;
    }
    if (FAILED(cooperative))
    {
        LogPrintf(GetMainLog(), "TestCooperativeLevel FAILED: %s\n", GetDXErrorName(cooperative));
        return cooperative;
    }
    if (m_bPausedForLostDevice)
    {
        m_bPausedForLostDevice = false;
        m_pGlobalTimer->Resume();
    }

    // The timer is updated before UpdateFrame(), so the frame is computed for the current time.
    m_pGlobalTimer->Update();
    HRESULT hr = UpdateFrame();
    if (FAILED(hr))
        return hr;

    if (UsesWallpaperTarget() && m_pWallpaperTarget)
    {
        IDirect3DSurface9* level = nullptr;
        IDirect3DSurface9* depth = nullptr;
        IDirect3DTexture9* texture = m_pWallpaperTarget->GetTexture();
        hr = texture ? texture->GetSurfaceLevel(0, &level) : E_FAIL;
        if (SUCCEEDED(hr))
            hr = m_pd3dDevice->SetRenderTarget(0, level);
        if (SUCCEEDED(hr) && SUCCEEDED(hr = m_pd3dDevice->GetDepthStencilSurface(&depth)))
            hr = m_pd3dDevice->SetDepthStencilSurface(depth);
        if (FAILED(hr))
        {
            // Clearing the flag makes UsesWallpaperTarget() false from here on, so this frame is
            // still rendered and PresentFrame() takes the ordinary Present path.
            m_bWallpaperRenderTarget = false;
            LogPrintf(GetMainLog(), "Failed to set render target: %s\n", GetDXErrorName(hr));
        }
        // GetSurfaceLevel() and GetDepthStencilSurface() each add a reference, which has to be
        // given back here whether or not the binding succeeded.
        if (level)
            level->Release();
        if (depth)
            depth->Release();
    }

    hr = RenderFrame();
    if (FAILED(hr))
        return hr;
    // The fade comes after RenderFrame() because it is blended over the finished picture.
    DrawFade();
    OnFrameEnd();
    CountFrame();
    // Once only: the global timer resumes and the frame timer restarts at zero after the first
    // frame is drawn, so the time that frame took is not counted.
    if (m_bFirstFramePending)
    {
        m_bFirstFramePending = false;
        m_pGlobalTimer->Resume();
        m_pFrameTimer->SetTime(0.0f);
    }
    return S_OK;
}

void CD3DApplication::DrawFade()
{
    if (m_fFadeLevel < kFadeDoneLevel)
    {
        // The overlay is the inverse of the level: at level 0.25 it has alpha 0.75, or 191 as the
        // byte passed for the splash picture.
        m_FadeColor.a = 1.0f - m_fFadeLevel;
        if (m_pSplashRenderTarget && m_pSplashRenderTarget->IsValid())
        {
            D3DVIEWPORT9 viewport{};
            m_pd3dDevice->GetViewport(&viewport);
            RECT rect{0, 0, static_cast<LONG>(viewport.Width - viewport.X),
                      static_cast<LONG>(viewport.Height - viewport.Y)};
            m_pd3dDevice->BeginScene();
            DXUtil::DrawAlphaQuad(m_pd3dDevice, rect, m_pSplashRenderTarget->GetTexture(),
                                  static_cast<BYTE>(m_FadeColor.a * 255.0f), true, 0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        }
        else
        {
            DrawFadeQuad(m_pd3dDevice, m_FadeColor, static_cast<float>(m_d3dpp.BackBufferWidth),
                         static_cast<float>(m_d3dpp.BackBufferHeight));
        }
    }
    else if (m_pSplashRenderTarget)
    {
        LogPrintf(GetMainLog(), "Deleting splash screen\n");
        // The splash target is kept until the fade is complete; any later fade then uses the plain
        // colour quad.
        m_pSplashRenderTarget.reset();
    }
}

void CD3DApplication::CountFrame()
{
    ++m_framesDrawn;
    if (!m_pFpsTimer)
        m_pFpsTimer = std::make_unique<CMultimediaTimer>();
    m_frameRates.CountFrame(m_pFpsTimer->GetTime());
    m_fFPS = m_frameRates.CurrentRate();
}

HRESULT CD3DApplication::PresentFrame()
{
    if (!m_pd3dDevice)
        return S_OK;
    if (UsesWallpaperTarget())
    {
        PresentToDesktop();
        NoteFadeInShown();
        return S_OK;
    }
    // The copy is made before Present, since a swap chain that discards its back buffer does not
    // keep the contents afterwards.
    if (m_bMultiHead)
        CopyToOtherMonitors();
    CD3DAppSystem& system = D3DAppSystem();
    system.BeginTimerPeriod(m_timerResolution);
    // The result is not examined; a device lost here is noticed by TestCooperativeLevel() in the
    // next DrawFrame().
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    system.EndTimerPeriod(m_timerResolution);
    NoteFadeInShown();
    return S_OK;
}

// Called after both ways of presenting. It logs once, and only after at least one frame has been
// drawn and the level has reached the limit at which DrawFade() stops drawing.
void CD3DApplication::NoteFadeInShown()
{
    // The level is the one the frame just presented was drawn with.
    if (m_bFadeInShown || m_framesDrawn == 0 || m_fFadeLevel < kFadeDoneLevel)
        return;
    m_bFadeInShown = true;
    LogPrintf(GetMainLog(), "First frame after the fade-in shown\n");
}
