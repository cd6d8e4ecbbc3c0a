/*
 * Exercises how a technique owns its variables and passes and how an effect picks a usable
 * technique. Pass entries hold pointers to variables in the technique's table, so a write by name
 * shows up at the next ApplyPass, which runs the callback and then sends the pass through the
 * process-wide state manager to a recording fake device. Copying a technique or adding it to an
 * effect gives the copy fresh named variables. FindValidTechnique applies the techniques in order,
 * asks the device to validate their passes and falls back to an empty technique. Tests read the
 * device record or the captured log afterwards.
 */
#include "Effects/Effect.h"
#include "Effects/Technique.h"

#include "Devices/TestDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "LogCapture.h"
#include "Utils/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::LogMark;
using TestSupport::LogSince;

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using TestSupport::CTestDevice;

namespace
{
using Microsoft::WRL::ComPtr;

// Technique and effect operations over the process-wide state manager and a
// recording fake device.
class TechniqueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The manager is shared by the whole process, so it has to be pointed at this test's
        // device first. Clearing the record afterwards drops whatever the manager sent while
        // taking the device over.
        CRenderStateManager::Instance()->SetDevice(m_device.Get());
        m_device->ClearRecord();
    }
    // Detaches the manager before the fixture releases m_device, so the shared instance does not
    // carry this device into the next test.
    void TearDown() override { CRenderStateManager::Instance()->SetDevice(nullptr); }

    // One pass whose blend state reads the variable "Blend" and whose pixel
    // shader constant 0 reads "Tint".
    static Technique BlendTechnique()
    {
        Technique technique;
        technique.SetName("OmniPass");
        technique.SetEffectName("Glass");
        EffectPass pass;
        // Render state 0 reads a named variable and render state 1 is a literal. The copy tests
        // below rely on these two positions.
        pass.AddRenderState(D3DRS_SRCBLEND, 0, technique.DeclareVariable("Blend", 0));
        pass.AddRenderState(D3DRS_ZENABLE, TRUE, nullptr);
        // "TintAll" fills the first of four tuning names; the other three stay empty.
        pass.AddPixelShaderConstant(0, SCTFloat4, 1, technique.DeclareVariable("Tint", 0, "TintAll"));
        // A null shader without a variable still counts as a match, and a matching entry is what
        // makes the pass send its pixel shader constants. Without this line "Tint" would not reach
        // the device.
        pass.AddPixelShader(nullptr, 0, nullptr);
        technique.AddPass(pass);
        return technique;
    }

    // Returns the floats of the latest pixel shader constant call, or an empty vector if none was
    // recorded. Taking the last call lets a test apply several passes in a row without clearing
    // the record.
    std::vector<float> SentTint()
    {
        const std::vector<TestSupport::DeviceCall> calls = m_device->Calls("SetPixelShaderConstantF");
        if (calls.empty())
            return {};
        // Argument 0 is the start register, argument 1 the float data.
        return calls.back().As<std::vector<float>>(1);
    }

    ComPtr<CTestDevice> m_device = CTestDevice::CreateFake();
};
}  // namespace

// ---- Variables ----------------------------------------------------------------------

TEST_F(TechniqueTest, DeclaredVariableIsSharedAndRemembersItsPasses)
{
    // Declaring the same name twice yields one variable and adds the second pass index to its
    // usage, so passes 0 and 2 count as users and pass 1 does not. The index is just recorded:
    // this technique has no passes.
    Technique technique;
    technique.SetEffectName("Fx");
    const EffectVariablePtr first = technique.DeclareVariable("Colour", 0);
    const EffectVariablePtr again = technique.DeclareVariable("Colour", 2);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->GetEffectName(), "Fx");
    EXPECT_TRUE(technique.IsVariableUsed("Colour"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Colour"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(1, "Colour"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(2, "Colour"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(0, "Other"));
}

TEST_F(TechniqueTest, GetVariableCreatesWithoutMarkingAsUsed)
{
    // Looking up an unknown name adds it to the table with the technique's effect name and four
    // empty tuning names, but with no pass marked as using it.
    Technique technique;
    technique.SetEffectName("Fx");
    const EffectVariablePtr variable = technique.GetVariable("Fresh");
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->GetName(), "Fresh");
    EXPECT_EQ(variable->GetEffectName(), "Fx");
    EXPECT_EQ(technique.GetVariable("Fresh"), variable);
    EXPECT_FALSE(technique.IsVariableUsed("Fresh"));
    EXPECT_THAT(technique.GetVariables().at("Fresh").tuningNames, ElementsAre("", "", "", ""));
}

