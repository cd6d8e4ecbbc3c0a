// Lights and the device light list, and cameras: pack conversion, slots, view
// and projection, frustum planes.
#include "../PackBuilders.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/Light.h"
#include "Scene/Culling/FrustumPlanes.h"
#include "Devices/TestDevice.h"
#include "Utils/Timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace PackBuilders;
using TestSupport::CTestDevice;
using testing::ElementsAre;

namespace
{
// The process-wide state manager over a recording fake device.
class DeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnableFixedStepTime();
        manager->SetDevice(device.Get());
        // Whatever calls SetDevice has made are dropped, so call counts in a test start from zero.
        device->ClearRecord();
    }
    // The manager is a singleton that outlives the fixture, so it has to let go of the fake device
    // before the fixture's reference to it ends.
    void TearDown() override { manager->SetDevice(nullptr); }

    Microsoft::WRL::ComPtr<CTestDevice> device = CTestDevice::CreateFake();
    CRenderStateManager* manager = CRenderStateManager::Instance();
};

// ---------------------------------------------------------------- lights

struct LightTypeCase
{
    ScenePack::Light::Type type;
    D3DLIGHTTYPE expected;
    // `range` and `theta` are the values expected after conversion. Each case is fed the same
    // input, a range of 50 and a theta of 0.5.
    float range;
    float theta;
};

class LightTypeTest : public testing::TestWithParam<LightTypeCase>
{
};

TEST_P(LightTypeTest, PackTypesMapToDirect3DTypes)
{
    ScenePack::Light message = PointLight("lamp", 50.0f);
    message.set_type(GetParam().type);
    message.set_theta(0.5f);
    message.set_falloff(1.0f);
    Light light(message);
    EXPECT_EQ(light.GetD3DLight().Type, GetParam().expected);
    EXPECT_EQ(light.GetD3DLight().Range, GetParam().range);
    EXPECT_EQ(light.GetShaderRange(), GetParam().range);
    EXPECT_EQ(light.GetD3DLight().Theta, GetParam().theta);
    // A light built from a pack starts switched off and takes part only after Enable.
    EXPECT_FALSE(light.IsEnabled());
    EXPECT_EQ(light.GetType(), ObjectTypeLight);
}

// Only the spot light keeps its theta, and the directional light loses its range.
INSTANTIATE_TEST_SUITE_P(Cases, LightTypeTest,
                         testing::Values(LightTypeCase{ScenePack::Light::POINT, D3DLIGHT_POINT, 50.0f, 0.0f},
                                         LightTypeCase{ScenePack::Light::SPOT, D3DLIGHT_SPOT, 50.0f, 0.5f},
                                         LightTypeCase{ScenePack::Light::DIRECTIONAL, D3DLIGHT_DIRECTIONAL, 0.0f,
                                                       0.0f}));

TEST(Light, ExcludedNamesMatchExactly)
{
    ScenePack::Light message = PointLight("lamp");
    message.add_excludedobject("hand");
    Light light(message);
    EXPECT_TRUE(light.IsExcluded("hand"));
    EXPECT_FALSE(light.IsExcluded("Hand"));
}

TEST(Light, FollowsItsParentOnlyWhileEnabled)
{
    Object root("root"), arm("arm");
    Light light(PointLight("lamp"));
    root.AddChild(&arm);
    arm.AddChild(&light);
    arm.SetLocalPosition(4, 0, 0);
    root.UpdateHierarchy();
    // A disabled light takes no position from the hierarchy update into its D3DLIGHT9: x stays 0
    // although the arm stands at 4.
    EXPECT_EQ(light.GetD3DLight().Position.x, 0.0f);
    light.Enable();
    // After Enable another hierarchy update has to run to bring the arm's position into the D3D
    // light.
    root.UpdateHierarchy();
    EXPECT_EQ(light.GetD3DLight().Position.x, 4.0f);
    EXPECT_EQ(light.GetD3DLight().Direction.z, -1.0f);  // along the negative local z axis
}

class LightListTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Ten enabled lights are two more than the eight device slots, so an Apply of the full
        // list leaves some without a slot.
        for (int i = 0; i < 10; ++i)
        {
            lights.push_back(std::make_unique<Light>(PointLight("lamp" + std::to_string(i))));
            lights.back()->Enable();
            list.AddLight(lights.back().get());
        }
    }
    void TearDown() override
    {
        // Leave the shared manager's records as a fresh device has them.
        for (DWORD slot = 0; slot < 8; ++slot)
            manager->LightEnable(slot, FALSE);
        // The base TearDown takes the device away from the manager, so it must come after the
        // loop, whose calls still need that device.
        DeviceTest::TearDown();
    }

    std::vector<std::unique_ptr<Light>> lights;
    // Declared after `lights` and so destroyed before them, because the list is filled with raw
    // pointers to lights that the vector owns.
    LightList list;
};

TEST_F(LightListTest, TheFirstEightEnabledLightsTakeTheSlotsInListOrder)
{
    list.Apply();
    ASSERT_EQ(list.GetActiveCount(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(list.GetActiveLights()[i], lights[i].get());
        EXPECT_EQ(lights[i]->GetDeviceSlot(), i);
    }
    EXPECT_EQ(manager->GetEnabledLightCount(), 8);
    EXPECT_EQ(manager->GetLightList(), &list);
    // One SetLight call per slot: lights 8 and 9 send nothing to the device.
    EXPECT_EQ(device->Count("SetLight"), 8u);
}

TEST_F(LightListTest, ADisabledLightGivesItsSlotToTheNextOne)
{
    list.Apply();
    lights[3]->Disable();
    device->ClearRecord();
    list.Apply();
    // After the second Apply, lights 0 to 2 keep their slots and lights 4 to 8 move to slots 3 to
    // 7. Lights 3 and 4 now report the same number, so a slot number alone does not show that a
    // light is active.
    EXPECT_EQ(lights[3]->GetDeviceSlot(), 3);  // keeps its old number
    EXPECT_EQ(lights[4]->GetDeviceSlot(), 3);
    EXPECT_EQ(lights[8]->GetDeviceSlot(), 7);
    EXPECT_EQ(list.GetActiveCount(), 8u);
    // Renumbering also reaches the lights that Apply leaves alone: a disabled one gets -1, and
    // enabled ones count on past the eight device slots. Light 9 is the ninth enabled light and
    // gets 8.
    list.RenumberSlots();
    EXPECT_EQ(lights[3]->GetDeviceSlot(), -1);
    EXPECT_EQ(lights[9]->GetDeviceSlot(), 8);
}

TEST_F(LightListTest, AFailedSetLightKeepsTheCachedCopy)
{
    // From here on the fake device answers SetLight with E_FAIL. The new colour must then stay out
    // of the manager's cache, or the cache would claim a state the device never took.
    device->Fail("SetLight", E_FAIL);
    lights[0]->SetDiffuse(0.25f, 0.5f, 0.75f);
    list.Apply();
    D3DLIGHT9 cached{};
    manager->GetLight(0, &cached);
    EXPECT_NE(cached.Diffuse.r, 0.25f);
}

TEST_F(LightListTest, SwitchingForOneObjectOnlyTouchesActiveSlots)
{
    list.Apply();
    device->ClearRecord();
    // The light acts on the slot that Apply gave it, here 2, which is why the recorded call names
    // slot 2.
    lights[2]->SetDeviceLightEnabled(false);
    lights[2]->SetDeviceLightEnabled(false);  // already off: no second call
    EXPECT_THAT(device->Texts("LightEnable"), ElementsAre("LightEnable(2, 0)"));
    EXPECT_FALSE(manager->IsLightEnabled(2));
    lights[2]->SetDeviceLightEnabled(true);
    EXPECT_TRUE(manager->IsLightEnabled(2));
}

TEST_F(LightListTest, ShaderLightingReadsTheAppliedLightsUntilTheListGoes)
{
    // Switched off before Apply, so lights 0 and 2 take slots 0 and 1. Shader light 1 below is
    // therefore lights[2].
    lights[1]->Disable();
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 3.0f, 4.0f, 5.0f);
    lights[2]->UpdateWorldMatrix(place);
    lights[2]->SetShaderRange(42.0f);
    lights[2]->SetShaderAttenuationSmooth(0.5f);
    {
        // The inner block ends this list's life before the test does, so the checks after it see
        // what the manager holds once an applied list is destroyed. The fixture's own `list` is
        // not applied in this test.
        LightList applied;
        applied.AddLight(lights[0].get());
        applied.AddLight(lights[1].get());
        applied.AddLight(lights[2].get());
        applied.Apply();
        // A null pointer must end the test here, since the next line dereferences it.
        ASSERT_EQ(manager->GetActiveLights(), &applied);
        const CActiveLights& active = *manager->GetActiveLights();
        ASSERT_EQ(active.GetActiveLightCount(), 2u) << "the disabled light has no slot";
        const ShaderLight second = active.GetActiveShaderLight(1);
        EXPECT_EQ(second.worldPosition, D3DXVECTOR4(3.0f, 4.0f, 5.0f, 1.0f));
        EXPECT_EQ(second.light.Position.x, 3.0f);
        EXPECT_EQ(second.range, 42.0f);
        EXPECT_EQ(second.attenuationSmooth, 0.5f);
        EXPECT_EQ(active.GetActiveShaderLight(5).range, 0.0f) << "beyond the count: an empty light";
    }
    EXPECT_EQ(manager->GetActiveLights(), nullptr) << "a list that went is no longer read";
    EXPECT_EQ(manager->GetLightList(), nullptr);
}

