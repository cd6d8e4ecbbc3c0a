// Geometry objects: building from pack records, copies and clones, bounds,
// render parts and their keys, the per-mesh draw, culling and picking.
//
// Index of this file:
//   fixture
//   building
//   hierarchy operations
//   parts and sort keys
//   drawing
//   culling
//   picking
#include "MaterialTestSupport.h"
#include "../PackBuilders.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Light.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Scene/Scene.h"
#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"
#include "Devices/TestDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

using namespace PackBuilders;
using TestSupport::CTestDevice;
using testing::ElementsAre;

// ---------------------------------------------------------------- fixture

namespace
{
// The effect manager over the test's own effect files, the state manager
// over a recording fake device, and a scene for materials and clones.
class GeomObjectTest : public MaterialTest
{
protected:
    // The state manager comes from a process-wide Instance(), so switched-on lights and an applied
    // light list would carry over into the next test. All eight slots are turned off and the list
    // pointer is cleared before the base class tears down its own part.
    void TearDown() override
    {
        for (DWORD slot = 0; slot < 8; ++slot)
            manager->LightEnable(slot, FALSE);
        manager->SetLightList(nullptr);
        MaterialTest::TearDown();
    }

    CRenderStateManager* manager = CRenderStateManager::Instance();
    Scene scene{nullptr};
};

// ---------------------------------------------------------------- building

TEST_F(GeomObjectTest, AnObjectWithoutMeshFramesHasNothingToDraw)
{
    ScenePack::GeomObject message;
    *message.mutable_object() = Properties("empty");
    GeomObject object(message, &scene);
    EXPECT_EQ(object.GetMeshCount(), 0u);
    EXPECT_EQ(object.GetPartCount(), 0u);
    EXPECT_EQ(object.GetPart(0), nullptr);
    // With no mesh to widen them, the bounds stay inverted, the minimum above the maximum. Code
    // that merges or measures bounds must expect this for an empty object.
    EXPECT_GT(object.GetLocalBoundsMin().x, object.GetLocalBoundsMax().x);
    EXPECT_EQ(object.GetMesh(0), nullptr);
}

TEST_F(GeomObjectTest, MeshFramesBecomeFrameTimesAndSoftwareMeshes)
{
    GeomObject single(Geometry("single", {Square(0, 0, 1, 1)}), &scene);
    // A record whose meshes all sit outside mesh frames is not animated: it gets neither frame
    // times nor stored frames.
    EXPECT_EQ(single.GetMeshAnimationState().GetFrameTimeCount(), 0u);
    EXPECT_EQ(single.GetMeshFrameCount(), 0u);

    // The record's own mesh becomes frame 0 at time 0, and the two added frames follow it. Their
    // times are given in milliseconds and kept in seconds, so 33 and 66 become 0.033 and 0.066,
    // three frames in all.
    ScenePack::GeomObject message = Geometry("morph", {Square(0, 0, 1, 1)});
    for (int32_t time : {33, 66})
    {
        ScenePack::MeshFrame* frame = message.add_meshframe();
        frame->set_time(time);
        *frame->add_mesh() = Square(0, 0, 2, 2);
    }
    GeomObject morph(message, &scene);
    EXPECT_THAT(morph.GetMeshAnimationState().GetFrameTimes(),
                testing::Pointwise(testing::FloatNear(1e-6f), {0.0f, 0.033f, 0.066f}));
    ASSERT_EQ(morph.GetMeshFrameCount(), 3u);
    ASSERT_EQ(morph.GetMeshFrame(2).meshes.size(), 1u);
    // An x of 2 can come from an added square alone, since the base square ends at 1. This shows
    // that frame 2 holds its own vertices and not a copy of frame 0.
    EXPECT_EQ(morph.GetMeshFrame(2).meshes[0]->GetVertices()[2].position.x, 2.0f);
    // The frames are alternative shapes of one mesh, so they do not raise the number of meshes.
    EXPECT_EQ(morph.GetMeshCount(), 1u);
}

TEST_F(GeomObjectTest, RejectedMeshesAreLeftOutAndTheRestRenumbered)
{
    ScenePack::Mesh broken = Square(0, 0, 1, 1);
    // The mesh now claims 40 vertices while its data still holds the square's 4, and this mismatch
    // gets it rejected.
    broken.set_numvertices(40);
    GeomObject object(Geometry("dial", {Square(0, 0, 1, 1), broken, Square(2, 2, 3, 3)}), &scene);
    ASSERT_EQ(object.GetMeshCount(), 2u);
    // The third mesh of the record moves up to index 1, so a mesh index matches its place in the
    // object and not its place in the pack.
    EXPECT_EQ(object.GetMesh(1)->GetMeshIndex(), 1u);
    EXPECT_EQ(object.GetLocalBoundsMax().x, 3.0f);
    // Two squares remain, with 4 vertices and 2 triangles each: 8 vertices and 4 faces. The
    // rejected mesh adds nothing to the totals or to the bounds.
    EXPECT_EQ(object.GetVertexCount(), 8u);
    EXPECT_EQ(object.GetFaceCount(), 4u);
}

// ---------------------------------------------------------------- hierarchy operations

class FamilyTest : public GeomObjectTest
{
protected:
    // Builds root > parent, with child and light below parent and underLight below the light. The
    // offsets of 10 and 100 make it plain from a bound's x value which objects were counted. World
    // matrices are valid after the final UpdateHierarchy, so a test that moves something must call
    // it again.
    void SetUp() override
    {
        GeomObjectTest::SetUp();
        root.AddChild(&parent);
        parent.AddChild(&child);
        parent.AddChild(&light);
        light.AddChild(&underLight);
        child.SetLocalPosition(10, 0, 0);
        underLight.SetLocalPosition(100, 0, 0);
        light.Enable();
        root.UpdateHierarchy();
    }

