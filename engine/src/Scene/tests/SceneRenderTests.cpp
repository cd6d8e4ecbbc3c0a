// The per-frame render pass on a real device: what it publishes, applies
// and culls, and that a scene never drawn from a camera draws nothing.
#include "Devices/ManagedRealDevice.h"
#include "Effects/Materials/MaterialEffect.h"
#include "PackFixtures.h"
#include "Scene/Culling/OctreeManager.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>

using PackFixtures::BoxObject;

namespace
{
class SceneRenderTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    void SetUp() override
    {
        CManagedRealDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before the device is used. The scene pointer then stays null.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_scene = std::make_unique<Scene>(Device());
    }
    void TearDown() override
    {
        // The scene goes first, while the device it was built on is still there.
        m_scene.reset();
        CManagedRealDeviceTest::TearDown();
    }

    GeomObject* AddBox(const std::string& name, D3DXVECTOR3 lo, D3DXVECTOR3 hi)
    {
        auto* object = new GeomObject(BoxObject(name, lo, hi), m_scene.get());
        m_scene->AddObject(object);
        return object;
    }
    Camera* AddCamera(const std::string& name, D3DXVECTOR3 eye, D3DXVECTOR3 target)
    {
        auto* camera = new Camera(PackFixtures::CameraAt(name, eye, target));
        m_scene->AddObject(camera);
        return camera;
    }
    // A failed ASSERT leaves only this helper, and the calling test runs on with its own checks.
    void RenderFrame()
    {
        ASSERT_EQ(Device()->BeginScene(), D3D_OK);
        m_scene->Render();
        ASSERT_EQ(Device()->EndScene(), D3D_OK);
    }

    std::unique_ptr<Scene> m_scene;
};
}

