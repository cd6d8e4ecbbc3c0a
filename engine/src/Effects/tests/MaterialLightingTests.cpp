/*
 * Checks how a material draws with an effect that repeats its passes for each enabled light, on
 * top of the passes of a separate ambient effect. The tests put effect files into the storage,
 * make a material, choose the effect by pattern and begin passes one by one. What a pass did is
 * then read back from the state manager or from the variables of the technique. The marker colours
 * written by MarkedPasses make it visible which technique and which pass were really applied.
 * Later tests cover the colours and textures of the ambient pass, the values of each light, and
 * script blocks in ambient effects.
 */
#include "Effects/Materials/Material.h"

#include "MaterialTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using testing::HasSubstr;
using TestSupport::LogCapture;

namespace
{
// Pass i of a technique marks itself in the fog colour: base + i.
std::vector<std::string> MarkedPasses(int count, int base)
{
    std::vector<std::string> passes;
    // With base 100 and count 2 the passes set 100 and 101, so the fog colour read back identifies
    // the pass.
    for (int i = 0; i < count; ++i)
        passes.push_back("<RenderState State=\"FogColor\" Value=\"" + std::to_string(base + i) + "\"/>");
    return passes;
}

class PerLightTest : public MaterialTest
{
protected:
    // A diffuse material whose effect lights per light with `passes` passes,
    // over an ambient effect with `ambientPasses` passes (none: no ambient file).
    std::unique_ptr<Material> PerLightMaterial(int passes, int ambientPasses)
    {
        // Lighting passes count from 100 and ambient passes from 200, so a marker also tells the
        // two techniques apart.
        storage.Add("PerLight.xml",
                    MaterialEffectXml("PerLightDiffuse", {"Diffuse"}, "OmniPass", MarkedPasses(passes, 100)));
        // Without the file no ambient effect is found, which is a different case from an effect
        // that has no passes.
        if (ambientPasses > 0)
            storage.Add("Ambient.xml",
                        MaterialEffectXml("BasicDiffuse", {"Diffuse"}, "Ambient", MarkedPasses(ambientPasses, 200)));
        auto material = MakeMaterial(PackMaterial("Lamp", {PackMap("Diffuse", "d.bmp")}));
        material->SetEffectPattern("PerLight.*");
        return material;
    }
};

// ---- Pass numbering ---------------------------------------------------------------------------------

struct PassCase
{
    // Only describes the case to the reader. Test names may hold just letters, digits and
    // underscores, so they are built from the case index instead.
    const char* label;
    int passes;         // P
    int ambientPasses;  // A
    std::vector<DWORD> lightSlots;
    int expectedCount;
    // Holds light slot numbers, not positions in lightSlots: the second light of {0, 2, 5} appears
    // as 2.
    std::vector<int> lightForPass;      // -1: none
    std::vector<int> markerForPass;     // the fog colour the pass set
};

class PassSequenceTest : public PerLightTest, public testing::WithParamInterface<PassCase>
{
};

TEST_P(PassSequenceTest, AmbientPassesFirstThenEveryPassOncePerLight)
{
    const PassCase& c = GetParam();
    for (DWORD slot : c.lightSlots)
        EnableLights({slot});
    auto material = PerLightMaterial(c.passes, c.ambientPasses);
    // The loop below indexes the expected lists with the pass number, so a wrong count has to end
    // the test here.
    ASSERT_EQ(material->GetPassCount(), c.expectedCount);
    ASSERT_TRUE(material->IsAdvancedLighting());
    MaterialEffect& binding = material->GetEffectBinding();
    for (int pass = 0; pass < c.expectedCount; ++pass)
    {
        SCOPED_TRACE(pass);
        // Behind the A ambient passes, the light is number (pass - A) / P and the technique pass
        // (pass - A) % P. In the first case pass 4 gives 3 / 2 = 1, the light in slot 2, and 3 % 2
        // = 1, the marker 101.
        EXPECT_EQ(binding.GetLightForPass(pass), c.lightForPass[static_cast<size_t>(pass)]);
        ASSERT_EQ(material->BeginPass(deviceInterface.Get(), pass), S_OK);
        EXPECT_EQ(manager.GetRenderState(D3DRS_FOGCOLOR), static_cast<DWORD>(c.markerForPass[static_cast<size_t>(pass)]));
        // Only the very first pass writes depth; the others lie on it.
        EXPECT_EQ(manager.GetRenderState(D3DRS_ZWRITEENABLE), pass == 0 ? TRUE : FALSE);
        // The render state holds the bits of a float in a DWORD, so the expected bias has to be
        // converted the same way before comparing.
        EXPECT_EQ(manager.GetRenderState(D3DRS_DEPTHBIAS),
                  pass == 0 ? 0u : FloatToDWORD(MaterialEffect::GetMultipassDepthBias()));
    }
}

// The pass count is A plus P times the number of lights: 1 + 2 * 3 = 7, then 2 + 2 * 0 = 2, then 0
// + 1 * 2 = 2. An ambient pass reports the first enabled light, or -1 when there is none.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassSequenceTest,
    testing::Values(PassCase{"two passes over three lights and an ambient pass", 2, 1, {0, 2, 5}, 7,
                             {0, 0, 0, 2, 2, 5, 5}, {200, 100, 101, 100, 101, 100, 101}},
                    PassCase{"no light draws the ambient passes only", 2, 2, {}, 2, {-1, -1}, {200, 201}},
                    PassCase{"no ambient effect", 1, 0, {1, 3}, 2, {1, 3}, {100, 100}}),
    [](const testing::TestParamInfo<PassCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(PerLightTest, ATechniqueWithoutPassesNeverDividesByZero)
{
    EnableLights({0, 1});
    auto material = PerLightMaterial(0, 1);
    ASSERT_EQ(material->GetPassCount(), 1) << "the ambient pass only";
    MaterialEffect& binding = material->GetEffectBinding();
    // Two lights are on, but with no pass to light there is no light to name, not even for the
    // ambient pass.
    EXPECT_EQ(binding.GetLightForPass(0), -1);
    // Pass 3 lies beyond the count. Working out its light would divide by the number of technique
    // passes, which is 0 here, so -1 has to come back before that.
    EXPECT_EQ(binding.GetLightForPass(3), -1);
    EXPECT_EQ(binding.GetTechniquePassIndex(3), -1);
    EXPECT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
}

TEST_F(PerLightTest, AMissingAmbientEffectAndAMissingLightAreReported)
{
    // Made before the material, so that messages from the search for effects are captured too.
    const LogCapture log;
    auto material = PerLightMaterial(1, 0);
    ASSERT_EQ(material->GetPassCount(), 0) << "no light, no ambient pass";
    EXPECT_THAT(log.Text(), HasSubstr("Lamp: FAILED to find suitable ambient effect \"Basic.*\" with maps: Diffuse\n"));
    // Called directly because a material with no passes offers none to begin; this is the way to
    // reach the message about the missing light.
    material->GetEffectBinding().ApplyLightingPass(0);
    EXPECT_THAT(log.Text(), HasSubstr("FAILED to setup advanced lighting technique: can't find any light source for "
                                      "material Lamp.\n"));
}

TEST_F(PerLightTest, TheAmbientPassDrawsWithTheAmbientColourWithoutLighting)
{
    // The list with one empty string makes one pass that sets nothing, whereas an empty list would
    // make a technique without passes.
    storage.Add("PerLight.xml", MaterialEffectXml("PerLightDiffuse", {"Diffuse"}, "OmniPass", {""}));
    storage.Add("Ambient.xml", MaterialEffectXml("BasicDiffuse", {"Diffuse"}, "Ambient",
                                                 {"<RenderState State=\"TextureFactor\" Value=\"Variable:TextureFactor\"/>"
                                                  "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"}));
    // Only a diffuse-alpha map: the ambient pass takes it for its diffuse map.
    auto material = MakeMaterial(PackMaterial("Glass", {PackMap("DiffuseAlpha", "g.bmp")}));
    material->SetEffectPattern("PerLight.*");
    // A distinctive colour: found again in the texture factor below, it can only have come from
    // the ambient render state.
    manager.SetRenderState(D3DRS_AMBIENT, 0x00405060);
    // Switched on beforehand, so that reading FALSE afterwards shows the pass itself turned it
    // off.
    manager.SetRenderState(D3DRS_LIGHTING, TRUE);
    // No light is enabled, so pass 0 is the ambient one.
    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetRenderState(D3DRS_TEXTUREFACTOR), 0x00405060u);
    EXPECT_EQ(manager.GetTextureStageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_TFACTOR));
    EXPECT_EQ(manager.GetRenderState(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
    Technique* ambient = material->GetAmbientTechnique();
    ASSERT_NE(ambient, nullptr);
    // The texture of the diffuse-alpha map has to arrive in the variable called Diffuse, the only
    // map the ambient effect asks for.
    EXPECT_EQ(*ambient->GetVariable("Diffuse")->GetTexturePtr(),
              material->GetEffectBinding().GetDiffuseAlphaMap().GetFirstFrame());
}

TEST_F(PerLightTest, TheAmbientPassWritesOnlyIntoTheAmbientTechniqueItHasNow)
{
    storage.Add("PerLight.xml", MaterialEffectXml("PerLightDiffuse", {"Diffuse"}, "OmniPass", {""}));
    storage.Add("Ambient.xml", MaterialEffectXml("BasicDiffuse", {"Diffuse"}, "Ambient",
                                                 {"<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"}));
    // Asks for no maps, so it still fits once the diffuse slot is gone, while BasicDiffuse no
    // longer does.
    storage.Add("AmbientPlain.xml", MaterialEffectXml("BasicPlain", {}, "Ambient", {""}));
    auto material = MakeMaterial(PackMaterial("Lamp", {PackMap("Diffuse", "d.bmp")}));
    material->SetEffectPattern("PerLight.*");
    ASSERT_EQ(material->GetPassCount(), 1);
    MaterialEffect& binding = material->GetEffectBinding();
    ASSERT_EQ(binding.GetAmbientEffectName(), "BasicDiffuse");
    // Held here, the variable of the technique about to be replaced stays
    // readable after the replacement.
    const EffectVariablePtr replaced = binding.GetAmbientTechnique().GetVariable("Diffuse");

    // Without its diffuse slot the material finds an ambient technique of no maps.
    binding.SetMapPresent(MaterialEffect::SlotDiffuse, false);
    // Chooses the techniques anew; the changed slot is what leads to a different ambient effect
    // here.
    binding.SetupTechnique();
    ASSERT_EQ(binding.GetAmbientEffectName(), "BasicPlain");
    // Not a real texture, just an address to recognise; nothing may call through it.
    auto* const marker = reinterpret_cast<IDirect3DBaseTexture9*>(0x1000);
    replaced->SetTexture(marker);
    // A binding still tied to the old technique would replace the marker with the material's own
    // texture at this point.
    binding.ApplyAmbientPass(0);
    EXPECT_EQ(*replaced->GetTexturePtr(), marker) << "written through a binding into the replaced technique";
}

// ---- Light values ----------------------------------------------------------------------------------------

TEST_F(PerLightTest, EachLightPassCarriesThatLightsValues)
{
    storage.Add("PerLight.xml",
                MaterialEffectXml("PerLightDiffuse", {"Diffuse"}, "OmniPass",
                                  {"<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightPosition\"/>"
                                   "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightMaterialDiffuse\"/>"
                                   "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightRangeValues\"/>"}));
    for (DWORD slot : {0u, 1u})
    {
        // The braces set every field to zero, so whatever is not assigned below has a known value.
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Position = {static_cast<float>(slot) + 1.0f, 2.0f, 3.0f};
        light.Diffuse = {0.5f, 1.0f, 0.25f, 1.0f};
        light.Attenuation0 = 1.0f;
        // The two lights differ in position and linear attenuation, so values left over from the
        // first light show up in the second pass.
        light.Attenuation1 = slot == 0 ? 0.5f : 0.0f;
        manager.SetLight(slot, &light);
        manager.LightEnable(slot, TRUE);
    }
    auto material = MakeMaterial(PackMaterial("Lamp", {PackMap("Diffuse", "d.bmp")}));
    material->GetColors().Diffuse = {0.5f, 0.5f, 1.0f, 1.0f};
    material->SetEffectPattern("PerLight.*");
    // No ambient file was added, so the count is 0 + 1 * 2, and pass numbers equal the light
    // slots.
    ASSERT_EQ(material->GetPassCount(), 2);
    Technique* technique = material->GetTechnique();
    ASSERT_NE(technique, nullptr);
    // The pointers are fetched once; each BeginPass writes new values to the same place, so they
    // show the light of the current pass.
    const float* position = technique->GetVariable("LightPosition")->GetVectorPtr();
    const float* diffuse = technique->GetVariable("LightMaterialDiffuse")->GetVectorPtr();
    const float* range = technique->GetVariable("LightRangeValues")->GetVectorPtr();

    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(position[0], 1.0f);
    // Light and material colours are multiplied per channel: red 0.5 * 0.5 = 0.25, and blue 0.25 *
    // 1.0 = 0.25.
    EXPECT_EQ(diffuse[0], 0.25f);
    EXPECT_EQ(diffuse[2], 0.25f);
    EXPECT_FLOAT_EQ(range[3], 0.08f);

    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 1), S_OK);
    // Slot 1 was placed at x = 1 + 1 = 2, so the variable now carries the second light.
    EXPECT_EQ(position[0], 2.0f);
    EXPECT_TRUE(std::isinf(range[3])) << "no linear attenuation gives an infinite range value";
}

