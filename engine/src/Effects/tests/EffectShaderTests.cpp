// Index of this file:
//   Fixture
//   Constants
//   Code, compiling and declarations
//   Match and Link
#include "Effects/Effect.h"
#include "Effects/Loading/EffectLoader.h"
#include "Effects/Loading/EffectShaders.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Utils/DXErrors.h"

#include "Devices/TestDevice.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using TestSupport::CTestDevice;

// ---- Fixture ------------------------------------------------------------------

namespace
{
// Stands in for D3DX: records what it was asked and answers with canned output.
class CannedCompiler final : public IShaderCompiler
{
public:
    // One request to the compiler. The two routes share this record, so a test reads `compiled`
    // first and then knows whether the entry and profile carry anything.
    struct Call
    {
        // True for Compile and false for Assemble; an assembly request leaves entry and profile
        // empty.
        bool compiled;
        std::string source;
        std::string entry;
        std::string profile;
    };

    // The source is recorded but not looked at, so even text such as "bad" or "code" succeeds as
    // long as `answer` says so. A test that needs a failure must replace `answer` before it loads.
    ShaderBuildResult Assemble(const std::string& source) override
    {
        calls.push_back({false, source, {}, {}});
        return answer;
    }
    ShaderBuildResult Compile(const std::string& source, const std::string& entry, const std::string& profile) override
    {
        calls.push_back({true, source, entry, profile});
        return answer;
    }

    // Requests in the order they were made. The list is not cleared between loads, so a fixture
    // that loads twice sees both sets.
    std::vector<Call> calls;
    // A tiny valid-looking token stream: version and end.
    ShaderBuildResult answer{true, {0xFFFE0101, 0x0000FFFF}, {}};
};

// Loads effect text with the canned compiler over a recording fake device.
class EffectShaderTest : public testing::Test
{
protected:
    // Both settings must be in place before the first Load: creating shaders and declarations goes
    // to the device, and shader code goes to the compiler. The loader gets a plain pointer to
    // m_compiler, which therefore has to outlive its use by the loader.
    void SetUp() override
    {
        CRenderStateManager::Instance()->SetDevice(m_device.Get());
        m_loader.SetShaderCompiler(&m_compiler);
    }
    // The manager is a singleton that outlives the fixture, so it must let go of the fake device
    // here, before m_device is destroyed and before another test sets its own.
    void TearDown() override { CRenderStateManager::Instance()->SetDevice(nullptr); }

    // A true result does not mean that the text was free of errors: tests below load bad constants
    // and registers successfully and find the complaints in Messages().
    bool Load(const std::string& text) { return m_loader.Load(text.data(), text.size(), &m_effect); }
    // One technique with one pass holding `passBody`.
    void LoadPass(const std::string& passBody)
    {
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void. The checks also make index 0 valid for the Pass() calls that follow.
        ASSERT_TRUE(Load("<Effect><Name>Shaders</Name><Technique><Name>T</Name><Pass>" + passBody +
                         "</Pass></Technique></Effect>"));
        ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
        ASSERT_EQ(m_effect.GetTechnique(0).GetPassCount(), 1);
    }
    // Returns a reference into m_effect, not a copy. The indexes count what survived loading, so
    // technique 0 may be the second one in the text if the first was dropped.
    const EffectPass& Pass(int technique = 0, int pass = 0) const
    {
        return m_effect.GetTechnique(technique).GetPass(pass);
    }
    const std::vector<std::string>& Messages() const { return m_loader.Messages(); }

    // Reduces the entries to their first registers, in list order, so that one comparison covers
    // both which constants were kept and where they landed.
    static std::vector<UINT> Registers(const std::vector<EffectPass::ConstantEntry>& constants)
    {
        std::vector<UINT> registers;
        for (const auto& constant : constants)
            registers.push_back(constant.firstRegister);
        return registers;
    }

