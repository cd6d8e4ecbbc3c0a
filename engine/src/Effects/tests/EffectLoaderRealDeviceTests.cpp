/*
 * Checks the effect loader end to end on a real Direct3D 9 device. Each test loads a fixture file
 * or an inline text, sets variables by name where needed, applies a pass and compares the device's
 * state, bound objects or drawn pixels with what the effect asked for. The error tests check
 * instead that a broken shader yields one message and leaves the technique in place. Variables
 * have to be set before ApplyPass, which is what carries them to the device.
 */
#include "Effects/Effect.h"
#include "Effects/Loading/EffectLoader.h"

#include "Devices/ManagedRealDevice.h"
#include "TestPaths.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// Direct3D passes float states as the raw bits of a DWORD, so 0.5f is compared as 0x3F000000
// rather than converted to an integer.
DWORD Bits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Effect fixtures loaded with the real shader tools and applied on a real
// device; what the pass set is read back from the device.
class EffectLoaderRealDeviceTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    // A failed ASSERT leaves this helper but not the test that called it, so the tests check the
    // technique count themselves before they index into the effect.
    void LoadFixture(const char* name)
    {
        const std::string dir = TestSupport::TestDataDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(m_loader.LoadFile(dir + "loader\\" + name, &m_effect));
    }
    void LoadText(const std::string& text) { ASSERT_TRUE(m_loader.Load(text.data(), text.size(), &m_effect)); }

    // One triangle over the whole target, in clip space for an identity
    // transform, in the fixture's vertex layout (position, normal, uv).
    void DrawFullTarget()
    {
        struct Vertex
        {
            float x, y, z, nx, ny, nz, u, v;
        };
        // The legs are 4 units long and the slanted edge runs through (1, 1), so the square from
        // -1 to 1 is covered. At that corner u is 1 and v is 0, which means the target spans the
        // texture exactly once.
        const Vertex vertices[3] = {{-1, -1, 0.5f, 0, 0, 1, 0, 1}, {-1, 3, 0.5f, 0, 0, 1, 0, -1},
                                    {3, -1, 0.5f, 0, 0, 1, 2, 1}};
        // Cleared to opaque black, so a red or green pixel read back afterwards can come from the
        // draw alone.
        ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(Device()->BeginScene(), D3D_OK);
        // EXPECT rather than ASSERT, so that a failed draw still reaches EndScene and the scene is
        // not left open.
        EXPECT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(Device()->EndScene(), D3D_OK);
    }

    // The test framework builds a new fixture object for each test, so the effect and the message
    // list start out empty.
    Effect m_effect;
    EffectLoader m_loader;
};

