// Index of this file:
//   Fixture
//   States and the stage cascade
//   Shaders chosen by match value
//   Shader constants
//   Building, copying and rebinding
#include "Effects/EffectPass.h"

#include "Devices/TestDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;
using TestSupport::CTestDevice;
using TestSupport::DeviceCall;

// ---- Fixture ---------------------------------------------------------------------

namespace
{
using Microsoft::WRL::ComPtr;

// Formats an address, null included, exactly as the recorder prints pointer arguments, so expected
// strings can be compared with recorded ones.
std::string Ptr(const void* pointer)
{
    return TestSupport::FormatArg(TestSupport::CallArg(pointer));
}

// Used only to create shader objects on the fake device; the tests compare the resulting pointers,
// not the code.
const DWORD kVertexShaderCode[] = {0xFFFE0101, 0x0000FFFF};
const DWORD kPixelShaderCode[] = {0xFFFF0101, 0x0000FFFF};

// A pass applied through the process-wide state manager over a recording
// fake device; the record starts empty after the manager took the device.
class EffectPassTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CRenderStateManager::Instance()->SetDevice(m_device.Get());
        m_device->ClearRecord();
    }
    // The shared manager outlives the fixture, so it is detached before m_device is released.
    void TearDown() override { CRenderStateManager::Instance()->SetDevice(nullptr); }

    // Makes a new shader object per call. Tests that choose between two shaders depend on the
    // pointers being different.
    ComPtr<IDirect3DPixelShader9> PixelShader()
    {
        ComPtr<IDirect3DPixelShader9> shader;
        EXPECT_EQ(m_device->Fake()->CreatePixelShader(kPixelShaderCode, &shader), D3D_OK);
        return shader;
    }
    ComPtr<IDirect3DVertexShader9> VertexShader()
    {
        ComPtr<IDirect3DVertexShader9> shader;
        EXPECT_EQ(m_device->Fake()->CreateVertexShader(kVertexShaderCode, &shader), D3D_OK);
        return shader;
    }
    ComPtr<IDirect3DVertexDeclaration9> Declaration()
    {
        // A single FLOAT3 position; the tests care about the identity of the declaration, not
        // about its layout.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ComPtr<IDirect3DVertexDeclaration9> declaration;
        EXPECT_EQ(m_device->Fake()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        return declaration;
    }
    // Gives every stage a live colour and alpha operation, so that switching
    // a stage off shows up as a device call.
    static void EnableAllStages()
    {
        // Goes through the manager rather than the device, because the manager drops states it
        // believes are already set. It has to know the stages as live before it will forward a
        // switch-off.
        CRenderStateManager& manager = *CRenderStateManager::Instance();
        for (DWORD stage = 0; stage < 8; ++stage)
        {
            manager.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            manager.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        }
    }
    // Clears the record first, so the result holds the calls of this one Apply. The record stays
    // in place afterwards, and a test can still query it with Count or Texts.
    std::vector<std::string> Applied(const EffectPass& pass)
    {
        m_device->ClearRecord();
        pass.Apply();
        return m_device->Texts();
    }

    ComPtr<CTestDevice> m_device = CTestDevice::CreateFake();
};

// Makes a new, unwritten variable per call, even for a name used before. The rebinding test needs
// that to tell old and new variables of one name apart.
EffectVariablePtr Variable(const char* name)
{
    return std::make_shared<EffectVariable>(name, "Fx");
}

// Builds the three calls that switch a stage off, in order: colour operation (state 1) and alpha
// operation (state 4) set to 1, D3DTOP_DISABLE, then the texture. The "|" separators match Join,
// so the result can be compared with a joined record.
std::string DisableStage(DWORD stage, const char* texture)
{
    return "SetTextureStageState(" + std::to_string(stage) + ", 1, 1)|SetTextureStageState(" +
           std::to_string(stage) + ", 4, 1)|SetTexture(" + std::to_string(stage) + ", " + texture + ")";
}

// Puts "|" between texts but not before the first; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : "|") + text;
    return joined;
}
}  // namespace

// ---- States and the stage cascade ------------------------------------------------