    // Members are destroyed in reverse order, so children go before their parents, and all of them
    // before the scene held by the base fixture.
    GeomObject root{"root"};
    GeomObject parent{Geometry("parent", {Square(0, 0, 1, 1)}), &scene};
    GeomObject child{Geometry("child", {Square(0, 0, 1, 1)}), &scene};
    Light light{PointLight("lamp")};
    GeomObject underLight{Geometry("underLight", {Square(0, 0, 1, 1)}), &scene};
};

TEST_F(FamilyTest, VisibilityDescendsThroughGeometryOnly)
{
    // The second argument asks for the change to descend. It reaches child but stops at the light,
    // so underLight keeps its own flag even though it is geometry.
    parent.SetVisible(false, true);
    EXPECT_FALSE(child.IsVisible());
    EXPECT_TRUE(underLight.GetVisibleFlag());
}

TEST_F(FamilyTest, RecursiveWorldBoundsSkipOtherKindsOfChildren)
{
    D3DXVECTOR3 high;
    parent.GetWorldBoundsMax(&high, true);
    // The child's unit square starts at x = 10, which gives 10 + 1 = 11. Had the walk passed
    // through the light, underLight would have raised it to 101.
    EXPECT_EQ(high.x, 11.0f);
    parent.GetWorldBoundsMax(&high, false);
    EXPECT_EQ(high.x, 1.0f);
}

TEST_F(FamilyTest, CopiesShareMeshDataUnlessAskedToOwnIt)
{
    // The last argument chooses between sharing the vertex buffer and owning a separate one. Even
    // a sharing copy gets Mesh objects of its own, whose owner is the copy.
    GeomObject shared(child, "sharedCopy", false);
    GeomObject owned(child, "ownedCopy", true);
    EXPECT_EQ(shared.GetMesh(0)->GetVertexBuffer(), child.GetMesh(0)->GetVertexBuffer());
    EXPECT_NE(owned.GetMesh(0)->GetVertexBuffer(), child.GetMesh(0)->GetVertexBuffer());
    EXPECT_EQ(shared.GetMesh(0)->GetOwner(), &shared);
    // A copy is placed beside its original, under the same parent, but the original's children are
    // not copied with it.
    EXPECT_EQ(shared.GetParent(), &parent);
    EXPECT_EQ(shared.GetChildCount(), 0u);
    EXPECT_EQ(shared.GetPartCount(), 1u);
    // The copies are locals that end with this body while parent lives on, so they are detached
    // first.
    parent.RemoveChild(&shared);
    parent.RemoveChild(&owned);
}

TEST_F(FamilyTest, ClonesWithMaterialsShareThemPerSuffixAndSkipOtherKinds)
{
    // A true sixth argument hands the clone to the scene, so it must not be deleted here. With
    // false, as for the second clone below, the caller owns the result.
    GeomObject* first = parent.Clone("_a", &scene, &root, true, false, true, true);
    ASSERT_NE(first, nullptr);  // the scene owns it now
    EXPECT_EQ(first->GetParent(), &root);
    ASSERT_EQ(first->GetChildCount(), 1u);  // the light child is not cloned as geometry
    EXPECT_EQ(first->GetChild(0)->GetName(), "child_a");
    EXPECT_NE(scene.FindGeomObject("child_a"), nullptr);
    Material* material = first->GetMesh(0)->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "_a");  // the default material's empty name plus the suffix
    EXPECT_EQ(scene.FindMaterial("_a"), material);