TEST_F(TechniqueTest, FirstDeclarationsTuningNamesStand)
{
    Technique technique;
    technique.DeclareVariable("Tint", 0, "A", "A", "A", "A");
    // The second declaration supplies "B" and three blanks, yet the stored set stays "A" four
    // times: neither the new name nor the blanks overwrite it.
    technique.DeclareVariable("Tint", 1, "B", "", "", "");
    EXPECT_THAT(technique.GetVariables().at("Tint").tuningNames, ElementsAre("A", "A", "A", "A"));
}

TEST_F(TechniqueTest, SetEffectNameRenamesEveryVariable)
{
    Technique technique;
    const EffectVariablePtr variable = technique.DeclareVariable("Tint", 0);
    // The rename reaches variables declared earlier, including through a pointer a caller already
    // holds.
    technique.SetEffectName("Renamed");
    EXPECT_EQ(variable->GetEffectName(), "Renamed");
    EXPECT_EQ(technique.GetEffectName(), "Renamed");
}

TEST_F(TechniqueTest, WritesByNameReachTheVariable)
{
    Technique technique;
    technique.DeclareVariable("D", 0);
    technique.DeclareVariable("V", 0);
    technique.DeclareVariable("M", 0);
    technique.DeclareVariable("T", 0);
    // Array variables are given their size before they are written. Both have room for two
    // elements; the count reported later is the number written, which is 2 for "MA" and 1 for
    // "VA".
    technique.DeclareVariable("MA", 0)->SetArraySize(2);
    technique.DeclareVariable("VA", 0)->SetArraySize(2);
    // Enough floats for two 4x4 matrices; the vector array write needs just the first four.
    const float data[32] = {};
    D3DXMATRIX matrix;
    D3DXMatrixScaling(&matrix, 2, 3, 4);

    technique.SetDWORDByName("D", 9);
    technique.SetVectorByName("V", D3DXVECTOR4(1, 2, 3, 4));
    technique.SetMatrixByName("M", matrix);
    // Even a null texture sets the variable's type to TVTexture.
    technique.SetTextureByName("T", nullptr);
    technique.SetMatrixArrayByName("MA", data, 2);
    technique.SetVectorArrayByName("VA", data, 1);

    EXPECT_EQ(*technique.GetVariable("D")->GetDWORDPtr(), 9u);
    EXPECT_EQ(technique.GetVariable("V")->GetVectorPtr()[3], 4.0f);
    EXPECT_EQ(technique.GetVariable("M")->GetMatrixPtr()->_22, 3.0f);
    EXPECT_EQ(technique.GetVariable("T")->GetType(), TVTexture);
    EXPECT_EQ(technique.GetVariable("MA")->GetMatrixArrayCount(), 2u);
    EXPECT_EQ(technique.GetVariable("VA")->GetVectorArrayCount(), 1u);
}

TEST_F(TechniqueTest, WriteByNameToAMissingVariableIsLoggedAndIgnored)
{
    Technique technique;
    technique.SetEffectName("Glass");
    // Taken before the failing writes, so LogSince returns only what they logged.
    const std::size_t mark = LogMark();
    technique.SetDWORDByName("Missing", 1);
    technique.SetVectorArrayByName("AlsoMissing", nullptr, 0);
    EXPECT_THAT(LogSince(mark), HasSubstr("Error: Can't find variable \"Missing\" in effect \"Glass\"\n"));
    EXPECT_THAT(LogSince(mark), HasSubstr("Error: Can't find variable \"AlsoMissing\" in effect \"Glass\"\n"));
    // Writing by name does not create the variable, unlike GetVariable.
    EXPECT_TRUE(technique.GetVariables().empty());
}

// ---- Copies ---------------------------------------------------------------------------

