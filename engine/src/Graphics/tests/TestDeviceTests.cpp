// The recording, fault-injecting test device over its fake and over a real
// device: call records, faults, the fake's states and resources, and loss.
//
// Index of this file:
//   Helpers and fixture
//   Recording and faults
//   States and resources
//   Loss and draws
//   The recording Direct3D object
//   On a real device
#include "Devices/RealDevice.h"
#include "Devices/TestDevice.h"
#include "Devices/TestDirect3D.h"
#include "Graphics/D3DUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using Microsoft::WRL::ComPtr;
using testing::ElementsAre;
using testing::IsEmpty;
using namespace TestSupport;

// ---- Helpers and fixture ----------------------------------------------------

namespace
{
D3DMATRIX Scale(float s)
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = s;
    m._44 = 1.0f;
    return m;
}

// The raw fake pointer is borrowed from device, which owns it. It must stay declared after device,
// because its initializer calls into it.
class TestDeviceTest : public testing::Test
{
protected:
    ComPtr<CTestDevice> device = CTestDevice::CreateFake();
    CFakeDevice* fake = device->Fake();
};
}  // namespace

// ---- Recording and faults ---------------------------------------------------

TEST_F(TestDeviceTest, RecordsCallsInOrderWithTypedArguments)
{
    const D3DMATRIX world = Scale(2.0f);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTexture(3, nullptr);
    const float plane[4] = {1.0f, 0.0f, 0.0f, -2.5f};
    device->SetClipPlane(1, plane);

    // Enumerators are logged as plain numbers: D3DRS_ZENABLE is 7 and D3DZB_FALSE is 0. The plane,
    // passed as a pointer, is logged by its four values.
    EXPECT_THAT(device->Log().Methods(), ElementsAre("SetRenderState", "SetTransform", "SetTexture", "SetClipPlane"));
    EXPECT_THAT(device->Texts("SetRenderState"), ElementsAre("SetRenderState(7, 0)"));
    EXPECT_THAT(device->Texts("SetClipPlane"), ElementsAre("SetClipPlane(1, {1, 0, 0, -2.5})"));
    // Arguments are read back by position and by kind, and a struct passed by pointer can be read
    // as that struct. Asking for the wrong kind, here a float where an integer was recorded,
    // throws instead of converting.
    const DeviceCall transform = device->Calls("SetTransform").at(0);
    EXPECT_EQ(transform.U(0), static_cast<std::uint32_t>(D3DTS_WORLD));
    EXPECT_EQ(transform.As<D3DMATRIX>(1)._22, 2.0f);
    EXPECT_EQ(device->Calls("SetTexture").at(0).P(1), nullptr);
    EXPECT_THROW(transform.F(0), std::logic_error);
}

// A bare name matches the method on any kind of object, a qualified one just on the kind it names.
// That is why "Lock" counts the buffer's call and "Device::Lock" counts none.
TEST_F(TestDeviceTest, FilterTakesBareOrQualifiedNames)
{
    ComPtr<IDirect3DVertexBuffer9> buffer;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    void* data = nullptr;
    buffer->Lock(16, 32, &data, 0);
    buffer->Unlock();
    // The logged text leaves out the output pointer, whose value would change from run to run.
    // What a create call returned is found in the record's created field instead.
    EXPECT_THAT(device->Texts("VertexBuffer::Lock"), ElementsAre("Lock(16, 32, 0)"));
    EXPECT_EQ(device->Count("Lock"), 1u);
    EXPECT_EQ(device->Count("Device::Lock"), 0u);
    EXPECT_EQ(device->Calls("CreateVertexBuffer").at(0).created, buffer.Get());
}