TEST_F(SceneRenderTest, WithoutAnyCameraNothingIsDrawn)
{
    // The box gives the scene something to draw, so an unchanged count comes from the missing
    // camera and not from an empty scene.
    AddBox("Box", {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(Camera::GetCurrent(), nullptr);
    // The draw call counter is static and not tied to this scene, so the test compares against its
    // value before the frame.
    const UINT before = Mesh::GetDrawCallCount();
    RenderFrame();
    EXPECT_EQ(Mesh::GetDrawCallCount(), before);
}

TEST_F(SceneRenderTest, PublishesAndAppliesTheCurrentCamera)
{
    AddBox("Box", {-1, -1, -1}, {1, 1, 1});
    Camera* camera = AddCamera("Eye", {0, -10, 0}, {0, 0, 0});
    m_scene->SetCurrentCamera(camera);
    RenderFrame();
    EXPECT_EQ(Camera::GetCurrent(), camera);
    EXPECT_EQ(CurrentCameraPointers::Instance().billboard, camera);
    EXPECT_EQ(CurrentCameraPointers::Instance().noiseModifier, camera);
    ASSERT_NE(GetPublishedCurrentCamera(), nullptr);
    EXPECT_EQ(GetPublishedCurrentCamera()->GetPublishedPosition(), D3DXVECTOR3(0, -10, 0));
    ASSERT_NE(GetPublishedAppliedCamera(), nullptr);
    const D3DXMATRIX view = GetPublishedAppliedCamera()->GetPublishedView();
    // The comparison is bit for bit: the published view must equal the camera's matrix without any
    // tolerance.
    EXPECT_EQ(0, std::memcmp(&view, &camera->GetViewMatrix(), sizeof(view)));
    // The device holds the camera's view; the frustum planes are its planes.
    D3DXMATRIX deviceView;
    ASSERT_EQ(Device()->GetTransform(D3DTS_VIEW, &deviceView), D3D_OK);
    EXPECT_EQ(0, std::memcmp(&deviceView, &camera->GetViewMatrix(), sizeof(view)));
    // A positive plane value means the inner side. The eye stands at y = -10 and looks towards +y,
    // so the origin lies in front of the near plane and y = -20 lies behind it.
    EXPECT_GT(PlaneValue(CurrentFrustumPlanes[FrustumNear], D3DXVECTOR3(0, 0, 0)), 0.0f);
    EXPECT_LT(PlaneValue(CurrentFrustumPlanes[FrustumNear], D3DXVECTOR3(0, -20, 0)), 0.0f);
}

TEST_F(SceneRenderTest, WithoutACurrentCameraTheDeviceKeepsItsView)
{
    AddBox("Box", {-1, -1, -1}, {1, 1, 1});
    Camera* camera = AddCamera("Eye", {0, -10, 0}, {0, 0, 0});
    m_scene->SetCurrentCamera(camera);
    // This first frame applies the camera, which later serves as the one applied last.
    RenderFrame();
    m_scene->SetCurrentCamera(nullptr);
    D3DXMATRIX moved;
    // The translation is a marker unlike the camera's view; if the next frame set the view
    // transform, the comparison below would fail.
    D3DXMatrixTranslation(&moved, 5, 6, 7);
    ASSERT_EQ(Device()->SetTransform(D3DTS_VIEW, &moved), D3D_OK);
    // The camera is no longer current, but its move still counts: from y = -4 to the box centre at
    // the origin gives a sort key of 4, where the old position would give 10.
    camera->SetPosition(D3DXVECTOR3(0, -4, 0));
    RenderFrame();
    D3DXMATRIX deviceView;
    ASSERT_EQ(Device()->GetTransform(D3DTS_VIEW, &deviceView), D3D_OK);
    EXPECT_EQ(0, std::memcmp(&deviceView, &moved, sizeof(moved)));
    // The parts are still measured from the camera applied last.
    ASSERT_EQ(m_scene->GetRenderQueue().GetParts().size(), 1u);
    EXPECT_NEAR(m_scene->GetRenderQueue().GetParts()[0]->GetSortKey(), 4.0f, 1e-4f);
}

TEST_F(SceneRenderTest, MaterialsNameTheObjectBeingDrawnInTheirErrorLines)
{
    AddBox("NamedBox", {-1, -1, -1}, {1, 1, 1});
    m_scene->SetCurrentCamera(AddCamera("Eye", {0, -10, 0}, {0, 0, 0}));
    RenderFrame();
    // The name stays set after the frame, and with one object in the scene it can only be that
    // box.
    EXPECT_EQ(MaterialEffect::CurrentObjectName(), "NamedBox");
}

TEST_F(SceneRenderTest, TheOctreeMarksEachFrameFromTheCamerasPlanes)
{
    // Each box sits wholly inside one node of the second level.
    GeomObject* ahead = AddBox("Ahead", {0.6f, -1, 0.6f}, {0.9f, 1, 0.9f});
    // The eye at y = -10 looks towards +y, so this box around y = -30 lies at its back.
    GeomObject* behind = AddBox("Behind", {-0.9f, -31, -0.9f}, {-0.6f, -29, -0.6f});
    Camera* camera = AddCamera("Eye", {0, -10, 0}, {0, 0, 0});
    m_scene->SetCurrentCamera(camera);
    // No frame has run yet, so the hierarchy is updated by hand before the octree is built over
    // the objects.
    m_scene->GetRoot()->UpdateHierarchy();
    m_scene->BuildOctree(OctreeNode::SplitOctants, 2);
    RenderFrame();
    EXPECT_FALSE(ahead->IsCulled());
    EXPECT_TRUE(behind->IsCulled());
    // Turned round, the camera sees the other one.
    Camera* back = AddCamera("Back", {0, -10, 0}, {0, -30, 0});
    // Only the camera changes and the octree is not rebuilt, so the swapped flags show that
    // marking is redone in each of the two frames.
    m_scene->SetCurrentCamera(back);
    RenderFrame();
    EXPECT_TRUE(ahead->IsCulled());
    EXPECT_FALSE(behind->IsCulled());
}

TEST_F(SceneRenderTest, LightsTakeTheDeviceSlotsEachFrame)
{
    auto* first = new Light(PackFixtures::PointLight("L1"));
    auto* second = new Light(PackFixtures::PointLight("L2"));
    m_scene->AddObject(first);
    m_scene->AddObject(second);
    m_scene->SetCurrentCamera(AddCamera("Eye", {0, -10, 0}, {0, 0, 0}));
    // Both lights were enabled when added, in slots 0 and 1. With the first one off, the frame
    // moves the second up to slot 0, leaving no gap.
    first->Disable();
    RenderFrame();
    EXPECT_EQ(second->GetDeviceSlot(), 0);
    BOOL on = FALSE;
    // The device itself is asked, so the test covers more than the light's own record of its slot.
    ASSERT_EQ(Device()->GetLightEnable(0, &on), D3D_OK);
    EXPECT_TRUE(on);
    EXPECT_EQ(m_scene->GetLightList()->GetActiveCount(), 1u);
}
