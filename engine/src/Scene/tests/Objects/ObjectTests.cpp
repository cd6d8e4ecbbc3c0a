// The scene node base: hierarchy and the per-frame walk, copying, modifiers,
// billboards and pack metadata.
#include "../PackBuilders.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/Object.h"
#include "Scene/Objects/SceneMath.h"
#include "Utils/Timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace PackBuilders;
using testing::ElementsAre;

namespace
{
// Collects names in visiting order. The starting node itself is not visited, so its name does not
// appear.
std::vector<std::string> Names(Object& node)
{
    std::vector<std::string> names;
    node.ForEachDescendant([&](Object* o) { names.push_back(o->GetName()); });
    return names;
}

// Writes its name to a shared log on each application, which makes the order of modifiers visible.
// It can also queue a second modifier on the node from inside Apply, that is, while the node is
// working through its list. It owns neither the log nor the queued modifier; both must outlive it.
class RecordingModifier : public ObjectModifier
{
public:
    RecordingModifier(std::string name, std::vector<std::string>* log, ObjectModifier* toQueue = nullptr)
        : m_name(std::move(name)), m_log(log), m_toQueue(toQueue)
    {
    }
    void Apply(Object* node) override
    {
        m_log->push_back(m_name);
        if (m_toQueue)
        {
            node->QueueModifier(m_toQueue);
            // Cleared after use, so the modifier is queued once and not again on each frame.
            m_toQueue = nullptr;
        }
    }
    std::string GetName() const override { return m_name; }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    ObjectModifier* m_toQueue;
};

TEST(Object, NodesLiveOnSixteenByteBoundaries)
{
    for (int i = 0; i < 8; ++i)
    {
        std::unique_ptr<Object> node(new Object("n"));
        // A remainder of 0 means the low four bits of the address are clear, as aligned SIMD loads
        // require.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(node.get()) % 16, 0u);
    }
}

// A world matrix is the local one times the parent's world matrix, so parents must be done before
// their children: b ends at (0, 2) + (1, 0) = (1, 2).
TEST(Object, WalkComposesWorldMatricesTopDown)
{
    Object root("root"), a("a"), b("b");
    root.AddChild(&a);
    a.AddChild(&b);
    a.SetLocalPosition(1, 0, 0);
    b.SetLocalPosition(0, 2, 0);
    root.UpdateHierarchy();
    EXPECT_FLOAT_EQ(b.GetWorldMatrix()._41, 1.0f);
    EXPECT_FLOAT_EQ(b.GetWorldMatrix()._42, 2.0f);
    EXPECT_EQ(b.GetParentName(), "a");
}

TEST(Object, AStaticNodeKeepsItsWorldMatrixButItsChildrenFollowIt)
{
    Object root("root"), frozen("frozen"), child("child");
    root.AddChild(&frozen);
    frozen.AddChild(&child);
    frozen.SetLocalPosition(5, 0, 0);
    // The first walk has to come before SetStatic: it gives the node the world position x = 5 that
    // it then keeps. The later local matrix with x = 9 is ignored, and the child is placed at 5
    // from the frozen world matrix.
    root.UpdateHierarchy();
    frozen.SetStatic(true);
    frozen.SetLocalMatrix(PackBuilders::Translation(9, 0, 0));
    child.SetLocalPosition(0, 1, 0);
    root.UpdateHierarchy();
    EXPECT_FLOAT_EQ(frozen.GetWorldMatrix()._41, 5.0f);
    EXPECT_FLOAT_EQ(child.GetWorldMatrix()._41, 5.0f);
    EXPECT_FLOAT_EQ(child.GetWorldMatrix()._42, 1.0f);
    frozen.MakeDynamic();
    EXPECT_FALSE(frozen.IsStatic());
}

TEST(Object, ReparentingMovesTheChildAndKeepsTheFlagsTrue)
{
    Object first("first"), second("second"), child("child");
    first.AddChild(&child);
    // Adding to a second parent also takes the child out of the first one's list; the caller need
    // not remove it beforehand.
    second.AddChild(&child);
    EXPECT_EQ(first.GetChildCount(), 0u);
    EXPECT_EQ(child.GetParent(), &second);
    EXPECT_EQ(child.GetParentName(), "second");
    // The walk no longer descends below the node that lost its last child.
    child.SetLocalPosition(3, 0, 0);
    first.UpdateHierarchy();
    // Still 0, although the local x is 3: no walk has reached the child since it was moved.
    EXPECT_FLOAT_EQ(child.GetWorldMatrix()._41, 0.0f);
    second.RemoveChild(&child);
    // An index past the last child gives null, so an empty node can be asked for child 0.
    EXPECT_EQ(second.GetChild(0), nullptr);
    EXPECT_EQ(child.GetParent(), &second);  // removal leaves the child's own record alone
}

TEST(Object, DescendantsAreVisitedChildrenFirstThenTheirSubtrees)
{
    Object root("root"), a("a"), b("b"), a1("a1"), b1("b1");
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&a1);
    b.AddChild(&b1);
    // All direct children come before any grandchild. A plain depth-first walk would give a, a1,
    // b, b1.
    EXPECT_THAT(Names(root), ElementsAre("a", "b", "a1", "b1"));
}

