/*
 * Collects geometry on the CPU and sends it to Direct3D 9 in a single indexed draw. AddVertex
 * hands back the number that AddIndex expects, so a vertex is normally added before the indices
 * that refer to it. Draw runs the whole path: it finds the manager and the device, has Upload size
 * the buffers through Reserve and copy both lists, then binds the buffers and draws. The lists
 * survive a Draw, so the same geometry is copied and drawn again on each call until Clear.
 */
#pragma once

#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A list of vertices and 32-bit indices drawn with one indexed call from
// dynamic pooled buffers. The buffers grow with 20 % headroom and never
// shrink; Clear empties the lists and keeps them.
template <class TVertex, DWORD Fvf, D3DPRIMITIVETYPE Primitive>
class SimpleMesh
{
public:
    static constexpr DWORD kFvf = Fvf;
    static constexpr D3DPRIMITIVETYPE kPrimitive = Primitive;

    explicit SimpleMesh(CRenderStateManager* manager = nullptr) : m_manager(manager) {}

    uint32_t AddVertex(const TVertex& vertex)
    {
        m_vertices.push_back(vertex);
        return static_cast<uint32_t>(m_vertices.size() - 1);
    }
    void AddIndex(uint32_t index) { m_indices.push_back(index); }
    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_vertices.size()); }
    uint32_t GetIndexCount() const { return static_cast<uint32_t>(m_indices.size()); }
    const std::vector<TVertex>& GetVertices() const { return m_vertices; }
    const std::vector<uint32_t>& GetIndices() const { return m_indices; }
    int32_t GetVertexCapacity() const { return m_vertexCapacity; }
    int32_t GetIndexCapacity() const { return m_indexCapacity; }

    void Clear()
    {
        m_vertices.clear();
        m_indices.clear();
    }

    // Capacities count elements, not bytes. The headroom is truncated: a request for 10 gives 12,
    // and one for 4 gives 4.8, cut to 4, which still fits. A replaced buffer's contents need no
    // carrying over, because Upload rewrites everything from the lists.
    void Reserve(int32_t vertices, int32_t indices)
    {
        if (m_vertexCapacity < vertices)
        {
            m_vertexCapacity = static_cast<int32_t>(vertices * 1.2);
            m_vertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
                m_vertexCapacity * static_cast<UINT>(sizeof(TVertex)), Fvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                D3DPOOL_DEFAULT, true, "SimpleMesh");
        }
        if (m_indexCapacity < indices)
        {
            m_indexCapacity = static_cast<int32_t>(indices * 1.2);
            m_indexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
                m_indexCapacity * 4u, D3DFMT_INDEX32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                "SimpleMesh");
        }
    }

    void Upload()
    {
        // A first Reserve with a count of zero creates no buffer, so leaving here keeps the locks
        // below from going through a null pointer.
        if (m_vertices.empty() || m_indices.empty())
            return;
        Reserve(static_cast<int32_t>(m_vertices.size()), static_cast<int32_t>(m_indices.size()));
        // A buffer whose memory could not be had locks to null and stays empty.
        if (void* vertices = m_vertexBuffer->Lock(true))
            std::memcpy(vertices, m_vertices.data(), m_vertices.size() * sizeof(TVertex));
        if (void* indices = m_indexBuffer->Lock(true))
            std::memcpy(indices, m_indices.data(), m_indices.size() * sizeof(uint32_t));
    }

    void Draw()
    {
        if (m_vertices.empty() || m_indices.empty())
            return;
        if (!m_manager)
            m_manager = CRenderStateManager::Instance();
        // The manager's current device: a cached one would outlive a re-created device.
        IDirect3DDevice9* device = m_manager->GetDevice();
        if (!device)
            return;
        Upload();
        IDirect3DVertexBuffer9* vertexBuffer = m_vertexBuffer->GetBuffer();
        IDirect3DIndexBuffer9* indexBuffer = m_indexBuffer->GetBuffer();
        if (!vertexBuffer || !indexBuffer)
            return;
        // The vertex buffer's position is given here as a byte offset and the index buffer's as a
        // start index in the draw call, so indices count from this mesh's own vertex 0.
        m_manager->SetStreamSource(0, vertexBuffer, m_vertexBuffer->GetOffset(), sizeof(TVertex));
        m_manager->SetIndices(indexBuffer);
        // These bindings stay in force after Draw. The pixel shader, textures and render states
        // are whatever the caller has set.
        m_manager->SetVertexShader(nullptr);
        m_manager->SetFVF(Fvf);
        // The division suits line and triangle lists: 7 indices of a triangle list draw 2
        // triangles and the last index is ignored.
        const UINT perPrimitive = Primitive == D3DPT_LINELIST ? 2 : 3;
        device->DrawIndexedPrimitive(Primitive, 0, 0, GetVertexCount(), m_indexBuffer->GetStartIndex(),
                                     GetIndexCount() / perPrimitive);
    }

private:
    std::vector<TVertex> m_vertices;
    std::vector<uint32_t> m_indices;
    std::shared_ptr<CManagedVertexBuffer> m_vertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_indexBuffer;
    CRenderStateManager* m_manager;
    int32_t m_vertexCapacity = 0;
    int32_t m_indexCapacity = 0;
};
