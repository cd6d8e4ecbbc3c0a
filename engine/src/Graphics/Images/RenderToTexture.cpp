// Drawing into a render-target texture: the cached depth buffers, the
// texture with its redirection of the device's targets, and format names.
//
// Index of this file:
//   Helpers
//   Depth-buffer cache
//   CRenderToTexture
//   Free functions
#include "Graphics/Images/RenderToTexture.h"

#include "Graphics/D3DUtil.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ResourceManager.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

// ---- Helpers --------------------------------------------------------------------

namespace
{
const char kSourceName[] = "src\\Graphics\\RenderToTexture";

void LogErrorLine(unsigned line)
{
    LogPrintf(GetMainLog(), "Error in %s, line %u\n", kSourceName, line);
}

CRenderStateManager& Manager()
{
    return *CRenderStateManager::Instance();
}

bool FormatHasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24FS8 || format == D3DFMT_D24X4S4;
}

// Base-2 logarithm of n in single precision, split into integer part and fraction.
void SplitLog2(unsigned n, float& integerPart, float& fraction)
{
    // std::log is the natural logarithm, and 1.442695 is 1 / ln 2. For 800 this gives 6.685 *
    // 1.442695 = 9.644, split into 9 and 0.644.
    const float log2 = std::log(static_cast<float>(n)) * 1.442695f;
    integerPart = std::floor(log2);
    fraction = log2 - integerPart;
}
}  // namespace

// ---- Depth-buffer cache ---------------------------------------------------------

namespace DepthBufferCache
{
namespace
{
// The list is shared by all CRenderToTexture objects and built on first use. Each entry holds one
// reference of its own, apart from those of the objects using the surface.
std::vector<IDirect3DSurface9*>& Entries()
{
    static std::vector<IDirect3DSurface9*> entries;
    return entries;
}
}

// The match is exact in size and format; a larger buffer is not offered. The caller receives its
// own reference and must release it.
IDirect3DSurface9* Find(UINT width, UINT height, D3DFORMAT format)
{
    for (IDirect3DSurface9* surface : Entries())
    {
        D3DSURFACE_DESC desc{};
        if (FAILED(surface->GetDesc(&desc)))
            continue;
        if (desc.Width == width && desc.Height == height && desc.Format == format)
        {
            surface->AddRef();
            return surface;
        }
    }
    return nullptr;
}

// Takes a second reference for the cache, so the caller's own one stays the caller's to release.
void Add(IDirect3DSurface9* surface)
{
    if (!surface)
        return;
    surface->AddRef();
    Entries().push_back(surface);
}

// Call this after giving up one's own reference; otherwise the count is still above 1 and the
// surface stays cached. A surface that is not in the list is left alone, and the search compares
// pointers without touching it.
void ReleaseIfUnused(IDirect3DSurface9* surface)
{
    auto& entries = Entries();
    const auto found = std::find(entries.begin(), entries.end(), surface);
    if (found == entries.end())
        return;
    // COM has no call to read a reference count, so this pair is used for the value Release
    // returns. A result of 1 means that the cache holds the last reference.
    surface->AddRef();
    if (surface->Release() == 1)
    {
        entries.erase(found);
        surface->Release();
    }
}

// Gives back the cache's references only. A surface that an object still holds lives on until that
// object releases it too.
void Clear()
{
    auto& entries = Entries();
    for (IDirect3DSurface9* surface : entries)
        surface->Release();
    entries.clear();
}

std::size_t Size()
{
    return Entries().size();
}
}  // namespace DepthBufferCache

// ---- CRenderToTexture -------------------------------------------------------------

CRenderToTexture::CRenderToTexture() = default;

CRenderToTexture::~CRenderToTexture()
{
    ReleaseSavedTargets();
    ReleaseDepthBuffer();
    ReleaseTexture();
    ReleaseAndClear(m_pDevice);
}

// Marks the object unusable as well as logging: BeginRender, EndRender and Clear then refuse to
// work until a later Create succeeds.
HRESULT CRenderToTexture::Fail(unsigned line, HRESULT result)
{
    LogErrorLine(line);
    m_bValid = false;
    return result;
}

