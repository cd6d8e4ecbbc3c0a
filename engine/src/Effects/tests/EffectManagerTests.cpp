/*
 * Checks EffectManager against an in-memory storage: choosing an effect by map list and name
 * pattern, expanding meta effects through Lua, caching compiled effects, telling observers and
 * reloading changed files. Tests usually fill the storage first and query afterwards, because the
 * first lookup scans the storage and files added later go unseen. A few tests use the process-wide
 * manager or the program's embedded resources instead. The storage Lua reads from is global state,
 * so tests that build a manager by hand save that pointer and put it back at the end.
 */
#include "Effects/Effect.h"
#include "Effects/Loading/EffectManager.h"
#include "ScriptHost.h"
#include "Storage/Storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using TestSupport::LogMark;
using TestSupport::LogSince;

namespace
{
// Builds a complete plain effect with one technique holding one pass. The textures become the
// condition in the given order, duplicates included, and an empty list gives an empty condition.
// Names are inserted unescaped, so they must not contain markup characters.
std::string EffectXml(const std::string& name, std::initializer_list<const char*> textures)
{
    std::string xml = "<Effect>\n  <Name>" + name + "</Name>\n  <Condition>";
    for (const char* texture : textures)
        xml += "<Texture>" + std::string(texture) + "</Texture>";
    xml += "</Condition>\n  <Technique><Name>Main</Name><Pass></Pass></Technique>\n</Effect>\n";
    return xml;
}

// A manager over a storage the test fills; the Lua host's storage is put back
// when it goes.
struct ManagerFixture : testing::Test
{
    // Must stay the first member: members are initialised in declaration order, and the two
    // references below bind to parts of the host.
    ScriptHost host;
    CMemoryStorage& storage = host.storage;
    EffectManager& manager = host.manager;

