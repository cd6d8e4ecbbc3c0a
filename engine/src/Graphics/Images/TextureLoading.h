#pragma once

// Loading the textures of texture maps from image bytes: the format pickers
// for each map kind and display mode, the common loader with its half-size
// retry, alpha built from colours, DDS mip-level stripping and the table of
// complete environment cube maps.
//
// Main thread only.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

struct TextureLoadRequest;

// Formats the device can make textures of, in the order each kind prefers;
// D3DFMT_UNKNOWN when none is supported.
D3DFORMAT GetTextureFormatWithAlpha(IDirect3DDevice9* device);
D3DFORMAT GetTextureFormatWithAlpha2(IDirect3DDevice9* device);
D3DFORMAT GetTextureFormatWithoutAlpha(IDirect3DDevice9* device);
D3DFORMAT GetLightMapTextureFormat(IDirect3DDevice9* device);
// Whether textures of the format can be made on adapter 0 in its display mode;
// the Direct3D object and the mode are read at the first call, and again
// when refresh is set.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);
// Forgets what IsTextureFormatSupported read (tests switch devices).
void ForgetTextureFormatSupport();

// Loads a 2D texture in the managed pool; on a failure at 2048 texels or more
// tries once more at half the size. Counts what it loaded. Null on failure.
IDirect3DTexture9* LoadTextureFromMemory(const void* bytes, UINT length, const TextureLoadRequest& request,
                                         UINT mipLevels, D3DFORMAT format);

// Bits, masks and shifts of the 16- and 32-bit formats the loaders make;
// bits 0 for any other format.
struct PixelFormatMasks
{
    UINT bits = 0;
    DWORD alphaMask = 0, alphaShift = 0;
    DWORD redMask = 0, redShift = 0;
    DWORD greenMask = 0, greenShift = 0;
    DWORD blueMask = 0, blueShift = 0;
};
PixelFormatMasks GetPixelFormatMasks(D3DFORMAT format);

// Alpha = the average of each texel's colour channels; with binary, alpha is
// 0 below the colour-key threshold and full elsewhere.
void BuildAlphaFromColor(IDirect3DTexture9* texture, bool binary);

// A copy of a DXT-compressed DDS image without its top `levels` mip levels,
// or the bytes unchanged (empty result) when they are no such image, are too
// short to hold what their header says, or would keep no data.
std::vector<uint8_t> StripDdsMipLevels(const void* bytes, UINT length, UINT levels);

// The extension rule of the loaders: the text from the last '.' of the name,
// empty without one.
std::string TextureNameExtension(const std::string& name);
// Whether the last four characters of the name are ".dds" in any case; false
// for names shorter than four characters.
bool HasDdsSuffix(const std::string& name);

// The internal-error line of the texture code: "Error in src\Graphics\TexMap,
// line <line>".
void LogTexMapError(unsigned line);

// Complete environment cube maps by map name; the table holds no references.
void RegisterCubeTexture(const std::string& name, IDirect3DCubeTexture9* cube);
IDirect3DCubeTexture9* GetCubeTextureByName(const std::string& name);
// Drops every entry (a scene that goes takes its textures with it).
void ClearCubeTextures();
