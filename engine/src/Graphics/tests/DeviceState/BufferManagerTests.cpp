// The buffer manager on the recording fake device: how buffers share pools,
// what each flush uploads, device loss, failed calls and lifetimes.
//
// Index of this file:
//   Fixture
//   Pools and growth
//   Uploads
//   Loss and failures
//   Shadow copies and lifetime
#include "Graphics/DeviceState/BufferManager.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Devices/TestDevice.h"
#include "Utils/Log.h"
#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using Microsoft::WRL::ComPtr;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using namespace TestSupport;

// ---- Fixture ----------------------------------------------------------------

namespace
{
// 32-byte vertices: position, normal, one texture coordinate pair.
constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// Pools created with this usage are locked with flags 0 in the tests below, and just the changed
// byte range is written.
constexpr DWORD kStatic = D3DUSAGE_WRITEONLY;
// The added DYNAMIC bit makes a pool upload its whole contents under a discarding lock, see
// DynamicPoolUploadsEverythingWithDiscard.
constexpr DWORD kDynamic = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;

// Both buffer managers and the render state manager are singletons, so their state would carry
// over from one test to the next. The fixture therefore gives each test fresh buffer managers and
// its own fake device, and clears them away afterwards.
class BufferManagerTest : public testing::Test
{
protected:
    void SetUp() override { Attach(FakeDeviceOptions{}); }

    void TearDown() override
    {
        // The managers go while the device is still attached, so their pools give their device
        // buffers back before the render state manager is left without a device.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        CRenderStateManager::Instance()->SetDevice(nullptr);
    }

    // Also used in the middle of a test to swap in a device with other capabilities. The managers
    // are destroyed first so that no pool carries buffers of the previous device over to the new
    // one.
    void Attach(const FakeDeviceOptions& options)
    {
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        device = CTestDevice::CreateFake(options);
        CRenderStateManager::Instance()->SetDevice(device.Get());
        // Drops the calls that attaching the device made, so that Count and Texts see just what
        // the test causes.
        device->ClearRecord();
    }

    // Sizes are given in vertices and converted to bytes through the FVF. With kFvf32 a vertex
    // takes 12 + 12 + 8 = 32 bytes, so 100 vertices are the 3200 bytes seen in the expected locks.
    static std::shared_ptr<CManagedVertexBuffer> Vertices(UINT count, DWORD usage = kStatic,
                                                          D3DPOOL pool = D3DPOOL_DEFAULT, bool separate = false,
                                                          DWORD fvf = kFvf32)
    {
        return CVertexBufferManager::Instance()->CreateBuffer(count * D3DXGetFVFVertexSize(fvf), fvf, usage, pool,
                                                              separate, "test");
    }

    static std::shared_ptr<CManagedIndexBuffer> Indices(UINT count, D3DFORMAT format = D3DFMT_INDEX16,
                                                        DWORD usage = kStatic, bool separate = false)
    {
        // A 16-bit index takes 2 bytes and a 32-bit one 4, so 1000 indices of the default format
        // are 2000 bytes.
        const UINT size = count * (format == D3DFMT_INDEX16 ? 2 : 4);
        return CIndexBufferManager::Instance()->CreateBuffer(size, format, usage, D3DPOOL_DEFAULT, separate, "test");
    }

    // Fills a buffer's copy with one byte value.
    template <class Buffer>
    static void Fill(Buffer& buffer, BYTE value)
    {
        // Lock(true) returns the system memory copy and marks the buffer as changed. The device
        // sees the new bytes only at the next upload, through Flush, GetBuffer or a query of the
        // placement.
        std::memset(buffer.Lock(true), value, buffer.GetSize());
    }

    template <class Buffer>
    static CFakeVertexBuffer* DeviceBufferOf(Buffer& buffer)
    {
        // GetBuffer uploads pending changes itself, so calling this can add Lock or Create calls
        // to the record. Tests that check the recorded calls do so before they look at the
        // contents.
        return CFakeVertexBuffer::From(buffer.GetBuffer());
    }

