// The loading screen: the logo, "Loading... N%", the progress bar and the
// hotkey list while the scene and the sounds load, with the window kept
// responsive; the 100 % picture can be captured for the frame's fade-in.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include "D3DApplication/D3DAppSystem.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/RenderToTexture.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

namespace
{
const char kSourceName[] = "src\\D3DApplication\\Shell\\LoadingScreen";
// Lies outside 0 to 100, so it cannot be mistaken for a drawn percentage. As it is also above 100,
// it has to be excluded before testing whether the full picture was drawn.
constexpr BYTE kNothingDrawn = 255;
// In seconds: below 100 % at most about 20 pictures are drawn per second, which keeps drawing from
// slowing the loading.
constexpr float kPictureInterval = 0.05f;
const D3DXCOLOR kLoadingTextColour(0.41960785f, 0.13725491f, 0.13725491f, 1.0f);
constexpr D3DCOLOR kHotkeyListColour = 0xFF2E5E93;
constexpr D3DCOLOR kTrackColour = 0xFF0B2A49;
constexpr D3DCOLOR kFillColour = 0xFFF21906;

// The member order must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, which DrawProgressBar sets.
// Positions are already in screen pixels, so no transform applies.
struct BarVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

void DrawBarQuad(float left, float top, float right, float bottom, D3DCOLOR colour)
{
    const BarVertex vertices[4] = {
        {left, top, 0.0f, 1.0f, colour},
        {right, top, 0.0f, 1.0f, colour},
        {right, bottom, 0.0f, 1.0f, colour},
        {left, bottom, 0.0f, 1.0f, colour},
    };
    // Two triangles share the diagonal from the top left to the bottom right corner.
    static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
    CRenderStateManager::Instance()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16,
                                                            vertices, sizeof(BarVertex));
}
}  // namespace

// The loading line with the percentage put in by hand: the pattern comes from
// the translation table and is never used as a printf format.
std::string LoadingLine(const std::string& pattern, int percentage)
{
    // With 42, "Loading... %.1i%%" becomes "Loading... 42%". Any other percent sign is copied as
    // it stands, so a faulty translation cannot read missing arguments.
    std::string line;
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern.compare(i, 4, "%.1i") == 0)
        {
            line += std::to_string(percentage);
            // Skips three of the four pattern characters; the loop's own increment skips the
            // fourth.
            i += 3;
        }
        else if (pattern.compare(i, 2, "%%") == 0)
        {
            line += '%';
            ++i;
        }
        else
        {
            line += pattern[i];
        }
    }
    return line;
}

// The callback's own index and total are ignored: each call counts as one step towards
// m_uLoadingTotal, whatever is being loaded.
int CScreensaverApp::OnLoadingProgress(uint32_t /*index*/, uint32_t /*total*/)
{
    DrawLoadingScreen(1);
    PumpLoadingMessages();
    return 0;
}

// Feeds the same counter as the other overload, so both kinds of progress advance one bar.
bool CScreensaverApp::OnLoadingProgress(int32_t /*done*/, int32_t /*total*/)
{
    DrawLoadingScreen(1);
    PumpLoadingMessages();
    return false;
}

