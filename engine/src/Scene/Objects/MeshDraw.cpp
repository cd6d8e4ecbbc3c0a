// Drawing meshes: the pass loop through the material, the debug wireframe,
// the per-pass render information, and sorting faces by distance.

#include "Graphics/DeviceState/DeviceStateDump.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Objects/GeomObject.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Scene/Objects/Mesh.h"
#include "Utils/Log.h"
#include "Utils/SystemFunctions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// One value shared by the debug drawing of all meshes. It scales directions already turned into
// world space.
float g_debugVectorLength = 0.01f;
}  // namespace

void SetDebugVectorLength(float length)
{
    g_debugVectorLength = length;
}

float GetDebugVectorLength()
{
    return g_debugVectorLength;
}

// ---------------------------------------------------------------- drawing

void Mesh::BindTangentStream(UINT& nextStream)
{
    // Decides what stream 1 holds and reports in nextStream the first stream left for the bone
    // data: 2 when tangents are bound, otherwise 1.
    CRenderStateManager* manager = CRenderStateManager::Instance();
    if (m_material && m_material->NeedsTangentStream())
    {
        // Tangent frames are built on first need. The buffer is fetched again afterwards, and if
        // there is still none the code falls through to the empty stream.
        if (!CurrentTangentBuffer())
            BuildTangentFrames();
        const VertexBuffer& tangents = CurrentTangentBuffer();
        if (tangents)
        {
            manager->SetStreamSource(1, tangents->GetBuffer(), tangents->GetOffset(), kTangentStride);
            nextStream = 2;
            return;
        }
    }
    // Clears the stream so that tangents bound by an earlier draw do not stay attached.
    manager->SetStreamSource(1, nullptr, 0, 0);
    nextStream = 1;
}

void Mesh::Draw(IDirect3DDevice9* device)
{
    if (!m_vertexBuffer || !m_indexBuffer || m_faceCount == 0)
        return;  // a rejected or empty mesh has nothing to draw
    CRenderStateManager* manager = CRenderStateManager::Instance();
    const bool withMaterial = m_material && m_useMaterial;
    int passes = 1;
    if (withMaterial)
    {
        passes = m_material->GetPassCount();
        // The name is compared only when the technique changes, so m_advancedLighting keeps its
        // value between draws with the same one.
        if (Technique* technique = m_material->GetTechnique(); technique && technique != m_lastTechnique)
        {
            m_lastTechnique = technique;
            m_advancedLighting = technique->GetName() == "OmniPass";
        }
    }
    // Must follow the block above, because the choice depends on the m_advancedLighting value
    // refreshed there.
    SelectVertexSource(m_frustumClip && m_advancedLighting);

    for (int pass = 0; pass < passes; ++pass)
    {
        // Each pass pushes and pops its own states. Leaving the loop body early would skip
        // PopStates and unbalance the stack.
        manager->PushStates();
        UINT nextStream = 1;
        if (withMaterial)
            BindTangentStream(nextStream);
        else
            manager->SetStreamSource(1, nullptr, 0, 0);
        // Bone data goes into the stream BindTangentStream left free; without bones that same
        // stream is cleared.
        if (m_bonesEnabled && m_boneStream)
            UpdateBoneMatrices(device, nextStream);
        else
            manager->SetStreamSource(nextStream, nullptr, 0, 0);
        // Set before BeginPass, so that shaders chosen by the material are not reset to null
        // afterwards.
        if (m_setVertexFormat)
        {
            manager->SetFVF(m_vertexFormat);
            manager->SetVertexShader(nullptr);
        }
        if (withMaterial)
            m_material->BeginPass(device, pass);
        // Comes after BeginPass so that the mesh's own mode overrides the material's. Zero leaves
        // the current mode alone.
        if (m_cullMode != 0)
            manager->SetRenderState(D3DRS_CULLMODE, m_cullMode);
        // The dump runs inside the pass, after the material has set its states, so each pass gets
        // its own directory: an owner "Tree", mesh 3 and pass 0 give Tree_Mesh03_Pass00.
        if (m_renderInformationOutput)
        {
            LogPrintf(GetMainLog(), "Out render information %u mesh of %s object\n", m_meshIndex, OwnerName());
            const std::string directory =
                FormatString("%s_Mesh%02u_Pass%02u", FileNameComponent(OwnerName()).c_str(), m_meshIndex,
                             static_cast<unsigned>(pass));
            DumpDeviceState(directory.c_str());
            WriteRenderInformation(directory.c_str());
        }
        IDirect3DIndexBuffer9* indices = m_indexBuffer->GetBuffer();
        IDirect3DVertexBuffer9* vertices = m_vertexBuffer->GetBuffer();
        if (indices && vertices)
        {
            manager->SetIndices(indices);
            manager->SetStreamSource(0, vertices, m_vertexBuffer->GetOffset(), m_vertexSize);
            const UINT startIndex = m_indexBuffer->GetStartIndex();
            // When this returns true, a draw of one triangle goes out before the second call and
            // the full draw. It is left out of the face and draw call counts.
            if (manager->UpdateClipPlane())
            {
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, startIndex, 1);
                manager->UpdateClipPlane();
            }
            // The base vertex is 0 because the stream was bound with its byte offset; using both
            // would shift the vertices twice.
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, startIndex, m_faceCount);
            AddDrawnFaces(m_faceCount);
            CountDrawCall();
        }
        manager->PopStates();
    }
}

