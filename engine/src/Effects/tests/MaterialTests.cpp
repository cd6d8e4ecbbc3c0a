/*
 * Covers a material's life from construction to drawing: which slots its pack maps fill, which
 * effect those slots lead to, when it becomes dirty, and what a pass sets on the device.
 * Construction reads colours, settings and maps, while the effect is set up later, when a test
 * asks for passes or the technique. A test therefore stores its effect files first and compares
 * the dirty flag before and after such a question. Device results are read back through the shared
 * state manager.
 */
#include "Effects/Materials/Material.h"

#include "MaterialTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using TestSupport::LogCapture;

namespace
{
constexpr int kJoinWithAlpha = 2;  // pack address bit: a later alpha map joins this diffuse map

// Turns slot numbers into the bit mask that a material reports for its present maps: slots 0 and 3
// give 1 + 8 = 9, and an empty list gives 0. A slot has to be below 32 to fit the shift.
DWORD Slots(std::initializer_list<int> slots)
{
    DWORD mask = 0;
    for (int slot : slots)
        mask |= 1u << slot;
    return mask;
}

// ---- Construction ----------------------------------------------------------------------------------

TEST_F(MaterialTest, DefaultMaterialDrawsWithTheBasicEffectForNoMaps)
{
    // Neither effect asks for a texture, so both would suit a material without maps; only the name
    // prefix rules the second one out.
    storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}));
    storage.Add("Other.xml", MaterialEffectXml("OtherPlain", {}));
    Material material;
    EXPECT_TRUE(material.IsDirty());
    // Asking for the pass count does the pending set-up, which is why the dirty flag is clear
    // right after it.
    EXPECT_EQ(material.GetPassCount(), 1);
    EXPECT_FALSE(material.IsDirty());
    EXPECT_EQ(material.GetEffectBinding().GetName(), "BasicPlain");
    EXPECT_TRUE(material.IsTwoSided());
    EXPECT_EQ(material.GetColors().Diffuse.r, 1.0f);
    EXPECT_EQ(material.GetColors().Ambient.g, 1.0f);
    EXPECT_EQ(material.GetColors().Specular.b, 0.0f);
    EXPECT_EQ(material.BeginPass(deviceInterface.Get(), 0), S_OK);
    // A default material is two-sided, so nothing is culled; the pack material in the next test is
    // one-sided and culls counter-clockwise faces.
    EXPECT_EQ(manager.GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
}

TEST_F(MaterialTest, APackMaterialTakesItsColoursSwitchesAndSettings)
{
    storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}));
    // The builder sets everything else, so a value that differs from its defaults, such as green
    // 0.5 or power 8, must have come through the pack.
    ScenePack::Material pack = PackMaterial("Brass", {});
    pack.mutable_diffuse()->set_g(0.5f);
    pack.set_power(8.0f);
    pack.set_metadata("{}");
    const auto material = MakeMaterial(pack);
    EXPECT_EQ(material->GetName(), "Brass");
    EXPECT_EQ(material->GetColors().Diffuse.g, 0.5f);
    EXPECT_EQ(material->GetColors().Power, 8.0f);
    EXPECT_FALSE(material->IsTwoSided());
    EXPECT_EQ(material->GetAlphaRef(), 0u);
    EXPECT_TRUE(material->GetSettings().is_object());
    EXPECT_TRUE(material->GetSettings().empty());
    EXPECT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));

    // Text that is not valid JSON throws while the material is being made. This differs from a
    // setting of the wrong type, which parses and only fails in the later effect set-up.
    pack.set_metadata("{ /* no comments */ }");
    EXPECT_THROW(MakeMaterial(pack), nlohmann::json::parse_error);
}

