/*
 * Checks the overlay that picks scene objects under the mouse, highlights the chosen one and
 * describes it in the debug text. The fixture installs a new overlay as the singleton before each
 * test; objects built after that enter its provider list through their own construction, so a test
 * only creates objects and sends mouse events. A click hit-tests the providers and steps through
 * the hits, and the tests read the result from the selected provider, the debug flags or the cycle
 * index. The description tests also install a debug-info singleton and read its messages back.
 * Objects leave the provider list when they die, so the fixture destroys its own before it removes
 * the overlay.
 */
#include "Scene/Overlays/ObjectInformation.h"

#include "PackBuilders.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Graphics/Text/PackedFont.h"
#include "OverlayTextFake.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
// A geometry object hit at a fixed distance wherever the test says.
class PickableObject : public GeomObject
{
public:
    PickableObject(const std::string& name, float hitDistance) : GeomObject(name), m_distance(hitDistance)
    {
        // Starting from a nonzero value lets the flag tests tell removing the highlight from
        // zeroing all the flags.
        SetDebugFlags(0x100);  // a flag outside the overlay's mask
    }

    // Answers only at pixel (100, 100) unless hitEverywhere is set. The distance is written on a
    // hit only, so a miss leaves the caller's value as it was.
    bool HitTest(uint32_t x, uint32_t y, float* distance) override
    {
        if (!hitEverywhere && (x != 100 || y != 100))
            return false;
        *distance = m_distance;
        return true;
    }

    // Needed by tests that click at other points and still want this object among the hits.
    bool hitEverywhere = false;

private:
    // May be zero or negative: such an object reports a hit, but the overlay is expected to pass
    // it over.
    float m_distance;
};

// A provider that is not a geometry object.
class PlainProvider : public CObjectInformation
{
public:
    const std::string& GetName() override { return m_name; }
    uint32_t GetVertexCount() override { return 0; }
    uint32_t GetFaceCount() override { return 0; }
    // Points into this object, so the pointer is good only while the provider lives.
    const D3DXVECTOR3* GetPosition() override { return &m_position; }
    // Hits at every point, whatever the coordinates.
    bool HitTest(uint32_t, uint32_t, float* distance) override
    {
        *distance = 1.0f;
        return true;
    }
    bool IsVisible() override { return true; }

private:
    std::string m_name = "plain";
    D3DXVECTOR3 m_position{0, 0, 0};
};

// Gives each test its own overlay and owns the pickable objects added through Add.
class ObjectInformationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The factory itself is moved into the overlay, so this shared record is the test's way to
        // see which fonts were tried.
        fonts = std::make_shared<FakeOverlayTextFactory::Shared>();
        // The set names the fonts that the fake can load. It is empty here, so every attempt fails
        // and the overlay goes through its whole list of fonts.
        CObjectInformationOverlay::SetInstance(std::make_unique<CObjectInformationOverlay>(
            std::make_unique<FakeOverlayTextFactory>(fonts, std::set<std::string>{})));
        // Not owned: the singleton slot holds the overlay, and the pointer is good until TearDown
        // empties the slot.
        overlay = CObjectInformationOverlay::Instance();
    }

    void TearDown() override
    {
        // Comes before the overlay is removed, because each provider takes itself off the
        // overlay's list as it is destroyed.
        objects.clear();
        CObjectInformationOverlay::SetInstance(nullptr);
    }

    // The reference stays valid while more objects are added, as each object has its own
    // allocation. The order of the calls is the order in the provider list, which decides between
    // equal distances.
    PickableObject& Add(const std::string& name, float distance)
    {
        objects.push_back(std::make_unique<PickableObject>(name, distance));
        return *objects.back();
    }

    // Turns "no selection" into the word "none", so a run of clicks can be compared as one list of
    // strings. No object in these tests may therefore carry that name.
    std::string SelectedName() const
    {
        CObjectInformation* selected = overlay->GetSelectedProvider();
        return selected ? selected->GetName() : std::string("none");
    }

    // The default point is the one place where a PickableObject answers without hitEverywhere.
    void Click(int x = 100, int y = 100) { overlay->OnMouse(CObjectInformationOverlay::MouseClick, x, y); }

    std::shared_ptr<FakeOverlayTextFactory::Shared> fonts;
    CObjectInformationOverlay* overlay = nullptr;
    std::list<std::unique_ptr<PickableObject>> objects;
};
}  // namespace

