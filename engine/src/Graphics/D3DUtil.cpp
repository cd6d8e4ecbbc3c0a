/*
 * Gathers independent Direct3D 9 helpers for cursors, textures, shaders, lights and view
 * mathematics. The longest path turns an icon into a hardware cursor: its bitmaps are read into
 * 32-bit texels, merged into a scratch surface and handed to the device. The helpers keep no state
 * of their own, but texture loading reports to the resource manager and screen projection reads
 * the render state manager's transforms. Failures come back as an HRESULT where there is one to
 * return.
 */
#include "Graphics/D3DUtil.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ResourceManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The icon's bitmaps, given back when the scope ends.
struct IconBitmaps
{
    ICONINFO info{};
    bool valid = false;

    // GetIconInfo creates bitmaps that the caller has to delete, which is why the destructor does
    // so. The member order matters: info is declared before valid, so its zeroing happens first
    // and does not wipe what GetIconInfo wrote.
    explicit IconBitmaps(HICON icon) : valid(icon && GetIconInfo(icon, &info)) {}
    ~IconBitmaps()
    {
        if (!valid)
            return;
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        // A monochrome icon has no colour bitmap, so this handle can be null even when valid is
        // true.
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
    }
    // A copy would delete the same two bitmaps a second time.
    IconBitmaps(const IconBitmaps&) = delete;
    IconBitmaps& operator=(const IconBitmaps&) = delete;
};

// All rows of a bitmap as 32-bit texels, bottom row first.
bool ReadBitmapRows(HDC dc, HBITMAP bitmap, LONG width, LONG rows, std::vector<DWORD>& texels)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height asks GetDIBits for bottom-up rows, which TexelFromTop counts on. At 32
    // bits a row needs no padding, so texels can be indexed by width alone.
    info.bmiHeader.biHeight = rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Sized and zeroed before the read, so later indexing stays inside the buffer whatever
    // GetDIBits returns.
    texels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 0);
    return GetDIBits(dc, bitmap, 0, static_cast<UINT>(rows), texels.data(), &info, DIB_RGB_COLORS) != 0;
}

// Texel (x, y), counted from the top, of a bottom-up DIB with `rows` rows.
DWORD TexelFromTop(const std::vector<DWORD>& texels, LONG width, LONG rows, LONG x, LONG y)
{
    // With width 32 and 64 rows, texel (5, 0) is at (64 - 1 - 0) * 32 + 5 = 2021, in the last
    // stored row.
    return texels[static_cast<std::size_t>(rows - 1 - y) * static_cast<std::size_t>(width) + x];
}

// Merges mask and picture into the surface. Without a colour picture the mask must hold twice
// pictureRows, because the lower half is read as the picture.
HRESULT FillCursorSurface(IDirect3DSurface9* surface, const std::vector<DWORD>& mask, const std::vector<DWORD>* colour,
                          LONG width, LONG maskRows, LONG pictureRows)
{
    D3DLOCKED_RECT locked{};
    const HRESULT hr = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    for (LONG y = 0; y < pictureRows; ++y)
    {
        // Rows are stepped by the pitch in bytes, which may be larger than width * 4.
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (LONG x = 0; x < width; ++x)
        {
            // A set mask bit arrives as white and a clear one as black; the top byte is not part
            // of the colour and is ignored.
            const bool transparent = (TexelFromTop(mask, width, maskRows, x, y) & 0x00FFFFFF) != 0;
            // A monochrome icon keeps its XOR picture below the AND mask.
            const DWORD picture = colour ? TexelFromTop(*colour, width, pictureRows, x, y)
                                         : TexelFromTop(mask, width, maskRows, x, y + pictureRows);
            row[x] = transparent ? 0 : (picture | 0xFF000000);
        }
    }
    surface->UnlockRect();
    return S_OK;
}

HRESULT BuildCursorSurface(HDC dc, const ICONINFO& info, LONG width, LONG maskRows, LONG pictureRows,
                           IDirect3DSurface9* surface)
{
    std::vector<DWORD> mask;
    std::vector<DWORD> colour;
    ReadBitmapRows(dc, info.hbmMask, width, maskRows, mask);
    if (info.hbmColor)
        ReadBitmapRows(dc, info.hbmColor, width, pictureRows, colour);
    return FillCursorSurface(surface, mask, info.hbmColor ? &colour : nullptr, width, maskRows, pictureRows);
}

