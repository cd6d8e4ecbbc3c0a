/*
 * Checks how the manager passes matrices, lights, the clip plane and device caps to the device,
 * and what it keeps of them. A test calls the manager on a recording fake device, then looks at
 * the recorded calls and at the manager's getters, which can differ on purpose: the projection is
 * kept as the caller gave it but sent with a depth offset worked in. The clip plane tests build on
 * this, since the clip-space plane is derived from the stored world plane, view and projection and
 * is computed again after one of them is set.
 */
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Devices/TestDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;
using TestSupport::CTestDevice;

namespace
{
D3DXMATRIX Perspective(float fovY, float aspect, float zn, float zf)
{
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, fovY, aspect, zn, zf);
    return m;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// For matrices that were rebuilt from others, where rounding makes the last bits differ.
void ExpectMatrixNear(const D3DMATRIX& actual, const D3DMATRIX& expected, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

// Compares bits, not numbers: 0.0f and -0.0f count as different. It suits matrices that should
// arrive as unchanged copies.
bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class DeviceCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_manager->SetDevice(m_device.Get());
        // Drops what SetDevice sent, so counts in the tests start from zero.
        m_device->ClearRecord();
    }
    void TearDown() override { m_manager->SetDevice(nullptr); }

    std::vector<TestSupport::DeviceCall> Calls(const char* filter) const { return m_device->Calls(filter); }

    Microsoft::WRL::ComPtr<CTestDevice> m_device = CTestDevice::CreateFake();
    std::unique_ptr<CRenderStateManager> m_manager = std::make_unique<CRenderStateManager>();
};

// ---- Transforms ---------------------------------------------------------------

TEST_F(DeviceCacheTest, EqualTransformsAreSentAgain)
{
    // Unlike the cached states, SetTransform does not compare: the same matrix goes to the device
    // on each call.
    const D3DXMATRIX world = Translation(1, 2, 3);
    m_manager->SetTransform(D3DTS_WORLD, &world);
    m_manager->SetTransform(D3DTS_WORLD, &world);
    const auto calls = Calls("SetTransform");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls)
    {
        EXPECT_EQ(call.U(0), DWORD(D3DTS_WORLD));
        EXPECT_TRUE(SameMatrix(call.As<D3DMATRIX>(1), world));
    }
    EXPECT_TRUE(SameMatrix(*m_manager->GetTransform(D3DTS_WORLD), world));
}

TEST_F(DeviceCacheTest, EachNamedTypeHasItsOwnSlotAndTheRestShareOne)
{
    const D3DTRANSFORMSTATETYPE named[] = {D3DTS_VIEW, D3DTS_WORLD, D3DTS_PROJECTION, D3DTS_WORLD1, D3DTS_WORLD2,
                                           D3DTS_WORLD3, D3DTS_TEXTURE0, D3DTS_TEXTURE1, D3DTS_TEXTURE2,
                                           D3DTS_TEXTURE3, D3DTS_TEXTURE4, D3DTS_TEXTURE5, D3DTS_TEXTURE6,
                                           D3DTS_TEXTURE7};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const auto type : named)
        EXPECT_TRUE(SameMatrix(*m_manager->GetTransform(type), identity)) << type;

    for (std::size_t i = 0; i < std::size(named); ++i)
    {
        // The x offset is the index in the list and marks the slot. If two types shared a slot,
        // the later matrix would replace the earlier one and _41 would show the wrong index.
        const D3DXMATRIX m = Translation(float(i), 0, 0);
        m_manager->SetTransform(named[i], &m);
    }
    const D3DXMATRIX shared = Translation(0, 0, 42);
    m_manager->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(260), &shared);  // D3DTS_WORLD + 4
    for (std::size_t i = 0; i < std::size(named); ++i)
        EXPECT_FLOAT_EQ(m_manager->GetTransform(named[i])->_41, float(i)) << named[i];
    // 261 and 0 were never set, yet they read the matrix stored for 260, because types outside the
    // named list end up in one common slot.
    EXPECT_TRUE(SameMatrix(*m_manager->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(261)), shared));
    EXPECT_TRUE(SameMatrix(*m_manager->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(0)), shared));
}

