// Loading scene packs: the shipped pack's progress, missing and damaged
// files, the texture folder beside a pack, the ambient colour, cameras,
// excluded lights and the hierarchy.
#include "LogCapture.h"
#include "MemoryStorage.h"
#include "PackFixtures.h"
#include "RecordingProgress.h"
#include "Scene/Scene.h"
#include "Storage/Storage.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using PackFixtures::BoxObject;

namespace
{
// Packs served from memory through the main storage, ahead of everything
// else, for the life of the fixture.
class PackStorage
{
public:
    PackStorage() { Storage::CMainStorage::Instance()->Mount(&m_storage, true); }
    // The main storage is shared by the whole process and was given the address of a member. The
    // destructor body runs before m_storage is destroyed, so the pointer is gone from the list in
    // time.
    ~PackStorage() { Storage::CMainStorage::Instance()->Unmount(&m_storage); }
    // The partial form also writes a message whose required fields are unset.
    // AParseFailureIsReportedAndWhatWasReadLoads needs that to produce its damaged pack.
    void Add(const std::string& name, const ScenePack::Scene& pack) { m_storage.Add(name, pack.SerializePartialAsString()); }
    void AddBytes(const std::string& name, const std::string& bytes) { m_storage.Add(name, bytes); }
    int Opens(const std::string& name) const { return m_storage.GetOpenCount(name); }

private:
    CMemoryStorage m_storage;
};

class SceneLoadingTest : public ::testing::Test
{
protected:
    SceneLoadingTest() : m_scene(nullptr) {}

    // The fixture is built anew for each test, so a scene starts without objects or remembered
    // files from an earlier one. Members are destroyed in reverse order, so the packs are
    // unmounted before the scene goes.
    Scene m_scene;
    PackStorage m_packs;
    RecordingProgress m_progress;
};

}

TEST_F(SceneLoadingTest, AMissingFileIsReportedOnceAndNotOpenedAgain)
{
    TestSupport::LogCapture log;
    m_scene.Load("Nowhere.SSS", &m_progress);
    m_scene.Load("Nowhere.SSS", &m_progress);
    // Each load writes its own line, even though the second one no longer looks for the file.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"FAILED to load scene file: Nowhere.SSS",
                                                     "FAILED to load scene file: Nowhere.SSS"}));
    EXPECT_TRUE(m_progress.calls.empty());
    EXPECT_TRUE(m_scene.GetObjects().empty());
    // Parsing a name that has already failed reports zero items.
    EXPECT_EQ(m_scene.ParseSceneFile("Nowhere.SSS"), 0u);

    // A pack that comes into being later under that name is not read for it.
    ScenePack::Scene pack;
    *pack.add_geomobject() = BoxObject("Box", {0, 0, 0}, {1, 1, 1});
    m_packs.Add("Nowhere.SSS", pack);
    m_scene.Load("Nowhere.SSS", &m_progress);
    // The pack is now mounted under that name, so a count of zero proves that the failure was
    // remembered and the storage was not asked again.
    EXPECT_EQ(m_packs.Opens("Nowhere.SSS"), 0);
    EXPECT_EQ(m_scene.FindGeomObject("Box"), nullptr);
    EXPECT_TRUE(m_progress.calls.empty());
    EXPECT_EQ(log.Lines().back(), "FAILED to load scene file: Nowhere.SSS");

    // A pack that was found is built and forgotten, so every load reads it.
    m_packs.Add("Later.SSS", pack);
    // A load without a progress handler is allowed.
    m_scene.Load("Later.SSS", nullptr);
    m_scene.Load("Later.SSS", nullptr);
    EXPECT_EQ(m_packs.Opens("Later.SSS"), 2);
}

TEST_F(SceneLoadingTest, AParseFailureIsReportedAndWhatWasReadLoads)
{
    ScenePack::Scene pack;
    ScenePack::Material material = PackFixtures::PlainMaterial("Brass");
    // Clearing a required field leaves bytes that still decode. Parsing fails only at the check
    // for required fields, after the material and the box have been read.
    material.clear_power();
    *pack.add_material() = material;
    *pack.add_geomobject() = BoxObject("Box", {0, 0, 0}, {1, 1, 1});
    m_packs.Add("Partial.SSS", pack);
    TestSupport::LogCapture log;
    m_scene.Load("Partial.SSS", &m_progress);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Scene pack parser: Can't parse message of type \"ScenePack.Scene\" "
                                                     "because it is missing required fields: material[0].power",
                                                     "FAILED to parse scene file: Partial.SSS"}));
    EXPECT_NE(m_scene.FindMaterial("Brass"), nullptr);
    EXPECT_NE(m_scene.FindGeomObject("Box"), nullptr);
    // One call for the material and one for the box: items from a pack that failed its check are
    // counted like any others.
    EXPECT_EQ(m_progress.calls.size(), 2u);
}