HRESULT CRenderToTexture::Create(IDirect3DDevice9* device, UINT width, UINT height, bool withDepthBuffer,
                                 bool allowNonPow2Conditional)
{
    // Stays false until the last step of Create, so an early return leaves an object that
    // BeginRender refuses.
    m_bValid = false;
    m_bCapsRead = false;
    m_bCapsPow2 = false;
    m_bNonPow2Conditional = false;
    m_bClearColorOnly = false;
    m_bAllowNonPow2Conditional = allowNonPow2Conditional;
    if (!device)
        return D3DERR_INVALIDCALL;

    // If the caps cannot be read, both flags stay false and CreateTarget takes neither the
    // conditional path nor the early rounding to powers of two.
    D3DCAPS9 caps{};
    if (SUCCEEDED(device->GetDeviceCaps(&caps)))
    {
        m_bCapsRead = true;
        m_bCapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    }

    m_bUseDepthBuffer = withDepthBuffer;
    m_bDepthHasStencil = false;
    // A second Create starts over: what the first one made is given back.
    ReleaseDepthBuffer();
    ReleaseTexture();
    // The new reference is taken before the old one is dropped, so passing the same device again
    // cannot release it in between.
    device->AddRef();
    ReleaseAndClear(m_pDevice);
    m_pDevice = device;

    HRESULT hr = device->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return hr;
    IDirect3DSurface9* target = nullptr;
    hr = device->GetRenderTarget(0, &target);
    if (FAILED(hr))
        return hr;
    hr = target->GetDesc(&m_TargetDesc);
    // Released before the result is checked, so both outcomes give the reference back.
    target->Release();
    if (FAILED(hr))
        return hr;
    m_Format = m_TargetDesc.Format;
    IDirect3DSurface9* deviceDepth = nullptr;
    // Fails when the device has no depth surface bound, so one must be set before Create, even for
    // a texture without a depth buffer.
    hr = device->GetDepthStencilSurface(&deviceDepth);
    if (FAILED(hr))
        return hr;

    // A width or height of 0 means that of the current render target.
    m_Width = width ? width : m_TargetDesc.Width;
    m_Height = height ? height : m_TargetDesc.Height;

    // Must come before the depth buffer and the viewport, as it may change m_Width and m_Height to
    // the size really created. Direct3D 9 does not allow a depth buffer smaller than its render
    // target.
    hr = CreateTarget();
    if (FAILED(hr))
    {
        deviceDepth->Release();
        return hr;
    }

    D3DSURFACE_DESC depthDesc{};
    deviceDepth->GetDesc(&depthDesc);
    if (m_bUseDepthBuffer)
    {
        // The device's own depth format is tried first, then 16 bits. GetDepthBuffer remembers its
        // last parameters, so after a fallback a later re-creation asks for D16 directly.
        hr = GetDepthBuffer(m_Width, m_Height, depthDesc.Format, &m_pDepthBuffer);
        if (FAILED(hr))
            hr = GetDepthBuffer(m_Width, m_Height, D3DFMT_D16, &m_pDepthBuffer);
        if (FAILED(hr))
        {
            m_pDepthBuffer = nullptr;
            Fail(333, hr);
            deviceDepth->Release();
            ReleaseTexture();
            return hr;
        }
        // Read from the surface obtained, as the D16 fallback has no stencil even when the
        // device's format does.
        D3DSURFACE_DESC ownDesc{};
        m_pDepthBuffer->GetDesc(&ownDesc);
        m_bDepthHasStencil = FormatHasStencil(ownDesc.Format);
    }
    deviceDepth->Release();

    m_Viewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};
    m_bValid = true;
    return S_OK;
}

