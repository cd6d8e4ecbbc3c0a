/*
 * Checks how the keywords and value texts of an effect file become Direct3D 9 state numbers, and
 * how the elements of a pass become stored entries. The table tests turn a keyword into a state
 * number with a Find function, then hand that number to the matching Parse function. Both report a
 * refusal by filling a string with the accepted forms, so a string left empty means success. The
 * fixture tests load a whole effect text and then look at the pass, at the technique's variables
 * and at the messages the loader collected.
 */
#include "Effects/Effect.h"
#include "Effects/Loading/EffectLoader.h"
#include "Effects/Loading/EffectStateBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Float states travel as a DWORD that holds the float's bit pattern, so the bytes are copied
// instead of the value being converted: Bits(0.5f) is 0x3F000000, where a cast would give 0. Going
// through memcpy keeps this within the aliasing rules.
DWORD Bits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One row of a value table: the texts as an effect file would spell them, and what the lookup and
// the parse must give. In rows with an expectedText, expectedValue is not compared, so the 0 there
// is only a filler.
struct ValueCase
{
    const char* state;
    const char* value;
    DWORD expectedState;
    DWORD expectedValue;
    const char* expectedText;  // empty when the value is accepted
};

using FindFunction = DWORD (*)(const std::string&, std::string&);
using ParseFunction = DWORD (*)(DWORD, const std::string&, std::string&);

// Runs each row through find and then parse, with parse working on the state that find returned.
// One string serves both calls, because the check between them has shown that it is still empty. A
// failed lookup leaves this helper at once, so the rows after it are not run.
void CheckValueCases(const std::vector<ValueCase>& cases, FindFunction find, ParseFunction parse)
{
    for (const ValueCase& c : cases)
    {
        // Names the row in a failure report, since all rows fail at the same source lines.
        SCOPED_TRACE(std::string(c.state) + " = " + c.value);
        std::string expected;
        const DWORD state = find(c.state, expected);
        ASSERT_EQ(expected, "");
        EXPECT_EQ(state, c.expectedState);
        const DWORD value = parse(state, c.value, expected);
        EXPECT_EQ(expected, c.expectedText);
        // A returned value counts only when the text was accepted; what parse returns beside a
        // refusal is left open.
        if (expected.empty())
        {
            EXPECT_EQ(value, c.expectedValue);
        }
    }
}

// The state decides how its text is read: as a boolean word, a whole number, a float or one of a
// keyword list. Whole numbers follow the C prefixes, so 0x80 is 128 and 010 is octal 8, and -1
// wraps to 0xFFFFFFFF. Reading stops at the first character that does not fit, so "12abc" gives
// 12, but "abc" has no digit to start with and is refused. Keywords and value words match in any
// letter case.
TEST(EffectStateTablesTest, RenderStateValuesTakeTheirStatesForm)
{
    CheckValueCases(
        {
            {"AlphaBlendEnable", "true", D3DRS_ALPHABLENDENABLE, 1, ""},
            {"ALPHABLENDENABLE", "FaLsE", D3DRS_ALPHABLENDENABLE, 0, ""},
            {"AlphaBlendEnable", "1", D3DRS_ALPHABLENDENABLE, 0, "TRUE or FALSE"},
            {"AlphaRef", "0x80", D3DRS_ALPHAREF, 128, ""},
            {"AlphaRef", "010", D3DRS_ALPHAREF, 8, ""},
            {"AlphaRef", "12abc", D3DRS_ALPHAREF, 12, ""},
            {"AlphaRef", "abc", D3DRS_ALPHAREF, 0, "dec or hex number"},
            {"FogColor", "0xFF808080", D3DRS_FOGCOLOR, 0xFF808080, ""},
            {"StencilMask", "-1", D3DRS_STENCILMASK, 0xFFFFFFFF, ""},
            {"FogDensity", "0.5", D3DRS_FOGDENSITY, Bits(0.5f), ""},
            {"DepthBias", "  -0.25xyz", D3DRS_DEPTHBIAS, Bits(-0.25f), ""},
            {"PointSizeMin", "small", D3DRS_POINTSIZE_MIN, 0, "float number"},
            {"ZEnable", "usew", D3DRS_ZENABLE, D3DZB_USEW, ""},
            {"CullMode", "ccw", D3DRS_CULLMODE, D3DCULL_CCW, ""},
            {"CullMode", "back", D3DRS_CULLMODE, 0, "CCW, CW, NONE"},
            {"SrcBlend", "BothInvSrcAlpha", D3DRS_SRCBLEND, D3DBLEND_BOTHINVSRCALPHA, ""},
            {"ZFunc", "LessEqual", D3DRS_ZFUNC, D3DCMP_LESSEQUAL, ""},
            {"FogVertexMode", "Exp2", D3DRS_FOGVERTEXMODE, D3DFOG_EXP2, ""},
            {"StencilZFail", "IncrSat", D3DRS_STENCILZFAIL, D3DSTENCILOP_INCRSAT, ""},
            {"EmissiveMaterialSource", "Color2", D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR2, ""},
            {"VertexBlend", "0Weights", D3DRS_VERTEXBLEND, D3DVBF_0WEIGHTS, ""},
            {"VertexBlend", "Tweening", D3DRS_VERTEXBLEND, D3DVBF_TWEENING, ""},
            {"PatchEdgeStyle", "Continuous", D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_CONTINUOUS, ""},
            {"DebugMonitorToken", "Disable", D3DRS_DEBUGMONITORTOKEN, D3DDMT_DISABLE, ""},
            {"BlendOp", "RevSubtract", D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT, ""},
            {"Wrap7", "15", D3DRS_WRAP7, 15, ""},
            {"PointScaleC", "2", D3DRS_POINTSCALE_C, Bits(2.0f), ""},
            {"IndexedVertexBlendEnable", "TRUE", D3DRS_INDEXEDVERTEXBLENDENABLE, 1, ""},
        },
        FindRenderState, ParseRenderStateValue);
}