TEST_F(TechniqueTest, CopyHasItsOwnVariablesAndAppliesItsOwnValues)
{
    Technique source = BlendTechnique();
    source.SetVectorByName("Tint", D3DXVECTOR4(1, 1, 1, 1));
    Technique copy = source;
    // Changes the copy alone; the source must keep its 1.0 values and its own variable object.
    copy.GetVariable("Tint")->SetVector(0.5f, 0.5f, 0.5f, 0.5f);

    EXPECT_EQ(source.GetVariable("Tint")->GetVectorPtr()[0], 1.0f);
    EXPECT_NE(copy.GetVariable("Tint"), source.GetVariable("Tint"));
    EXPECT_EQ(copy.GetName(), "OmniPass");
    EXPECT_EQ(copy.GetEffectName(), "Glass");
    EXPECT_TRUE(copy.IsVariableUsedInPass(0, "Blend"));
    EXPECT_THAT(copy.GetVariables().at("Tint").tuningNames, ElementsAre("TintAll", "", "", ""));

    // The copy's pass entries have to point at the copy's variables. If they still pointed at the
    // source's, this would send 1, 1, 1, 1 in place of 0.5.
    copy.ApplyPass(0);
    EXPECT_THAT(SentTint(), ElementsAre(0.5f, 0.5f, 0.5f, 0.5f));
    source.ApplyPass(0);
    EXPECT_THAT(SentTint(), ElementsAre(1, 1, 1, 1));
}

TEST_F(TechniqueTest, CopyKeepsPrivateLiteralVariablesShared)
{
    const Technique source = BlendTechnique();
    const Technique copy = source;
    // Entry 1 is the literal depth state: its variable is private to the pass and not in the
    // technique's table, so both techniques keep the same one. Entry 0 is "Blend", which is
    // replaced by the copy's own variable.
    EXPECT_EQ(copy.GetPass(0).GetRenderStates()[1].variable, source.GetPass(0).GetRenderStates()[1].variable);
    EXPECT_NE(copy.GetPass(0).GetRenderStates()[0].variable, source.GetPass(0).GetRenderStates()[0].variable);
}

TEST_F(TechniqueTest, SelfAssignmentChangesNothing)
{
    Technique technique = BlendTechnique();
    const EffectVariablePtr blend = technique.GetVariable("Blend");
    // Going through a reference puts the same object on both sides of the assignment. An
    // assignment that cleared its target before copying would lose the variables and passes here.
    Technique& same = technique;
    technique = same;
    EXPECT_EQ(technique.GetVariable("Blend"), blend);
    EXPECT_EQ(technique.GetPass(0).GetRenderStates()[0].variable, blend);
}

TEST_F(TechniqueTest, ClearKeepsEffectNameAndCallback)
{
    Technique technique = BlendTechnique();
    int calls = 0;
    technique.SetCallback([&calls](Technique&) { ++calls; });
    technique.Clear();
    EXPECT_EQ(technique.GetName(), "");
    EXPECT_EQ(technique.GetPassCount(), 0);
    EXPECT_TRUE(technique.GetVariables().empty());
    EXPECT_FALSE(technique.IsVariableUsed("Blend"));
    EXPECT_EQ(technique.GetEffectName(), "Glass");
    // No pass is left, so index 0 is out of range, but the callback still runs.
    technique.ApplyPass(0);
    EXPECT_EQ(calls, 1);
}

// ---- Applying -------------------------------------------------------------------------

TEST_F(TechniqueTest, ApplyPassOutOfRangeOnlyCallsTheCallback)
{
    Technique technique = BlendTechnique();
    std::vector<Technique*> seen;
    technique.SetCallback([&seen](Technique& t) { seen.push_back(&t); });
    // The indexes just below and just above the single valid index 0.
    for (int index : {-1, 1})
    {
        m_device->ClearRecord();
        technique.ApplyPass(index);
        EXPECT_THAT(m_device->Texts(), IsEmpty()) << index;
    }
    // The callback receives the technique it was set on, once for each of the two calls.
    EXPECT_THAT(seen, ElementsAre(&technique, &technique));
}

TEST_F(TechniqueTest, CallbackRunsBeforeThePassIsApplied)
{
    Technique technique = BlendTechnique();
    // The callback may still change variables for the pass about to be applied. State 19 is
    // D3DRS_SRCBLEND and 6 is D3DBLEND_INVSRCALPHA; had the callback run later, the first call
    // would carry the unwritten value 0.
    technique.SetCallback([](Technique& t) { t.SetDWORDByName("Blend", D3DBLEND_INVSRCALPHA); });
    technique.ApplyPass(0);
    EXPECT_EQ(m_device->Texts("SetRenderState").front(), "SetRenderState(19, 6)");
}

