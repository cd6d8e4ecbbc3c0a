// Stand-in for the object overlay's camera: the overlay measures from no
// camera.
#include "D3DApplication/Shell/ScreensaverApp.h"

void CScreensaverApp::UpdateOverlayCamera() {}
