/*
 * Numbers vertices in the order the triangles first reach them, then gives unused vertices the
 * remaining numbers.
 */
#include "Scene/Objects/VertexOrder.h"

#include <vector>

HRESULT OptimizeVertexOrder(const uint16_t* indices, uint32_t faceCount, uint32_t vertexCount, DWORD* remap)
{
    if ((!indices && faceCount) || (!remap && vertexCount))
        return E_INVALIDARG;
    constexpr DWORD kUnplaced = 0xFFFFFFFFu;
    // Kept apart from remap, so a bad index returns before the caller's array is written.
    std::vector<DWORD> placed(vertexCount, kUnplaced);
    DWORD next = 0;
    for (uint32_t i = 0; i < faceCount * 3; ++i)
    {
        const uint16_t vertex = indices[i];
        if (vertex >= vertexCount)
            return E_INVALIDARG;
        // Indices 2 0 2 place vertex 2 at 0 and vertex 0 at 1.
        if (placed[vertex] == kUnplaced)
            placed[vertex] = next++;
    }
    for (uint32_t vertex = 0; vertex < vertexCount; ++vertex)
    {
        if (placed[vertex] == kUnplaced)
            placed[vertex] = next++;
        remap[vertex] = placed[vertex];
    }
    return S_OK;
}