    // The suffix is the same, so the material "_a" is found in the scene and reused. Cloning many
    // objects with one suffix therefore gives one material per source name and not one per clone.
    std::unique_ptr<GeomObject> second(parent.Clone("_a", &scene, nullptr, true, false, false, false));
    EXPECT_EQ(second->GetMesh(0)->GetMaterial(), material);
    // The first clone is detached but not deleted, as it belongs to the scene. The second is
    // detached before its unique_ptr deletes it.
    root.RemoveChild(first);
    root.RemoveChild(second.get());
}

TEST_F(FamilyTest, AnAttachedCloneTheSceneRefusesIsNotReturned)
{
    GeomObject* attached = child.Clone("_b", &scene, &root, false, false, true, false);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(scene.FindGeomObject("child_b"), attached);
    // The parent passed in wins over the original's: child hangs under parent, its clone under
    // root.
    EXPECT_EQ(attached->GetParent(), &root);
    // The same name again: the scene refuses and deletes the copy.
    EXPECT_EQ(child.Clone("_b", &scene, &root, false, false, true, false), nullptr);
    root.RemoveChild(attached);
}

TEST_F(FamilyTest, PerMeshOperationsSkipMeshesWithoutMaterials)
{
    // Alpha reference and map frame rate belong to the material, so with none set those calls must
    // pass over the mesh without touching it. The cull mode is kept by the mesh itself and still
    // takes effect.
    child.GetMesh(0)->SetMaterial(nullptr);
    child.SetAlphaRef(128);
    child.SetMapFrameRate(10, 0);
    child.SetCullMode(D3DCULL_CW);
    EXPECT_EQ(child.GetMesh(0)->GetCullMode(), static_cast<uint32_t>(D3DCULL_CW));
}

TEST_F(FamilyTest, MakingAStaticObjectDynamicLeavesTheOctree)
{
    parent.SetOctreeManager(scene.GetOctreeManager());
    parent.SetStatic(true);
    child.SetStatic(true);
    // The call is made on parent alone, yet child loses its static flag too, so the change
    // descends through the geometry below.
    parent.MakeDynamic();
    EXPECT_FALSE(parent.IsStatic());
    EXPECT_FALSE(child.IsStatic());
}

// ---------------------------------------------------------------- parts and sort keys

class PartTest : public GeomObjectTest
{
protected:
    // Sort keys and frustum culling work from the current camera, so one is applied at the origin.
    // The hierarchy is updated first because the camera's view depends on its world position.
    void SetUp() override
    {
        GeomObjectTest::SetUp();
        root.AddChild(&camera);
        camera.SetLocalPosition(0, 0, 0);
        root.UpdateHierarchy();
        camera.Apply();
    }
    void TearDown() override
    {
        // The current camera is shared state and this one dies with the fixture, so it is
        // withdrawn before anything is destroyed.
        Camera::ClearCurrent(&camera);
        GeomObjectTest::TearDown();
    }

    // The returned pointer is borrowed, since the objects vector keeps ownership until the fixture
    // ends. The hierarchy is updated after the move so that the world position already has the
    // wanted distance.
    GeomObject* Add(const std::string& name, float distance, std::initializer_list<ScenePack::Mesh> meshes)
    {
        objects.push_back(std::make_unique<GeomObject>(Geometry(name, meshes), &scene));
        GeomObject* object = objects.back().get();
        root.AddChild(object);
        object->SetLocalPosition(0, 0, -distance);  // in front of the camera, which looks down -z
        root.UpdateHierarchy();
        return object;
    }

    // Parts are created on demand and in order, so this gives null for an index whose predecessor
    // has not been asked for yet.
    GeomObjectPart* Part(GeomObject* object, unsigned index)
    {
        return static_cast<GeomObjectPart*>(object->GetPart(index));
    }

