// The octree of static objects: which objects it collects, how it splits,
// and which objects it marks against the frustum planes.
#include "../PackFixtures.h"
#include "Scene/Culling/OctreeManager.h"
#include "Scene/Scene.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using PackFixtures::BoxObject;

namespace
{
// Planes that keep the half-space x > at, with the other five passing
// everything.
FrustumPlaneArray KeepXAbove(float at)
{
    // A plane's value at a point is a*x + b*y + c*z + d, and a point passes while that value is
    // above 0. (0, 0, 0, 1) gives 1 everywhere, so five planes never reject anything. The left
    // plane gives x - at: with at = 1, a corner at x = 3 gives 2 and passes, one at x = -3 gives
    // -4 and fails.
    FrustumPlaneArray planes;
    planes.fill(D3DXPLANE(0, 0, 0, 1));
    planes[FrustumLeft] = D3DXPLANE(1, 0, 0, -at);
    return planes;
}

// Fixture with one scene and no device. A test adds objects, calls BuildOctree, then Mark, and
// reads the flags. The order matters: entries are collected when the tree is built, and flags
// change only when the visibility update runs.
class OctreeTest : public ::testing::Test
{
protected:
    OctreeTest() : m_scene(nullptr) {}
    // The frustum planes are a global that outlives the fixture, so they are reset here. Otherwise
    // the next test would start with the planes of this one.
    ~OctreeTest() override { CurrentFrustumPlanes = {}; }

    // Puts the object into the scene and refreshes the hierarchy at once, so that transforms are
    // up to date before a test builds the octree. A refused name fails the test here and not later
    // in a confusing place.
    GeomObject* Add(const ScenePack::GeomObject& record)
    {
        auto* object = new GeomObject(record, &m_scene);
        EXPECT_TRUE(m_scene.AddObject(object));
        m_scene.GetRoot()->UpdateHierarchy();
        return object;
    }
    GeomObject* AddBox(const std::string& name, D3DXVECTOR3 lo, D3DXVECTOR3 hi)
    {
        return Add(BoxObject(name, lo, hi));
    }
    COctreeManager& Octree() { return *m_scene.GetOctreeManager(); }
    // The culled flag of every named object, in name order.
    std::map<std::string, bool> Culled()
    {
        std::map<std::string, bool> culled;
        // The pattern matches every name. The scene root does not turn up in the result, so the
        // expected maps list just the objects a test added.
        for (GeomObject* object : m_scene.FindNodes(".*"))
            culled[object->GetName()] = object->IsCulled();
        return culled;
    }
    void Mark(const FrustumPlaneArray& planes)
    {
        // The update reads the global planes, so they have to be set before it runs.
        CurrentFrustumPlanes = planes;
        m_scene.UpdateOctreeVisibility();
    }

    Scene m_scene;
};
}

TEST_F(OctreeTest, WithoutEntriesTheUpdateChangesNoFlag)
{
    // BuildOctree is not called here, so the box is no entry. The flag set by hand must survive
    // the update, which may touch the flags of entries only.
    GeomObject* box = AddBox("Box", {-2, 0, 0}, {-1, 1, 1});
    box->SetCulled(true);
    Mark(KeepXAbove(0));
    EXPECT_TRUE(box->IsCulled());
    EXPECT_EQ(Octree().GetEntryCount(), 0u);
}

TEST_F(OctreeTest, DepthZeroDecidesForTheRootOnly)
{
    // The two boxes give a root reaching from x = -4 to 4. Limit -10 leaves every corner at 6 or
    // more, limit 10 puts every corner at -6 or less, and limit 0 cuts through the root. In that
    // last case Left stays visible although it lies wholly outside, since no child can decide for
    // it. The cases share one tree, so the last one also shows that flags set by the case before
    // are cleared.
    const struct
    {
        const char* what;
        float keepAbove;
        std::map<std::string, bool> culled;
    } cases[] = {
        {"all inside", -10, {{"Left", false}, {"Right", false}}},
        {"all outside", 10, {{"Left", true}, {"Right", true}}},
        {"partly visible: nothing marked", 0, {{"Left", false}, {"Right", false}}},
    };
    AddBox("Left", {-4, 0, 0}, {-3, 1, 1});
    AddBox("Right", {3, 0, 0}, {4, 1, 1});
    m_scene.BuildOctree(OctreeNode::SplitOctants, 0);
    EXPECT_TRUE(Octree().GetRoot().GetChildren().empty());
    for (const auto& c : cases)
    {
        Mark(KeepXAbove(c.keepAbove));
        EXPECT_EQ(Culled(), c.culled) << c.what;
    }
}