TEST_F(MaterialTest, PackMapsFillTheirSlots)
{
    struct Case
    {
        const char* label;
        ScenePack::Material pack;
        bool lightMaps;
        DWORD present;
        std::string logged;
    };
    // This switch is shared by the whole process and has to be set before the materials are built;
    // the fixture's tear-down clears it.
    MaterialEffect::SetMapKindEnabled(MaterialEffect::SlotDiffuse2, false);
    // A joined pair fills the one combined slot and leaves both the diffuse and the alpha slot
    // empty. Joining needs the address bit on the diffuse map and an alpha map after it, so the
    // same two maps in reverse order keep their own slots. Map names are case-sensitive, and a
    // name that is not accepted is logged but does not stop the material from being built.
    const Case cases[] = {
        {"alpha joins a diffuse map that asks for it",
         PackMaterial("Joined", {PackMap("Diffuse", "d.bmp", 0, kJoinWithAlpha), PackMap("Alpha", "a.bmp")}), true,
         Slots({MaterialEffect::SlotDiffuseAlpha}), ""},
        {"alpha before the diffuse map stays apart",
         PackMaterial("Apart", {PackMap("Alpha", "a.bmp"), PackMap("Diffuse", "d.bmp", 0, kJoinWithAlpha)}), true,
         Slots({MaterialEffect::SlotDiffuse, MaterialEffect::SlotAlpha}), ""},
        {"diffuse and light", PackMaterial("Lit", {PackMap("Diffuse", "d.bmp"), PackMap("Light", "l.bmp", 1)}), true,
         Slots({MaterialEffect::SlotDiffuse, MaterialEffect::SlotLight}), ""},
        {"light maps switched off",
         PackMaterial("Unlit", {PackMap("Diffuse", "d.bmp"), PackMap("Light", "l.bmp", 1)}), false,
         Slots({MaterialEffect::SlotDiffuse}), ""},
        {"a switched-off kind", PackMaterial("Off", {PackMap("Diffuse2", "d.bmp")}), true, 0, ""},
        {"projection maps are not read from packs", PackMaterial("Proj", {PackMap("Projection", "p.bmp")}), true, 0,
         "ERROR: material Proj, unknown map id Projection\n"},
        {"nor specular maps", PackMaterial("Spec", {PackMap("Specular", "s.bmp")}), true, 0,
         "ERROR: material Spec, unknown map id Specular\n"},
        {"an unknown kind", PackMaterial("Odd", {PackMap("diffuse", "d.bmp")}), true, 0,
         "ERROR: material Odd, unknown map id diffuse\n"},
        {"a map whose texture is missing", PackMaterial("Missing", {PackMap("Diffuse", "")}), true, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Set before the material is made, because the maps are sorted into slots during
        // construction. Each case sets it anew, so no case depends on the one before.
        LightMapsEnabled = c.lightMaps;
        const LogCapture log;
        const auto material = MakeMaterial(c.pack);
        EXPECT_EQ(material->GetPresentMapMask(), c.present);
        // A map that is switched off or has no texture is left out silently; only an unknown name
        // may log an error.
        if (c.logged.empty())
            EXPECT_THAT(log.Text(), Not(HasSubstr("ERROR")));
        else
            EXPECT_THAT(log.Text(), HasSubstr(c.logged));
    }
}

TEST_F(MaterialTest, TheEffectIsChosenByTheSlotNamesOfThePresentMaps)
{
    storage.Add("DiffuseAlpha.xml", MaterialEffectXml("BasicDiffuseAlpha", {"Diffuse", "Alpha"}));
    storage.Add("Diffuse.xml", MaterialEffectXml("BasicDiffuse", {"Diffuse"}));
    // The joined material does have an alpha map, but its single slot goes by the name Diffuse.
    // The condition that also asks for Alpha is therefore not met.
    const auto joined =
        MakeMaterial(PackMaterial("Joined", {PackMap("Diffuse", "d.bmp", 0, kJoinWithAlpha), PackMap("Alpha", "a.bmp")}));
    EXPECT_TRUE(joined->HasAlphaMap());
    EXPECT_EQ(joined->GetPassCount(), 1);
    EXPECT_EQ(joined->GetEffectBinding().GetName(), "BasicDiffuse") << "slot 7 is named Diffuse";

    // Without the join bit there are two slots, named Diffuse and Alpha, which suit the file that
    // lists both.
    const auto apart = MakeMaterial(PackMaterial("Apart", {PackMap("Diffuse", "d.bmp"), PackMap("Alpha", "a.bmp")}));
    EXPECT_EQ(apart->GetPassCount(), 1);
    EXPECT_EQ(apart->GetEffectBinding().GetName(), "BasicDiffuseAlpha");
}

TEST_F(MaterialTest, DumpListsThePackNamesOfThePresentMaps)
{
    // The light map comes first in the pack but last in the dump, so the output follows the slots
    // and not the pack.
    const auto material = MakeMaterial(PackMaterial("Korpus", {PackMap("Light", "l.bmp", 1), PackMap("Diffuse", "d.bmp")}));
    const LogCapture log;
    material->Dump();
    EXPECT_THAT(log.Lines(), ElementsAre("Material: Korpus", "Maps: Diffuse, Light"));
}

TEST_F(MaterialTest, ACopyHasItsOwnMapsANewNameAndItsEffectAtOnce)
{
    storage.Add("Diffuse.xml", MaterialEffectXml("BasicDiffuse", {"Diffuse"}));
    const auto source = MakeMaterial(PackMaterial("Hand", {PackMap("Diffuse", "d.bmp")}));
    source->SetAlphaRef(7);
    // The source has not been asked for its passes, so the effect name found in the copy comes
    // from copying itself. The copy is still dirty, as its technique has yet to be set up.
    const Material copy(*source, "Hand_2");
    EXPECT_EQ(copy.GetName(), "Hand_2");
    EXPECT_EQ(source->GetName(), "Hand");
    EXPECT_EQ(copy.GetAlphaRef(), 7u);
    EXPECT_EQ(copy.GetEffectBinding().GetName(), "BasicDiffuse") << "selected when copied";
    EXPECT_TRUE(copy.IsDirty());
    const MapSlot& slot = copy.GetEffectBinding().GetSlots()[MaterialEffect::SlotDiffuse];
    EXPECT_TRUE(slot.present);
    // A slot points at a map inside its own binding. Copying that pointer as it stands would tie
    // the copy to the source's map and leave it dangling once the source is gone.
    EXPECT_EQ(slot.map, &const_cast<Material&>(copy).GetEffectBinding().GetDiffuseMap());
    // The maps are separate objects, but both refer to the same texture.
    EXPECT_EQ(slot.map->GetFirstFrame(), source->GetEffectBinding().GetDiffuseMap().GetFirstFrame());
    EXPECT_EQ(source->GetEffectBinding().GetSlots()[0].map, &source->GetEffectBinding().GetDiffuseMap());
}

// ---- Values ----------------------------------------------------------------------------------------

TEST_F(MaterialTest, OnlyAChangedStaticValueMakesTheMaterialDirty)
{
    // "Tint" feeds a variable of the plain effect; the meta effect's script
    // reads it, which makes it a static value.
    storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}, "Main",
                                               {"<RenderState State=\"TextureFactor\" Value=\"Variable:Tint\"/>"}));
    // Here the value is written into the XML itself, so a new value needs a new expansion. In the
    // plain effect above it is looked up when the pass is applied.
    storage.Add("Tinted.xml",
                MaterialEffectXml("TintedMeta", {}, "Main",
                                  {"<lua>print('<RenderState State=\"FogColor\" Value=\"' .. Variable.Tint .. '\"/>')</lua>"}));
    Material material;
    material.SetValue("Tint", 0x11223344);
    EXPECT_EQ(material.GetPassCount(), 1);
    material.SetValue("Tint", 0x55667788);
    EXPECT_FALSE(material.IsDirty()) << "a plain value only feeds its variable";
    // The changed value reaches the device without a new set-up, since the technique's variable is
    // fed from the material's value.
    ASSERT_EQ(material.BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetRenderState(D3DRS_TEXTUREFACTOR), 0x55667788u);
    EXPECT_THAT(material.GetStaticVariables(), IsEmpty()) << "nothing recorded for a plain effect";
    EXPECT_THAT(material.GetEffectBinding().GetTexCoordIndices(), IsEmpty());
    material.SetValue("Tint", 0x55667788);
    EXPECT_FALSE(material.IsDirty());

    Material tinted;
    tinted.SetEffectPattern("Tinted.*");
    tinted.SetValue("Tint", 0x11223344);
    ASSERT_EQ(tinted.GetPassCount(), 1);
    // The flag is there only after the set-up, when the script has read the name; before that the
    // material can't know that the value matters to the effect.
    ASSERT_TRUE(tinted.GetValues().at("Tint").isStatic);
    tinted.SetValue("Tint", 0x11223344);
    EXPECT_FALSE(tinted.IsDirty()) << "the static value is unchanged";
    tinted.SetValue("Tint", 0x55667788);
    EXPECT_TRUE(tinted.IsDirty()) << "the static value changed";
}

