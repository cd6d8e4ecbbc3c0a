/*
 * Wraps DirectDraw 7 for overlay work: it reads pixel formats and driver caps, builds surface
 * descriptors, creates, clears and locks surfaces, steps colour controls and saves bitmaps.
 * Creation runs from an option mask through DescribeDirectDrawSurface into CreateSurface, with an
 * optional clear afterwards; CreateOverlaySurface tries that path once per format. The functions
 * keep no state between calls and work on objects the caller passes in. The bit helpers at the end
 * serve the pixel-format code, and ClampInt serves the colour controls.
 */
#include "Graphics/Images/DDrawSurface.h"

#include "Utils/Log.h"

#include <cstdio>
#include <vector>

// DirectDraw tells structure versions apart by dwSize, so a packing or header change that altered
// these sizes would make its calls fail at run time. The asserts turn that into a build error.
static_assert(sizeof(DDPIXELFORMAT) == 32);
static_assert(sizeof(DDCAPS) == 380);
static_assert(sizeof(DDCOLORCONTROL) == 40);
#if !defined(_WIN64)
// The structures with pointers grow in 64-bit builds; dwSize always takes sizeof.
static_assert(sizeof(DDSURFACEDESC2) == 124);
static_assert(sizeof(DDBLTFX) == 100);
#endif

