/*
 * Builds two cached text lines, a tuning console and debug shapes, and shows them through a render
 * target. Initialisation loads the control resource first, because the value bindings and the
 * console work on it, and creates the target last. Each frame is two scenes: the overlays go into
 * the target, then the target's texture is drawn across the back buffer. Key messages change
 * control values between frames, and the console drawing reads those values afresh. Teardown drops
 * the members and the shared instances before the base class takes down its own device objects.
 */
#include "OverlayDemoApp.h"

#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Graphics/DeviceState/RenderStateManager.h"

namespace AppTest
{
namespace
{
const D3DXCOLOR kYellow(1, 1, 0, 1);
const D3DXCOLOR kCyan(0, 1, 1, 1);
const D3DXCOLOR kRed(1, 0, 0, 1);
const D3DXCOLOR kGreen(0, 1, 0, 1);
const D3DXCOLOR kWhite(1, 1, 1, 1);
}  // namespace

COverlayDemoApp::COverlayDemoApp() : CTestApp("Demo.exe")
{
    fadeIn = false;
    m_dwCreationWidth = kPictureSize;
    m_dwCreationHeight = kPictureSize;
}

HRESULT COverlayDemoApp::InitDeviceObjects()
{
    const HRESULT noted = CTestApp::InitDeviceObjects();
    if (FAILED(noted))
        return noted;
    if (!m_control.LoadControlResource())
        return E_FAIL;
    // The shell's own choices: keys reach the console, whose rows are drawn
    // small on the right half of the picture.
    *m_control.GetValuePtr("EnableControl") = 1.0f;
    *m_control.GetValuePtr("Tuning.Pos.x") = kConsoleX;
    *m_control.GetValuePtr("Tuning.Pos.y") = kConsoleY;
    *m_control.GetValue("Tuning.FontScale", 1.0f) = kConsoleFontScale;
    // Keeps each value the binding reports, in order, so that a run of key presses can be checked
    // step by step.
    m_control.BindValue("LogoColorG", [this](float value) { m_logoGreenChanges.push_back(value); });
    m_control.BindValues("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                         [](float x, float y, float lineHeight) {
                             // The control holds floats and the layout takes integers, so
                             // fractions are cut towards zero: 10.7 becomes 10.
                             CDebugInfo::Instance()->SetConsoleLayout(static_cast<int32_t>(x),
                                                                      static_cast<int32_t>(y),
                                                                      static_cast<int32_t>(lineHeight));
                         });
    // Drops whatever was reported during set-up, so the list starts with the first later change.
    m_logoGreenChanges.clear();
    m_console = std::make_unique<TuningOverlay::CConsole>(m_control);

    if (!m_latinFont.LoadFromResource("NEWFONT.FNT") || !m_cyrillicFont.LoadFromResource("RUSFONT.FNT"))
        return E_FAIL;
    m_latinText = std::make_unique<CachedText>();
    m_latinText->SetFont(&m_latinFont);
    // The space after \xDC is needed: a hex escape takes in every hex digit that follows, so 0123
    // would become part of it.
    m_latinText->AddText("AVAWa Gallowmere \xC0\xC9\xCE\xD5\xDC 0123", D3DXVECTOR2(8, kLatinY), kYellow, kTextScale);
    m_cyrillicText = std::make_unique<CachedText>();
    m_cyrillicText->SetFont(&m_cyrillicFont);
    m_cyrillicText->AddText("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xC0\xC1\xC2", D3DXVECTOR2(8, kCyrillicY), kCyan,
                            kTextScale);
    m_consoleText = CreateCachedOverlayText(&m_latinFont, false);

    m_picture = std::make_unique<CRenderToTexture>();
    m_picture->SetClearColor(D3DXCOLOR(kBackground));
    return m_picture->Create(m_pd3dDevice, kPictureSize, kPictureSize, true);
}

HRESULT COverlayDemoApp::DestroyDeviceObjects()
{
    m_picture.reset();
    // The texts were given the addresses of the font members, so they go before the fonts are
    // released.
    m_consoleText.reset();
    m_latinText.reset();
    m_cyrillicText.reset();
    m_latinFont.Release();
    m_cyrillicFont.Release();
    m_console.reset();
    CDebugInfo::SetInstance(nullptr);
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    return CTestApp::DestroyDeviceObjects();
}

