// Occluder quads, the volumes they cast each frame, and the box test.
#include "../PackFixtures.h"
#include "Scene/Culling/OccluderManager.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <array>

using PackFixtures::BoxObject;

namespace
{
std::array<D3DXVECTOR3, 8> BoxCorners(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    return {{{lo.x, lo.y, lo.z},
             {hi.x, hi.y, hi.z},
             {lo.x, lo.y, hi.z},
             {lo.x, hi.y, hi.z},
             {hi.x, lo.y, hi.z},
             {hi.x, lo.y, lo.z},
             {hi.x, hi.y, lo.z},
             {lo.x, hi.y, lo.z}}};
}

// A wall of 10 x 10 standing in the world plane y = 0: a flat quad in its
// own xy plane, turned up by a quarter turn about x.
class OccluderTest : public ::testing::Test
{
protected:
    OccluderTest() : m_scene(nullptr)
    {
        // Exactly, so that the wall's plane is exactly y = 0.
        const D3DXMATRIX standUp(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
        m_wall = new GeomObject(BoxObject("WallOccluder", {-5, -5, 0}, {5, 5, 0}, "Scene Root", standUp), &m_scene);
        m_scene.AddObject(m_wall);
    }
    ~OccluderTest() override { CurrentFrustumPlanes = {}; }

    // Puts a camera at eye looking at target and runs the frame's steps.
    void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        m_camera = std::make_unique<Camera>(PackFixtures::CameraAt("Eye", eye, target));
        m_scene.GetRoot()->AddChild(m_camera.get());
        m_scene.GetRoot()->UpdateHierarchy();
        m_scene.GetRoot()->RemoveChild(m_camera.get());
        m_camera->Apply();
        Occluders().Update(m_camera.get());
    }
    bool Hidden(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
    {
        const auto corners = BoxCorners(lo, hi);
        return Occluders().IsBoxOccluded(corners.data(), corners.size());
    }
    COccluderManager& Occluders() { return *m_scene.GetOccluderManager(); }

    Scene m_scene;
    GeomObject* m_wall;
    std::unique_ptr<Camera> m_camera;
};
}

TEST_F(OccluderTest, TheSceneMakesOccludersOfNamesWithOccluder)
{
    EXPECT_EQ(Occluders().GetOccluders().size(), 1u);
    EXPECT_TRUE(Occluders().IsEnabled());
    EXPECT_FALSE(m_wall->IsVisible());
    EXPECT_FALSE(m_wall->IsOccluderTestEnabled());
    EXPECT_EQ(m_scene.FindGeomObject("WallOccluder"), m_wall);
    // Queued like any geometry, but it draws nothing.
    EXPECT_EQ(m_scene.GetRenderQueue().GetParts().size(), 1u);
    const struct
    {
        const char* name;
        bool occluder;
    } names[] = {{"Occluder", true}, {"BigOccluder01", true}, {"occluder", false}, {"OccluderX", true},
                 {"Occlude", false}};
    for (const auto& n : names)
    {
        const size_t before = Occluders().GetOccluders().size();
        auto* object = new GeomObject(BoxObject(n.name, {0, 0, 0}, {1, 1, 0}), &m_scene);
        m_scene.AddObject(object);
        EXPECT_EQ(Occluders().GetOccluders().size() - before, n.occluder ? 1u : 0u) << n.name;
        EXPECT_EQ(object->IsVisible(), !n.occluder) << n.name;
    }
}

TEST_F(OccluderTest, QuadCornersComeFromTheFirstMeshInCyclicOrder)
{
    const Occluder& quad = Occluders().GetOccluders().at(0);
    EXPECT_EQ(quad.owner, m_wall);
    EXPECT_EQ(quad.corners[0], D3DXVECTOR3(-5, -5, 0));
    EXPECT_EQ(quad.corners[1], D3DXVECTOR3(-5, 5, 0));
    EXPECT_EQ(quad.corners[2], D3DXVECTOR3(5, 5, 0));
    EXPECT_EQ(quad.corners[3], D3DXVECTOR3(5, -5, 0));
    for (const D3DXPLANE& plane : quad.planes)
        EXPECT_EQ(plane, D3DXPLANE(0, 0, 0, 0));
}

TEST_F(OccluderTest, TheCapFacesTheCameraFromEitherSide)
{
    for (float side : {-1.0f, 1.0f})
    {
        LookFrom({0, 20 * side, 0}, {0, 0, 0});
        ASSERT_EQ(Occluders().GetVolumes().size(), 1u) << side;
        const Occluder& volume = Occluders().GetVolumes()[0];
        EXPECT_GT(PlaneValue(volume.planes[0], *m_camera->GetPosition()), 0.0f) << side;
        // Behind the wall, as seen from the camera.
        EXPECT_TRUE(Hidden({-1, -6 * side, -1}, {1, -5 * side, 1})) << side;
        // On the camera's side of the wall.
        EXPECT_FALSE(Hidden({-1, 8 * side, -1}, {1, 10 * side, 1})) << side;
        // Poking out past the shadow's edge by one corner.
        EXPECT_FALSE(Hidden({-1, -6 * side, -1}, {7, -5 * side, 1})) << side;
        // Lying exactly on the wall: 0 counts as behind.
        EXPECT_TRUE(Hidden({-1, 0, -1}, {1, 0, 1})) << side;
    }
}

TEST_F(OccluderTest, AQuadOutOfViewCastsNoVolume)
{
    LookFrom({0, -20, 0}, {0, -40, 0});
    EXPECT_TRUE(Occluders().GetVolumes().empty());
    EXPECT_FALSE(Hidden({-1, 5, -1}, {1, 6, 1}));
    LookFrom({0, -20, 0}, {0, 0, 0});
    EXPECT_EQ(Occluders().GetVolumes().size(), 1u);
}

TEST_F(OccluderTest, NoCameraNoVolumes)
{
    LookFrom({0, -20, 0}, {0, 0, 0});
    Occluders().Update(nullptr);
    EXPECT_TRUE(Occluders().GetVolumes().empty());
}

TEST(OccluderManager, WithoutOccludersNothingIsHidden)
{
    COccluderManager manager;
    manager.Update(nullptr);
    EXPECT_FALSE(manager.IsEnabled());
    const auto corners = BoxCorners({0, 0, 0}, {1, 1, 1});
    EXPECT_FALSE(manager.IsBoxOccluded(corners.data(), corners.size()));
    GeomObject empty("NoMeshes");
    EXPECT_FALSE(manager.AddOccluder(&empty));
    EXPECT_FALSE(manager.IsEnabled());
}