// ---------------------------------------------------------------- cameras

ScenePack::Camera PackCamera(const D3DXMATRIX& projection)
{
    ScenePack::Camera camera;
    *camera.mutable_object() = Properties("cam");
    // The message gets node properties and a projection matrix but no separate near, far or field
    // of view, so the camera has to work these back out of the matrix.
    SetMatrix(camera.mutable_projectionmatrix(), projection);
    return camera;
}

TEST(Camera, RecoversAPerspectiveViewVolumeFromThePack)
{
    D3DXMATRIX p;
    // Here _33 is 1000 / 990 = 1.0101 and _43 is -10.101, so the near distance is -_43 / _33 = 10.
    // The far distance rests on the small difference _33 - 1 = 0.0101, which magnifies rounding;
    // its tolerance is wider accordingly.
    D3DXMatrixPerspectiveFovLH(&p, 0.8f, 16.0f / 9.0f, 10.0f, 1000.0f);
    Camera camera(PackCamera(p));
    EXPECT_FALSE(camera.IsOrthographic());
    EXPECT_NEAR(camera.GetNearPlane(), 10.0f, 1e-3);
    EXPECT_NEAR(camera.GetFarPlane(), 1000.0f, 0.1f);
    EXPECT_NEAR(camera.GetAspectRatio(), 16.0f / 9.0f, 1e-5);
    EXPECT_NEAR(camera.GetFieldOfView(), 0.8f, 1e-5);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(camera.GetProjectionMatrix())[i], static_cast<const float*>(p)[i],
                    1e-3)
            << i;
}

TEST(Camera, RecoversAnOrthographicViewVolumeFromThePack)
{
    D3DXMATRIX p;
    // The width is 2 / _11, with _11 = 2 / 40 = 0.05. An orthographic matrix has _34 = 0 and _44 =
    // 1, a perspective one from D3DX the reverse, so the two kinds can be told apart.
    D3DXMatrixOrthoLH(&p, 40.0f, 30.0f, 5.0f, 500.0f);
    Camera camera(PackCamera(p));
    EXPECT_TRUE(camera.IsOrthographic());
    EXPECT_NEAR(camera.GetOrthoWidth(), 40.0f, 1e-4);
    EXPECT_NEAR(camera.GetOrthoHeight(), 30.0f, 1e-4);
    EXPECT_NEAR(camera.GetNearPlane(), 5.0f, 1e-3);
    EXPECT_NEAR(camera.GetFarPlane(), 500.0f, 0.05f);
}