TEST_F(TechniqueTest, NeedsTangentStreamWhenAnyPassReadsTangents)
{
    // The answer is false while the plain pass is alone and turns true once one pass with a
    // tangent joins it.
    Technique technique;
    EffectPass plain;
    plain.AddDeclarationSemantics({"Position", "Normal"});
    technique.AddPass(plain);
    EXPECT_FALSE(technique.NeedsTangentStream());
    EffectPass bumped;
    bumped.AddDeclarationSemantics({"Position", "Tangent"});
    technique.AddPass(bumped);
    EXPECT_TRUE(technique.NeedsTangentStream());
}

TEST_F(TechniqueTest, PrintVariablesListsEachVariable)
{
    Technique technique;
    technique.DeclareVariable("Count", 0)->SetDWORD(3);
    const std::size_t mark = LogMark();
    technique.PrintVariables();
    const std::string logged = LogSince(mark);
    EXPECT_THAT(logged, HasSubstr("Variables========================= \n"));
    EXPECT_THAT(logged, HasSubstr(">>> Count >>>TVDWORD:3\n"));
    EXPECT_THAT(logged, HasSubstr("================================== \n"));
}

// ---- Effects ---------------------------------------------------------------------------

TEST_F(TechniqueTest, AddTechniqueStoresACopyWithTheEffectsName)
{
    Effect effect;
    // Named before the technique is added, because AddTechnique gives its stored copy the effect's
    // name. The caller's technique keeps "Glass" and its own variables.
    effect.SetName("Metal");
    Technique technique = BlendTechnique();
    effect.AddTechnique(technique);
    ASSERT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_EQ(effect.GetTechnique(0).GetEffectName(), "Metal");
    EXPECT_EQ(effect.GetTechnique(0).GetVariable("Blend")->GetEffectName(), "Metal");
    EXPECT_EQ(technique.GetEffectName(), "Glass");
    EXPECT_NE(effect.GetTechnique(0).GetVariable("Blend"), technique.GetVariable("Blend"));
}

TEST_F(TechniqueTest, EffectCopiesShareNoNamedVariables)
{
    Effect effect;
    effect.SetName("Metal");
    effect.SetFilePath("Effects\\Metal.xml");
    // A null condition type is stored as an empty string.
    effect.AddCondition("DiffuseMap", nullptr);
    effect.AddTechnique(BlendTechnique());
    const Effect copy = effect;
    EXPECT_EQ(copy.GetName(), "Metal");
    EXPECT_EQ(copy.GetFilePath(), "Effects\\Metal.xml");
    ASSERT_EQ(copy.GetConditions().size(), 1u);
    EXPECT_EQ(copy.GetConditions()[0].type, "");
    // Compares entry 0, the one bound to a named variable; literal entries stay shared between
    // copies.
    EXPECT_NE(copy.GetTechnique(0).GetPass(0).GetRenderStates()[0].variable,
              effect.GetTechnique(0).GetPass(0).GetRenderStates()[0].variable);
}

// The textures an effect asks for, the maps offered to it, and whether the two should match.
struct MatchCase
{
    std::vector<std::string> conditions;
    std::vector<std::string> maps;
    bool matches;
};

class EffectMatchTest : public testing::TestWithParam<MatchCase>
{
};

TEST_P(EffectMatchTest, MatchesExactlyTheConditionTextures)
{
    Effect effect;
    for (const std::string& texture : GetParam().conditions)
        effect.AddCondition(texture.c_str(), "");
    EXPECT_EQ(effect.MatchesTextures(GetParam().maps), GetParam().matches);
    // Starts with one element to show that GetConditionTextures appends in condition order and
    // does not replace the vector's content.
    std::vector<std::string> textures{"Before"};
    effect.GetConditionTextures(textures);
    std::vector<std::string> expected{"Before"};
    expected.insert(expected.end(), GetParam().conditions.begin(), GetParam().conditions.end());
    EXPECT_EQ(textures, expected);
}

// The order of maps is irrelevant, a surplus map fails and case counts. The repeated "DiffuseMap"
// case has equal list sizes, so comparing sizes alone would wrongly accept it. An effect without
// conditions matches an empty list but not a list with a map in it.
INSTANTIATE_TEST_SUITE_P(
    Maps, EffectMatchTest,
    testing::Values(MatchCase{{}, {}, true}, MatchCase{{"DiffuseMap"}, {"DiffuseMap"}, true},
                    MatchCase{{"DiffuseMap", "BumpMap"}, {"BumpMap", "DiffuseMap"}, true},
                    MatchCase{{"DiffuseMap"}, {"DiffuseMap", "BumpMap"}, false},
                    MatchCase{{"DiffuseMap", "BumpMap"}, {"DiffuseMap", "DiffuseMap"}, false},
                    MatchCase{{"DiffuseMap"}, {"diffusemap"}, false}, MatchCase{{}, {"DiffuseMap"}, false}));

