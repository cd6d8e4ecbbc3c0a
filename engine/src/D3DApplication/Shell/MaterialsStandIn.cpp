// Stand-in for the texture maps, materials and mesh debugging values until
// they are part of the engine: the shell's choices are kept here and reach no
// texture or material yet.
#include "D3DApplication/Shell/ScreensaverApp.h"

namespace
{
int g_textureMipLevels = 0;
float g_materialDepthBias = 0.001f;
float g_debugVectorLength = 0.01f;
}  // namespace

void CScreensaverApp::InstallTextureSizeModifier() {}

void CScreensaverApp::SetTextureMipLevels(int levels)
{
    g_textureMipLevels = levels;
}

void CScreensaverApp::SetMaterialDepthBias(float bias)
{
    g_materialDepthBias = bias;
}

void CScreensaverApp::SetDebugVectorLength(float length)
{
    g_debugVectorLength = length;
}