namespace
{
// Works for masks of up to 8 adjacent bits. The green mask 0x07E0 of a 5-6-5 format has 6 bits,
// giving shift 5, maximum 63 and loss 2. An empty mask gives shift 0, maximum 0 and loss 8.
void DeriveChannel(DWORD mask, BYTE& shift, BYTE& maximum, BYTE& loss)
{
    const BYTE bits = CountSetBits(mask);
    shift = LowestSetBit(mask);
    maximum = static_cast<BYTE>((1u << bits) - 1);
    loss = static_cast<BYTE>(8 - bits);
}

// Halves the smaller side until it is 2 or less, so the chain stops before a 1-texel level. For
// 256 x 64 the sizes 64, 32, 16, 8, 4 and 2 give 6 levels; a smaller side of 2 or less gives 1.
DWORD MipMapCount(DWORD width, DWORD height)
{
    DWORD size = width < height ? width : height;
    DWORD count = 1;
    while (size > 2)
    {
        size /= 2;
        ++count;
    }
    return count;
}

void FillOverlayCaps(const DDCAPS& driver, OverlayCaps& caps)
{
    caps.overlay = (driver.dwCaps & DDCAPS_OVERLAY) != 0;
    caps.overlayStretch = (driver.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    caps.sourceColourKey = (driver.dwCKeyCaps & DDCKEYCAPS_SRCOVERLAY) != 0;
    caps.destinationColourKey = (driver.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    caps.colourControl = (driver.dwCaps2 & DDCAPS2_COLORCONTROLOVERLAY) != 0;
    caps.furtherCaps = (driver.dwCaps2 & 0x8000) != 0;
    // The driver reports stretch factors in thousandths: 2500 becomes 2.5.
    caps.minimumStretch = driver.dwMinOverlayStretch * 0.001f;
    caps.maximumStretch = driver.dwMaxOverlayStretch * 0.001f;
    caps.sourceBoundaryAlignment = (driver.dwCaps & DDCAPS_ALIGNBOUNDARYSRC) != 0;
    caps.sourceSizeAlignment = (driver.dwCaps & DDCAPS_ALIGNSIZESRC) != 0;
    caps.destinationBoundaryAlignment = (driver.dwCaps & DDCAPS_ALIGNBOUNDARYDEST) != 0;
    caps.destinationSizeAlignment = (driver.dwCaps & DDCAPS_ALIGNSIZEDEST) != 0;
    caps.destinationSizeAlignmentValue = driver.dwAlignSizeDest;
}

void AdjustWithin(LONG& value, LONG change, int maximum)
{
    // The copy is needed because ClampInt takes an int reference and LONG is a different type,
    // even at the same size. The lower limit is always 0.
    int adjusted = static_cast<int>(value + change);
    ClampInt(adjusted, maximum);
    value = adjusted;
}
}  // namespace

HRESULT GetSurfacePixelFormat(IDirectDrawSurface7* surface, PixelFormatInfo& info)
{
    info.format = {};
    // GetPixelFormat expects the size to be filled in before the call.
    info.format.dwSize = sizeof(DDPIXELFORMAT);
    const HRESULT hr = surface->GetPixelFormat(&info.format);
    if (FAILED(hr))
        return hr;
    DeriveChannel(info.format.dwRBitMask, info.redShift, info.redMax, info.redLoss);
    DeriveChannel(info.format.dwGBitMask, info.greenShift, info.greenMax, info.greenLoss);
    DeriveChannel(info.format.dwBBitMask, info.blueShift, info.blueMax, info.blueLoss);
    DeriveChannel(info.format.dwRGBAlphaBitMask, info.alphaShift, info.alphaMax, info.alphaLoss);
    info.bytesPerPixel = static_cast<int>(info.format.dwRGBBitCount / 8);
    return hr;
}

HRESULT GetDriverCaps(IDirectDraw7* directDraw, DDCAPS& caps)
{
    caps = {};
    caps.dwSize = sizeof(DDCAPS);
    // The null second argument leaves out the software emulation caps; the result describes the
    // hardware driver alone.
    return directDraw->GetCaps(&caps, nullptr);
}

HRESULT GetOverlayCaps(IDirectDraw7* directDraw, OverlayCaps& caps)
{
    DDCAPS driver;
    const HRESULT hr = GetDriverCaps(directDraw, driver);
    if (SUCCEEDED(hr))
        FillOverlayCaps(driver, caps);
    return hr;
}

DDSURFACEDESC2 DescribeDirectDrawSurface(DWORD width, DWORD height, DWORD options, BYTE backBufferCount,
                                         const DDPIXELFORMAT* format)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (options & DDSURFACE_PRIMARY)
    {
        // A primary surface takes its size from the display mode, so width and height are not
        // passed on. A flip request with 0 back buffers falls back to a plain primary surface.
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if ((options & DDSURFACE_PRIMARY_FLIP) && backBufferCount > 0)
        {
            desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
            desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            desc.dwBackBufferCount = backBufferCount;
        }
    }
    else
    {
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
        desc.dwWidth = width;
        desc.dwHeight = height;
        if (options & DDSURFACE_OVERLAY_FLIP)
        {
            desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
            desc.dwBackBufferCount = backBufferCount;
            desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
        }
    }
    // A given format wins over DDSURFACE_PALETTE8. With neither, DDSD_PIXELFORMAT stays unset and
    // DirectDraw picks the format.
    if (format)
    {
        desc.ddpfPixelFormat = *format;
        desc.dwFlags |= DDSD_PIXELFORMAT;
    }
    else if (options & DDSURFACE_PALETTE8)
    {
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
        desc.ddpfPixelFormat.dwRGBBitCount = 8;
        desc.dwFlags |= DDSD_PIXELFORMAT;
    }
    // From here on caps are added with |=. These blocks must stay below the branches above, which
    // assign dwCaps outright and would wipe the additions. DDSURFACE_MIPMAPS without
    // DDSURFACE_TEXTURE has no effect.
    if (options & DDSURFACE_TEXTURE)
    {
        desc.ddsCaps.dwCaps |= DDSCAPS_TEXTURE;
        if (options & DDSURFACE_MIPMAPS)
        {
            desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
            desc.dwMipMapCount = MipMapCount(width, height);
            desc.dwFlags |= DDSD_MIPMAPCOUNT;
        }
    }
    if (options & DDSURFACE_3DDEVICE)
        desc.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE;
    if (options & DDSURFACE_SYSTEMMEMORY)
        desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
    return desc;
}

HRESULT CreateDirectDrawSurface(IDirectDraw7* directDraw, DWORD width, DWORD height, DWORD options,
                                BYTE backBufferCount, const DDPIXELFORMAT* format, IDirectDrawSurface7** surface)
{
    DDSURFACEDESC2 desc = DescribeDirectDrawSurface(width, height, options, backBufferCount, format);
    const HRESULT hr = directDraw->CreateSurface(&desc, surface, nullptr);
    // The result of the clear is dropped: a surface that was created but could not be cleared
    // still counts as a success, and the caller owns it.
    if (SUCCEEDED(hr) && (options & DDSURFACE_CLEAR))
        ClearSurface(*surface);
    return hr;
}

int CreateOverlaySurface(IDirectDraw7* directDraw, DWORD width, DWORD height, IDirectDrawSurface7** surface,
                         DDPIXELFORMAT* format)
{
    // The position in this array is the function's return value, so reordering the codes changes
    // what callers are told.
    const DWORD codes[2] = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};
    for (int index = 0; index < 2; ++index)
    {
        DDPIXELFORMAT pixelFormat{};
        pixelFormat.dwSize = sizeof pixelFormat;
        pixelFormat.dwFlags = DDPF_FOURCC;
        pixelFormat.dwFourCC = codes[index];
        if (SUCCEEDED(CreateDirectDrawSurface(directDraw, width, height, DDSURFACE_OVERLAY_FLIP | DDSURFACE_CLEAR, 1,
                                              &pixelFormat, surface)))
        {
            if (format)
                *format = pixelFormat;
            return index;
        }
    }
    LogPrintf(GetMainLog(), "Error while creating overlay no overlay formats support.\n");
    return -1;
}

