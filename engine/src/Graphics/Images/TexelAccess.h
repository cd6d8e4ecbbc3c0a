#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <functional>
#include <vector>

// Texel-by-texel access to locked Direct3D 9 surfaces in the common
// uncompressed 16-, 24- and 32-bit formats, with conversion to and from a
// floating-point colour (1.0 is full intensity).
//
// Supported formats: A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5,
// A4R4G4B4, X4R4G4B4, A8R3G3B2, V8U8 (U as red, V as green) and L6V5U5
// (U as red, V as green, L as blue). Every other format, the block-compressed
// ones included, is refused: reads and writes report false and leave their
// target alone, the surface operations log the format and fail.
//
// Writing a channel stores truncate(max * value) into its field, max being
// 2^bits - 1; values outside 0 to 1 wrap within the field. Bits outside the
// written fields keep their value.

// Entry [x][y] is the red, green, blue colour of texel (x, y).
using TexelVectorGrid = std::vector<std::vector<D3DXVECTOR3>>;
// Colour of texel (x, y) of a mip level; called as (level, x, y).
using TexelFunction = std::function<D3DXCOLOR(UINT level, UINT x, UINT y)>;

bool IsTexelFormatSupported(D3DFORMAT format);
// Bytes per texel of a supported format, 0 for any other.
UINT TexelSize(D3DFORMAT format);

// Reads texel x of a locked row into all four channels of the colour; a
// channel the format lacks reads as 0. An unsupported format returns false
// and leaves the colour as it was.
bool ReadTexel(const void* row, D3DFORMAT format, UINT x, D3DXCOLOR& colour);
// Writes red, green and blue of texel x; alpha (and X bits) keep their value.
bool WriteTexel(void* row, D3DFORMAT format, UINT x, const D3DXCOLOR& colour);
// Writes the alpha field of texel x; formats without one are left unchanged
// (and still count as written).
bool WriteTexelAlpha(void* row, D3DFORMAT format, UINT x, float alpha);

// (red + green + blue) x 0.33333334 in single precision: the alpha that the
// fills and alpha operations derive from a colour.
float TexelColourMean(float red, float green, float blue);

// Copies the common top-left rectangle texel by texel with format conversion;
// the destination's alpha never changes. True when both sizes are equal and
// everything locked; an unsupported format on either side copies nothing.
bool CopySurfaceTexels(IDirect3DSurface9* destination, IDirect3DSurface9* source);
// The same for every common mip level; true only when the level counts are
// equal and every level copied with equal sizes. Compressed sources are refused.
bool CopyTextureTexels(IDirect3DTexture9* destination, IDirect3DTexture9* source);

// Sets every texel to the colour, alpha included. Returns the lock's result,
// or D3DERR_WRONGTEXTUREFORMAT for an unsupported format.
HRESULT FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& colour);
// Texel (x, y) takes grid[x][y], alpha the colour mean. A grid smaller than
// the surface gives E_INVALIDARG and changes nothing.
HRESULT FillSurfaceFromVectors(IDirect3DSurface9* surface, const TexelVectorGrid& grid);

// Every mip level from the same grid (which must cover level 0) or from the
// function; alpha is the colour mean. Levels that fail to lock are skipped.
void FillTextureFromVectors(IDirect3DTexture9* texture, const TexelVectorGrid& grid);
void FillTextureFromFunction(IDirect3DTexture9* texture, const TexelFunction& function);

// Alpha of every texel becomes the mean of its red, green and blue.
void SetSurfaceAlphaFromColor(IDirect3DSurface9* surface);
void SetTextureAlphaFromColor(IDirect3DTexture9* texture);
