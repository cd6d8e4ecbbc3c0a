/*
 * Checks render targets, their shared depth buffers and some helper functions on a fake Direct3D
 * device that records its calls and can be told to fail them, then draws through a target on a
 * real device. Use builds the fake and hands it to the process-wide state manager, so it has to
 * run before a target is created. A typical test creates a target, marks the call log, runs
 * BeginRender and EndRender and inspects the calls made since the mark. The manager outlives the
 * single test, so its byte counts are compared as differences.
 */
#include "Graphics/Images/RenderToTexture.h"

#include "../FakeGraphicsDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ResourceManager.h"
#include "Devices/ManagedRealDevice.h"
#include "LogCapture.h"
#include "../StateManagerAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using TestSupport::LogCapture;

using testing::HasSubstr;
using testing::Not;
using TestSupport::FakeDirect3DOptions;

namespace
{
// ---- Power-of-two functions and format names --------------------------------------

struct PowerCase
{
    unsigned n;
    // The boundary between two powers is their geometric mean, not the midpoint.
    unsigned nearest;
    unsigned floor;
    bool isPower;
};

class PowerOfTwoTest : public testing::TestWithParam<PowerCase>
{
};

// Between 1024 and 2048 the geometric mean is about 1448.2, so 1448 goes down to 1024 and 1449 up
// to 2048. Likewise 768 lies above 724.1, the mean of 512 and 1024, and goes up. The floor
// function ignores the threshold and takes 1920 down to 1024.
TEST_P(PowerOfTwoTest, FollowTheGeometricMeanThreshold)
{
    const PowerCase& c = GetParam();
    EXPECT_EQ(NearestPowerOfTwo(c.n), c.nearest) << c.n;
    EXPECT_EQ(FloorPowerOfTwo(c.n), c.floor) << c.n;
    EXPECT_EQ(IsPowerOfTwo(c.n), c.isPower) << c.n;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PowerOfTwoTest,
                         testing::Values(PowerCase{1, 1, 1, true}, PowerCase{2, 2, 2, true}, PowerCase{3, 4, 2, false},
                                         PowerCase{768, 1024, 512, false}, PowerCase{1024, 1024, 1024, true},
                                         PowerCase{1080, 1024, 1024, false}, PowerCase{1366, 1024, 1024, false},
                                         PowerCase{1447, 1024, 1024, false}, PowerCase{1448, 1024, 1024, false},
                                         PowerCase{1449, 2048, 1024, false}, PowerCase{1920, 2048, 1024, false},
                                         PowerCase{2048, 2048, 2048, true}, PowerCase{4096, 4096, 4096, true}));

// D3DFMT_UNKNOWN is itself a listed format with its own name, so it differs from the "UNKNOWN
// FORMAT" text returned for values the table lacks.
TEST(D3DFormatNameTest, NamesTheListedFormatsOnly)
{
    EXPECT_STREQ(D3DFormatName(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
    EXPECT_STREQ(D3DFormatName(D3DFMT_D24S8), "D3DFMT_D24S8");
    EXPECT_STREQ(D3DFormatName(D3DFMT_CxV8U8), "D3DFMT_CxV8U8");
    EXPECT_STREQ(D3DFormatName(static_cast<D3DFORMAT>(MAKEFOURCC('M', 'E', 'T', '1'))), "D3DFMT_MULTI2_ARGB8");
    EXPECT_STREQ(D3DFormatName(D3DFMT_DXT5), "D3DFMT_DXT5");
    EXPECT_STREQ(D3DFormatName(D3DFMT_UNKNOWN), "D3DFMT_UNKNOWN");
    for (D3DFORMAT unlisted : {D3DFMT_A8B8G8R8, D3DFMT_A2B10G10R10, D3DFMT_G16R16, D3DFMT_A2R10G10B10,
                               D3DFMT_A16B16G16R16, D3DFMT_D24FS8, D3DFMT_D32F_LOCKABLE})
        EXPECT_STREQ(D3DFormatName(unlisted), "UNKNOWN FORMAT") << unlisted;
}

// ---- Render targets on the fake device ----------------------------------------------

FakeDirect3DOptions WithTextureCaps(DWORD add)
{
    FakeDirect3DOptions options;
    // Adds to the fake adapter's default caps instead of replacing them, so only the named
    // capability differs from the other tests.
    options.adapters[0].caps.TextureCaps |= add;
    return options;
}

// The process-wide state manager drives the fake device: CreateTarget and the
// depth buffers use its device.
class RenderTargetTest : public testing::Test
{
protected:
    // Cached depth surfaces are dropped while the device is still set, and only then is the
    // manager detached, so the next test starts with neither. Targets local to the test body are
    // already destroyed by now.
    void TearDown() override
    {
        DepthBufferCache::Clear();
        Manager().SetDevice(nullptr);
    }

    // Each test calls this first. The manager has to get the new device before a target is
    // created, since targets and depth buffers are made through the manager's device.
    void Use(UINT width, UINT height, FakeDirect3DOptions options = {})
    {
        m_fake = FakeGraphicsDevice::Make(width, height, std::move(options));
        Manager().SetDevice(m_fake.device.Get());
    }

    IDirect3DDevice9* Device() const { return m_fake.device.Get(); }
    TestSupport::CTestDevice& Test() const { return *m_fake.Test(); }

    // The sizes asked of the device's CreateTexture, in order.
    std::vector<std::pair<unsigned, unsigned>> CreatedSizes() const
    {
        std::vector<std::pair<unsigned, unsigned>> sizes;
        // Failed attempts are left out, so the list shows the sizes of textures that really came
        // into being.
        for (const auto& call : Test().Calls("CreateTexture"))
            if (SUCCEEDED(call.result))
                sizes.emplace_back(call.U(0), call.U(1));
        return sizes;
    }

    FakeGraphicsDevice m_fake;
};

TEST_F(RenderTargetTest, ZeroSizeTakesTheBackBufferRoundedToNearestPowersWhenTheDeviceNeedsThem)
{
    // 1920 lies above the threshold of about 1448 and goes up to 2048, while 1080 lies below it
    // and goes down to 1024. The target therefore ends up wider but lower than the back buffer.
    Use(1920, 1080, WithTextureCaps(D3DPTEXTURECAPS_POW2));
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 0, 0), S_OK);
    EXPECT_TRUE(target.IsValid());
    EXPECT_EQ(target.GetWidth(), 2048u);
    EXPECT_EQ(target.GetHeight(), 1024u);
    EXPECT_EQ(target.GetFormat(), D3DFMT_X8R8G8B8);
    EXPECT_THAT(CreatedSizes(), testing::ElementsAre(std::pair<unsigned, unsigned>{2048, 1024}));
    const D3DVIEWPORT9* viewport = target.GetViewport();
    EXPECT_EQ(viewport->Width, 2048u);
    EXPECT_EQ(viewport->Height, 1024u);
    EXPECT_EQ(viewport->MaxZ, 1.0f);
}

TEST_F(RenderTargetTest, WithoutThePowerOfTwoCapTheExactSizeIsKept)
{
    Use(1920, 1080);
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 0, 0), S_OK);
    EXPECT_EQ(target.GetWidth(), 1920u);
    EXPECT_EQ(target.GetHeight(), 1080u);
    EXPECT_THAT(CreatedSizes(), testing::ElementsAre(std::pair<unsigned, unsigned>{1920, 1080}));
}