TEST(Object, ACopyJoinsTheSourcesParentWithoutChildrenOrModifiers)
{
    std::vector<std::string> log;
    RecordingModifier modifier("m", &log);
    Object parent("parent");
    auto source = std::make_unique<Object>(Properties("source", {0, 33}, 33));
    Object grandChild("grandChild");
    parent.AddChild(source.get());
    source->AddChild(&grandChild);
    source->AddModifier(&modifier);
    // The copy constructor itself adds the copy to the source's parent, behind the source, which
    // makes it child 1. The caller must not add it again.
    Object copy(*source, "copy");
    EXPECT_EQ(copy.GetName(), "copy");
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_EQ(parent.GetChild(1), &copy);
    EXPECT_EQ(copy.GetChildCount(), 0u);
    EXPECT_EQ(copy.GetModifierCount(), 0);
    // Addresses are compared, not contents: the copy shares the source's key times and holds no
    // duplicate.
    EXPECT_EQ(&copy.GetKeyTimes(), &source->GetKeyTimes());
}

TEST(Object, CopyingAParentlessNodeGivesAParentlessCopy)
{
    Object source("source");
    Object copy(source, "copy");
    EXPECT_EQ(copy.GetParent(), nullptr);
}

// On the first frame "first" queues "late" while it is being applied, and "late" must not run
// within that same frame. On the second frame it runs behind the modifiers that were already
// there, giving three log entries in total.
TEST(Object, QueuedModifiersRunFromTheNextFrameAfterTheOthers)
{
    std::vector<std::string> log;
    RecordingModifier late("late", &log);
    RecordingModifier first("first", &log, &late);
    Object node("node");
    node.AddModifier(&first);
    node.UpdateHierarchy();
    EXPECT_THAT(log, ElementsAre("first"));
    node.UpdateHierarchy();
    EXPECT_THAT(log, ElementsAre("first", "first", "late"));
}

TEST(Object, ModifierLookups)
{
    std::vector<std::string> log;
    RecordingModifier a("noise", &log), b("jitter", &log), c("noise", &log);
    Object node("node");
    node.AddModifier(&a);
    node.AddModifier(&b);
    node.AddModifier(&c);
    // The second argument counts, from 0, only the modifiers of that name: "noise" number 1 is c,
    // although c is at index 2 of the whole list. After a is removed, c becomes number 0.
    EXPECT_EQ(node.FindModifier("noise", 1), &c);
    EXPECT_EQ(node.FindModifier("jitter", 1), nullptr);
    EXPECT_EQ(node.GetModifier(-1), nullptr);
    // Three modifiers occupy the indices 0 to 2, so 3 is the first one out of range; like -1 it
    // gives null.
    EXPECT_EQ(node.GetModifier(3), nullptr);
    node.RemoveModifier(&a);
    EXPECT_EQ(node.FindModifier("noise", 0), &c);
}

