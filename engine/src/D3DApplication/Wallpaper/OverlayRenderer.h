#pragma once

#include <windows.h>

#include <ddraw.h>

#include "D3DApplication/Wallpaper/DesktopRenderer.h"
#include "D3DApplication/Wallpaper/YuvPacking.h"

// Shows the frames in a DirectDraw 7 video overlay over the whole primary
// surface with a destination colour key: the frames appear exactly where the
// desktop shows the key colour, behind the icons. DirectDraw is loaded at
// run time; everything is released with the object.
class OverlayRenderer : public DesktopRenderer
{
public:
    OverlayRenderer() = default;
    ~OverlayRenderer() override;
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    // DirectDraw, the primary surface and the overlay for frames of this size.
    HRESULT Init(UINT width, UINT height);
    // The overlay and its back buffer, in the first packed format the driver
    // takes.
    HRESULT CreateOverlay();
    HRESULT Draw(const DesktopFrame& frame) override;
    HRESULT SetColorKey(COLORREF key) override;
    void Release();

private:
    // Restores lost surfaces; shows the overlay again when one came back.
    HRESULT RestoreSurfaces();
    bool HasUsableCaps();

    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimary = nullptr;
    IDirectDrawSurface7* m_pOverlay = nullptr;
    IDirectDrawSurface7* m_pBackBuffer = nullptr;
    DDPIXELFORMAT m_primaryFormat{};
    DDPIXELFORMAT m_overlayFormat{};
    YuvOrder m_order = YuvOrder::Uyvy;
    UINT m_width = 0;
    UINT m_height = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    // What the driver's caps say; only the first three decide anything.
    bool m_bOverlay = false;
    bool m_bStretch = false;
    bool m_bDestinationKey = false;
    bool m_bSourceKey = false;
    DWORD m_alignBoundarySource = 0;
    DWORD m_alignSizeSource = 0;
    DWORD m_alignBoundaryDestination = 0;
    DWORD m_alignSizeDestination = 0;
    float m_minimumStretch = 0.0f;
    float m_maximumStretch = 0.0f;
    COLORREF m_key = 0;
};