TEST_F(EffectPassTest, EmptyPassSwitchesOffStageZeroAndThePixelShader)
{
    // With no stage in use the cut falls on stage 0. No pixel shader matches either, so a null one
    // is set and the fixed-function pixel pipeline takes over.
    const EffectPass pass;
    EXPECT_EQ(Join(Applied(pass)), DisableStage(0, Ptr(nullptr).c_str()) + "|SetPixelShader(" + Ptr(nullptr) + ")");
}

struct CascadeCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*build)(EffectPass&);
    int disabledStage;  // -1: none
};

class EffectPassCascadeTest : public EffectPassTest, public testing::WithParamInterface<CascadeCase>
{
};

TEST_P(EffectPassCascadeTest, StageAfterTheHighestUsedOneIsSwitchedOff)
{
    EffectPass pass;
    GetParam().build(pass);
    // Without live operations in the stages, the manager would filter out the switch-off as
    // already in effect and nothing would be recorded. The record is cleared next, so these
    // preparatory calls do not count.
    EnableAllStages();
    m_device->ClearRecord();
    pass.Apply();
    const std::vector<DeviceCall> colorOps = m_device->Calls("SetTextureStageState");
    std::vector<DWORD> disabled;
    for (const DeviceCall& call : colorOps)
    {
        // Argument 0 is the stage, 1 the state and 2 the value. Looking at colour operations alone
        // counts a disabled stage once, although its alpha operation is switched off as well.
        if (call.U(1) == D3DTSS_COLOROP && call.U(2) == D3DTOP_DISABLE)
            disabled.push_back(call.U(0));
    }
    if (GetParam().disabledStage < 0)
    {
        EXPECT_THAT(disabled, IsEmpty());
    }
    else
    {
        // Exactly one stage is switched off: Direct3D ends the cascade at the first disabled
        // stage, so the stages above it need no calls.
        EXPECT_THAT(disabled, ElementsAre(static_cast<DWORD>(GetParam().disabledStage)));
        // The unbinding comes after the pass's own textures. In the "TextureFive" case stage 5 is
        // set first and the null for stage 6 is last.
        EXPECT_EQ(m_device->Texts("SetTexture").back(),
                  "SetTexture(" + std::to_string(GetParam().disabledStage) + ", " + Ptr(nullptr) + ")");
    }
}

// A stage counts as used through a stage state, a sampler state or a texture, and the expected
// stage is the highest used one plus one: sampler 3 gives 4, texture 5 gives 6. Stage 7 is the
// last of the eight, so nothing follows it. Render states use no stage, which leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Stages, EffectPassCascadeTest,
    testing::Values(
        CascadeCase{"StagesZeroAndOne",
                    [](EffectPass& p) {
                        p.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE, nullptr);
                        p.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
                    },
                    2},
        CascadeCase{"SamplerThree",
                    [](EffectPass& p) { p.AddSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_POINT, nullptr); }, 4},
        CascadeCase{"TextureFive", [](EffectPass& p) { p.AddTexture(5, nullptr); }, 6},
        CascadeCase{"StageSeven",
                    [](EffectPass& p) { p.AddTextureStageState(7, D3DTSS_COLORARG1, D3DTA_TEXTURE, nullptr); }, -1},
        CascadeCase{"RenderStatesOnly", [](EffectPass& p) { p.AddRenderState(D3DRS_ZENABLE, FALSE, nullptr); }, 0}),
    [](const testing::TestParamInfo<CascadeCase>& info) { return std::string(info.param.name); });

TEST_F(EffectPassTest, StatesGoThroughTheManagerInListOrder)
{
    EffectPass pass;
    const EffectVariablePtr cull = Variable("Cull");
    cull->SetDWORD(D3DCULL_CW);
    pass.AddRenderState(D3DRS_LIGHTING, FALSE, nullptr);
    pass.AddRenderState(D3DRS_CULLMODE, 0, cull);
    // Added before the stage state but sent after it: the pass applies kind by kind, and the order
    // of adding holds only within one kind.
    pass.AddSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
    EnableAllStages();

    // Render states come first (137 lighting, 22 cull mode), then stage states, sampler states,
    // the cut at stage 1 and the pixel shader. The cull mode arrives as 2, D3DCULL_CW from the
    // variable, not as the literal 0.
    EXPECT_THAT(Applied(pass), ElementsAre("SetRenderState(137, 0)", "SetRenderState(22, 2)",
                                           "SetTextureStageState(0, 1, 7)", "SetSamplerState(0, 1, 3)",
                                           "SetTextureStageState(1, 1, 1)", "SetTextureStageState(1, 4, 1)",
                                           "SetTexture(1, " + Ptr(nullptr) + ")", "SetPixelShader(" + Ptr(nullptr) + ")"));
}