HRESULT CRenderToTexture::CreateTarget()
{
    // The texture is created on the manager's device, but BeginRender binds it on m_pDevice. Both
    // must be the same device, since Direct3D resources belong to the device that made them.
    IDirect3DDevice9* device = Manager().GetDevice();
    if (!device)
    {
        m_bValid = false;
        return D3DERR_INVALIDCALL;
    }
    ReleaseTexture();
    m_bNonPow2Conditional = false;
    // Taken before CreateWithD3DX can change the members, so the size check below compares with
    // the powers nearest to the requested size.
    const UINT nearestWidth = NearestPowerOfTwo(m_Width);
    const UINT nearestHeight = NearestPowerOfTwo(m_Height);
    const bool bothPow2 = IsPowerOfTwo(m_Width) && IsPowerOfTwo(m_Height);

    bool created = false;
    // A failure here is not final: created stays false and the D3DX path gets its turn.
    if (m_bAllowNonPow2Conditional && m_bCapsRead && !m_bCapsPow2 && !bothPow2)
        created = SUCCEEDED(CreateNonPow2Conditional(device));
    if (!created)
    {
        const HRESULT hr = CreateWithD3DX(device, nearestWidth, nearestHeight);
        if (FAILED(hr))
            return hr;
    }

    D3DSURFACE_DESC level0{};
    m_pTexture->GetLevelDesc(0, &level0);
    LogPrintf(GetMainLog(), "real params %u x %u\n", level0.Width, level0.Height);
    // The size is accepted when each side is either as requested or the nearest power of two. For
    // 800 x 600 the nearest powers are 1024 x 512; a real size of 1024 x 1024 fails on the height
    // and is made again as 1024 x 512.
    const bool widthAccepted = level0.Width == m_Width || level0.Width == nearestWidth;
    const bool heightAccepted = level0.Height == m_Height || level0.Height == nearestHeight;
    if (!widthAccepted || !heightAccepted)
    {
        const HRESULT hr = RecreateAtNearestPowers(device, nearestWidth, nearestHeight, level0);
        if (FAILED(hr))
            return hr;
    }

    // The real size replaces the requested one, so a re-creation after a device loss starts from
    // it and the getters of the texture's level agree with the members.
    m_Width = level0.Width;
    m_Height = level0.Height;
    CResourceManager::Instance()->AddTextureMemory(FormatString("Render texture %ux%u", m_Width, m_Height),
                                                   m_pTexture);
    return S_OK;
}

// Asks for the exact size. The flag it sets makes ApplyNonPow2SamplerStates take effect. On
// failure it leaves m_bValid and the log alone, because CreateTarget still has another way to go.
HRESULT CRenderToTexture::CreateNonPow2Conditional(IDirect3DDevice9* device)
{
    const HRESULT hr = device->CreateTexture(m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                                             &m_pTexture, nullptr);
    if (FAILED(hr))
    {
        m_pTexture = nullptr;
        return hr;
    }
    CountTexture();
    m_bNonPow2Conditional = true;
    LogPrintf(GetMainLog(), " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ", m_Width,
              m_Height, D3DFormatName(m_Format));
    return hr;
}

HRESULT CRenderToTexture::CreateWithD3DX(IDirect3DDevice9* device, UINT nearestWidth, UINT nearestHeight)
{
    // On a device limited to powers of two the size is rounded before D3DX sees it, so 800 x 600
    // is requested as 1024 x 512 and D3DX does not choose a size of its own.
    if (m_bCapsRead && m_bCapsPow2 && !(IsPowerOfTwo(m_Width) && IsPowerOfTwo(m_Height)))
    {
        m_Width = nearestWidth;
        m_Height = nearestHeight;
    }
    LogPrintf(GetMainLog(), " RenderToTexture: Creating render target %u x %u x %s... ", m_Width, m_Height,
              D3DFormatName(m_Format));
    const HRESULT hr = D3DXCreateTexture(device, m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                         D3DPOOL_DEFAULT, &m_pTexture);
    if (FAILED(hr))
    {
        m_pTexture = nullptr;
        m_bValid = false;
        LogPrintf(GetMainLog(), "error %x - %s\n", static_cast<unsigned>(hr), GetDXErrorName(hr));
        LogErrorLine(559);
        return hr;
    }
    CountTexture();
    return hr;
}

