/*
 * Checks how a material turns its metadata into a mix effect, and how effects whose lua scripts
 * print XML are expanded. A test puts effect files in the storage, builds a pack material and asks
 * for its pass count or begins a pass, which is what makes the material choose and set up its
 * effect. So files and metadata have to be in place before that first question. The outcome is
 * then read from the material's values, the log, the count of compiled effects, or the render
 * states that the printed XML set.
 */
#include "Effects/Materials/Material.h"

#include "MaterialTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using testing::HasSubstr;
using testing::Not;
using TestSupport::LogCapture;

namespace
{
// Offers one effect under each name prefix, both for a lone diffuse map, so the effect pattern
// alone decides which is taken. A test that adds Mix.xml again replaces its text, as the storage
// keeps one entry per name.
class ColourMixTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it puts the effect manager over this storage and creates the
        // device; the files only have to be there before a material looks for its effect.
        MaterialTest::SetUp();
        storage.Add("Diffuse.xml", MaterialEffectXml("BasicDiffuse", {"Diffuse"}));
        storage.Add("Mix.xml", MaterialEffectXml("MatDiffMixDiffuse", {"Diffuse"}));
    }

    std::unique_ptr<Material> Mixed(const std::string& metadata)
    {
        ScenePack::Material pack = PackMaterial("Dial", {PackMap("Diffuse", "d.bmp")});
        pack.set_metadata(metadata);
        return MakeMaterial(pack);
    }

    static DWORD Value(const Material& material, const std::string& name)
    {
        const auto found = material.GetValues().find(name);
        // A missing name gives a number that no case expects, so the comparison fails with a
        // readable value and the end iterator is not dereferenced.
        return found == material.GetValues().end() ? 0xDEADBEEF : found->second.value;
    }
};

TEST_F(ColourMixTest, SettingsChooseTheMixEffectAndItsStaticValues)
{
    struct Case
    {
        const char* metadata;
        DWORD type;
        DWORD index;
        // Null means that the log is not checked for this case.
        const char* logged;
    };
    // Mode names are case-sensitive: the lower-case one is logged and falls back to type 1. The
    // index is cut towards zero, so 1.9 gives 1 and -1.5 gives -1, stored as 0xFFFFFFFF; true
    // counts as 1 and a missing index as 0.
    const Case cases[] = {
        {R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": 2})", 2, 2, nullptr},
        {R"({"diffuseMixMode": "SCREEN"})", 5, 0, nullptr},
        {R"({"diffuseMixMode": "overlay"})", 1, 0, "Error: Unknown color mix mode: overlay in material Dial.\n"},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": 1.9})", 3, 1, nullptr},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": true})", 3, 1, nullptr},
        {R"({"diffuseMixMode": "COLOR", "diffuseMixIndex": -1.5})", 4, static_cast<DWORD>(-1), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.metadata);
        // Made before the material, so that messages from both its construction and its set-up are
        // caught.
        const LogCapture log;
        const auto material = Mixed(c.metadata);
        ASSERT_EQ(material->GetPassCount(), 1);
        EXPECT_EQ(material->GetEffectPattern(), "MatDiffMix.*");
        EXPECT_EQ(material->GetEffectBinding().GetName(), "MatDiffMixDiffuse");
        if (c.logged)
        {
            EXPECT_THAT(log.Text(), HasSubstr(c.logged));
        }
        // A plain mix effect drops the named values again once it is chosen;
        // the values the mix set are read where they are set.
        ScenePack::Material pack = PackMaterial("Dial", {PackMap("Diffuse", "d.bmp")});
        pack.set_metadata(c.metadata);
        // This second material is never asked for its pass count, since the full set-up would
        // empty the values. The steps are taken by hand instead: device, effect selection, then
        // the mix.
        auto fresh = MakeMaterial(pack);
        fresh->GetEffectBinding().TakeManagerDevice();
        fresh->GetEffectBinding().SelectEffect();
        fresh->ApplyColourMix();
        EXPECT_EQ(Value(*fresh, "MatDiffMixType"), c.type);
        EXPECT_EQ(Value(*fresh, "MatDiffMixIndex"), c.index);
        EXPECT_TRUE(fresh->GetValues().at("MatDiffMixType").isStatic);
    }
}