    // Members are destroyed in reverse order, so the loader goes first, then the effect, the
    // compiler and last this reference to the device. Keep the device at the top and the loader
    // below the compiler it points to.
    ComPtr<CTestDevice> m_device = CTestDevice::CreateFake();
    CannedCompiler m_compiler;
    Effect m_effect;
    EffectLoader m_loader;
};

// Three registers in stream 0 and one in stream 1, so tests can tell that offsets restart for each
// stream. The four different semantics also give the mask 0x0F.
const char kDeclaration[] =
    "<Declaration><Stream>"
    "<Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"Position\"/>"
    "<Register Number=\"1\" Type=\"FLOAT3\" Semantics=\"Normal\"/>"
    "<Register Number=\"2\" Type=\"FLOAT2\" Semantics=\"TexCoord\"/>"
    "</Stream><Stream><Register Number=\"3\" Type=\"FLOAT4\" Semantics=\"Tangent\"/></Stream></Declaration>";

// ---- Constants ----------------------------------------------------------------

TEST_F(EffectShaderTest, ConstantsWithoutRegisterFollowEachOther)
{
    // The counter starts at 0 and a matrix takes four registers: World c0 to c3, View c4 to c7,
    // then Eye c8 and Light c9. The explicit 20 moves the counter as well, so Time gets 21 and not
    // 10. Pixel constants have a counter of their own, hence Tint at 0.
    LoadPass("<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:World\"/>"
             "<VertexShaderConstant Type=\"matrix\" Value=\"Variable:View\"/>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Eye\"/>"
             "<VertexShaderConstant Type=\"FLOAT4\" Value=\"Variable:Light\"/>"
             "<VertexShaderConstant Type=\"Float4\" Register=\"20\" Value=\"Variable:Fog\"/>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Time\"/>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Tint\"/>");
    EXPECT_EQ(Registers(Pass().GetVertexShaderConstants()), (std::vector<UINT>{0, 4, 8, 9, 20, 21}));
    EXPECT_EQ(Registers(Pass().GetPixelShaderConstants()), (std::vector<UINT>{0}));
    // This constant was written as "matrix" in lower case, so type names match regardless of case.
    EXPECT_EQ(Pass().GetVertexShaderConstants()[1].type, static_cast<DWORD>(SCTMatrix));
    // The argument comes back at the end, behind the declarations. Tint is missing from the text
    // because it belongs to the pixel shader.
    EXPECT_EQ(m_loader.MakeVertexShaderDeclarations("//"), "float4x4 World : register(c0);\n"
                                                           "float4x4 View : register(c4);\n"
                                                           "float4 Eye : register(c8);\n"
                                                           "float4 Light : register(c9);\n"
                                                           "float4 Fog : register(c20);\n"
                                                           "float4 Time : register(c21);\n//");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(EffectShaderTest, ArraySizeWidensTheRegisterRange)
{
    // Each size is multiplied by the registers of one element: Bones takes 30 * 3 = 90, One takes
    // 1, Wide takes 3 and Palette takes 2 * 4 = 8. The running sums are 90, 91, 94 and 102.
    LoadPass("<VertexShaderConstant Type=\"MatrixArray4x3\" Value=\"Variable:Bones\" ArraySize=\"30\"/>"
             "<VertexShaderConstant Type=\"Float4Array\" Value=\"Variable:One\" ArraySize=\"1\"/>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Wide\" ArraySize=\"3\"/>"
             "<VertexShaderConstant Type=\"MatrixArray\" Value=\"Variable:Palette\" ArraySize=\"2\"/>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:After\"/>");
    EXPECT_EQ(Registers(Pass().GetVertexShaderConstants()), (std::vector<UINT>{0, 90, 91, 94, 102}));
    Technique& technique = m_effect.GetTechnique(0);
    const EffectVariablePtr bones = technique.GetVariable("Bones");
    // A 4x3 matrix array is held as plain vectors, so its size is 30 * 3 = 90 and its type is a
    // vector array. Palette below remains a matrix array and counts whole matrices.
    EXPECT_EQ(bones->GetArraySize(), 90u);
    EXPECT_EQ(bones->GetType(), TVVectorArray);
    EXPECT_EQ(Pass().GetVertexShaderConstants()[0].elementCount, 90u);
    EXPECT_EQ(technique.GetVariable("Palette")->GetType(), TVMatrixArray);
    EXPECT_EQ(technique.GetVariable("Palette")->GetArraySize(), 2u);
    // Bones is declared with 30 matrices, not its 90 vectors. One and Wide get no brackets: One is
    // an array type of size 1, and Wide is a plain Float4, although it still reserves three
    // registers.
    EXPECT_EQ(m_loader.MakeVertexShaderDeclarations(""), "float4x3 Bones[30] : register(c0);\n"
                                                         "float4 One : register(c90);\n"
                                                         "float4 Wide : register(c91);\n"
                                                         "float4x4 Palette[2] : register(c94);\n"
                                                         "float4 After : register(c102);\n");
}

TEST_F(EffectShaderTest, LiteralVectorGetsAPrivateCopyAndNoDeclaration)
{
    // The first literal takes c0. The second has three components instead of four and is refused,
    // but it uses up c1, so Next lands on c2.
    LoadPass("<VertexShaderConstant Type=\"Float4\" Value=\"(0.5, 0.5, 0.5, 0.25)\"/>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"(1, 2, 3)\"/>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Next\"/>");
    // Two entries from three constants. This must be an ASSERT, since the lines below index the
    // list.
    ASSERT_EQ(Pass().GetVertexShaderConstants().size(), 2u);
    const auto& literal = Pass().GetVertexShaderConstants()[0];
    EXPECT_EQ(literal.elementCount, 0u);
    EXPECT_EQ(literal.variable->GetType(), TVVector);
    const float* v = literal.variable->GetVectorPtr();
    EXPECT_EQ((std::vector<float>{v[0], v[1], v[2], v[3]}), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.25f}));
    // The failed value still used its register.
    EXPECT_EQ(Pass().GetVertexShaderConstants()[1].firstRegister, 2u);
    // A literal has no variable name that shader code could refer to, so neither c0 nor c1 appears
    // here.
    EXPECT_EQ(m_loader.MakeVertexShaderDeclarations(""), "float4 Next : register(c2);\n");
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Error in VertexShaderConstant->Value: Find (1, 2, 3); Expected variable or vector\n"}));
}