// The second attempt after D3DX returned an unwanted size. The old texture is released before the
// new one is made, and level0 is refreshed because CreateTarget copies its size into the members
// afterwards.
HRESULT CRenderToTexture::RecreateAtNearestPowers(IDirect3DDevice9* device, UINT nearestWidth, UINT nearestHeight,
                                                  D3DSURFACE_DESC& level0)
{
    m_Width = nearestWidth;
    m_Height = nearestHeight;
    ReleaseTexture();
    LogPrintf(GetMainLog(), " RenderToTexture:  adjusting params to %u x %u x %s... ", m_Width, m_Height,
              D3DFormatName(m_Format));
    const HRESULT hr = D3DXCreateTexture(device, m_Width, m_Height, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                         D3DPOOL_DEFAULT, &m_pTexture);
    if (FAILED(hr))
    {
        m_pTexture = nullptr;
        m_bValid = false;
        LogPrintf(GetMainLog(), "error %x\n", static_cast<unsigned>(hr));
        LogErrorLine(583);
        return hr;
    }
    CountTexture();
    m_pTexture->GetLevelDesc(0, &level0);
    LogPrintf(GetMainLog(), "real params %u x %u\n", nearestWidth, nearestHeight);
    return hr;
}

// Render-target bytes stay counted after release: each creation adds again.
void CRenderToTexture::CountTexture()
{
    Manager().AddRenderTargetBytes(CRenderStateManager::GetTextureMemorySize(m_pTexture));
}

IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    // Re-creates the texture after OnLostDevice or ReleaseResources. The result is dropped, so a
    // failure shows up as a null return. Before Create there is no device, and null is returned
    // without an attempt.
    if (!m_pTexture && m_pDevice)
        CreateTarget();
    return m_pTexture;
}

HRESULT CRenderToTexture::GetDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** out)
{
    LogPrintf(GetMainLog(), " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
              D3DFormatName(format));
    // Stored before anything can fail, so FetchOwnDepthBuffer can repeat the request later, even
    // one that failed now.
    m_bDepthParamsSet = true;
    m_DepthWidth = width;
    m_DepthHeight = height;
    m_DepthFormat = format;
    if (!out)
    {
        LogPrintf(GetMainLog(), "error %x\n", static_cast<unsigned>(E_POINTER));
        return E_POINTER;
    }
    *out = nullptr;

    // Find has already added a reference for this caller, so the cached and the newly created
    // surface are released the same way. Cached surfaces are not counted as render-target bytes
    // again.
    if (IDirect3DSurface9* cached = DepthBufferCache::Find(width, height, format))
    {
        LogPrintf(GetMainLog(), "found in cache\n");
        *out = cached;
        return S_OK;
    }

    IDirect3DDevice9* device = Manager().GetDevice();
    // The TRUE argument lets the driver discard the contents once another depth buffer is bound,
    // so depth values must not be expected to survive from one pass to the next. That also suits
    // buffers shared through the cache.
    const HRESULT hr = device ? device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                                  out, nullptr)
                              : D3DERR_INVALIDCALL;
    if (FAILED(hr))
    {
        *out = nullptr;
        LogPrintf(GetMainLog(), "error %x\n", static_cast<unsigned>(hr));
        return hr;
    }
    Manager().AddRenderTargetBytes(CRenderStateManager::GetSurfaceMemorySize(*out));
    D3DSURFACE_DESC desc{};
    (*out)->GetDesc(&desc);
    LogPrintf(GetMainLog(), "real params %u x %u\n", desc.Width, desc.Height);
    // The surface now has two references: the one from creation, which goes to the caller, and the
    // cache's own.
    DepthBufferCache::Add(*out);
    return S_OK;
}

IDirect3DSurface9* CRenderToTexture::GetDepthSurface()
{
    if (!m_pDepthBuffer)
        FetchOwnDepthBuffer();
    return m_pDepthBuffer;
}

void CRenderToTexture::FetchOwnDepthBuffer()
{
    // Without an earlier GetDepthBuffer call there is no size or format to ask for, and the buffer
    // stays null.
    if (!m_bDepthParamsSet)
        return;
    if (FAILED(GetDepthBuffer(m_DepthWidth, m_DepthHeight, m_DepthFormat, &m_pDepthBuffer)))
        m_pDepthBuffer = nullptr;
}