TEST_F(OctreeTest, ChildrenDecideForTheirItemsAndStraddlersStayVisible)
{
    // The root spans -4 to 4 in x and y and splits at 0. Outside and Inside each fit one quadrant,
    // while Straddler crosses the middle and fits none. With the limit at x = 1, the quadrants
    // ending at x = 0 are outside and cull their items, and those from 0 to 4 are cut by the plane
    // and leave Inside visible.
    AddBox("Outside", {-4, -4, 0}, {-3, -3, 1});
    AddBox("Inside", {3, 3, 0}, {4, 4, 1});
    AddBox("Straddler", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1});
    m_scene.BuildOctree(OctreeNode::SplitQuadrants, 1);
    const OctreeNode& root = Octree().GetRoot();
    ASSERT_EQ(root.GetChildren().size(), 4u);
    // Quadrants keep the full z range.
    for (const auto& child : root.GetChildren())
    {
        EXPECT_EQ(child->GetMin().z, 0.0f);
        EXPECT_EQ(child->GetMax().z, 1.0f);
    }
    Mark(KeepXAbove(1));
    // The straddler sits in the partly visible root, outside as it is.
    EXPECT_EQ(Culled(), (std::map<std::string, bool>{{"Inside", false}, {"Outside", true}, {"Straddler", false}}));
    EXPECT_EQ(m_scene.CountOctreeCulled(), 1);
}