TEST_F(RenderTargetTest, ASizeMatchingNeitherRequestNorNearestPowerIsCreatedAgainAtTheNearestPowers)
{
    Use(64, 64);
    // The target reads the caps without POW2; D3DX, asking next, finds it and
    // rounds 1300 x 1000 up to 2048 x 1024, which is neither 1300 nor 1024 wide.
    int capsCalls = 0;
    // The rule never injects a fault, as it always returns nullopt. It serves as a hook that
    // counts GetDeviceCaps calls and switches the power-of-two cap on at the second, between the
    // target's own query and the one made by D3DX.
    m_fake.Log().AddFaultRule([this, &capsCalls](const std::string&, const std::string& method) -> std::optional<HRESULT> {
        if (method == "GetDeviceCaps" && ++capsCalls == 2)
            m_fake.Fake()->Caps().TextureCaps |= D3DPTEXTURECAPS_POW2;
        return std::nullopt;
    });
    const DWORD before = Manager().GetRenderTargetBytes();
    LogCapture log;
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 1300, 1000), S_OK);
    // 1300 is below 1448.2 and goes down to 1024, and 1000 is above 724.1 and goes up to 1024. The
    // 2048 wide texture matches neither the request nor this size, which is what triggers the
    // second creation.
    EXPECT_EQ(target.GetWidth(), 1024u);
    EXPECT_EQ(target.GetHeight(), 1024u);
    EXPECT_THAT(CreatedSizes(),
                testing::ElementsAre(std::pair<unsigned, unsigned>{2048, 1024}, std::pair<unsigned, unsigned>{1024, 1024}));
    // Both creations are counted; the released one stays counted.
    EXPECT_EQ(Manager().GetRenderTargetBytes() - before, (2048u * 1024u + 1024u * 1024u) * 4u);
    EXPECT_THAT(log.Text(), HasSubstr(" RenderToTexture: Creating render target 1300 x 1000 x D3DFMT_X8R8G8B8... "
                                      "real params 2048 x 1024\n"));
    EXPECT_THAT(log.Text(), HasSubstr(" RenderToTexture:  adjusting params to 1024 x 1024 x D3DFMT_X8R8G8B8... "
                                      "real params 1024 x 1024\n"));
}