TEST_F(SceneLoadingTest, TheParsedPackIsKeptUntilItIsBuilt)
{
    ScenePack::Scene pack;
    *pack.add_geomobject() = BoxObject("Box", {0, 0, 0}, {1, 1, 1});
    *pack.add_camera() = PackFixtures::CameraAt("Camera02", {0, -10, 0}, {0, 0, 0});
    *pack.add_camera() = PackFixtures::CameraAt("Camera01", {0, -10, 0}, {0, 0, 0});
    m_packs.Add("Cached.SSS", pack);
    // Three items: one object and two cameras. Parsing only counts and keeps them, and the Load
    // below builds them.
    EXPECT_EQ(m_scene.ParseSceneFile("Cached.SSS"), 3u);
    m_scene.Load("Cached.SSS", &m_progress);
    // A single open across both calls shows that Load used the message kept by ParseSceneFile.
    EXPECT_EQ(m_packs.Opens("Cached.SSS"), 1);
    // The first camera of the pack becomes current.
    ASSERT_NE(m_scene.GetCurrentCamera(), nullptr);
    // Camera02 stands first in the pack, so choosing by name order would give Camera01 and fail
    // here.
    EXPECT_EQ(m_scene.GetCurrentCamera()->GetName(), "Camera02");
    // The index counts from zero, so the last of three items is reported as (2, 3).
    EXPECT_EQ(m_progress.calls.back(), std::make_pair(2u, 3u));
}

TEST_F(SceneLoadingTest, AmbientColourConversion)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected values are ARGB bytes. 0.5 * 255 = 127.5 rounds up to 0x80 and 0.25 * 255 =
    // 63.75 rounds to 0x40. Channels are held to the range 0 to 1, so 2 becomes FF and -1 becomes
    // 00, and NaN also becomes 00.
    const struct
    {
        float r, g, b, a;
        D3DCOLOR expected;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 0.2f, 0xFFFFFFFF},  // alpha is always taken as 1
        {0.5f, 0.25f, 0.0f, 1.0f, 0xFF804000},
        {2.0f, -1.0f, 0.0f, 0.0f, 0xFFFF0000},
        {nan, 0.0f, 1.0f, 1.0f, 0xFF0000FF},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        ScenePack::Scene pack;
        PackFixtures::SetColor(pack.mutable_environment()->mutable_ambient(), c.r, c.g, c.b, c.a);
        pack.mutable_environment()->add_ambientexcludedobject("Plain");
        *pack.add_geomobject() = BoxObject("Lit" + std::to_string(n), {0, 0, 0}, {1, 1, 1});
        *pack.add_geomobject() = BoxObject("Plain", {0, 0, 0}, {1, 1, 1});
        // Each case needs its own file name because m_packs lives through the whole loop. The
        // increment happens here, so the object built above as "Lit" plus n is looked up below
        // with n - 1.
        const std::string name = "Ambient" + std::to_string(n++) + ".SSS";
        m_packs.Add(name, pack);
        // A fresh scene per case keeps the colour and the "Plain" object of one case out of the
        // next.
        Scene scene(nullptr);
        scene.Load(name, nullptr);
        EXPECT_EQ(scene.GetAmbientColor(), c.expected) << c.r << "," << c.g << "," << c.b;
        GeomObject* lit = scene.FindGeomObject("Lit" + std::to_string(n - 1));
        ASSERT_NE(lit, nullptr);
        EXPECT_TRUE(lit->HasAmbient());
        EXPECT_EQ(lit->GetAmbient(), c.expected);
        // Objects named in the exclusion list get no ambient of their own, although the scene's
        // colour is set.
        EXPECT_FALSE(scene.FindGeomObject("Plain")->HasAmbient());
    }
}