// ---- The ambient meta effect -------------------------------------------------------------------------------

TEST_F(PerLightTest, EachMaterialExpandsTheAmbientMetaEffectForItsOwnChannels)
{
    storage.Add("PerLight.xml", MaterialEffectXml("PerLightLight", {"Light"}, "OmniPass", {""}));
    // The block writes the material's own texture coordinate channel into the pass, so the
    // expanded text differs from one material to the next.
    storage.Add("AmbientLight.xml",
                "<Effect>\n<Name>BasicLight</Name>\n<Condition><Texture>Light</Texture></Condition>\n"
                "<Technique><Name>Ambient</Name><Pass><Stage>"
                "<lua>print('<TextureStageState State=\"TexCoordIndex\" Value=\"' .. Variable.LightTexCoordIndex .. "
                "'\"/>')</lua></Stage></Pass></Technique></Effect>\n");
    // The last argument of PackMap is the channel, 1 here and 2 for the second material;
    // everything else about the maps is the same.
    auto first = MakeMaterial(PackMaterial("First", {PackMap("Light", "l.bmp", 1)}));
    auto second = MakeMaterial(PackMaterial("Second", {PackMap("Light", "l.bmp", 2)}));
    for (auto* material : {first.get(), second.get()})
        material->SetEffectPattern("PerLight.*");
    ASSERT_EQ(first->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetTextureStageState(0, D3DTSS_TEXCOORDINDEX), 1u);
    // If the first material had expanded the shared effect in place, its blocks would be used up
    // and this pass would set channel 1 again.
    ASSERT_EQ(second->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetTextureStageState(0, D3DTSS_TEXCOORDINDEX), 2u) << "not the first material's channel";
    Effect* shared = EffectManager::Instance(&storage)->FindEffect({"Light"}, "Basic.*");
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(shared->GetMetaText().IsExpanded()) << "the manager's effect stays as loaded";
    // The techniques come from the expanded text, so an effect that was never expanded has none;
    // each material expands a copy of its own.
    EXPECT_EQ(shared->GetTechniqueCount(), 0);
}
}  // namespace
