/*
 * Turns image bytes in memory into managed Direct3D 9 textures and picks the formats to make them
 * in. The format pickers walk preference lists and ask IsTextureFormatSupported, which shares one
 * cached probe of the Direct3D object and display mode. LoadTextureFromMemory can first cut top
 * mip levels out of a DXT image, then creates the texture and retries once at half size if a large
 * one fails. BuildAlphaFromColor rewrites alpha in the texels of a finished texture. Cube maps sit
 * in a separate table by name, which holds a reference to each until it is replaced or cleared.
 */
#include "Graphics/Images/TextureLoading.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ResourceManager.h"
#include "Graphics/Images/TexMap.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

#include <d3dx9.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

namespace
{
// ---- Format support ------------------------------------------------------------------------

// What IsTextureFormatSupported read at its first call: the device's Direct3D
// object (one reference held) and adapter 0's display mode.
struct FormatProbe
{
    // Kept only to compare with the device of a later call; no reference is held on it.
    IDirect3DDevice9* device = nullptr;
    IDirect3D9* direct3D = nullptr;
    D3DDISPLAYMODE mode{};
};

FormatProbe& Probe()
{
    // Shared by the support check and ForgetTextureFormatSupport, and built at first use.
    static FormatProbe probe;
    return probe;
}

void ReadProbe(IDirect3DDevice9* device)
{
    FormatProbe& probe = Probe();
    // GetDirect3D adds a reference at each successful call, so the one from the last read has to
    // go before the pointer is overwritten.
    if (probe.direct3D)
        probe.direct3D->Release();
    probe = FormatProbe();
    probe.device = device;
    if (!device || FAILED(device->GetDirect3D(&probe.direct3D)))
    {
        // With a null object the support check answers false, and its next call tries the read
        // again.
        probe.direct3D = nullptr;
        return;
    }
    probe.direct3D->GetAdapterDisplayMode(0, &probe.mode);
}

// The device shows a 16-bit display mode.
bool IsSixteenBitMode(IDirect3DDevice9* device)
{
    D3DDISPLAYMODE mode{};
    // Only R5G6B5 counts as 16-bit here; a mode of X1R5G5B5, a null device or a failed query
    // selects the list for the other modes.
    return device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
}

struct Candidate
{
    D3DFORMAT format;
    // Makes the support check read the display mode again before it tests this format.
    bool refresh;
};

// The first supported candidate of the list for the display mode's depth.
D3DFORMAT PickFormat(IDirect3DDevice9* device, std::initializer_list<Candidate> sixteenBitMode,
                     std::initializer_list<Candidate> otherModes)
{
    // List order is preference order, and the walk stops at the first hit, so a refresh on a later
    // candidate happens only if the earlier ones were refused.
    for (const Candidate& candidate : IsSixteenBitMode(device) ? sixteenBitMode : otherModes)
        if (IsTextureFormatSupported(device, candidate.format, candidate.refresh))
            return candidate.format;
    return D3DFMT_UNKNOWN;
}

// ---- Loading ---------------------------------------------------------------------------------

IDirect3DTexture9* CreateManagedTexture(const void* bytes, UINT length, UINT width, UINT height, UINT mipLevels,
                                        D3DFORMAT format, HRESULT& result)
{
    IDirect3DTexture9* texture = nullptr;
    // The HRESULT goes back through the reference parameter so that the caller can log why a load
    // failed.
    result = CRenderStateManager::Instance()->CreateTextureFromFileInMemoryEx(
        bytes, length, width, height, mipLevels, 0, format, D3DPOOL_MANAGED, Map::GetTextureFilter(), D3DX_DEFAULT,
        0, nullptr, nullptr, &texture);
    if (FAILED(result))
        return nullptr;
    // Only a texture that was really created is counted, so a failed first attempt adds nothing
    // before the half-size retry.
    CResourceManager::Instance()->AddTextureMemory(std::string(), texture);
    return texture;
}

// ---- DDS header ------------------------------------------------------------------------------

constexpr UINT kDdsHeaderSize = 128;
constexpr UINT kDdsHeightOffset = 12;
constexpr UINT kDdsWidthOffset = 16;
constexpr UINT kDdsMipCountOffset = 28;
constexpr UINT kDdsFourCcOffset = 84;

uint32_t ReadWord(const uint8_t* bytes, UINT offset)
{
    // Copying through memcpy avoids an unaligned or wrongly typed read of the byte buffer.
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

void WriteWord(uint8_t* bytes, UINT offset, uint32_t value)
{
    std::memcpy(bytes + offset, &value, sizeof(value));
}

std::unordered_map<std::string, IDirect3DCubeTexture9*>& CubeTable()
{
    static std::unordered_map<std::string, IDirect3DCubeTexture9*> table;
    return table;
}
}  // namespace

// ---- Format pickers ---------------------------------------------------------------------------

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    FormatProbe& probe = Probe();
    // The cached probe serves one device at a time: another device pointer, an earlier failed read
    // or an explicit refresh reads it again.
    if (refresh || !probe.direct3D || probe.device != device)
        ReadProbe(device);
    if (!probe.direct3D)
        return false;
    return SUCCEEDED(probe.direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, probe.mode.Format, 0, D3DRTYPE_TEXTURE,
                                                       format));
}