// Draws the mesh as a white wireframe, then adds a line for each vertex normal and, where present,
// tangent and binormal. The lines need only vertices, so they appear even when there are no faces.
void Mesh::DrawDebug()
{
    if (!m_vertexBuffer || !m_indexBuffer)
        return;
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device)
        return;
    manager->PushStates();
    IDirect3DIndexBuffer9* indices = m_indexBuffer->GetBuffer();
    IDirect3DVertexBuffer9* vertices = m_vertexBuffer->GetBuffer();
    if (indices && vertices && m_faceCount)
    {
        manager->SetIndices(indices);
        manager->SetStreamSource(0, vertices, 0, m_vertexSize);
        manager->SetFVF(m_vertexFormat);
        manager->SetVertexShader(nullptr);
        manager->SetPixelShader(nullptr);
        manager->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        manager->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        // Colour and alpha both come from this white factor, so textures and vertex colours do not
        // affect the wireframe. Disabling stage 1 ends the texture stages there.
        manager->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        manager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        manager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        manager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        manager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        const UINT elementSize = m_vertexBuffer->GetElementSize();
        // The stream is bound at offset 0 here, so the buffer's place is given in whole vertices
        // instead: an offset of 3200 bytes with 32-byte elements gives 100. An element size of 0
        // would divide by zero.
        const UINT baseVertex = elementSize ? m_vertexBuffer->GetOffset() / elementSize : 0;
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(baseVertex), 0, m_vertexCount,
                                     m_indexBuffer->GetStartIndex(), m_faceCount);
        AddDrawnFaces(m_faceCount);
    }

    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (m_owner)
        world = m_owner->GetWorldMatrix();
    // The inverse transpose keeps normals perpendicular to the surface under uneven scaling: a
    // scale of 2 along x multiplies a normal's x by 0.5. A world matrix without an inverse is used
    // as it is.
    D3DXMATRIX normalMatrix;
    if (D3DXMatrixInverse(&normalMatrix, nullptr, &world))
        D3DXMatrixTranspose(&normalMatrix, &normalMatrix);
    else
        normalMatrix = world;
    const float length = g_debugVectorLength;
    CDebugInfo* info = CDebugInfo::Instance();
    const auto* memory = static_cast<const uint8_t*>(m_vertexBuffer->Lock(false));
    const VertexBuffer& tangents = CurrentTangentBuffer();
    const auto* tangentMemory = tangents ? static_cast<const uint8_t*>(tangents->Lock(false)) : nullptr;
    static const D3DXCOLOR kNormal(1, 0, 0, 1), kTangent(0, 1, 0, 1), kBinormal(0, 0, 1, 1);
    // Each vertex must hold at least a position and a normal, 12 bytes each, with the normal read
    // at byte 12.
    if (memory && m_vertexSize >= 24)
    {
        for (uint32_t i = 0; i < m_vertexCount; ++i)
        {
            D3DXVECTOR3 position, normal;
            std::memcpy(&position, memory + i * m_vertexSize, 12);
            std::memcpy(&normal, memory + i * m_vertexSize + 12, 12);
            D3DXVec3TransformCoord(&position, &position, &world);
            D3DXVec3TransformNormal(&normal, &normal, &normalMatrix);
            const D3DXVECTOR3 tip = position + normal * length;
            info->AddLine(&position, &tip, &kNormal);
            // The tangent buffer may cover fewer vertices than the mesh, so the whole record has
            // to fit before it is read. Within it the tangent comes first and the binormal at byte
            // 12.
            if (tangentMemory && (i + 1) * kTangentStride <= tangents->GetSize())
            {
                D3DXVECTOR3 tangent, binormal;
                std::memcpy(&tangent, tangentMemory + i * kTangentStride, 12);
                std::memcpy(&binormal, tangentMemory + i * kTangentStride + 12, 12);
                D3DXVec3TransformNormal(&tangent, &tangent, &normalMatrix);
                D3DXVec3TransformNormal(&binormal, &binormal, &normalMatrix);
                const D3DXVECTOR3 tangentTip = position + tangent * length;
                const D3DXVECTOR3 binormalTip = position + binormal * length;
                info->AddLine(&position, &tangentTip, &kTangent);
                info->AddLine(&position, &binormalTip, &kBinormal);
            }
        }
    }
    manager->PopStates();
}