TEST_F(RenderTargetTest, NonPowerOfTwoPathUsesTheDeviceAndClampsItsSampling)
{
    Use(640, 480);
    LogCapture log;
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 300, 200, false, true), S_OK);
    EXPECT_TRUE(target.IsNonPow2Conditional());
    EXPECT_EQ(target.GetWidth(), 300u);
    EXPECT_THAT(log.Text(), HasSubstr("Creating render target (NONPOW2CONDITIONAL) 300 x 200 x D3DFMT_X8R8G8B8... "));

    // Marked after creation, so only the calls made by ApplyNonPow2SamplerStates are examined.
    const std::size_t mark = Test().Mark();
    target.ApplyNonPow2SamplerStates(1);
    // Through the state cache: values the device already holds are not sent again.
    EXPECT_THAT(Test().TextsSince(mark, "SetSamplerState"),
                testing::IsSupersetOf({"SetSamplerState(1, 1, 3)", "SetSamplerState(1, 2, 3)", "SetSamplerState(1, 3, 3)",
                                       "SetSamplerState(1, 6, 0)"}));
    // Asked of the manager rather than the call log, because NONE is already Direct3D's default
    // mip filter and a cached state that does not change is not sent.
    EXPECT_EQ(Manager().GetSamplerState(1, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
    EXPECT_EQ(Manager().GetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + 1)), 0u);
}

// The second target logs a cache hit and gets the same surface pointer, so the device creates just
// one depth surface for the two.
TEST_F(RenderTargetTest, EqualDepthRequestsShareOneSurfaceFromTheCache)
{
    Use(256, 256);
    LogCapture log;
    CRenderToTexture first;
    CRenderToTexture second;
    ASSERT_EQ(first.Create(Device(), 128, 128, true), S_OK);
    ASSERT_EQ(second.Create(Device(), 128, 128, true), S_OK);
    ASSERT_NE(first.GetDepthSurface(), nullptr);
    EXPECT_EQ(first.GetDepthSurface(), second.GetDepthSurface());
    EXPECT_EQ(Test().Count("CreateDepthStencilSurface"), 1u);
    EXPECT_THAT(log.Text(), HasSubstr(" RenderToTexture:  creating depth buffer 128 x 128 x D3DFMT_D24S8... found in cache\n"));

    // The format is part of the cache key: the same 128 x 128 in D16 needs a new surface.
    // GetDepthBuffer hands out a reference that the caller has to release.
    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(first.GetDepthBuffer(128, 128, D3DFMT_D16, &other), S_OK);
    EXPECT_NE(other, first.GetDepthSurface());
    other->Release();
    EXPECT_EQ(Test().Count("CreateDepthStencilSurface"), 2u);
}