void CScreensaverApp::PumpLoadingMessages()
{
    MSG msg;
    // The null window takes in the messages of all windows of this thread, and also WM_QUIT, which
    // belongs to no window.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        // Ending the process here would skip every restore (a wallpaper may
        // already have changed the desktop): the request waits for the end
        // of loading and then goes through the usual teardown.
        if (msg.message == WM_CLOSE || msg.message == WM_QUIT)
        {
            if (!m_bCloseAfterLoading)
                LogPrintf(GetMainLog(), "Close requested while loading\n");
            // Create looks at this flag once the frame's own Create has succeeded, and calls Close
            // then.
            m_bCloseAfterLoading = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void CScreensaverApp::DrawLoadingScreen(int steps)
{
    if (!m_pd3dDevice)
        return;
    HRESULT cooperative = m_pd3dDevice->TestCooperativeLevel();
    // D3DERR_DEVICENOTRESET means the device can be reset now. A device that is still lost reports
    // another failure and is left to a later call.
    if (cooperative == D3DERR_DEVICENOTRESET)
    {
        LogPrintf(GetMainLog(), "DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
        // Drawing on a device that is still not ready crashes some drivers.
        cooperative = m_pd3dDevice->TestCooperativeLevel();
    }
    if (FAILED(cooperative))
    {
        LogPrintf(GetMainLog(), "DrawLoadingScreen FAILED: %s\n", GetDXErrorName(cooperative));
        return;
    }

    RECT window{};
    GetWindowRect(m_hWnd, &window);
    // The layout is written for an 800 by 600 grid and stretched to the window. A 1920 by 1080
    // window gives sx = 2.4 and sy = 1.8.
    const float sx = static_cast<float>(window.right - window.left) / 800.0f;
    const float sy = static_cast<float>(window.bottom - window.top) / 600.0f;

    // Counted only past the device checks, so a call that finds no usable device adds no step.
    m_uLoadingCounter += static_cast<unsigned>(steps);
    BYTE percentage = 100;
    // A total of 0 has nothing to count: loading is complete at once.
    if (m_uLoadingCounter > m_uLoadingTotal || m_uLoadingTotal == 0)
    {
        // The full picture has been drawn already, so the logo is no longer needed. The first call
        // past the total still draws if 100 % was not reached before.
        if (m_Loading.lastPercentage != kNothingDrawn && m_Loading.lastPercentage >= 100)
        {
            if (m_Loading.logo)
            {
                m_Loading.logo->Release();
                m_Loading.logo = nullptr;
            }
            return;
        }
    }
    else
    {
        // The cast cuts off the fraction: 199 of 200 steps give 99, and 100 appears only when the
        // counter reaches the total.
        percentage = static_cast<BYTE>(static_cast<float>(m_uLoadingCounter) / static_cast<float>(m_uLoadingTotal) *
                                       100.0f);
    }

    const float now = static_cast<float>(D3DAppSystem().TimeGetTime()) / 1000.0f;
    if (!m_Loading.timeKnown)
    {
        m_Loading.timeKnown = true;
        // Setting the last time one second back satisfies the interval test for the very first
        // picture.
        m_Loading.lastTime = now - 1.0f;
    }
    // The 100 % picture ignores the interval, because it is the one captured for the fade-in.
    // Below that, a picture needs both elapsed time and a changed number.
    const bool due = percentage == 100 ||
                     (now - m_Loading.lastTime > kPictureInterval && percentage != m_Loading.lastPercentage);
    if (!due)
        return;
    m_Loading.lastTime = now;
    m_Loading.lastPercentage = percentage;

    bool captured = false;
    // When BeginRender fails, captured stays false and the picture is drawn and presented like the
    // others.
    if (percentage == 100 && m_pSplashRenderTarget && m_pSplashRenderTarget->IsValid())
        captured = SUCCEEDED(m_pSplashRenderTarget->BeginRender());

    PrepareLogo();
    CRenderStateManager* states = CRenderStateManager::Instance();
    // Alpha writing is on just for the clear, which sets the whole target to opaque black. It is
    // switched off again so that the logo and text blending leave that alpha alone.
    states->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                       D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    states->SetRenderState(D3DRS_COLORWRITEENABLE,
                           D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    m_pd3dDevice->BeginScene();
    if (m_Loading.logo)
        DXUtil::DrawAlphaQuad(m_pd3dDevice, m_Loading.logoRect, m_Loading.logo, 255, true, 0xFFFFFFFF);
    if (m_pText)
    {
        // The text is only collected here. It is drawn after the bar and OnDrawLoadingScreen, so
        // that it lies on top of them.
        m_pText->Clear();
        const std::string line = LoadingLine(TranslateText("Loading... %.1i%%"), percentage);
        m_pText->AddTextAligned(line.c_str(), D3DXVECTOR2(400.0f * sx, 470.0f * sy), D3DXVECTOR2(0.5f, 0.5f),
                                kLoadingTextColour, 1.5f * m_fTextScale);
        if (!m_bWallpaperMode)
            DrawHotkeyList(kHotkeyListColour, 37, 645, 15);
    }
    DrawProgressBar(sx, sy, percentage);
    OnDrawLoadingScreen();
    if (m_pText)
        m_pText->Draw();
    m_pd3dDevice->EndScene();
    // Runs after EndScene because it either ends the render target or presents the finished scene.
    FinishLoadingPicture(captured);
}

void CScreensaverApp::PrepareLogo()
{
    if (m_Loading.logoPrepared)
        return;
    // Set before the attempt, so a logo that cannot be loaded is tried once and not again for each
    // picture.
    m_Loading.logoPrepared = true;
    CRenderStateManager* states = CRenderStateManager::Instance();
    D3DXIMAGE_INFO info{};
    IDirect3DTexture9* texture = nullptr;
    // A logo.jpg file is preferred; the picture in the program's resources is used when the file
    // cannot be loaded.
    HRESULT hr = D3DXCreateTextureFromFileExA(m_pd3dDevice, "logo.jpg", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                              0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                              nullptr, &texture);
    if (SUCCEEDED(hr))
    {
        // The texture was created directly through D3DX, so its size is reported to the state
        // manager by hand.
        states->AddTextureBytes(CRenderStateManager::GetTextureMemorySize(texture));
    }
    else
    {
        texture = nullptr;
        hr = states->CreateTextureFromResourceEx(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(103),
                                                 D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr,
                                                 &texture);
        if (FAILED(hr))
            texture = nullptr;
    }
    m_Loading.logo = texture;
    if (!texture)
        return;

    const float width = static_cast<float>(m_d3dpp.BackBufferWidth);
    const float height = static_cast<float>(m_d3dpp.BackBufferHeight);
    // Logo sizes refer to a 1920 by 1080 picture. A wide monitor scales by height, others by
    // width: on 3840 by 2160 the scale is 2, so a 600 by 300 logo becomes 1200 by 600 with left =
    // 1320 and top = 780.
    const float scale = m_fMonitorAspect > 1.0f ? height / 1080.0f : width / 1920.0f;
    const LONG logoWidth = static_cast<LONG>(static_cast<float>(info.Width) * scale);
    const LONG logoHeight = static_cast<LONG>(static_cast<float>(info.Height) * scale);
    RECT& rect = m_Loading.logoRect;
    rect.left = static_cast<LONG>((width - static_cast<float>(logoWidth)) * 0.5f);
    // Right and bottom are added to the rounded left and top, so rounding the position does not
    // change the logo's size.
    rect.right = rect.left + logoWidth;
    rect.top = static_cast<LONG>((height - static_cast<float>(logoHeight)) * 0.5f);
    rect.bottom = rect.top + logoHeight;
    if (!m_Loading.lowestBottomKnown)
    {
        RECT window{};
        GetWindowRect(m_hWnd, &window);
        m_Loading.lowestBottom = static_cast<float>(window.bottom - window.top) / 600.0f * 450.0f;
        m_Loading.lowestBottomKnown = true;
    }
    if (m_Loading.lowestBottom < static_cast<float>(rect.bottom))
    {
        rect.bottom = static_cast<LONG>(m_Loading.lowestBottom);
        // The logo is moved up as a whole, so it keeps its height.
        rect.top = rect.bottom - logoHeight;
    }
}

void CScreensaverApp::DrawProgressBar(float sx, float sy, BYTE percentage)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    // The bar changes many states; the matching PopStates at the end gives the rest of the picture
    // its own states back.
    states->PushStates();
    states->SetTexture(0, nullptr);
    states->SetTexture(1, nullptr);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Stage 0 passes the vertex colour through and stage 1 is off, so no texture influences the
    // bar.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    states->SetVertexShader(nullptr);
    states->SetPixelShader(nullptr);

    const float left = 330.0f * sx;
    const float top = 499.0f * sy;
    // The thickness is 0.2 % of the back buffer height, about 2 pixels at 1080.
    const float bottom = top + static_cast<float>(m_d3dpp.BackBufferHeight) * 0.002f;
    DrawBarQuad(left, top, 470.0f * sx, bottom, kTrackColour);
    // The full bar is 140 grid units wide, from 330 to 470. With sx = 2.4 and 50 % the fill runs
    // from 792 to 960, half of the track that ends at 1128.
    DrawBarQuad(left, top, left + static_cast<float>(percentage) / 100.0f * 140.0f * sx, bottom,
                kFillColour);
    states->PopStates();
}

void CScreensaverApp::FinishLoadingPicture(bool captured)
{
    // A captured picture is not presented here: it stays in the splash target for the fade-in.
    if (captured)
    {
        if (FAILED(m_pSplashRenderTarget->EndRender()))
        {
            LogPrintf(GetMainLog(), "Error in %s, line %u\n", kSourceName, static_cast<unsigned>(__LINE__));
            // The frame fades in without the picture then.
            m_pSplashRenderTarget.reset();
        }
        return;
    }
    // A wallpaper picture goes to the desktop and skips Present.
    if (UsesWallpaperTarget())
    {
        PresentToDesktop();
        return;
    }
    // The copy has to precede Present, after which the back buffer's content need not be
    // preserved.
    if (m_bMultiHead)
        CopyToOtherMonitors();
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}