TEST_F(OctreeTest, OctantsSplitEveryAxis)
{
    // The boxes span a root from 0 to 8 on each axis, so children are 4 wide and grandchildren 2
    // wide. Depth 2 allows two levels below the root, hence a grandchild has no children.
    AddBox("A", {0, 0, 0}, {1, 1, 1});
    AddBox("B", {7, 7, 7}, {8, 8, 8});
    m_scene.BuildOctree(OctreeNode::SplitOctants, 2);
    const OctreeNode& root = Octree().GetRoot();
    // These sizes are asserted, not just expected, because the lines below index into the vectors.
    ASSERT_EQ(root.GetChildren().size(), 8u);
    ASSERT_EQ(root.GetChildren()[0]->GetChildren().size(), 8u);
    EXPECT_TRUE(root.GetChildren()[0]->GetChildren()[0]->GetChildren().empty());
    // Corner order: min, max, then the mixed corners.
    EXPECT_EQ(root.GetCorners()[0], D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(root.GetCorners()[1], D3DXVECTOR3(8, 8, 8));
    // Corner 5 takes the maximum in x and the minimum in y and z.
    EXPECT_EQ(root.GetCorners()[5], D3DXVECTOR3(8, 0, 0));
    size_t itemsInChildren = 0;
    for (const auto& child : root.GetChildren())
    {
        EXPECT_EQ((child->GetMax() - child->GetMin()), D3DXVECTOR3(4, 4, 4));
        // A would also fit the 2-wide grandchild at the origin, yet it must still be counted in
        // the list of the child above it.
        itemsInChildren += child->GetItems().size();
    }
    EXPECT_EQ(itemsInChildren, 2u);
}

TEST_F(OctreeTest, OddKindsAndNegativeDepthsBuildOnlyTheRoot)
{
    AddBox("A", {0, 0, 0}, {1, 1, 1});
    // Two pairs combine an odd kind with a usable depth, two a negative depth. A test for depth
    // equal to 0 alone would let -1 and -1000 go on splitting.
    for (auto [kind, depth] : {std::pair{3, 3}, std::pair{0, 2}, std::pair{1, -1}, std::pair{2, -1000}})
    {
        m_scene.BuildOctree(kind, depth);
        EXPECT_TRUE(Octree().GetRoot().GetChildren().empty()) << kind << "," << depth;
        // The object stays in the root, and four builds in a row still leave one item, not four.
        EXPECT_EQ(Octree().GetRoot().GetItems().size(), 1u) << kind << "," << depth;
    }
}

TEST_F(OctreeTest, CornersOnAPlaneCountAsOutside)
{
    // The box has no thickness in x, so each corner gives exactly 0 against the plane x > 0. Only
    // a value above 0 counts as inside, so the whole root is outside.
    AddBox("Flat", {0, -1, -1}, {0, 1, 1});
    m_scene.BuildOctree(OctreeNode::SplitOctants, 0);
    Mark(KeepXAbove(0));
    EXPECT_TRUE(Culled()["Flat"]);
}

TEST_F(OctreeTest, RebuildingStartsFromAnEmptyManager)
{
    AddBox("A", {0, 0, 0}, {1, 1, 1});
    AddBox("B", {5, 0, 0}, {6, 1, 1});
    m_scene.BuildOctree(OctreeNode::SplitOctants, 1);
    Mark(KeepXAbove(3));
    m_scene.BuildOctree(OctreeNode::SplitOctants, 1);
    // Entries of the first build must be gone: adding to them would give 4 here.
    EXPECT_EQ(Octree().GetEntryCount(), 2u);
    EXPECT_EQ(Octree().GetRoot().GetItems().size(), 2u);
    EXPECT_EQ(m_scene.CountOctreeCulled(), 0);
    // Removing one entry leaves no second copy behind to be marked.
    m_scene.ExcludeFromOctree(m_scene.FindGeomObject("A"));
    EXPECT_EQ(Octree().GetEntryCount(), 1u);
}

TEST_F(OctreeTest, MakingAnEntryDynamicRemovesItAndClearsItsFlag)
{
    GeomObject* a = AddBox("A", {-4, 0, 0}, {-3, 1, 1});
    AddBox("B", {-2, 0, 0}, {-1, 1, 1});
    m_scene.BuildOctree(OctreeNode::SplitOctants, 1);
    // Both boxes lie below x = 0, so the root from -4 to -1 is wholly outside and each entry is
    // culled.
    Mark(KeepXAbove(0));
    ASSERT_TRUE(a->IsCulled());
    // The flag has to be cleared on leaving the tree. The update no longer visits the object, so a
    // flag left at true would keep it hidden.
    a->MakeDynamic();
    EXPECT_FALSE(a->IsCulled());
    EXPECT_FALSE(a->IsStatic());
    EXPECT_EQ(Octree().GetEntryCount(), 1u);
    // The lambda calls itself, which needs a named std::function type, as a variable declared auto
    // cannot be used in its own initializer. It walks the whole tree because nodes hold pointers
    // to entries, and one left at any level would still refer to the removed object.
    std::function<void(const OctreeNode&)> check = [&](const OctreeNode& node) {
        for (const StaticObjectEntry* item : node.GetItems())
            EXPECT_NE(item->object, a);
        for (const auto& child : node.GetChildren())
            check(*child);
    };
    check(Octree().GetRoot());
    // Not an entry: nothing happens.
    m_scene.ExcludeFromOctree(a);
    m_scene.ExcludeFromOctree(nullptr);
    EXPECT_EQ(Octree().GetEntryCount(), 1u);
}

TEST_F(OctreeTest, DisablingClearsEveryCulledFlag)
{
    AddBox("A", {-4, 0, 0}, {-3, 1, 1});
    m_scene.BuildOctree(OctreeNode::SplitOctants, 0);
    Mark(KeepXAbove(0));
    ASSERT_EQ(m_scene.CountOctreeCulled(), 1);
    // Disabling clears the flags at once, without waiting for an update. The Mark below then has
    // no effect, and after enabling again the same tree works without a rebuild.
    m_scene.SetOctreeEnabled(false);
    EXPECT_EQ(m_scene.CountOctreeCulled(), 0);
    Mark(KeepXAbove(0));
    EXPECT_EQ(m_scene.CountOctreeCulled(), 0);
    m_scene.SetOctreeEnabled(true);
    Mark(KeepXAbove(0));
    EXPECT_EQ(m_scene.CountOctreeCulled(), 1);
}

TEST_F(OctreeTest, CollectsOnlyMeshedStaticObjectsUnderStaticTopLevelNodes)
{
    // Static: a top-level box and its child.
    Add(BoxObject("Top", {0, 0, 0}, {1, 1, 1}));
    Add(BoxObject("TopChild", {0, 0, 0}, {1, 1, 1}, "Top"));
    // The objects are added one by one and not by the pack loader, so the parent link is made by
    // hand.
    m_scene.FindGeomObject("Top")->AddChild(m_scene.FindGeomObject("TopChild"));
    // Not static: a node without meshes and everything below it.
    Add(PackFixtures::Geom("Empty", "Scene Root", PackFixtures::Identity(), {}));
    // This object has a mesh of its own. Its place below Empty is the one thing that keeps it out
    // of the tree.
    GeomObject* under = Add(BoxObject("UnderEmpty", {0, 0, 0}, {1, 1, 1}));
    m_scene.FindGeomObject("Empty")->AddChild(under);
    // Not static: a billboard, an excluded object and a skinned mesh with its bone.
    Add(BoxObject("bb_Sign", {0, 0, 0}, {1, 1, 1}));
    Add(BoxObject("Excluded", {0, 0, 0}, {1, 1, 1}));
    Add(BoxObject("Bone", {0, 0, 0}, {1, 1, 1}));
    ScenePack::GeomObject skinned = BoxObject("Skinned", {0, 0, 0}, {1, 1, 1});
    // Only a skinned vertex format keeps bones: give each vertex its skin
    // data (three weights, four bone bytes) after the position.
    ScenePack::Mesh* skinnedMesh = skinned.mutable_meshframe(0)->mutable_mesh(0);
    // The new bytes are gathered in a separate string because plain refers to the mesh's own
    // bytes, which are replaced only after the loop. A vertex grows from 32 to 48 bytes: 12 for
    // the position, 12 for the weights, 4 for the bones and the remaining 20 unchanged.
    std::string skinnedVertices;
    const std::string& plain = skinnedMesh->vertices();
    for (std::size_t at = 0; at + 32 <= plain.size(); at += 32)
    {
        const float weights[3] = {1, 0, 0};
        const uint8_t bones[4] = {0, 255, 255, 255};
        skinnedVertices.append(plain, at, 12);
        skinnedVertices.append(reinterpret_cast<const char*>(weights), sizeof(weights));
        skinnedVertices.append(reinterpret_cast<const char*>(bones), sizeof(bones));
        skinnedVertices.append(plain, at + 12, 20);
    }
    // Format and bytes have to change together, since the format decides how long a vertex is.
    skinnedMesh->set_vertexformat(0x111C);
    skinnedMesh->set_vertices(skinnedVertices);
    // Index 0 matches the first bone byte above, which carries the full weight of 1. Being named
    // here is what makes the object Bone not static, though it is otherwise a plain top-level box.
    ScenePack::Bone* bone = skinnedMesh->add_bone();
    bone->set_name("Bone");
    bone->set_index(0);
    Add(skinned);
    // Exclusion looks the name up in the scene, so the object must be added first, and it must
    // happen before the build that collects the entries.
    m_scene.AddExcludedStaticObject("Excluded");
    TestSupport::LogCapture log;
    m_scene.AddExcludedStaticObject("Nobody");
    EXPECT_NE(log.Text().find("Error at function COctreeManager::AddExcludedStaticObject no object with name Nobody"),
              std::string::npos);

    m_scene.BuildOctree(OctreeNode::SplitOctants, 1);
    std::map<std::string, bool> isStatic;
    for (GeomObject* object : m_scene.FindNodes(".*"))
    {
        isStatic[object->GetName()] = object->IsStatic();
        // Objects that are no entries get the manager as well.
        EXPECT_EQ(object->GetOctreeManager(), &Octree()) << object->GetName();
    }
    EXPECT_EQ(isStatic, (std::map<std::string, bool>{{"Bone", false},
                                                      {"Empty", false},
                                                      {"Excluded", false},
                                                      {"Skinned", false},
                                                      {"Top", true},
                                                      {"TopChild", true},
                                                      {"UnderEmpty", false},
                                                      {"bb_Sign", false}}));
    EXPECT_EQ(Octree().GetEntryCount(), 2u);
}

TEST_F(OctreeTest, DumpListsTheStaticObjects)
{
    AddBox("A", {0, 0, 0}, {1, 1, 1});
    AddBox("B", {0, 0, 0}, {1, 1, 1});
    m_scene.BuildOctree(OctreeNode::SplitOctants, 0);
    TestSupport::LogCapture log;
    m_scene.DumpStaticObjects();
    // The two boxes coincide, and still each gets a line. Numbers start at 1 and are padded to
    // four places.
    const std::string rule(50, '=');
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{rule, "= Scene static objects (2)", "(   1) Static object: \"A\"",
                                                     "(   2) Static object: \"B\"", rule}));
}
