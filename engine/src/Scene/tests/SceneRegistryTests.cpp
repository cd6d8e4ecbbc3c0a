// The scene's object map and its rules, lookups by name and pattern, lights,
// creation hooks and frustum-clipping patterns.
#include "LogCapture.h"
#include "PackFixtures.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using PackFixtures::BoxObject;

namespace
{
// Counts its own destruction, so a test can see the scene free it.
class CountedObject : public GeomObject
{
public:
    // The base object is built with a null second argument, where AddBox passes the scene, so it
    // belongs to no scene until a test hands it to AddObject.
    CountedObject(const std::string& name, int* deaths) : GeomObject(BoxObject(name, {0, 0, 0}, {1, 1, 1}), nullptr),
                                                          m_deaths(deaths)
    {
    }
    // Objects may share one counter, so it holds the total of deaths and not which object died; a
    // test has to look up the survivor to tell them apart.
    ~CountedObject() override { ++*m_deaths; }

private:
    int* m_deaths;
};

class SceneRegistryTest : public ::testing::Test
{
protected:
    // The scene gets a null device. These tests use only its bookkeeping and never render.
    SceneRegistryTest() : m_scene(nullptr) {}

    // The result of AddObject is not checked here. A refused duplicate is freed by the scene,
    // which would leave the returned pointer dangling, so each name may be used only once per
    // test.
    GeomObject* AddBox(const std::string& name)
    {
        auto* object = new GeomObject(BoxObject(name, {0, 0, 0}, {1, 1, 1}), &m_scene);
        m_scene.AddObject(object);
        return object;
    }
    // Names are kept in the order FindNodes yields them, so comparing the vectors checks the order
    // as well as the set of matches.
    std::vector<std::string> Visit(const std::string& pattern)
    {
        std::vector<std::string> names;
        for (GeomObject* object : m_scene.FindNodes(pattern))
            names.push_back(object->GetName());
        return names;
    }

    Scene m_scene;
};
}

TEST_F(SceneRegistryTest, ARefusedDuplicateIsReportedLeftOutAndFreed)
{
    int deaths = 0;
    auto* first = new CountedObject("Wheel01", &deaths);
    ASSERT_TRUE(m_scene.AddObject(first));
    auto* second = new CountedObject("Wheel01", &deaths);
    // The child enters the scene under its own name first and is then hung under the object about
    // to be refused, so it outlives its parent.
    GeomObject* child = AddBox("Spoke");
    second->AddChild(child);
    TestSupport::LogCapture log;
    // The refused object is deleted inside this call, so the test must not touch "second" from
    // here on.
    EXPECT_FALSE(m_scene.AddObject(second));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ERROR: object \"Wheel01\" already exists in the scene!"}));
    // One death is the second object's; the lookup below shows that the first still holds the
    // name.
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(m_scene.FindGeomObject("Wheel01"), first);
    // The refused object's child is not left pointing at freed memory.
    EXPECT_EQ(child->GetParent(), m_scene.GetRoot());
    // Freeing the parent must not leave an empty slot in the root's child list either.
    for (uint32_t i = 0; i < m_scene.GetRoot()->GetChildCount(); ++i)
        EXPECT_NE(m_scene.GetRoot()->GetChild(i), static_cast<Object*>(nullptr));
    EXPECT_FALSE(m_scene.AddObject(nullptr));
}

TEST_F(SceneRegistryTest, BillboardPrefixesAtTheVeryStart)
{
    // The prefix counts only at index 0 and in lower case, so "xbb_Sign" and "BB_Sign" stay
    // ordinary objects.
    const struct
    {
        const char* name;
        bool billboard;
        bool axisCleared;
    } cases[] = {
        {"bb_Sign", true, false},
        {"bb2_Sign", true, true},
        {"xbb_Sign", false, false},
        {"BB_Sign", false, false},
        {"bb3Sign", true, false},  // set by the node's own constructor from the pack
    };
    for (const auto& c : cases)
    {
        GeomObject* object = AddBox(c.name);
        EXPECT_EQ(object->IsBillboard(), c.billboard) << c.name;
        // A pack node starts as an axis billboard; only "bb2_" turns that off.
        EXPECT_EQ(object->IsAxisBillboard(), !c.axisCleared) << c.name;
    }
}

TEST_F(SceneRegistryTest, ObjectsWithoutParentHangUnderTheRoot)
{
    GeomObject* a = AddBox("A");
    EXPECT_EQ(a->GetParent(), m_scene.GetRoot());
    EXPECT_EQ(m_scene.GetRoot()->GetName(), "SceneRoot");
    // Kind 3 finds objects of any kind, so a null result here means that the root itself is not in
    // the object map.
    EXPECT_EQ(m_scene.FindObject("SceneRoot", 3), nullptr);
}