    // Whether `bytes` bytes at `offset` of a device buffer all equal `value`.
    static bool Holds(const CFakeVertexBuffer* buffer, UINT offset, UINT bytes, BYTE value)
    {
        // A missing buffer or a range past its end counts as a mismatch, so the calling test fails
        // instead of reading out of bounds.
        if (!buffer || offset + bytes > buffer->Bytes().size())
            return false;
        for (UINT i = 0; i < bytes; ++i)
        {
            if (buffer->Bytes()[offset + i] != value)
                return false;
        }
        return true;
    }

    // Finds the index of the pool that lists this buffer, by identity and not by contents. Pools
    // hold their members weakly, so each entry is locked first; an expired one yields null and
    // does not match a live buffer. A buffer in no pool gives the largest size_t value.
    static std::size_t PoolOf(const std::shared_ptr<CManagedIndexBuffer>& buffer)
    {
        const auto& pools = CIndexBufferManager::Instance()->GetPools();
        for (std::size_t i = 0; i < pools.size(); ++i)
            for (const auto& member : pools[i]->members)
                if (member.lock() == buffer)
                    return i;
        return static_cast<std::size_t>(-1);
    }

    // The same search over the pools of the vertex manager.
    static std::size_t PoolOf(const std::shared_ptr<CManagedVertexBuffer>& buffer)
    {
        const auto& pools = CVertexBufferManager::Instance()->GetPools();
        for (std::size_t i = 0; i < pools.size(); ++i)
            for (const auto& member : pools[i]->members)
                if (member.lock() == buffer)
                    return i;
        return static_cast<std::size_t>(-1);
    }

    // Keeps the fake device alive for the whole test; Attach replaces it.
    ComPtr<CTestDevice> device;
};
}  // namespace

// ---- Pools and growth -------------------------------------------------------

TEST_F(BufferManagerTest, IndexPoolsHoldAtMostAMillionIndices)
{
    // The running totals decide: 300,000 + 300,000 leaves pool 0 at 600,000, so 500,000 more must
    // open pool 1. The last 400,000 still go to pool 0, which shows that the earlier pool is tried
    // again although a newer one exists.
    const auto first = Indices(300000);
    const auto second = Indices(300000);
    const auto third = Indices(500000);
    const auto fourth = Indices(400000);
    EXPECT_EQ(PoolOf(first), 0u);
    EXPECT_EQ(PoolOf(second), 0u);
    EXPECT_EQ(PoolOf(third), 1u) << "1,100,000 indices would not fit";
    EXPECT_EQ(PoolOf(fourth), 0u) << "exactly 1,000,000 fits";
    EXPECT_EQ(CIndexBufferManager::Instance()->GetPools()[0]->elementCount, 1000000u);
}

TEST_F(BufferManagerTest, VertexPoolsShareByFormatUsageAndPoolType)
{
    // Each of the next buffers differs from this one in one property, usage, pool type, format or
    // separateness, and so opens a pool of its own. Only the huge one matches and joins pool 0.
    const auto a = Vertices(100);
    const auto huge = Vertices(2000000);
    const auto otherUsage = Vertices(100, kDynamic);
    const auto otherPool = Vertices(100, kStatic, D3DPOOL_SYSTEMMEM);
    const auto otherFormat = Vertices(100, kStatic, D3DPOOL_DEFAULT, false, D3DFVF_XYZRHW);
    const auto own = Vertices(100, kStatic, D3DPOOL_DEFAULT, true);
    // Dynamic usage together with system memory matches none of the five pools so far, so this
    // buffer starts a sixth.
    const auto joinsOwn = Vertices(100, kDynamic, D3DPOOL_SYSTEMMEM, false);
    EXPECT_EQ(PoolOf(a), 0u);
    EXPECT_EQ(PoolOf(huge), 0u) << "no element limit for vertices";
    EXPECT_EQ(PoolOf(otherUsage), 1u);
    EXPECT_EQ(PoolOf(otherPool), 2u);
    EXPECT_EQ(PoolOf(otherFormat), 3u);
    EXPECT_EQ(PoolOf(own), 4u);
    EXPECT_TRUE(own->IsSeparate());
    EXPECT_EQ(PoolOf(joinsOwn), 5u);

    // A buffer that is not separate joins the first matching pool, even one
    // a separate buffer started.
    const auto separateFirst = Vertices(10, 0, D3DPOOL_MANAGED, true);
    const auto sharing = Vertices(10, 0, D3DPOOL_MANAGED, false);
    EXPECT_EQ(PoolOf(separateFirst), PoolOf(sharing));
}

