#include "ClockTestApp.h"

#include <cmath>

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Scene.h"

namespace ClockTest
{
CTestClockApp::CTestClockApp(const std::string& commandLine) : CClockApp(commandLine) {}

CTestClockApp::~CTestClockApp()
{
    // The sounds and the music player go first and the clock lets go of the
    // scene before the scene goes, as at the end of a run; the device, the
    // window and DirectSound are the test's own.
    DeleteSounds();
    ReleaseSounds();
    ReleaseSceneBinding();
    delete m_pMainScene;
    m_pMainScene = nullptr;
    m_pd3dDevice = nullptr;
    m_hWnd = nullptr;
}

void CTestClockApp::AttachDevice(IDirect3DDevice9* device, float aspect)
{
    m_pd3dDevice = device;
    device->GetDeviceCaps(&m_d3dCaps);
    m_d3dpp.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_fMonitorAspect = aspect;
}

void CTestClockApp::LoadShippedSettings()
{
    m_Tuning.LoadControlResource();
    SetDefaultSettings();
}

void CTestClockApp::BindTo(Scene* scene)
{
    m_pMainScene = scene;
    BindScene();
}

HRESULT CTestClockApp::DrawOneFrame()
{
    GetGlobalTimer()->Update();
    HRESULT hr = UpdateFrame();
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0)))
        return hr;
    if (FAILED(hr = m_pd3dDevice->BeginScene()))
        return hr;
    RenderScene();
    return m_pd3dDevice->EndScene();
}

int CTestClockApp::OnLoadingProgress(uint32_t /*index*/, uint32_t /*total*/)
{
    ++loadingSteps;
    return 0;
}

bool CTestClockApp::OnLoadingProgress(int32_t /*done*/, int32_t /*total*/)
{
    ++loadingSteps;
    return true;
}

float TurnAboutY(const D3DXMATRIX& rest, const D3DXMATRIX& local)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &rest);
    // local = rest x turn (the hands) or turn x rest (the wheels): with a
    // rest that only moves the node, both give the same turn.
    const D3DXMATRIX turn = inverse * local;
    return std::atan2(turn._31, turn._11);
}
}  // namespace ClockTest
