/*
 * Shows frames through a hardware video overlay that the graphics card mixes in wherever the
 * primary surface has the key colour. Init builds the chain of DirectDraw object, primary surface,
 * overlay and back buffer, and a failure at any link ends it with m_bInitialized still false. Each
 * Draw packs a frame into the back buffer and flips it to the front, but nothing is visible until
 * SetColorKey has placed the overlay on the primary surface. Lost surfaces are brought back at the
 * start of Draw, which then repeats that placing with the remembered key.
 */
#include "D3DApplication/Wallpaper/OverlayRenderer.h"

#include <algorithm>

#include "Graphics/D3DUtil.h"
#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/Log.h"

namespace
{
const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

// Sets restored but does not clear it, so one flag can gather the outcome for several surfaces. A
// null surface, or one that is not lost, counts as success.
HRESULT RestoreIfLost(IDirectDrawSurface7* surface, bool& restored)
{
    if (!surface || surface->IsLost() != DDERR_SURFACELOST)
        return S_OK;
    if (FAILED(surface->Restore()))
        return E_FAIL;
    restored = true;
    return S_OK;
}
}  // namespace

OverlayRenderer::~OverlayRenderer()
{
    Release();
}

// Goes from the back buffer up to the DirectDraw object, the reverse of the order of creation, so
// each surface goes before the object that made it.
void OverlayRenderer::Release()
{
    ReleaseAndClear(m_pBackBuffer);
    ReleaseAndClear(m_pOverlay);
    ReleaseAndClear(m_pPrimary);
    ReleaseAndClear(m_pDirectDraw);
    m_bInitialized = false;
}

HRESULT OverlayRenderer::Init(UINT width, UINT height)
{
    LogPrintf(GetMainLog(), "Initializing overlay desktop renderer.\n");
    m_width = width;
    m_height = height;
    m_screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    m_screenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    m_bInitialized = false;

    // Lets Init run again on the same object, for instance with another size, without leaking the
    // earlier surfaces.
    Release();
    if (!DynamicCalls::Module(DynamicCalls::Library::DirectDraw))
    {
        LogPrintf(GetMainLog(), "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    const auto create = DynamicCalls::DirectDrawCreateEx();
    if (!create)
    {
        LogPrintf(GetMainLog(), "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT hr = create(nullptr, reinterpret_cast<void**>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "Error failed to creat IID_IDirectDraw7.\n");
        return hr;
    }
    // The normal level shares the screen with other programs; the desktop has to stay usable while
    // the overlay runs.
    hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return hr;
    }
    DDSURFACEDESC2 primary{};
    primary.dwSize = sizeof(primary);
    primary.dwFlags = DDSD_CAPS;
    primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // This is the visible screen itself. It is not drawn to here; it serves as the surface the
    // overlay is laid over and whose pixels are tested against the key.
    hr = m_pDirectDraw->CreateSurface(&primary, &m_pPrimary, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "Failed to creat surface.\n");
        return hr;
    }
    m_primaryFormat = DDPIXELFORMAT{};
    m_primaryFormat.dwSize = sizeof(m_primaryFormat);
    hr = m_pPrimary->GetPixelFormat(&m_primaryFormat);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "Failed to get pixel format from surface.\n");
        return hr;
    }
    LogPrintf(GetMainLog(), "Direct draw initialized correctly.\n");

    hr = CreateOverlay();
    if (FAILED(hr))
        return hr;
    LogPrintf(GetMainLog(), "Overlay initialized correctly.\n");
    m_bInitialized = true;
    return S_OK;
}

