/*
 * Checks that the render state manager passes a binding on to Direct3D only when it differs from
 * the last one it recorded, and when it must forget that record. A table describes eight kinds of
 * binding, each with two different values, and most tests run the same sequence of sets over the
 * whole table. They compare how many calls the fake device has recorded before and after. A device
 * reset, a new device, a failed call and a draw from memory each make recorded values unknown
 * again, so that an equal value has to be sent once more.
 */
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Devices/TestDevice.h"
#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::HasSubstr;
using TestSupport::CTestDevice;
using TestSupport::LogMark;
using TestSupport::LogSince;

namespace
{
template <class T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

// Objects worth binding, made on the fake device (managed pool, so a strict
// reset does not refuse them).
struct BindableObjects
{
    // The objects are made on the device directly and not through the manager, so making them
    // leaves the manager's record untouched.
    explicit BindableObjects(IDirect3DDevice9* device)
    {
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr);
        device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
        // The smallest useful layout: one three-float position at offset 0 of stream 0, followed
        // by the end marker.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                              D3DDECL_END()};
        device->CreateVertexDeclaration(elements, &declaration);
        const DWORD vertexCode[] = {0xFFFE0101, 0x0000FFFF};  // vs_1_1, end
        const DWORD pixelCode[] = {0xFFFF0101, 0x0000FFFF};   // ps_1_1, end
        device->CreateVertexShader(vertexCode, &vertexShader);
        device->CreatePixelShader(pixelCode, &pixelShader);
    }
    // These references keep the objects alive as long as the struct, so the pointers that are
    // compared between two sets stay valid.
    ComPtr<IDirect3DTexture9> texture;
    ComPtr<IDirect3DVertexBuffer9> vertices;
    ComPtr<IDirect3DIndexBuffer9> indices;
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    ComPtr<IDirect3DVertexShader9> vertexShader;
    ComPtr<IDirect3DPixelShader9> pixelShader;
};

// Everything except the diffuse colour is zero, so two materials made with different arguments
// differ in a single float.
D3DMATERIAL9 Material(float red)
{
    D3DMATERIAL9 material{};
    material.Diffuse = {red, 1.0f, 1.0f, 1.0f};
    return material;
}

// One binding: the device method it reaches and a set of one of two
// different values (0 or 1).
struct BindingCase
{
    // Must be exactly the name under which the fake device records the call, because it is used
    // for counting, for injecting failures and as the trace text.
    const char* method;
    std::function<HRESULT(CRenderStateManager&, const BindableObjects&, int)> set;
};

// The entries capture nothing and get the manager and the objects as arguments, so one table
// serves every test, whichever manager or device it uses.
const std::vector<BindingCase>& BindingCases()
{
    static const std::vector<BindingCase> cases = {
        {"SetTexture",
         [](CRenderStateManager& m, const BindableObjects& o, int v) {
             return m.SetTexture(3, v ? nullptr : o.texture.Get());
         }},
        {"SetStreamSource",
         [](CRenderStateManager& m, const BindableObjects& o, int v) {
             // Buffer and stride are the same for both values and only the offset changes from 0
             // to 16. A record that left out the offset would wrongly skip the second value.
             return m.SetStreamSource(1, o.vertices.Get(), v ? 16 : 0, 16);
         }},
        {"SetIndices",
         [](CRenderStateManager& m, const BindableObjects& o, int v) {
             return m.SetIndices(v ? nullptr : o.indices.Get());
         }},
        {"SetFVF",
         [](CRenderStateManager& m, const BindableObjects&, int v) {
             return m.SetFVF(v ? D3DFVF_XYZRHW : D3DFVF_XYZ);
         }},
        {"SetVertexDeclaration",
         [](CRenderStateManager& m, const BindableObjects& o, int v) {
             return m.SetVertexDeclaration(v ? nullptr : o.declaration.Get());
         }},
        {"SetVertexShader",
         [](CRenderStateManager& m, const BindableObjects& o, int v) {
             return m.SetVertexShader(v ? nullptr : o.vertexShader.Get());
         }},
        {"SetPixelShader",
         [](CRenderStateManager& m, const BindableObjects& o, int v) {
             return m.SetPixelShader(v ? nullptr : o.pixelShader.Get());
         }},
        {"SetMaterial",
         [](CRenderStateManager& m, const BindableObjects&, int v) {
             // The material exists only during this call, and its address may be the same for both
             // values. The manager has to compare contents, since a comparison of pointers could
             // miss the change.
             const D3DMATERIAL9 material = Material(v ? 0.5f : 0.25f);
             return m.SetMaterial(&material);
         }},
    };
    return cases;
}