TEST_F(SceneRegistryTest, FindsByNameAndKind)
{
    AddBox("Wheel05");
    auto* camera = new Camera(PackFixtures::CameraAt("Camera01", {0, -10, 0}, {0, 0, 0}));
    m_scene.AddObject(camera);
    auto* light = new Light(PackFixtures::PointLight("Lamp"));
    m_scene.AddObject(light);
    // The kinds are 0 for geometry, 1 for lights, 2 for cameras and 3 for any of them. A name that
    // exists under another kind is not found, and case matters: "wheel05" does not find "Wheel05".
    const struct
    {
        const char* name;
        int kind;
        bool found;
    } cases[] = {
        {"Wheel05", 0, true}, {"Wheel05", 3, true},  {"Wheel05", 2, false}, {"Camera01", 2, true},
        {"Camera01", 0, false}, {"Lamp", 1, true}, {"Lamp", 3, true}, {"Nobody", 3, false}, {"wheel05", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_scene.FindObject(c.name, c.kind) != nullptr, c.found) << c.name << " kind " << c.kind;
    // The typed lookup returns null for a name held by a camera instead of handing back an object
    // of the wrong type.
    EXPECT_EQ(m_scene.FindGeomObject("Camera01"), nullptr);
    EXPECT_EQ(m_scene.FindCamera("Camera01"), camera);
    EXPECT_EQ(m_scene.FindLight("Lamp"), light);
}

TEST_F(SceneRegistryTest, FindNodesVisitsWholeMatchesOfGeometryInNameOrder)
{
    // The names are added out of order on purpose. The expected lists are sorted by character
    // code, which puts "Wheel05" before "Wheel_small01" because '0' comes before '_'.
    for (const char* name : {"Wheel05", "Arrow_hour01", "Arrow_min01", "Wheel_small01", "Hour"})
        AddBox(name);
    m_scene.AddObject(new Camera(PackFixtures::CameraAt("Camera01", {0, -10, 0}, {0, 0, 0})));
    // This name matches "(Wheel|Globedisk).*" and yet is missing from the expected list, since
    // FindNodes visits geometry only.
    m_scene.AddObject(new Camera(PackFixtures::CameraAt("WheelCam", {0, -10, 0}, {0, 0, 0})));
    const struct
    {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {".*(hour|min|sec).*", {"Arrow_hour01", "Arrow_min01"}},
        {"(Wheel|Globedisk).*", {"Wheel05", "Wheel_small01"}},
        {"hour", {}},  // a whole match, not a search
        {".*", {"Arrow_hour01", "Arrow_min01", "Hour", "Wheel05", "Wheel_small01"}},
        {"Nothing.*", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Visit(c.pattern), c.names) << c.pattern;
}

TEST_F(SceneRegistryTest, RemoveObjectTakesItOutButKeepsItAlive)
{
    GeomObject* a = AddBox("A");
    AddBox("B");
    // Only the map entry goes. The object stays a child of the root, and freeing it becomes the
    // caller's task.
    m_scene.RemoveObject(a);
    EXPECT_EQ(m_scene.FindGeomObject("A"), nullptr);
    EXPECT_EQ(a->GetParent(), m_scene.GetRoot());
    // Removing what is not there changes nothing.
    GeomObject stranger(BoxObject("C", {0, 0, 0}, {1, 1, 1}), nullptr);
    // Neither an object that was never added nor a null pointer disturbs the map, so "B" remains
    // as its one entry.
    m_scene.RemoveObject(&stranger);
    m_scene.RemoveObject(nullptr);
    EXPECT_EQ(m_scene.GetObjects().size(), 1u);
    // RemoveObject left the parent link in place, so it is undone by hand before the delete; the
    // root must not keep a pointer to freed memory.
    m_scene.GetRoot()->RemoveChild(a);
    delete a;
}

TEST_F(SceneRegistryTest, LightsAreEnabledAndNumbered)
{
    // Adding a light enables it at once and gives it the next slot, here 0 and then 1. Slot -1
    // marks a light that holds none.
    auto* first = new Light(PackFixtures::PointLight("L1"));
    auto* second = new Light(PackFixtures::PointLight("L2"));
    m_scene.AddObject(first);
    m_scene.AddObject(second);
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_EQ(first->GetDeviceSlot(), 0);
    EXPECT_EQ(second->GetDeviceSlot(), 1);
    m_scene.DisableAllLights();
    EXPECT_EQ(first->GetDeviceSlot(), -1);
    EXPECT_EQ(second->GetDeviceSlot(), -1);
    // Enabling them again restores the numbering in the order of adding, so the second light is
    // back at 1.
    m_scene.EnableAllLights();
    EXPECT_EQ(second->GetDeviceSlot(), 1);
    // Disabling and enabling change the slots but not the membership of the light list.
    EXPECT_EQ(m_scene.GetLights().size(), 2u);
}

TEST_F(SceneRegistryTest, CreationHooksRunInPatternOrderOnWholeMatches)
{
    std::vector<std::string> calls;
    // Each hook logs its own mark plus "+" for a call before creation or "-" for one after, so a
    // single list shows which hooks ran, when and in what order.
    m_scene.SetCreationHook("Wheel.*", [&](bool before) { calls.push_back(std::string("W") + (before ? "+" : "-")); });
    m_scene.SetCreationHook(".*01", [&](bool before) { calls.push_back(std::string("1") + (before ? "+" : "-")); });
    m_scene.SetCreationHook("Wheel", [&](bool) { calls.push_back("exact"); });
    // "Wheel01" matches ".*01" and "Wheel.*" but not the whole pattern "Wheel". The hooks run
    // sorted by pattern text, '.' before 'W', which gives "1+" and then "W+" although "Wheel.*"
    // was registered first.
    m_scene.RunCreationHooks("Wheel01", true);
    m_scene.RunCreationHooks("Arrow01", false);
    m_scene.RunCreationHooks("Cog", true);
    EXPECT_EQ(calls, (std::vector<std::string>{"1+", "W+", "1-"}));
    // A later hook of the same pattern replaces the earlier one.
    calls.clear();
    m_scene.SetCreationHook("Wheel.*", [&](bool) { calls.push_back("replaced"); });
    // "Wheel" now matches the exact pattern and "Wheel.*". The shorter text sorts first, so
    // "exact" comes before "replaced".
    m_scene.RunCreationHooks("Wheel", true);
    EXPECT_EQ(calls, (std::vector<std::string>{"exact", "replaced"}));
}

TEST_F(SceneRegistryTest, FrustumClippingPatternsAreWholeMatches)
{
    // With no pattern registered, nothing is clipped.
    EXPECT_FALSE(m_scene.IsFrustumClipped("Glass"));
    m_scene.AddFrustumClippingPattern("Glass.*");
    m_scene.AddFrustumClippingPattern("Dome");
    EXPECT_TRUE(m_scene.IsFrustumClipped("Glass01"));
    EXPECT_TRUE(m_scene.IsFrustumClipped("Dome"));
    // "Dome" occurs inside this name, but a partial match does not count.
    EXPECT_FALSE(m_scene.IsFrustumClipped("BigDome"));
}

TEST(SanitizeTuningName, ReplacesBlanksAndDots)
{
    // The blank and the dot each become one underscore; other characters stay as they are.
    EXPECT_EQ(SanitizeTuningName("Metal 02.shiny"), "Metal_02_shiny");
    EXPECT_EQ(SanitizeTuningName("Plain"), "Plain");
}

TEST_F(SceneRegistryTest, LightTuningStartsFromTheLightsAndSteersThem)
{
    // The name holds a blank and a dot, so the keys below are found only if binding cleans it:
    // "Desk Lamp.1" becomes "Scene.Desk_Lamp_1." with the prefix and the closing dot.
    ScenePack::Light record = PackFixtures::PointLight("Desk Lamp.1");
    record.set_attenconst(0.5f);
    record.set_range(40);
    auto* light = new Light(record);
    m_scene.AddObject(light);
    TuningControl tuning;
    m_scene.BindTuning(&tuning, "Scene.");
    const std::string key = "Scene.Desk_Lamp_1.";
    EXPECT_EQ(*tuning.GetValuePtr(key + "AttenuationConst"), 0.5f);
    EXPECT_EQ(*tuning.GetValuePtr(key + "Range"), 40.0f);
    // Enable starts at 1 because adding the light to the scene switched it on.
    EXPECT_EQ(*tuning.GetValuePtr(key + "Enable"), 1.0f);
    EXPECT_EQ(*tuning.GetValuePtr(key + "Color.g"), 1.0f);
    EXPECT_TRUE(light->IsEnabled());

    // The value is stored first and announced second, so whoever reacts to NotifyName reads the
    // new number.
    auto change = [&](const std::string& name, float value) {
        *tuning.GetValuePtr(key + name) = value;
        tuning.NotifyName(key + name);
    };
    // 0.2 is not zero and still switches the light off, so the value is not read as a plain
    // nonzero test.
    change("Enable", 0.2f);
    EXPECT_FALSE(light->IsEnabled());
    // One colour entry steers both the diffuse and the specular channel.
    change("Color.b", 0.25f);
    EXPECT_EQ(light->GetD3DLight().Diffuse.b, 0.25f);
    EXPECT_EQ(light->GetD3DLight().Specular.b, 0.25f);
    change("AttenuationQuadratic", 3.0f);
    EXPECT_EQ(light->GetD3DLight().Attenuation2, 3.0f);
    change("Range", 12.0f);
    EXPECT_EQ(light->GetShaderRange(), 12.0f);
    change("ShaderAttenuationSmooth", 0.75f);
    EXPECT_EQ(light->GetShaderAttenuationSmooth(), 0.75f);
}