TEST_F(TechniqueTest, FindValidTechniqueSkipsATechniqueThatFailsValidation)
{
    Effect effect;
    effect.SetName("Fallback");
    Technique first = BlendTechnique();
    first.SetName("First");
    Technique second = BlendTechnique();
    second.SetName("Second");
    effect.AddTechnique(first);
    effect.AddTechnique(second);
    CRenderStateManager& manager = *CRenderStateManager::Instance();
    // Fails a single validation, in contrast to FailAlways. The one pass of "First" uses it up and
    // the one pass of "Second" succeeds, hence two calls.
    m_device->Fail("ValidateDevice", D3DERR_UNSUPPORTEDTEXTUREFILTER);

    Technique& found = effect.FindValidTechnique();

    EXPECT_EQ(found.GetName(), "Second");
    // The result refers to the technique stored in the effect, not to a copy.
    EXPECT_EQ(&found, &effect.GetTechnique(1));
    EXPECT_EQ(m_device->Count("ValidateDevice"), 2u);
    // The trial passes leave no state behind.
    EXPECT_EQ(manager.GetStateLevel(), 0u);
    // "Blend" was not written, so the trial applied 0 for this state; reading D3DBLEND_ONE shows
    // that the manager has restored it.
    EXPECT_EQ(manager.GetRenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
}

TEST_F(TechniqueTest, FindValidTechniqueCallsTheCallbackPerPass)
{
    Effect effect;
    Technique technique = BlendTechnique();
    // An empty pass is tried and validated like the other, so two passes mean two callbacks and
    // two validations.
    technique.AddPass(EffectPass());
    effect.AddTechnique(technique);
    int calls = 0;
    // Set on the stored technique, since the effect holds a copy and the local object is not the
    // one being tried.
    effect.GetTechnique(0).SetCallback([&calls](Technique&) { ++calls; });
    effect.FindValidTechnique();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m_device->Count("ValidateDevice"), 2u);
}

TEST_F(TechniqueTest, WithoutAValidTechniqueTheEmptyOneIsReturned)
{
    Effect effect;
    effect.SetName("Nothing");
    const std::size_t mark = LogMark();
    // The reference is kept to compare addresses: the same empty technique comes back when the
    // effect has no techniques and when the ones it has fail.
    Technique& none = effect.FindValidTechnique();
    EXPECT_EQ(none.GetPassCount(), 0);
    EXPECT_THAT(LogSince(mark), HasSubstr("Error: Can't find valid technique in effect Nothing\n"));

    effect.AddTechnique(BlendTechnique());
    m_device->FailAlways("ValidateDevice", E_FAIL);
    EXPECT_EQ(&effect.FindValidTechnique(), &none);
}

TEST_F(TechniqueTest, TechniqueWithoutPassesIsValidAtOnce)
{
    Effect effect;
    // With no pass to validate nothing can fail, so the technique is accepted without asking the
    // device.
    effect.AddTechnique(Technique());
    EXPECT_EQ(&effect.FindValidTechnique(), &effect.GetTechnique(0));
    EXPECT_EQ(m_device->Count("ValidateDevice"), 0u);
}

TEST_F(TechniqueTest, WithoutADeviceNothingValidatesAndNothingIsApplied)
{
    Effect effect;
    effect.SetName("Detached");
    effect.AddTechnique(BlendTechnique());
    // Detaches the device from the manager alone. The fixture still owns it, so its record can be
    // read to show that nothing arrived.
    CRenderStateManager::Instance()->SetDevice(nullptr);
    const std::size_t mark = LogMark();
    EXPECT_EQ(effect.FindValidTechnique().GetPassCount(), 0);
    EXPECT_THAT(LogSince(mark), HasSubstr("Error: Can't find valid technique in effect Detached\n"));
    effect.GetTechnique(0).ApplyPass(0);
    EXPECT_THAT(m_device->Texts(), IsEmpty());
}
