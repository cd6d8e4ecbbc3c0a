/*
 * Runs passes on a real Direct3D 9 device and reads the outcome back from it: states, bindings,
 * constant registers and, in one test, drawn pixels. A Technique owns the named variables and the
 * pass entries point at them, so a test declares variables while building the pass, adds the pass,
 * writes values by name and then calls ApplyPass(0). ApplyPass goes through the process-wide state
 * manager. The file-level helpers assemble the small shaders that two of the tests bind.
 */
#include "Effects/EffectPass.h"
#include "Effects/Technique.h"

#include "Devices/ManagedRealDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testing::ElementsAre;

namespace
{
using Microsoft::WRL::ComPtr;

ComPtr<ID3DXBuffer> Assemble(const char* source)
{
    ComPtr<ID3DXBuffer> code;
    ComPtr<ID3DXBuffer> errors;
    // The length comes from strlen, so the terminating zero is not handed to the assembler as
    // source.
    const HRESULT result = D3DXAssembleShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, 0,
                                              &code, &errors);
    // The error buffer stays null when the assembler has nothing to report, so it is tested before
    // it is read. EXPECT is used because ASSERT cannot return from a function that has a result;
    // callers must check the returned buffer for null themselves.
    EXPECT_EQ(result, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    return code;
}

// The pointer is borrowed from the buffer: it is valid as long as the ComPtr keeps the buffer
// alive, and the buffer must not be null.
const DWORD* Tokens(const ComPtr<ID3DXBuffer>& code)
{
    return static_cast<const DWORD*>(code->GetBufferPointer());
}

// The layout must match the vertex declaration used for drawing, a single FLOAT3 position at
// offset 0. Its size is also the stride given to DrawPrimitiveUP.
struct ScreenVertex
{
    float x, y, z;
};

// Passes applied on a real device through the process-wide state manager;
// what they set is read back from the device itself.
class EffectPassRealDeviceTest : public TestSupport::CManagedRealDeviceTest
{
};
}  // namespace

