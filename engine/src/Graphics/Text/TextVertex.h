#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

// Textured screen vertex of text quads: pre-transformed pixels (rhw 1, z 0).
struct TextVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28);
constexpr DWORD kTextVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A character is one quad of four vertices; 16-bit indices reach 65536
// vertices, so characters beyond these are not drawn.
constexpr UINT kVerticesPerCharacter = 4;
constexpr int32_t kMaxCharacters = 65536 / kVerticesPerCharacter;

// Untextured screen vertex of filled rectangles.
struct RectVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(RectVertex) == 20);
constexpr DWORD kRectVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Each channel is clamped to 0..255 and rounded to the nearest step; ARGB.
inline D3DCOLOR PackTextColour(const D3DXCOLOR& colour)
{
    return static_cast<D3DCOLOR>(colour);
}