// Uses a manager of its own instead of the singleton, so each test starts with nothing recorded.
class BindingCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_manager->SetDevice(m_device.Get());
        // Comes after SetDevice so that calls made while attaching are not counted.
        m_device->ClearRecord();
    }
    void TearDown() override { m_manager->SetDevice(nullptr); }

    std::size_t Sent(const char* method) const { return m_device->Count(method); }

    // The order of these members matters: the objects are created on the device, so it has to be
    // initialised before them. At the end the manager goes first and the device last.
    ComPtr<CTestDevice> m_device = CTestDevice::CreateFake();
    BindableObjects m_objects{m_device.Get()};
    std::unique_ptr<CRenderStateManager> m_manager = std::make_unique<CRenderStateManager>();
};

TEST_F(BindingCacheTest, OnlyChangesReachTheDevice)
{
    for (const BindingCase& c : BindingCases())
    {
        SCOPED_TRACE(c.method);
        const std::size_t before = Sent(c.method);
        EXPECT_EQ(c.set(*m_manager, m_objects, 0), D3D_OK);
        EXPECT_EQ(c.set(*m_manager, m_objects, 0), D3D_OK);
        EXPECT_EQ(Sent(c.method) - before, 1u) << "the second identical set is skipped";
        // Going to the other value and back adds two calls to the first one, which gives the 3
        // expected below.
        c.set(*m_manager, m_objects, 1);
        c.set(*m_manager, m_objects, 0);
        EXPECT_EQ(Sent(c.method) - before, 3u) << "every change is sent";
    }
}

TEST_F(BindingCacheTest, AfterAResetEveryBindingIsSentAgain)
{
    for (const BindingCase& c : BindingCases())
        c.set(*m_manager, m_objects, 0);
    D3DPRESENT_PARAMETERS parameters = m_device->Fake()->PresentParameters();
    ASSERT_TRUE(m_manager->ResetDevice(&parameters));
    // The values are the same as before the reset. They must be sent all the same, because a reset
    // puts the device back to its default state.
    for (const BindingCase& c : BindingCases())
    {
        SCOPED_TRACE(c.method);
        const std::size_t before = Sent(c.method);
        c.set(*m_manager, m_objects, 0);
        EXPECT_EQ(Sent(c.method) - before, 1u);
    }
}

TEST_F(BindingCacheTest, ANewDeviceGetsEveryBinding)
{
    // Value 1 is a null pointer for the texture, indices, declaration and both shaders. On the new
    // device these must be sent too, so "nothing recorded yet" has to differ from "null was set".
    for (const BindingCase& c : BindingCases())
        c.set(*m_manager, m_objects, 1);
    ComPtr<CTestDevice> other = CTestDevice::CreateFake();
    m_manager->SetDevice(other.Get());
    other->ClearRecord();
    for (const BindingCase& c : BindingCases())
    {
        SCOPED_TRACE(c.method);
        c.set(*m_manager, m_objects, 1);
        EXPECT_EQ(other->Count(c.method), 1u);
    }
}

TEST_F(BindingCacheTest, AFailedSetIsNotTrusted)
{
    for (const BindingCase& c : BindingCases())
    {
        SCOPED_TRACE(c.method);
        c.set(*m_manager, m_objects, 1);
        // The next call of this method fails, which happens in the change from 1 to 0 on the
        // following line.
        m_device->Fail(c.method, D3DERR_INVALIDCALL);
        EXPECT_EQ(c.set(*m_manager, m_objects, 0), D3DERR_INVALIDCALL);
        // Read after the failed call, which the device counts as well.
        const std::size_t before = Sent(c.method);
        // The device may hold either value now: both must be sent.
        c.set(*m_manager, m_objects, 0);
        EXPECT_EQ(Sent(c.method) - before, 1u);
        m_device->Fail(c.method, D3DERR_INVALIDCALL);
        c.set(*m_manager, m_objects, 1);
        c.set(*m_manager, m_objects, 1);
        // Three calls since the mark: the repeated 0, the failed 1 and the 1 sent again after it.
        EXPECT_EQ(Sent(c.method) - before, 3u);
    }
}