    GeomObject root{"root"};
    Camera camera{"camera"};
    std::vector<std::unique_ptr<GeomObject>> objects;
};

TEST_F(PartTest, PartsAreMadeInOrderAndKept)
{
    GeomObject* object = Add("two", 5, {Square(0, 0, 1, 1), Square(0, 0, 1, 1)});
    EXPECT_EQ(object->GetPart(1), nullptr);  // part 0 first
    RenderQueueObjectPart* first = object->GetPart(0);
    // A repeated request returns the same part. The render queue can hold the pointer without a
    // second part appearing for the same mesh.
    EXPECT_EQ(object->GetPart(0), first);
    EXPECT_NE(object->GetPart(1), nullptr);
    EXPECT_EQ(object->GetPart(2), nullptr);
}

TEST_F(PartTest, KeysAreDistancesWithAMeshTermNegatedForTransparentParts)
{
    Material glass;
    // An alpha map is what makes this material count as transparent. The key's sign and the part's
    // priority both follow from it.
    glass.GetEffectBinding().SetMapPresent(MaterialEffect::SlotAlpha, true);
    GeomObject* closer = Add("near", 10, {Square(0, 0, 1, 1), Square(0, 0, 1, 1)});
    GeomObject* farther = Add("far", 20, {Square(0, 0, 1, 1)});
    farther->GetMesh(0)->SetMaterial(&glass);
    GeomObject* seeThrough = Add("seeThrough", 10, {Square(0, 0, 1, 1)});
    seeThrough->GetMesh(0)->SetMaterial(&glass);
    // A braced list is evaluated from left to right, so part 0 of the closer object exists before
    // part 1 is requested. Swapping the two would give a null pointer.
    for (GeomObjectPart* part : {Part(closer, 0), Part(closer, 1), Part(farther, 0), Part(seeThrough, 0)})
        part->UpdateSortKey();
    EXPECT_FLOAT_EQ(Part(closer, 0)->GetSortKey(), 10.0f);
    // The key is the distance plus 0.0001 times the mesh index: 10 + 1 * 0.0001. The term keeps
    // meshes of one object in a fixed order and is small enough not to disturb the order of
    // objects at clearly different distances.
    EXPECT_FLOAT_EQ(Part(closer, 1)->GetSortKey(), 10.0001f);
    EXPECT_FLOAT_EQ(Part(farther, 0)->GetSortKey(), -20.0f);
    EXPECT_FLOAT_EQ(Part(seeThrough, 0)->GetSortKey(), -10.0f);
    EXPECT_EQ(Part(farther, 0)->GetPriority(), GeomObjectPart::kTransparentPriority);
    EXPECT_LT(Part(farther, 0)->GetSortKey(), Part(seeThrough, 0)->GetSortKey());  // farther first
}

TEST_F(PartTest, OpaquePartsTakeThePriorityOfTheirVertexBuffer)
{
    // Same format and usage: the pool lays both meshes into one Direct3D buffer.
    GeomObject* a = Add("a", 1, {Square(0, 0, 1, 1)});
    GeomObject* b = Add("b", 2, {Square(0, 0, 1, 1)});
    // Another format lives in another Direct3D buffer.
    ScenePack::Mesh other = Square(0, 0, 1, 1);
    // The counts and the data must agree or the mesh would be rejected: 3 vertices of 40 bytes
    // make 120 bytes.
    other.set_vertexformat(0x212);
    other.set_numvertices(3);
    other.set_numindices(3);
    other.mutable_vertices()->resize(3 * 40);
    GeomObject* c = Add("c", 3, {other});
    for (GeomObject* object : {a, b, c})
        Part(object, 0)->UpdateSortKey();
    // An equal priority keeps parts that share a buffer together when the queue sorts, whatever
    // their distances; here those are 1 and 2.
    EXPECT_EQ(Part(a, 0)->GetPriority(), Part(b, 0)->GetPriority());
    EXPECT_GE(Part(a, 0)->GetPriority(), GeomObjectPart::kOpaquePriority);
    // A buffer met later gets its own number (the next one in a fresh process).
    EXPECT_NE(Part(c, 0)->GetPriority(), Part(a, 0)->GetPriority());
    EXPECT_GE(Part(c, 0)->GetPriority(), GeomObjectPart::kOpaquePriority);
    // A priority set by hand is kept: the next key update does not replace it with the buffer's
    // number.
    Part(c, 0)->SetPriority(5);
    Part(c, 0)->UpdateSortKey();
    EXPECT_EQ(Part(c, 0)->GetPriority(), 5);
}