// A failed lookup returns the whole keyword list, which makes the size and order of the table
// visible from outside.
TEST(EffectStateTablesTest, RenderStateNamesCoverTheFileFormat)
{
    std::string expected;
    FindRenderState("NoSuchState", expected);
    // 69 keywords: ZENABLE through BLENDOP without the gaps, and DEPTHBIAS.
    size_t commas = 0;
    // The keywords are joined by commas, so the list holds one keyword more than it has commas: 68
    // commas stand for 69 keywords.
    for (char c : expected)
        commas += (c == ',');
    EXPECT_EQ(commas + 1, 69u);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(expected.rfind("ALPHABLENDENABLE, ALPHAFUNC, ALPHAREF, ALPHATESTENABLE, AMBIENT,", 0), 0u);
    // Names close to accepted ones, or known to Direct3D 9 itself, are still refused. The file
    // spells PointSizeMin without the underscore of D3DRS_POINTSIZE_MIN, so the underscored form
    // is unknown here.
    for (const char* refused : {"POSITIONDEGREE", "SCISSORTESTENABLE", "SRGBWRITEENABLE", "POINTSIZE_MIN", "Z_ENABLE"})
    {
        std::string missed;
        FindRenderState(refused, missed);
        EXPECT_EQ(missed, expected) << refused;
    }
}

// TexCoordIndex is the mixed case: it takes a number or a generation keyword, and its refusal text
// names both forms. For TextureTransformFlags the count and the projected flag add up, so
// Count2|Projected is 2 + 256 = 258.
TEST(EffectStateTablesTest, TextureStageValuesTakeTheirStatesForm)
{
    CheckValueCases(
        {
            {"colorop", "modulate", D3DTSS_COLOROP, D3DTOP_MODULATE, ""},
            {"AlphaOp", "ModulateInvColorAddAlpha", D3DTSS_ALPHAOP, D3DTOP_MODULATEINVCOLOR_ADDALPHA, ""},
            {"AlphaOp", "Lerp", D3DTSS_ALPHAOP, D3DTOP_LERP, ""},
            {"ColorArg1", "TFactor", D3DTSS_COLORARG1, D3DTA_TFACTOR, ""},
            {"ResultArg", "Temp", D3DTSS_RESULTARG, D3DTA_TEMP, ""},
            {"ColorArg2", "Constant", D3DTSS_COLORARG2, 0,
             "CURRENT, DIFFUSE, SELECTMASK, SPECULAR, TEMP, TEXTURE, TFACTOR"},
            {"BumpEnvMat01", "0.5", D3DTSS_BUMPENVMAT01, Bits(0.5f), ""},
            {"BumpEnvLOffset", "x", D3DTSS_BUMPENVLOFFSET, 0, "float number"},
            {"TexCoordIndex", "2", D3DTSS_TEXCOORDINDEX, 2, ""},
            {"TexCoordIndex", "CameraSpaceNormal", D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL, ""},
            {"TexCoordIndex", "cameraspacereflectionvector", D3DTSS_TEXCOORDINDEX,
             D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, ""},
            {"TexCoordIndex", "Normal", D3DTSS_TEXCOORDINDEX, 0,
             "Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR"},
            {"TextureTransformFlags", "Count2|Projected", D3DTSS_TEXTURETRANSFORMFLAGS, 258, ""},
            {"TextureTransformFlags", "Projected", D3DTSS_TEXTURETRANSFORMFLAGS, 256, ""},
        },
        FindTextureStageState, ParseTextureStageValue);

    std::string expected;
    // A combination is matched as one whole keyword and not split at the bar, so blanks around the
    // bar make it unknown. The returned list shows COUNT1|PROJECTED as a key of its own.
    ParseTextureStageValue(D3DTSS_TEXTURETRANSFORMFLAGS, "Count2 | Projected", expected);
    EXPECT_EQ(expected.rfind("COUNT1, COUNT1|PROJECTED, COUNT2, ", 0), 0u) << expected;
}