    // Maps a null result to "(none)", so that failures read well and a missing effect differs from
    // one with an empty name.
    std::string NameOf(const Effect* effect) { return effect ? effect->GetName() : "(none)"; }
    std::string Find(std::vector<std::string> maps, const std::string& pattern)
    {
        return NameOf(manager.FindEffect(maps, pattern));
    }
};

// ---------------------------------------------------------------- choice

struct ChoiceCase
{
    std::vector<std::string> maps;
    const char* pattern;
    // Name of the effect to be chosen, or "(none)" as NameOf writes it.
    const char* expected;
};

// Each case runs on a new fixture, so it gets its own host, storage and scan.
class EffectChoice : public ManagerFixture, public testing::WithParamInterface<ChoiceCase>
{
};

TEST_P(EffectChoice, FirstListedFileWithMatchingNameAndCondition)
{
    // The set of files holds deliberate rivals: Diffuse.xml and Diffuse2.xml have the same
    // condition, and DiffBump.xml and Twice.xml both have two entries. Where several fit, the one
    // listed first wins, so adding or reordering files can change the expected names.
    storage.Add("DiffBump.xml", EffectXml("BasicDiffuseBump", {"Diffuse", "Bump"}));
    storage.Add("Diffuse.xml", EffectXml("BasicDiffuse", {"Diffuse"}));
    storage.Add("Diffuse2.xml", EffectXml("BasicDiffuseToo", {"Diffuse"}));
    storage.Add("Twice.xml", EffectXml("BasicTwice", {"Diffuse", "Diffuse"}));
    storage.Add("Plain.xml", EffectXml("BasicPlain", {}));
    storage.Add("Mix.XML", EffectXml("MatDiffMixLight", {"Diffuse", "Light"}));
    storage.Add("Notes.txt", EffectXml("BasicNotListed", {}));
    EXPECT_EQ(GetParam().expected, Find(GetParam().maps, GetParam().pattern));
}

// A condition fits when it has as many entries as there are maps and each map occurs in it.
// {"Diffuse", "Diffuse"} therefore fits BasicDiffuseBump: two against two, and Diffuse is found
// both times, although Bump was never given. BasicTwice would fit as well but is listed later.
// {"Diffuse", "Light"} fits only MatDiffMixLight, so the pattern "Basic.*" finds nothing for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectChoice,
    testing::Values(
        ChoiceCase{{"Diffuse"}, "Basic.*", "BasicDiffuse"},
        ChoiceCase{{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBump"},
        ChoiceCase{{"Bump", "Diffuse"}, "Basic.*", "BasicDiffuseBump"},
        ChoiceCase{{}, "Basic.*", "BasicPlain"},
        // Same members and same count, without de-duplication either way.
        ChoiceCase{{"Diffuse", "Diffuse"}, "Basic.*", "BasicDiffuseBump"},
        ChoiceCase{{"Diffuse", "Light"}, "Basic.*", "(none)"},
        ChoiceCase{{"Diffuse", "Light"}, "MatDiffMix.*", "MatDiffMixLight"},
        // The whole name must match, case-sensitively.
        ChoiceCase{{"Diffuse"}, "Basic", "(none)"},
        ChoiceCase{{"Diffuse"}, "BasicDiffuse", "BasicDiffuse"},
        ChoiceCase{{"Diffuse"}, "basic.*", "(none)"},
        ChoiceCase{{"diffuse"}, "Basic.*", "(none)"},
        ChoiceCase{{"Diffuse"}, "Basic.*Too", "BasicDiffuseToo"},
        // Only .xml names are listed (case ignored).
        ChoiceCase{{}, "BasicNotListed", "(none)"},
        // A broken pattern chooses nothing and throws nothing.
        ChoiceCase{{"Diffuse"}, "Basic(", "(none)"}));

TEST_F(ManagerFixture, ConditionListingANameTwiceNeedsTheSameCount)
{
    storage.Add("Twice.xml", EffectXml("Twice", {"Diffuse", "Diffuse"}));
    // One map against two condition entries fails on the count. On the next line the counts agree,
    // but Bump is not in the condition.
    EXPECT_EQ("(none)", Find({"Diffuse"}, ".*"));
    EXPECT_EQ("(none)", Find({"Diffuse", "Bump"}, ".*"));
    EXPECT_EQ("Twice", Find({"Diffuse", "Diffuse"}, ".*"));
}

TEST_F(ManagerFixture, MaterialSetNameIsTriedFirst)
{
    storage.Add("Basic.xml", EffectXml("BasicDiffuse", {"Diffuse"}));
    storage.Add("Gold.xml", EffectXml("Gold.BasicDiffuse", {"Diffuse"}));
    storage.Add("Silver.xml", EffectXml("Silver.BasicBump", {"Bump"}));
    // This lookup already scans the storage. The set name given afterwards still takes effect,
    // since it matters at lookup time and not during the scan.
    EXPECT_EQ("BasicDiffuse", Find({"Diffuse"}, "Basic.*"));

    manager.SetMaterialSetName("Gold");
    // The set name and a dot go in front of the pattern, giving "Gold.Basic.*", and that form wins
    // over the plain BasicDiffuse.
    EXPECT_EQ("Gold.BasicDiffuse", Find({"Diffuse"}, "Basic.*"));
    // Silver.BasicBump has the right condition, but its whole name matches neither "Gold.Basic.*"
    // nor "Basic.*".
    EXPECT_EQ("(none)", Find({"Bump"}, "Basic.*"));
    EXPECT_EQ("Gold.BasicDiffuse", NameOf(manager.FindEffectByName("BasicDiffuse")));
}

TEST_F(ManagerFixture, SecondSetNameIsLoggedAndStored)
{
    const size_t mark = LogMark();
    manager.SetMaterialSetName("Gold");
    EXPECT_EQ("", LogSince(mark));
    manager.SetMaterialSetName("Silver");
    // The message is only a notice: the new name replaces the old one all the same, as the last
    // check shows.
    EXPECT_NE(std::string::npos, LogSince(mark).find("EffectManager::SetMaterialSetName(): Material set name is "
                                                     "already set. Loaded materials won't be changed.\n"));
    EXPECT_EQ("Silver", manager.GetMaterialSetName());
}

TEST_F(ManagerFixture, FindEffectByNameIsExact)
{
    storage.Add("A.xml", EffectXml("BasicDiffuse", {"Diffuse"}));
    storage.Add("B.xml", EffectXml(".Basic", {}));
    EXPECT_EQ("BasicDiffuse", NameOf(manager.FindEffectByName("BasicDiffuse")));
    // Taken as a pattern this would match BasicDiffuse; here the characters are compared
    // literally.
    EXPECT_EQ("(none)", NameOf(manager.FindEffectByName("Basic.*")));
    // With no set name the "set name." form is "." + name.
    EXPECT_EQ(".Basic", NameOf(manager.FindEffectByName("Basic")));
}

TEST_F(ManagerFixture, ScansOnceAndBuildsEachEffectOnceFromTheOpenFile)
{
    storage.Add("Diffuse.xml", EffectXml("BasicDiffuse", {"Diffuse"}));
    Effect* first = manager.FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, first->GetTechniqueCount());
    EXPECT_EQ("Diffuse.xml", first->GetFilePath());

    // Added after the scan, so it is neither found nor opened by the lookups below.
    storage.Add("Later.xml", EffectXml("BasicLater", {"Diffuse"}));
    EXPECT_EQ(first, manager.FindEffect({"Diffuse"}, "Basic.*"));
    EXPECT_EQ("(none)", Find({"Diffuse"}, "BasicLater"));
    // Reading the header and building the effect share one open: the file stays open after the
    // scan and the effect is built from it. The repeated lookup above returned the same pointer
    // without building again.
    EXPECT_EQ(1, storage.GetOpenCount("Diffuse.xml"));
    EXPECT_EQ(0, storage.GetOpenCount("Later.xml"));
}

TEST_F(ManagerFixture, BrokenOrUnopenableFilesHaveNoNameOrCondition)
{
    // The Name element is complete, yet the header read yields nothing from a document that breaks
    // off. This differs from EffectLoader, which keeps what came before the break.
    storage.Add("Broken.xml", "<Effect><Name>Broken</Name><Condition><Texture>Diffuse");
    storage.Add("Gone.xml", EffectXml("Gone", {"Diffuse"}));
    storage.SetUnopenable("Gone.xml");
    manager.ScanEffectFiles();
    // Such files stay in the list, with an empty name and condition, and are not dropped.
    ASSERT_EQ(2u, manager.GetEffectFiles().size());
    for (const auto& entry : manager.GetEffectFiles())
    {
        EXPECT_EQ("", entry->GetName()) << entry->GetPath();
        EXPECT_TRUE(entry->GetCondition().empty()) << entry->GetPath();
    }
}

TEST_F(ManagerFixture, HeaderIsReadWhateverTheRootIsCalled)
{
    storage.Add("Odd.xml", "<?xml version=\"1.0\"?><Whatever><Name>Odd</Name>"
                           "<Condition><Texture>Light</Texture><Other/><Texture><![CDATA[Diffuse]]></Texture>"
                           "<Texture/></Condition></Whatever>");
    manager.ScanEffectFiles();
    ASSERT_EQ(1u, manager.GetEffectFiles().size());
    const EffectFileInfo& entry = *manager.GetEffectFiles()[0];
    EXPECT_EQ("Odd", entry.GetName());
    // Unknown elements inside the condition are skipped, but an empty Texture counts as an entry
    // with an empty name. EffectLoader drops such an entry, so the two readers can disagree on the
    // size of a condition.
    EXPECT_EQ(std::vector<std::string>({"Light", "Diffuse", ""}), entry.GetCondition());
}

TEST(EffectManagerFiles, StayOpenWhileListedAndCloseWithTheManager)
{
    // Saved before the manager exists and restored at the end, so that later tests don't read Lua
    // files through a storage local to this one.
    Storage::IStorage* luaStorage = GetLuaMainStorage();
    CMemoryStorage storage;
    storage.Add("A.xml", EffectXml("A", {}));
    storage.Add("B.xml", EffectXml("B", {}));
    {
        // The inner scope destroys the manager while the storage is still alive, so the count of
        // open files can be checked afterwards.
        EffectManager manager(&storage);
        manager.ScanEffectFiles();
        EXPECT_EQ(2, storage.GetFilesOpenNow());
        // A new header read hands the old file back first.
        manager.GetEffectFiles()[0]->ReadHeader();
        EXPECT_EQ(2, storage.GetFilesOpenNow());
        // A.xml has been opened twice in all, while the number of files open at one time stayed at
        // two.
        EXPECT_EQ(2, storage.GetOpenCount("A.xml"));
    }
    EXPECT_EQ(0, storage.GetFilesOpenNow());
    SetLuaMainStorage(luaStorage);
}

// ---------------------------------------------------------------- meta effects

const char* const kMetaEffect = "<Effect>\n"
                                "  <Name>MetaDiffuse</Name>\n"
                                "  <Condition><Texture>Diffuse</Texture></Condition>\n"
                                "  <Technique><Name>Main</Name><Pass><Stage>\n"
                                "    <lua>require('Ops') print(Ops.ColorOp(Variable.Mode))</lua>\n"
                                "  </Stage></Pass></Technique>\n"
                                "</Effect>\n";

TEST_F(ManagerFixture, MetaEffectStaysUnexpandedAndExpandsThroughTheStorage)
{
    storage.Add("Meta.xml", kMetaEffect);
    // The script's require('Ops') finds this file through the manager's storage.
    storage.Add("Ops.lua", "Ops = {} function Ops.ColorOp(m) return 'op' .. m end");
    Effect* effect = manager.FindEffect({"Diffuse"}, "Meta.*");
    ASSERT_NE(nullptr, effect);
    EXPECT_TRUE(effect->IsMetaEffect());
    EXPECT_EQ("MetaDiffuse", effect->GetName());
    EXPECT_EQ(0, effect->GetTechniqueCount());
    EXPECT_FALSE(effect->GetMetaText().IsExpanded());
    // The effect uses the Lua state owned by the manager, so it depends on the manager staying
    // alive.
    EXPECT_EQ(&manager.GetLuaState(), effect->GetMetaText().GetLuaState());

    // A material expands its own copy; the manager's stays as loaded.
    Effect copy(*effect);
    // Variables are handed over by address, so this local has to live until Update has run.
    int32_t mode = 4;
    copy.GetMetaText().Parse();
    EXPECT_TRUE(copy.GetMetaText().Update({{"Mode", &mode}}).empty());
    // With Mode at 4 the script prints "op4". That text takes the place of the whole lua element,
    // while the white space around it stays.
    EXPECT_NE(std::string::npos, copy.GetMetaText().GetExpandedText().find("<Stage>\n    op4\n  </Stage>"));
    EXPECT_FALSE(effect->GetMetaText().IsExpanded());
}

TEST_F(ManagerFixture, LoadEffectFileReadsPlainAndMetaFiles)
{
    storage.Add("Plain.xml", EffectXml("Plain", {"Diffuse"}));
    storage.Add("Meta.xml", kMetaEffect);
    storage.Add("NotAnEffect.xml", "<Other/>");

    // Loads directly by path without a scan, and the caller shares ownership of the result.
    const std::shared_ptr<Effect> plain = manager.LoadEffectFile("Plain.xml");
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ("Plain", plain->GetName());
    EXPECT_EQ(1, plain->GetTechniqueCount());
    EXPECT_EQ("Plain.xml", plain->GetFilePath());

    const std::shared_ptr<Effect> meta = manager.LoadEffectFile("Meta.xml");
    ASSERT_NE(nullptr, meta);
    EXPECT_TRUE(meta->IsMetaEffect());
    EXPECT_EQ(&manager.GetLuaState(), meta->GetMetaText().GetLuaState());

    // A missing file gives an empty effect; a file the loader refuses, none.
    const std::shared_ptr<Effect> missing = manager.LoadEffectFile("Missing.xml");
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ("", missing->GetName());
    EXPECT_EQ(nullptr, manager.LoadEffectFile("NotAnEffect.xml"));
    // Unlike files opened by a scan, those read by LoadEffectFile are closed again when it
    // returns.
    EXPECT_EQ(0, storage.GetFilesOpenNow());
}

// ---------------------------------------------------------------- compiled-effect cache

TEST_F(ManagerFixture, CompiledEffectCacheKeepsOwnedCopiesPerKey)
{
    Effect compiled;
    compiled.SetName("Compiled");
    compiled.SetFilePath("Meta.xml");
    // The cache stores a copy: the rename below must not show in the cached effect, and the
    // pointer returned later is not the address of this local.
    manager.CacheCompiledEffect("Meta.xml", {{"A", 1}, {"B", 2}}, compiled);
    compiled.SetName("Changed later");

    Effect* cached = manager.FindCompiledEffect("Meta.xml", {{"A", 1}, {"B", 2}});
    ASSERT_NE(nullptr, cached);
    EXPECT_NE(&compiled, cached);
    EXPECT_EQ("Compiled", cached->GetName());

    // Each lookup misses the stored key in its own way: another value for B, another case in the
    // path, B left out, and no values at all. There is no nearest match, so a material with other
    // values has to build its own effect.
    EXPECT_EQ(nullptr, manager.FindCompiledEffect("Meta.xml", {{"A", 1}, {"B", 3}}));
    EXPECT_EQ(nullptr, manager.FindCompiledEffect("meta.xml", {{"A", 1}, {"B", 2}}));
    EXPECT_EQ(nullptr, manager.FindCompiledEffect("Meta.xml", {{"A", 1}}));
    EXPECT_EQ(nullptr, manager.FindCompiledEffect("Meta.xml", {}));
}

TEST(CompiledEffectKeyOrder, PathThenNamesThenValuesThenLength)
{
    using Values = std::map<std::string, int32_t>;
    // The values are compared pair by pair, name before value, and length decides only when one
    // list is the start of the other. {A:-5, B:0} comes before {A:7} because -5 < 7 settles it at
    // the first pair, and {A:7} comes before {B:-100} because the name counts first. Paths compare
    // by character code, which puts "a.xml" after "B.xml".
    const std::vector<CompiledEffectKey> ascending = {
        {"A.xml", {}},
        {"A.xml", {{"A", -5}}},
        {"A.xml", {{"A", -5}, {"B", 0}}},
        {"A.xml", {{"A", 7}}},
        {"A.xml", {{"B", -100}}},
        {"B.xml", Values{}},
        {"a.xml", {{"A", 0}}},
    };
    // Compares each key with all the others in both directions and with itself, which must give
    // false, as the strict ordering of a sorted container demands.
    for (size_t i = 0; i < ascending.size(); ++i)
    {
        for (size_t j = 0; j < ascending.size(); ++j)
            EXPECT_EQ(i < j, ascending[i] < ascending[j]) << i << " " << j;
    }
}

// ---------------------------------------------------------------- observers

struct RecordingObserver : EffectUpdateObserver
{
    // The vector belongs to the test and must outlive the observer.
    explicit RecordingObserver(std::vector<std::string>* calls, std::string name)
        : m_calls(calls), m_name(std::move(name))
    {
    }
    void OnEffectUpdated(const std::shared_ptr<Effect>& effect) override
    {
        // Records the call before running the hook, so the entry exists even when the hook changes
        // the observer list.
        m_calls->push_back(m_name + ":" + (effect ? effect->GetName() : "null"));
        if (onUpdate)
            onUpdate();
    }
    // Optional hook that lets a test act on the manager in the middle of a notification round.
    std::function<void()> onUpdate;

private:
    // Not owned; several observers may write to the same vector, which then shows their calling
    // order.
    std::vector<std::string>* m_calls;
    std::string m_name;
};

TEST(EffectUpdateObservers, RegisterWithTheProcessManagerForTheirLifetime)
{
    // Fetches the process-wide manager before any observer is built. The counts are taken relative
    // to its current list, since others may already be registered there.
    EffectManager* manager = EffectManager::Instance(Storage::CMainStorage::Instance());
    const size_t before = manager->GetObservers().size();
    std::vector<std::string> calls;
    {
        RecordingObserver observer(&calls, "a");
        EXPECT_EQ(before + 1, manager->GetObservers().size());
        // New observers go to the end of the list.
        EXPECT_EQ(&observer, manager->GetObservers().back());
    }
    EXPECT_EQ(before, manager->GetObservers().size());
}

TEST_F(ManagerFixture, NotifyCallsInOrderAndRemoveTakesEveryEntry)
{
    std::vector<std::string> calls;
    RecordingObserver a(&calls, "a");
    RecordingObserver b(&calls, "b");
    auto effect = std::make_shared<Effect>();
    effect->SetName("E");

    // Both observers exist by now but stay silent: their constructors register with the
    // process-wide manager, not with the fixture's.
    manager.NotifyObservers(effect);
    EXPECT_TRUE(calls.empty());

    manager.AddObserver(&a);
    manager.AddObserver(&b);
    manager.AddObserver(&a);
    manager.NotifyObservers(effect);
    EXPECT_EQ(std::vector<std::string>({"a:E", "b:E", "a:E"}), calls);

    calls.clear();
    // The observer was added twice and called twice; one removal takes out both entries.
    manager.RemoveObserver(&a);
    manager.NotifyObservers(effect);
    EXPECT_EQ(std::vector<std::string>({"b:E"}), calls);
    // The manager holds plain pointers and outlives these locals, so observers added by hand are
    // removed before they go out of scope.
    manager.RemoveObserver(&b);
}

TEST_F(ManagerFixture, ObserverRemovedDuringNotificationIsNotCalled)
{
    std::vector<std::string> calls;
    RecordingObserver a(&calls, "a");
    RecordingObserver b(&calls, "b");
    // Shrinks the list while the manager is still going through it. The observer whose turn has
    // not yet come must be skipped, not called from an outdated copy of the list.
    a.onUpdate = [&] { manager.RemoveObserver(&b); };
    manager.AddObserver(&a);
    manager.AddObserver(&b);
    // A null effect is passed on to the observers as it is.
    manager.NotifyObservers(nullptr);
    EXPECT_EQ(std::vector<std::string>({"a:null"}), calls);
    manager.RemoveObserver(&a);
}

// ---------------------------------------------------------------- updates from disk

TEST_F(ManagerFixture, ChangedDiskFilesAreReloadedAndObserversTold)
{
    // The extra number puts this entry on disk, as the IsOnDisk checks below show; the entry
    // without it counts as a resource.
    storage.Add("Disk.xml", EffectXml("BasicDisk", {"Diffuse"}), 100);
    storage.Add("Resource.xml", EffectXml("BasicResource", {"Light"}));
    // The lookup makes the manager scan and build the effect, so there is a known state for the
    // later change to be compared with.
    Effect* before = manager.FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(nullptr, before);
    EXPECT_TRUE(manager.GetEffectFiles()[0]->IsOnDisk());
    EXPECT_FALSE(manager.GetEffectFiles()[1]->IsOnDisk());
    // A marker entry under an unrelated path. It survives an update that finds no change, but goes
    // when Disk.xml changes: the whole cache is emptied, not just entries of the changed file.
    manager.CacheCompiledEffect("Meta.xml", {}, Effect());

    std::vector<std::string> calls;
    RecordingObserver observer(&calls, "o");
    manager.AddObserver(&observer);

    // Unchanged: nothing happens.
    manager.UpdateEffectFiles();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(1u, manager.GetCompiledEffectCount());

    // Replaces the entry with new content and 200 in place of 100, so the next update treats the
    // file as changed.
    storage.Add("Disk.xml", EffectXml("BasicDiskNew", {"Diffuse", "Bump"}), 200);
    const size_t mark = LogMark();
    manager.UpdateEffectFiles();
    // The log gives the name the effect had before the reload, while the observer receives the new
    // one.
    EXPECT_NE(std::string::npos, LogSince(mark).find("Update effect file: BasicDisk\n"));
    EXPECT_EQ(std::vector<std::string>({"o:BasicDiskNew"}), calls);
    EXPECT_EQ(0u, manager.GetCompiledEffectCount());
    // The header was read again too: the effect is now found by its new pair of maps and no longer
    // by Diffuse alone.
    EXPECT_EQ("BasicDiskNew", Find({"Bump", "Diffuse"}, "Basic.*"));
    EXPECT_EQ("(none)", Find({"Diffuse"}, "Basic.*"));
    manager.RemoveObserver(&observer);
}

// ---------------------------------------------------------------- process-wide manager

TEST(EffectManagerInstance, LaterCallsIgnoreTheirStorage)
{
    Storage::IStorage* luaStorage = GetLuaMainStorage();
    // Drops any manager left from earlier tests, since otherwise Instance would return that one
    // and ignore the first storage as well.
    EffectManager::Release();
    CMemoryStorage first;
    CMemoryStorage second;
    EffectManager* manager = EffectManager::Instance(&first);
    EXPECT_EQ(manager, EffectManager::Instance(&second));
    EXPECT_EQ(&first, GetLuaMainStorage());
    EXPECT_EQ(manager, EffectManager::PeekInstance());
    // Released while both local storages still exist. PeekInstance then returns null, because it
    // does not create a manager.
    EffectManager::Release();
    EXPECT_EQ(nullptr, EffectManager::PeekInstance());
    SetLuaMainStorage(luaStorage);
}

TEST(EffectManagerInstance, HostIsSetUpForScripts)
{
    ScriptHost host;
    // This is the table that effect scripts read their values from, as in Variable.Mode.
    EXPECT_EQ("Variable", host.manager.GetLuaState().GetVariableTableName());
    // The question mark stands for the module name and the patterns are ordered, so require('Ops')
    // looks for "Ops.lua" before "Ops".
    EXPECT_EQ(std::vector<std::string>({"?.lua", "?"}), GetRequirePatterns());
}

// ---------------------------------------------------------------- the program's resources

// The fixture effect files embedded in this test program, found through the
// main storage as the renderer finds its own.
TEST(EffectManagerResources, ChoosesAmongTheEmbeddedFixtures)
{
    Storage::IStorage* luaStorage = GetLuaMainStorage();
    EffectManager manager(Storage::CMainStorage::Instance());
    struct
    {
        std::vector<std::string> maps;
        const char* pattern;
        const char* expected;
    } const cases[] = {
        {{"Diffuse"}, "MgrTest.*", "MgrTestDiffuse"},
        {{"Diffuse", "Bump"}, "MgrTest.*", "MgrTestDiffuseBump"},
        {{"Light"}, "MgrTest.*", "MgrTestMetaLight"},
        {{"Diffuse"}, "MgrTestMeta.*", "(none)"},
    };
    // In the last case the name MgrTestMetaLight fits the pattern but its condition wants Light,
    // so nothing is chosen.
    for (const auto& c : cases)
    {
        Effect* effect = manager.FindEffect(c.maps, c.pattern);
        EXPECT_EQ(c.expected, effect ? effect->GetName() : "(none)") << c.pattern;
    }

    Effect* meta = manager.FindEffect({"Light"}, "MgrTest.*");
    ASSERT_NE(nullptr, meta);
    ASSERT_TRUE(meta->IsMetaEffect());
    // Expansion is done on a copy, which leaves the manager's own effect unexpanded.
    Effect copy(*meta);
    int32_t channel = 2;
    copy.GetMetaText().Parse();
    EXPECT_TRUE(copy.GetMetaText().Update({{"LightTexCoordIndex", &channel}}).empty());
    // The 2 in the expanded text comes from the channel variable, so this shows the value passing
    // from the map through the script into the XML.
    EXPECT_NE(std::string::npos, copy.GetMetaText().GetExpandedText().find("<TextureStageState State=\"TEXCOORDINDEX\" Value=\"2\"/>"));
    SetLuaMainStorage(luaStorage);
}
}