TEST_F(DeviceCacheTest, DepthOffsetMovesTheNearPlaneOnTheDeviceOnly)
{
    m_manager->SetProjectionDepthOffset(0.01f);
    const D3DXMATRIX projection = Perspective(1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    // Setting the offset has already sent the starting projection again, and that call must not be
    // counted.
    m_device->ClearRecord();
    m_manager->SetTransform(D3DTS_PROJECTION, &projection);

    const auto calls = Calls("SetTransform");
    ASSERT_EQ(calls.size(), 1u);
    // The near plane goes from 1.0 to 1.01 while the far plane stays at 100. The getter below
    // still returns the caller's matrix, so code that reads the projection back does not pick up
    // the offset.
    ExpectMatrixNear(calls[0].As<D3DMATRIX>(1), Perspective(1.0f, 4.0f / 3.0f, 1.01f, 100.0f), 1e-4f);
    EXPECT_TRUE(SameMatrix(*m_manager->GetTransform(D3DTS_PROJECTION), projection));
}

TEST_F(DeviceCacheTest, ChangingTheDepthOffsetResendsTheProjection)
{
    const D3DXMATRIX projection = Perspective(1.0f, 1.0f, 2.0f, 50.0f);
    m_manager->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->ClearRecord();

    // A change this small is neither sent nor stored: the getter still says 0.
    m_manager->SetProjectionDepthOffset(1e-8f);  // within the tolerance of 0
    EXPECT_THAT(m_device->Texts(), IsEmpty());
    EXPECT_FLOAT_EQ(m_manager->GetProjectionDepthOffset(), 0.0f);

    m_manager->SetProjectionDepthOffset(0.5f);
    auto calls = Calls("SetTransform");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].U(0), DWORD(D3DTS_PROJECTION));
    // The offset is relative to the near distance: 2.0 * (1 + 0.5) gives 3.0, not 2.5.
    ExpectMatrixNear(calls[0].As<D3DMATRIX>(1), Perspective(1.0f, 1.0f, 3.0f, 50.0f), 1e-4f);

    // In float, 0.5f + 1e-8f rounds back to 0.5f, so this is the same offset again and sends
    // nothing.
    m_manager->SetProjectionDepthOffset(0.5f + 1e-8f);
    EXPECT_EQ(m_device->Count("SetTransform"), 1u);

    // A negative offset never rebuilds.
    m_manager->SetProjectionDepthOffset(-0.5f);
    calls = Calls("SetTransform");
    ASSERT_EQ(calls.size(), 2u);
    // The offset did change, so the projection is sent again, this time bit for bit as the caller
    // gave it.
    EXPECT_TRUE(SameMatrix(calls[1].As<D3DMATRIX>(1), projection));
}