TEST(Camera, AProjectionShortOfValuesStaysFinite)
{
    ScenePack::Camera message = PackCamera(Translation(0, 0, 0));
    // With no values to read, an aspect ratio taken as _22 / _11 would be 0 / 0. Neither it nor
    // the rebuilt projection may end up as NaN or infinity.
    message.mutable_projectionmatrix()->clear_values();
    Camera camera(message);
    EXPECT_TRUE(std::isfinite(camera.GetAspectRatio()));
    EXPECT_TRUE(std::isfinite(camera.GetProjectionMatrix()._11));
}

struct RuleCase
{
    float aspect;
    // True where the rule has to narrow the vertical field of view, which is the case for the
    // screen wider than 4:3.
    bool narrower;
};

class Horizontal43Test : public testing::TestWithParam<RuleCase>
{
};

TEST_P(Horizontal43Test, KeepsTheFourToThreeHorizontalExtent)
{
    Camera plain("plain"), ruled("ruled");
    plain.SetAspectRatio(GetParam().aspect);
    ruled.SetAspectRatio(GetParam().aspect);
    ruled.SetHorizontal43Rule(true);
    const float plainScale = plain.GetProjectionMatrix()._22;  // 1 / tan(fov / 2)
    // _22 is _11 times the aspect ratio, and the rule holds _11 at its 4:3 value. At 16:9 the
    // ruled _22 is thus (16/9) / (4/3) = 4/3 of the plain one; at 4:3 the two agree.
    const float ruledScale = ruled.GetProjectionMatrix()._22;
    if (GetParam().narrower)
        EXPECT_GT(ruledScale, plainScale + 1e-3f);  // smaller vertical field of view
    else
        EXPECT_NEAR(ruledScale, plainScale, 1e-5);
    // Either way the horizontal scale is that of a 4:3 screen.
    EXPECT_NEAR(ruled.GetProjectionMatrix()._11, 1.0f / (std::tan(0.5f * Camera::kDefaultFieldOfView) * 4.0f / 3.0f),
                1e-4);
}

INSTANTIATE_TEST_SUITE_P(Cases, Horizontal43Test,
                         testing::Values(RuleCase{1.3333334f, false}, RuleCase{16.0f / 9.0f, true}));

TEST(Camera, FieldOfViewBlendEasesToItsTarget)
{
    // This test has no fixture, so it must take control of the clock itself before it sets a time.
    EnableFixedStepTime();
    GetGlobalTimer()->SetTime(10.0f);
    Camera camera("cam");
    camera.SetFieldOfView(1.0f);
    camera.BlendFieldOfView(2.0f, 2.0f);
    // Starting a blend does not change the value by itself; it moves when UpdateView runs. One
    // second into the two, it is half way: 1 + 0.5 * (2 - 1) = 1.5.
    EXPECT_EQ(camera.GetFieldOfView(), 1.0f);
    GetGlobalTimer()->SetTime(11.0f);
    camera.UpdateView();
    EXPECT_NEAR(camera.GetFieldOfView(), 1.5f, 1e-5);
    GetGlobalTimer()->SetTime(12.0f);
    camera.UpdateView();
    EXPECT_EQ(camera.GetFieldOfView(), 2.0f);
    // A blend time of 0 sets the target at once, with no UpdateView in between.
    camera.BlendFieldOfView(0.5f, 0.0f);
    EXPECT_EQ(camera.GetFieldOfView(), 0.5f);
}

TEST(Camera, ATargetNodeWinsOverATargetPoint)
{
    Object root("root"), target("target");
    Camera camera("cam");
    root.AddChild(&camera);
    root.AddChild(&target);
    target.SetLocalPosition(0, 10, 0);
    camera.SetTargetPoint(D3DXVECTOR3(10, 0, 0));
    root.UpdateHierarchy();
    EXPECT_NEAR(camera.GetViewDirection().x, 1.0f, 1e-5);
    // The target point is still set, yet the node at (0, 10, 0) decides the direction, and it does
    // so without another update.
    camera.SetTarget(&target);
    EXPECT_NEAR(camera.GetViewDirection().y, 1.0f, 1e-5);
    // This drops the target point as well as the node; otherwise the view would turn back along x.
    camera.ClearTarget();
    EXPECT_NEAR(camera.GetViewDirection().z, -1.0f, 1e-5);  // back to its own negative z axis
}