// A font file in the working folder comes first; the product ships none, so
// the font among its resources follows.
TEST_F(ObjectInformationTest, TheFontIsTriedFromItsFileThenFromTheResources)
{
    // The fake records resource attempts with this prefix, which keeps them apart from file names
    // in the same list.
    const std::string resource = std::string("resource:") + CPackedFont::kShippedResource;
    EXPECT_THAT(fonts->loadAttempts, ElementsAre("NewFont.fnt", resource));
    auto tried = std::make_shared<FakeOverlayTextFactory::Shared>();
    // A second overlay beside the singleton. Both fonts can be loaded here, so the single recorded
    // attempt shows that the search ends at the first success.
    CObjectInformationOverlay withFile(
        std::make_unique<FakeOverlayTextFactory>(tried, std::set<std::string>{"NewFont.fnt", resource}));
    EXPECT_THAT(tried->loadAttempts, ElementsAre("NewFont.fnt"));
}

// The inner scope ends the life of b between the two checks, so the second one sees the list just
// after its destructor has run.
TEST_F(ObjectInformationTest, ProvidersRegisterThemselvesAndLeaveWhenDestroyed)
{
    PickableObject& a = Add("a", 1);
    {
        PickableObject b("b", 2);
        EXPECT_THAT(overlay->GetProviders(), ElementsAre(&a, &b));
    }
    EXPECT_THAT(overlay->GetProviders(), ElementsAre(&a));
}

// The objects are added as 5, 2, 9, so the picks 2, 5, 9 can come only from ordering by distance.
// The fourth click goes past the farthest and starts at the nearest again.
TEST_F(ObjectInformationTest, RepeatedClicksStepFromNearToFarAndStartAgain)
{
    Add("five", 5);
    Add("two", 2);
    Add("nine", 9);
    std::vector<std::string> picked;
    for (int click = 0; click < 4; ++click)
    {
        Click();
        picked.push_back(SelectedName());
    }
    EXPECT_THAT(picked, ElementsAre("two", "five", "nine", "two"));
}

TEST_F(ObjectInformationTest, ClickCycleCases)
{
    struct Case
    {
        const char* name;
        std::vector<float> distances;  // one object each, hit at the click point
        // Matched to the distances by index, so both lists need the same length.
        std::vector<bool> enabled;
        std::vector<std::string> expected;  // the selection after each click
    };
    // With two usable hits the cycle goes from the last straight to the first: "0", "1", "0". With
    // a single one it passes through an empty selection: "0", "none", "0". Ignored distances and
    // disabled providers do not count as hits, so {0, -1, 4} behaves like a single hit on object
    // "2".
    const std::vector<Case> cases = {
        {"equal distances keep list order", {3, 3}, {true, true}, {"0", "1", "0"}},
        {"distance 0 or less is ignored", {0, -1, 4}, {true, true, true}, {"2", "none", "2"}},
        {"disabled providers are never picked", {1, 2}, {false, true}, {"1", "none", "1"}},
        {"the only hit toggles", {7}, {true}, {"0", "none", "0"}},
        {"nothing hit", {0}, {true}, {"none", "none"}},
    };
    for (const Case& c : cases)
    {
        // The names start from "0" again in each case, so the previous case's objects have to be
        // gone, and the selection with them.
        objects.clear();
        overlay->SetSelected(nullptr);
        // Each object is named after its index: an expected "2" is the third distance of the row.
        for (std::size_t i = 0; i < c.distances.size(); ++i)
            Add(std::to_string(i), c.distances[i]).enabled = c.enabled[i];
        // A click elsewhere first, so every case starts at a new point.
        Click(1, 1);
        std::vector<std::string> picked;
        for (std::size_t k = 0; k < c.expected.size(); ++k)
        {
            Click();
            picked.push_back(SelectedName());
        }
        EXPECT_THAT(picked, ElementsAreArray(c.expected)) << c.name;
    }
}