// Saves the device's viewport, colour target and depth surface, binds the texture's own and clears
// them. A successful call must be followed by EndRender, which puts the saved ones back. The
// texture and depth buffer are made again here if a device loss took them.
HRESULT CRenderToTexture::BeginRender()
{
    if (!m_bValid || !m_pDevice)
        return Fail(368, E_FAIL);
    if (!m_pTexture)
    {
        const HRESULT hr = CreateTarget();
        if (FAILED(hr))
            return hr;
    }

    // Left over from a BeginRender that failed half-way.
    ReleaseSavedTargets();
    HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(379, hr);
    // Both getters add a reference, which keeps the device's surfaces alive until
    // ReleaseSavedTargets.
    hr = m_pDevice->GetRenderTarget(0, &m_pSavedRenderTarget);
    if (FAILED(hr))
    {
        m_pSavedRenderTarget = nullptr;
        return Fail(386, hr);
    }
    hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepthSurface);
    if (FAILED(hr))
    {
        m_pSavedDepthSurface = nullptr;
        return Fail(393, hr);
    }

    IDirect3DSurface9* level0 = nullptr;
    hr = m_pTexture->GetSurfaceLevel(0, &level0);
    if (FAILED(hr))
    {
        m_bValid = false;
        return hr;
    }

    if (m_bUseDepthBuffer && !m_pDepthBuffer)
    {
        if (m_bUseExternalDepthBuffer)
        {
            m_pDepthBuffer = m_pSavedDepthSurface;
            // The surface is now held by two members that are released separately, so each needs
            // its own reference.
            m_pDepthBuffer->AddRef();
        }
        else
        {
            FetchOwnDepthBuffer();
        }
    }

    // Null also when the depth buffer could not be fetched: drawing then goes on without depth.
    // Binding null matters as well, since the device's old depth buffer may be smaller than this
    // texture.
    IDirect3DSurface9* depth = m_bUseDepthBuffer ? m_pDepthBuffer : nullptr;
    hr = m_pDevice->SetRenderTarget(0, level0);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(depth);
    // The device keeps its own reference to a bound target, so the local one can go whether or not
    // binding worked.
    level0->Release();
    if (FAILED(hr))
        return Fail(414, hr);

    // Must follow SetRenderTarget, which resets the viewport to the full size of the new target.
    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr))
    {
        // The targets are already switched at this point, so they are put back before failing. The
        // viewport comes last, for the same reason as above.
        m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
        m_pDevice->SetDepthStencilSurface(m_pSavedDepthSurface);
        m_pDevice->SetViewport(&m_SavedViewport);
        return Fail(427, hr);
    }

    // Depth and stencil are cleared only when a depth buffer is bound: a clear
    // that names a missing one fails as a whole and would leave the colour too.
    DWORD flags = D3DCLEAR_TARGET;
    if (depth && !m_bClearColorOnly)
        flags |= D3DCLEAR_ZBUFFER;
    if (depth && m_bDepthHasStencil)
        flags |= D3DCLEAR_STENCIL;
    m_pDevice->Clear(0, nullptr, flags, static_cast<D3DCOLOR>(m_ClearColor), 1.0f, 0);
    return S_OK;
}

// Needs a successful BeginRender before it: without saved targets it would pass null as colour
// target 0, which Direct3D rejects, and the object would be marked invalid.
HRESULT CRenderToTexture::EndRender()
{
    if (!m_bValid || !m_pDevice)
        return E_FAIL;
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepthSurface);
    // Done before the result is checked, so the references are given back on failure too.
    ReleaseSavedTargets();
    if (FAILED(hr))
        return Fail(454, hr);
    // Restored after the target, whose change has just reset the viewport.
    hr = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(464, hr);
    return S_OK;
}

// Clears whatever targets the device has bound, so it belongs between BeginRender and EndRender.
// Unlike the clear in BeginRender it fills with colour 0 instead of m_ClearColor and leaves the
// stencil alone.
HRESULT CRenderToTexture::Clear()
{
    if (!m_bValid || !m_pDevice)
        return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET;
    if (m_bUseDepthBuffer && !m_bClearColorOnly)
        flags |= D3DCLEAR_ZBUFFER;
    return m_pDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

void CRenderToTexture::ApplyNonPow2SamplerStates(UINT stage)
{
    // Textures that came from the D3DX path need no restrictions, so the caller's sampler states
    // stay as they are.
    if (!m_bNonPow2Conditional)
        return;
    CRenderStateManager& manager = Manager();
    manager.SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    manager.SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    manager.SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    manager.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    manager.SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // The wrap states for stages 0 to 7 have consecutive numbers from 128, so stage 3 gives 131.
    // The stage must not exceed 7: 128 + 8 is 136, which is the Clipping state.
    manager.SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + stage), 0);
}