struct NameCase
{
    const char* name;
    bool billboard;
    bool axis;
    bool screenUp;
};

class BillboardNameTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(BillboardNameTest, PackNamesSetTheFlags)
{
    Object node(Properties(GetParam().name));
    EXPECT_EQ(node.IsBillboard(), GetParam().billboard);
    EXPECT_EQ(node.IsAxisBillboard(), GetParam().axis);
    EXPECT_EQ(node.IsScreenUpBillboard(), GetParam().screenUp);
}

// The prefix decides and the rest of the name is ignored. "bb" alone sets just the axis flag,
// which is why the tests below still have to call SetBillboard(true) on a node named "bb_sign".
INSTANTIATE_TEST_SUITE_P(Cases, BillboardNameTest,
                         testing::Values(NameCase{"bb3", true, true, true}, NameCase{"bb3_sign", true, true, true},
                                         NameCase{"bb", false, true, false},
                                         NameCase{"bb_plain", false, true, false}));

// ---------------------------------------------------------------- billboards

class BillboardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root.AddChild(&camera);
        root.AddChild(&node);
        CurrentCameraPointers::Instance().billboard = &camera;
    }
    void TearDown() override { CurrentCameraPointers::Instance().billboard = nullptr; }

    // The order matters. The first walk gives the camera its world matrix, UpdateView derives the
    // view from it, and the second walk turns the billboards towards the camera's new place. With
    // one walk they would be turned by the view of the previous placement.
    void PlaceCamera(float x, float y, float z)
    {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        camera.SetLocalMatrix(m);
        root.UpdateHierarchy();
        camera.UpdateView();
        root.UpdateHierarchy();
    }

    // The world direction of the node's local y axis.
    D3DXVECTOR3 LocalY() const
    {
        // Vectors are rows, so the second row is the image of the local y axis, including any
        // scale.
        const D3DXMATRIX& w = node.GetWorldMatrix();
        return D3DXVECTOR3(w._21, w._22, w._23);
    }

    Object root{"root"};
    Camera camera{"camera"};
    Object node{Properties("bb_sign")};
};

TEST_F(BillboardTest, AxisBillboardPointsItsYAxisAtTheCameraAboutZ)
{
    node.SetBillboard(true);
    node.SetLocalPosition(10, 0, 0);
    PlaceCamera(10, 0, 0);  // straight above: no turn is defined, none happens
    EXPECT_TRUE(std::isfinite(node.GetWorldMatrix()._11));
    // Only the horizontal part of the direction counts. From (10, 0, 0) to (0, 0, 5) it is (-10,
    // 0), which normalizes to (-1, 0); the height of 5 must not tilt the node.
    PlaceCamera(0, 0, 5);
    const D3DXVECTOR3 y = LocalY();
    EXPECT_NEAR(y.x, -1.0f, 1e-5);
    EXPECT_NEAR(y.y, 0.0f, 1e-5);
    EXPECT_NEAR(y.z, 0.0f, 1e-5);
}

TEST_F(BillboardTest, FullBillboardFacesTheCameraKeepingScaleAndPosition)
{
    node.SetBillboard(true);
    // The name "bb_sign" has set the axis flag, which would limit the turn to the z axis; clearing
    // it selects the full turn.
    node.ClearAxisBillboard();
    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 2, 2, 2);
    // The translation is written straight into the scaling matrix, so x = 3 is not multiplied by
    // 2.
    scaled._41 = 3;
    node.SetLocalMatrix(scaled);
    PlaceCamera(3, 0, 10);
    const D3DXMATRIX& w = node.GetWorldMatrix();
    // The camera is at a distance of 10 straight along z, so the direction is (0, 0, 1), and the
    // kept scale makes it (0, 0, 2).
    EXPECT_NEAR(w._23, 2.0f, 1e-4);  // local y (scaled by 2) points at the camera
    EXPECT_NEAR(w._32, 2.0f, 1e-4);  // local z is the camera's up made perpendicular
    EXPECT_NEAR(w._41, 3.0f, 1e-5);
}