HRESULT ClearSurface(IDirectDrawSurface7* surface)
{
    DDBLTFX effects{};
    effects.dwSize = sizeof effects;
    // The fill value is a raw pixel in the surface's own format; no colour conversion takes place.
    effects.dwFillColor = 0;
    return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &effects);
}

void* LockSurfaceForWrite(IDirectDrawSurface7* surface, LONG* pitch)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // Without a wait flag, a surface that is still busy fails at once and gives null. In that case
    // pitch is left untouched.
    if (surface->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr) != DD_OK)
        return nullptr;
    // Step from row to row by this pitch: it may be larger than the width times the pixel size.
    if (pitch)
        *pitch = desc.lPitch;
    return desc.lpSurface;
}

DWORD AdjustColorControl(IDirectDrawColorControl* control, DWORD bit, int delta)
{
    DDCOLORCONTROL controls{};
    controls.dwSize = sizeof controls;
    control->GetColorControls(&controls);
    // Kept before dwFlags is overwritten below, as the same field reports the supported controls
    // on reading and selects the changed ones on writing. If the read fails, the zeroed structure
    // makes this 0.
    const DWORD supported = controls.dwFlags;
    if (bit == 0 || delta == 0)
        return supported;
    switch (bit)
    {
    case DDCOLOR_BRIGHTNESS:
        // One step is a hundredth of the range: a brightness of 750 with delta 5 becomes 1250.
        // Contrast, saturation and gamma scale the same way to their own maxima.
        AdjustWithin(controls.lBrightness, 100 * delta, 10000);
        break;
    case DDCOLOR_CONTRAST:
        AdjustWithin(controls.lContrast, 200 * delta, 20000);
        break;
    case DDCOLOR_HUE:
        // The product is cut to a whole number, so delta 3 gives 5.4 and moves the hue by 5.
        controls.lHue += static_cast<LONG>(1.8 * delta);
        break;
    case DDCOLOR_SATURATION:
        AdjustWithin(controls.lSaturation, 200 * delta, 20000);
        break;
    case DDCOLOR_SHARPNESS:
        // Integer division: a delta between -9 and 9 changes nothing, and 25 moves the sharpness
        // by 2.
        AdjustWithin(controls.lSharpness, delta / 10, 10);
        break;
    case DDCOLOR_GAMMA:
        AdjustWithin(controls.lGamma, 5 * delta, 500);
        break;
    default:
        break;
    }
    // Naming one control here keeps SetColorControls from applying the other values in the
    // structure.
    controls.dwFlags = bit;
    control->SetColorControls(&controls);
    return supported;
}

void SaveBitmapAsBmp(const char* fileName, HDC dc, HBITMAP bitmap, int width, int height)
{
    if (!fileName || width <= 0 || height <= 0)
        return;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    // GetDIBits writes rows of the same length, so the buffer size depends on this rounding.
    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = imageBytes;

    std::vector<BYTE> image(imageBytes);
    BITMAPINFO info{};
    info.bmiHeader = header;
    // The bits are read before the file is opened, so a failed read leaves no empty file and does
    // not truncate an existing one. The bitmap must not be selected into a device context during
    // the call.
    if (!GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), image.data(), &info, DIB_RGB_COLORS))
        return;

    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = 0x4D42;  // "BM"
    // The pixels follow the two headers directly, at 14 + 40 = 54 bytes, as 24-bit images need no
    // palette. A 5 x 2 image has 32 pixel bytes and a bfSize of 86.
    fileHeader.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    fileHeader.bfSize = fileHeader.bfOffBits + imageBytes;
    std::FILE* file = std::fopen(fileName, "wb");
    if (!file)
        return;
    std::fwrite(&fileHeader, sizeof fileHeader, 1, file);
    std::fwrite(&header, sizeof header, 1, file);
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
}

BYTE LowestSetBit(DWORD mask)
{
    for (BYTE bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit))
            return bit;
    // The same result as for a mask with bit 0 set; callers that care must test for an empty mask
    // themselves.
    return 0;
}

BYTE CountSetBits(DWORD mask)
{
    BYTE count = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit: 5 times for 0xF800.
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

bool IsFlagSet(DWORD value, DWORD flags)
{
    // Comparing with flags demands all of them, not just one. Flags of 0 give true for whatever
    // value.
    return (value & flags) == flags;
}

void ClampInt(int& value, int maximum)
{
    if (value < 0)
        value = 0;
    else if (value > maximum)
        value = maximum;
}