TEST_F(EffectShaderTest, BadConstantsAreReportedAndLeftOut)
{
    // M takes c0 to c3, so the counter stands at 4. A has an unknown type and leaves it there, B
    // has a bad register and moves it by one, and C gets 5. The rest are refused: a negative
    // register, a missing type and a missing value.
    LoadPass("<PixelShaderConstant Type=\"Matrix\" Value=\"Variable:M\"/>"
             "<PixelShaderConstant Type=\"Float3\" Value=\"Variable:A\"/>"
             "<PixelShaderConstant Type=\"Float4\" Register=\"abc\" Value=\"Variable:B\"/>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:C\"/>"
             "<PixelShaderConstant Type=\"Float4\" Register=\"-4\" Value=\"Variable:D\"/>"
             "<PixelShaderConstant Value=\"Variable:E\"/>"
             "<PixelShaderConstant Type=\"Float4\"/>");
    // A bad register moves the counter past the constant's registers but not
    // back to -1, where C would land on top of earlier constants.
    EXPECT_EQ(Registers(Pass().GetPixelShaderConstants()), (std::vector<UINT>{0, 5}));
    const std::string types = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    // One message per refused constant, in document order. An absent attribute is shown as
    // "(missing)", and -4 is reported like a non-number because a register can't be negative.
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Error in PixelShaderConstant->Type: Find Float3; Expected " + types + "\n",
                              "Error in PixelShaderConstant->Register: Find abc; Expected Integer\n",
                              "Error in PixelShaderConstant->Register: Find -4; Expected Integer\n",
                              "Error in PixelShaderConstant->Type: Find (missing); Expected " + types + "\n",
                              "Error in PixelShaderConstant->Value: Find (missing); Expected variable or vector\n",
                          }));
}

TEST_F(EffectShaderTest, ParamsNameTheTuningOfTheVectorComponents)
{
    // Params fills all four component names and ParamW then replaces the fourth, so the specific
    // attribute wins over the general one.
    LoadPass("<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Tint\" Params=\"TintAll\" ParamW=\"TintAlpha\"/>");
    const auto& entry = m_effect.GetTechnique(0).GetVariables().at("Tint");
    EXPECT_EQ(entry.tuningNames, (std::array<std::string, 4>{"TintAll", "TintAll", "TintAll", "TintAlpha"}));
}

// ---- Code, compiling and declarations -------------------------------------------

TEST_F(EffectShaderTest, AssemblyIgnoresProfileAndEntry)
{
    // A Code element without a Type is treated as assembly. The version stands in the source
    // itself (vs_1_1), so the conflicting vs_3_0 profile must have no effect.
    LoadPass(std::string("<VertexShader>") + kDeclaration +
             "<Code Profile=\"vs_3_0\" Entry=\"Main\"><![CDATA[vs_1_1\nmov oPos, v0\n]]></Code></VertexShader>");
    ASSERT_EQ(m_compiler.calls.size(), 1u);
    EXPECT_FALSE(m_compiler.calls[0].compiled);
    EXPECT_EQ(m_compiler.calls[0].source, "vs_1_1\nmov oPos, v0\n");
    ASSERT_EQ(Pass().GetVertexShaders().size(), 1u);
    // Without a Match there is no variable to compare, and a null variable marks the shader as
    // unconditional.
    EXPECT_EQ(Pass().GetVertexShaders()[0].variable, nullptr);
    EXPECT_NE(Pass().GetVertexShaders()[0].declaration, nullptr);
    // Position, normal, texture coordinate and tangent.
    EXPECT_EQ(Pass().GetSemanticMask(), 0x0Fu);
    EXPECT_TRUE(Pass().UsesTangent());
}

