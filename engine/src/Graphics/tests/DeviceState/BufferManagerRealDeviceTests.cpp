/*
 * Draws a triangle from pooled vertex and index buffers on a real Direct3D device and checks the
 * pixels that come out. Larger decoy buffers are created first, so the triangle's data sits behind
 * theirs and a wrong offset would paint red. The fixture fills the buffers, draws and reads back;
 * the test then resets the device and draws again without refilling them, which works only if the
 * managed buffers keep their own copy of the data. The order of creation matters, as the expected
 * offsets depend on it.
 */
#include "Graphics/DeviceState/BufferManager.h"

#include "Devices/ManagedRealDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace
{
// The members must stay in the order that kScreenFvf describes: position with rhw, then diffuse
// colour, 20 bytes in all.
struct ScreenVertex
{
    float x, y, z, rhw;
    DWORD colour;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Draws from managed buffers on the real device: pools shared with other
// buffers, so the triangle sits at an offset inside its Direct3D buffers.
class BufferManagerRealDeviceTest : public CManagedRealDeviceTest, public testing::WithParamInterface<DWORD>
{
protected:
    // The buffers are let go before the base class cleans up, so none of them is still held by the
    // fixture when the device goes.
    void TearDown() override
    {
        m_vertices.reset();
        m_indices.reset();
        m_decoyVertices.reset();
        m_decoyIndices.reset();
        CManagedRealDeviceTest::TearDown();
    }

    void CreateBuffers(DWORD usage)
    {
        auto vertexManager = CVertexBufferManager::Instance();
        auto indexManager = CIndexBufferManager::Instance();
        // Created before the triangle with the same format, usage and pool, so both share one
        // Direct3D buffer and the triangle starts at 5 * 20 = 100 bytes. The index decoy likewise
        // puts the triangle's first index at 6.
        m_decoyVertices = vertexManager->CreateBuffer(5 * sizeof(ScreenVertex), kScreenFvf, usage,
                                                      D3DPOOL_DEFAULT, false, "decoy");
        m_vertices = vertexManager->CreateBuffer(3 * sizeof(ScreenVertex), kScreenFvf, usage, D3DPOOL_DEFAULT, false,
                                                 "triangle");
        m_decoyIndices =
            indexManager->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16, usage, D3DPOOL_DEFAULT, false, "decoy");
        m_indices =
            indexManager->CreateBuffer(3 * sizeof(WORD), D3DFMT_INDEX16, usage, D3DPOOL_DEFAULT, false, "triangle");
        // Decoys cover the whole target in another colour: drawing from a wrong offset shows.
        auto* decoy = static_cast<ScreenVertex*>(m_decoyVertices->Lock(true));
        for (int i = 0; i < 5; ++i)
            decoy[i] = {i % 2 ? 200.0f : -100.0f, i / 2 ? 200.0f : -100.0f, 0.0f, 1.0f, 0xFFFF0000};
        auto* decoyIndex = static_cast<WORD*>(m_decoyIndices->Lock(true));
        for (WORD i = 0; i < 6; ++i)
            decoyIndex[i] = static_cast<WORD>(i % 4);
        SetTriangleColour(0xFF00FF00);
        auto* index = static_cast<WORD*>(m_indices->Lock(true));
        index[0] = 0;
        index[1] = 1;
        index[2] = 2;
    }

    void SetTriangleColour(DWORD colour)
    {
        auto* vertex = static_cast<ScreenVertex*>(m_vertices->Lock(true));
        // Clockwise on screen, so the default culling keeps it.
        vertex[0] = {8.0f, 8.0f, 0.5f, 1.0f, colour};
        // The slanted side runs along x + y = 64, so (16, 16) lies inside while (50, 50) and (2,
        // 2) lie outside. ExpectTriangle relies on these three points.
        vertex[1] = {56.0f, 8.0f, 0.5f, 1.0f, colour};
        vertex[2] = {8.0f, 56.0f, 0.5f, 1.0f, colour};
    }

    // Clears to blue and draws the triangle; the caller reads the pixels.
    void DrawTriangle()
    {
        IDirect3DDevice9* device = Device();
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        CRenderStateManager* states = CRenderStateManager::Instance();
        states->SetRenderState(D3DRS_LIGHTING, FALSE);
        states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetFVF(kScreenFvf);
        IDirect3DVertexBuffer9* vertices = m_vertices->GetBuffer();
        IDirect3DIndexBuffer9* indices = m_indices->GetBuffer();
        ASSERT_NE(vertices, nullptr);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(m_vertices->GetOffset(), 5 * sizeof(ScreenVertex));
        EXPECT_EQ(m_indices->GetStartIndex(), 6u);
        // The byte offset moves the stream to the triangle's first vertex, so the indices stay 0,
        // 1, 2 and the base vertex is 0. The index buffer has no such offset; its position goes
        // into the draw call as the start index.
        EXPECT_EQ(device->SetStreamSource(0, vertices, m_vertices->GetOffset(), sizeof(ScreenVertex)), D3D_OK);
        EXPECT_EQ(device->SetIndices(indices), D3D_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, m_indices->GetStartIndex(), 1), D3D_OK);
        // Unbinds the pooled buffers, so the device does not keep hold of them when the test
        // resets it later.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    void ExpectTriangle(DWORD rgb)
    {
        const Pixels pixels = ReadBackBuffer();
        ASSERT_EQ(pixels.width, kWidth);
        EXPECT_EQ(pixels.Rgb(16, 16), rgb) << "inside the triangle";
        EXPECT_EQ(pixels.Rgb(50, 50), 0x0000FFu) << "outside it";
        EXPECT_EQ(pixels.Rgb(2, 2), 0x0000FFu) << "outside it";
    }

    std::shared_ptr<CManagedVertexBuffer> m_vertices;
    std::shared_ptr<CManagedVertexBuffer> m_decoyVertices;
    std::shared_ptr<CManagedIndexBuffer> m_indices;
    std::shared_ptr<CManagedIndexBuffer> m_decoyIndices;
};
}  // namespace

TEST_P(BufferManagerRealDeviceTest, DrawsFromSharedPoolsAndAgainAfterReset)
{
    CreateBuffers(GetParam());
    DrawTriangle();
    ExpectTriangle(0x00FF00);

    // A real reset fails while any DEFAULT-pool buffer is alive: the pools must give theirs back.
    D3DPRESENT_PARAMETERS params = Real().PresentParameters();
    ASSERT_TRUE(CRenderStateManager::Instance()->ResetDevice(&params));
    // The Direct3D copy is gone after the reset, so the next draw has to upload the contents again
    // before it can use them.
    EXPECT_FALSE(m_vertices->IsUploaded());
    DrawTriangle();
    ExpectTriangle(0x00FF00);

    // A change after the reset reaches the device too.
    SetTriangleColour(0xFFFFFF00);
    DrawTriangle();
    ExpectTriangle(0xFFFF00);
}

// Runs the whole sequence once with static and once with dynamic buffers, as the usage flags are
// passed on to each buffer created.
INSTANTIATE_TEST_SUITE_P(Usage, BufferManagerRealDeviceTest,
                         testing::Values(DWORD{D3DUSAGE_WRITEONLY}, DWORD{D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC}));
