/*
 * Checks how a material's effect binding fills the technique variables it knows by name, and how
 * the shared normalization cube map is built. The fixture puts an effect in storage whose single
 * pass uses the wanted constants, makes a material over it, sets device states, a camera or
 * lights, runs an update and reads the variables back. Values reach a variable during that update,
 * so a test has to change its inputs before refreshing. The later tests cover the storage of a
 * copied effect and run the cube map against a managed device.
 */
#include "Effects/Materials/Material.h"

#include "Devices/ManagedRealDevice.h"
#include "Graphics/DeviceState/PublishedCameras.h"
#include "MaterialTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
// One pass that uses every named variable as a vertex-shader constant of the
// given type, so the technique counts them as used.
std::string ConstantsPass(const std::vector<std::pair<std::string, std::string>>& constants)
{
    // The pair {"EyePosition", "Float4"} becomes a VertexShaderConstant of Type Float4 with the
    // Value Variable:EyePosition. Arrays are declared with three elements, and the light tests
    // rely on that: with two lights the third element shows the filler.
    std::string pass;
    for (const auto& constant : constants)
        pass += "<VertexShaderConstant Type=\"" + constant.second + "\" Value=\"Variable:" + constant.first + "\"" +
                (constant.second == "Float4Array" ? " ArraySize=\"3\"" : "") + "/>";
    return pass;
}

class StandardParameterTest : public MaterialTest
{
protected:
    // A default material over a plain effect using the constants; updated.
    std::unique_ptr<Material> With(const std::vector<std::pair<std::string, std::string>>& constants)
    {
        // The effect goes into storage before the material is made, because the material finds its
        // technique there. The pass count of 1 confirms that the generated XML was accepted.
        storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}, "Main", {ConstantsPass(constants)}));
        auto material = std::make_unique<Material>();
        EXPECT_EQ(material->GetPassCount(), 1);
        return material;
    }
    std::vector<float> Vector(Material& material, const std::string& name)
    {
        // Copies the four floats out, so a result held by a test does not change when a later
        // refresh rewrites the variable.
        const float* v = material.GetTechnique()->GetVariable(name)->GetVectorPtr();
        return std::vector<float>(v, v + 4);
    }
    D3DXMATRIX Matrix(Material& material, const std::string& name)
    {
        return *material.GetTechnique()->GetVariable(name)->GetMatrixPtr();
    }
    std::vector<float> Array(Material& material, const std::string& name)
    {
        // The array count is in four-float elements, hence the factor 4: two lights give eight
        // floats. A count of 0 gives an empty vector.
        const EffectVariablePtr v = material.GetTechnique()->GetVariable(name);
        return std::vector<float>(v->GetVectorArray(), v->GetVectorArray() + v->GetVectorArrayCount() * 4);
    }
    void Refresh(Material& material, int lightIndex = 0)
    {
        material.GetEffectBinding().UpdateStandardParameters(lightIndex);
    }

    // The manager is given the address of this list, so it is kept in the fixture, where it
    // outlives the whole test body.
    TestLights lights;
};

TEST_F(StandardParameterTest, OnlyUsedStandardNamesAreBoundInNameOrder)
{
    // WorldMatrix is declared first on purpose: the expected list has EyePosition ahead of it,
    // which shows sorting by name rather than declaration order. Unrelated is used by the pass
    // too, but it is not a standard name and gets no binding.
    const auto material = With({{"WorldMatrix", "Matrix"}, {"EyePosition", "Float4"}, {"Unrelated", "Float4"}});
    const auto& bindings = material->GetEffectBinding().GetStandardParameters();
    std::vector<std::string> names;
    for (const StandardParameterBinding& binding : bindings)
        names.push_back(binding.variable->GetName());
    EXPECT_THAT(names, ElementsAre("EyePosition", "WorldMatrix"));
}

// D3DX keeps a translation in the fourth row, so a transposed matrix shows it in _14, _24 and _34.
// The inverse transpose is the inverse once transposed; transposing it again for the shader would
// give back the plain inverse, so its translation of (-1, -2, -3) is expected in the fourth row.
TEST_F(StandardParameterTest, MatricesComeTransposedInverseTransposesDoNot)
{
    const auto material = With({{"WorldMatrix", "Matrix"},
                                {"InverseWorldMatrix", "Matrix"},
                                {"InverseTransposeWorldMatrix", "Matrix"},
                                {"WorldViewProjectionMatrix", "Matrix"}});
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    manager.SetTransform(D3DTS_WORLD, &world);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With identity view and projection the combined matrix must equal the transposed world matrix
    // exactly, which the last check uses.
    manager.SetTransform(D3DTS_VIEW, &identity);
    manager.SetTransform(D3DTS_PROJECTION, &identity);
    Refresh(*material);
    const D3DXMATRIX w = Matrix(*material, "WorldMatrix");
    EXPECT_EQ(w._14, 1.0f);
    EXPECT_EQ(w._24, 2.0f);
    EXPECT_EQ(w._34, 3.0f);
    // A 0 here proves that the translation has moved to the fourth column and is not present in
    // both places.
    EXPECT_EQ(w._41, 0.0f);
    const D3DXMATRIX inverse = Matrix(*material, "InverseWorldMatrix");
    EXPECT_EQ(inverse._14, -1.0f);
    const D3DXMATRIX inverseTranspose = Matrix(*material, "InverseTransposeWorldMatrix");
    EXPECT_EQ(inverseTranspose._41, -1.0f);
    EXPECT_EQ(inverseTranspose._42, -2.0f);
    EXPECT_EQ(inverseTranspose._43, -3.0f);
    EXPECT_EQ(Matrix(*material, "WorldViewProjectionMatrix"), w);
}

