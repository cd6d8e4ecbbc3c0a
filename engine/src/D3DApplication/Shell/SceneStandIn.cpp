// Stand-in for the user-steered camera until the scene has one: no key steers
// a camera, and the object overlay measures from no camera.
#include "D3DApplication/Shell/ScreensaverApp.h"

bool CScreensaverApp::IsControlledCameraKey(WPARAM /*key*/)
{
    return false;
}

void CScreensaverApp::UpdateOverlayCamera() {}