// Packs the key's colour into a 16-bit format with full alpha, so it matches opaque texels; the
// key's own alpha is not used. For 0xFFFF00FF the result is 0xFC1F in A1R5G5B5 and 0xFF0F
// otherwise. Anything but A1R5G5B5 is packed as A4R4G4B4, so the caller must have checked the
// format.
WORD Key16(D3DFORMAT format, D3DCOLOR key)
{
    const DWORD r = (key >> 16) & 0xFF;
    const DWORD g = (key >> 8) & 0xFF;
    const DWORD b = key & 0xFF;
    if (format == D3DFMT_A1R5G5B5)
        return static_cast<WORD>(0x8000 + ((r >> 3) << 10) + ((g >> 3) << 5) + (b >> 3));
    return static_cast<WORD>(0xF000 + ((r >> 4) << 8) + ((g >> 4) << 4) + (b >> 4));
}

template <class Texel>
void ClearMatchingTexels(const D3DLOCKED_RECT& locked, UINT width, UINT height, Texel key)
{
    for (UINT y = 0; y < height; ++y)
    {
        auto* row = reinterpret_cast<Texel*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        // Stops after width texels, leaving any padding up to the pitch untouched.
        std::replace(row, row + width, key, Texel(0));
    }
}
}  // namespace

HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon)
{
    if (!device)
        return E_FAIL;
    IconBitmaps bitmaps(icon);
    if (!bitmaps.valid)
        return E_FAIL;
    BITMAP mask{};
    if (!GetObjectA(bitmaps.info.hbmMask, sizeof mask, &mask))
        return E_FAIL;
    const LONG width = mask.bmWidth;
    const LONG maskRows = mask.bmHeight;
    // A monochrome mask stacks the AND mask on top of the XOR picture: a 32 x 64 mask describes a
    // cursor 32 rows high. With a colour bitmap the mask has the picture's own height.
    const LONG pictureRows = bitmaps.info.hbmColor ? maskRows : maskRows / 2;

    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = device->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(pictureRows),
                                                     D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    if (FAILED(hr))
        return hr;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // The screen DC was needed just to create a compatible memory DC and can go back at once.
    ReleaseDC(nullptr, screen);
    if (!memory)
    {
        surface->Release();
        return E_FAIL;
    }
    hr = BuildCursorSurface(memory, bitmaps.info, width, maskRows, pictureRows, surface);
    DeleteDC(memory);
    if (SUCCEEDED(hr))
        hr = device->SetCursorProperties(bitmaps.info.xHotspot, bitmaps.info.yHotspot, surface);
    // Released on success too, because the device copies the cursor image instead of keeping the
    // surface.
    surface->Release();
    return hr;
}

void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a)
{
    material = {};
    material.Diffuse = {r, g, b, a};
    material.Ambient = {r, g, b, a};
}

void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    light = {};
    light.Type = type;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Position = {x, y, z};
    const D3DXVECTOR3 direction(x, y, z);
    // The position doubles as the direction: (0, -2, 0) points along (0, -1, 0). With the default
    // zeros the direction stays zero, so such a caller has to set one if the light type needs it.
    D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&light.Direction), &direction);
    light.Range = 1000.0f;
}

HRESULT CreateTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                              D3DFORMAT format)
{
    const HRESULT hr = D3DXCreateTextureFromFileExA(device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    format, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE,
                                                    D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, texture);
    if (hr != S_OK)
        return hr;
    // Reached only after a successful load, so a failed one leaves no entry with the resource
    // manager.
    CResourceManager::Instance()->AddTextureMemory(fileName, *texture);
    return S_OK;
}