void ForgetTextureFormatSupport()
{
    FormatProbe& probe = Probe();
    if (probe.direct3D)
        probe.direct3D->Release();
    // Clearing the pointer along with the release keeps a later ReadProbe from releasing the same
    // object twice.
    probe = FormatProbe();
}

D3DFORMAT GetTextureFormatWithAlpha(IDirect3DDevice9* device)
{
    return PickFormat(device, {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A8R8G8B8, false}},
                      {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A4R4G4B4, false}});
}

D3DFORMAT GetTextureFormatWithAlpha2(IDirect3DDevice9* device)
{
    // In a 16-bit mode there is no 32-bit fallback as in GetTextureFormatWithAlpha, so
    // D3DFMT_UNKNOWN comes back when both formats are refused. In other modes A4R4G4B4 is
    // preferred to A8R3G3B2.
    return PickFormat(device, {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}},
                      {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}});
}

D3DFORMAT GetTextureFormatWithoutAlpha(IDirect3DDevice9* device)
{
    // In a 16-bit mode the first test refreshes the probe, and the formats after it reuse what
    // that read found.
    return PickFormat(
        device, {{D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, false}, {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}},
        {{D3DFMT_X8R8G8B8, false},
         {D3DFMT_R8G8B8, false},
         {D3DFMT_R5G6B5, false},
         {D3DFMT_X1R5G5B5, false},
         {D3DFMT_R3G3B2, false}});
}

D3DFORMAT GetLightMapTextureFormat(IDirect3DDevice9* device)
{
    // Outside 16-bit modes only the two 32-bit formats are tried, so the caller can get
    // D3DFMT_UNKNOWN even where a 16-bit format would work.
    return PickFormat(device,
                      {{D3DFMT_A8R8G8B8, true},
                       {D3DFMT_A4R4G4B4, false},
                       {D3DFMT_R5G6B5, false},
                       {D3DFMT_X1R5G5B5, false},
                       {D3DFMT_R3G3B2, false}},
                      {{D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, false}});
}

// ---- Common loader -------------------------------------------------------------------------------