TEST_F(RenderTargetTest, ACachedSurfaceLeavesTheCacheWithItsLastRenderTarget)
{
    Use(256, 256);
    auto target = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(target->Create(Device(), 64, 64, true), S_OK);
    EXPECT_EQ(DepthBufferCache::Size(), 1u);
    // Destroying the only user must also empty the cache. An entry left behind would keep a
    // DEFAULT-pool surface alive, and a device reset fails while one exists.
    target.reset();
    EXPECT_EQ(DepthBufferCache::Size(), 0u);
    EXPECT_THAT(m_fake.Fake()->LiveDefaultPoolObjects(), testing::IsEmpty());

    // A surface someone else still holds stays cached, and valid.
    target = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(target->Create(Device(), 64, 64, true), S_OK);
    // Acts as an outside user: this extra reference is what keeps the surface in the cache when
    // the target goes away.
    IDirect3DSurface9* held = nullptr;
    ASSERT_EQ(target->GetDepthBuffer(64, 64, D3DFMT_D24S8, &held), S_OK);
    target.reset();
    ASSERT_EQ(DepthBufferCache::Size(), 1u);
    IDirect3DSurface9* found = DepthBufferCache::Find(64, 64, D3DFMT_D24S8);
    EXPECT_EQ(found, held);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(found->GetDesc(&desc), D3D_OK);
    // Find returns a reference of its own, so the two pointers need a Release each although they
    // name the same surface. The cache entry itself is dropped in TearDown.
    found->Release();
    held->Release();
}

TEST_F(RenderTargetTest, BeginAndEndRenderRedirectAndRestoreTheDeviceTargets)
{
    Use(256, 256);
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 64, 64, true), S_OK);
    target.SetClearColor(D3DXCOLOR(1.0f, 0.5f, 0.25f, 0.75f));
    // Noted before rendering starts, as the pointers that EndRender has to put back.
    IDirect3DSurface9* backBuffer = m_fake.Fake()->BackBuffer();
    IDirect3DSurface9* deviceDepth = m_fake.Fake()->DepthStencil();

    const std::size_t mark = Test().Mark();
    ASSERT_EQ(target.BeginRender(), S_OK);
    IDirect3DSurface9* level0 = nullptr;
    target.GetTexture()->GetSurfaceLevel(0, &level0);
    const auto begin = Test().CallsSince(mark);
    // Returns the first recorded call of that name. If there is none it reports a failure and
    // returns an empty record, so the lambda always has a value to give back.
    auto find = [&](const char* method) {
        for (const auto& call : begin)
            if (call.method == method)
                return call;
        ADD_FAILURE() << method << " not called";
        return TestSupport::DeviceCall{};
    };
    EXPECT_EQ(find("SetRenderTarget").P(1), level0);
    EXPECT_EQ(find("SetDepthStencilSurface").P(0), target.GetDepthSurface());
    EXPECT_EQ(find("SetViewport").As<D3DVIEWPORT9>(0).Width, 64u);
    const auto clear = find("Clear");
    EXPECT_EQ(clear.U(2), static_cast<unsigned>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
    // Packed as alpha, red, green, blue: 0.75 becomes 0xBF, 1.0 becomes 0xFF, 0.5 becomes 0x80 and
    // 0.25 becomes 0x40.
    EXPECT_EQ(clear.U(3), 0xBFFF8040u);
    level0->Release();

    const std::size_t endMark = Test().Mark();
    ASSERT_EQ(target.EndRender(), S_OK);
    const auto end = Test().CallsSince(endMark);
    // Guards the indexing below, which would read past the end if fewer calls had been made.
    ASSERT_GE(end.size(), 3u);
    EXPECT_EQ(end[0].method, "SetRenderTarget");
    EXPECT_EQ(end[0].P(1), backBuffer);
    EXPECT_EQ(end[1].P(0), deviceDepth);
    // The viewport has to be restored after the render target, because SetRenderTarget resets the
    // viewport to the full size of the new target.
    EXPECT_EQ(end[2].method, "SetViewport");
    EXPECT_EQ(end[2].As<D3DVIEWPORT9>(0).Width, 256u);
}

