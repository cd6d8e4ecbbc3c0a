/*
 * Keeps running byte counts of graphics memory by kind, along with a total, and wraps the Direct3D
 * 9 and D3DX creation calls so that new resources are counted. A wrapper checks its device and
 * output pointer, makes the call with some arguments forced, then measures what came back and
 * passes the bytes to CountIn. Sizes come from format and dimensions, so they are estimates that
 * leave out driver padding. Buffer releases are reported by the caller and go through CountOut.
 */
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Utils/Log.h"

// ---- Counters -----------------------------------------------------------------

void CRenderStateManager::CountIn(DWORD& counter, UINT bytes)
{
    // Counter and total move by the same amount here and in CountOut, so the total stays the sum
    // of the separate counters.
    counter += bytes;
    m_totalBytes += bytes;
}

void CRenderStateManager::CountOut(DWORD& counter, UINT bytes, const char* operation)
{
    if (bytes > counter)
    {
        // A release reported twice must not wrap the counters round.
        LogPrintf(GetMainLog(), "Error: CRenderStateManager::%s: %u bytes released, only %u counted\n", operation,
                  static_cast<unsigned>(bytes), static_cast<unsigned>(counter));
        // Clamped before both subtractions so they stay in step: with 100 counted and 150
        // released, 100 comes off the counter and off the total.
        bytes = counter;
    }
    counter -= bytes;
    m_totalBytes -= bytes;
}

void CRenderStateManager::OnVertexBufferCreated(UINT length)
{
    // For buffers made without CreateVertexBuffer, which already counts its own; using both for
    // one buffer counts it twice.
    CountIn(m_vertexBufferBytes, length);
}

void CRenderStateManager::OnIndexBufferCreated(UINT length)
{
    CountIn(m_indexBufferBytes, length);
}

void CRenderStateManager::AddTextureBytes(UINT bytes)
{
    CountIn(m_textureBytes, bytes);
}

void CRenderStateManager::AddRenderTargetBytes(UINT bytes)
{
    CountIn(m_renderTargetBytes, bytes);
}

void CRenderStateManager::OnVertexBufferReleased(UINT length)
{
    // The length must be the one counted at creation, or the counter drifts from the buffers still
    // alive.
    CountOut(m_vertexBufferBytes, length, "OnVertexBufferReleased");
}

void CRenderStateManager::OnIndexBufferReleased(UINT length)
{
    CountOut(m_indexBufferBytes, length, "OnIndexBufferReleased");
}

// ---- Size rules ---------------------------------------------------------------

UINT CRenderStateManager::GetBytesPerPixel(D3DFORMAT format)
{
    // A format not listed gives 0, so an uncompressed resource in that format is still created but
    // adds nothing to the counters. A new format needs a case here to be counted. Block-compressed
    // formats are handled in GetLevelMemorySize, as they have no whole number of bytes per pixel
    // in general.
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    default:
        return 0;
    }
}

UINT CRenderStateManager::GetLevelMemorySize(D3DFORMAT format, UINT width, UINT height)
{
    switch (format)
    {
    case D3DFMT_DXT1:
        // DXT1 packs 4 x 4 pixels into 8 bytes: a 256 x 256 level has 4096 blocks and takes 32768
        // bytes.
        return (width * height / 16) * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        // The other DXT formats use 16 bytes for 16 pixels, thus one byte per pixel: 256 x 256
        // takes 65536 bytes.
        return width * height;
    default:
        return GetBytesPerPixel(format) * width * height;
    }
}

UINT CRenderStateManager::GetTextureMemorySize(IDirect3DTexture9* texture)
{
    if (!texture)
        return 0;
    // Adds up the whole mip chain. A 4 x 4 texture in D3DFMT_A8R8G8B8 with three levels gives 64 +
    // 16 + 4 = 84 bytes.
    UINT size = 0;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc{};
        // A level that cannot be described is left out, and the sum goes on with the next one.
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            size += GetLevelMemorySize(desc.Format, desc.Width, desc.Height);
    }
    return size;
}

UINT CRenderStateManager::GetCubeTextureMemorySize(IDirect3DCubeTexture9* cube)
{
    if (!cube)
        return 0;
    UINT faceSize = 0;
    const DWORD levels = cube->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(cube->GetLevelDesc(level, &desc)))
            faceSize += GetLevelMemorySize(desc.Format, desc.Width, desc.Height);
    }
    // GetLevelDesc describes a single face, and the six are equal. A one-level cube with edge 64
    // at 4 bytes per pixel gives 16384 * 6 = 98304 bytes.
    return faceSize * 6;
}

UINT CRenderStateManager::GetSurfaceMemorySize(IDirect3DSurface9* surface)
{
    if (!surface)
        return 0;
    D3DSURFACE_DESC desc{};
    // A failed query gives 0, the same answer as for a null surface or an unlisted format.
    if (FAILED(surface->GetDesc(&desc)))
        return 0;
    return GetLevelMemorySize(desc.Format, desc.Width, desc.Height);
}

