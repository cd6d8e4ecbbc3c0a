/*
 * Clears the window to a drifting colour, taking both the colour and the fade level from the
 * global timer.
 */
#include "StandInApp.h"

#include <algorithm>
#include <cmath>

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Utils/Timer.h"

namespace
{
// The fade-in of the picture takes the first three seconds.
constexpr double kFadeInSeconds = 3.0;
}

CStandInApp::CStandInApp(const std::string& commandLine) : CD3DApplication(commandLine)
{
    m_strWindowTitle = "Gallowmere";
    m_dwCreationWidth = 640;
    m_dwCreationHeight = 480;
}

HRESULT CStandInApp::RestoreDeviceObjects()
{
    CRenderStateManager::Instance()->ResetDevice(&m_d3dpp);
    return S_OK;
}

HRESULT CStandInApp::UpdateFrame()
{
    const double time = GetGlobalTimer()->GetTime();
    m_fFadeLevel = static_cast<float>(std::clamp(time / kFadeInSeconds, 0.0, 1.0));
    return S_OK;
}

HRESULT CStandInApp::RenderFrame()
{
    const double time = GetGlobalTimer()->GetTime();
    const auto channel = [time](double phase) {
        // Swings between 32 and 160, so the value fits a colour byte; one cycle takes 4 pi, about
        // 12.6 seconds.
        return static_cast<int>(96.0 + 64.0 * std::sin(time * 0.5 + phase));
    };
    const D3DCOLOR colour = D3DCOLOR_XRGB(channel(0.0) / 3, channel(2.0) / 2, channel(4.0));
    DWORD flags = D3DCLEAR_TARGET;
    // Clear fails when asked for a depth buffer the device lacks, so the flag follows the
    // presentation parameters.
    if (m_d3dpp.EnableAutoDepthStencil)
        flags |= D3DCLEAR_ZBUFFER;
    HRESULT hr = m_pd3dDevice->Clear(0, nullptr, flags, colour, 1.0f, 0);
    if (FAILED(hr))
        return hr;
    hr = m_pd3dDevice->BeginScene();
    // EndScene may only follow a BeginScene that succeeded.
    if (SUCCEEDED(hr))
        m_pd3dDevice->EndScene();
    return S_OK;
}