// Records what the driver offers and accepts it only with all three of overlay, stretching and
// destination key. Stretching matters because the overlay covers the whole primary surface
// whatever the frame's size, and the key is what keeps it behind the icons.
bool OverlayRenderer::HasUsableCaps()
{
    DDCAPS caps{};
    caps.dwSize = sizeof(caps);
    if (FAILED(m_pDirectDraw->GetCaps(&caps, nullptr)))
    {
        LogPrintf(GetMainLog(), "Failed to get overlay caps.\n");
        return false;
    }
    m_bOverlay = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    m_bStretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    m_bDestinationKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    m_bSourceKey = (caps.dwCKeyCaps & DDCKEYCAPS_SRCOVERLAY) != 0;
    m_alignBoundarySource = caps.dwAlignBoundarySrc;
    m_alignSizeSource = caps.dwAlignSizeSrc;
    m_alignBoundaryDestination = caps.dwAlignBoundaryDest;
    m_alignSizeDestination = caps.dwAlignSizeDest;
    // The driver gives stretch factors in thousandths: 1000 becomes 1.0 and 2500 becomes 2.5.
    m_minimumStretch = static_cast<float>(caps.dwMinOverlayStretch) / 1000.0f;
    m_maximumStretch = static_cast<float>(caps.dwMaxOverlayStretch) / 1000.0f;
    if (m_bOverlay && m_bStretch && m_bDestinationKey)
        return true;
    LogPrintf(GetMainLog(), "Bad overlay caps.\n");
    LogPrintf(GetMainLog(), "Overlay.Enabled (%s).\n", TrueFalse(m_bOverlay));
    LogPrintf(GetMainLog(), "Overlay.Stretch(%s).\n", TrueFalse(m_bStretch));
    LogPrintf(GetMainLog(), "Overlay.DestCKey(%s).\n", TrueFalse(m_bDestinationKey));
    return false;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    if (!HasUsableCaps())
        return E_FAIL;
    struct Format
    {
        DWORD fourCC;
        YuvOrder order;
    };
    // Tried in this order, and the first format the driver accepts wins. The byte order stored
    // beside it goes into m_order, so that PackYuvFrame writes what the surface expects.
    static const Format kFormats[] = {{MAKEFOURCC('U', 'Y', 'V', 'Y'), YuvOrder::Uyvy},
                                      {MAKEFOURCC('Y', 'U', 'Y', '2'), YuvOrder::Yuy2}};
    for (const Format& format : kFormats)
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
        // A flipping chain of a front surface and one back buffer: a frame is written out of sight
        // and appears whole.
        desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        desc.dwWidth = m_width;
        desc.dwHeight = m_height;
        desc.dwBackBufferCount = 1;
        desc.ddpfPixelFormat.dwSize = sizeof(desc.ddpfPixelFormat);
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = format.fourCC;
        if (FAILED(m_pDirectDraw->CreateSurface(&desc, &m_pOverlay, nullptr)))
            continue;
        DDBLTFX fill{};
        fill.dwSize = sizeof(fill);
        fill.dwFillColor = 0;
        m_pOverlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill);
        m_overlayFormat = desc.ddpfPixelFormat;
        m_order = format.order;
        DDSCAPS2 backCaps{};
        backCaps.dwCaps = DDSCAPS_BACKBUFFER;
        // This adds a reference of its own to the back buffer, which Release gives up separately.
        return m_pOverlay->GetAttachedSurface(&backCaps, &m_pBackBuffer);
    }
    LogPrintf(GetMainLog(), "Error while creating overlay no overlay formats support.\n");
    LogPrintf(GetMainLog(), "Failed to create overaly.\n");
    return E_FAIL;
}

HRESULT OverlayRenderer::SetColorKey(COLORREF key)
{
    if (!m_pOverlay || !m_pPrimary)
        return E_FAIL;
    RECT source{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    DDOVERLAYFX effects{};
    effects.dwSize = sizeof(effects);
    // Low and high are the same, so the range holds exactly one colour: with 0x100010, a pixel of
    // 0x100011 already hides the overlay.
    effects.dckDestColorkey.dwColorSpaceLowValue = key;
    effects.dckDestColorkey.dwColorSpaceHighValue = key;
    // The null rectangle means the whole primary surface, so the frame is stretched to fill it.
    // The override flag takes the key from effects instead of one attached to the primary surface.
    const HRESULT hr =
        m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &effects);
    // Kept for RestoreSurfaces, which has to show the overlay again with the same key.
    m_key = key;
    return hr;
}

HRESULT OverlayRenderer::RestoreSurfaces()
{
    bool restored = false;
    if (FAILED(RestoreIfLost(m_pPrimary, restored)) || FAILED(RestoreIfLost(m_pOverlay, restored)) ||
        FAILED(RestoreIfLost(m_pBackBuffer, restored)))
        return E_FAIL;
    // Restoring brings back a surface's memory but not the overlay's place on the screen, so it
    // has to be shown again.
    if (restored)
        SetColorKey(m_key);
    return S_OK;
}

HRESULT OverlayRenderer::Draw(const DesktopFrame& frame)
{
    if (!m_pBackBuffer || !frame.pixels)
        return E_FAIL;
    if (FAILED(RestoreSurfaces()))
        return E_FAIL;
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    if (FAILED(m_pBackBuffer->Lock(nullptr, &locked, DDLOCK_WRITEONLY, nullptr)) || !locked.lpSurface)
        return E_FAIL;
    // Never more than the overlay holds, whatever size the frame has.
    DesktopFrame fitted = frame;
    // A frame of 1920 by 1080 on an overlay of 1280 by 720 is cut to its top left 1280 by 720
    // pixels, not scaled. The pitch stays that of the full frame, so each row still starts in the
    // right place.
    fitted.width = std::min(frame.width, m_width);
    fitted.height = std::min(frame.height, m_height);
    // The driver chooses the pitch of the locked surface, which may be more than two bytes per
    // pixel times the width.
    PackYuvFrame(fitted, IsInputConverted(), m_order, static_cast<BYTE*>(locked.lpSurface), locked.lPitch);
    // The surface has to be unlocked before the flip, which fails on a locked one.
    m_pBackBuffer->Unlock(nullptr);
    // The flip exchanges the memory behind the two surfaces, not the objects, so m_pBackBuffer is
    // again the hidden one for the next frame.
    return m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
}
