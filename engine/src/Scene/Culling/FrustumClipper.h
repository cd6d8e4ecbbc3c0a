#pragma once

// Cuts a mesh to the view frustum of a camera: triangles wholly inside are
// kept as they are, the others are clipped against the six planes and
// re-emitted as fans, with new vertices interpolated along the cut edges.
// The result lives in a dynamic vertex buffer and a 16-bit index buffer of
// its own ("FrustumClipping").
#include "Graphics/DeviceState/BufferManager.h"
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/Geometry/GeometryHelpers.h"
#include "Scene/Objects/SceneObjects.h"

#include <cstdint>
#include <memory>
#include <vector>

class FrustumClipper
{
public:
    // The camera whose frustum Clip uses; not owned.
    void SetCamera(Camera* camera) { m_camera = camera; }

    // Keeps copies of the source vertices and indices and makes the buffers,
    // sized for 1.5 times the source counts. False (and nothing kept) when
    // the vertex size cannot hold the attributes the format names.
    bool Setup(DWORD fvf, uint32_t vertexSize, uint32_t vertexCount, const void* vertices, const uint16_t* indices,
               uint32_t indexCount);

    // Clips with the planes of world x view x projection of the camera, so
    // the planes are in the mesh's own space. Nothing without a camera.
    void Clip(const D3DXMATRIX& world);
    // The same with planes already in the mesh's space.
    void ClipToPlanes(const FrustumPlaneArray& planes);
    // Clips one triangle of source indices and appends the resulting fan.
    void ClipTriangle(uint16_t a, uint16_t b, uint16_t c, const FrustumPlaneArray& planes);

    // The result of the last clip: the source vertices, then the new ones.
    uint32_t GetVertexCount() const
    {
        return m_vertexSize ? static_cast<uint32_t>(m_vertices.size() / m_vertexSize) : 0;
    }
    uint32_t GetIndexCount() const { return static_cast<uint32_t>(m_indices.size()); }
    const std::vector<uint8_t>& GetVertices() const { return m_vertices; }
    const std::vector<uint16_t>& GetIndices() const { return m_indices; }
    // The buffers grow when a clip yields more than they hold.
    uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
    uint32_t GetIndexCapacity() const { return m_indexCapacity; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_vertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_indexBuffer; }

private:
    // A vertex of the polygon being clipped: its bytes, and its index when it
    // is a source vertex (new ones get theirs when the fan is emitted).
    struct PolygonVertex
    {
        std::vector<uint8_t> bytes;
        int32_t index = -1;
    };

    PolygonVertex SourceVertex(uint16_t index) const;
    PolygonVertex Interpolate(const PolygonVertex& a, const PolygonVertex& b, float t) const;
    static D3DXVECTOR3 PositionOf(const PolygonVertex& v);
    void EmitFan(std::vector<PolygonVertex>& polygon);
    void MakeBuffers(uint32_t vertexCapacity, uint32_t indexCapacity);
    void Upload();

    Camera* m_camera = nullptr;
    DWORD m_fvf = 0;
    uint32_t m_vertexSize = 0;
    FvfVertexLayout m_layout;
    std::vector<uint8_t> m_source;
    std::vector<uint16_t> m_sourceIndices;
    std::vector<uint8_t> m_vertices;
    std::vector<uint16_t> m_indices;
    uint32_t m_vertexCapacity = 0;
    uint32_t m_indexCapacity = 0;
    std::shared_ptr<CManagedVertexBuffer> m_vertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_indexBuffer;
};