TEST_F(EffectShaderTest, HlslGetsDeclarationsDefaultProfileAndEntry)
{
    // Declarations are made from what has been read when the Code is reached. TooLate comes after
    // the pixel shader and so must not show up in its source. Profile and entry are left out for
    // the vertex shader and given for the pixel shader, to cover both the defaults and the
    // overrides.
    LoadPass(std::string("<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjection\"/>"
                         "<VertexShader>") +
             kDeclaration +
             "<Code Type=\"HLSL\">float4 main(float4 p : POSITION) : POSITION { return p; }</Code></VertexShader>"
             "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:MaterialDiffuse\"/>"
             "<PixelShader><Code Type=\"hlsl\" Profile=\"ps_2_b\" Entry=\"Shade\">code</Code></PixelShader>"
             "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:TooLate\"/>");
    ASSERT_EQ(m_compiler.calls.size(), 2u);
    EXPECT_TRUE(m_compiler.calls[0].compiled);
    EXPECT_EQ(m_compiler.calls[0].profile, "vs_2_0");
    EXPECT_EQ(m_compiler.calls[0].entry, "main");
    EXPECT_EQ(m_compiler.calls[0].source, "float4x4 WorldViewProjection : register(c0);\n"
                                          "float4 main(float4 p : POSITION) : POSITION { return p; }");
    EXPECT_EQ(m_compiler.calls[1].profile, "ps_2_b");
    EXPECT_EQ(m_compiler.calls[1].entry, "Shade");
    // Samplers come first, then constants, each block closed by a blank line, then the code. The
    // sampler is named after the texture variable of the stage. The vertex source above has no
    // such blank line, so the two kinds are put together differently.
    EXPECT_EQ(m_compiler.calls[1].source, "sampler Diffuse : register(s0);\n"
                                          "\n"
                                          "float4 MaterialDiffuse : register(c0);\n"
                                          "\n"
                                          "code");
    EXPECT_EQ(Pass().GetPixelShaders().size(), 1u);
}

TEST_F(EffectShaderTest, FailedCompileIsAnnotatedAndKeepsTheTechnique)
{
    m_compiler.answer = {false, {}, "memory(2,5): error X3000: syntax error: unexpected token\n"
                                    "warning: something without a place\r\n"};
    LoadPass("<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Eye\"/>"
             "<VertexShader><Code Type=\"HLSL\"><![CDATA[float4 main() : POSITION\n  { retrun 0; }]]></Code>"
             "</VertexShader>");
    // The shader is left out, but LoadPass has already checked that the technique survived. This
    // differs from a device failure, which drops the whole technique.
    EXPECT_TRUE(Pass().GetVertexShaders().empty());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Error in vertex shader: "
                                                    "memory(2,5): error X3000: syntax error: unexpected token\n"
                                                    "float4 main() : POSITION\n"
                                                    "     ^\n"
                                                    "\n"}));
}

TEST_F(EffectShaderTest, FailedPixelShaderWithoutPositionsGivesTheBareMessage)
{
    // A message without a (line,column) position is not quoted at all, so its text doesn't appear
    // in the expected message.
    m_compiler.answer = {false, {}, "error X1234: nothing to point at"};
    LoadPass("<PixelShader><Code>ps_2_0\nbad</Code></PixelShader>");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Error in pixel shader: \n\n"}));
    // After a failed build there is no code to hand over, so the device must not be asked.
    EXPECT_EQ(m_device->Count("CreatePixelShader"), 0u);
}