TEST_F(BufferManagerTest, WithoutStreamOffsetsEveryBufferIsSeparate)
{
    FakeDeviceOptions options;
    // Without this capability a stream cannot start at a byte offset inside a vertex buffer, so
    // members could not share one. The bit must be cleared before Attach, because the options are
    // handed over when the device is made. Index buffers follow the same rule here.
    options.caps.DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
    Attach(options);
    const auto a = Vertices(10);
    const auto b = Vertices(10);
    const auto i = Indices(10);
    const auto j = Indices(10);
    EXPECT_TRUE(a->IsSeparate());
    EXPECT_NE(PoolOf(a), PoolOf(b));
    EXPECT_TRUE(j->IsSeparate());
    EXPECT_NE(PoolOf(i), PoolOf(j));
}

TEST_F(BufferManagerTest, DeviceBuffersGrowInWholeSteps)
{
    // One request of `bytes` bytes and the size in bytes that the device buffer must get for it.
    struct Case
    {
        bool vertices;
        UINT bytes;
        UINT expected;
    };
    // The expected size is (bytes / step + 1) * step with whole-number division. A vertex step is
    // 5000 * 32 = 160,000 bytes, so 3200 bytes give one step and 160,000 give two. An index step
    // is 40000 * 2 = 80,000 bytes, so 1 byte gives one step and 80,000 give two.
    const Case cases[] = {
        {true, 100 * 32, 5000 * 32},       // the next step above the data
        {true, 5000 * 32, 2 * 5000 * 32},  // a whole step more when the data fill one exactly
        {false, 80000, 40000 * 2 * 2},     // 40000 16-bit indices per step
        {false, 1, 40000 * 2},
    };
    for (const Case& c : cases)
    {
        // The byte counters belong to the shared render state manager and run on through the loop,
        // so each case compares differences with the values read here.
        CRenderStateManager* manager = CRenderStateManager::Instance();
        const DWORD vertexBytes = manager->GetVertexBufferBytes();
        const DWORD indexBytes = manager->GetIndexBufferBytes();
        const DWORD totalBytes = manager->GetTotalBytes();
        const std::size_t mark = device->Mark();
        if (c.vertices)
        {
            // Requested as separate, so that a case opens its own pool and does not join one left
            // by an earlier case. The creation happens at GetBuffer, not here.
            const auto buffer =
                CVertexBufferManager::Instance()->CreateBuffer(c.bytes, kFvf32, kStatic, D3DPOOL_DEFAULT, true, "t");
            ASSERT_NE(buffer->GetBuffer(), nullptr);
            EXPECT_EQ(manager->GetVertexBufferBytes() - vertexBytes, c.expected);
        }
        else
        {
            const auto buffer = CIndexBufferManager::Instance()->CreateBuffer(c.bytes, D3DFMT_INDEX16, kStatic,
                                                                              D3DPOOL_DEFAULT, true, "t");
            ASSERT_NE(buffer->GetBuffer(), nullptr);
            EXPECT_EQ(manager->GetIndexBufferBytes() - indexBytes, c.expected);
        }
        // The first argument of both creation calls is the length in bytes, which U(0) reads
        // below.
        const auto created = device->CallsSince(mark, c.vertices ? "CreateVertexBuffer" : "CreateIndexBuffer");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].U(0), c.expected) << c.bytes << " bytes";
        EXPECT_EQ(manager->GetTotalBytes() - totalBytes, c.expected);
    }
}