TEST_F(EffectLoaderRealDeviceTest, FixedFunctionFixtureSetsItsStatesOnTheDevice)
{
    LoadFixture("FixedFunction.xml");
    EXPECT_TRUE(m_loader.Messages().empty());
    ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
    Technique& technique = m_effect.GetTechnique(0);

    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DXMATRIX envMatrix;
    D3DXMatrixScaling(&envMatrix, 0.5f, -0.5f, 1.0f);
    // Makes the matrix unsymmetrical: _31 is 0.5 while _13 is 0, so a transposed upload would fail
    // the comparison at the end.
    envMatrix._31 = 0.5f;
    technique.SetTextureByName("Diffuse", texture.Get());
    // Four different bytes, so a swapped colour channel would be noticed.
    technique.SetDWORDByName("Factor", 0x11223344);
    technique.SetMatrixByName("EnvMatrix", envMatrix);
    technique.ApplyPass(0);

    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 0x80u);
    EXPECT_EQ(RenderState(D3DRS_FOGDENSITY), Bits(0.5f));
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x11223344u);

    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_TFACTOR));
    EXPECT_EQ(SamplerState(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(SamplerState(0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(SamplerState(0, D3DSAMP_MIPMAPLODBIAS), Bits(-1.5f));
    ComPtr<IDirect3DBaseTexture9> bound;
    // GetTexture adds a reference, which the ComPtr releases.
    ASSERT_EQ(Device()->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound.Get(), static_cast<IDirect3DBaseTexture9*>(texture.Get()));

    EXPECT_EQ(StageState(1, D3DTSS_TEXCOORDINDEX), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(StageState(1, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_COUNT2 | D3DTTFF_PROJECTED));
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG2));
    // A disabled stage ends the texture cascade, so stages 0 and 1 are the ones that take part.
    EXPECT_EQ(StageState(2, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));

    D3DMATRIX onDevice{};
    ASSERT_EQ(Device()->GetTransform(D3DTS_TEXTURE1, &onDevice), D3D_OK);
    // Nothing is calculated on the way to the device, so the bytes can be compared exactly.
    // D3DXMATRIX adds no data to D3DMATRIX, hence the equal size.
    EXPECT_EQ(std::memcmp(&onDevice, &envMatrix, sizeof onDevice), 0);
}

TEST_F(EffectLoaderRealDeviceTest, AssemblyFixtureBindsItsShadersAndDraws)
{
    LoadFixture("AssemblyShaders.xml");
    // The streamed part is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(m_loader.Messages().empty()) << m_loader.Messages().front();
    ASSERT_EQ(m_effect.GetTechniqueCount(), 2);
    Technique& shaded = m_effect.GetTechnique(0);
    const EffectPass& pass = shaded.GetPass(0);
    ASSERT_EQ(pass.GetVertexShaders().size(), 1u);
    // Two pixel shaders in one pass; the variable Quality decides which of them is bound.
    ASSERT_EQ(pass.GetPixelShaders().size(), 2u);

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    shaded.SetMatrixByName("WorldViewProjection", identity);
    shaded.SetVectorByName("Tint", D3DXVECTOR4(1, 0, 0, 1));
    shaded.ApplyPass(0);

    ComPtr<IDirect3DVertexShader9> vertexShader;
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    ComPtr<IDirect3DPixelShader9> pixelShader;
    ASSERT_EQ(Device()->GetVertexShader(&vertexShader), D3D_OK);
    ASSERT_EQ(Device()->GetVertexDeclaration(&declaration), D3D_OK);
    ASSERT_EQ(Device()->GetPixelShader(&pixelShader), D3D_OK);
    EXPECT_EQ(vertexShader, pass.GetVertexShaders()[0].shader);
    EXPECT_EQ(declaration, pass.GetVertexShaders()[0].declaration);
    // Quality took its default 0: the tint shader.
    EXPECT_EQ(pixelShader, pass.GetPixelShaders()[0].shader);

    // Registers 0 to 3 hold the matrix, one row of four floats each. Register 4 is a vector this
    // test never sets, so its value comes from the fixture.
    float constants[5][4] = {};
    ASSERT_EQ(Device()->GetVertexShaderConstantF(0, &constants[0][0], 5), D3D_OK);
    EXPECT_EQ(std::memcmp(constants, &identity, sizeof identity), 0);
    // These values have exact binary forms, so comparing floats for equality is sound here.
    EXPECT_EQ((std::vector<float>(constants[4], constants[4] + 4)), (std::vector<float>{0.5f, 0.25f, 1, 1}));
    float tint[4] = {};
    ASSERT_EQ(Device()->GetPixelShaderConstantF(0, tint, 1), D3D_OK);
    EXPECT_EQ((std::vector<float>(tint, tint + 4)), (std::vector<float>{1, 0, 0, 1}));
    // With depth test and culling off, neither the triangle's depth nor its winding can hide it in
    // the draws below.
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));

    DrawFullTarget();
    // The centre pixel shows the tint (1, 0, 0, 1) as pure red.
    EXPECT_EQ(ReadBackBuffer().Rgb(kWidth / 2, kHeight / 2), 0xFF0000u);

    shaded.SetDWORDByName("Quality", 1);
    // The shader is chosen while the pass is applied, so the new Quality needs another ApplyPass
    // before the draw turns green.
    shaded.ApplyPass(0);
    DrawFullTarget();
    EXPECT_EQ(ReadBackBuffer().Rgb(kWidth / 2, kHeight / 2), 0x00FF00u);

    // The linked technique binds the very same objects.
    Technique& linked = m_effect.GetTechnique(1);
    // Quality was set to 1 on the first technique, yet the default shader at index 0 is expected
    // here: the linked technique shares the shader objects but not that value.
    linked.ApplyPass(0);
    ASSERT_EQ(Device()->GetVertexShader(&vertexShader), D3D_OK);
    ASSERT_EQ(Device()->GetPixelShader(&pixelShader), D3D_OK);
    EXPECT_EQ(vertexShader, pass.GetVertexShaders()[0].shader);
    EXPECT_EQ(pixelShader, pass.GetPixelShaders()[0].shader);
}