// Default-pool resources must be gone before the device can be reset. The size, format and depth
// parameters are kept, which lets the next GetTexture or BeginRender build them again.
void CRenderToTexture::OnLostDevice()
{
    // The saved targets are the device's own surfaces: a reset needs them back too.
    ReleaseSavedTargets();
    ReleaseAndClear(m_pDepthBuffer);
    ReleaseTexture();
    // Empties the shared cache for all objects, since a cached buffer would block the reset. Other
    // objects still hold their own references and must handle the loss themselves.
    DepthBufferCache::Clear();
}

// Leaves the depth buffer in the cache, where a later request of the same size and format finds
// it. ReleaseDepthBuffer, in contrast, also removes it there if nobody else uses it.
void CRenderToTexture::ReleaseResources()
{
    ReleaseAndClear(m_pDepthBuffer);
    ReleaseTexture();
}

void CRenderToTexture::ReleaseSavedTargets()
{
    ReleaseAndClear(m_pSavedRenderTarget);
    ReleaseAndClear(m_pSavedDepthSurface);
}

void CRenderToTexture::ReleaseDepthBuffer()
{
    IDirect3DSurface9* depth = m_pDepthBuffer;
    if (!depth)
        return;
    m_pDepthBuffer = nullptr;
    // The own reference has to go before the cache check, or the count would never fall to the
    // cache's single one.
    depth->Release();
    // The cache's own reference keeps the pointer valid for this check.
    DepthBufferCache::ReleaseIfUnused(depth);
}

void CRenderToTexture::ReleaseTexture()
{
    ReleaseAndClear(m_pTexture);
}

// ---- Free functions ---------------------------------------------------------------

const char* D3DFormatName(D3DFORMAT format)
{
    switch (format)
    {
// Builds the case label and its text from the same word, so the two cannot drift apart:
// FORMAT_NAME(D16) returns "D3DFMT_D16".
#define FORMAT_NAME(name) \
    case D3DFMT_##name:   \
        return "D3DFMT_" #name;
        FORMAT_NAME(UNKNOWN)
        FORMAT_NAME(R8G8B8)
        FORMAT_NAME(A8R8G8B8)
        FORMAT_NAME(X8R8G8B8)
        FORMAT_NAME(R5G6B5)
        FORMAT_NAME(X1R5G5B5)
        FORMAT_NAME(A1R5G5B5)
        FORMAT_NAME(A4R4G4B4)
        FORMAT_NAME(R3G3B2)
        FORMAT_NAME(A8)
        FORMAT_NAME(A8R3G3B2)
        FORMAT_NAME(X4R4G4B4)
        FORMAT_NAME(A8P8)
        FORMAT_NAME(P8)
        FORMAT_NAME(L8)
        FORMAT_NAME(A8L8)
        FORMAT_NAME(A4L4)
        FORMAT_NAME(V8U8)
        FORMAT_NAME(L6V5U5)
        FORMAT_NAME(X8L8V8U8)
        FORMAT_NAME(Q8W8V8U8)
        FORMAT_NAME(V16U16)
        FORMAT_NAME(D16_LOCKABLE)
        FORMAT_NAME(D32)
        FORMAT_NAME(D15S1)
        FORMAT_NAME(D24S8)
        FORMAT_NAME(D24X8)
        FORMAT_NAME(D24X4S4)
        FORMAT_NAME(D16)
        FORMAT_NAME(L16)
        FORMAT_NAME(D32_LOCKABLE)
        FORMAT_NAME(S8_LOCKABLE)
        FORMAT_NAME(VERTEXDATA)
        FORMAT_NAME(INDEX16)
        FORMAT_NAME(INDEX32)
        FORMAT_NAME(Q16W16V16U16)
        FORMAT_NAME(R16F)
        FORMAT_NAME(G16R16F)
        FORMAT_NAME(A16B16G16R16F)
        FORMAT_NAME(R32F)
        FORMAT_NAME(G32R32F)
        FORMAT_NAME(A32B32G32R32F)
        FORMAT_NAME(CxV8U8)
        FORMAT_NAME(MULTI2_ARGB8)
        FORMAT_NAME(DXT1)
        FORMAT_NAME(DXT2)
        FORMAT_NAME(DXT3)
        FORMAT_NAME(DXT4)
        FORMAT_NAME(DXT5)
        FORMAT_NAME(UYVY)
        FORMAT_NAME(YUY2)
#undef FORMAT_NAME
    default:
        // A text instead of null, so the log calls can print the result with %s unchecked.
        return "UNKNOWN FORMAT";
    }
}