TEST_F(BufferManagerTest, PoolIsRecreatedLargerWhenItsDataOutgrowIt)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    const DWORD before = manager->GetVertexBufferBytes();
    // 4000 vertices are 128,000 bytes and fit the first step of 160,000. With the 2000 added later
    // the pool needs 192,000, so it has to move to a buffer of two steps, 320,000 bytes.
    const auto a = Vertices(4000);
    Fill(*a, 0x11);
    // Holding a reference keeps the old buffer's address in use, so the new buffer cannot get the
    // same one and the comparison below means something.
    ComPtr<IDirect3DVertexBuffer9> first = a->GetBuffer();
    const auto b = Vertices(2000);
    Fill(*b, 0x22);
    IDirect3DVertexBuffer9* grown = b->GetBuffer();
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, first.Get());
    EXPECT_EQ(CFakeVertexBuffer::From(grown)->Description().Size, 2u * 5000 * 32);
    EXPECT_EQ(manager->GetVertexBufferBytes() - before, 2u * 5000 * 32) << "the old buffer is counted out";
    EXPECT_EQ(a->GetBuffer(), grown);
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(b->GetOffset(), 4000u * 32);
    // Buffer a was not filled again after the growth, so its bytes in the new buffer must come
    // from its system memory copy.
    EXPECT_TRUE(Holds(CFakeVertexBuffer::From(grown), 0, 4000 * 32, 0x11));
    EXPECT_TRUE(Holds(CFakeVertexBuffer::From(grown), 4000 * 32, 2000 * 32, 0x22));
}

// ---- Uploads ----------------------------------------------------------------

TEST_F(BufferManagerTest, ChangingOneMemberOfAStaticPoolUploadsOnlyItsBytes)
{
    const auto a = Vertices(100);
    const auto b = Vertices(100);
    const auto c = Vertices(100);
    Fill(*a, 1);
    Fill(*b, 2);
    Fill(*c, 3);
    // Flushing one member uploads the whole pool, so after this b and c are up to date as well.
    a->Flush();
    const std::size_t mark = device->Mark();
    Fill(*b, 4);
    b->Flush();
    // The arguments are offset, size and flags. Member b starts behind the 100 * 32 bytes of a and
    // is 3200 bytes long.
    EXPECT_THAT(device->TextsSince(mark, "Lock"), ElementsAre("Lock(3200, 3200, 0)"));
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(b->GetOffset(), 3200u);
    EXPECT_EQ(c->GetOffset(), 6400u);
    CFakeVertexBuffer* buffer = DeviceBufferOf(*a);
    EXPECT_TRUE(Holds(buffer, 0, 3200, 1));
    EXPECT_TRUE(Holds(buffer, 3200, 3200, 4));
    EXPECT_TRUE(Holds(buffer, 6400, 3200, 3));
}

TEST_F(BufferManagerTest, StaticPoolUploadsFromFirstToLastChangedMember)
{
    const auto a = Vertices(100);
    const auto b = Vertices(100);
    const auto c = Vertices(100);
    const auto d = Vertices(100);
    a->Flush();
    const std::size_t mark = device->Mark();
    Fill(*b, 5);
    Fill(*d, 6);
    d->Flush();
    // The range runs from the start of b at 3200 to the end of d at 12,800, which is 9600 bytes.
    // The unchanged c lies in between and is sent along, so one lock is enough.
    EXPECT_THAT(device->TextsSince(mark, "Lock"), ElementsAre("Lock(3200, 9600, 0)"));
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 9600, 3200, 6));
}