TEST_F(RenderTargetTest, ClearingColourOnlyLeavesTheDepthBuffer)
{
    Use(128, 128);
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 64, 64, true), S_OK);
    target.SetClearColorOnly(true);
    ASSERT_EQ(target.BeginRender(), S_OK);
    // With the colour-only setting, BeginRender leaves out the depth bit but still clears the
    // stencil. The separate Clear call further down is narrower and clears colour alone.
    EXPECT_EQ(Test().Calls("Clear").back().U(2), static_cast<unsigned>(D3DCLEAR_TARGET | D3DCLEAR_STENCIL));
    target.EndRender();
    EXPECT_EQ(target.Clear(), D3D_OK);
    EXPECT_EQ(Test().Calls("Clear").back().U(2), static_cast<unsigned>(D3DCLEAR_TARGET));
    EXPECT_EQ(Test().Calls("Clear").back().U(3), 0u);
}

TEST_F(RenderTargetTest, AFailedViewportPutsTheDeviceBackAndInvalidatesTheTarget)
{
    Use(128, 128);
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 64, 64), S_OK);
    Test().Fail("SetViewport", D3DERR_INVALIDCALL);
    LogCapture log;
    // By the time the viewport fails the render target has already been switched, so BeginRender
    // has to undo that before it returns the device's error.
    EXPECT_EQ(target.BeginRender(), D3DERR_INVALIDCALL);
    EXPECT_FALSE(target.IsValid());
    EXPECT_THAT(log.Lines(), testing::Contains("Error in src\\Graphics\\RenderToTexture, line 427"));
    // GetRenderTarget adds a reference to the surface it returns, hence the Release after the
    // comparison.
    IDirect3DSurface9* current = nullptr;
    Device()->GetRenderTarget(0, &current);
    EXPECT_EQ(current, m_fake.Fake()->BackBuffer());
    current->Release();

    // An invalid target refuses to work.
    EXPECT_EQ(target.BeginRender(), E_FAIL);
    EXPECT_THAT(log.Lines(), testing::Contains("Error in src\\Graphics\\RenderToTexture, line 368"));
    EXPECT_EQ(target.EndRender(), E_FAIL);
    EXPECT_EQ(target.Clear(), E_FAIL);
}

TEST_F(RenderTargetTest, WithoutAnyDepthFormatCreateFailsAndReleasesTheTexture)
{
    Use(128, 128);
    Test().FailAlways("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY);
    LogCapture log;
    CRenderToTexture target;
    EXPECT_EQ(target.Create(Device(), 64, 64, true), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(target.IsValid());
    // Two formats are tried in turn at the same size, 75 (D24S8) and then 80 (D16). Only when both
    // fail does Create give up and return the device's own error.
    EXPECT_THAT(Test().Texts("CreateDepthStencilSurface"),
                testing::ElementsAre(HasSubstr("(64, 64, 75,"), HasSubstr("(64, 64, 80,")));
    EXPECT_THAT(log.Lines(), testing::Contains("Error in src\\Graphics\\RenderToTexture, line 333"));
    // The colour texture existed before the depth buffer failed, so an empty list shows that
    // Create released it again.
    EXPECT_THAT(m_fake.Fake()->LiveDefaultPoolObjects(), testing::IsEmpty());
}

TEST_F(RenderTargetTest, ATargetSurvivesADeviceResetAndComesBackOnUse)
{
    Use(256, 256);
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 128, 128, true), S_OK);
    ASSERT_EQ(target.BeginRender(), S_OK);
    ASSERT_EQ(target.EndRender(), S_OK);
    const DWORD counted = Manager().GetRenderTargetBytes();

    // The fake refuses a reset while any DEFAULT-pool object is still held.
    D3DPRESENT_PARAMETERS params = m_fake.Fake()->PresentParameters();
    // Succeeds only if the target and the cache let go of their surfaces first. On failure the
    // message prints the objects still held.
    ASSERT_TRUE(Manager().ResetDevice(&params)) << testing::PrintToString(m_fake.Fake()->LiveDefaultPoolObjects());
    EXPECT_EQ(DepthBufferCache::Size(), 0u);
    // Losing the surfaces does not make the target invalid: they are created again by the next
    // BeginRender.
    EXPECT_TRUE(target.IsValid());

    ASSERT_EQ(target.BeginRender(), S_OK);
    EXPECT_NE(target.GetTexture(), nullptr);
    EXPECT_NE(target.GetDepthSurface(), nullptr);
    EXPECT_EQ(target.EndRender(), S_OK);
    EXPECT_EQ(target.GetWidth(), 128u);
    // The texture and its depth buffer were counted again.
    EXPECT_EQ(Manager().GetRenderTargetBytes() - counted, 128u * 128u * 4u * 2u);
}

