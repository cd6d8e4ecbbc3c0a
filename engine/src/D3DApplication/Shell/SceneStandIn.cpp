// Stand-in for what the shell needs of the scene objects (cameras and their
// aspect, the user-steered camera, the debug vectors of meshes) until the
// scene works with them: no camera reacts to keys or aspect changes yet.
#include "D3DApplication/Shell/ScreensaverApp.h"

namespace
{
float g_debugVectorLength = 0.01f;
}

bool CScreensaverApp::IsControlledCameraKey(WPARAM /*key*/)
{
    return false;
}

void CScreensaverApp::SetSceneCameraAspect(float /*aspect*/) {}

void CScreensaverApp::UpdateOverlayCamera() {}

void CScreensaverApp::SetDebugVectorLength(float length)
{
    g_debugVectorLength = length;
}