TEST_F(BufferManagerTest, NewMemberIsUploadedAloneAfterTheOldData)
{
    const auto a = Vertices(100);
    const auto b = Vertices(100);
    a->Flush();
    const std::size_t mark = device->Mark();
    const auto c = Vertices(50);
    Fill(*c, 9);
    // Asking for the offset is what uploads here: no Flush is called, yet the lock is already
    // recorded on the next line. The new data start after 2 * 3200 bytes and take 50 * 32 = 1600.
    EXPECT_EQ(c->GetOffset(), 6400u);
    EXPECT_THAT(device->TextsSince(mark, "Lock"), ElementsAre("Lock(6400, 1600, 0)"));
    EXPECT_EQ(device->Count("CreateVertexBuffer"), 1u) << "the pool had room";
    EXPECT_TRUE(Holds(DeviceBufferOf(*c), 6400, 1600, 9));
}

TEST_F(BufferManagerTest, DroppedMemberIsCompactedAtTheNextUpload)
{
    auto a = Vertices(100);
    auto b = Vertices(100);
    auto c = Vertices(100);
    Fill(*a, 1);
    Fill(*b, 2);
    Fill(*c, 3);
    a->Flush();
    const auto& pool = CVertexBufferManager::Instance()->GetPools().at(0);
    // The pool refers to its members weakly, so dropping the last owner ends b at once while its
    // entry and its byte count stay behind.
    b.reset();
    EXPECT_EQ(pool->dataBytes, 9600u) << "counted until an update passes it";
    const std::size_t mark = device->Mark();
    Fill(*a, 7);
    a->Flush();
    // The lock still covers the 9600 bytes of the old layout, although just 6400 remain once c has
    // moved from 6400 down to 3200.
    EXPECT_THAT(device->TextsSince(mark, "Lock"), ElementsAre("Lock(0, 9600, 0)"));
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(c->GetOffset(), 3200u);
    EXPECT_EQ(pool->dataBytes, 6400u);
    EXPECT_EQ(pool->elementCount, 200u);
    EXPECT_EQ(pool->members.size(), 2u);
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 0, 3200, 7));
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 3200, 3200, 3));
}

TEST_F(BufferManagerTest, DeadMembersLeaveWhenANewBufferJoins)
{
    auto a = Vertices(100);
    auto b = Vertices(100);
    auto c = Vertices(100);
    Fill(*a, 1);
    Fill(*c, 3);
    a->Flush();
    const auto& pool = CVertexBufferManager::Instance()->GetPools().at(0);
    b.reset();
    auto d = Vertices(100);
    Fill(*d, 4);
    // The join has already removed the entry of b: a, c and d are left, and 3 * 3200 gives the
    // 9600 bytes.
    EXPECT_EQ(pool->members.size(), 3u);
    EXPECT_EQ(pool->dataBytes, 9600u);
    d->Flush();
    // Buffer c was not changed, but the gap left by b moves it from 6400 to 3200, so its bytes
    // have to be written again at the new place.
    EXPECT_EQ(c->GetOffset(), 3200u);
    EXPECT_EQ(d->GetOffset(), 6400u);
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 0, 3200, 1));
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 3200, 3200, 3));
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 6400, 3200, 4));
}

TEST_F(BufferManagerTest, DynamicPoolUploadsEverythingWithDiscard)
{
    const auto a = Vertices(10, kDynamic);
    const auto b = Vertices(10, kDynamic);
    Fill(*a, 1);
    Fill(*b, 2);
    a->Flush();
    const std::size_t mark = device->Mark();
    Fill(*b, 3);
    b->Flush();
    // 8192 is D3DLOCK_DISCARD, and 640 is the size of both members, 2 * 10 * 32 bytes, although
    // only b changed.
    EXPECT_THAT(device->TextsSince(mark, "Lock"), ElementsAre("Lock(0, 640, 8192)"));
    // The discarding lock hands out fresh memory: the unchanged member must be there too.
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 0, 320, 1));
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 320, 320, 3));
}