TEST(FormatShaderErrorsTest, ShowsTheNamedSourceLineAndAColumnCaret)
{
    const std::string source = "line one\nline two\r\n\nline four\nline five\n";
    struct Case
    {
        const char* errors;
        std::string expected;
    };
    const Case cases[] = {
        {"x.fx(5,3): error", "x.fx(5,3): error\nline five\n   ^\n"},
        {"x.fx(2,1): error", "x.fx(2,1): error\nline two\n ^\n"},
        // The last position in the line counts.
        {"(1,1): in (4,2): here", "(1,1): in (4,2): here\nline four\n  ^\n"},
        {"no position here", ""},
        {"x(3,0): empty line", "x(3,0): empty line\n\n^\n"},
        {"a(1,2):\rb(2,1):\n\nc(9,9): beyond", "a(1,2):\nline one\n  ^\nb(2,1):\nline two\n ^\nc(9,9): beyond\n"},
        {"x(1,2) : space before colon", ""},
        {"x(1,99999999999): far right", "x(1,99999999999): far right\nline one\n         ^\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatShaderErrors(source, c.errors), c.expected) << c.errors;
}

TEST(ShaderBuildResultTest, CompilerErrorTextFailsEvenWithSuccess)
{
    ComPtr<ID3DXBuffer> code;
    ComPtr<ID3DXBuffer> errors;
    // Eight bytes hold two 32-bit tokens, which is the code size checked below.
    ASSERT_EQ(D3DXCreateBuffer(8, &code), D3D_OK);
    ASSERT_EQ(D3DXCreateBuffer(6, &errors), D3D_OK);
    // Copies six bytes, the five characters and the terminating zero. The zero must not become
    // part of `errors`, which is compared with the plain text.
    std::memcpy(errors->GetBufferPointer(), "oops!", 6);

    // The last argument tells compiled from assembled code. With the same S_OK, code and error
    // text, the compiled result fails and the assembled one succeeds.
    const ShaderBuildResult compiled = MakeShaderBuildResult(S_OK, code.Get(), errors.Get(), true);
    EXPECT_FALSE(compiled.succeeded);
    EXPECT_EQ(compiled.errors, "oops!");
    EXPECT_TRUE(MakeShaderBuildResult(S_OK, code.Get(), errors.Get(), false).succeeded);
    EXPECT_TRUE(MakeShaderBuildResult(S_OK, code.Get(), nullptr, true).succeeded);
    EXPECT_EQ(MakeShaderBuildResult(S_OK, code.Get(), nullptr, true).code.size(), 2u);
    EXPECT_FALSE(MakeShaderBuildResult(E_FAIL, code.Get(), nullptr, true).succeeded);
    // A success code without a code buffer still counts as failure, since there would be nothing
    // to create a shader from.
    EXPECT_FALSE(MakeShaderBuildResult(S_OK, nullptr, nullptr, false).succeeded);
}

TEST_F(EffectShaderTest, DeclarationElementsFollowTheirRegisters)
{
    LoadPass(std::string("<VertexShader>") + kDeclaration + "<Code>vs_1_1</Code></VertexShader>");
    const std::vector<D3DVERTEXELEMENT9>& elements = m_loader.DeclarationElements();
    // Four registers and the end marker that Direct3D needs to find the end of the array.
    ASSERT_EQ(elements.size(), 5u);
    struct Expected
    {
        WORD stream, offset;
        BYTE type, usage, usageIndex;
    };
    // Offsets add up the sizes before them within a stream: FLOAT3 is 12 bytes, so Normal is at 12
    // and TexCoord at 12 + 12 = 24. Tangent starts again at 0 in stream 1. The last row is the
    // content of D3DDECL_END.
    const Expected expected[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                                 {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                                 {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                                 {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0},
                                 {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0}};
    // The bound comes from the loader's list, and the ASSERT on five elements above keeps the
    // index inside `expected`.
    for (size_t i = 0; i < elements.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(elements[i].Stream, expected[i].stream);
        EXPECT_EQ(elements[i].Offset, expected[i].offset);
        EXPECT_EQ(elements[i].Type, expected[i].type);
        EXPECT_EQ(elements[i].Method, D3DDECLMETHOD_DEFAULT);
        EXPECT_EQ(elements[i].Usage, expected[i].usage);
        EXPECT_EQ(elements[i].UsageIndex, expected[i].usageIndex);
    }
    // Names are kept as spelled in the text, and the end marker adds none.
    EXPECT_EQ(m_loader.DeclarationSemantics(),
              (std::vector<std::string>{"Position", "Normal", "TexCoord", "Tangent"}));
    EXPECT_EQ(m_device->Count("CreateVertexDeclaration"), 1u);
}

TEST_F(EffectShaderTest, BadDeclarationRegistersAreReportedButUseTheirUsageIndex)
{
    // Registers 0, 2 and 5 are good. FLOAT5 uses up texture coordinate index 1 but no bytes, so
    // register 2 gets index 2 at offset 8, and the color follows at 8 + 8 = 16. The two registers
    // without a usable number take neither an index nor space.
    LoadPass("<VertexShader><Declaration><Stream>"
             "<Register Number=\"0\" Type=\"FLOAT2\" Semantics=\"TexCoord\"/>"
             "<Register Number=\"1\" Type=\"FLOAT5\" Semantics=\"TexCoord\"/>"
             "<Register Number=\"2\" Type=\"Float2\" Semantics=\"texcoord\"/>"
             "<Register Number=\"3\" Type=\"DOUBLE\" Semantics=\"Fog\"/>"
             "<Register Number=\"x\" Type=\"FLOAT2\" Semantics=\"TexCoord\"/>"
             "<Register Type=\"FLOAT2\" Semantics=\"TexCoord\"/>"
             "<Register Number=\"4\" Type=\"FLOAT2\"/>"
             "<Register Number=\"5\" Type=\"COLOR\" Semantics=\"Color\"/>"
             "</Stream></Declaration><Code>vs_1_1</Code></VertexShader>");
    const std::vector<D3DVERTEXELEMENT9>& elements = m_loader.DeclarationElements();
    // Three accepted registers and the end marker.
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].UsageIndex, 0);
    EXPECT_EQ(elements[1].UsageIndex, 2);  // the bad FLOAT5 register took index 1
    EXPECT_EQ(elements[1].Offset, 8);
    EXPECT_EQ(elements[2].Usage, D3DDECLUSAGE_COLOR);
    EXPECT_EQ(elements[2].Offset, 16);
    // This list is longer than the elements: a refused type or usage (the FLOAT5 register and Fog)
    // still leaves its name, while a bad number or a missing semantic leaves none.
    EXPECT_EQ(m_loader.DeclarationSemantics(),
              (std::vector<std::string>{"TexCoord", "TexCoord", "texcoord", "Fog", "Color"}));
    const std::string types = "COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4";
    const std::string usages = "BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD";
    // Register 3 is wrong in both type and semantic and gives two messages, so checking goes on
    // after the first mistake.
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "Error in Declaration->Stream->Register->Type: Find FLOAT5; Expected one of: " + types + "\n",
                  "Error in Declaration->Stream->Register->Type: Find DOUBLE; Expected one of: " + types + "\n",
                  "Error in Declaration->Stream->Register->Semantic: Find Fog; Expected one of: " + usages + "\n",
                  "Error in Declaration->Stream->Register->Number: Find x; Expected Integer\n",
                  "Error in Declaration->Stream->Register->Number: Find (missing); Expected Integer\n",
                  "Error in Declaration->Stream->Register->Semantics: empty value\n",
              }));
}