// Does without the fixture, which would attach a device. The fake device here serves only to make
// the objects, and the manager is not told about it.
TEST(BindingCacheDevice, SetsWithoutADeviceAreRefusedAndLogged)
{
    CRenderStateManager manager;
    ComPtr<CTestDevice> device = CTestDevice::CreateFake();
    const BindableObjects objects(device.Get());
    for (const BindingCase& c : BindingCases())
    {
        SCOPED_TRACE(c.method);
        // Marked anew for each case, so a message from an earlier binding cannot satisfy the
        // check.
        const std::size_t mark = LogMark();
        EXPECT_EQ(c.set(manager, objects, 0), D3DERR_INVALIDCALL);
        EXPECT_THAT(LogSince(mark), HasSubstr("called without a device"));
    }
}

TEST_F(BindingCacheTest, AnFvfAndADeclarationReplaceEachOther)
{
    m_manager->SetFVF(D3DFVF_XYZ);
    m_manager->SetVertexDeclaration(m_objects.declaration.Get());
    m_manager->SetFVF(D3DFVF_XYZ);
    m_manager->SetVertexDeclaration(m_objects.declaration.Get());
    // Both values are the same in each round, yet all four calls go out: setting one kind makes
    // the record of the other invalid. The 2 is the value of D3DFVF_XYZ.
    EXPECT_THAT(m_device->Texts("SetFVF"), ElementsAre("SetFVF(2)", "SetFVF(2)"));
    EXPECT_EQ(Sent("SetVertexDeclaration"), 2u);
}

TEST_F(BindingCacheTest, StreamsAndStagesAreRecordedApart)
{
    m_manager->SetStreamSource(0, m_objects.vertices.Get(), 0, 16);
    m_manager->SetStreamSource(1, m_objects.vertices.Get(), 0, 16);
    // Same stream, buffer and offset as the line before, so the stride must be part of the
    // comparison for this to be sent.
    m_manager->SetStreamSource(1, m_objects.vertices.Get(), 0, 32);  // another stride
    m_manager->SetTexture(0, m_objects.texture.Get());
    m_manager->SetTexture(1, m_objects.texture.Get());
    EXPECT_EQ(Sent("SetStreamSource"), 3u);
    EXPECT_EQ(Sent("SetTexture"), 2u);
}

TEST_F(BindingCacheTest, SlotsPastTheRecordedOnesPassThrough)
{
    // This sampler number lies far beyond the ordinary texture stages. Nothing is recorded for it,
    // so the repeated call is sent as well, and the same goes for the first stream index past
    // kStreamCount.
    m_manager->SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr);
    m_manager->SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr);
    m_manager->SetStreamSource(CRenderStateManager::kStreamCount, nullptr, 0, 0);
    m_manager->SetStreamSource(CRenderStateManager::kStreamCount, nullptr, 0, 0);
    EXPECT_EQ(Sent("SetTexture"), 2u);
    EXPECT_EQ(Sent("SetStreamSource"), 2u);
}

// Direct3D unbinds stream 0 (and, for the indexed draw, the index buffer)
// after a draw from memory; other streams stay.
TEST_F(BindingCacheTest, DrawsFromMemoryForgetWhatTheyUnbind)
{
    struct Vertex
    {
        float x, y, z, rhw;
    };
    const Vertex corners[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    const WORD triangle[3] = {0, 1, 2};
    // Binds the same three things each time, so a repeated call sends only what the draw before it
    // has made the manager forget.
    const auto bind = [&] {
        m_manager->SetStreamSource(0, m_objects.vertices.Get(), 0, 16);
        m_manager->SetStreamSource(1, m_objects.vertices.Get(), 0, 16);
        m_manager->SetIndices(m_objects.indices.Get());
    };
    bind();
    m_manager->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, corners, sizeof(Vertex));
    bind();
    m_manager->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, triangle, D3DFMT_INDEX16, corners,
                                      sizeof(Vertex));
    bind();
    // The first bind sends streams 0 and 1. After each of the two draws only stream 0 is sent
    // again, which gives 0, 1, 0, 0.
    EXPECT_THAT(m_device->Texts("SetStreamSource"),
                ElementsAre(testing::StartsWith("SetStreamSource(0,"), testing::StartsWith("SetStreamSource(1,"),
                            testing::StartsWith("SetStreamSource(0,"), testing::StartsWith("SetStreamSource(0,")));
    // Once in the first bind and once after the indexed draw; the plain draw leaves the index
    // buffer bound.
    EXPECT_EQ(Sent("SetIndices"), 2u);
    EXPECT_EQ(Sent("DrawPrimitiveUP"), 1u);
    EXPECT_EQ(Sent("DrawIndexedPrimitiveUP"), 1u);
}
}  // namespace