TEST_F(BufferManagerTest, OffsetsAndStartIndicesFollowThePlacement)
{
    const auto first = Indices(1000);
    const auto second = Indices(200);
    const auto third = Indices(300);
    EXPECT_EQ(third->GetStartIndex(), 1200u) << "byte offset 2400 in a 16-bit pool";
    // The other format opens a second index pool, so counting starts again at 0. There 10 indices
    // take 40 bytes, and 40 / 4 gives the start index 10 for the second buffer.
    const auto wide = Indices(10, D3DFMT_INDEX32);
    const auto wide2 = Indices(10, D3DFMT_INDEX32);
    EXPECT_EQ(wide2->GetStartIndex(), 10u);
    const auto v1 = Vertices(100);
    const auto v2 = Vertices(100);
    const auto v3 = Vertices(10);
    EXPECT_EQ(v3->GetOffset(), 6400u);
}

TEST_F(BufferManagerTest, DrawFromManagedBuffersReadsOnlyTheirPlaces)
{
    // Takes the first 7 * 32 = 224 bytes of the pool, so the vertices that are drawn have a
    // nonzero stream offset. The second decoy follows the drawn indices, whose start index stays
    // 0.
    const auto decoy = Vertices(7);
    const auto vertices = Vertices(3);
    const auto indices = Indices(3);
    const auto decoyIndices = Indices(5);
    WORD* index = static_cast<WORD*>(indices->Lock(true));
    index[0] = 0;
    index[1] = 1;
    index[2] = 2;
    device->BeginScene();
    device->SetFVF(kFvf32);
    // The vertex position is given by the stream offset alone, so the draw below passes a base
    // vertex of 0. Adding it there as well would count it twice.
    device->SetStreamSource(0, vertices->GetBuffer(), vertices->GetOffset(), 32);
    device->SetIndices(indices->GetBuffer());
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, indices->GetStartIndex(), 1);
    device->EndScene();
    EXPECT_THAT(device->Texts("DrawIndexedPrimitive"), ElementsAre("DrawIndexedPrimitive(4, 0, 0, 3, 0, 1)"));
    EXPECT_THAT(device->Fake()->DrawProblems(), IsEmpty());
}

// ---- Loss and failures ------------------------------------------------------

TEST_F(BufferManagerTest, LostDeviceReleasesPoolsAndNextFlushRebuildsThem)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    const DWORD before = manager->GetVertexBufferBytes();
    const auto a = Vertices(100);
    const auto b = Vertices(100);
    const auto i = Indices(30);
    Fill(*a, 1);
    Fill(*b, 2);
    a->Flush();
    i->Flush();
    // The counter follows the size of the device buffer, one step of 160,000 bytes, and not the
    // 6400 bytes of data in it.
    ASSERT_EQ(manager->GetVertexBufferBytes() - before, 5000u * 32);

    D3DPRESENT_PARAMETERS params = device->Fake()->PresentParameters();
    ASSERT_TRUE(manager->ResetDevice(&params)) << "the pools must have let their DEFAULT-pool buffers go";
    EXPECT_EQ(device->Count("VertexBuffer::FinalRelease"), 1u);
    EXPECT_EQ(device->Count("IndexBuffer::FinalRelease"), 1u);
    EXPECT_EQ(manager->GetVertexBufferBytes(), before);
    // The device copy is gone but the system memory copies remain, so the buffers merely count as
    // not uploaded and can be restored without their owners filling them again.
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_FALSE(b->IsUploaded());

    const std::size_t mark = device->Mark();
    // A request from one member rebuilds the whole pool: one lock writes both members, and a then
    // returns the same buffer.
    IDirect3DVertexBuffer9* rebuilt = b->GetBuffer();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_THAT(device->TextsSince(mark, "Lock"), ElementsAre("Lock(0, 6400, 0)"));
    EXPECT_EQ(a->GetBuffer(), rebuilt);
    EXPECT_TRUE(Holds(CFakeVertexBuffer::From(rebuilt), 0, 3200, 1));
    EXPECT_TRUE(Holds(CFakeVertexBuffer::From(rebuilt), 3200, 3200, 2));
    EXPECT_EQ(manager->GetVertexBufferBytes() - before, 5000u * 32);
}