TEST_F(MaterialTest, AReloadedEffectOfAnotherNameLeavesTheMaterialReady)
{
    storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}));
    Material material;
    ASSERT_EQ(material.GetPassCount(), 1);
    // Effects are matched by name: one called SomethingElse is ignored, while a new BasicPlain
    // means that this material has to set itself up again.
    auto other = std::make_shared<Effect>();
    other->SetName("SomethingElse");
    material.OnEffectUpdated(other);
    EXPECT_FALSE(material.IsDirty());
    auto same = std::make_shared<Effect>();
    same->SetName("BasicPlain");
    material.OnEffectUpdated(same);
    EXPECT_TRUE(material.IsDirty());
}

// ---- Technique set-up --------------------------------------------------------------------------------

TEST_F(MaterialTest, AnEffectWithoutTechniquesLeavesTheMaterialNotReadyAndNoStaleTechnique)
{
    storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}));
    storage.Add("Empty.xml", "<Effect><Name>EmptyPlain</Name><Condition></Condition></Effect>");
    Material material;
    // Asking for the technique also does the set-up. The material needs a valid technique first,
    // or the later null checks would prove nothing about a stale one.
    ASSERT_NE(material.GetTechnique(), nullptr);

    const LogCapture log;
    material.SetEffectPattern("Empty.*");
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_THAT(log.Text(), HasSubstr("Can't find valid technique in selected effect EmptyPlain\n"));
    EXPECT_EQ(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.GetEffectBinding().GetTechnique(), nullptr) << "no pointer into the replaced copy";
    EXPECT_EQ(material.BeginPass(deviceInterface.Get(), 0), E_FAIL);

    // Without a technique the binding still answers one pass and draws the
    // lit colour through the fixed-function stages.
    MaterialEffect& binding = material.GetEffectBinding();
    EXPECT_EQ(binding.GetPassCount(), 1);
    // These states are given other values first, so that the expected ones can only come from the
    // pass applied below.
    manager.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    manager.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    manager.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    binding.ApplyPass(0);
    // The two arrays run in parallel: entry i of the second is the value expected for state i of
    // the first.
    const std::pair<DWORD, D3DTEXTURESTAGESTATETYPE> states[] = {
        {0, D3DTSS_COLORARG1}, {0, D3DTSS_COLOROP}, {0, D3DTSS_ALPHAARG1},
        {0, D3DTSS_ALPHAOP},   {1, D3DTSS_COLOROP}, {1, D3DTSS_ALPHAOP}};
    const DWORD expected[] = {D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
                              D3DTOP_SELECTARG1, D3DTOP_DISABLE, D3DTOP_DISABLE};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(manager.GetTextureStageState(states[i].first, states[i].second), expected[i]) << i;
}