TEST_F(SceneLoadingTest, AnEnvironmentWithoutAmbientSetsNothing)
{
    ScenePack::Scene pack;
    // Adding an exclusion creates the environment message but leaves its ambient field unset, so
    // the load must test for the ambient itself and not just for an environment.
    pack.mutable_environment()->add_ambientexcludedobject("Box");
    *pack.add_geomobject() = BoxObject("Box", {0, 0, 0}, {1, 1, 1});
    m_packs.Add("NoAmbient.SSS", pack);
    m_scene.Load("NoAmbient.SSS", nullptr);
    EXPECT_EQ(m_scene.GetAmbientColor(), 0u);
    EXPECT_FALSE(m_scene.FindGeomObject("Box")->HasAmbient());
}

TEST_F(SceneLoadingTest, ExcludedLightsReachTheirObjects)
{
    ScenePack::Scene pack;
    *pack.add_light() = PackFixtures::PointLight("Lamp", {"Wheel05"});
    *pack.add_light() = PackFixtures::PointLight("Other");
    *pack.add_geomobject() = BoxObject("Wheel05", {0, 0, 0}, {1, 1, 1});
    *pack.add_geomobject() = BoxObject("Wheel06", {0, 0, 0}, {1, 1, 1});
    m_packs.Add("Lights.SSS", pack);
    m_scene.Load("Lights.SSS", &m_progress);
    const GeomObject* wheel = m_scene.FindGeomObject("Wheel05");
    ASSERT_NE(wheel, nullptr);
    // The pack stores exclusions on the light as object names. After the load they are found the
    // other way round, as light pointers on the object.
    ASSERT_EQ(wheel->GetExcludedLights().size(), 1u);
    EXPECT_EQ(wheel->GetExcludedLights()[0]->GetName(), "Lamp");
    EXPECT_TRUE(m_scene.FindGeomObject("Wheel06")->GetExcludedLights().empty());
    EXPECT_EQ(m_scene.GetLights().size(), 2u);
    // Being excluded from one object does not switch the light off for the rest.
    EXPECT_TRUE(m_scene.FindLight("Lamp")->IsEnabled());
    // Progress runs images, materials, lights, objects, cameras.
    EXPECT_EQ(m_progress.calls.size(), 4u);
}

TEST_F(SceneLoadingTest, ALightTheSceneRefusesIsNoObjectsExcludedLight)
{
    ScenePack::Scene first;
    *first.add_light() = PackFixtures::PointLight("Lamp");
    m_packs.Add("First.SSS", first);
    m_scene.Load("First.SSS", nullptr);
    // The address is kept to show after the second load that the scene still holds this very light
    // and not a new one of the same name.
    Light* const lamp = m_scene.FindLight("Lamp");

    // The second pack's "Lamp" is refused and freed: the scene keeps its own.
    ScenePack::Scene second;
    *second.add_light() = PackFixtures::PointLight("Lamp", {"Wheel07"});
    *second.add_light() = PackFixtures::PointLight("Spot", {"Wheel07"});
    *second.add_geomobject() = BoxObject("Wheel07", {0, 0, 0}, {1, 1, 1});
    m_packs.Add("Second.SSS", second);
    m_scene.Load("Second.SSS", nullptr);
    EXPECT_EQ(m_scene.FindLight("Lamp"), lamp);
    const GeomObject* wheel = m_scene.FindGeomObject("Wheel07");
    ASSERT_NE(wheel, nullptr);
    // Compared as addresses only: a pointer to the freed light must not be read.
    const std::list<Light*>& live = m_scene.GetLights();
    // Each excluded light must be one the scene holds. Only the pointers are compared, so a stale
    // one makes the test fail instead of being followed.
    for (const Light* light : wheel->GetExcludedLights())
        EXPECT_NE(std::find(live.begin(), live.end(), light), live.end()) << "a light the scene does not hold";
    // Both lights name Wheel07, but only Spot was accepted. The refused Lamp adds nothing, and the
    // scene's own Lamp is not put in its place.
    EXPECT_EQ(wheel->GetExcludedLights(), std::vector<Light*>{m_scene.FindLight("Spot")});
}