TEST_F(BufferManagerTest, FailedCreationIsLoggedAndRetriedAtTheNextFlush)
{
    // The failure applies to one call, so the second GetBuffer below gets through.
    device->Fail("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    const LogCapture log;
    const auto a = Vertices(10);
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_FALSE(a->IsUploaded());
    // The size is recorded only for a buffer that exists. Here it stays 0, and the next flush
    // tries to create the buffer again.
    EXPECT_EQ(CVertexBufferManager::Instance()->GetPools()[0]->deviceBytes, 0u);
    // The message carries the template arguments of the manager: the element limit per pool and
    // the growth step. Vertices have 4294967295 and 5000, indices 1000000 and 40000. Changing a
    // limit or a parameter type changes this text.
    EXPECT_THAT(log.Raw(),
                HasSubstr("FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,"
                          "4294967295,5000>::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"));
    EXPECT_NE(a->GetBuffer(), nullptr);
    EXPECT_TRUE(a->IsUploaded());

    device->Fail("CreateIndexBuffer", E_OUTOFMEMORY);
    EXPECT_EQ(Indices(5)->GetBuffer(), nullptr);
    EXPECT_THAT(log.Raw(),
                HasSubstr("CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::"
                          "TBufferInfo::UpdateManagedBuffers ("));
}

// A pool that fails to grow has let its old buffer go: no member may still
// hand that one out.
TEST_F(BufferManagerTest, FailedGrowthLeavesNoMemberWithTheReleasedBuffer)
{
    const auto a = Vertices(4000);
    ASSERT_NE(a->GetBuffer(), nullptr);
    // The count of 2 makes two attempts in a row fail: the one from b and the one from a below.
    device->Fail("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 2);
    const auto b = Vertices(2000);
    EXPECT_EQ(b->GetBuffer(), nullptr);
    // The old buffer was released before the larger one was asked for, so after the failure the
    // pool has none at all.
    EXPECT_EQ(device->Count("VertexBuffer::FinalRelease"), 1u);
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_NE(a->GetBuffer(), nullptr) << "the third attempt succeeds";
    EXPECT_EQ(b->GetOffset(), 4000u * 32);
}

TEST_F(BufferManagerTest, FailedLockLeavesMembersForTheNextFlush)
{
    const auto a = Vertices(10);
    Fill(*a, 4);
    device->Fail("VertexBuffer::Lock", D3DERR_INVALIDCALL);
    // The buffer is created here and only the lock fails. The second Flush reuses that buffer,
    // which is why a single creation is counted at the end.
    a->Flush();
    EXPECT_FALSE(a->IsUploaded());
    a->Flush();
    EXPECT_TRUE(a->IsUploaded());
    EXPECT_TRUE(Holds(DeviceBufferOf(*a), 0, 320, 4));
    EXPECT_EQ(device->Count("CreateVertexBuffer"), 1u);
}

// ---- Shadow copies and lifetime ---------------------------------------------

TEST_F(BufferManagerTest, ShadowCopyIsZeroedAlignedAndStays)
{
    const auto a = Vertices(3);
    BYTE* copy = static_cast<BYTE*>(a->Lock(true));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy) % 16, 0u);
    // 3 vertices of 32 bytes make 96 bytes, and each one must be zero before anybody writes.
    EXPECT_EQ(std::count(copy, copy + a->GetSize(), 0), 96);
    a->Flush();
    // The copy survives the upload at the same address. That is what lets a pool be rebuilt after
    // a loss or a growth.
    EXPECT_EQ(a->Lock(false), copy);
    EXPECT_TRUE(a->IsUploaded()) << "reading does not mark it changed";
    EXPECT_EQ(a->Lock(true), copy);
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_EQ(a->GetElementCount(), 3u);
    EXPECT_EQ(a->GetElementSize(), 32u);
}