TEST_F(PartTest, ACameraAtTheObjectGivesTheMeshTermAlone)
{
    GeomObject* here = Add("here", 0, {Square(0, 0, 1, 1), Square(0, 0, 1, 1)});
    // This request also creates part 0, without which the next line would get null for part 1.
    ASSERT_NE(Part(here, 0), nullptr);
    Part(here, 1)->UpdateSortKey();
    // The distance is 0, so the key is 0 + 1 * 0.0001. A zero-length distance must give a usable
    // number.
    EXPECT_FLOAT_EQ(Part(here, 1)->GetSortKey(), 0.0001f);
}

// ---------------------------------------------------------------- drawing

TEST_F(PartTest, EachPassDrawsBetweenAPushAndAPop)
{
    // Three empty passes make the pass loop countable. The file must be in storage before the
    // first draw, because the material picks its effect by then.
    storage.Add("Basic.xml", "<Effect><Name>Basic</Name><Condition></Condition><Technique><Name>Main</Name>"
                             "<Pass></Pass><Pass></Pass><Pass></Pass></Technique></Effect>");
    GeomObject* object = Add("dial", 50, {Square(-1, -1, 1, 1)});  // a default material: "Basic"
    object->SetCullMode(D3DCULL_CW);
    const DWORD levelBefore = manager->GetStateLevel();
    const DWORD cullBefore = manager->GetRenderState(D3DRS_CULLMODE);
    // Cleared after the set-up, so the counts below cover the draw alone.
    device->ClearRecord();
    Part(object, 0)->Draw();
    EXPECT_EQ(object->GetMesh(0)->GetMaterial()->GetPassCount(), 3);
    EXPECT_EQ(device->Count("DrawIndexedPrimitive"), 3u);
    EXPECT_EQ(manager->GetStateLevel(), levelBefore);
    // The mesh's cull mode held while drawing and was undone by the pops.
    EXPECT_EQ(manager->GetRenderState(D3DRS_CULLMODE), cullBefore);
    // The record shows raw Direct3D numbers: 22 is D3DRS_CULLMODE and 2 is D3DCULL_CW.
    EXPECT_THAT(device->Texts("SetRenderState"), testing::Contains("SetRenderState(22, 2)"));
}

