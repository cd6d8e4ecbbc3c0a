// Stand-in for the scene until it is part of the engine: there is no main
// scene, so no camera reacts to keys or aspect changes and nothing is deleted.
#include "D3DApplication/Shell/ScreensaverApp.h"

void CScreensaverApp::DeleteMainScene()
{
    m_pMainScene = nullptr;
}

bool CScreensaverApp::IsControlledCameraKey(WPARAM /*key*/)
{
    return false;
}

void CScreensaverApp::SetSceneCameraAspect(float /*aspect*/) {}

void CScreensaverApp::UpdateOverlayCamera() {}

bool CScreensaverApp::OnCameraKey(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    return false;
}