TEST_F(ObjectInformationTest, ClickAtANewPointStartsWithTheNearestHit)
{
    PickableObject& closer = Add("near", 1);
    PickableObject& farther = Add("far", 3);
    // Without this both objects would report a miss at (10, 10) and at (20, 20).
    closer.hitEverywhere = farther.hitEverywhere = true;
    Click(10, 10);
    Click(10, 10);
    EXPECT_EQ("far", SelectedName());
    Click(20, 20);
    EXPECT_EQ("near", SelectedName());
}

TEST_F(ObjectInformationTest, SelectionSetsAndClearsOnlyTheHighlightBits)
{
    PickableObject& only = Add("only", 2);
    Click();
    // 0x13F is the object's own 0x100 together with the highlight bits 0x3F.
    EXPECT_EQ(0x13Fu, only.GetDebugFlags()) << "the other bits stay";
    // The object is the only hit, so the second click clears the selection, and the flags have to
    // return to exactly 0x100.
    Click();
    EXPECT_EQ("none", SelectedName());
    EXPECT_EQ(0x100u, only.GetDebugFlags());
}

// The second click steps from a to b. Only one object may carry the highlight: a is back at 0x100
// before b counts as marked with 0x13F.
TEST_F(ObjectInformationTest, MovingTheSelectionClearsThePreviousHighlight)
{
    PickableObject& a = Add("a", 1);
    PickableObject& b = Add("b", 2);
    Click();
    Click();
    EXPECT_EQ("b", SelectedName());
    EXPECT_EQ(0x100u, a.GetDebugFlags());
    EXPECT_EQ(0x13Fu, b.GetDebugFlags());
}

TEST_F(ObjectInformationTest, AProviderThatIsNoGeometryObjectClearsTheSelection)
{
    PickableObject& geometry = Add("geometry", 5);
    Click();
    EXPECT_EQ("geometry", SelectedName());
    PlainProvider plain;  // hit at 1, nearer than the geometry object
    // One pixel below the first click is a new point, so a new cycle starts. The geometry object
    // reports a miss there, which leaves the plain provider as the only hit.
    Click(100, 101);
    EXPECT_EQ(nullptr, overlay->GetSelected());
    EXPECT_EQ(0x100u, geometry.GetDebugFlags());
}

TEST_F(ObjectInformationTest, ADestroyedObjectDoesNotStaySelected)
{
    Add("first", 1);
    // Kept out of the fixture's list so that it can be destroyed alone, while it is the selected
    // object.
    auto doomed = std::make_unique<PickableObject>("doomed", 2);
    Click();
    Click();
    ASSERT_EQ("doomed", SelectedName());
    doomed.reset();
    EXPECT_EQ(nullptr, overlay->GetSelected());
    EXPECT_EQ(nullptr, overlay->GetSelectedProvider());
    // -1 stands for no cycle under way, so the next click at the same point begins with the
    // nearest hit.
    EXPECT_EQ(-1, overlay->GetCycleIndex());
    // The next click finds only what is left.
    Click();
    EXPECT_EQ("first", SelectedName());
    // Neither call has an expectation of its own. They run the code that uses the selection once
    // more after the destruction, and the test asks only that they complete.
    overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    overlay->DescribeSelection();
}

TEST_F(ObjectInformationTest, RemovingAnEarlierProviderKeepsTheCycleOnTheSameObject)
{
    // Built first, so it heads the provider list, while its distance of 50 puts it last in the
    // cycle. Destroying it moves a from place 1 to 0 and b from 2 to 1; if the overlay kept the
    // old place 1 for a, it would take b as already picked and step past it.
    auto early = std::make_unique<PickableObject>("early", 50);
    early->hitEverywhere = true;
    Add("a", 1);
    Add("b", 2);
    Click();
    ASSERT_EQ("a", SelectedName());
    early.reset();
    Click();
    EXPECT_EQ("b", SelectedName()) << "the cycle goes on from a";
}