TEST_F(PartTest, HiddenObjectsDrawOnlyTheirDebugInformation)
{
    GeomObject* object = Add("hidden", 50, {Square(-1, -1, 1, 1)});
    object->SetVisible(false, false);
    device->ClearRecord();
    Part(object, 0)->Draw();
    EXPECT_EQ(device->Count("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(device->Count("SetTransform"), 0u);
    object->SetDebugFlags(GeomObject::DebugAxes);
    Part(object, 0)->Draw();
    EXPECT_EQ(device->Count("DrawIndexedPrimitive"), 0u);
    // The record was not cleared between the two draws, so the single SetTransform belongs to the
    // axes. They need the world transform but issue no indexed draw.
    EXPECT_EQ(device->Count("SetTransform"), 1u);
}

TEST_F(PartTest, ObjectsOutsideTheFrustumAreSkipped)
{
    GeomObject* behind = Add("behind", 50, {Square(-1, -1, 1, 1)});
    // Add placed the object 50 units in front, and this moves it as far behind the camera at the
    // origin, which looks down -z.
    behind->SetLocalPosition(0, 0, 50);
    root.UpdateHierarchy();
    device->ClearRecord();
    Part(behind, 0)->Draw();
    EXPECT_EQ(device->Count("DrawIndexedPrimitive"), 0u);
}

TEST_F(PartTest, ExcludedAndOutOfRangeLightsAreOffOnlyWhileTheObjectDraws)
{
    GeomObject* object = Add("hand", 0, {Square(-1, -1, 1, 1)});
    // The lights stay at the origin, 50 units away. That is within a range of 1000 and far outside
    // a range of 1, so faraway is out of range without being excluded.
    object->SetLocalPosition(0, 0, -50);
    Light excluded(PointLight("excluded", 1000.0f)), faraway(PointLight("faraway", 1.0f)),
        disabled(PointLight("disabled", 1000.0f));
    for (Light* light : {&excluded, &faraway, &disabled})
    {
        root.AddChild(light);
        light->Enable();
    }
    root.UpdateHierarchy();
    // This light is excluded as well but already off, so the draw must not switch it, above all
    // not turn it on afterwards.
    disabled.Disable();
    LightList list;
    for (Light* light : {&excluded, &faraway, &disabled})
        list.AddLight(light);
    // Applied before the record is cleared, so that the switching on of the lights themselves is
    // not counted.
    list.Apply();
    object->AddExcludedLight(&excluded);
    object->AddExcludedLight(&disabled);
    // A material that lights per light until its first update selects an
    // effect (which switches that off again).
    object->GetMesh(0)->GetMaterial()->GetEffectBinding().EnableAdvancedLighting();
    device->ClearRecord();
    Part(object, 0)->Draw();
    const std::vector<std::string> switches = device->Texts("LightEnable");
    // Two lights go off before the draw and come back on after it. The order of switching off is
    // fixed by slot, while the order of switching on is left open.
    ASSERT_EQ(switches.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(switches.begin(), switches.begin() + 2),
                ElementsAre("LightEnable(0, 0)", "LightEnable(1, 0)"));
    EXPECT_THAT(std::vector<std::string>(switches.begin() + 2, switches.end()),
                testing::UnorderedElementsAre("LightEnable(0, 1)", "LightEnable(1, 1)"));

    // Without per-light materials range culling is not worth it.
    ASSERT_FALSE(object->GetMesh(0)->GetMaterial()->IsAdvancedLighting());
    // The first draw selected the effect, so this second one takes the cheaper path: slot 0 is
    // still switched for the excluded light, while the out-of-range light in slot 1 stays on.
    device->ClearRecord();
    Part(object, 0)->Draw();
    EXPECT_THAT(device->Texts("LightEnable"), ElementsAre("LightEnable(0, 0)", "LightEnable(0, 1)"));
}

// ---------------------------------------------------------------- culling

class CullingTest : public GeomObjectTest
{
protected:
    void SetUp() override
    {
        GeomObjectTest::SetUp();
        // A unit box from (0, 0, 0) to (1, 1, 1).
        object = std::make_unique<GeomObject>(
            Geometry("box", {Mesh112({{0, 0, 0, 0, 0, 1, 0, 0}, {1, 1, 1, 0, 0, 1, 0, 0}}, {0, 1, 1})}), &scene);
        root.AddChild(object.get());
        root.UpdateHierarchy();
        // The frustum test reads the world transform from the state manager, not from the object,
        // so it has to be set before a test asks.
        manager->SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
    }

    // The frustum planes are global. Giving all of them the same value lets a single plane decide
    // the answer.
    void SetAllPlanes(const D3DXPLANE& plane)
    {
        for (D3DXPLANE& p : CurrentFrustumPlanes)
            p = plane;
    }

    GeomObject root{"root"};
    std::unique_ptr<GeomObject> object;
};

struct PlaneCase
{
    const char* name;
    D3DXPLANE plane;
    bool inside;
};

class FrustumCaseTest : public CullingTest, public testing::WithParamInterface<PlaneCase>
{
};

// A corner is inside when a*x + b*y + c*z + d is above zero. For the plane (1, 0, 0, -0.5) the box
// gives -0.5 at x = 0 and 0.5 at x = 1, so it is kept. With d = -1 the best corner gives exactly
// 0, which counts as outside, and with d = -2 it gives -1.
TEST_P(FrustumCaseTest, NeedsACornerStrictlyInsideEveryPlane)
{
    SetAllPlanes(GetParam().plane);
    EXPECT_EQ(object->GetMesh(0)->IsInFrustum(true), GetParam().inside);
}

// The lambda turns each case's name into the test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FrustumCaseTest,
                         testing::Values(PlaneCase{"Inside", D3DXPLANE(0, 0, 1, 5), true},
                                         PlaneCase{"Straddling", D3DXPLANE(1, 0, 0, -0.5f), true},
                                         PlaneCase{"AllCornersOnThePlane", D3DXPLANE(1, 0, 0, -1), false},
                                         PlaneCase{"Outside", D3DXPLANE(1, 0, 0, -2), false}),
                         [](const testing::TestParamInfo<PlaneCase>& info) { return info.param.name; });

TEST_F(CullingTest, TheFrustumAnswerIsCachedUntilPlanesOrWorldChange)
{
    SetAllPlanes(D3DXPLANE(1, 0, 0, -0.5f));
    Mesh* mesh = object->GetMesh(0);
    ASSERT_TRUE(mesh->IsInFrustum(true));
    // The object moves out, but the world transform the test keys on did not.
    object->SetLocalPosition(-10, 0, 0);
    root.UpdateHierarchy();
    EXPECT_TRUE(mesh->IsInFrustum(true));
    // The new world transform makes the cached answer stale. The box now spans x from -10 to -9,
    // so its best corner gives -9 - 0.5 = -9.5 and it is outside.
    manager->SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
    EXPECT_FALSE(mesh->IsInFrustum(true));
    EXPECT_FALSE(mesh->IsInFrustum(false));
}

TEST_F(CullingTest, AnOccluderHidesOnlyWhatLiesWhollyBehindIt)
{
    // The camera looks down -z from z = 100; a quad at z = 50 spans x, y
    // from -50 to 50.
    Camera camera("camera");
    root.AddChild(&camera);
    camera.SetLocalPosition(0, 0, 100);
    auto* occluder = new GeomObject(Geometry("WallOccluder", {Square(-50, -50, 50, 50, 50.0f)}), &scene);
    ASSERT_TRUE(scene.AddObject(occluder));
    // From z = 100 the quad is 50 units away and reaches 50 to each side, so its shadow at z = 0
    // reaches 100. This square spans x from 90 to 110 and crosses that edge, while the unit box
    // lies well inside.
    auto* wide = new GeomObject(Geometry("wide", {Square(90, -1, 110, 1)}), &scene);
    ASSERT_TRUE(scene.AddObject(wide));
    ASSERT_TRUE(scene.AddObject(object.release()));
    // The release above left the fixture's own pointer null, as the scene now owns the box. It is
    // therefore looked up by name.
    GeomObject* box = scene.FindGeomObject("box");
    // Two trees need updating: the scene's objects hang under its root, the camera under the
    // fixture's. Both must be done, and the camera applied, before the occlusion volumes are
    // built.
    scene.GetRoot()->UpdateHierarchy();
    root.UpdateHierarchy();
    camera.Apply();
    scene.GetOccluderManager()->Update(&camera);
    ASSERT_FALSE(scene.GetOccluderManager()->GetVolumes().empty());

    auto occluded = [&](GeomObject* target) {
        // The occlusion test also works with the manager's world transform, so each target's
        // matrix is set just before asking.
        manager->SetTransform(D3DTS_WORLD, &target->GetWorldMatrix());
        return target->GetMesh(0)->IsOccluded();
    };
    EXPECT_TRUE(occluded(box));
    EXPECT_FALSE(occluded(wide)) << "it sticks out at the side";
    box->DisableOccluderTest();
    EXPECT_FALSE(occluded(box));
    // The camera is a local, so it leaves both the tree and the current-camera slot before it is
    // destroyed.
    root.RemoveChild(&camera);
    Camera::ClearCurrent(&camera);
}

// ---------------------------------------------------------------- picking

class PickTest : public GeomObjectTest
{
protected:
    // Two squares facing +z at z = 0 and z = 5.
    GeomObject object{Geometry("stack", {Square(-1, -1, 1, 1, 0.0f), Square(-1, -1, 1, 1, 5.0f)}), &scene};
};

TEST_F(PickTest, ALineHitsTheNearestTriangleOnEitherSide)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Mesh* bottom = object.GetMesh(0);
    D3DXVECTOR3 hit;
    uint32_t face = 99;
    // The direction points away from the square, yet it is hit: the test treats the ray as a line
    // running both ways. The face number starts at 99, so a value below 2 shows that it was
    // written.
    ASSERT_TRUE(bottom->IntersectRay(&hit, &face, D3DXVECTOR3(0.5f, -0.5f, 3), D3DXVECTOR3(0, 0, 1), identity));
    EXPECT_EQ(hit.z, 0.0f);  // behind the origin
    EXPECT_LT(face, 2u);
    EXPECT_FALSE(bottom->IntersectRay(&hit, D3DXVECTOR3(0, 0, 3), D3DXVECTOR3(1, 0, 0), identity));  // parallel
    // The line crosses both squares, and the whole-object test picks the one nearest to the origin
    // of the ray, at z = 5, although it is the second mesh.
    ASSERT_TRUE(object.IntersectRay(&hit, D3DXVECTOR3(0.2f, 0.2f, 10), D3DXVECTOR3(0, 0, -1)));
    EXPECT_EQ(hit.z, 5.0f);
}

