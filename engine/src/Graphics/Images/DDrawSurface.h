#pragma once

#include <windows.h>

#include <ddraw.h>

// DirectDraw 7 surface helpers for the desktop overlay. The caller owns the
// DirectDraw object (and loads DirectDraw). Only CreateOverlaySurface logs.

// A surface's pixel format in the form colour packing needs: per channel the
// shift of its mask, its largest value and the bits it lacks against 8.
struct PixelFormatInfo
{
    DDPIXELFORMAT format;
    BYTE redShift, greenShift, blueShift, alphaShift;
    BYTE redMax, greenMax, blueMax, alphaMax;
    BYTE redLoss, greenLoss, blueLoss, alphaLoss;
    int bytesPerPixel;
};

struct OverlayCaps
{
    bool overlay;
    bool overlayStretch;
    bool sourceColourKey;
    bool destinationColourKey;
    bool colourControl;
    bool furtherCaps;  // dwCaps2 bit 0x8000
    float minimumStretch;
    float maximumStretch;
    bool sourceBoundaryAlignment;
    bool sourceSizeAlignment;
    bool destinationBoundaryAlignment;
    bool destinationSizeAlignment;
    DWORD destinationSizeAlignmentValue;
};

// Option bits of CreateDirectDrawSurface.
enum DirectDrawSurfaceOption : DWORD
{
    DDSURFACE_TEXTURE = 0x1,
    DDSURFACE_3DDEVICE = 0x2,
    DDSURFACE_PALETTE8 = 0x4,     // 8-bit palettised when no format is given
    DDSURFACE_SYSTEMMEMORY = 0x8,
    DDSURFACE_PRIMARY = 0x10,
    DDSURFACE_OVERLAY_FLIP = 0x20,  // flipping overlay with back buffers
    DDSURFACE_PRIMARY_FLIP = 0x40,  // flipping primary with back buffers
    DDSURFACE_CLEAR = 0x80,
    DDSURFACE_MIPMAPS = 0x200,      // with DDSURFACE_TEXTURE
};

// Fills the derived fields only when GetPixelFormat succeeds.
HRESULT GetSurfacePixelFormat(IDirectDrawSurface7* surface, PixelFormatInfo& info);
HRESULT GetDriverCaps(IDirectDraw7* directDraw, DDCAPS& caps);
// Fills caps only when GetCaps succeeds.
HRESULT GetOverlayCaps(IDirectDraw7* directDraw, OverlayCaps& caps);
// The surface descriptor CreateDirectDrawSurface passes to CreateSurface.
DDSURFACEDESC2 DescribeDirectDrawSurface(DWORD width, DWORD height, DWORD options, BYTE backBufferCount,
                                         const DDPIXELFORMAT* format);
HRESULT CreateDirectDrawSurface(IDirectDraw7* directDraw, DWORD width, DWORD height, DWORD options,
                                BYTE backBufferCount, const DDPIXELFORMAT* format, IDirectDrawSurface7** surface);
// A flipping video-memory overlay with one back buffer, in UYVY (returns 0)
// or else YUY2 (returns 1), cleared to 0; -1 (logged) when neither works.
int CreateOverlaySurface(IDirectDraw7* directDraw, DWORD width, DWORD height, IDirectDrawSurface7** surface,
                         DDPIXELFORMAT* format);
// Colour-fills the whole surface with 0.
HRESULT ClearSurface(IDirectDrawSurface7* surface);
// The first texel of the whole surface locked for writing (no wait), or null;
// the caller unlocks.
void* LockSurfaceForWrite(IDirectDrawSurface7* surface, LONG* pitch);
// Steps one colour control (DDCOLOR_BRIGHTNESS ... DDCOLOR_GAMMA) by delta
// within its range; returns the controls the driver supports. A bit or delta
// of 0 only reads them.
DWORD AdjustColorControl(IDirectDrawColorControl* control, DWORD bit, int delta);
// Writes the bitmap as a 24-bit bottom-up BMP; nothing is written when its
// bits cannot be read or the file cannot be opened.
void SaveBitmapAsBmp(const char* fileName, HDC dc, HBITMAP bitmap, int width, int height);

// Index of the lowest set bit; 0 for an empty mask.
BYTE LowestSetBit(DWORD mask);
BYTE CountSetBits(DWORD mask);
// Every bit of flags is set in value.
bool IsFlagSet(DWORD value, DWORD flags);
// Keeps value within 0 to maximum.
void ClampInt(int& value, int maximum);