TEST(Camera, HeightLockHoldsTheCapturedHeight)
{
    Object root("root");
    Camera camera("cam");
    root.AddChild(&camera);
    camera.SetLocalPosition(0, 0, 5);
    root.UpdateHierarchy();
    camera.EnableHeightLock();
    camera.UpdateView();
    camera.SetLocalPosition(0, 0, 9);
    // The hierarchy update comes first and UpdateView second: the lock has to act on the world
    // matrix after the new local height of 9 has reached it.
    root.UpdateHierarchy();
    camera.UpdateView();
    EXPECT_EQ(camera.GetWorldMatrix()._43, 5.0f);
    // At this call the world matrix still reads 5. The hierarchy update that follows brings back
    // the local 9, and that is the height the new lock holds.
    camera.EnableHeightLock();  // captures anew
    root.UpdateHierarchy();
    camera.UpdateView();
    EXPECT_EQ(camera.GetWorldMatrix()._43, 9.0f);
}

TEST(Camera, SwapYZExchangesPositionsBothWays)
{
    Object root("root");
    Camera camera("cam");
    root.AddChild(&camera);
    camera.SetSwapYZ(true);
    camera.SetPosition(D3DXVECTOR3(1, 2, 3));
    // Only y and z trade places: (1, 2, 3) is stored as (1, 3, 2), and GetPosition swaps it back.
    EXPECT_EQ(camera.GetLocalMatrix()._42, 3.0f);
    EXPECT_EQ(camera.GetLocalMatrix()._43, 2.0f);
    root.UpdateHierarchy();
    const D3DXVECTOR3 position = *camera.GetPosition();
    EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
}

class CameraApplyTest : public DeviceTest
{
};

TEST_F(CameraApplyTest, ApplyPublishesTheCameraItsTransformsAndPlanes)
{
    auto camera = std::make_unique<Camera>("cam");
    camera->SetLocalPosition(0, 0, 100);
    Object root("root");
    root.AddChild(camera.get());
    root.UpdateHierarchy();
    camera->Apply();
    EXPECT_EQ(Camera::GetCurrent(), camera.get());
    const std::vector<std::string> transforms = device->Texts("SetTransform");
    ASSERT_EQ(transforms.size(), 2u);
    // rfind with position 0 matches only at the start of the text, so this checks the transform
    // state, 2 for D3DTS_VIEW and 3 for D3DTS_PROJECTION, and ignores the matrix after it.
    EXPECT_EQ(transforms[0].rfind("SetTransform(2,", 0), 0u);  // view, then projection
    EXPECT_EQ(transforms[1].rfind("SetTransform(3,", 0), 0u);
    // The camera looks down from z = 100: a point 50 below it is inside, one
    // behind it is not, and the near plane is the plane at the near distance.
    const D3DXPLANE* planes = Camera::GetFrustumPlanes();
    auto inside = [&](const D3DXVECTOR3& p) {
        for (int i = 0; i < 6; ++i)
        {
            // The plane normals point into the view volume, so one negative value puts a point
            // outside. A point exactly on a plane counts as inside.
            if (PlaneValue(planes[i], p) < 0.0f)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(inside(D3DXVECTOR3(0, 0, 50)));
    EXPECT_FALSE(inside(D3DXVECTOR3(0, 0, 150)));
    // The camera at z = 100 looks down with a near distance of 10, so the near plane, entry 4 of
    // the array, lies at 100 - 10 = 90.
    const D3DXVECTOR3 onNearPlane(0, 0, 90);
    EXPECT_NEAR(PlaneValue(planes[4], onNearPlane), 0.0f, 1e-4);
    camera.reset();
    EXPECT_EQ(Camera::GetCurrent(), nullptr);  // never left pointing at a deleted camera
}
}  // namespace