TEST_F(RenderTargetTest, ATextureThatCannotComeBackAfterALossLeavesTheTargetInvalid)
{
    Use(256, 256);
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 128, 128), S_OK);
    // Called directly, without a device reset, so that the next BeginRender is the one that has to
    // create the texture again and meets the failure.
    target.OnLostDevice();
    Test().FailAlways("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(target.BeginRender(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(target.GetTexture(), nullptr);
}

TEST_F(RenderTargetTest, TheCreatedTextureIsRegisteredWithTheResourceManager)
{
    Use(128, 128);
    const UINT before = CResourceManager::Instance()->GetTextureMemory();
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 32, 16), S_OK);
    // A 32 x 16 target at 4 bytes a pixel adds 2048 bytes.
    EXPECT_EQ(CResourceManager::Instance()->GetTextureMemory() - before, 32u * 16u * 4u);
}

// ---- Projection and format choice ----------------------------------------------------

TEST_F(RenderTargetTest, ProjectToScreenGivesViewportPixelsAndNegativeZBehindTheCamera)
{
    Use(200, 100);
    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    // A vertical field of view of 90 degrees and an aspect ratio of 2 make the view 10 units high
    // and 20 wide on each side of the axis at distance 10. The point (20, 10, 10) therefore lands
    // on the corner of the viewport, at x 200 and y 0, as screen y runs downwards.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 2.0f, 1.0f, 100.0f);
    Manager().SetTransform(D3DTS_VIEW, &view);
    Manager().SetTransform(D3DTS_PROJECTION, &projection);

    D3DXVECTOR3 out;
    const D3DXVECTOR3 ahead(0.0f, 0.0f, 10.0f);
    ProjectToScreen(&out, &ahead);
    EXPECT_FLOAT_EQ(out.x, 100.0f);
    EXPECT_FLOAT_EQ(out.y, 50.0f);
    EXPECT_GT(out.z, 0.0f);

    const D3DXVECTOR3 upperRight(20.0f, 10.0f, 10.0f);  // on the frustum's corner
    ProjectToScreen(&out, &upperRight);
    EXPECT_NEAR(out.x, 200.0f, 1e-3);
    EXPECT_NEAR(out.y, 0.0f, 1e-3);

    const D3DXVECTOR3 behind(0.0f, 0.0f, -10.0f);
    ProjectToScreen(&out, &behind);
    // Dividing by w alone would not give this sign: for z = -10 the projected depth is about -11.1
    // and w is -10, a quotient of about 1.1. Callers can thus use a negative z to recognise points
    // behind the camera.
    EXPECT_LT(out.z, 0.0f);
}

TEST_F(RenderTargetTest, ChooseRenderTargetFormatTakesTheFirstSupported)
{
    FakeDirect3DOptions options;
    options.unsupportedFormats = {D3DFMT_X8R8G8B8};
    Use(64, 64, options);
    EXPECT_EQ(ChooseRenderTargetFormat(Device()), D3DFMT_A8R8G8B8);
    // Changed on the live fake, so the next query sees it without a new device. With all four of
    // these formats refused no candidate is left and the answer is D3DFMT_UNKNOWN.
    m_fake.direct3D->Fake()->Options().unsupportedFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5,
                                                             D3DFMT_R5G6B5};
    EXPECT_EQ(ChooseRenderTargetFormat(Device()), D3DFMT_UNKNOWN);
    EXPECT_FALSE(IsRenderTargetFormatSupported(m_fake.direct3D.Get(), D3DFMT_X8R8G8B8, D3DFMT_R5G6B5));
}

// ---- Cube visibility ---------------------------------------------------------------------

// A camera whose frustum is the box 0 <= x, y, z <= 10.
struct BoxCamera
{
    // The normals point inwards, so a point is inside when ax + by + cz + d is not negative for
    // any plane. The second one gives 10 - x, which keeps x at or below 10.
    D3DXPLANE planes[6] = {{1, 0, 0, 0}, {-1, 0, 0, 10}, {0, 1, 0, 0}, {0, -1, 0, 10}, {0, 0, 1, 0}, {0, 0, -1, 10}};
    // Counts the updates, to show that one visibility test refreshes the planes once and not once
    // for each corner.
    int refreshes = 0;
    const D3DXPLANE* UpdateFrustumPlanes()
    {
        ++refreshes;
        return planes;
    }
};