TEST_F(EffectShaderTest, VertexShaderWithoutDeclarationElementsDropsTheTechniqueWithoutAskingTheDevice)
{
    // No declaration read at all, an empty one, and one whose only register
    // was refused: none of them reaches the device.
    for (const char* declaration :
         {"", "<Declaration/>", "<Declaration><Stream><Register Number=\"0\" Type=\"FLOAT9\" Semantics=\"Position\"/>"
                                "</Stream></Declaration>"})
    {
        SCOPED_TRACE(declaration);
        // A new effect and loader for each round, so messages and techniques of one declaration
        // don't leak into the next. The device is shared, and its counts have to stay at zero over
        // all three rounds.
        Effect effect;
        EffectLoader loader;
        loader.SetShaderCompiler(&m_compiler);
        const std::string text = std::string("<Effect><Name>NoDecl</Name><Technique><Name>Shader</Name><Pass>"
                                             "<VertexShader>") +
                                 declaration +
                                 "<Code>vs_1_1</Code></VertexShader></Pass></Technique>"
                                 "<Technique><Name>Fallback</Name><Pass/></Technique></Effect>";
        ASSERT_TRUE(loader.Load(text.data(), text.size(), &effect));
        ASSERT_EQ(effect.GetTechniqueCount(), 1);
        EXPECT_EQ(effect.GetTechnique(0).GetName(), "Fallback");
        EXPECT_EQ(m_device->Count("CreateVertexDeclaration"), 0u);
        EXPECT_EQ(m_device->Count("CreateVertexShader"), 0u);
        ASSERT_FALSE(loader.Messages().empty());
        // The refused FLOAT9 register should also leave a message of its own, so just the last one
        // is compared. The error name is D3DERR_INVALIDCALL even though the device was not called.
        EXPECT_EQ(loader.Messages().back(), std::string("Effect NoDecl: Failed to create vertex declaration: ") +
                                                GetDXErrorName(D3DERR_INVALIDCALL) + "\n");
    }
}