// Only a perspective matrix describes a near plane; any other projection
// would be rebuilt from a division by zero.
TEST_F(DeviceCacheTest, DepthOffsetLeavesOtherProjectionsAlone)
{
    // An orthographic matrix has 0 in _34 and 1 in _44, where a left-handed perspective one has 1
    // and 0. Like the identity, it must reach the device unchanged even with an offset set.
    D3DXMATRIX ortho;
    D3DXMatrixOrthoLH(&ortho, 10.0f, 10.0f, 1.0f, 100.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_manager->SetProjectionDepthOffset(0.25f);  // resends the identity it starts with
    m_manager->SetTransform(D3DTS_PROJECTION, &ortho);
    const auto calls = Calls("SetTransform");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(SameMatrix(calls[0].As<D3DMATRIX>(1), identity));
    EXPECT_TRUE(SameMatrix(calls[1].As<D3DMATRIX>(1), ortho));
}

// ---- Transforms set for drawing -------------------------------------------------

TEST_F(DeviceCacheTest, TransformsForDrawingReachTheDeviceOnlyWhenTheyChange)
{
    const D3DTRANSFORMSTATETYPE types[] = {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_WORLD, D3DTS_TEXTURE0,
                                           D3DTS_TEXTURE1};
    const D3DXMATRIX a = Translation(1, 2, 3);
    const D3DXMATRIX b = Translation(4, 5, 6);
    for (const D3DTRANSFORMSTATETYPE type : types)
    {
        SCOPED_TRACE(type);
        m_device->ClearRecord();
        // Of the six sets that follow, four are sent: the first a, the first b, the b given to
        // SetTransform, and the last a. The b right after SetTransform is skipped because that
        // call is remembered as well.
        m_manager->SetTransformIfChanged(type, &a);
        m_manager->SetTransformIfChanged(type, &a);
        EXPECT_EQ(m_device->Count("SetTransform"), 1u) << "the second identical set is skipped";
        m_manager->SetTransformIfChanged(type, &b);
        m_manager->SetTransform(type, &b);  // always sent, and remembered
        m_manager->SetTransformIfChanged(type, &b);
        m_manager->SetTransformIfChanged(type, &a);
        const auto calls = Calls("SetTransform");
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_TRUE(SameMatrix(calls[3].As<D3DMATRIX>(1), a));
        EXPECT_TRUE(SameMatrix(*m_manager->GetTransform(type), a));
    }
}

TEST_F(DeviceCacheTest, TransformsForDrawingAreSentAgainToANewOrResetDevice)
{
    const D3DXMATRIX world = Translation(1, 2, 3);
    m_manager->SetTransformIfChanged(D3DTS_WORLD, &world);
    // A copy, because a Direct3D 9 reset takes a writable structure and may fill in fields.
    D3DPRESENT_PARAMETERS parameters = m_device->Fake()->PresentParameters();
    ASSERT_TRUE(m_manager->ResetDevice(&parameters));
    m_manager->SetTransformIfChanged(D3DTS_WORLD, &world);
    // One send before the reset and one after it: what the device was given is forgotten on reset,
    // so the equal matrix is not skipped.
    EXPECT_EQ(m_device->Count("SetTransform"), 2u);

    const auto other = CTestDevice::CreateFake();
    m_manager->SetDevice(other.Get());
    m_manager->SetTransformIfChanged(D3DTS_WORLD, &world);
    // Goes back to the fixture's device because the other one is local to this test and the
    // manager should not stay attached to it.
    m_manager->SetDevice(m_device.Get());
    EXPECT_EQ(other->Count("SetTransform"), 1u);
}

TEST_F(DeviceCacheTest, AFailedTransformIsSentAgain)
{
    const D3DXMATRIX world = Translation(1, 2, 3);
    // Only the first call fails. The second is sent because a failed matrix is not remembered as
    // given, and the third is skipped, which makes two recorded calls, the failed one included.
    m_device->Fail("SetTransform", D3DERR_INVALIDCALL);
    m_manager->SetTransformIfChanged(D3DTS_WORLD, &world);
    m_manager->SetTransformIfChanged(D3DTS_WORLD, &world);
    m_manager->SetTransformIfChanged(D3DTS_WORLD, &world);
    EXPECT_EQ(m_device->Count("SetTransform"), 2u);
}

// The device holds the projection with the offset worked in: the caller's
// matrix again changes nothing, under the first offset or the next.
TEST_F(DeviceCacheTest, TransformsForDrawingCompareWhatTheDeviceWasGiven)
{
    const D3DXMATRIX projection = Perspective(1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    m_manager->SetProjectionDepthOffset(0.01f);
    m_manager->SetTransformIfChanged(D3DTS_PROJECTION, &projection);
    m_manager->SetTransformIfChanged(D3DTS_PROJECTION, &projection);
    m_manager->SetProjectionDepthOffset(0.02f);
    // Skipped although the device now holds a near plane of 1.02 and the caller's matrix has 1.0.
    // Comparing those two directly would find a difference on each draw and send the projection
    // again and again.
    m_manager->SetTransformIfChanged(D3DTS_PROJECTION, &projection);
    const auto calls = Calls("SetTransform");
    ASSERT_EQ(calls.size(), 3u);  // the identity the first offset resends, the projection, its resend at 0.02
    ExpectMatrixNear(calls[2].As<D3DMATRIX>(1), Perspective(1.0f, 4.0f / 3.0f, 1.02f, 100.0f), 1e-4f);
}

// The common slot does not tell which type a matrix was set for. If 261 were skipped because 260
// had just stored the same matrix, the device would never get it for 261.
TEST_F(DeviceCacheTest, TypesSharingTheCommonSlotAreAlwaysSent)
{
    const D3DXMATRIX m = Translation(1, 2, 3);
    m_manager->SetTransformIfChanged(static_cast<D3DTRANSFORMSTATETYPE>(260), &m);
    m_manager->SetTransformIfChanged(static_cast<D3DTRANSFORMSTATETYPE>(261), &m);
    m_manager->SetTransformIfChanged(static_cast<D3DTRANSFORMSTATETYPE>(260), &m);
    EXPECT_EQ(m_device->Count("SetTransform"), 3u);
}

// ---- Lights -------------------------------------------------------------------

TEST_F(DeviceCacheTest, LightEnableSkipsTheUnchangedState)
{
    EXPECT_EQ(m_manager->LightEnable(3, TRUE), S_OK);
    EXPECT_EQ(m_manager->LightEnable(3, TRUE), S_OK);
    EXPECT_EQ(m_manager->LightEnable(3, 7), S_OK);  // any non-zero value means on
    EXPECT_EQ(m_manager->GetEnabledLightCount(), 1);
    EXPECT_TRUE(m_manager->IsLightEnabled(3));
    EXPECT_FALSE(m_manager->IsLightEnabled(2));
    EXPECT_EQ(m_manager->LightEnable(2, FALSE), S_OK);
    // Of four calls only the first is sent. The value 7 must be reduced to "on" before the
    // comparison, or it would look like a change and could be counted twice; light 2 is off from
    // the start.
    EXPECT_THAT(m_device->Texts(), ElementsAre("LightEnable(3, 1)"));

    EXPECT_EQ(m_manager->LightEnable(3, FALSE), S_OK);
    EXPECT_EQ(m_manager->GetEnabledLightCount(), 0);
    EXPECT_EQ(m_device->Count("LightEnable"), 2u);
}

TEST_F(DeviceCacheTest, AFailedLightSwitchChangesNothing)
{
    // The cache follows the device here, unlike the render states, which are stored even when the
    // device refuses them. That is why the second try is sent.
    m_device->Fail("LightEnable", D3DERR_INVALIDCALL);
    EXPECT_EQ(m_manager->LightEnable(5, TRUE), D3DERR_INVALIDCALL);
    EXPECT_FALSE(m_manager->IsLightEnabled(5));
    EXPECT_EQ(m_manager->GetEnabledLightCount(), 0);
    EXPECT_EQ(m_manager->LightEnable(5, TRUE), S_OK);  // tried again, not skipped
    EXPECT_EQ(m_manager->GetEnabledLightCount(), 1);
}

TEST_F(DeviceCacheTest, SetLightKeepsWhatTheDeviceTook)
{
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Range = 10.0f;
    EXPECT_EQ(m_manager->SetLight(2, &light), S_OK);

    D3DLIGHT9 out{};
    // The result tells whether the light is on, not whether the structure was written. Callers
    // that want the data of a disabled light must not discard it on E_FAIL.
    EXPECT_EQ(m_manager->GetLight(2, &out), E_FAIL);  // disabled, yet filled
    EXPECT_EQ(std::memcmp(&out, &light, sizeof light), 0);
    m_manager->LightEnable(2, TRUE);
    EXPECT_EQ(m_manager->GetLight(2, &out), S_OK);

    D3DLIGHT9 other = light;
    other.Range = 99.0f;
    m_device->Fail("SetLight", D3DERR_INVALIDCALL);
    EXPECT_EQ(m_manager->SetLight(2, &other), D3DERR_INVALIDCALL);
    m_manager->GetLight(2, &out);
    // The device refused the light with range 99, so the cached one still has 10.
    EXPECT_FLOAT_EQ(out.Range, 10.0f);
    EXPECT_EQ(m_device->Count("SetLight"), 2u);
}

// There are eight lights, 0 to 7. Index 8 is turned down by the manager itself, so the device sees
// no call at all.
TEST_F(DeviceCacheTest, LightIndexesBeyondSevenAreRefused)
{
    D3DLIGHT9 light{};
    EXPECT_EQ(m_manager->LightEnable(8, TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_manager->SetLight(8, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_manager->GetLight(8, &light), D3DERR_INVALIDCALL);
    EXPECT_FALSE(m_manager->IsLightEnabled(8));
    EXPECT_EQ(m_manager->GetEnabledLightCount(), 0);
    EXPECT_THAT(m_device->Texts(), IsEmpty());
}

TEST_F(DeviceCacheTest, LightListIsOnlyRemembered)
{
    EXPECT_EQ(m_manager->GetLightList(), nullptr);
    // A made-up address: it works only because the manager stores the pointer and does not read
    // through it.
    auto* list = reinterpret_cast<LightList*>(0x1000);
    m_manager->SetLightList(list);
    EXPECT_EQ(m_manager->GetLightList(), list);
    EXPECT_THAT(m_device->Texts(), IsEmpty());
}

// ---- Clip plane ---------------------------------------------------------------

class ClipPlaneTest : public DeviceCacheTest
{
protected:
    void SetUp() override
    {
        // The base class attaches the device and has to run first, since the matrices and the
        // plane set below go through to it.
        DeviceCacheTest::SetUp();
        m_view = Translation(0.0f, -2.0f, 5.0f);
        m_projection = Perspective(1.2f, 1.5f, 0.5f, 200.0f);
        m_manager->SetTransform(D3DTS_VIEW, &m_view);
        m_manager->SetTransform(D3DTS_PROJECTION, &m_projection);
        m_manager->SetClipPlane(0, m_plane);
        m_device->ClearRecord();
    }

    // Binds the shader on the device and not through the manager, which therefore has to ask the
    // device whether one is set. The record is cleared so that only the manager's own calls are
    // seen.
    void BindVertexShader()
    {
        const DWORD byteCode[] = {0xFFFE0101, 0x0000FFFF};  // vs_1_1, end
        Microsoft::WRL::ComPtr<IDirect3DVertexShader9> shader;
        ASSERT_EQ(m_device->CreateVertexShader(byteCode, &shader), D3D_OK);
        m_device->SetVertexShader(shader.Get());
        m_device->ClearRecord();
    }

    std::vector<float> PlaneSent(std::size_t call) const
    {
        // at() throws when fewer calls were recorded, so a missing call fails the test instead of
        // reading past the end.
        return Calls("SetClipPlane").at(call).As<std::vector<float>>(1);
    }

    // A plane is positive where a*x + b*y + c*z + d > 0, so the side above y = 1 is kept: y = 2
    // gives 2 - 1 = 1.
    const float m_plane[4] = {0.0f, 1.0f, 0.0f, -1.0f};  // y = 1
    D3DXMATRIX m_view;
    D3DXMATRIX m_projection;
};

TEST_F(ClipPlaneTest, SetClipPlaneStoresTheWorldPlaneForAnyIndex)
{
    const float plane[4] = {1.0f, 0.0f, 0.0f, 3.0f};
    // One world plane is stored whatever the index, so setting plane 2 replaces the plane stored
    // for index 0.
    m_manager->SetClipPlane(2, plane);
    EXPECT_THAT(m_device->Texts(), ElementsAre("SetClipPlane(2, {1, 0, 0, 3})"));
    EXPECT_THAT(std::vector<float>(m_manager->GetWorldClipPlane(), m_manager->GetWorldClipPlane() + 4),
                ElementsAre(1.0f, 0.0f, 0.0f, 3.0f));
}

TEST_F(ClipPlaneTest, DisabledClipPlaneCostsNothing)
{
    // Clipping is off from the start. Not even the vertex shader is asked for, so the calls can
    // stay in the drawing path at no cost.
    EXPECT_FALSE(m_manager->UpdateClipPlane());
    m_manager->ApplyClipSpacePlane();
    m_manager->ApplyWorldClipPlane();
    EXPECT_THAT(m_device->Texts(), IsEmpty());
    EXPECT_FALSE(m_manager->IsClipPlaneEnabled());
}

TEST_F(ClipPlaneTest, WithoutVertexShaderTheWorldPlaneIsUsed)
{
    m_manager->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    EXPECT_TRUE(m_manager->IsClipPlaneEnabled());
    m_device->ClearRecord();
    // False does not mean failure. It says that the plane did not switch to clip-space form,
    // although the world plane was sent.
    EXPECT_FALSE(m_manager->UpdateClipPlane());
    EXPECT_THAT(m_device->Texts("SetClipPlane"), ElementsAre("SetClipPlane(0, {0, 1, 0, -1})"));
    EXPECT_EQ(m_device->Count("GetVertexShader"), 1u);
}

// A point of the world plane lies on the clip-space plane after view and
// projection, and the switch from world to clip-space form is reported once.
TEST_F(ClipPlaneTest, WithVertexShaderTheClipSpacePlaneIsUsed)
{
    BindVertexShader();
    m_manager->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    // Both calls send the plane, but only the first returns true, because it changes the form from
    // world to clip space.
    EXPECT_TRUE(m_manager->UpdateClipPlane());
    EXPECT_FALSE(m_manager->UpdateClipPlane());
    ASSERT_EQ(m_device->Count("SetClipPlane"), 2u);
    const std::vector<float> plane = PlaneSent(0);
    EXPECT_EQ(plane, PlaneSent(1));

    // D3DX multiplies row vectors from the left, so view comes before projection.
    D3DXMATRIX viewProjection = m_view * m_projection;
    for (const D3DXVECTOR3 point : {D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(3, 1, -7), D3DXVECTOR3(-2, 1, 40)})
    {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        // The plane is applied to all four components before the division by w. The three points
        // have y = 1 and lie on the world plane, so the sum has to be about 0.
        const float side = plane[0] * clip.x + plane[1] * clip.y + plane[2] * clip.z + plane[3] * clip.w;
        EXPECT_NEAR(side, 0.0f, 1e-4f);
    }
    D3DXVECTOR4 above;
    const D3DXVECTOR3 abovePoint(0, 2, 0);
    D3DXVec3Transform(&above, &abovePoint, &viewProjection);
    // Points on the plane alone would also pass with the plane reversed; a point above it proves
    // that the kept side is still the positive one.
    EXPECT_GT(plane[0] * above.x + plane[1] * above.y + plane[2] * above.z + plane[3] * above.w, 0.0f);

    // Back to the world form and over to clip space again: reported again.
    m_manager->ApplyWorldClipPlane();
    EXPECT_TRUE(m_manager->UpdateClipPlane());
}

TEST_F(ClipPlaneTest, ClipSpacePlaneIsRecomputedOnlyAfterAChange)
{
    EXPECT_TRUE(m_manager->UpdateClipSpacePlane());
    EXPECT_FALSE(m_manager->UpdateClipSpacePlane());
    const D3DXMATRIX view = Translation(1, 1, 1);
    m_manager->SetTransform(D3DTS_VIEW, &view);
    EXPECT_TRUE(m_manager->UpdateClipSpacePlane());
    EXPECT_FALSE(m_manager->UpdateClipSpacePlane());
    // The same matrix as before still counts as a change, because SetTransform does not compare.
    m_manager->SetTransform(D3DTS_PROJECTION, &m_projection);
    EXPECT_TRUE(m_manager->UpdateClipSpacePlane());
    // The plane is given in world space, so the world matrix has no part in it and must not cause
    // a new computation.
    m_manager->SetTransform(D3DTS_WORLD, &view);
    EXPECT_FALSE(m_manager->UpdateClipSpacePlane());
    m_manager->SetClipPlane(0, m_plane);
    EXPECT_TRUE(m_manager->UpdateClipSpacePlane());
}

TEST_F(ClipPlaneTest, ApplyGivesPlaneZeroInTheAskedForm)
{
    // Two planes are enabled, but both functions send plane 0 only, first in clip-space and then
    // in world form.
    m_manager->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0 | D3DCLIPPLANE1);
    m_manager->ApplyClipSpacePlane();
    m_manager->ApplyWorldClipPlane();
    ASSERT_EQ(m_device->Count("SetClipPlane"), 2u);
    EXPECT_EQ(std::vector<float>(m_manager->GetClipSpacePlane(), m_manager->GetClipSpacePlane() + 4), PlaneSent(0));
    EXPECT_THAT(PlaneSent(1), ElementsAre(0.0f, 1.0f, 0.0f, -1.0f));
    for (const auto& call : Calls("SetClipPlane"))
        EXPECT_EQ(call.U(0), 0u);
}

TEST_F(DeviceCacheTest, DeviceCapsAreOneRefilledRecord)
{
    const D3DCAPS9* caps = m_manager->GetDeviceCaps();
    EXPECT_EQ(caps->MaxActiveLights, m_device->Fake()->Caps().MaxActiveLights);
    m_device->Fake()->Caps().MaxActiveLights = 3;
    CRenderStateManager other;
    other.SetDevice(m_device.Get());
    // The two managers return the same pointer. A caller that keeps it holds no snapshot: the
    // light limit changes to 3 under the first manager's pointer once the second one has asked the
    // device.
    EXPECT_EQ(other.GetDeviceCaps(), caps);
    EXPECT_EQ(caps->MaxActiveLights, 3u);
    EXPECT_EQ(m_device->Count("GetDeviceCaps"), 2u);
    other.SetDevice(nullptr);
}
}  // namespace