TEST_F(EffectPassTest, SecondApplySendsOnlyTheConstantsAgain)
{
    const ComPtr<IDirect3DPixelShader9> ps = PixelShader();
    const ComPtr<IDirect3DVertexShader9> vs = VertexShader();
    const ComPtr<IDirect3DVertexDeclaration9> declaration = Declaration();
    EffectPass pass;
    pass.AddRenderState(D3DRS_ALPHABLENDENABLE, TRUE, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
    pass.AddSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT, nullptr);
    pass.AddTexture(0, nullptr);
    pass.AddPixelShaderConstant(2, SCTFloat4, 1, nullptr);
    pass.AddVertexShaderConstant(4, SCTFloat4, 1, nullptr);
    pass.AddPixelShader(ps.Get(), 0, nullptr);
    pass.AddVertexShader(vs.Get(), declaration.Get(), 0, nullptr);
    // The first Apply fills the manager's picture of the device, so the second one, measured
    // below, finds the states and the switched-off stage 1 already in place.
    pass.Apply();

    // Textures and shaders are bindings the device still holds; constants
    // are not filtered.
    EXPECT_THAT(Applied(pass), ElementsAre(testing::StartsWith("SetPixelShaderConstantF(2, "),
                                           testing::StartsWith("SetVertexShaderConstantF(4, ")));
}

TEST_F(EffectPassTest, NamedVariableIsReadAtEveryApply)
{
    EffectPass pass;
    const EffectVariablePtr blend = Variable("Blend");
    // The literal D3DBLEND_ONE has no effect because a variable is given.
    pass.AddRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE, blend);
    blend->SetDWORD(D3DBLEND_SRCALPHA);
    EXPECT_EQ(Applied(pass).front(), "SetRenderState(19, 5)");

    *blend->GetDWORDPtr() = D3DBLEND_DESTALPHA;
    // The value was changed through the raw pointer, without a setter, and is still picked up, so
    // the pass keeps no value of its own. It goes from 5, D3DBLEND_SRCALPHA, to 7,
    // D3DBLEND_DESTALPHA.
    EXPECT_EQ(Applied(pass).front(), "SetRenderState(19, 7)");
}

TEST_F(EffectPassTest, UnwrittenVariablesApplyZeroNullAndIdentity)
{
    EffectPass pass;
    // The literal 1 does not serve as a fallback: an unwritten variable applies 0, as the first
    // check shows.
    pass.AddRenderState(D3DRS_ZENABLE, 1, Variable("Z"));
    pass.AddTexture(0, Variable("Map"));
    // A transform without a variable and one with an unwritten variable both end up as the
    // identity matrix.
    pass.AddTransform(D3DTS_WORLD, nullptr);
    pass.AddTransform(D3DTS_VIEW, Variable("View"));
    pass.Apply();

    EXPECT_THAT(m_device->Texts("SetRenderState"), ElementsAre("SetRenderState(7, 0)"));
    EXPECT_THAT(m_device->Texts("SetTexture").front(), "SetTexture(0, " + Ptr(nullptr) + ")");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const std::vector<DeviceCall> transforms = m_device->Calls("SetTransform");
    ASSERT_EQ(transforms.size(), 2u);
    EXPECT_EQ(transforms[0].U(0), static_cast<DWORD>(D3DTS_WORLD));
    EXPECT_EQ(transforms[1].U(0), static_cast<DWORD>(D3DTS_VIEW));
    // Compares whole matrices byte by byte, so each of the 16 elements has to match.
    for (const DeviceCall& call : transforms)
        EXPECT_EQ(std::memcmp(&call.As<D3DMATRIX>(1), &identity, sizeof identity), 0);
}

