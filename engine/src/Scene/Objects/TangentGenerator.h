#pragma once

// Tangent frames for indexed triangle meshes, for bump-mapping effects that
// read a tangent and a binormal per vertex. The given normals are kept. A
// vertex whose triangles disagree about the direction of the texture mapping
// (a mirrored or rotated texture seam) is split into one vertex per group of
// agreeing triangles; the split vertices are appended after the originals,
// which keep their places.
#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <vector>

// One vertex as the generator reads and writes it (15 floats).
struct MeshVertexRecord
{
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float s;
    float t;
    D3DXVECTOR3 tangent;
    D3DXVECTOR3 binormal;
    float binormalW;  // written as 1.0 with each binormal

    void Clear();
};
static_assert(sizeof(MeshVertexRecord) == 60);

struct TangentOptions
{
    // Triangles whose tangents (binormals) at a vertex are further apart
    // than these cosines get vertices of their own there.
    float minTangentCreaseCosine = 0.0f;
    float minBinormalCreaseCosine = 0.0f;
};

// Fills the tangent, binormal and fourth binormal component of every record,
// orthogonal to its normal and to each other. Records may be appended (split
// vertices) and `indices` (a triangle list) is rewritten to use them; remap
// receives, for every record afterwards, the index of the record it was made
// from. False, with nothing changed, when an index is outside the records or
// the index count is not a multiple of three.
bool GenerateTangentFrames(std::vector<MeshVertexRecord>& records, std::vector<uint32_t>& indices,
                           std::vector<uint32_t>& remap, const TangentOptions& options = {});