TEST_F(EffectShaderTest, DeviceFailuresDropOnlyTheTechniqueThatHoldsTheShader)
{
    struct Case
    {
        const char* method;
        const char* message;
    };
    for (const Case& c : {Case{"CreatePixelShader", "Failed to create pixel shader"},
                          Case{"CreateVertexShader", "Failed to create vertex shader"},
                          Case{"CreateVertexDeclaration", "Failed to create vertex declaration"}})
    {
        SCOPED_TRACE(c.method);
        Effect effect;
        EffectLoader loader;
        loader.SetShaderCompiler(&m_compiler);
        // The pass below holds a declaration, a vertex shader and a pixel shader, so one text
        // reaches each of the three methods whichever is told to fail.
        m_device->Fail(c.method, E_OUTOFMEMORY);
        const std::string text = std::string("<Effect><Name>Fails</Name><Technique><Name>Best</Name><Pass>"
                                             "<RenderState State=\"Lighting\" Value=\"False\"/>"
                                             "<VertexShader>") +
                                 kDeclaration +
                                 "<Code>vs_1_1</Code></VertexShader>"
                                 "<PixelShader><Code>ps_2_0</Code></PixelShader></Pass></Technique>"
                                 "<Technique><Name>Next</Name><Pass/></Technique></Effect>";
        ASSERT_TRUE(loader.Load(text.data(), text.size(), &effect));
        ASSERT_EQ(effect.GetTechniqueCount(), 1);
        EXPECT_EQ(effect.GetTechnique(0).GetName(), "Next");
        // Comparing the whole list shows that one failure gives one message and that the technique
        // after it loads without complaint.
        EXPECT_EQ(loader.Messages(), (std::vector<std::string>{std::string("Effect Fails: ") + c.message + ": " +
                                                               GetDXErrorName(E_OUTOFMEMORY) + "\n"}));
        // The device is shared by the rounds, so the failure has to be lifted or the next round
        // would fail at this method too.
        m_device->StopFailing(c.method);
    }
}

// ---- Match and Link ------------------------------------------------------------

TEST_F(EffectShaderTest, MatchValuesSelectAmongShadersOfOneVariable)
{
    // The first three shaders depend on the same variable with the values 3, 4 and 5. Default
    // appears once and sets the variable's starting value to 3, which selects the first of them.
    LoadPass("<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"3\" Default=\"3\"/><Code>a</Code></PixelShader>"
             "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"4\"/><Code>b</Code></PixelShader>"
             "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"5\"/><Code>c</Code></PixelShader>"
             "<PixelShader><Code>d</Code><Match Value=\"Variable:Late\" Equal=\"1\"/></PixelShader>");
    Technique& technique = m_effect.GetTechnique(0);
    const EffectVariablePtr power = technique.GetVariable("SpecularPow");
    // Being used in a Match gives the variable its DWORD type; nothing else in this text does.
    EXPECT_EQ(power->GetType(), TVDWORD);
    EXPECT_EQ(*power->GetDWORDPtr(), 3u);
    const auto& shaders = Pass().GetPixelShaders();
    ASSERT_EQ(shaders.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(shaders[i].match, 3u + i);
        EXPECT_EQ(shaders[i].variable, power);
    }
    // A Match after the Code does not apply to it.
    EXPECT_EQ(shaders[3].variable, nullptr);
    EXPECT_EQ(shaders[3].match, 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(EffectShaderTest, BadMatchesLeaveTheShaderUnconditionalOrAtZero)
{
    // The first Match lacks the "Variable:" prefix, so no variable is bound and the shader is
    // unconditional. The second names a variable but has no integer to compare, so the binding
    // stays and the match value is 0.
    LoadPass("<PixelShader><Match Value=\"Quality\" Equal=\"1\"/><Code>a</Code></PixelShader>"
             "<PixelShader><Match Value=\"Variable:Quality\" Equal=\"high\"/><Code>b</Code></PixelShader>");
    const auto& shaders = Pass().GetPixelShaders();
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_EQ(shaders[0].variable, nullptr);
    EXPECT_EQ(shaders[1].variable, m_effect.GetTechnique(0).GetVariable("Quality"));
    EXPECT_EQ(shaders[1].match, 0u);
    // The failed Equal stops before the variable is given a type, unlike in the test above, where
    // it becomes a DWORD.
    EXPECT_EQ(m_effect.GetTechnique(0).GetVariable("Quality")->GetType(), TVUndefined);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Expected variable in 'Value' attribute\n",
                                                    "Expected integer in 'Equal' attribute\n"}));
}

