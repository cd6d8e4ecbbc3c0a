#pragma once

// Triangle against axis-aligned cube and box, after Voorhies' triangle-cube
// intersection test (Graphics Gems III, revised form).
#include <windows.h>

#include <d3dx9math.h>

// 0 when the triangle touches the cube of edge 1 centred at the origin (faces
// at -0.5 and +0.5 on every axis), 1 when it does not. A caller maps a
// triangle into a cube of centre c and edge s with (v - c) / s per vertex.
int TriangleCubeIntersection(const D3DXVECTOR3& v0, const D3DXVECTOR3& v1, const D3DXVECTOR3& v2);

// True when the triangle and the box between the two corners (in any order)
// intersect. A box that is flat on some axis has no inside and meets nothing.
bool TriangleIntersectsBox(const D3DXVECTOR3& v0, const D3DXVECTOR3& v1, const D3DXVECTOR3& v2,
                           const D3DXVECTOR3& cornerA, const D3DXVECTOR3& cornerB);
// The same for a cube given by its centre and edge length.
bool TriangleIntersectsBox(const D3DXVECTOR3& v0, const D3DXVECTOR3& v1, const D3DXVECTOR3& v2,
                           const D3DXVECTOR3& centre, float edge);