// A miss returns 0 and lists the keys sorted by character code, which is why COLORARG2 comes
// before COLOROP: 'A' sorts before 'O'.
TEST(EffectStateTablesTest, UnknownTextureStageStateListsTheSeventeenKeysInByteOrder)
{
    std::string expected;
    EXPECT_EQ(FindTextureStageState("ColorOperation", expected), 0u);
    EXPECT_EQ(expected, "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, "
                        "BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, "
                        "RESULTARG, TEXCOORDINDEX, TEXTURETRANSFORMFLAGS");
    std::string constant;
    // Direct3D 9 has a D3DTSS_CONSTANT state, but the file format has no keyword for it, so it
    // gets the same list as a misspelt name.
    FindTextureStageState("Constant", constant);
    EXPECT_EQ(constant, expected);
}

// Address modes and filters accept just the words in their lists: Repeat and PyramidalQuad are
// refused, the second although Direct3D 9 knows such a filter. An empty text is no float and is
// refused like any other bad number.
TEST(EffectStateTablesTest, SamplerValuesTakeTheirStatesForm)
{
    CheckValueCases(
        {
            {"AddressU", "Clamp", D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, ""},
            {"ADDRESSW", "mirroronce", D3DSAMP_ADDRESSW, D3DTADDRESS_MIRRORONCE, ""},
            {"AddressV", "Repeat", D3DSAMP_ADDRESSV, 0, "BORDER, CLAMP, MIRROR, MIRRORONCE, WRAP"},
            {"BorderColor", "0xFF00FF00", D3DSAMP_BORDERCOLOR, 0xFF00FF00, ""},
            {"MaxAnisotropy", "many", D3DSAMP_MAXANISOTROPY, 0, "dec or hex number"},
            {"MinFilter", "Anisotropic", D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC, ""},
            {"MipFilter", "None", D3DSAMP_MIPFILTER, D3DTEXF_NONE, ""},
            {"MagFilter", "PyramidalQuad", D3DSAMP_MAGFILTER, 0, "ANISOTROPIC, LINEAR, NONE, POINT"},
            {"MipMapLodBias", "-1.5", D3DSAMP_MIPMAPLODBIAS, Bits(-1.5f), ""},
            {"MipMapLodBias", "", D3DSAMP_MIPMAPLODBIAS, 0, "float number"},
            {"MaxMipLevel", "3", D3DSAMP_MAXMIPLEVEL, 3, ""},
        },
        FindSamplerState, ParseSamplerValue);

    // These are Direct3D 9 sampler states without a keyword in the file format, so each must
    // produce the full list of ten keys.
    for (const char* refused : {"SRGBTEXTURE", "ELEMENTINDEX", "DMAPOFFSET"})
    {
        std::string expected;
        FindSamplerState(refused, expected);
        EXPECT_EQ(expected, "ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, MAXMIPLEVEL, "
                            "MINFILTER, MIPFILTER, MIPMAPLODBIAS")
            << refused;
    }
}

