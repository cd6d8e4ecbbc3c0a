#pragma once

#include <windows.h>

#include <cstdint>

// Orders vertices by their first use in the triangle list, so that drawing
// reads the vertex buffer front to back; vertices no triangle uses follow in
// their old order. remap[old] receives the vertex's new position (the
// contract of D3DXOptimizeVertices, which cannot be called under every
// runtime we support). Moving the vertices and rewriting the indices by the
// same remap leaves every triangle as it was.
//
// indices: faceCount * 3 16-bit indices; remap: vertexCount entries.
// E_INVALIDARG for null pointers or an index outside the vertex range.
HRESULT OptimizeVertexOrder(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount, DWORD* remap);