TEST_F(BillboardTest, ScreenUpBillboardWithTheCameraAtTheOriginStaysFinite)
{
    Object screenUp(Properties("bb3_label"));
    root.AddChild(&screenUp);
    screenUp.SetLocalPosition(0, 10, 0);
    PlaceCamera(0, 0, 0);
    const D3DXMATRIX& w = screenUp.GetWorldMatrix();
    // With the camera at the origin its position vector has length 0, and normalizing that would
    // spread NaN through the matrix, so all 16 elements are checked.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(static_cast<const float*>(w)[i])) << i;
    // Local y lies opposite to the camera's up (+y for an unturned camera).
    EXPECT_NEAR(w._22, -1.0f, 1e-5);
    EXPECT_NEAR(w._42, 10.0f, 1e-5);
}

TEST_F(BillboardTest, NoPublishedCameraLeavesBillboardsUnturned)
{
    // Undoes what SetUp published before any walk takes place, so the node has never been turned.
    CurrentCameraPointers::Instance().billboard = nullptr;
    node.SetBillboard(true);
    PlaceCamera(0, 0, 5);
    EXPECT_TRUE(IsIdentity(node.GetWorldMatrix()));
}

// ---------------------------------------------------------------- metadata and maths

TEST(Object, PackMetadataIsParsedAsJsonAndBadJsonThrows)
{
    ScenePack::ObjectProperties p = Properties("node");
    p.set_metadata(R"({"glow": 2})");
    EXPECT_EQ(Object(p).GetMetadata()["glow"], 2);
    p.set_metadata("{ // comment\n}");
    // The braces are needed: Object(p) as a statement of its own would declare a new variable p
    // and not build an object from the message. The parser rejects comments by default, so this
    // text throws.
    EXPECT_THROW(Object{p}, nlohmann::json::parse_error);
}

TEST(SceneMath, DecomposeRebuildsAMatrixWithoutShear)
{
    D3DXMATRIX rotation, scale, translation, m;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -0.7f, 1.1f);
    D3DXMatrixScaling(&scale, 2.0f, 3.0f, 0.5f);
    D3DXMatrixTranslation(&translation, 4, 5, 6);
    // The scale follows the rotation and so stretches the columns of the matrix, whose lengths are
    // 2, 3 and 0.5. Unequal factors do not commute with the rotation, so swapped axes or a wrong
    // order of the product would show in the rebuilt matrix.
    m = rotation * scale * translation;
    D3DXMATRIX t, s, r;
    DecomposeMatrix(m, &t, &s, &r);
    const D3DXMATRIX rebuilt = r * s * t;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(rebuilt)[i], static_cast<const float*>(m)[i], 1e-5) << i;
}

TEST(SceneMath, SegmentPlaneCases)
{
    const D3DXPLANE plane(0, 0, 1, -1);  // z = 1
    D3DXVECTOR3 hit;
    // The signed distances of the ends are 0 - 1 = -1 and 4 - 1 = 3. They differ in sign, so the
    // segment crosses a quarter of the way along, at z = 1.
    EXPECT_TRUE(IntersectSegmentPlane(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 4), plane, &hit));
    EXPECT_FLOAT_EQ(hit.z, 1.0f);
    // Both ends lie in front, at distances 1 and 3: the line would meet the plane, but the segment
    // does not.
    EXPECT_FALSE(IntersectSegmentPlane(D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(0, 0, 4), plane, &hit));
    // The segment runs parallel to the plane, so both distances are -1 and their difference, the
    // divisor for the crossing point, is 0.
    EXPECT_FALSE(IntersectSegmentPlane(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4, 0, 0), plane, &hit));
    EXPECT_EQ(ClassifyPointToPlane(plane, D3DXVECTOR3(0, 0, 1)), 0);
    EXPECT_EQ(ClassifyPointToPlane(plane, D3DXVECTOR3(0, 0, 0)), -1);
}
}  // namespace