// Multiplies view by projection, in that order, as D3DX transforms row vectors. The result is
// relative to the viewport's corner, because its X and Y offsets are not added. Without a device
// the zeroed viewport makes x and y 0.
D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* point)
{
    CRenderStateManager& manager = Manager();
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, static_cast<const D3DXMATRIX*>(manager.GetTransform(D3DTS_VIEW)),
                       static_cast<const D3DXMATRIX*>(manager.GetTransform(D3DTS_PROJECTION)));
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = manager.GetDevice())
        device->GetViewport(&viewport);
    D3DXVECTOR4 v;
    D3DXVec3Transform(&v, point, &viewProjection);
    // After the divide by w, x runs from -1 to 1 and is mapped to 0 to the width: 0.5 on an
    // 800-pixel viewport gives 600. Screen y grows downwards, so it is flipped: 0.5 at a height of
    // 600 gives 150.
    out->x = (v.x / v.w * 0.5f + 0.5f) * viewport.Width;
    out->y = (0.5f - v.y / v.w * 0.5f) * viewport.Height;
    out->z = v.z;
    return out;
}

bool IsPowerOfTwo(unsigned n)
{
    float integerPart, fraction;
    SplitLog2(n, integerPart, fraction);
    return fraction < 1e-6f;
}

// Rounds the exponent and not the number itself, so the switch between 512 and 1024 lies near 724
// instead of 768. 600 has the exponent 9.229 and gives 512; 800 has 9.644 and gives 1024.
unsigned NearestPowerOfTwo(unsigned n)
{
    float integerPart, fraction;
    SplitLog2(n, integerPart, fraction);
    const float exponent = fraction >= 0.5f ? integerPart + 1.0f : integerPart;
    return static_cast<unsigned>(std::pow(2.0f, exponent));
}

// Drops the fraction of the exponent, so 800 gives 512 where NearestPowerOfTwo gives 1024.
unsigned FloorPowerOfTwo(unsigned n)
{
    float integerPart, fraction;
    SplitLog2(n, integerPart, fraction);
    return static_cast<unsigned>(std::pow(2.0f, integerPart));
}

bool IsRenderTargetFormatSupported(IDirect3D9* direct3D, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    // Asks about the default adapter and hardware device only. A null direct3D gives false without
    // a call.
    return direct3D && SUCCEEDED(direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET,
                                                             D3DRTYPE_TEXTURE, format));
}

// Tests the candidates against the current display format, as support for a target format depends
// on it. D3DFMT_UNKNOWN means that a query failed or that no candidate is supported.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device)
{
    if (!device)
        return D3DFMT_UNKNOWN;
    IDirect3D9* direct3D = nullptr;
    if (FAILED(device->GetDirect3D(&direct3D)) || !direct3D)
        return D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode{};
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    if (SUCCEEDED(device->GetDisplayMode(0, &mode)))
    {
        // The order is the preference: the 32-bit formats come before the 16-bit ones, and the
        // first supported one is taken.
        for (D3DFORMAT candidate : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5})
            if (IsRenderTargetFormatSupported(direct3D, mode.Format, candidate))
            {
                chosen = candidate;
                break;
            }
    }
    // GetDirect3D added a reference. The loop leaves by break instead of return, so that this line
    // is reached in either case.
    direct3D->Release();
    return chosen;
}