TEST_F(TestDeviceTest, FaultsFireOnceNTimesAfterSkipsOrAlways)
{
    struct Case
    {
        int times;
        int skip;
        std::vector<HRESULT> expected;
    };
    const HRESULT lost = D3DERR_DEVICELOST;
    // Skipped calls succeed first, then the given number fail, then calls succeed again. With
    // times 1 and skip 2, the first two calls pass, the third fails and the fourth passes.
    const Case cases[] = {
        {1, 0, {lost, D3D_OK, D3D_OK, D3D_OK}},
        {2, 0, {lost, lost, D3D_OK, D3D_OK}},
        {1, 2, {D3D_OK, D3D_OK, lost, D3D_OK}},
        {CDeviceCallLog::kAlways, 0, {lost, lost, lost, lost}},
    };
    for (const Case& c : cases)
    {
        // A new device per case keeps leftover faults and the present count of one case out of the
        // next.
        auto fresh = CTestDevice::CreateFake();
        fresh->Fail("Present", lost, c.times, c.skip);
        std::vector<HRESULT> results;
        for (int i = 0; i < 4; ++i)
            results.push_back(fresh->Present(nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(results, c.expected) << "times " << c.times << " skip " << c.skip;
        // The fake counts the presents that get through to it, so its count must equal the number
        // of successes expected. For times 2 and skip 0 that is 2 of the 4 calls.
        EXPECT_EQ(fresh->Fake()->PresentCount(), std::count(c.expected.begin(), c.expected.end(), D3D_OK))
            << "a failed call must not reach the target";
    }
}

TEST_F(TestDeviceTest, FailedCreateNullsTheOutPointerAndIsRecorded)
{
    device->Fail("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    // Starts from a non-null junk value, so that the nulling can be seen. A ComPtr would not do,
    // because it clears itself when its address is taken and would hide whether the call did so.
    IDirect3DVertexBuffer9* buffer = reinterpret_cast<IDirect3DVertexBuffer9*>(0x1234);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(device->Calls("CreateVertexBuffer").at(0).result, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(fake->LiveObjectCount(), 3u) << "only the implicit back buffer, depth surface and swap chain";
}

// Shows two ways to control a lasting fault: a named one that holds until StopFailing, and a rule
// that decides call by call.
TEST_F(TestDeviceTest, StopFailingAndRulesControlLongRunningFaults)
{
    device->FailAlways("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    device->StopFailing("TestCooperativeLevel");
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    int presents = 0;
    // A rule returns a result to fail the call, or nullopt to let it through. The method is
    // compared first, so other calls do not advance the counter and the third Present is the one
    // that fails. The rule stays in the log and holds presents by reference, so Present must not
    // be called after this test's body has ended.
    device->Log().AddFaultRule([&](const std::string&, const std::string& method) -> std::optional<HRESULT> {
        if (method == "Present" && ++presents > 2)
            return D3DERR_DEVICELOST;
        return std::nullopt;
    });
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
}

TEST_F(TestDeviceTest, PausedRecordingStillAppliesFaults)
{
    device->Fail("SetFVF", E_FAIL);
    {
        // Recording is off until the end of this block. The one-time fault is used up by the first
        // call inside it, so the second call passes, and neither is logged.
        CPauseRecording pause(device->Log());
        EXPECT_EQ(device->SetFVF(D3DFVF_XYZ), E_FAIL);
        device->SetFVF(D3DFVF_XYZ);
    }
    device->SetFVF(D3DFVF_XYZRHW);
    // D3DFVF_XYZRHW is 4, so the one entry is the call made after the pause; D3DFVF_XYZ would have
    // shown as 2.
    EXPECT_THAT(device->Texts("SetFVF"), ElementsAre("SetFVF(4)"));
}

// ---- States and resources ---------------------------------------------------

TEST_F(TestDeviceTest, StartsFromTheStatesOfANewDevice)
{
    struct Case
    {
        D3DRENDERSTATETYPE state;
        DWORD expected;
    };
    // Some render states carry a float as its bit pattern in a DWORD, so those defaults are
    // compared through FloatBits and not as converted numbers.
    const Case cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},         {D3DRS_FOGSTART, FloatBits(0.0f)},  {D3DRS_FOGEND, FloatBits(1.0f)},
        {D3DRS_POINTSCALE_A, FloatBits(1.0f)},    {D3DRS_POINTSCALE_B, 0},       {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
        {D3DRS_CULLMODE, D3DCULL_CCW},       {D3DRS_LIGHTING, TRUE},        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},     {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    };
    for (const Case& c : cases)
    {
        // A marker that matches none of the expected values, so a getter that reports success
        // without writing anything still fails the check.
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.expected) << "render state " << c.state;
    }
    DWORD value = 0;
    device->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &value);
    EXPECT_EQ(value, 1u);
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    // The default texture coordinate index of a stage is its own number, so stage 2 is asked: a
    // fake that starts all stages at 0 would be caught.
    device->GetTextureStageState(2, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 2u);

    // The default of D3DRS_ZENABLE depends on whether the device was created with an automatic
    // depth buffer, so it is checked without one too.
    FakeDeviceOptions noDepth;
    noDepth.autoDepthStencil = false;
    auto other = CTestDevice::CreateFake(noDepth);
    other->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DZB_FALSE));
}