TEST_F(SceneLoadingTest, ParentsAdoptTheirChildrenFromThePackOrTheScene)
{
    ScenePack::Scene first;
    *first.add_geomobject() = BoxObject("Case", {0, 0, 0}, {1, 1, 1});
    m_packs.Add("First.SSS", first);
    m_scene.Load("First.SSS", nullptr);

    // Hand comes before its parent Hub in the pack, and Hub's parent Case exists only in the scene
    // from the first load. Linking therefore cannot rely on parents being built first or on both
    // ends being in the same pack.
    ScenePack::Scene second;
    *second.add_geomobject() = BoxObject("Hand", {0, 0, 0}, {1, 1, 1}, "Hub", PackFixtures::Translation(0, 0, 1));
    *second.add_geomobject() = BoxObject("Hub", {0, 0, 0}, {1, 1, 1}, "Case", PackFixtures::Translation(5, 0, 0));
    *second.add_geomobject() = BoxObject("Loose", {0, 0, 0}, {1, 1, 1}, "Scene Root");
    m_packs.Add("Second.SSS", second);
    m_scene.Load("Second.SSS", nullptr);
    // Hand's world position adds up the chain: (0, 0, 1) of its own, (5, 0, 0) from Hub and
    // nothing from Case, which makes (5, 0, 1).
    EXPECT_EQ(m_scene.FindGeomObject("Hand")->GetParent(), m_scene.FindGeomObject("Hub"));
    EXPECT_EQ(m_scene.FindGeomObject("Hub")->GetParent(), m_scene.FindGeomObject("Case"));
    EXPECT_EQ(m_scene.FindGeomObject("Loose")->GetParent(), m_scene.GetRoot());
    // World matrices are up to date before the first frame.
    EXPECT_EQ(*m_scene.FindGeomObject("Hand")->GetPosition(), D3DXVECTOR3(5, 0, 1));
    // The main name stays with the first pack loaded, while GetName follows the latest one.
    EXPECT_EQ(m_scene.GetMainSceneName(), "First.SSS");
    EXPECT_EQ(m_scene.GetName(), "Second.SSS");
}

TEST_F(SceneLoadingTest, TheTextureFolderIsSearchedOnlyDuringTheLoad)
{
    TestSupport::ScopedTempDir dir;
    // The folder shares the pack's base name, so Mini.SSS goes with Mini.textures.
    ASSERT_TRUE(CreateDirectoryA(dir.File("Mini.textures").c_str(), nullptr));
    // The content is no real image. The test only opens the file by name and never decodes it.
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("Mini.textures\\loose.png"), "png"));
    ScenePack::Scene pack;
    *pack.add_material() = PackFixtures::PlainMaterial("Paint");
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("Mini.SSS"), pack.SerializeAsString()));
    // The pack itself is opened by its full path.
    Storage::CDiskStorage anywhere;
    // From here to the Unmount at the end only EXPECT checks are used. A failing ASSERT would
    // return early and leave the main storage with a pointer to a dead local.
    Storage::CMainStorage::Instance()->Mount(&anywhere, false);
    // Both ways out of Load are covered, because the folder has to leave the search list on an
    // exception too.
    for (const bool hookThrows : {false, true})
    {
        SCOPED_TRACE(hookThrows ? "a creation hook throws" : "the load ends normally");
        bool foundDuringLoad = false;
        Scene scene(nullptr);
        // The hook runs while Load is still at work, which makes it the place to look at the
        // search list during a load. It captures locals by reference, and the scene that holds it
        // is declared after them and so is destroyed first.
        scene.SetCreationHook("Paint", [&](bool before) {
            if (!before)
                return;
            Storage::IStorageFile* file = Storage::CMainStorage::Instance()->Open("loose.png");
            foundDuringLoad = file != nullptr;
            if (file)
                Storage::CMainStorage::Instance()->Close(file);
            if (hookThrows)
                throw std::runtime_error("hook failed");
        });
        // Counted just before the load, with the lasting storages already mounted, so an equal
        // count afterwards means that the load took away what it added.
        const size_t mounted = Storage::CMainStorage::Instance()->GetSearchList().size();
        if (hookThrows)
        {
            EXPECT_THROW(scene.Load(dir.File("Mini.SSS"), nullptr), std::runtime_error);
        }
        else
        {
            scene.Load(dir.File("Mini.SSS"), nullptr);
        }
        EXPECT_TRUE(foundDuringLoad);
        // A folder storage left in the list would be searched after it is gone.
        const bool left = Storage::CMainStorage::Instance()->GetSearchList().size() == mounted;
        EXPECT_TRUE(left) << "the folder is still searched";
        if (left)
        {
            // The bare name must no longer be found once the load is over. This is tried only when
            // the list is back to its old size, since opening would otherwise search the leftover
            // storage.
            EXPECT_EQ(Storage::CMainStorage::Instance()->Open("loose.png"), nullptr);
        }
    }
    // The storage is a local, so it has to leave the shared list before the function ends.
    Storage::CMainStorage::Instance()->Unmount(&anywhere);
}