TEST_F(ObjectInformationTest, ToggleInvertsTheSelectionAndGivesGeometryChildrenTheNewValue)
{
    PickableObject& parent = Add("parent", 1);
    // Distance 0 keeps the child and the grandchild out of the picking, so a click can select only
    // the parent.
    PickableObject& child = Add("child", 0);
    PickableObject& grandchild = Add("grandchild", 0);
    Camera camera("camera");  // not geometry: the toggle passes it by
    parent.AddChild(&child);
    parent.AddChild(&camera);
    child.AddChild(&grandchild);
    // Hidden beforehand to tell two behaviours apart: if the toggle inverted each object by
    // itself, the grandchild would appear when the parent disappears.
    grandchild.SetVisible(false, false);

    overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    EXPECT_TRUE(parent.GetVisibleFlag()) << "nothing selected, nothing changes";

    Click();
    overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    EXPECT_FALSE(parent.GetVisibleFlag());
    EXPECT_FALSE(child.GetVisibleFlag());
    EXPECT_FALSE(grandchild.GetVisibleFlag());
    // The parent's new value, true, goes down the tree. The grandchild becomes visible although it
    // began hidden, so its earlier setting is not brought back.
    overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    EXPECT_TRUE(parent.GetVisibleFlag());
    EXPECT_TRUE(grandchild.GetVisibleFlag());
    EXPECT_EQ("parent", SelectedName()) << "the toggle keeps the selection";
    // An event code that is not one of the two used above, sent to the point where a real click
    // would clear the selection, since the parent is the only hit.
    overlay->OnMouse(7, 100, 100);
    EXPECT_EQ("parent", SelectedName()) << "other events do nothing";
}

TEST_F(ObjectInformationTest, SetCameraIgnoresNull)
{
    overlay->SetCamera(nullptr);
    PickableObject& object = Add("o", 1);
    // Away from the origin, so with a camera there would be a distance to report, as in the
    // description test.
    object.SetWorldMatrix(PackBuilders::Translation(3, 4, 0));
    Click();

    auto debugFonts = std::make_shared<FakeOverlayTextFactory::Shared>();
    // The description is written to this singleton, so it has to be in place before
    // DescribeSelection for the test to read any lines.
    CDebugInfo::SetInstance(std::make_unique<CDebugInfo>(
        CRenderStateManager::Instance(), std::make_unique<FakeOverlayTextFactory>(debugFonts, std::set<std::string>{}),
        GetGlobalTimer()));
    overlay->DescribeSelection();
    for (const std::string& line : CDebugInfo::Instance()->GetMessages())
        EXPECT_EQ(std::string::npos, line.find("Distance")) << line;
    // The fixture resets only the overlay, so the test takes down this singleton itself.
    CDebugInfo::SetInstance(nullptr);
}

// Uses no fixture, because DescribeVertexFormat is static and works from its arguments alone.
TEST(ObjectInformationVertexFormat, TextOfEachFormat)
{
    struct Case
    {
        DWORD fvf;
        bool tangents;
        bool skinned;
        const char* text;
    };
    // A texture coordinate set without a size flag has two components, hence TEXCOORD0(2); the
    // flags for 3, 4 and 1 show up in the brackets. With both booleans set, two more groups
    // follow, each opened by its own "S:". The texts end in a space, and a format of 0 leaves just
    // the opening "S: ".
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, false, false, "S: POSITION NORMAL TEXCOORD0(2) "},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, false, false, "S: POSITION_RHW COLOR0 COLOR1 "},
        {D3DFVF_XYZB2, false, false, "S: POSITION_B2 "},
        {D3DFVF_XYZW, false, false, "S: POSITION_W "},
        {D3DFVF_XYZ | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE1(2),
         false, false, "S: POSITION TEXCOORD0(3) TEXCOORD1(4) TEXCOORD2(1) "},
        {D3DFVF_XYZ, true, true, "S: POSITION  S: TANGENT BINORMAL  S: TEXCOORD0(3) BLENDINDICES "},
        {0, false, false, "S: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, CObjectInformationOverlay::DescribeVertexFormat(c.fvf, c.tangents, c.skinned)) << c.fvf;
}