IDirect3DTexture9* LoadTextureFromMemory(const void* bytes, UINT length, const TextureLoadRequest& request,
                                         UINT mipLevels, D3DFORMAT format)
{
    // Declared at function level because bytes may point into it, and both creation attempts below
    // read from there.
    std::vector<uint8_t> stripped;
    if (request.levelsToDrop > 0)
        stripped = StripDdsMipLevels(bytes, length, request.levelsToDrop);
    // An empty result means nothing could be stripped, and the load goes on with the caller's own
    // bytes.
    if (!stripped.empty())
    {
        bytes = stripped.data();
        length = static_cast<UINT>(stripped.size());
    }

    HRESULT result = S_OK;
    IDirect3DTexture9* texture =
        CreateManagedTexture(bytes, length, request.width, request.height, mipLevels, format, result);
    if (texture)
        return texture;
    LogPrintf(GetMainLog(), "Error loading texture %s: %s\n", request.name.c_str(), GetDXErrorName(result));
    // One side of 2048 or more is enough for a retry: a 2048 x 512 request is tried again as 1024
    // x 256, while 1024 x 1024 fails at once.
    if (request.width < 2048 && request.height < 2048)
        return nullptr;
    texture = CreateManagedTexture(bytes, length, request.width / 2, request.height / 2, mipLevels, format, result);
    LogPrintf(GetMainLog(), "Trying to load half sized texture: %s\n", texture ? "SUCCEEDED" : "FAILED");
    if (!texture)
        LogPrintf(GetMainLog(), "Error: %s\n", GetDXErrorName(result));
    return texture;
}

// ---- Alpha from colours -------------------------------------------------------------------------------

PixelFormatMasks GetPixelFormatMasks(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // Both formats share these masks, so for X8R8G8B8 the built alpha lands in its unused top
        // byte.
        return {32, 0xFF000000, 24, 0xFF0000, 16, 0xFF00, 8, 0xFF, 0};
    case D3DFMT_R5G6B5:
        // A zero alpha mask makes BuildAlphaInRows write each texel back unchanged.
        return {16, 0, 0, 0xF800, 11, 0x07E0, 5, 0x1F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x03E0, 5, 0x1F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0x0F00, 8, 0xF0, 4, 0x0F, 0};
    case D3DFMT_A8:
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0xE0, 5, 0x1C, 2, 0x03, 0};
    default:
        return {};
    }
}

namespace
{
DWORD AlphaOfTexel(DWORD texel, const PixelFormatMasks& m, bool binary)
{
    // Each channel is shifted down to its own field range before averaging. For the A4R4G4B4 texel
    // 0x0F84 that is (15 + 8 + 4) / 3 = 9.
    const DWORD grey = (((texel & m.redMask) >> m.redShift) + ((texel & m.greenMask) >> m.greenShift) +
                        ((texel & m.blueMask) >> m.blueShift)) /
                       3;
    if (!binary)
        return grey;
    // A grey equal to the threshold already gets full alpha, which is the field's largest value,
    // such as 0xF000 >> 12 = 15 for A4R4G4B4.
    return Map::GetColorKeyThreshold() > static_cast<float>(grey) ? 0 : m.alphaMask >> m.alphaShift;
}

template <class Texel>
void BuildAlphaInRows(const D3DLOCKED_RECT& locked, UINT width, UINT height, const PixelFormatMasks& m, bool binary)
{
    for (UINT y = 0; y < height; ++y)
    {
        // Rows are stepped by the pitch in bytes, since a locked row can be longer than width
        // times the texel size.
        Texel* row = reinterpret_cast<Texel*>(static_cast<BYTE*>(locked.pBits) + static_cast<std::size_t>(y) *
                                                                                     locked.Pitch);
        for (UINT x = 0; x < width; ++x)
        {
            const DWORD alpha = AlphaOfTexel(row[x], m, binary);
            // Replaces only the alpha field and keeps the colour bits: 0x0F84 with alpha 9 becomes
            // 0x9F84. The last mask stops alpha from spilling into other fields.
            row[x] = static_cast<Texel>((row[x] & ~m.alphaMask) | ((alpha << m.alphaShift) & m.alphaMask));
        }
    }
}
}  // namespace