void Mesh::WriteRenderInformation(const char* directory)
{
    // The result is not checked: an existing directory will do, and if there is none the fopen
    // below fails and the method returns.
    CreateDirectoryA(directory, nullptr);
    const std::string path = std::string(directory) + "\\MeshInfo.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    // A mesh without a material still leaves an empty file behind.
    if (m_material)
    {
        if (m_material->IsAdvancedLighting())
        {
            Technique* ambient = m_material->GetAmbientTechnique();
            std::fprintf(file, "Ambient effect: %s [%u]\n", ambient ? ambient->GetName().c_str() : "",
                         ambient ? static_cast<unsigned>(ambient->GetPassCount()) : 0u);
        }
        // A missing technique is written as an empty name with 0 passes, so the line keeps its
        // form.
        Technique* technique = m_material->GetTechnique();
        std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", m_material->GetEffectBinding().GetName().c_str(),
                     technique ? technique->GetName().c_str() : "",
                     technique ? static_cast<unsigned>(technique->GetPassCount()) : 0u);
    }
    std::fclose(file);
}

// ---------------------------------------------------------------- face sorting

void Mesh::SortFaces(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool descending)
{
    if (!m_indexBuffer || !m_vertexBuffer)
        return;
    // The sorted order is written straight into the index buffer. Face numbers that IntersectRay
    // gets from its triangle loop count in this buffer's current order, so they change meaning
    // after a sort.
    auto* triangles = static_cast<uint16_t*>(m_indexBuffer->Lock(true));
    const void* vertices = m_vertexBuffer->Lock(false);
    if (!triangles || !vertices)
        return;
    SortTrianglesByDistance(eye, matrix, descending, vertices, m_vertexCount, m_vertexSize, triangles, m_faceCount);
}

// Reorders whole triangles by the mean distance of their corners from the eye. The eye must be in
// the space the matrix maps to, and each vertex must start with its three-float position.
void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool descending,
                             const void* vertices, uint32_t vertexCount, uint32_t vertexStride, uint16_t* triangles,
                             uint32_t triangleCount)
{
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    // Distances are worked out once per vertex, since neighbouring triangles share vertices.
    std::vector<float> distance(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        D3DXVECTOR3 p;
        std::memcpy(&p, bytes + static_cast<std::size_t>(i) * vertexStride, sizeof(p));
        D3DXVec3TransformCoord(&p, &p, &matrix);
        const D3DXVECTOR3 d = p - eye;
        distance[i] = D3DXVec3Length(&d);
    }
    // Keeps the indices beside their key so that they move together. The copy is also needed
    // because the source array is overwritten at the end.
    struct Triangle
    {
        uint16_t index[3];
        float key;
    };
    std::vector<Triangle> sorted(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        Triangle& triangle = sorted[t];
        float sum = 0.0f;
        for (int corner = 0; corner < 3; ++corner)
        {
            triangle.index[corner] = triangles[t * 3 + corner];
            // An index past the vertices adds 0 instead of reading outside the array, which makes
            // its triangle sort as nearer.
            sum += triangle.index[corner] < vertexCount ? distance[triangle.index[corner]] : 0.0f;
        }
        // Corners at distances 3, 4 and 5 give a key of about 4.
        triangle.key = sum * 0.33333334f;
    }
    // Descending puts the farthest triangles first, the usual order for blending. Triangles with
    // equal keys may come out in either order, as std::sort is not stable.
    if (descending)
        std::sort(sorted.begin(), sorted.end(), [](const Triangle& a, const Triangle& b) { return a.key > b.key; });
    else
        std::sort(sorted.begin(), sorted.end(), [](const Triangle& a, const Triangle& b) { return a.key < b.key; });
    // Six bytes are the three 16-bit indices without the key. Their order within a triangle is
    // kept, so the winding, and with it the culling, does not change.
    for (uint32_t t = 0; t < triangleCount; ++t)
        std::memcpy(triangles + t * 3, sorted[t].index, 6);
}