TEST_F(ObjectInformationTest, DescriptionLines)
{
    auto debugFonts = std::make_shared<FakeOverlayTextFactory::Shared>();
    CDebugInfo::SetInstance(std::make_unique<CDebugInfo>(
        CRenderStateManager::Instance(), std::make_unique<FakeOverlayTextFactory>(debugFonts, std::set<std::string>{}),
        GetGlobalTimer()));

    // A hand under a dial, playing 1.5 s into its keys, with a textured mesh
    // of a pack material and a bare mesh without one.
    Scene scene(nullptr);
    ScenePack::Material brass;
    brass.set_name("Brass");
    PackBuilders::SetColor(brass.mutable_diffuse(), 1, 0.5f, 0.25f, 1);
    PackBuilders::SetColor(brass.mutable_ambient(), 0, 0, 0, 0);
    PackBuilders::SetColor(brass.mutable_specular(), 0, 0, 0, 0);
    PackBuilders::SetColor(brass.mutable_emissive(), 0, 0, 0, 0);
    brass.set_power(0);
    brass.set_twosided(true);
    brass.set_metadata("{\"shine\":1}");
    auto* material = new Material(brass, {}, &scene);
    // The slots present are written as the tags D, L and Da without a gap, which gives "maps:
    // DLDa".
    for (int slot : {MaterialEffect::SlotDiffuse, MaterialEffect::SlotLight, MaterialEffect::SlotDiffuseAlpha})
        material->GetEffectBinding().SetMapPresent(slot, true);
    // The first mesh refers to its material by the name "Brass", so the material is entered under
    // that name before the object is built.
    scene.SetMaterial("Brass", material);

    // 24 vertices and 36 indices make 36 / 3 = 12 faces, the counts expected for mesh 0.
    std::vector<PackBuilders::Vertex112> vertices(24, PackBuilders::Vertex112{0, 0, 0, 0, 0, 1, 0, 0});
    std::vector<uint16_t> indices(36);
    // The remainder keeps each index within the 24 vertices: index 24 wraps to vertex 0.
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint16_t>(i % 24);
    ScenePack::Mesh bare = PackBuilders::Mesh112({}, {});
    // Position only is three floats, 12 bytes, so three vertices take 36 bytes. Three 16-bit
    // indices take 6 bytes and form one face.
    bare.set_vertexformat(D3DFVF_XYZ);
    bare.set_numvertices(3);
    bare.set_vertices(std::string(36, '\0'));
    bare.set_numindices(3);
    bare.set_indices(std::string(6, '\0'));
    ScenePack::GeomObject hand = PackBuilders::Geometry("Hand", {PackBuilders::Mesh112(vertices, indices, "Brass"), bare});
    *hand.mutable_object() = PackBuilders::Properties("Hand", {0, 2000}, 2000);
    PickableObject dial("Dial", 9);
    GeomObject object(hand, &scene);
    // Without a material, the lines of mesh 1 have no material, maps, effect or metadata, and its
    // closing bracket stands on a line of its own.
    object.GetMesh(1)->SetMaterial(nullptr);
    dial.AddChild(&object);
    object.PlayAnimation(0, 2000, 0.0f, 1500.0f, -1, false, false);  // stands 1.5 s in
    // Gives a round distance from a camera at the origin: the square root of 9 + 16 is 5.
    object.SetWorldMatrix(PackBuilders::Translation(3, 4, 0));
    Camera camera("camera");
    overlay->SetCamera(&camera);

    overlay->DescribeSelection();
    EXPECT_FALSE(CDebugInfo::Instance()->HasMessages()) << "nothing selected";
    // Set directly instead of by a click, because this is a real geometry object and not one with
    // a scripted hit.
    overlay->SetSelected(&object);
    overlay->DescribeSelection();
    // Compares the whole list in order, so an added, missing or moved line fails. Only the
    // animation line is matched by its beginning.
    EXPECT_THAT(CDebugInfo::Instance()->GetMessages(),
                ElementsAre("Object: Hand", "Position: 3.000000, 4.000000, 0.000000", testing::StartsWith("Animation time: 1500.000"),
                            "Distance from camera: 5.000000", "Parent: Dial", "Visible: true",
                            "Mesh 0: [faces: 12   vertices: 24   material: Brass   maps: DLDa", "   effect: ",
                            "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
                            "   material props: (D 1.00 0.50 0.25 1.00, A 0.00 0.00 0.00 0.00, S 0.00 0.00 0.00 0.00)",
                            "   metadata: {\"shine\":1}]", "Mesh 1: [faces: 1   vertices: 3",
                            "   format: S: POSITION \n", "]"));
    // Locals are destroyed in reverse order, so the object goes before the dial. Detaching it
    // first means the dial holds no pointer to a dead child.
    dial.RemoveChild(&object);
    CDebugInfo::SetInstance(nullptr);
}