// ---- Counting creation --------------------------------------------------------
// Forced arguments below are replaced whatever the caller passed; only a
// successful creation that gave back a resource is counted.

HRESULT CRenderStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                IDirect3DVertexBuffer9** buffer)
{
    // Both are checked first: the device is needed for the call, and the output pointer is
    // dereferenced afterwards to decide on counting.
    if (!m_device || !buffer)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_device->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
    // Counts the requested length, the same figure the owner later passes to
    // OnVertexBufferReleased. The device's result is returned whether or not anything was counted.
    if (SUCCEEDED(result) && *buffer)
        CountIn(m_vertexBufferBytes, length);
    return result;
}

HRESULT CRenderStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DIndexBuffer9** buffer)
{
    if (!m_device || !buffer)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_device->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
    // Counted by length in bytes, so the index format does not matter here.
    if (SUCCEEDED(result) && *buffer)
        CountIn(m_indexBufferBytes, length);
    return result;
}

// Forced: one level, render-target usage, default pool.
HRESULT CRenderStateManager::CreateTexture(UINT width, UINT height, UINT, DWORD, D3DFORMAT format, D3DPOOL,
                                           IDirect3DTexture9** texture)
{
    if (!m_device || !texture)
        return D3DERR_INVALIDCALL;
    // A default-pool texture does not survive a device reset; its owner has to release it before
    // ResetDevice reaches Reset, for instance in OnLostDevice.
    const HRESULT result =
        m_device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture, nullptr);
    // Measured from the finished texture. With one level, 512 x 512 in D3DFMT_A8R8G8B8 adds
    // 1048576 bytes.
    if (SUCCEEDED(result) && *texture)
        CountIn(m_renderTargetBytes, GetTextureMemorySize(*texture));
    return result;
}

// Forced: one level, render-target usage, default pool.
HRESULT CRenderStateManager::CreateTextureD3DX(UINT width, UINT height, UINT, DWORD, D3DFORMAT format, D3DPOOL,
                                               IDirect3DTexture9** texture)
{
    if (!m_device || !texture)
        return D3DERR_INVALIDCALL;
    // D3DX may adjust the size or format to what the device supports, where the plain device call
    // would fail. Measuring the result rather than the request keeps the count in line with such
    // changes.
    const HRESULT result =
        D3DXCreateTexture(m_device, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture);
    if (SUCCEEDED(result) && *texture)
        CountIn(m_renderTargetBytes, GetTextureMemorySize(*texture));
    return result;
}

// Forced: one level, usage 0, managed pool.
HRESULT CRenderStateManager::CreateCubeTextureD3DX(UINT edgeLength, UINT, DWORD, D3DFORMAT format, D3DPOOL,
                                                   IDirect3DCubeTexture9** cube)
{
    if (!m_device || !cube)
        return D3DERR_INVALIDCALL;
    // Managed resources are restored by Direct3D after a reset, so this cube need not be released
    // for one, unlike the default-pool textures above.
    const HRESULT result = D3DXCreateCubeTexture(m_device, edgeLength, 1, 0, format, D3DPOOL_MANAGED, cube);
    // These bytes join the render-target counter, whereas cubes loaded from memory go to the
    // texture counter.
    if (SUCCEEDED(result) && *cube)
        CountIn(m_renderTargetBytes, GetCubeTextureMemorySize(*cube));
    return result;
}

// Forced: no multisampling, quality 0, discard.
HRESULT CRenderStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                                       DWORD, BOOL, IDirect3DSurface9** surface)
{
    if (!m_device || !surface)
        return D3DERR_INVALIDCALL;
    // TRUE is the discard flag: the depth contents are not preserved once another depth surface is
    // set, so nothing may rely on finding them later. The surface is in the default pool and must
    // be released before a reset.
    const HRESULT result = m_device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                               surface, nullptr);
    if (SUCCEEDED(result) && *surface)
        CountIn(m_renderTargetBytes, GetSurfaceMemorySize(*surface));
    return result;
}

HRESULT CRenderStateManager::CreateTextureFromFile(const char* fileName, IDirect3DTexture9** texture)
{
    if (!m_device || !texture)
        return D3DERR_INVALIDCALL;
    // D3DX chooses size, format and mip levels itself here, so the byte count can be known only
    // from the texture it returns.
    const HRESULT result = D3DXCreateTextureFromFileA(m_device, fileName, texture);
    if (SUCCEEDED(result) && *texture)
        CountIn(m_textureBytes, GetTextureMemorySize(*texture));
    return result;
}

