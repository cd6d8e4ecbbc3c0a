#include "Graphics/Overlays/ObjectInformation.h"

#include "Graphics/Overlays/DebugInfo.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "OverlayTextFake.h"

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
// Stands in for a scene's geometry object: hit at a fixed distance, with a
// highlight word, a visible flag and geometry children.
class StandInObject : public CObjectInformation, public ISelectableObject
{
public:
    // The base class does the registering, so creating an object is enough to make it a candidate
    // for clicks. The order of creation is the order of the provider list.
    StandInObject(std::string name, float hitDistance) : m_name(std::move(name)), m_distance(hitDistance) {}

    const std::string& GetName() override { return m_name; }
    uint32_t GetVertexCount() override { return 0; }
    uint32_t GetFaceCount() override { return 0; }
    const D3DXVECTOR3* GetPosition() override { return &position; }
    bool HitTest(uint32_t x, uint32_t y, float* distance) override
    {
        // Only the exact point (100, 100) hits unless hitEverywhere is set, so a test can make a
        // click miss by choosing another point. On a miss the distance is left unwritten.
        if (!hitEverywhere && (x != 100 || y != 100))
            return false;
        *distance = m_distance;
        return true;
    }
    bool IsVisible() override { return visible; }

    uint32_t GetHighlightFlags() const override { return highlight; }
    void SetHighlightFlags(uint32_t flags) override { highlight = flags; }
    bool GetVisibleFlag() const override { return visible; }
    void SetVisibleFlag(bool on) override { visible = on; }
    std::vector<ISelectableObject*> GetGeometryChildren() override { return children; }
    // Hands the same value down the whole tree, unlike SetVisibleFlag, which changes this object
    // alone. Nothing stops a loop, so an object must not be its own descendant.
    void SetVisible(bool on) override
    {
        visible = on;
        for (ISelectableObject* child : children)
            child->SetVisible(on);
    }
    bool GetAnimationTime(float* seconds) const override
    {
        *seconds = animationTime;
        return animated;
    }
    bool GetParentName(std::string* name) const override
    {
        *name = parent;
        return !parent.empty();
    }
    std::vector<CMeshDescription> DescribeMeshes() const override { return meshes; }

    void SetDistance(float distance) { m_distance = distance; }

    D3DXVECTOR3 position{0, 0, 0};
    bool hitEverywhere = false;
    bool visible = true;
    // Starts with a bit outside the highlight mask 0x3F, so the tests can see that selecting and
    // deselecting leave foreign bits alone.
    uint32_t highlight = 0x100;
    // Plain pointers without ownership. The fixture's list owns the objects and keeps them alive.
    std::vector<ISelectableObject*> children;
    bool animated = false;
    float animationTime = 0.0f;
    std::string parent;
    std::vector<CMeshDescription> meshes;

private:
    std::string m_name;
    float m_distance;
};

// A provider that is not a geometry object.
class PlainProvider : public CObjectInformation
{
public:
    // This class lacks the ISelectableObject base, so the overlay can hit it but cannot make it
    // the selected object. It answers at every point with distance 1.
    const std::string& GetName() override { return m_name; }
    uint32_t GetVertexCount() override { return 0; }
    uint32_t GetFaceCount() override { return 0; }
    const D3DXVECTOR3* GetPosition() override { return &m_position; }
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

class StandInCamera final : public IOverlayCamera
{
public:
    // The matrices are returned by reference and are not initialised by the D3DX default
    // constructor, so a test has to fill them before the overlay reads them.
    const D3DXMATRIX& GetViewMatrix() const override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return projection; }
    D3DXVECTOR3 GetWorldPosition() const override { return position; }

    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXVECTOR3 position{0, 0, 0};
};

class ObjectInformationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fonts = std::make_shared<FakeOverlayTextFactory::Shared>();
        // SetInstance takes ownership, and the fixture keeps only a plain pointer that is valid
        // until TearDown. The font record is shared instead, so the tests can look at the load
        // attempts made inside the factory.
        CObjectInformationOverlay::SetInstance(std::make_unique<CObjectInformationOverlay>(
            std::make_unique<FakeOverlayTextFactory>(fonts, std::set<std::string>{})));
        overlay = CObjectInformationOverlay::Instance();
    }

    void TearDown() override
    {
        // The objects go first because their destructors take them out of the overlay's list. In
        // the other order they would try to leave an overlay that no longer exists.
        objects.clear();
        CObjectInformationOverlay::SetInstance(nullptr);
    }

    // Each object has its own heap allocation, so the returned reference stays valid when more are
    // added, until the list is cleared.
    StandInObject& Add(const std::string& name, float distance)
    {
        objects.push_back(std::make_unique<StandInObject>(name, distance));
        return *objects.back();
    }

    std::string SelectedName() const
    {
        CObjectInformation* selected = overlay->GetSelectedProvider();
        return selected ? selected->GetName() : std::string("none");
    }

    void Click(int x = 100, int y = 100) { overlay->OnMouse(CObjectInformationOverlay::MouseClick, x, y); }

    std::shared_ptr<FakeOverlayTextFactory::Shared> fonts;
    CObjectInformationOverlay* overlay = nullptr;
    std::list<std::unique_ptr<StandInObject>> objects;
};
}  // namespace

TEST_F(ObjectInformationTest, ProvidersRegisterThemselvesAndLeaveWhenDestroyed)
{
    EXPECT_THAT(fonts->loadAttempts, ElementsAre("NewFont.fnt"));
    StandInObject& a = Add("a", 1);
    {
        StandInObject b("b", 2);
        EXPECT_THAT(overlay->GetProviders(), ElementsAre(&a, &b));
    }
    EXPECT_THAT(overlay->GetProviders(), ElementsAre(&a));
}

TEST_F(ObjectInformationTest, RepeatedClicksStepFromNearToFarAndStartAgain)
{
    // Added out of distance order, so the expected sequence cannot come from list order. The
    // fourth click goes past the farthest hit and wraps round to the nearest.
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
        std::vector<bool> enabled;
        std::vector<std::string> expected;  // the selection after each click
    };
    // A lone hit seems to break the wrap-around but follows from it: the second click comes back
    // to the object already selected, which deselects it, and the third selects it again.
    // Distances of 0 or less and disabled providers do not count as hits, so {0, -1, 4} behaves
    // like a single object.
    const std::vector<Case> cases = {
        {"equal distances keep list order", {3, 3}, {true, true}, {"0", "1", "0"}},
        {"distance 0 or less is ignored", {0, -1, 4}, {true, true, true}, {"2", "none", "2"}},
        {"disabled providers are never picked", {1, 2}, {false, true}, {"1", "none", "1"}},
        {"the only hit toggles", {7}, {true}, {"0", "none", "0"}},
        {"nothing hit", {0}, {true}, {"none", "none"}},
    };
    for (const Case& c : cases)
    {
        // Objects from the previous case must be gone before new ones register, or they would take
        // part in this case's clicks.
        objects.clear();
        overlay->SetSelected(nullptr);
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
    StandInObject& closer = Add("near", 1);
    StandInObject& farther = Add("far", 3);
    closer.hitEverywhere = farther.hitEverywhere = true;
    // The first click at (10, 10) takes the near object and the second steps on to the far one.
    // The click at another point then starts its own cycle.
    Click(10, 10);
    Click(10, 10);
    EXPECT_EQ("far", SelectedName());
    Click(20, 20);
    EXPECT_EQ("near", SelectedName());
}

TEST_F(ObjectInformationTest, SelectionSetsAndClearsOnlyTheHighlightBits)
{
    StandInObject& only = Add("only", 2);
    Click();
    // 0x13F is the original 0x100 with the six highlight bits 0x3F added. The second click
    // deselects the only hit and must remove those six bits alone, giving 0x100 again.
    EXPECT_EQ(0x13Fu, only.highlight) << "the other bits stay";
    Click();
    EXPECT_EQ("none", SelectedName());
    EXPECT_EQ(0x100u, only.highlight);
}