TEST_F(PickTest, TheTriangleTreeFindsTheSameHits)
{
    D3DXMATRIX world;
    // The shift puts the square at x from 2 to 4, so the ray at 3.5 meets it at 0.5 in mesh space.
    // Both search paths must apply the matrix to agree.
    D3DXMatrixTranslation(&world, 3, 0, 0);
    Mesh* top = object.GetMesh(1);
    D3DXVECTOR3 plain, treed;
    ASSERT_TRUE(top->IntersectRay(&plain, D3DXVECTOR3(3.5f, 0.5f, 9), D3DXVECTOR3(0, 0, -1), world));
    top->BuildRayTree();
    ASSERT_FALSE(top->GetRayTree().IsEmpty());
    ASSERT_TRUE(top->IntersectRay(&treed, D3DXVECTOR3(3.5f, 0.5f, 9), D3DXVECTOR3(0, 0, -1), world));
    EXPECT_NEAR(treed.z, plain.z, 1e-5);
    // At x = 9 and y = 9 the ray passes outside the shifted square, so the tree must report a miss
    // too.
    EXPECT_FALSE(top->IntersectRay(&treed, D3DXVECTOR3(9, 9, 9), D3DXVECTOR3(0, 0, -1), world));
}

TEST_F(PickTest, ASingleTriangleTreeIsOneLeaf)
{
    GeomObject one(Geometry("one", {Mesh112({{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0},
                                             {0, 1, 0, 0, 0, 1, 0, 0}},
                                            {0, 1, 2})}),
                   &scene);
    one.BuildRayTrees();
    const RayTreeNode& tree = one.GetMesh(0)->GetRayTree();
    // The root node holds the triangle itself, so code walking the tree must accept a root without
    // children.
    EXPECT_EQ(tree.triangles.size(), 1u);
    EXPECT_TRUE(tree.children.empty());
}