TEST_F(TestDeviceTest, KeepsStatesAndLights)
{
    device->SetRenderState(D3DRS_FOGSTART, FloatBits(5.0f));
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.0f;
    // The failed read is given the same struct that is stored as light 2 next. The range of 10
    // read back later shows that the failure did not overwrite it.
    EXPECT_EQ(device->GetLight(0, &light), D3DERR_INVALIDCALL) << "a light never set";
    device->SetLight(2, &light);
    device->LightEnable(2, TRUE);
    DWORD value = 0;
    device->GetRenderState(D3DRS_FOGSTART, &value);
    EXPECT_EQ(value, FloatBits(5.0f));
    D3DLIGHT9 read{};
    ASSERT_EQ(device->GetLight(2, &read), D3D_OK);
    EXPECT_EQ(read.Range, 10.0f);
    BOOL enabled = FALSE;
    device->GetLightEnable(2, &enabled);
    EXPECT_TRUE(enabled);
    // Valid plane indices run from 0 to 5, so 6 is the first one refused.
    const float plane[4] = {0, 1, 0, 3};
    EXPECT_EQ(device->SetClipPlane(6, plane), D3DERR_INVALIDCALL) << "6 clip planes";
}

TEST_F(TestDeviceTest, BuffersLockRealMemory)
{
    ComPtr<IDirect3DIndexBuffer9> buffer;
    ASSERT_EQ(device->CreateIndexBuffer(8, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    void* data = nullptr;
    // Offset and size are in bytes: 2 and 4 cover the second and third 16-bit index. Written in
    // little-endian order they give 7, 0, 9, 0 in bytes 2 to 5, and the untouched bytes stay 0.
    ASSERT_EQ(buffer->Lock(2, 4, &data, 0), D3D_OK);
    const WORD indices[2] = {7, 9};
    std::memcpy(data, indices, sizeof(indices));
    buffer->Unlock();
    CFakeIndexBuffer* fakeBuffer = CFakeIndexBuffer::From(buffer.Get());
    ASSERT_NE(fakeBuffer, nullptr);
    EXPECT_THAT(fakeBuffer->Bytes(), ElementsAre(0, 0, 7, 0, 9, 0, 0, 0));
    EXPECT_EQ(fakeBuffer->LockDepth(), 0);
    // 4 + 8 reaches byte 12 of an 8-byte buffer. The pointer still holds the address from the
    // first lock, so the next check proves that the failed call cleared it.
    EXPECT_EQ(buffer->Lock(4, 8, &data, 0), D3DERR_INVALIDCALL) << "past the end";
    EXPECT_EQ(data, nullptr);

    // Code that finds its device through a resource must get the recording wrapper. If it got the
    // inner fake, its calls would bypass the log and the injected faults.
    ComPtr<IDirect3DDevice9> owner;
    buffer->GetDevice(&owner);
    EXPECT_EQ(owner.Get(), static_cast<IDirect3DDevice9*>(device.Get())) << "resources report the recording device";
}

// Discarding applies to the whole buffer, not just the locked range. Bytes 2 and 3 are locked, yet
// all four lose the 1s written before and hold the fill value 0xCD. Code that counts on old
// contents after a discard therefore sees them gone.
TEST_F(TestDeviceTest, DiscardingLockOfDynamicBufferLosesOldContents)
{
    ComPtr<IDirect3DVertexBuffer9> buffer;
    ASSERT_EQ(device->CreateVertexBuffer(4, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer,
                                         nullptr),
              D3D_OK);
    void* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memset(data, 1, 4);
    buffer->Unlock();
    buffer->Lock(2, 2, &data, D3DLOCK_DISCARD);
    buffer->Unlock();
    EXPECT_THAT(CFakeVertexBuffer::From(buffer.Get())->Bytes(), ElementsAre(0xCD, 0xCD, 0xCD, 0xCD));
}

TEST_F(TestDeviceTest, LockCanBeFailedPerResourceKind)
{
    ComPtr<IDirect3DVertexBuffer9> vertices;
    ComPtr<IDirect3DIndexBuffer9> indices;
    device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr);
    device->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
    // The fault names the vertex buffer's Lock, so locking the index buffer first neither fails
    // nor uses it up. The vertex buffer then fails once and works on the next try.
    device->Fail("VertexBuffer::Lock", D3DERR_INVALIDCALL);
    void* data = nullptr;
    EXPECT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    indices->Unlock();
    EXPECT_EQ(vertices->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    vertices->Unlock();
}

TEST_F(TestDeviceTest, TexturesShareMemoryWithTheirLevels)
{
    ComPtr<IDirect3DTexture9> texture;
    // Asking for 0 levels creates the full chain: 8x4, 4x2, 2x1 and 1x1, so 4 levels, with level 2
    // being 2x1.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    D3DLOCKED_RECT locked{};
    // The right and bottom edges are exclusive, so this is the single pixel (1, 1), and pBits
    // points straight at it. The pitch is still that of the full row: 8 pixels of 4 bytes make 32.
    const RECT rect{1, 1, 2, 2};
    ASSERT_EQ(texture->LockRect(0, &locked, &rect, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 32);
    *static_cast<DWORD*>(locked.pBits) = 0x11223344;
    texture->UnlockRect(0);
    // The surface is fetched after the write, and reading the pixel through it shows that texture
    // and level use the same memory.
    ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(CFakeSurface::From(level.Get())->Pixel32(1, 1), 0x11223344u);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(2, &desc);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    ComPtr<IDirect3DTexture9> container;
    EXPECT_EQ(level->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void**>(container.GetAddressOf())),
              D3D_OK);
    EXPECT_EQ(container.Get(), texture.Get());
}

TEST_F(TestDeviceTest, ClearFillsTheTargetAndReadsBack)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    Pixels pixels;
    ASSERT_EQ(ReadBackBuffer(device.Get(), pixels), D3D_OK);
    EXPECT_EQ(pixels.width, 64u);
    // The comparison leaves out alpha, so the 0xFF of the clear colour does not appear here. The
    // width of 64 above is the fake's default back buffer.
    EXPECT_EQ(pixels.Rgb(10, 20), 0x336699u);
}

TEST_F(TestDeviceTest, SurfaceCopiesRefuseRectanglesOutsideOrReversed)
{
    // UpdateSurface copies from system memory to the default pool, so the two surfaces need these
    // pools for the valid rectangles to succeed.
    ComPtr<IDirect3DSurface9> source;
    ComPtr<IDirect3DSurface9> target;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    // The first two rectangles fit, the full surface included, since 16 is an exclusive edge. The
    // others go one pixel too far, start below 0, or have their edges swapped in one direction.
    const struct
    {
        RECT rect;
        HRESULT expected;
    } cases[] = {
        {{0, 0, 16, 16}, D3D_OK},
        {{4, 4, 8, 8}, D3D_OK},
        {{0, 0, 17, 16}, D3DERR_INVALIDCALL},
        {{-1, 0, 4, 4}, D3DERR_INVALIDCALL},
        {{8, 0, 4, 4}, D3DERR_INVALIDCALL},  // reversed: no copy of a negative width
        {{0, 8, 4, 4}, D3DERR_INVALIDCALL},
    };
    for (const auto& c : cases)
    {
        const POINT origin{0, 0};
        EXPECT_EQ(device->UpdateSurface(source.Get(), &c.rect, target.Get(), &origin), c.expected)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    }
}

// ---- Loss and draws ---------------------------------------------------------

TEST_F(TestDeviceTest, ResetFailsWhileTheProgramHoldsDefaultPoolObjects)
{
    ComPtr<IDirect3DVertexBuffer9> defaultPool;
    ComPtr<IDirect3DVertexBuffer9> managed;
    ComPtr<IDirect3DTexture9> boundOnly;
    device->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &defaultPool, nullptr);
    device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &managed, nullptr);
    device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &boundOnly, nullptr);
    device->SetTexture(0, boundOnly.Get());
    boundOnly.Reset();  // the device's binding alone must not block a reset
    device->SetRenderState(D3DRS_LIGHTING, FALSE);

    // The fake's own parameters are used, so the refusal comes from the buffer still held and not
    // from a change of settings.
    D3DPRESENT_PARAMETERS params = fake->PresentParameters();
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    EXPECT_THAT(fake->LiveDefaultPoolObjects(), ElementsAre(testing::StartsWith("VertexBuffer")));
    // A refused reset leaves the device not reset, and it stays so until a later reset succeeds.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    defaultPool.Reset();
    EXPECT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Starts as FALSE, the value set before the reset, so the check passes just when the getter
    // really reports TRUE.
    DWORD lighting = FALSE;
    device->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, static_cast<DWORD>(TRUE)) << "a reset restores the default states";
    // The bound texture is finally released once in the whole run, which shows that the reset let
    // go of the binding.
    EXPECT_EQ(device->Count("Texture::FinalRelease"), 1u);
}