TEST_F(EffectShaderTest, LinksReuseNamedShadersOfEarlierTechniques)
{
    // A link finds what was read before it. The first link to BumpVS stands ahead of the
    // definition and fails, while the one in technique B works. Names are case-sensitive, so
    // "bumpps" does not find BumpPS.
    ASSERT_TRUE(Load(std::string("<Effect><Name>Links</Name>"
                                 "<Technique><Name>A</Name><Pass>"
                                 "<VertexShader Link=\"BumpVS\"/>"
                                 "<VertexShader Name=\"BumpVS\">") +
                     kDeclaration +
                     "<Code>vs_1_1</Code></VertexShader>"
                     "<PixelShader Name=\"BumpPS\"><Code>ps_2_0</Code></PixelShader></Pass></Technique>"
                     "<Technique><Name>B</Name><Pass>"
                     "<VertexShader Link=\"BumpVS\"><Match Value=\"Variable:Q\" Equal=\"2\"/></VertexShader>"
                     "<PixelShader Link=\"BumpPS\"/><PixelShader Link=\"bumpps\"/></Pass></Technique></Effect>"));
    ASSERT_EQ(m_effect.GetTechniqueCount(), 2);
    const EffectPass& first = Pass(0);
    const EffectPass& second = Pass(1);
    // The failed link adds no empty entry, so index 0 is the real BumpVS.
    ASSERT_EQ(first.GetVertexShaders().size(), 1u);
    ASSERT_EQ(second.GetVertexShaders().size(), 1u);
    // Equal pointers show that the shader is shared and not created a second time.
    EXPECT_EQ(second.GetVertexShaders()[0].shader, first.GetVertexShaders()[0].shader);
    EXPECT_EQ(second.GetVertexShaders()[0].declaration, first.GetVertexShaders()[0].declaration);
    // The link takes over the shader but not its condition: the Match inside the linking element
    // applies to this entry alone.
    EXPECT_EQ(second.GetVertexShaders()[0].match, 2u);
    // The mask must come along with the linked declaration, since technique B has none of its own.
    EXPECT_EQ(second.GetSemanticMask(), first.GetSemanticMask());
    ASSERT_EQ(second.GetPixelShaders().size(), 1u);
    EXPECT_EQ(second.GetPixelShaders()[0].shader, first.GetPixelShaders()[0].shader);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Can't find link to vertex shader BumpVS\n",
                                                    "Can't find link to pixel shader bumpps\n"}));
}

TEST_F(EffectShaderTest, LinkToAShaderOfADroppedTechniqueStillHoldsALiveShader)
{
    // The vertex shader VS is created before the pixel shader fails, so technique A is dropped
    // while its name is already known to later links.
    m_device->Fail("CreatePixelShader", E_OUTOFMEMORY);
    ASSERT_TRUE(Load(std::string("<Effect><Name>Dropped</Name>"
                                 "<Technique><Name>A</Name><Pass><VertexShader Name=\"VS\">") +
                     kDeclaration +
                     "<Code>vs_1_1</Code></VertexShader><PixelShader><Code>ps_2_0</Code></PixelShader>"
                     "</Pass></Technique>"
                     "<Technique><Name>B</Name><Pass><VertexShader Link=\"VS\"/></Pass></Technique></Effect>"));
    // B is now technique 0, which is why Pass() without arguments reaches it.
    ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
    const auto& shaders = Pass().GetVertexShaders();
    ASSERT_EQ(shaders.size(), 1u);
    ASSERT_NE(shaders[0].shader, nullptr);
    // Our entry holds a reference of its own.
    IDirect3DDevice9* owner = nullptr;
    // Calling a method checks the object itself and not just the pointer. GetDevice adds a
    // reference to the device it returns, so that has to be released again.
    EXPECT_EQ(shaders[0].shader->GetDevice(&owner), D3D_OK);
    if (owner)
        owner->Release();
}
}  // namespace