TEST_F(MaterialTest, OnlyTheExactNameOmniPassLightsPerLight)
{
    // The name differs from OmniPass only in case, which is enough for the technique to count as
    // an ordinary one.
    storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}, "omnipass"));
    Material material;
    ASSERT_EQ(material.GetPassCount(), 1);
    EXPECT_FALSE(material.IsAdvancedLighting());
}

TEST_F(MaterialTest, MapVariablesOfTheTechniqueFollowTheMaps)
{
    storage.Add("Diffuse.xml",
                MaterialEffectXml("BasicDiffuse", {"Diffuse"}, "Main",
                                  {"<Stage><Texture Value=\"Variable:Diffuse\"/>"
                                   "<TextureStageState State=\"TexCoordIndex\" Value=\"Variable:DiffuseTexCoordIndex\"/>"
                                   "<SamplerState State=\"AddressU\" Value=\"Variable:DiffuseAddressU\"/></Stage>"}));
    // Address word: clamp (3 - 1) in U, mirror (2 - 1) in V.
    const auto material = MakeMaterial(PackMaterial("Face", {PackMap("Diffuse", "d.bmp", 1, (2 << 2) | (1 << 4))}));
    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetTextureStageState(0, D3DTSS_TEXCOORDINDEX), 1u);
    // The address word is 8 + 16 = 24. Its U part, starting at bit 2, holds 2, and adding one
    // gives 3, the value of D3DTADDRESS_CLAMP.
    EXPECT_EQ(manager.GetSamplerState(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    Technique* technique = material->GetTechnique();
    ASSERT_NE(technique, nullptr);
    // The variable holds a pointer to a texture pointer, hence the dereference before comparing it
    // with the map's first frame.
    EXPECT_EQ(*technique->GetVariable("Diffuse")->GetTexturePtr(),
              material->GetEffectBinding().GetDiffuseMap().GetFirstFrame());
}
}  // namespace
