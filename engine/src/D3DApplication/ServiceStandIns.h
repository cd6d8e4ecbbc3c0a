#pragma once

// Services of this library that are still being written beside the frame: the
// real header is used as soon as it exists; until then the frame builds
// against a minimal stand-in declared here and defined in ServiceStandIns.cpp.

#include <windows.h>

#include <d3d9.h>

#if __has_include("Graphics/DXUtil.h")
#include "Graphics/DXUtil.h"
#else
#define GALLOWMERE_DXUTIL_STAND_IN 1
namespace DXUtil
{
// Application clock: 1 start, 2 stop, 5 seconds since the first start.
float Timer(int command);
void DrawAlphaQuad(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                   bool alphaBlending, D3DCOLOR vertexColour);
}  // namespace DXUtil
#endif

#if __has_include("Graphics/RenderToTexture.h")
#include "Graphics/RenderToTexture.h"
#else
#define GALLOWMERE_RENDER_TO_TEXTURE_STAND_IN 1
class CRenderToTexture
{
public:
    virtual ~CRenderToTexture() = default;
    bool IsValid() const { return false; }
    IDirect3DTexture9* GetTexture() { return nullptr; }
};
#endif

#if __has_include("Graphics/Screenshot.h")
#include "Graphics/Screenshot.h"
#else
#define GALLOWMERE_SCREENSHOT_STAND_IN 1
int Screenshot(unsigned head, bool multiHead, IDirect3DDevice9* device, const char* prefix, const char* fileName);
#endif

#if __has_include("Graphics/D3DUtil.h")
#include "Graphics/D3DUtil.h"
#else
#define GALLOWMERE_D3DUTIL_STAND_IN 1
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon);
#endif