TEST_F(ObjectInformationTest, MovingTheSelectionClearsThePreviousHighlight)
{
    StandInObject& a = Add("a", 1);
    StandInObject& b = Add("b", 2);
    Click();
    Click();
    EXPECT_EQ("b", SelectedName());
    EXPECT_EQ(0x100u, a.highlight);
    EXPECT_EQ(0x13Fu, b.highlight);
}

TEST_F(ObjectInformationTest, AProviderThatIsNoGeometryObjectClearsTheSelection)
{
    StandInObject& geometry = Add("geometry", 5);
    Click();
    EXPECT_EQ("geometry", SelectedName());
    PlainProvider plain;  // hit at 1, nearer than the geometry object
    // One pixel away from the first click, the geometry object no longer reports a hit, so the
    // plain provider is the one picked. As it cannot be selected, the result is no selection at
    // all, and the old object must lose its highlight.
    Click(100, 101);
    EXPECT_EQ(nullptr, overlay->GetSelected());
    EXPECT_EQ(0x100u, geometry.highlight);
}

TEST_F(ObjectInformationTest, ADestroyedObjectDoesNotStaySelected)
{
    Add("first", 1);
    // Kept outside the fixture's list so that the test can destroy it alone while it is selected.
    auto doomed = std::make_unique<StandInObject>("doomed", 2);
    Click();
    Click();
    ASSERT_EQ("doomed", SelectedName());
    doomed.reset();
    // Destruction has to reset all three: the selected object, its provider and the place in the
    // cycle. A pointer left behind would be used by the next click, toggle or description.
    EXPECT_EQ(nullptr, overlay->GetSelected());
    EXPECT_EQ(nullptr, overlay->GetSelectedProvider());
    EXPECT_EQ(-1, overlay->GetCycleIndex());
    // The next click finds only what is left.
    Click();
    EXPECT_EQ("first", SelectedName());
    overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    overlay->DescribeSelection();
}

TEST_F(ObjectInformationTest, RemovingAnEarlierProviderKeepsTheCycleOnTheSameObject)
{
    // Created first, so it takes place 0 in the provider list with a and b behind it. Its distance
    // of 50 keeps it last in the click order. When it goes, a moves from place 1 to 0, and a
    // remembered place has to move along.
    auto early = std::make_unique<StandInObject>("early", 50);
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
    StandInObject& parent = Add("parent", 1);
    // A distance of 0 is not counted as a hit, so the click below can select only the parent, and
    // the children change only through it.
    StandInObject& child = Add("child", 0);
    StandInObject& grandchild = Add("grandchild", 0);
    parent.children = {&child};
    child.children = {&grandchild};
    child.visible = true;
    // Child and grandchild start with different values. If each were inverted by itself, the
    // grandchild would turn visible; the expected false shows that the parent's new value is
    // passed down.
    grandchild.visible = false;

    overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    EXPECT_TRUE(parent.visible) << "nothing selected, nothing changes";

    Click();
    overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    EXPECT_FALSE(parent.visible);
    EXPECT_FALSE(child.visible);
    EXPECT_FALSE(grandchild.visible);
    overlay->OnMouse(CObjectInformationOverlay::MouseToggleVisibility, 0, 0);
    EXPECT_TRUE(parent.visible);
    EXPECT_TRUE(grandchild.visible);
    EXPECT_EQ("parent", SelectedName()) << "the toggle keeps the selection";
    // An event code the overlay does not handle, sent to the very point where a real click would
    // hit and deselect the parent.
    overlay->OnMouse(7, 100, 100);
    EXPECT_EQ("parent", SelectedName()) << "other events do nothing";
}

