#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstddef>
#include <vector>

#include "Graphics/DeviceState/DeviceObject.h"

// Draws into a DEFAULT-pool render-target texture instead of the back buffer:
// BeginRender redirects render target 0 (and the depth buffer) into the
// texture, EndRender puts the device's own targets back. The caller issues
// BeginScene / EndScene itself.
//
// The texture and depth buffer are device resources: they are given up before
// a reset and come back lazily at the next GetTexture / BeginRender; the
// picture in the texture does not survive a reset.
//
// Main thread only.
class CRenderToTexture : public CDeviceObject
{
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // Width or height 0 takes that of the device's current render target.
    // Holds a reference to the device until destruction.
    HRESULT Create(IDirect3DDevice9* device, UINT width = 0, UINT height = 0, bool withDepthBuffer = false,
                   bool allowNonPow2Conditional = false);
    // Creates the texture for the current size and format and stores the
    // size actually created.
    HRESULT CreateTarget();

    // The texture, re-created first after a device loss; null when that fails.
    IDirect3DTexture9* GetTexture();
    // A depth-stencil surface from the shared cache, or a new one; on success
    // *out holds a reference for the caller.
    HRESULT GetDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** out);
    // The render target's own depth buffer, fetched again after a device loss.
    IDirect3DSurface9* GetDepthSurface();

    HRESULT BeginRender();
    HRESULT EndRender();
    // Clears the target to colour 0 (and the depth buffer unless clearing
    // colour only).
    HRESULT Clear();
    // Clamped, unfiltered sampling for a texture of the exact non-power-of-two
    // size, which the device only accepts that way.
    void ApplyNonPow2SamplerStates(UINT stage);

    void OnLostDevice() override;
    // Releases the texture and the depth buffer, leaving the shared cache alone.
    void ReleaseResources();

    bool IsValid() const { return m_bValid; }
    bool IsNonPow2Conditional() const { return m_bNonPow2Conditional; }
    bool UsesExternalDepthBuffer() const { return m_bUseExternalDepthBuffer; }
    // BeginRender then borrows the device's depth-stencil surface.
    void SetUseExternalDepthBuffer(bool use) { m_bUseExternalDepthBuffer = use; }
    // BeginRender and Clear then leave the depth buffer uncleared.
    void SetClearColorOnly(bool colourOnly) { m_bClearColorOnly = colourOnly; }
    void SetClearColor(const D3DXCOLOR& colour) { m_ClearColor = colour; }
    void SetViewport(const D3DVIEWPORT9& viewport) { m_Viewport = viewport; }
    const D3DVIEWPORT9* GetViewport() const { return &m_Viewport; }
    UINT GetWidth() const { return m_Width; }
    UINT GetHeight() const { return m_Height; }
    D3DFORMAT GetFormat() const { return m_Format; }

private:
    HRESULT Fail(unsigned line, HRESULT result);
    HRESULT CreateNonPow2Conditional(IDirect3DDevice9* device);
    HRESULT CreateWithD3DX(IDirect3DDevice9* device, UINT nearestWidth, UINT nearestHeight);
    HRESULT RecreateAtNearestPowers(IDirect3DDevice9* device, UINT nearestWidth, UINT nearestHeight,
                                    D3DSURFACE_DESC& level0);
    void CountTexture();
    void FetchOwnDepthBuffer();
    void ReleaseSavedTargets();
    void ReleaseDepthBuffer();
    void ReleaseTexture();

    bool m_bValid = false;
    bool m_bUseDepthBuffer = false;
    bool m_bDepthHasStencil = false;
    bool m_bCapsRead = false;
    bool m_bCapsPow2 = false;
    bool m_bNonPow2Conditional = false;
    bool m_bAllowNonPow2Conditional = false;
    UINT m_Width = 0;
    UINT m_Height = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_TargetDesc{};
    bool m_bClearColorOnly = false;
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pSavedRenderTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepthSurface = nullptr;
    IDirect3DSurface9* m_pDepthBuffer = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    bool m_bDepthParamsSet = false;
    UINT m_DepthWidth = 0;
    UINT m_DepthHeight = 0;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_SavedViewport{};
    D3DVIEWPORT9 m_Viewport{};
    bool m_bUseExternalDepthBuffer = false;
    D3DXCOLOR m_ClearColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// The depth-stencil surfaces shared by all render targets, in order of
// creation. The cache holds a reference of its own on each surface, so a
// surface whose render targets have all let go cannot dangle in it; it gives
// those up when the device is lost (before a reset), when the last render
// target using a surface is destroyed, and at Clear.
namespace DepthBufferCache
{
// The first surface of exactly this width, height and format, with a new
// reference for the caller; null when there is none.
IDirect3DSurface9* Find(UINT width, UINT height, D3DFORMAT format);
// Appends the surface; the cache takes a reference of its own.
void Add(IDirect3DSurface9* surface);
// Drops the cache's reference when it is the only one left.
void ReleaseIfUnused(IDirect3DSurface9* surface);
// Releases every entry.
void Clear();
std::size_t Size();
}

// "D3DFMT_..." name of a format for log lines; "UNKNOWN FORMAT" for formats
// outside the usual texture, depth and buffer formats.
const char* D3DFormatName(D3DFORMAT format);

// A world point in pixels of the current viewport, through the cached view and
// projection; z is the clip-space z, not divided by w (negative behind the
// camera). The viewport's offsets are not added.
D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* point);

// Base-2 logarithm in single precision, split at its integer part.
bool IsPowerOfTwo(unsigned n);
// Rounds to the nearer power of two in the logarithmic sense: the threshold is
// the geometric mean of the two neighbours (1448 -> 1024, 1449 -> 2048).
unsigned NearestPowerOfTwo(unsigned n);
unsigned FloorPowerOfTwo(unsigned n);

// Whether adapter 0 can render into a texture of `format` on `adapterFormat`.
bool IsRenderTargetFormatSupported(IDirect3D9* direct3D, D3DFORMAT adapterFormat, D3DFORMAT format);
// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5, R5G6B5 usable as a render
// target on the device's display mode; D3DFMT_UNKNOWN when none.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device);

// Whether any corner of the axis-aligned cube lies inside the camera's
// frustum. TCamera supplies UpdateFrustumPlanes() returning its 6 planes
// (anything with a, b, c, d members).
template <class TCamera>
bool IsCubeVisible(TCamera& camera, const D3DXVECTOR3& centre, float halfSize)
{
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2)
            {
                const D3DXVECTOR3 corner(centre.x + sx * halfSize, centre.y + sy * halfSize, centre.z + sz * halfSize);
                const auto* planes = camera.UpdateFrustumPlanes();
                bool inside = true;
                for (int i = 0; i < 6 && inside; ++i)
                    inside = planes[i].a * corner.x + planes[i].b * corner.y + planes[i].c * corner.z + planes[i].d >= 0;
                if (inside)
                    return true;
            }
    return false;
}