TEST_F(PickTest, HitTestGivesAPositiveDistanceInFront)
{
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, 20), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    manager->SetTransform(D3DTS_VIEW, &view);
    manager->SetTransform(D3DTS_PROJECTION, &projection);
    D3DVIEWPORT9 viewport{0, 0, 64, 64, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    float distance = 0.0f;
    // The frustum planes are never set for this view, so the test against them is switched off to
    // let the pick depend on the matrices and viewport alone.
    object.GetMesh(0)->SetFrustumTestEnabled(false);
    object.GetMesh(1)->SetFrustumTestEnabled(false);
    ASSERT_TRUE(object.HitTest(32, 32, &distance));
    // Mesh 0 comes first in mesh order even though mesh 1 is nearer.
    EXPECT_NEAR(distance, 20.0f, 1e-3);
    // At 20 units the half-height of the view is 20 * tan(0.5), about 10.9, while the squares
    // reach just 1 from the centre, so the corner pixel misses both.
    EXPECT_FALSE(object.HitTest(0, 0, &distance));
}

TEST_F(PickTest, AnObjectOutsideTheViewLeavesTheScreenRectEmpty)
{
    Camera camera("camera");
    camera.SetLocalPosition(0, 0, -100);  // looking down -z, away from the object
    Object root("root");
    root.AddChild(&camera);
    root.UpdateHierarchy();
    // The camera is passed on explicitly and never made current, so updating its view is enough
    // and nothing has to be withdrawn at the end.
    camera.UpdateView();
    D3DVIEWPORT9 viewport{0, 0, 64, 64, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    float minX, minY, maxX, maxY;
    object.GetScreenRect(&camera, &minX, &minY, &maxX, &maxY);
    // Nothing was projected, so the limits keep their starting values. A caller recognises an
    // empty rectangle by its minimum lying above its maximum.
    EXPECT_EQ(minX, FLT_MAX);
    EXPECT_EQ(maxY, FLT_MIN);
    camera.SetLocalPosition(0, 0, 100);
    root.UpdateHierarchy();
    camera.UpdateView();
    object.GetScreenRect(&camera, &minX, &minY, &maxX, &maxY);
    // From z = 100 the camera faces the squares, which are centred on its axis, so the rectangle
    // must lie on both sides of pixel 32, the middle of the viewport.
    EXPECT_LT(minX, 32.0f);
    EXPECT_GT(maxX, 32.0f);
}
}  // namespace