TEST_F(ColourMixTest, WithoutAModeNothingMixes)
{
    // An index without a mode is not even stored, which the empty value list at the end shows.
    const auto material = Mixed(R"({"diffuseMixIndex": 3})");
    ASSERT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ(material->GetEffectPattern(), "Basic.*");
    EXPECT_EQ(material->GetEffectBinding().GetName(), "BasicDiffuse");
    EXPECT_TRUE(material->GetValues().empty());
}

TEST_F(ColourMixTest, ASettingOfTheWrongTypeCostsTheMaterialItsEffectNotTheFrame)
{
    // The first setting has a number where the mode name belongs, the second a string where the
    // index belongs.
    for (const char* metadata : {R"({"diffuseMixMode": 3})", R"({"diffuseMixMode": "ADD", "diffuseMixIndex": "2"})"})
    {
        SCOPED_TRACE(metadata);
        const LogCapture log;
        const auto material = Mixed(metadata);
        // The JSON library's type exception has to be caught inside the set-up; to the caller the
        // material merely has no passes.
        EXPECT_NO_THROW(EXPECT_EQ(material->GetPassCount(), 0));
        EXPECT_FALSE(material->IsDirty()) << "not tried again every frame";
        EXPECT_EQ(material->BeginPass(deviceInterface.Get(), 0), E_FAIL);
        EXPECT_THAT(log.Text(), HasSubstr("Error: material Dial not ready: "));
        EXPECT_THAT(log.Text(), HasSubstr("type must be "));
    }
}

// ---- Meta effects ------------------------------------------------------------------------------------

// A meta effect that prints the values it reads into the fog colour and the
// fog start, so a test sees what the scripts saw.
std::string ReadingMetaEffect(const std::string& name, const std::string& firstRead, const std::string& secondRead)
{
    // The names are pasted behind "Variable." in the scripts. If the first one reads 3, its script
    // prints a FogColor render state of value 3; the second script sets StencilRef in the same
    // way.
    return "<Effect>\n<Name>" + name + "</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
           "<Technique><Name>Main</Name><Pass>"
           "<lua>print('<RenderState State=\"FogColor\" Value=\"' .. Variable." + firstRead + " .. '\"/>')</lua>"
           "<lua>print('<RenderState State=\"StencilRef\" Value=\"' .. Variable." + secondRead + " .. '\"/>')</lua>"
           "</Pass></Technique></Effect>\n";
}

TEST_F(ColourMixTest, AMetaEffectRunsUntilItsScriptsReadNothingNew)
{
    storage.Add("Mix.xml", ReadingMetaEffect("MatDiffMixDiffuse", "MatDiffMixType", "DiffuseTexCoordIndex"));
    ScenePack::Material pack = PackMaterial("Dial", {PackMap("Diffuse", "d.bmp", 3)});
    pack.set_metadata(R"({"diffuseMixMode": "ADD"})");
    const auto material = MakeMaterial(pack);
    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetRenderState(D3DRS_FOGCOLOR), 3u) << "the mix type, on the second run";
    EXPECT_EQ(manager.GetRenderState(D3DRS_STENCILREF), 3u) << "the diffuse map's channel";
    // The mix sets MatDiffMixIndex too, but no script reads it, so it is not among the two.
    EXPECT_EQ(material->GetStaticVariables().size(), 2u) << "the names the scripts read";
    EXPECT_EQ(material->GetEffectBinding().GetTexCoordIndices().at(MaterialEffect::SlotDiffuse), 3);
}