void BuildAlphaFromColor(IDirect3DTexture9* texture, bool binary)
{
    if (!texture)
        return;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        const PixelFormatMasks masks = GetPixelFormatMasks(desc.Format);
        if (masks.bits == 0)
        {
            LogTexMapError(__LINE__);
            // The levels of a texture share one format, so the first unsupported one ends the
            // work, whereas a failed lock skips just that level.
            return;
        }
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0)))
        {
            LogTexMapError(__LINE__);
            continue;
        }
        if (masks.bits == 32)
            BuildAlphaInRows<uint32_t>(locked, desc.Width, desc.Height, masks, binary);
        else if (masks.bits == 16)
            BuildAlphaInRows<uint16_t>(locked, desc.Width, desc.Height, masks, binary);
        texture->UnlockRect(level);
    }
}

// ---- DDS mip levels ----------------------------------------------------------------------------------

std::vector<uint8_t> StripDdsMipLevels(const void* data, UINT length, UINT levels)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The length is tested first so that the signature and FourCC reads stay inside the buffer.
    if (!bytes || length < kDdsHeaderSize || std::memcmp(bytes, "DDS ", 4) != 0 ||
        std::memcmp(bytes + kDdsFourCcOffset, "DXT", 3) != 0)
        return {};
    uint32_t height = ReadWord(bytes, kDdsHeightOffset);
    uint32_t width = ReadWord(bytes, kDdsWidthOffset);
    uint32_t mipCount = ReadWord(bytes, kDdsMipCountOffset);
    const bool dxt1 = bytes[kDdsFourCcOffset + 3] == '1';
    uint64_t skipped = 0;
    // Stops at the last remaining level however many are asked for, so a header with a count of 0
    // or 1 skips nothing.
    for (UINT level = 0; level < levels && mipCount > 1; ++level)
    {
        const uint64_t texels = static_cast<uint64_t>(width) * height;
        // DXT1 takes half a byte per texel, the other DXT formats one. Dropping two levels of a
        // 1024 x 512 DXT5 image skips 524288 + 131072 = 655360 bytes and leaves 256 x 128.
        skipped += dxt1 ? texels / 2 : texels;
        width /= 2;
        height /= 2;
        --mipCount;
    }
    // Keep the image when the header promises more data than there is.
    if (skipped >= length - kDdsHeaderSize)
        return {};
    std::vector<uint8_t> image(bytes, bytes + kDdsHeaderSize);
    // The copied header must describe the new top level, or the loader would read the remaining
    // data at the old size.
    WriteWord(image.data(), kDdsHeightOffset, height);
    WriteWord(image.data(), kDdsWidthOffset, width);
    WriteWord(image.data(), kDdsMipCountOffset, mipCount);
    image.insert(image.end(), bytes + kDdsHeaderSize + skipped, bytes + length);
    return image;
}

void LogTexMapError(unsigned line)
{
    LogPrintf(GetMainLog(), "Error in %s, line %u\n", "src\\Graphics\\TexMap", line);
}

// ---- Names ---------------------------------------------------------------------------------------------

std::string TextureNameExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    // The dot is part of the result, so "rock.tga" gives ".tga".
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool HasDdsSuffix(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return tail == ".dds";
}

// ---- Cube table ----------------------------------------------------------------------------------------------

void RegisterCubeTexture(const std::string& name, IDirect3DCubeTexture9* cube)
{
    if (!cube)
        return;
    // The table keeps its own reference: the map that made the cube may go
    // before another material asks for it by name.
    cube->AddRef();
    IDirect3DCubeTexture9*& slot = CubeTable()[name];
    // The new reference was taken before this release, so registering the same cube again under
    // its name cannot destroy it.
    if (slot)
        slot->Release();
    slot = cube;
}

IDirect3DCubeTexture9* GetCubeTextureByName(const std::string& name)
{
    const auto found = CubeTable().find(name);
    // The pointer is lent without an added reference; a caller that keeps it beyond the table
    // entry must add its own.
    return found == CubeTable().end() ? nullptr : found->second;
}

void ClearCubeTextures()
{
    for (auto& entry : CubeTable())
        if (entry.second)
            entry.second->Release();
    // Emptying the table right after the releases keeps later lookups from returning pointers the
    // table no longer owns.
    CubeTable().clear();
}