// Gives three different coordinates, so swapped components would show up in the eye position
// check.
class StillCamera final : public CPublishedCamera
{
public:
    D3DXVECTOR3 GetPublishedPosition() override { return {4.0f, 5.0f, 6.0f}; }
    D3DXMATRIX GetPublishedView() override
    {
        D3DXMATRIX view;
        D3DXMatrixIdentity(&view);
        return view;
    }
};

TEST_F(StandardParameterTest, ValuesFromStatesCameraMapsAndTime)
{
    const auto material = With({{"EyePosition", "Float4"},
                                {"FogLinearParameters", "Float4"},
                                {"FogColor", "Float4"},
                                {"AmbientColor", "Float4"},
                                {"ClipPlane", "Float4"},
                                {"DepthBias", "Float4"},
                                {"FogParams", "Float4"},
                                {"Time", "Float4"}});
    Refresh(*material);
    // Nothing has been published yet, so the eye position must be all zeros and the update must
    // cope without a camera.
    EXPECT_THAT(Vector(*material, "EyePosition"), ElementsAre(0.0f, 0.0f, 0.0f, 0.0f)) << "before any camera";
    StillCamera camera;
    PublishAppliedCamera(&camera);
    // Float-valued render states travel as the bit pattern of the float in a DWORD, not as a
    // converted integer.
    manager.SetRenderState(D3DRS_FOGSTART, FloatToDWORD(10.0f));
    manager.SetRenderState(D3DRS_FOGEND, FloatToDWORD(110.0f));
    manager.SetRenderState(D3DRS_FOGDENSITY, FloatToDWORD(0.25f));
    manager.SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    manager.SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    manager.SetRenderState(D3DRS_AMBIENT, 0x80FF0000);
    manager.SetRenderState(D3DRS_DEPTHBIAS, FloatToDWORD(0.5f));
    manager.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    // The timer is set just before the refresh. The Time check below allows 0.1 seconds of
    // tolerance, so time passing between the two calls does not fail it.
    material->GetEffectBinding().GetTimer().SetTime(2.5f);
    Refresh(*material);
    // The camera is a local object, so it is withdrawn before it goes out of scope. The checks
    // below still work because the refresh has already stored the values in the variables.
    UnpublishCamera(&camera);

    EXPECT_THAT(Vector(*material, "EyePosition"), ElementsAre(4.0f, 5.0f, 6.0f, 0.0f));
    // The first component is 1 / (end - start) = 1 / (110 - 10) = 0.01 and the second is the fog
    // end.
    EXPECT_THAT(Vector(*material, "FogLinearParameters"), ElementsAre(0.01f, 110.0f, 0.0f, 0.0f));
    EXPECT_THAT(Vector(*material, "FogColor"), ElementsAre(0.0f, 1.0f, 0.0f, 1.0f));
    // The alpha byte 0x80 is 128, and 0.003921569 is 1/255, so about 0.502 is expected.
    EXPECT_FLOAT_EQ(Vector(*material, "AmbientColor")[3], 128 * 0.003921569f);
    EXPECT_THAT(Vector(*material, "ClipPlane"), ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_THAT(Vector(*material, "DepthBias"), ElementsAre(0.5f, 0.0f, 0.0f, 0.0f));
    // Packs the vertex fog mode (D3DFOG_LINEAR is 3), the density, and then the same two values as
    // FogLinearParameters.
    EXPECT_THAT(Vector(*material, "FogParams"), ElementsAre(3.0f, 0.25f, 0.01f, 110.0f));
    EXPECT_NEAR(Vector(*material, "Time")[0], 2.5f, 0.1f);
}

TEST_F(StandardParameterTest, TheTextureFactorCarriesTheAlphaOfTheFirstDiffuseMap)
{
    storage.Add("Plain.xml", MaterialEffectXml("BasicDiffuse", {"Diffuse"}, "Main",
                                               {"<RenderState State=\"TextureFactor\" Value=\"Variable:TextureFactor\"/>"}));
    const auto material = MakeMaterial(PackMaterial("Numeral", {PackMap("Diffuse", "d.bmp")}));
    // An alpha of 128 is 0x80 and belongs in the top byte of the texture factor, with the colour
    // bits left at 0. There is no explicit refresh in this test: beginning the pass has to bring
    // the value into the render state.
    material->GetEffectBinding().GetDiffuseMap().SetAlpha(128);
    ASSERT_EQ(material->BeginPass(deviceInterface.Get(), 0), S_OK);
    EXPECT_EQ(manager.GetRenderState(D3DRS_TEXTUREFACTOR), 0x80000000u);
}

// Builds a point light with a grey diffuse colour. LightPosition is checked against worldPosition,
// so the D3D light's own position is not filled in. The direction is set although the type is a
// point light, because LightDirection is expected to carry it regardless.
ShaderLight MakeLight(float x, float diffuse, float attenuation1, float range, float smooth)
{
    ShaderLight light;
    light.light.Type = D3DLIGHT_POINT;
    light.light.Diffuse = {diffuse, diffuse, diffuse, 1.0f};
    light.light.Attenuation1 = attenuation1;
    light.light.Direction = {0.0f, 0.0f, -1.0f};
    light.worldPosition = D3DXVECTOR4(x, 0.0f, 0.0f, 1.0f);
    light.range = range;
    light.attenuationSmooth = smooth;
    return light;
}

// Two lights meet arrays declared with three elements. The spare element is filled with FLT_MAX
// and w 0 for positions and with zeros for colours and ranges, while LightRangeValues holds just
// one element per light.
TEST_F(StandardParameterTest, LightArraysFillTheirDeclaredSize)
{
    const auto material = With({{"LightPosition", "Float4Array"},
                                {"LightMaterialDiffuse", "Float4Array"},
                                {"LightRangeValues", "Float4Array"},
                                {"LightRange", "Float4Array"}});
    lights.lights = {MakeLight(1.0f, 0.5f, 0.0f, 10.0f, 1.0f), MakeLight(2.0f, 0.25f, 0.5f, 20.0f, 1.0f)};
    D3DMATERIAL9 white{};
    // A white material leaves the product of light and material equal to the light's own diffuse
    // colour, 0.5 and 0.25.
    white.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    deviceInterface->SetMaterial(&white);
    Refresh(*material);
    EXPECT_TRUE(Array(*material, "LightPosition").empty()) << "no light list applied yet";
    manager.SetActiveLights(&lights);
    Refresh(*material);
    EXPECT_THAT(Array(*material, "LightPosition"),
                ElementsAreArray({1.0f, 0.0f, 0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 1.0f, FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}));
    EXPECT_THAT(Array(*material, "LightMaterialDiffuse"),
                ElementsAreArray({0.5f, 0.5f, 0.5f, 1.0f, 0.25f, 0.25f, 0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
    const std::vector<float> ranges = Array(*material, "LightRangeValues");
    // Has to stop the test on failure, since elements 3 and 7 are read right after it.
    ASSERT_EQ(ranges.size(), 8u) << "one element per light";
    // The first light has an Attenuation1 of 0 and its w is expected to be infinite; the second
    // has 0.5 and gives a finite number.
    EXPECT_TRUE(std::isinf(ranges[3]));
    EXPECT_FLOAT_EQ(ranges[7], 0.08f);
    EXPECT_THAT(Array(*material, "LightRange"),
                ElementsAreArray({10.0f, 10.0f, 10.0f, 0.0f, 20.0f, 20.0f, 20.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(StandardParameterTest, SingleLightValuesNeedALightOfThatNumber)
{
    const auto material = With({{"LightRange", "Float4"}, {"ShaderLightParameters", "Float4"},
                                {"LightDirection", "Float4"}});
    lights.lights = {MakeLight(1.0f, 1.0f, 0.0f, 10.0f, 0.0f)};
    manager.SetActiveLights(&lights);
    struct Case
    {
        const char* label;
        int lightIndex;
        bool written;
    };
    // The case that writes comes last. A 10 seen in an earlier case therefore cannot be left over
    // from it, and the values of light 0 are still in the variables for the checks after the loop.
    const Case cases[] = {{"no light for the pass", -1, false},
                          {"past the active lights", 1, false},
                          {"far past them", 7, false},
                          {"the first light", 0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Refresh(*material, c.lightIndex);
        EXPECT_EQ(Vector(*material, "LightRange")[0], c.written ? 10.0f : 0.0f);
    }
    const std::vector<float> shader = Vector(*material, "ShaderLightParameters");
    // This is -1 / range for the range of 10. The infinities that follow are expected results of
    // zero inputs, and their signs are checked separately because isinf accepts both.
    EXPECT_FLOAT_EQ(shader[0], -0.1f);
    EXPECT_TRUE(std::isinf(shader[1]) && shader[1] < 0) << "no smoothness";
    EXPECT_TRUE(std::isinf(shader[2]) && shader[2] > 0);
    EXPECT_EQ(shader[3], 0.0f);
    EXPECT_THAT(Vector(*material, "LightDirection"), ElementsAre(0.0f, 0.0f, -1.0f, 0.0f));
}

// ---- Copies ----------------------------------------------------------------------------------------------

TEST_F(StandardParameterTest, ACopyNeverReadsTheArraysOfTheMaterialItWasCopiedFrom)
{
    lights.lights = {MakeLight(1.0f, 1.0f, 1.0f, 10.0f, 1.0f)};
    manager.SetActiveLights(&lights);
    auto source = With({{"LightPosition", "Float4Array"}});
    source->SetEffectPattern("Basic.*");
    Refresh(*source);
    // Only the address is remembered, to prove later that the copy's variable points somewhere
    // else.
    const float* sourceArray = source->GetTechnique()->GetVariable("LightPosition")->GetVectorArray();
    ASSERT_NE(sourceArray, nullptr);

    // The binding's copy keeps the copied technique until the next update.
    const MaterialEffect copy(source->GetEffectBinding());
    ASSERT_GT(copy.GetTechniqueCount(), 0);
    const EffectVariablePtr variable =
        const_cast<MaterialEffect&>(copy).GetTechnique(0).GetVariable("LightPosition");
    EXPECT_NE(variable->GetVectorArray(), sourceArray);
    // Checked first because front() on an empty vector is undefined.
    ASSERT_FALSE(copy.GetWorkArray(MaterialEffect::LightPositionArray).empty());
    EXPECT_EQ(variable->GetVectorArray(), copy.GetWorkArray(MaterialEffect::LightPositionArray).front().data());
    // Destroys the source before the value is read, so a variable still pointing into the source's
    // array would read freed memory here. The expected 1 is the x position of the light.
    source.reset();
    EXPECT_EQ(variable->GetVectorArray()[0], 1.0f) << "the copy's own storage, alive after the source went";
}
}  // namespace

namespace
{
class NormalizationCubeTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    void TearDown() override
    {
        // The cube is held in static state and belongs to the device, so it is released before the
        // base class tears the device down. It also keeps one test's cube from being returned to
        // the next.
        MaterialEffect::ReleaseNormalizationCubeMap();
        CManagedRealDeviceTest::TearDown();
    }
};

TEST_F(NormalizationCubeTest, EachTexelHoldsItsDirectionAsAColour)
{
    IDirect3DCubeTexture9* cube = MaterialEffect::GetNormalizationCubeMap();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(MaterialEffect::GetNormalizationCubeMap(), cube) << "made once";
    Microsoft::WRL::ComPtr<IDirect3DSurface9> face;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &face), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(face->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch is in bytes, so the row is found with a byte pointer before the cast to DWORD. The
    // mask drops the alpha byte, which the test does not care about.
    const auto texel = [&](UINT row, UINT column) {
        return reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + row * locked.Pitch)[column] &
               0xFFFFFF;
    };
    // Each component v is stored as v * 0.5 + 0.5 of the byte range. The direction (1, 0, 0) gives
    // 255, 128, 128, that is 0xFF8080.
    EXPECT_EQ(texel(128, 128), 0xFF8080u) << "straight along +x";
    // At the top edge the direction is (1, 1, 0) normalised, so y is 0.7071; 0.7071 * 127.5 +
    // 127.5 is about 217.7, which rounds to 218 or 0xDA. The shift picks the green byte, where y
    // is stored.
    EXPECT_EQ(texel(0, 128) >> 8 & 0xFF, 0xDAu) << "up the face: the direction leans towards +y";
    face->UnlockRect();
}

TEST_F(NormalizationCubeTest, AFailedCreationIsLoggedOnceAndNotTriedAgain)
{
    auto recording = Recording();
    Manager().SetDevice(recording);
    recording->FailAlways("CreateCubeTexture", E_OUTOFMEMORY);
    const TestSupport::LogCapture log;
    EXPECT_EQ(MaterialEffect::GetNormalizationCubeMap(), nullptr);
    EXPECT_EQ(MaterialEffect::GetNormalizationCubeMap(), nullptr);
    // Two requests but a single creation call: the failure is remembered like a success would be,
    // so a device that cannot make the cube is not asked again for it.
    EXPECT_EQ(recording->Count("CreateCubeTexture"), 1u);
    EXPECT_THAT(log.Text(), testing::HasSubstr("Failed to create normalization cube map: E_OUTOFMEMORY\n"));
    // Puts the fixture's device back before TearDown runs.
    Manager().SetDevice(Device());
}
}  // namespace