TEST_F(EffectPassTest, TextureVariableSendsItsTexture)
{
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(m_device->Fake()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EffectPass pass;
    const EffectVariablePtr map = Variable("DiffuseMap");
    map->SetTexture(texture.Get());
    pass.AddTexture(0, map);
    // Building a pass sends nothing to the device; the texture goes out with Apply.
    EXPECT_THAT(m_device->Texts("SetTexture"), IsEmpty());
    pass.Apply();
    EXPECT_EQ(m_device->Texts("SetTexture").front(), "SetTexture(0, " + Ptr(texture.Get()) + ")");
}

// ---- Shaders chosen by match value ------------------------------------------------

TEST_F(EffectPassTest, FirstMatchingPixelShaderIsSetAfterItsConstants)
{
    const ComPtr<IDirect3DPixelShader9> first = PixelShader();
    const ComPtr<IDirect3DPixelShader9> second = PixelShader();
    const EffectVariablePtr quality = Variable("Quality");
    const EffectVariablePtr colour = Variable("Colour");
    colour->SetVector(0.25f, 0.5f, 0.75f, 1.0f);
    EffectPass pass;
    pass.AddPixelShaderConstant(3, SCTFloat4, 1, colour);
    // Two candidates share one variable and differ in their match value. The pass takes the entry
    // whose value equals the variable's: 1 selects the second shader.
    pass.AddPixelShader(first.Get(), 0, quality);
    pass.AddPixelShader(second.Get(), 1, quality);

    quality->SetDWORD(1);
    pass.Apply();
    const std::vector<DeviceCall> calls = m_device->Calls();
    // Guards the index below, which would wrap around with fewer than two calls.
    ASSERT_GE(calls.size(), 2u);
    // No vertex shader follows, so the constant and the shader are the last two calls, in that
    // order.
    const DeviceCall& constant = calls[calls.size() - 2];
    EXPECT_EQ(constant.method, "SetPixelShaderConstantF");
    EXPECT_EQ(constant.U(0), 3u);
    EXPECT_THAT(constant.As<std::vector<float>>(1), ElementsAre(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(calls.back().Text(), "SetPixelShader(" + Ptr(second.Get()) + ")");

    *quality->GetDWORDPtr() = 2;
    // The value 2 matches neither entry. The pass then skips its pixel shader constants and sets a
    // null shader, which keeps the shader of an earlier pass from staying bound.
    const std::vector<std::string> unmatched = Applied(pass);
    EXPECT_EQ(m_device->Count("SetPixelShaderConstantF"), 0u);
    EXPECT_EQ(unmatched.back(), "SetPixelShader(" + Ptr(nullptr) + ")");
}

TEST_F(EffectPassTest, PixelShaderWithoutVariableAlwaysMatches)
{
    const ComPtr<IDirect3DPixelShader9> shader = PixelShader();
    EffectPass pass;
    // The match value 5 is irrelevant here, since there is no variable to compare it with.
    pass.AddPixelShader(shader.Get(), 5, nullptr);
    EXPECT_EQ(Applied(pass).back(), "SetPixelShader(" + Ptr(shader.Get()) + ")");
}

TEST_F(EffectPassTest, PassWithoutVertexShaderLeavesTheVertexPipelineAlone)
{
    const ComPtr<IDirect3DPixelShader9> shader = PixelShader();
    EffectPass pass;
    pass.AddPixelShader(shader.Get(), 0, nullptr);
    // Vertex shader constants go out only together with a matching vertex shader, so this one is
    // dropped.
    pass.AddVertexShaderConstant(0, SCTFloat4, 1, Variable("Unused"));
    pass.Apply();
    EXPECT_EQ(m_device->Count("SetVertexShader"), 0u);
    EXPECT_EQ(m_device->Count("SetVertexDeclaration"), 0u);
    EXPECT_EQ(m_device->Count("SetVertexShaderConstantF"), 0u);
}

TEST_F(EffectPassTest, VertexShaderResetsTexCoordIndicesBeforeItIsSet)
{
    CRenderStateManager& manager = *CRenderStateManager::Instance();
    // Texture coordinate indexes default to the stage's own number, so 0 on stage 1 is a change
    // the pass has to undo. So are the transform flags on stage 3.
    manager.SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    manager.SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    const ComPtr<IDirect3DVertexShader9> shader = VertexShader();
    const ComPtr<IDirect3DVertexDeclaration9> declaration = Declaration();
    EffectPass pass;
    // Using stage 7 leaves no stage to switch off, which keeps the cascade out of the expected
    // calls.
    pass.AddTextureStageState(7, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
    pass.AddVertexShader(shader.Get(), declaration.Get(), 0, nullptr);

    // State 11 is the texture coordinate index, reset to its stage number, and 24 the transform
    // flags, reset to 0. The other stages already hold these values and the manager filters them
    // out. The resets come after the pixel shader and before the vertex shader.
    EXPECT_THAT(Applied(pass),
                ElementsAre("SetTextureStageState(7, 1, 7)", "SetPixelShader(" + Ptr(nullptr) + ")",
                            "SetTextureStageState(1, 11, 1)", "SetTextureStageState(3, 24, 0)",
                            "SetVertexShader(" + Ptr(shader.Get()) + ")",
                            "SetVertexDeclaration(" + Ptr(declaration.Get()) + ")"));
}

TEST_F(EffectPassTest, VertexShaderMatchFallsThroughToTheNextEntry)
{
    const ComPtr<IDirect3DVertexShader9> skinned = VertexShader();
    const ComPtr<IDirect3DVertexShader9> plain = VertexShader();
    const ComPtr<IDirect3DVertexDeclaration9> declaration = Declaration();
    const EffectVariablePtr bones = Variable("BoneCount");
    bones->SetDWORD(0);
    EffectPass pass;
    // This entry asks for 4 while the variable holds 0, so it is passed over and the next entry,
    // which asks for 0, is used.
    pass.AddVertexShader(skinned.Get(), declaration.Get(), 4, bones);
    pass.AddVertexShader(plain.Get(), declaration.Get(), 0, bones);
    pass.Apply();
    EXPECT_THAT(m_device->Texts("SetVertexShader"), ElementsAre("SetVertexShader(" + Ptr(plain.Get()) + ")"));
}

// ---- Shader constants --------------------------------------------------------------

struct ConstantCase
{
    const char* name;
    DWORD type;
    UINT elements;          // array elements written into the variable
    UINT expectedRegisters;  // 0: nothing sent
};

class EffectPassConstantTest : public EffectPassTest, public testing::WithParamInterface<ConstantCase>
{
};

TEST_P(EffectPassConstantTest, RegistersFollowTheConstantType)
{
    const ConstantCase& c = GetParam();
    // 64 floats make 16 registers or four matrices, enough for the largest case. As the values
    // equal their indexes, data taken from a wrong offset would show.
    std::vector<float> data(64);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float>(i);
    const EffectVariablePtr variable = Variable("Constant");
    // Sizes the variable before the array setters run; scalar types do not need it.
    variable->SetArraySize(16);
    switch (c.type)
    {
    case SCTFloat4:
        variable->SetVector(data.data());
        break;
    case SCTMatrix:
        variable->SetMatrix(data.data());
        break;
    case SCTMatrixArray:
        variable->SetMatrixArray(data.data(), c.elements);
        break;
    // Covers the vector array, the 4x3 matrix array and the unknown type. 4x3 matrices are written
    // as plain rows, and their element count is a number of rows, not of matrices.
    default:
        variable->SetVectorArray(data.data(), c.elements);
        break;
    }
    const ComPtr<IDirect3DVertexShader9> shader = VertexShader();
    const ComPtr<IDirect3DVertexDeclaration9> declaration = Declaration();
    EffectPass pass;
    pass.AddVertexShaderConstant(10, c.type, c.elements, variable);
    // Needed for the constants to be sent at all; a pass without a matching vertex shader skips
    // them.
    pass.AddVertexShader(shader.Get(), declaration.Get(), 0, nullptr);
    pass.Apply();

    const std::vector<DeviceCall> sent = m_device->Calls("SetVertexShaderConstantF");
    // An empty array or an unknown type leads to no call, rather than to one with a count of 0.
    if (c.expectedRegisters == 0)
    {
        EXPECT_THAT(sent, IsEmpty());
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].U(0), 10u);
    EXPECT_EQ(sent[0].U(2), c.expectedRegisters);
    const std::vector<float>& values = sent[0].As<std::vector<float>>(1);
    // A register holds four floats, so two matrices, 8 registers, must equal the first 32 values.
    EXPECT_EQ(values, std::vector<float>(data.begin(), data.begin() + 4 * c.expectedRegisters));
}

// Float4 and Matrix ignore the element count: it is 0 here and they still send 1 and 4 registers.
// A full matrix array multiplies its count by 4, while the vector and 4x3 arrays send one register
// per element. Type 9 sends nothing although its variable has been filled.
INSTANTIATE_TEST_SUITE_P(Types, EffectPassConstantTest,
                         testing::Values(ConstantCase{"Float4", SCTFloat4, 0, 1},
                                         ConstantCase{"Matrix", SCTMatrix, 0, 4},
                                         ConstantCase{"MatrixArrayOfTwo", SCTMatrixArray, 2, 8},
                                         ConstantCase{"MatrixArrayEmpty", SCTMatrixArray, 0, 0},
                                         ConstantCase{"MatrixArray4x3SixRows", SCTMatrixArray4x3, 6, 6},
                                         ConstantCase{"Float4ArrayOfThree", SCTFloat4Array, 3, 3},
                                         ConstantCase{"Float4ArrayEmpty", SCTFloat4Array, 0, 0},
                                         ConstantCase{"UnknownType", 9, 2, 0}),
                         [](const testing::TestParamInfo<ConstantCase>& info) { return std::string(info.param.name); });

TEST_F(EffectPassTest, ConstantCopyKeepsTheValueAtTheTimeOfTheCopy)
{
    const EffectVariablePtr source = Variable("Tint");
    source->SetVector(1, 2, 3, 4);
    EffectPass pass;
    pass.AddPixelShaderConstantCopy(0, SCTFloat4, *source);
    // Changes the source after the copy was taken. The pass must still hold 1.0 in a separate
    // variable of the same name.
    source->GetVectorPtr()[0] = 100;

    ASSERT_EQ(pass.GetPixelShaderConstants().size(), 1u);
    const EffectPass::ConstantEntry& entry = pass.GetPixelShaderConstants()[0];
    EXPECT_NE(entry.variable, source);
    EXPECT_EQ(entry.variable->GetName(), "Tint");
    EXPECT_EQ(entry.elementCount, 0u);
    EXPECT_EQ(entry.variable->GetVectorPtr()[0], 1.0f);
}

// ---- Building, copying and rebinding ----------------------------------------------

TEST_F(EffectPassTest, LiteralValuesLiveInPrivateVariables)
{
    EffectPass pass;
    // Without a variable, the pass makes one of its own and stores the literal in it, so Apply can
    // treat literal and named entries alike.
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
    pass.AddSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, nullptr);
    pass.AddRenderState(D3DRS_FOGENABLE, TRUE, nullptr);
    pass.AddTexture(0, nullptr);
    pass.AddTransform(D3DTS_WORLD, nullptr);

    EXPECT_EQ(pass.GetTextureStageStates()[0].variable->GetName(), "LocalTextureStageState");
    EXPECT_EQ(*pass.GetTextureStageStates()[0].variable->GetDWORDPtr(), static_cast<DWORD>(D3DTOP_ADD));
    EXPECT_EQ(pass.GetSamplerStates()[0].variable->GetName(), "LocalSamplerState");
    EXPECT_EQ(pass.GetRenderStates()[0].variable->GetName(), "LocalRenderState");
    EXPECT_EQ(pass.GetRenderStates()[0].variable->GetType(), TVDWORD);
    EXPECT_EQ(pass.GetTextures()[0].variable->GetName(), "LocalTexture");
    EXPECT_EQ(pass.GetTextures()[0].variable->GetType(), TVTexture);
    EXPECT_EQ(pass.GetTransforms()[0].variable->GetName(), "LocalTransformationVariable");
    // With no value given the type stays undefined; such a transform is applied as the identity
    // matrix.
    EXPECT_EQ(pass.GetTransforms()[0].variable->GetType(), TVUndefined);
}

TEST_F(EffectPassTest, CopiesShareVariablesAndHoldTheirOwnShaderReferences)
{
    const ComPtr<IDirect3DPixelShader9> shader = PixelShader();
    const EffectVariablePtr variable = Variable("Blend");
    // Release returns the count left after undoing the AddRef, which is the number of references
    // held at that moment.
    auto references = [&shader] {
        shader->AddRef();
        return shader->Release();
    };
    // The starting count is measured rather than assumed, so references held elsewhere do not
    // disturb the comparisons below.
    const ULONG alone = references();
    {
        EffectPass pass;
        pass.AddRenderState(D3DRS_SRCBLEND, 0, variable);
        pass.AddPixelShader(shader.Get(), 0, nullptr);
        EXPECT_EQ(references(), alone + 1);
        // The copy adds its own shader reference but shares the variable object. Fresh named
        // variables come from copying a Technique, not from copying a pass.
        const EffectPass copy = pass;
        EXPECT_EQ(references(), alone + 2);
        EXPECT_EQ(copy.GetRenderStates()[0].variable, variable);
        // Gives back the reference of this pass alone; the copy keeps its own, so the count drops
        // from two extra to one.
        pass.Clear();
        EXPECT_EQ(references(), alone + 1);
        EXPECT_TRUE(pass.GetRenderStates().empty());
    }
    // Both passes have gone out of scope, and with them the last extra reference.
    EXPECT_EQ(references(), alone);
}

TEST_F(EffectPassTest, RebindPointsNamedEntriesAtTheTableAndKeepsPrivateOnes)
{
    const EffectVariablePtr oldBlend = Variable("Blend");
    const EffectVariablePtr oldQuality = Variable("Quality");
    EffectPass pass;
    pass.AddRenderState(D3DRS_SRCBLEND, 0, oldBlend);
    pass.AddRenderState(D3DRS_ZENABLE, 1, nullptr);
    pass.AddPixelShader(nullptr, 0, oldQuality);
    pass.AddPixelShader(nullptr, 1, nullptr);
    // Saved before the rebind to show that the literal's private variable survives. Its name is
    // not in the table.
    const EffectVariablePtr privateZ = pass.GetRenderStates()[1].variable;

    EffectVariableTable table;
    // The table is keyed by variable name, which is how an entry finds its replacement. These are
    // new objects that share the names of the old ones.
    table["Blend"].variable = Variable("Blend");
    table["Quality"].variable = Variable("Quality");
    pass.RebindVariables(table);

    EXPECT_EQ(pass.GetRenderStates()[0].variable, table["Blend"].variable);
    EXPECT_EQ(pass.GetRenderStates()[1].variable, privateZ);
    EXPECT_EQ(pass.GetPixelShaders()[0].variable, table["Quality"].variable);
    // Unlike a state, a shader entry without a variable gets no private one. Its null must survive
    // the rebind, because null means that the entry always matches.
    EXPECT_EQ(pass.GetPixelShaders()[1].variable, nullptr);
}

struct SemanticsCase
{
    std::vector<std::string> names;
    // The expected union of semantic bits, followed by whether the pass should report a need for
    // tangents.
    DWORD mask;
    bool tangent;
};

class EffectPassSemanticsTest : public testing::TestWithParam<SemanticsCase>
{
};

TEST_P(EffectPassSemanticsTest, DeclarationSemanticsSetMaskBits)
{
    EffectPass pass;
    pass.AddDeclarationSemantics(GetParam().names);
    EXPECT_EQ(pass.GetSemanticMask(), GetParam().mask);
    EXPECT_EQ(pass.UsesTangent(), GetParam().tangent);
}

// Position, Normal and Tangent add up to 0x0B, where Tangent contributes 0x08. Names are case
// sensitive: "tangent" in lower case yields the same 0x01 as "Color" and does not count as a
// tangent. An empty list leaves the mask at 0.
INSTANTIATE_TEST_SUITE_P(Masks, EffectPassSemanticsTest,
                         testing::Values(SemanticsCase{{"Position", "Normal", "Tangent"}, 0x0B, true},
                                         SemanticsCase{{"Color"}, 0x01, false},
                                         SemanticsCase{{"TexCoord", "Binormal"}, 0x14, false},
                                         SemanticsCase{{"tangent"}, 0x01, false},
                                         SemanticsCase{{}, 0x00, false}));

TEST(EffectPassMaskTest, MaskIsTheUnionOfAllDeclarationsUntilCleared)
{
    EffectPass pass;
    pass.AddDeclarationSemantics({"Tangent"});
    pass.AddDeclarationSemantics({"Normal"});
    // The second call adds to the mask instead of replacing it: 0x08 for Tangent and 0x02 for
    // Normal give 0x0A. Clear returns it to 0, and the tangent flag goes with it.
    EXPECT_EQ(pass.GetSemanticMask(), 0x0Au);
    pass.Clear();
    EXPECT_EQ(pass.GetSemanticMask(), 0u);
    EXPECT_FALSE(pass.UsesTangent());
}