TEST_F(BufferManagerTest, FormatWithoutVertexSizeGivesNoElementsInsteadOfACrash)
{
    // Calls CreateBuffer directly because Vertices would turn an FVF of 0 into a size of 0 bytes.
    // The element size is 0 here, so the element count must not be found by dividing by it.
    const auto odd = CVertexBufferManager::Instance()->CreateBuffer(100, 0, kStatic, D3DPOOL_DEFAULT, false, "odd");
    EXPECT_EQ(odd->GetElementSize(), 0u);
    EXPECT_EQ(odd->GetElementCount(), 0u);
    Fill(*odd, 8);
    ASSERT_NE(odd->GetBuffer(), nullptr);
    // The 100 bytes get one growth step, counted as 5000 elements of one byte.
    EXPECT_EQ(CFakeVertexBuffer::From(odd->GetBuffer())->Description().Size, 5000u);
}

// The shell deletes the managers around device changes while owners keep
// their buffers: those must neither dangle nor stay stale.
TEST_F(BufferManagerTest, BuffersSurviveTheirManager)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    const DWORD before = manager->GetVertexBufferBytes();
    const auto a = Vertices(100);
    const auto b = Vertices(100);
    Fill(*a, 1);
    Fill(*b, 2);
    a->Flush();
    // A weak reference, so the test does not keep the manager alive and can see that the buffers
    // do not either.
    std::weak_ptr<CVertexBufferManager> old = CVertexBufferManager::Instance();

    CVertexBufferManager::DestroyInstance();
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(device->Count("VertexBuffer::FinalRelease"), 1u);
    EXPECT_EQ(manager->GetVertexBufferBytes(), before);
    EXPECT_FALSE(a->IsUploaded());

    // Buffers join the new manager in the order in which they are asked for, not in which they
    // were made: b comes first and gets offset 0, then a follows at 3200.
    IDirect3DVertexBuffer9* rejoined = b->GetBuffer();
    ASSERT_NE(rejoined, nullptr);
    EXPECT_EQ(b->GetOffset(), 0u) << "it joined a pool of the new manager first";
    EXPECT_EQ(a->GetOffset(), 3200u);
    EXPECT_EQ(a->GetBuffer(), rejoined);
    EXPECT_TRUE(Holds(CFakeVertexBuffer::From(rejoined), 0, 3200, 2));
    EXPECT_TRUE(Holds(CFakeVertexBuffer::From(rejoined), 3200, 3200, 1));
    EXPECT_EQ(CVertexBufferManager::Instance()->GetPools().size(), 1u);
}

TEST_F(BufferManagerTest, AHeldManagerOutlivesDestroyInstance)
{
    // With this reference DestroyInstance only gives up the singleton's own hold. The manager
    // lives on with its pools, so a stays where it is and does not move to the fresh instance,
    // which remains empty.
    std::shared_ptr<CIndexBufferManager> held = CIndexBufferManager::Instance();
    const auto a = Indices(10);
    CIndexBufferManager::DestroyInstance();
    EXPECT_NE(CIndexBufferManager::Instance(), held) << "a fresh instance";
    EXPECT_NE(a->GetBuffer(), nullptr) << "still placed by the held manager";
    EXPECT_EQ(held->GetPools().size(), 1u);
    EXPECT_TRUE(CIndexBufferManager::Instance()->GetPools().empty());
}

TEST_F(BufferManagerTest, PoolWhoseMembersAreAllGoneGivesItsBufferBack)
{
    auto a = Vertices(10);
    a->Flush();
    // Refers to the pool itself, which stays in the list after its last member is gone. Buffer b
    // has the same format, usage and pool type and therefore joins it instead of adding another.
    const auto& pool = CVertexBufferManager::Instance()->GetPools().at(0);
    a.reset();
    // Reached through a new member: the expired entry forces a full upload
    // and is removed, the pool keeps only the new member.
    const auto b = Vertices(20);
    Fill(*b, 5);
    b->Flush();
    EXPECT_EQ(pool->members.size(), 1u);
    EXPECT_EQ(pool->dataBytes, 640u);
    // Nothing is left of the 320 bytes of a: b starts at 0, and its 20 * 32 = 640 bytes are the
    // pool's whole data.
    EXPECT_EQ(b->GetOffset(), 0u);
    EXPECT_TRUE(Holds(DeviceBufferOf(*b), 0, 640, 5));
}