TEST_F(EffectPassRealDeviceTest, FixedFunctionPassReachesTheDevice)
{
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Technique technique;
    technique.SetEffectName("Fixed");
    EffectPass pass;
    pass.AddRenderState(D3DRS_LIGHTING, FALSE, nullptr);
    // A literal 0 is passed next to a variable. The variable wins: the device ends up with the
    // D3DCULL_CW written by name further down.
    pass.AddRenderState(D3DRS_CULLMODE, 0, technique.DeclareVariable("Cull", 0));
    // Direct3D takes this float state as the raw bits of a DWORD, hence the conversion here and
    // the reverse one in the check.
    pass.AddRenderState(D3DRS_FOGDENSITY, FloatToDWORD(0.25f), nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X, nullptr);
    pass.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
    // Stage 1 is the highest one this pass uses, so the pass has to cut the texture cascade at
    // stage 2.
    pass.AddSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR, nullptr);
    pass.AddTexture(0, technique.DeclareVariable("DiffuseMap", 0));
    pass.AddTransform(D3DTS_TEXTURE0, technique.DeclareVariable("MapTransform", 0));
    technique.AddPass(pass);

    technique.SetDWORDByName("Cull", D3DCULL_CW);
    technique.SetTextureByName("DiffuseMap", texture.Get());
    D3DXMATRIX scale;
    // Scales x by 2 and y by 3, which appear on the diagonal as _11 and _22 when the transform is
    // read back.
    D3DXMatrixScaling(&scale, 2, 3, 1);
    technique.SetMatrixByName("MapTransform", scale);
    // A leftover third stage from an earlier pass.
    CRenderStateManager::Instance()->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    // Bound on the device directly, not through the manager. The null read back later therefore
    // shows that the pass unbinds stage 2 on the device itself.
    ASSERT_EQ(Device()->SetTexture(2, texture.Get()), D3D_OK);

    technique.ApplyPass(0);

    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(DWORDToFloat(RenderState(D3DRS_FOGDENSITY)), 0.25f);
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE2X));
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_ADD));
    EXPECT_EQ(SamplerState(1, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(Texture(0).Get(), texture.Get());
    EXPECT_EQ(StageState(2, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(StageState(2, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(Texture(2).Get(), nullptr);
    D3DMATRIX transform{};
    ASSERT_EQ(Device()->GetTransform(D3DTS_TEXTURE0, &transform), D3D_OK);
    EXPECT_EQ(transform._11, 2.0f);
    EXPECT_EQ(transform._22, 3.0f);
}

TEST_F(EffectPassRealDeviceTest, AssemblyShaderPassDrawsWithItsConstant)
{
    // The vertex shader passes positions through untouched, so the quad is given in clip space.
    // The pixel shader outputs register c0, so the drawn colour is the constant the pass sent.
    const ComPtr<ID3DXBuffer> vsCode = Assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n");
    const ComPtr<ID3DXBuffer> psCode = Assemble("ps_2_0\nmov oC0, c0\n");
    // Stops here on failure, since Tokens dereferences both buffers.
    ASSERT_TRUE(vsCode && psCode);
    ComPtr<IDirect3DVertexShader9> vertexShader;
    ComPtr<IDirect3DPixelShader9> pixelShader;
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(Device()->CreateVertexShader(Tokens(vsCode), &vertexShader), D3D_OK);
    ASSERT_EQ(Device()->CreatePixelShader(Tokens(psCode), &pixelShader), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);

    Technique technique;
    EffectPass pass;
    // The Clear below resets the colour target but not the depth buffer, so a depth test could
    // reject the quad on leftover depth values. Culling is off so that the strip's winding does
    // not matter.
    pass.AddRenderState(D3DRS_ZENABLE, FALSE, nullptr);
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddPixelShaderConstant(0, SCTFloat4, 1, technique.DeclareVariable("Colour", 0));
    pass.AddPixelShader(pixelShader.Get(), 0, nullptr);
    pass.AddVertexShader(vertexShader.Get(), declaration.Get(), 0, nullptr);
    technique.AddPass(pass);
    // Written after the pass was added: the stored pass still sees the value because its entry
    // refers to the technique's variable.
    technique.SetVectorByName("Colour", D3DXVECTOR4(1.0f, 0.0f, 0.0f, 1.0f));

    // Clears to opaque blue, so a red pixel can come from nothing but the draw.
    ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    technique.ApplyPass(0);
    // The four corners of clip space; as a strip they make two triangles that cover the whole
    // target.
    const ScreenVertex quad[] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
    // EXPECT lets the test reach EndScene even if the draw fails.
    EXPECT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(Device()->EndScene(), D3D_OK);

    ComPtr<IDirect3DVertexShader9> boundVertexShader;
    ComPtr<IDirect3DPixelShader9> boundPixelShader;
    ComPtr<IDirect3DVertexDeclaration9> boundDeclaration;
    Device()->GetVertexShader(&boundVertexShader);
    Device()->GetPixelShader(&boundPixelShader);
    Device()->GetVertexDeclaration(&boundDeclaration);
    EXPECT_EQ(boundVertexShader.Get(), vertexShader.Get());
    EXPECT_EQ(boundPixelShader.Get(), pixelShader.Get());
    EXPECT_EQ(boundDeclaration.Get(), declaration.Get());
    float constant[4] = {};
    ASSERT_EQ(Device()->GetPixelShaderConstantF(0, constant, 1), D3D_OK);
    EXPECT_THAT(constant, ElementsAre(1.0f, 0.0f, 0.0f, 1.0f));

    const TestSupport::Pixels pixels = ReadBackBuffer();
    ASSERT_FALSE(pixels.values.empty());
    // One sample lies at the centre, on the diagonal the two triangles share, the other close to a
    // corner. Red 1, green 0, blue 0 reads as 0x00FF0000.
    EXPECT_EQ(pixels.Rgb(kWidth / 2, kHeight / 2), 0x00FF0000u);
    EXPECT_EQ(pixels.Rgb(1, kHeight - 2), 0x00FF0000u);
}

TEST_F(EffectPassRealDeviceTest, MatrixArrayConstantFillsItsRegisters)
{
    const ComPtr<ID3DXBuffer> vsCode = Assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n");
    ASSERT_TRUE(vsCode);
    ComPtr<IDirect3DVertexShader9> vertexShader;
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(Device()->CreateVertexShader(Tokens(vsCode), &vertexShader), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);

    // The values run from 1 to 32, so none equals the zeros the read-back array starts with.
    float palette[32];
    for (int i = 0; i < 32; ++i)
        palette[i] = static_cast<float>(i + 1);
    Technique technique;
    EffectPass pass;
    const EffectVariablePtr bones = technique.DeclareVariable("Bones", 0);
    // Gives the variable room for four matrices, of which two are written below.
    bones->SetArraySize(4);
    pass.AddVertexShaderConstant(20, SCTMatrixArray, 4, bones);
    pass.AddVertexShader(vertexShader.Get(), declaration.Get(), 0, nullptr);
    technique.AddPass(pass);
    technique.SetMatrixArrayByName("Bones", palette, 2);

    technique.ApplyPass(0);

    // Two matrices of four registers each fill registers 20 to 27, that is 8 * 4 = 32 floats. The
    // byte comparison also proves that rows are not transposed: register 20 must hold 1, 2, 3, 4.
    float registers[32] = {};
    ASSERT_EQ(Device()->GetVertexShaderConstantF(20, registers, 8), D3D_OK);
    EXPECT_EQ(std::memcmp(registers, palette, sizeof palette), 0);
}