LRESULT COverlayDemoApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // m_console is null until set-up reaches it and again after teardown, so keys that arrive then
    // fall through to the base class. A key the console takes ends here.
    if (message == WM_KEYDOWN && m_console && *m_control.GetValue("EnableControl", 0.0f) > 0.0f)
    {
        m_console->OnKeyDown(static_cast<int>(wParam));
        return 0;
    }
    return CTestApp::WindowProc(window, message, wParam, lParam);
}

HRESULT COverlayDemoApp::RenderFrame()
{
    HRESULT hr = m_picture->BeginRender();
    if (FAILED(hr))
        return hr;
    if (SUCCEEDED(hr = m_pd3dDevice->BeginScene()))
    {
        DrawOverlays();
        m_pd3dDevice->EndScene();
    }
    // Runs even when BeginScene failed, because BeginRender has already succeeded and needs its
    // counterpart. The saved result is tested only afterwards.
    m_picture->EndRender();
    if (FAILED(hr))
        return hr;

    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, 1.0f, 0);
    if (SUCCEEDED(hr = m_pd3dDevice->BeginScene()))
    {
        DXUtil::DrwaRect(m_pd3dDevice, static_cast<int>(m_d3dpp.BackBufferWidth),
                         static_cast<int>(m_d3dpp.BackBufferHeight), m_picture->GetTexture());
        hr = m_pd3dDevice->EndScene();
    }
    return hr;
}

void COverlayDemoApp::DrawOverlays()
{
    QueueDebugShapes();
    m_latinText->Draw();
    m_cyrillicText->Draw();
    DrawConsole();
    CDebugInfo::Instance()->EndFrame();
}

void COverlayDemoApp::QueueDebugShapes()
{
    // Identity transforms: positions are clip coordinates of the picture.
    CRenderStateManager* manager = CRenderStateManager::Instance();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    manager->SetTransform(D3DTS_WORLD, &identity);
    manager->SetTransform(D3DTS_VIEW, &identity);
    manager->SetTransform(D3DTS_PROJECTION, &identity);

    CDebugInfo* info = CDebugInfo::Instance();
    // With identity transforms, x maps to (x + 1) / 2 * 512 and y to (1 - y) / 2 * 512. This
    // corner lands near pixel (26, 128) and the lowest one near (128, 333).
    const D3DXVECTOR3 a(-0.9f, 0.5f, 0.5f);
    const D3DXVECTOR3 b(-0.1f, 0.5f, 0.5f);
    const D3DXVECTOR3 c(-0.5f, -0.3f, 0.5f);
    info->AddTriangle(&a, &b, &c, &kRed);
    // The leftmost point is x = -0.5 - 0.45 = -0.95, about pixel 13, which leaves it clear of the
    // triangle's left corner near pixel 26.
    const D3DXVECTOR3 centre(-0.5f, 0.1f, 0.4f);
    const D3DXVECTOR3 normal(0, 0, 1);
    info->AddCircle(&centre, &normal, 0.45f, &kGreen);
    const D3DXVECTOR2 from(20, kScreenLineY + 0.5f);
    const D3DXVECTOR2 to(240, kScreenLineY + 0.5f);
    info->AddScreenLine(&from, &to, &kWhite);
    info->ConsolePrint("overlay demo");
}

void COverlayDemoApp::DrawConsole()
{
    if (*m_control.GetValuePtr("Tuning.EnableDraw") == 0.0f)
        return;
    // The text object is reused from frame to frame, so the rows of the last frame have to go
    // before new ones are added.
    m_consoleText->Clear();
    const TuningOverlay::COverlayStyle style = TuningOverlay::CConsole::ReadOverlayStyle(m_control, "Tuning");
    m_console->DrawOverlay(TuningOverlay::COverlayTarget{*m_consoleText, TuningOverlay::CConsole::ScreenRectangles()},
                           style);
    m_consoleText->Draw();
}
}  // namespace AppTest