TEST_F(EffectLoaderRealDeviceTest, AssemblyErrorIsReportedAndTheTechniqueStays)
{
    // q7 is no valid register, so the assembler rejects the code, while the render state next to
    // it is well formed.
    LoadText("<Effect><Name>Broken</Name><Technique><Name>T</Name><Pass>"
             "<RenderState State=\"Lighting\" Value=\"False\"/>"
             "<PixelShader><Code><![CDATA[ps_2_0\nmov oC0, q7\n]]></Code></PixelShader>"
             "</Pass></Technique></Effect>");
    ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
    EXPECT_TRUE(m_effect.GetTechnique(0).GetPass(0).GetPixelShaders().empty());
    ASSERT_EQ(m_loader.Messages().size(), 1u);
    // rfind with position 0 tests for a prefix. The text after it comes from the assembler and is
    // left unchecked.
    EXPECT_EQ(m_loader.Messages()[0].rfind("Error in pixel shader: \n", 0), 0u) << m_loader.Messages()[0];
}

TEST_F(EffectLoaderRealDeviceTest, SimpleHlslCompilesWithItsGeneratedDeclarations)
{
    // The shader code uses Offset without declaring it. It compiles because the loader derives the
    // declaration from the VertexShaderConstant element, which names the variable and its type.
    LoadText("<Effect><Name>Hlsl</Name><Technique><Name>T</Name><Pass>"
             "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Offset\"/>"
             "<VertexShader><Declaration><Stream>"
             "<Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"Position\"/></Stream></Declaration>"
             "<Code Type=\"HLSL\"><![CDATA[float4 main(float4 p : POSITION) : POSITION\n"
             "{\n    return p + Offset;\n}\n]]></Code></VertexShader>"
             "</Pass></Technique></Effect>");
    EXPECT_TRUE(m_loader.Messages().empty()) << m_loader.Messages().front();
    ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
    EXPECT_EQ(m_effect.GetTechnique(0).GetPass(0).GetVertexShaders().size(), 1u);
}

TEST_F(EffectLoaderRealDeviceTest, HlslCompileErrorIsReportedAndTheTechniqueStays)
{
    // The misspelled "retrun" is the compile error this test needs and must stay as it is.
    LoadText("<Effect><Name>Hlsl</Name><Technique><Name>T</Name><Pass>"
             "<VertexShader><Declaration><Stream>"
             "<Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"Position\"/></Stream></Declaration>"
             "<Code Type=\"HLSL\"><![CDATA[float4 main(float4 p : POSITION) : POSITION\n"
             "{\n    retrun p;\n}\n]]></Code></VertexShader>"
             "</Pass></Technique></Effect>");
    ASSERT_EQ(m_effect.GetTechniqueCount(), 1);
    // The pass survives without the shader that failed, instead of holding an empty entry for it.
    EXPECT_TRUE(m_effect.GetTechnique(0).GetPass(0).GetVertexShaders().empty());
    ASSERT_EQ(m_loader.Messages().size(), 1u);
    EXPECT_EQ(m_loader.Messages()[0].rfind("Error in vertex shader: ", 0), 0u) << m_loader.Messages()[0];
}
}  // namespace