TEST_F(ObjectInformationTest, SetCameraIgnoresNull)
{
    overlay->SetCamera(nullptr);
    StandInObject& object = Add("o", 1);
    object.position = D3DXVECTOR3(3, 4, 0);
    Click();

    auto debugFonts = std::make_shared<FakeOverlayTextFactory::Shared>();
    CDebugInfo::SetInstance(std::make_unique<CDebugInfo>(
        CRenderStateManager::Instance(), std::make_unique<FakeOverlayTextFactory>(debugFonts, std::set<std::string>{}),
        GetGlobalTimer()));
    overlay->DescribeSelection();
    // Without a camera there is nothing to measure from, so the distance line is left out while
    // the object can still be described.
    for (const std::string& line : CDebugInfo::Instance()->GetMessages())
        EXPECT_EQ(std::string::npos, line.find("Distance")) << line;
    CDebugInfo::SetInstance(nullptr);
}

TEST(ObjectInformationVertexFormat, TextOfEachFormat)
{
    struct Case
    {
        DWORD fvf;
        bool tangents;
        bool skinned;
        const char* text;
    };
    // A coordinate set without a size flag counts as two values, hence TEXCOORD0(2) for
    // D3DFVF_TEX1. Each "S: " opens a group: with both flags set, two more groups follow the one
    // from the vertex format. The space at the end belongs to the text, and a format of 0 leaves
    // just the prefix.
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

    StandInObject& object = Add("Hand", 1);
    // With the camera at the origin this gives a round distance: the root of 9 + 16 is 5.
    object.position = D3DXVECTOR3(3, 4, 0);
    object.animated = true;
    // The object reports seconds and the description prints milliseconds, so 1.5 appears as 1500.
    object.animationTime = 1.5f;
    object.parent = "Dial";
    CMeshDescription textured;
    textured.faces = 12;
    textured.vertices = 24;
    textured.hasMaterial = true;
    textured.materialName = "Brass";
    // Entries 0, 6 and 7 produce the codes D, L and Da, which are joined without a separator to
    // "DLDa".
    textured.maps[0] = textured.maps[6] = textured.maps[7] = true;
    textured.effectName = "Metal";
    textured.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    textured.diffuse = D3DXCOLOR(1, 0.5f, 0.25f, 1);
    textured.hasMetadata = true;
    textured.metadataJson = "{\"shine\":1}";
    CMeshDescription bare;
    bare.faces = 1;
    bare.vertices = 3;
    bare.fvf = D3DFVF_XYZ;
    // The second mesh has no material, effect or metadata, and its lines for these are left out.
    // The closing bracket moves with that: it ends the metadata line of the first mesh but stands
    // on a line of its own for the second.
    object.meshes = {textured, bare};
    StandInCamera camera;
    D3DXMatrixIdentity(&camera.view);
    D3DXMatrixIdentity(&camera.projection);
    overlay->SetCamera(&camera);

    overlay->DescribeSelection();
    // Describing with no selection must add no lines, so the list compared below holds the output
    // of one call only.
    EXPECT_FALSE(CDebugInfo::Instance()->HasMessages()) << "nothing selected";
    Click();
    overlay->DescribeSelection();
    EXPECT_THAT(CDebugInfo::Instance()->GetMessages(),
                ElementsAre("Object: Hand", "Position: 3.000000, 4.000000, 0.000000", "Animation time: 1500.000000",
                            "Distance from camera: 5.000000", "Parent: Dial", "Visible: true",
                            "Mesh 0: [faces: 12   vertices: 24   material: Brass   maps: DLDa", "   effect: Metal",
                            "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
                            "   material props: (D 1.00 0.50 0.25 1.00, A 0.00 0.00 0.00 0.00, S 0.00 0.00 0.00 0.00)",
                            "   metadata: {\"shine\":1}]", "Mesh 1: [faces: 1   vertices: 3",
                            "   format: S: POSITION \n", "]"));
    // Removes the debug info instance made for this test, so that later tests do not find its
    // messages.
    CDebugInfo::SetInstance(nullptr);
}