// Forced: one mip level, usage 0, format from the file, managed pool, default
// filters, no colour key, no palette.
HRESULT CRenderStateManager::CreateTextureFromFileEx(const char* fileName, UINT width, UINT height, UINT, DWORD,
                                                     D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                                     D3DXIMAGE_INFO* sourceInfo, PALETTEENTRY*,
                                                     IDirect3DTexture9** texture)
{
    if (!m_device || !texture)
        return D3DERR_INVALIDCALL;
    // Of the caller's settings, only the file name, size and sourceInfo reach D3DX. Passing a mip
    // count, format, filter or colour key has no effect; a texture that needs a mip chain has to
    // come from another loader, such as CreateTextureFromFile.
    const HRESULT result =
        D3DXCreateTextureFromFileExA(m_device, fileName, width, height, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, sourceInfo, nullptr, texture);
    if (SUCCEEDED(result) && *texture)
        CountIn(m_textureBytes, GetTextureMemorySize(*texture));
    return result;
}

HRESULT CRenderStateManager::CreateTextureFromFileInMemory(const void* data, UINT dataSize,
                                                           IDirect3DTexture9** texture)
{
    if (!m_device || !texture)
        return D3DERR_INVALIDCALL;
    const HRESULT result = D3DXCreateTextureFromFileInMemory(m_device, data, dataSize, texture);
    // dataSize is the size of the encoded image and says little about the texture, so the count is
    // taken from the decoded levels.
    if (SUCCEEDED(result) && *texture)
        CountIn(m_textureBytes, GetTextureMemorySize(*texture));
    return result;
}

// Forced: usage 0, managed pool, no colour key, no palette.
HRESULT CRenderStateManager::CreateTextureFromFileInMemoryEx(const void* data, UINT dataSize, UINT width,
                                                             UINT height, UINT mipLevels, DWORD, D3DFORMAT format,
                                                             D3DPOOL, DWORD filter, DWORD mipFilter, D3DCOLOR,
                                                             D3DXIMAGE_INFO* sourceInfo, PALETTEENTRY*,
                                                             IDirect3DTexture9** texture)
{
    if (!m_device || !texture)
        return D3DERR_INVALIDCALL;
    // Unlike the file and resource variants, this one passes the mip count, format and filters
    // through, so a caller can ask for a full chain or a fixed format. The colour key is 0, which
    // turns keying off.
    const HRESULT result =
        D3DXCreateTextureFromFileInMemoryEx(m_device, data, dataSize, width, height, mipLevels, 0, format,
                                            D3DPOOL_MANAGED, filter, mipFilter, 0, sourceInfo, nullptr, texture);
    if (SUCCEEDED(result) && *texture)
        CountIn(m_textureBytes, GetTextureMemorySize(*texture));
    return result;
}

HRESULT CRenderStateManager::CreateTextureFromResource(HMODULE module, const char* resource,
                                                       IDirect3DTexture9** texture)
{
    if (!m_device || !texture)
        return D3DERR_INVALIDCALL;
    // The module is passed on as given, so resources in a DLL can be loaded here.
    const HRESULT result = D3DXCreateTextureFromResourceA(m_device, module, resource, texture);
    if (SUCCEEDED(result) && *texture)
        CountIn(m_textureBytes, GetTextureMemorySize(*texture));
    return result;
}

// Forced: the program's own module, one mip level, usage 0, format from the
// resource, managed pool, default filters, no colour key, no palette.
HRESULT CRenderStateManager::CreateTextureFromResourceEx(HMODULE, const char* resource, UINT width, UINT height,
                                                         UINT, DWORD, D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                                         D3DXIMAGE_INFO* sourceInfo, PALETTEENTRY*,
                                                         IDirect3DTexture9** texture)
{
    if (!m_device || !texture)
        return D3DERR_INVALIDCALL;
    // A null module means the program's own executable: a resource that lives in a DLL is not
    // found, even if the caller names that DLL.
    const HRESULT result =
        D3DXCreateTextureFromResourceExA(m_device, nullptr, resource, width, height, 1, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, sourceInfo, nullptr, texture);
    if (SUCCEEDED(result) && *texture)
        CountIn(m_textureBytes, GetTextureMemorySize(*texture));
    return result;
}

HRESULT CRenderStateManager::CreateCubeTextureFromFileInMemory(const void* data, UINT dataSize,
                                                               IDirect3DCubeTexture9** cube)
{
    if (!m_device || !cube)
        return D3DERR_INVALIDCALL;
    // No size, pool or level is forced here; D3DX takes its defaults and the image's own layout.
    const HRESULT result = D3DXCreateCubeTextureFromFileInMemory(m_device, data, dataSize, cube);
    // Sums the levels of one face and multiplies by six, so mip levels are included.
    if (SUCCEEDED(result) && *cube)
        CountIn(m_textureBytes, GetCubeTextureMemorySize(*cube));
    return result;
}