HRESULT SetTextureColorKey(IDirect3DTexture9* texture, D3DCOLOR colourKey)
{
    if (!texture)
        return E_FAIL;
    D3DSURFACE_DESC desc{};
    if (FAILED(texture->GetLevelDesc(0, &desc)))
        return E_FAIL;
    // Checked before locking because the format decides whether texels are handled as DWORD or
    // WORD.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_A1R5G5B5 && desc.Format != D3DFMT_A4R4G4B4)
        return E_FAIL;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return E_FAIL;
    // Here the key is compared whole, alpha included: 0xFFFF00FF does not match a texel of
    // 0x00FF00FF.
    if (desc.Format == D3DFMT_A8R8G8B8)
        ClearMatchingTexels<DWORD>(locked, desc.Width, desc.Height, colourKey);
    else
        ClearMatchingTexels<WORD>(locked, desc.Width, desc.Height, Key16(desc.Format, colourKey));
    texture->UnlockRect(0);
    return S_OK;
}

HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader)
{
    if (!device)
        return E_FAIL;
    ID3DXBuffer* code = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, &code, nullptr);
    if (FAILED(hr))
        return hr;
    hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
    // The device has taken the byte code by now, so the buffer is released whether or not the
    // shader was created.
    code->Release();
    return hr;
}

D3DXMATRIX* GetCubeMapViewMatrix(D3DXMATRIX* out, DWORD face)
{
    struct FaceView
    {
        D3DXVECTOR3 lookAt;
        D3DXVECTOR3 up;
    };
    // The two y faces look along the y axis, so their up vector has to be on z; a y up vector
    // would be parallel to the view and leave the matrix undefined.
    static const FaceView views[6] = {
        {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
    };
    const D3DXVECTOR3 eye(0, 0, 0);
    // A face above 5 is treated as 5, which keeps the index inside the table.
    const FaceView& view = views[std::min<DWORD>(face, 5)];
    return D3DXMatrixLookAtLH(out, &eye, &view.lookAt, &view.up);
}

D3DXQUATERNION* TrackballRotationAt(D3DXQUATERNION* out, float x, float y, float radius)
{
    // At the centre the axis below would have no length and so no direction.
    if (x == 0.0f && y == 0.0f)
        return D3DXQuaternionIdentity(out);
    const float d = std::sqrt(x * x + y * y);
    // Near the centre the cursor is lifted onto the sphere, further out onto a hyperbola that
    // falls off smoothly. Both give z = radius / sqrt(2) where they meet, so the rotation does not
    // jump.
    const float z = d < radius * 0.7071067811865476f ? std::sqrt(radius * radius - d * d)
                                                     : radius * radius / (2.0f * d);
    const D3DXVECTOR3 axis(y * radius, -x * radius, 0.0f);
    const D3DXVECTOR3 offset(-x, -y, radius - z);
    // Half the chord over the radius is the sine of half the angle. For radius 1 and (0.6, 0), z
    // is 0.8, the chord is 0.632, t is 0.316 and the angle is about 36.9 degrees. The clamp keeps
    // asin within its domain after rounding.
    const float t = std::clamp(D3DXVec3Length(&offset) / (2.0f * radius), -1.0f, 1.0f);
    return D3DXQuaternionRotationAxis(out, &axis, 2.0f * std::asin(t));
}

D3DXQUATERNION* CursorToTrackballRotation(D3DXQUATERNION* out, HWND window, float radius)
{
    POINT cursor{};
    RECT client{};
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    GetClientRect(window, &client);
    // A minimised window has an empty client area, which would divide by zero below.
    if (client.right <= 0 || client.bottom <= 0)
        return D3DXQuaternionIdentity(out);
    // Maps the client width to -1 to 1: cursor 600 in a width of 800 gives 0.5.
    const float x = 2.0f * cursor.x / client.right - 1.0f;
    const float y = 2.0f * cursor.y / client.bottom - 1.0f;
    return TrackballRotationAt(out, x, y, radius);
}

D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& world)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    const D3DXMATRIX view(*manager->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*manager->GetTransform(D3DTS_PROJECTION));
    // D3DX transforms row vectors, so the view comes first in the product.
    const D3DXMATRIX viewProjection = view * projection;
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &world, &viewProjection);
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = manager->GetDevice())
        device->GetViewport(&viewport);
    // For x / w = 0.5 and a viewport 800 wide this gives 0.75 * 800 = 600. The y line subtracts
    // instead because clip space points up and the screen down.
    const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width);
    const float y = (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(viewport.Height);
    return D3DXVECTOR3(x, y, clip.z);
}
