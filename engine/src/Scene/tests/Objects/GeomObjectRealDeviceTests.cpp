// Geometry objects built from a hand-made scene pack, drawn on a real device
// through the render queue, their materials and the device-state manager,
// and read back from the picture.
#include "Devices/ManagedRealDevice.h"
#include "MaterialTestSupport.h"
#include "MemoryStorage.h"
#include "../PackBuilders.h"
#include "ScopedEffectManager.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/RenderQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace PackBuilders;

namespace
{
// The default material's effect, "Basic": one fixed-function pass.
class GeomObjectRealDeviceTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    void SetUp() override
    {
        CManagedRealDeviceTest::SetUp();
        m_effectManager.emplace(&m_effects);
        m_effects.Add("Basic.xml", MaterialEffectXml("Basic", {}));
    }
    void TearDown() override
    {
        m_effectManager.reset();
        CManagedRealDeviceTest::TearDown();
    }

    CMemoryStorage m_effects;
    std::optional<TestSupport::CScopedEffectManager> m_effectManager;
};

// The pack: three squares facing the camera at the same depth, and one
// further back that the nearer right square covers.
ScenePack::Scene HandBuiltPack()
{
    ScenePack::Scene pack;
    *pack.add_geomobject() = Geometry("left", {Square(-12, -4, -4, 4)});
    *pack.add_geomobject() = Geometry("middle", {Square(-2, -2, 2, 2)});
    *pack.add_geomobject() = Geometry("right", {Square(4, -4, 12, 4)});
    *pack.add_geomobject() = Geometry("behindRight", {Square(2, -6, 14, 6, -10.0f)});
    return pack;
}

TEST_F(GeomObjectRealDeviceTest, DrawsPackObjectsThroughTheirMaterials)
{
    Scene scene(Device());
    const ScenePack::Scene pack = HandBuiltPack();
    GeomObject root("SceneRoot");
    std::vector<std::unique_ptr<GeomObject>> objects;
    RenderQueue queue;
    for (const ScenePack::GeomObject& message : pack.geomobject())
    {
        objects.push_back(std::make_unique<GeomObject>(message, &scene));
        root.AddChild(objects.back().get());
        queue.Add(objects.back().get());
    }
    // Lit by ambient light alone: each object shows its own ambient colour.
    objects[0]->SetAmbient(D3DCOLOR_XRGB(255, 0, 0));
    objects[1]->SetAmbient(D3DCOLOR_XRGB(255, 255, 0));
    objects[1]->SetVisible(false, false);
    objects[2]->SetAmbient(D3DCOLOR_XRGB(0, 255, 0));
    objects[3]->SetAmbient(D3DCOLOR_XRGB(0, 0, 255));

    Camera camera("camera");
    root.AddChild(&camera);
    camera.SetLocalPosition(0, 0, 20);
    camera.SetAspectRatio(1.0f);
    Manager().SetRenderState(D3DRS_LIGHTING, TRUE);

    ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 64), 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    root.UpdateHierarchy();
    camera.Apply();
    queue.Render();
    ASSERT_EQ(Device()->EndScene(), D3D_OK);
    Camera::ClearCurrent(&camera);

    const TestSupport::Pixels pixels = ReadBackBuffer();
    // At 20 units a 90 degree view spans -20 to 20 over 64 pixels.
    EXPECT_EQ(pixels.Rgb(19, 32), 0xFF0000u) << "left";
    EXPECT_EQ(pixels.Rgb(45, 32), 0x00FF00u) << "right, in front of the square behind it";
    EXPECT_EQ(pixels.Rgb(32, 32), 0x000040u) << "the hidden middle square";
    EXPECT_EQ(pixels.Rgb(32, 4), 0x000040u) << "background";
    // The square behind shows beside the right one.
    EXPECT_EQ(pixels.Rgb(36, 32), 0x0000FFu) << "behind";
}
}  // namespace