// The first four lookups share one string, and a single check after them shows that none of them
// wrote to it. World is not among the keys, so it returns 0 and fills the string.
TEST(EffectStateTablesTest, TransformsAreViewProjectionAndTheTextureMatrices)
{
    std::string expected;
    EXPECT_EQ(FindTransform("view", expected), static_cast<DWORD>(D3DTS_VIEW));
    EXPECT_EQ(FindTransform("Projection", expected), static_cast<DWORD>(D3DTS_PROJECTION));
    EXPECT_EQ(FindTransform("Texture0", expected), static_cast<DWORD>(D3DTS_TEXTURE0));
    EXPECT_EQ(FindTransform("TEXTURE7", expected), static_cast<DWORD>(D3DTS_TEXTURE7));
    EXPECT_EQ(expected, "");
    EXPECT_EQ(FindTransform("World", expected), 0u);
    EXPECT_EQ(expected, "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, "
                        "TEXTURE7, VIEW");
}

// ---- The state entries read from a pass -------------------------------------

class EffectStateEntryTest : public testing::Test
{
protected:
    // Loads one technique with one pass holding `passBody`.
    void LoadPass(const std::string& passBody)
    {
        // The body goes in as raw markup, so a test can also write elements that the loader has to
        // refuse.
        const std::string text = "<Effect><Name>States</Name><Technique><Pass>" + passBody +
                                 "</Pass></Technique></Effect>";
        // Load succeeds even when single states are refused, as the test with bad names relies on;
        // such refusals show up in the messages only. The two counts checked next are what make
        // index 0 valid in Pass().
        ASSERT_TRUE(m_loader.Load(text.data(), text.size(), &m_effect));
        ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
        ASSERT_EQ(m_effect.GetTechnique(0).GetPassCount(), 1);
    }
    const EffectPass& Pass() const { return m_effect.GetTechnique(0).GetPass(0); }
    const std::vector<std::string>& Messages() const { return m_loader.Messages(); }

    // Declared before the loader, which is given its address, so it is destroyed after the loader.
    Effect m_effect;
    EffectLoader m_loader;
};

// The stage number is the position of the Stage element within the pass, counted from 0. The empty
// first element still takes number 0, so the next two are 1 and 2. Sampler entries carry the same
// number under the name sampler.
TEST_F(EffectStateEntryTest, StageEntriesCarryTheStageNumberOfTheirElement)
{
    LoadPass("<Stage/>"
             "<Stage><TextureStageState State=\"colorop\" Value=\"modulate\"/></Stage>"
             "<Stage><SamplerState State=\"AddressU\" Value=\"Wrap\"/></Stage>");
    ASSERT_EQ(Pass().GetTextureStageStates().size(), 1u);
    EXPECT_EQ(Pass().GetTextureStageStates()[0].stage, 1u);
    EXPECT_EQ(Pass().GetTextureStageStates()[0].state, D3DTSS_COLOROP);
    // A literal value is held in a variable too, so literal and named values are read the same
    // way.
    EXPECT_EQ(*Pass().GetTextureStageStates()[0].variable->GetDWORDPtr(), static_cast<DWORD>(D3DTOP_MODULATE));
    ASSERT_EQ(Pass().GetSamplerStates().size(), 1u);
    EXPECT_EQ(Pass().GetSamplerStates()[0].sampler, 2u);
    EXPECT_TRUE(Messages().empty());
}

// Disabled stops the reading of its own Stage element only. The texture before it stays, the
// sampler state after it is dropped, and the render state outside the stage is still read.
TEST_F(EffectStateEntryTest, DisabledEndsTheStageButKeepsWhatCameBefore)
{
    LoadPass("<Stage><Texture Value=\"Variable:Diffuse\"/><Disabled/>"
             "<SamplerState State=\"AddressU\" Value=\"Clamp\"/></Stage>"
             "<RenderState State=\"Lighting\" Value=\"False\"/>");
    EXPECT_EQ(Pass().GetTextures().size(), 1u);
    EXPECT_TRUE(Pass().GetSamplerStates().empty());
    EXPECT_EQ(Pass().GetRenderStates().size(), 1u);
}