TEST(IsCubeVisibleTest, AnyCornerInsideMakesTheCubeVisible)
{
    BoxCamera camera;
    EXPECT_TRUE(IsCubeVisible(camera, D3DXVECTOR3(5, 5, 5), 1.0f));
    EXPECT_EQ(camera.refreshes, 1);
    // Only the last corner tested (+x, +y, +z) lies inside.
    EXPECT_TRUE(IsCubeVisible(camera, D3DXVECTOR3(-0.5f, -0.5f, -0.5f), 1.0f));
    EXPECT_FALSE(IsCubeVisible(camera, D3DXVECTOR3(20, 5, 5), 1.0f));
    // A cube enclosing the whole frustum has no corner inside.
    EXPECT_FALSE(IsCubeVisible(camera, D3DXVECTOR3(5, 5, 5), 100.0f));
}

// ---- On a real device ----------------------------------------------------------------------

class RenderTargetRealDeviceTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    void TearDown() override
    {
        // Runs before the base class takes its device down, so that no cached depth surface is
        // left holding on to it.
        DepthBufferCache::Clear();
        CManagedRealDeviceTest::TearDown();
    }

    // Clears the target to a colour and reads its texture back.
    TestSupport::Pixels DrawInto(CRenderToTexture& target, D3DXCOLOR colour)
    {
        target.SetClearColor(colour);
        EXPECT_EQ(target.BeginRender(), S_OK);
        Device()->BeginScene();
        // The depth buffer belongs to the target: a triangle at z 0.5 passes the cleared 1.0.
        struct Vertex
        {
            // The member order is fixed by the FVF code below: position with rhw first, then the
            // diffuse colour. The positions are already in pixels, so no transform applies.
            float x, y, z, rhw;
            DWORD colour;
        } triangle[3] = {{0, 0, 0.5f, 1, 0xFF0000FF}, {32, 0, 0.5f, 1, 0xFF0000FF}, {0, 32, 0.5f, 1, 0xFF0000FF}};
        Manager().SetRenderState(D3DRS_ZENABLE, TRUE);
        Manager().SetRenderState(D3DRS_LIGHTING, FALSE);
        Device()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        Device()->SetTexture(0, nullptr);
        Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
        Device()->EndScene();
        // Rendering has to end before the texture is read, which puts the device's own targets
        // back.
        EXPECT_EQ(target.EndRender(), S_OK);
        TestSupport::Pixels pixels;
        IDirect3DSurface9* level0 = nullptr;
        target.GetTexture()->GetSurfaceLevel(0, &level0);
        EXPECT_EQ(TestSupport::ReadRenderTarget(Device(), level0, pixels), D3D_OK);
        // A surface reference kept here would hold the DEFAULT-pool texture alive and make the
        // later device reset fail.
        level0->Release();
        return pixels;
    }
};

TEST_F(RenderTargetRealDeviceTest, DrawsIntoItsTextureBeforeAndAfterAReset)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Create(Device(), 32, 32, true), S_OK);
    TestSupport::Pixels pixels = DrawInto(target, D3DXCOLOR(0.0f, 1.0f, 0.0f, 1.0f));
    ASSERT_EQ(pixels.width, 32u);
    // The triangle covers the corner where x + y is below 32, so (2, 2) shows its blue, while (30,
    // 30) lies outside and keeps the clear colour.
    EXPECT_EQ(pixels.Rgb(2, 2), 0x0000FFu);
    EXPECT_EQ(pixels.Rgb(30, 30), 0x00FF00u);

    D3DPRESENT_PARAMETERS params = Real().PresentParameters();
    ASSERT_TRUE(Manager().ResetDevice(&params));
    // A different clear colour makes sure the second read shows a new drawing and not what was
    // there before the reset.
    pixels = DrawInto(target, D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(pixels.Rgb(2, 2), 0x0000FFu);
    EXPECT_EQ(pixels.Rgb(30, 30), 0xFF0000u);
    // The back buffer was left alone.
    EXPECT_EQ(ReadBackBuffer().width, kWidth);
}
}  // namespace