// A lost device passes through two stages. While it is lost even Reset is refused; once it can be
// reset, a successful Reset makes Present work again.
TEST_F(TestDeviceTest, LostDeviceRefusesPresentAndResetUntilResettable)
{
    fake->SetLossState(D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS params = fake->PresentParameters();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Clear is the one call counted. The cooperative level check, Present and Reset before it are
    // what a program is expected to try on a lost device.
    EXPECT_EQ(fake->CallsWhileLost(), 1);
    fake->SetLossState(D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(TestDeviceTest, DrawsPastTheBoundBuffersAreReported)
{
    ComPtr<IDirect3DVertexBuffer9> vertices;
    // Room for exactly three vertices of 12 bytes, which is one triangle of three-float positions.
    device->CreateVertexBuffer(3 * 12, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, nullptr);
    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(0, vertices.Get(), 0, 12);
    device->BeginScene();
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    EXPECT_THAT(fake->DrawProblems(), IsEmpty());
    // Starting one vertex further in, the same triangle reads 12 + 3 * 12 = 48 bytes from a buffer
    // of 36. The fake notes this as a text that tests can check.
    device->SetStreamSource(0, vertices.Get(), 12, 12);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    device->EndScene();
    EXPECT_THAT(fake->DrawProblems(), ElementsAre("DrawPrimitive reads vertex bytes up to 48 of a 36-byte buffer"));
}

TEST_F(TestDeviceTest, OnlyFakesAreTakenForFakes)
{
    // A recording device over another is no fake itself; finding out must
    // go through QueryInterface, never a cast of a foreign object.
    auto outer = CTestDevice::Wrap(device.Get());
    EXPECT_EQ(outer->Fake(), nullptr);
    EXPECT_EQ(CFakeDevice::From(device.Get()), nullptr);
    EXPECT_EQ(CFakeDevice::From(fake), fake);
    ComPtr<IDirect3DIndexBuffer9> indices;
    device->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
    // The cast mislabels an index buffer on purpose. QueryInterface has the same place in both
    // interfaces, so the question still reaches the object, which answers that it is no vertex
    // buffer.
    EXPECT_EQ(CFakeVertexBuffer::From(reinterpret_cast<IDirect3DVertexBuffer9*>(indices.Get())), nullptr);
    EXPECT_NE(CFakeIndexBuffer::From(indices.Get()), nullptr);
}

TEST_F(TestDeviceTest, StreamOffsetsNeedTheCapability)
{
    FakeDeviceOptions options;
    // Clears one capability bit and leaves the others as they are. An offset of 16 is then
    // refused, while the same call with offset 0 still works.
    options.caps.DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
    auto limited = CTestDevice::CreateFake(options);
    ComPtr<IDirect3DVertexBuffer9> vertices;
    limited->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr);
    EXPECT_EQ(limited->SetStreamSource(0, vertices.Get(), 16, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(limited->SetStreamSource(0, vertices.Get(), 0, 16), D3D_OK);
}

// ---- The recording Direct3D object ------------------------------------------

TEST(TestDirect3DTest, CreatesRecordingDevicesIntoTheSameLog)
{
    // The Direct3D object and the devices it creates write to one log, so a test can check the
    // order of calls across both.
    auto direct3D = CTestDirect3D::CreateFake();
    EXPECT_EQ(direct3D->GetAdapterCount(), 1u);
    EXPECT_EQ(direct3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 4u);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // Differs from the fake's default width of 64, so the back buffer check below proves that
    // these parameters were used.
    params.BackBufferWidth = 32;
    params.BackBufferHeight = 16;
    ComPtr<IDirect3DDevice9> device;
    ASSERT_EQ(direct3D->CreateDevice(0, D3DDEVTYPE_HAL, GetDesktopWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                     &params, &device),
              D3D_OK);
    ASSERT_EQ(direct3D->LastDevice(), device.Get());
    EXPECT_EQ(direct3D->Log().Calls("CreateDevice").at(0).created, device.Get());
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    EXPECT_THAT(direct3D->Log().Methods(),
                ElementsAre("GetAdapterCount", "GetAdapterModeCount", "CreateDevice", "SetRenderState"));
    // The device must hand back the recording Direct3D object and not the one inside it, or calls
    // made through the parent would escape the log.
    ComPtr<IDirect3D9> parent;
    device->GetDirect3D(&parent);
    EXPECT_EQ(parent.Get(), static_cast<IDirect3D9*>(direct3D.Get()));
    D3DSURFACE_DESC desc{};
    direct3D->LastDevice()->Fake()->BackBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    // Both references must go before the last check: LastDevice does not keep the device alive and
    // turns null once the device is gone.
    parent.Reset();
    device.Reset();
    EXPECT_EQ(direct3D->LastDevice(), nullptr);
}

// A fault set on the shared log also reaches the creation of the device itself. The caller gets no
// device, and LastDevice reports none either.
TEST(TestDirect3DTest, CreateDeviceCanBeFailed)
{
    auto direct3D = CTestDirect3D::CreateFake();
    direct3D->Log().Fail("CreateDevice", D3DERR_NOTAVAILABLE);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    ComPtr<IDirect3DDevice9> device;
    EXPECT_EQ(direct3D->CreateDevice(0, D3DDEVTYPE_HAL, GetDesktopWindow(), 0, &params, &device),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device.Get(), nullptr);
    EXPECT_EQ(direct3D->LastDevice(), nullptr);
}

// ---- On a real device -------------------------------------------------------

class RealTestDeviceTest : public CRealDeviceTest
{
};

// The wrapper works over a real device as it does over the fake, with the same log and the same
// faults, but Fake() is null because there is no fake beneath it.
TEST_F(RealTestDeviceTest, RecordsAndForwardsToTheRealDevice)
{
    CTestDevice* device = Recording();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Fake(), nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF20A040, 1.0f, 0), D3D_OK);
    // The flags 1 and 2 add up to 3, and the colour 0xFF20A040 is logged as a decimal number.
    EXPECT_THAT(device->Texts("Clear"), ElementsAre("Clear(0, null, 3, 4280328256, 1, 0)"));
    const Pixels pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.width, kWidth);
    // Opposite corners are read to show that the clear covered the whole back buffer.
    EXPECT_EQ(pixels.Rgb(0, 0), 0x20A040u);
    EXPECT_EQ(pixels.Rgb(kWidth - 1, kHeight - 1), 0x20A040u);

    // The one-time fault answers the first call, and the identical second call goes through to the
    // real device.
    device->Fail("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    ComPtr<IDirect3DVertexBuffer9> buffer;
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
}

// The fake must start where a real device starts, or tests on it would pass
// for code that leaves the real device in a different state.
TEST_F(RealTestDeviceTest, FakeStartsFromTheRealDevicesStates)
{
    FakeDeviceOptions options;
    // This option decides the starting value of D3DRS_ZENABLE, so it has to match the real device,
    // which has a depth buffer.
    options.autoDepthStencil = true;
    auto fakeDevice = CTestDevice::CreateFake(options);
    // The states are listed by name because their numbers have gaps, so a loop over the range
    // would ask for states that do not exist.
    const D3DRENDERSTATETYPE named[] = {
        D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE,
        D3DRS_LASTPIXEL, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_ZFUNC, D3DRS_ALPHAREF,
        D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE, D3DRS_SPECULARENABLE,
        D3DRS_FOGCOLOR, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY,
        D3DRS_RANGEFOGENABLE, D3DRS_STENCILENABLE, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS,
        D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR,
        D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2, D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6,
        D3DRS_WRAP7, D3DRS_CLIPPING, D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_FOGVERTEXMODE, D3DRS_COLORVERTEX,
        D3DRS_LOCALVIEWER, D3DRS_NORMALIZENORMALS, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
        D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE,
        D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN, D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE,
        D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C, D3DRS_MULTISAMPLEANTIALIAS,
        D3DRS_MULTISAMPLEMASK, D3DRS_PATCHEDGESTYLE, D3DRS_DEBUGMONITORTOKEN, D3DRS_POINTSIZE_MAX,
        D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_COLORWRITEENABLE, D3DRS_TWEENFACTOR, D3DRS_BLENDOP,
        D3DRS_POSITIONDEGREE, D3DRS_NORMALDEGREE, D3DRS_SCISSORTESTENABLE, D3DRS_SLOPESCALEDEPTHBIAS,
        D3DRS_ANTIALIASEDLINEENABLE, D3DRS_MINTESSELLATIONLEVEL, D3DRS_MAXTESSELLATIONLEVEL,
        D3DRS_ADAPTIVETESS_X, D3DRS_ADAPTIVETESS_Y, D3DRS_ADAPTIVETESS_Z, D3DRS_ADAPTIVETESS_W,
        D3DRS_ENABLEADAPTIVETESSELLATION, D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFAIL,
        D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS, D3DRS_CCW_STENCILFUNC, D3DRS_COLORWRITEENABLE1,
        D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3, D3DRS_BLENDFACTOR, D3DRS_SRGBWRITEENABLE,
        D3DRS_DEPTHBIAS, D3DRS_WRAP8, D3DRS_WRAP9, D3DRS_WRAP10, D3DRS_WRAP11, D3DRS_WRAP12, D3DRS_WRAP13,
        D3DRS_WRAP14, D3DRS_WRAP15, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
        D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA
    };
    for (D3DRENDERSTATETYPE state : named)
    {
        // Values the driver chooses itself.
        if (state == D3DRS_POINTSIZE_MAX || state == D3DRS_DEBUGMONITORTOKEN)
            continue;
        // The marker makes a state that the real device leaves unwritten show up as a mismatch
        // with the fake.
        DWORD real = 0xDEADBEEF;
        ASSERT_EQ(Device()->GetRenderState(state, &real), D3D_OK) << "render state " << state;
        DWORD fakeValue = 0;
        fakeDevice->GetRenderState(state, &fakeValue);
        EXPECT_EQ(fakeValue, real) << "render state " << state;
    }
    // Two stages are compared because their defaults differ: stage 0 starts with a colour
    // operation, while stage 1 starts disabled.
    for (DWORD stage = 0; stage < 2; ++stage)
    {
        // These numbers have gaps too, but here the loop runs over them. A number the real device
        // refuses, or accepts without writing a value, is skipped, so the fake is compared just
        // where there is something to compare with.
        for (DWORD type = D3DTSS_COLOROP; type <= D3DTSS_CONSTANT; ++type)
        {
            DWORD real = 0xDEADBEEF, fakeValue = 0;
            if (FAILED(Device()->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &real)) ||
                real == 0xDEADBEEF)
                continue;
            fakeDevice->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &fakeValue);
            EXPECT_EQ(fakeValue, real) << "stage " << stage << " state " << type;
        }
    }
    // Sampler state numbers run without gaps from the first to the last, so skipping failed reads
    // is enough here.
    for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type)
    {
        DWORD real = 0xDEADBEEF, fakeValue = 0;
        if (FAILED(Device()->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(type), &real)))
            continue;
        fakeDevice->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(type), &fakeValue);
        EXPECT_EQ(fakeValue, real) << "sampler state " << type;
    }
}

TEST_F(RealTestDeviceTest, ResetKeepsTheDeviceUsable)
{
    // The clear and the read-back come after the reset, so they show that the wrapper and the real
    // device still work together and not merely that Reset reported success.
    ASSERT_EQ(Real().Reset(), D3D_OK);
    ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    EXPECT_EQ(ReadBackBuffer().Rgb(5, 5), 0x0000FFu);
}