TEST_F(ColourMixTest, EqualStaticValuesShareOneCompiledEffect)
{
    // Both mix values are read here, so both take part in telling compiled effects apart: ADD
    // gives 3 and 0, SCREEN gives 5 and 0.
    storage.Add("Mix.xml", ReadingMetaEffect("MatDiffMixDiffuse", "MatDiffMixType", "MatDiffMixIndex"));
    ScenePack::Material pack = PackMaterial("Dial", {PackMap("Diffuse", "d.bmp")});
    pack.set_metadata(R"({"diffuseMixMode": "ADD"})");
    const auto first = MakeMaterial(pack);
    const auto second = MakeMaterial(pack);
    // The first material has to be set up before the second, or there would be no compiled effect
    // to copy.
    ASSERT_EQ(first->GetPassCount(), 1);
    EXPECT_EQ(EffectManager::Instance(&storage)->GetCompiledEffectCount(), 1u);
    ASSERT_EQ(second->GetPassCount(), 1);
    EXPECT_EQ(EffectManager::Instance(&storage)->GetCompiledEffectCount(), 1u) << "the second copied the first";
    EXPECT_TRUE(second->GetEffectBinding().IsBuilt());

    pack.set_metadata(R"({"diffuseMixMode": "SCREEN"})");
    const auto third = MakeMaterial(pack);
    ASSERT_EQ(third->GetPassCount(), 1);
    EXPECT_EQ(EffectManager::Instance(&storage)->GetCompiledEffectCount(), 2u);
}

TEST_F(MaterialTest, AScriptThatReadsAFreshNameEveryRunStillEnds)
{
    // Each run reads a name no earlier run read: the clock moves between runs.
    storage.Add("Greedy.xml",
                "<Effect>\n<Name>BasicGreedy</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
                "<Technique><Name>Main</Name><Pass>"
                "<lua>local t = os.clock() while os.clock() == t do end "
                "print(Variable['Fresh' .. os.clock()] == 0 and '' or '')</lua></Pass></Technique></Effect>\n");
    // The busy loop in the script waits for the clock to tick, which makes the next name differ.
    // Both branches print an empty string, so the pass stays empty and only the read matters. The
    // material still ends up with its one pass once the runs are given up.
    const LogCapture log;
    const auto material = MakeMaterial(PackMaterial("Greedy", {PackMap("Diffuse", "d.bmp")}));
    EXPECT_EQ(material->GetPassCount(), 1);
    EXPECT_THAT(log.Text(), HasSubstr("still read unknown variables after"));
}

TEST_F(ColourMixTest, APlainEffectDropsTheNamedValues)
{
    const auto material = Mixed(R"({"diffuseMixMode": "ADD"})");
    ASSERT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ(material->GetEffectBinding().GetName(), "MatDiffMixDiffuse");
    EXPECT_TRUE(material->GetValues().empty()) << "MatDiffMixType and MatDiffMixIndex went with the plain effect";
    EXPECT_TRUE(material->GetStaticVariables().empty());
}

TEST_F(MaterialTest, AChangedChannelExpandsTheMetaEffectAgain)
{
    // Both scripts read the same name, so the channel is the only value this effect depends on.
    storage.Add("Meta.xml", ReadingMetaEffect("BasicMeta", "DiffuseTexCoordIndex", "DiffuseTexCoordIndex"));
    const auto material = MakeMaterial(PackMaterial("Dial", {PackMap("Diffuse", "d.bmp", 1)}));
    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetRenderState(D3DRS_FOGCOLOR), 1u);
    // The channel goes from 1 back to 0. The next pass still succeeds with the old expansion and
    // only marks the material dirty; the pass after that expands again and sets the fog colour to
    // 0.
    material->GetEffectBinding().GetDiffuseMap().ResetTexCoordIndex();
    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_TRUE(material->IsDirty()) << "the pass saw the new channel";
    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetRenderState(D3DRS_FOGCOLOR), 0u);
}
}  // namespace