// The prefix matches in any letter case, and the name after it selects a variable of the
// technique. Both entries must hold that same variable, so that one write to Factor reaches the
// render state and the stage state together.
TEST_F(EffectStateEntryTest, VariableValuesBindTheTechniquesSharedVariable)
{
    LoadPass("<RenderState State=\"TextureFactor\" Value=\"Variable:Factor\"/>"
             "<Stage><TextureStageState State=\"ColorArg1\" Value=\"variable:Factor\"/></Stage>");
    Technique& technique = m_effect.GetTechnique(0);
    const EffectVariablePtr factor = technique.GetVariable("Factor");
    EXPECT_EQ(Pass().GetRenderStates()[0].variable, factor);
    EXPECT_EQ(Pass().GetTextureStageStates()[0].variable, factor);
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Factor"));
    // The loader leaves the kind to whoever writes the variable.
    EXPECT_EQ(factor->GetType(), TVUndefined);
}

// Each of the seven bad elements leaves one message, in the order of the text, and adds no entry.
// A name is looked up before its value is read: "Blending" is reported, its value "nonsense" is
// not. A texture or transform value needs the variable prefix, so plain "Diffuse" and "1" are
// turned down.
TEST_F(EffectStateEntryTest, BadNamesAndValuesBecomeMessagesAndNoEntry)
{
    LoadPass("<RenderState State=\"AlphaBlendEnable\" Value=\"1\"/>"
             "<RenderState State=\"Blending\" Value=\"nonsense\"/>"
             "<RenderState state=\"Lighting\" Value=\"True\"/>"
             "<Stage><Texture Value=\"Diffuse\"/><TextureStageState State=\"TexCoordIndex\"/></Stage>"
             "<Transform State=\"World\" Value=\"Variable:World\"/>"
             "<Transform State=\"TEXTURE0\" Value=\"1\"/>");
    EXPECT_TRUE(Pass().GetRenderStates().empty());
    EXPECT_TRUE(Pass().GetTextures().empty());
    EXPECT_TRUE(Pass().GetTextureStageStates().empty());
    EXPECT_TRUE(Pass().GetTransforms().empty());
    std::string renderStateKeys;
    // This lookup is meant to fail: it fetches the key list from which the expected messages are
    // built, so they follow the table when keywords are added.
    FindRenderState("", renderStateKeys);
    std::string transformKeys;
    FindTransform("", transformKeys);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Error: Find: 1; expected: TRUE or FALSE.",
                              "Error: Find: Blending; expected: " + renderStateKeys + ".",
                              // An attribute name differing only in case counts as absent.
                              "Error: Find: ; expected: " + renderStateKeys + ".",
                              "Warning: Texture value is not a variable(\"Diffuse\").",
                              "Error: Find: ; expected: Dec or Hex number or CAMERASPACENORMAL, "
                              "CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR.",
                              "Error: Find World; Expected: " + transformKeys + "\n",
                              "Transformation value must be variable\n",
                          }));
}

// Both textures of the first stage keep their own entry with stage 0; the second does not replace
// the first.
TEST_F(EffectStateEntryTest, TwoTexturesOfOneStageGiveTwoSamplerDeclarations)
{
    LoadPass("<Stage><Texture Value=\"Variable:Diffuse\"/><Texture Value=\"Variable:Detail\"/></Stage>"
             "<Stage><Texture Value=\"Variable:Light\"/></Stage>");
    ASSERT_EQ(Pass().GetTextures().size(), 3u);
    EXPECT_EQ(Pass().GetTextures()[1].stage, 0u);
    EXPECT_EQ(Pass().GetTextures()[2].stage, 1u);
    // The loader is passed only the shader code, so it must have loaded the pass beforehand to
    // know the textures. Each texture gives one line in entry order, with its variable's name and
    // its stage as the register, which puts Diffuse and Detail both at s0.
    EXPECT_EQ(m_loader.MakePixelShaderDeclarations("code"), "sampler Diffuse : register(s0);\n"
                                                            "sampler Detail : register(s0);\n"
                                                            "sampler Light : register(s1);\n"
                                                            "\n\ncode");
}

// The digit in the keyword picks the texture matrix, and the entry holds the technique's own
// variable, so a matrix written there later is the one the entry refers to.
TEST_F(EffectStateEntryTest, TransformBindsItsMatrixVariable)
{
    LoadPass("<Transform State=\"Texture3\" Value=\"Variable:EnvMatrix\"/>");
    ASSERT_EQ(Pass().GetTransforms().size(), 1u);
    EXPECT_EQ(Pass().GetTransforms()[0].transform, D3DTS_TEXTURE3);
    EXPECT_EQ(Pass().GetTransforms()[0].variable, m_effect.GetTechnique(0).GetVariable("EnvMatrix"));
}
}  // namespace
