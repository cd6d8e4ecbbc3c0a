// The clock's generated scene pack drawn with the shipped effect files: every
// material finds its effect without an error, and each, drawn on a real
// device over a known background, gives the colour its effect promises.
// Through the library's public header, as the scene and the clock use it.
#include "Engine/Effect.h"

#include "Devices/ManagedRealDevice.h"
#include "LogCapture.h"
#include "ScopedEffectManager.h"
#include "Scene/Scene.pb.h"
#include "Storage/Storage.h"
#include "StoredFile.h"

#include <google/protobuf/io/coded_stream.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using testing::HasSubstr;
using testing::Not;

namespace
{
using TestSupport::ReadStoredFile;

// Splits into red 32, green 64 and blue 96. The three differ and lie away from 0 and 255, so
// swapped channels or a missing blend show up in the result.
constexpr DWORD kBackground = 0xFF204060;

// A texel colour split into channels 0..255.
struct Colour
{
    int a = 0, r = 0, g = 0, b = 0;

    static Colour Of(DWORD argb)
    {
        // Shifts bind tighter than the mask, so each channel is moved down first and then cut to 8
        // bits: 0xFF204060 gives 255, 32, 64, 96.
        return {static_cast<int>(argb >> 24), static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
                static_cast<int>(argb & 0xFF)};
    }
    // Modulates channel by channel, with 255 as the neutral factor. The division rounds down: 200
    // times 128 gives 100.
    Colour Times(const Colour& o) const { return {a * o.a / 255, r * o.r / 255, g * o.g / 255, b * o.b / 255}; }
};

// Level 0 of a texture as A8R8G8B8 texels, whatever its own format.
class TexelCopy
{
public:
    // Converts the texture into a lockable scratch surface and copies its rows out. Any early
    // return leaves the texel list empty, which is what Valid() reports, so callers must check
    // that before reading texels.
    TexelCopy(IDirect3DDevice9* device, IDirect3DBaseTexture9* texture)
    {
        // The cast below holds only for a plain 2D texture, so cube and volume textures are turned
        // away here.
        if (!texture || texture->GetType() != D3DRTYPE_TEXTURE)
            return;
        auto* flat = static_cast<IDirect3DTexture9*>(texture);
        D3DSURFACE_DESC desc{};
        flat->GetLevelDesc(0, &desc);
        ComPtr<IDirect3DSurface9> level, copy;
        // D3DX does the format conversion while loading one surface into the other. Both have the
        // same size, so no filter is needed, and a scratch surface can be locked even where the
        // texture itself cannot.
        if (FAILED(flat->GetSurfaceLevel(0, &level)) ||
            FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                       &copy, nullptr)) ||
            FAILED(D3DXLoadSurfaceFromSurface(copy.Get(), nullptr, nullptr, level.Get(), nullptr, nullptr,
                                              D3DX_FILTER_NONE, 0)))
            return;
        D3DLOCKED_RECT locked{};
        if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return;
        // The size is stored only once the lock has worked, so width and height always agree with
        // the number of texels held.
        m_width = desc.Width;
        m_height = desc.Height;
        m_texels.resize(static_cast<size_t>(m_width) * m_height);
        // Rows are copied one by one because Pitch counts bytes and may be larger than four times
        // the width.
        for (UINT y = 0; y < m_height; ++y)
            std::copy_n(reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch),
                        m_width, &m_texels[static_cast<size_t>(y) * m_width]);
        copy->UnlockRect();
    }

    bool Valid() const { return !m_texels.empty(); }
    UINT Width() const { return m_width; }
    UINT Height() const { return m_height; }
    // Coordinates past the edge wrap round, as with wrap addressing. On an empty copy this would
    // divide by zero.
    DWORD At(UINT x, UINT y) const { return m_texels[static_cast<size_t>(y % m_height) * m_width + x % m_width]; }

    // The four texels around the texture coordinate, averaged as bilinear
    // filtering does at a texel corner; the coordinates used here are corners.
    Colour AtCorner(float u, float v) const
    {
        // Adding a half rounds to the nearest corner: 0.5 on a width of 256 gives 128, so the
        // texels averaged are columns 127 and 128.
        const UINT x = static_cast<UINT>(u * m_width + 0.5f);
        const UINT y = static_cast<UINT>(v * m_height + 0.5f);
        Colour sum;
        for (UINT dy = 0; dy < 2; ++dy)
            for (UINT dx = 0; dx < 2; ++dx)
            {
                // The width is added before 1 is taken off so that x = 0 does not go below zero in
                // unsigned arithmetic; At then wraps it to the last column.
                const Colour c = Colour::Of(At(x + m_width - 1 + dx, y + m_height - 1 + dy));
                sum.a += c.a;
                sum.r += c.r;
                sum.g += c.g;
                sum.b += c.b;
            }
        return {sum.a / 4, sum.r / 4, sum.g / 4, sum.b / 4};
    }

    // The first texel corner whose four alphas all pass the test, as a
    // texture coordinate; false when there is none.
    template <class Test>
    bool FindCorner(Test test, float& u, float& v) const
    {
        // Starts at 1 so that all four texels around the corner lie inside the image without
        // wrapping. A texture one texel wide or high therefore has no corner to offer.
        for (UINT y = 1; y < m_height; ++y)
            for (UINT x = 1; x < m_width; ++x)
                if (test(At(x - 1, y - 1) >> 24) && test(At(x, y - 1) >> 24) && test(At(x - 1, y) >> 24) &&
                    test(At(x, y) >> 24))
                {
                    // The inverse of the rounding in AtCorner: x = 3 on a width of 8 gives 0.375,
                    // which leads back to 3. When nothing is found, u and v keep their old values.
                    u = static_cast<float>(x) / m_width;
                    v = static_cast<float>(y) / m_height;
                    return true;
                }
        return false;
    }

private:
    UINT m_width = 0;
    UINT m_height = 0;
    std::vector<DWORD> m_texels;
};

// The field order must match kScreenFvf, since the device reads these vertices as raw memory with
// this struct's size as the stride.
struct ScreenVertex
{
    float x, y, z, rhw;
    DWORD colour;
    float u0, v0, u1, v1;
};
// XYZRHW marks positions that are already in screen space, so the device neither transforms nor
// lights them.
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

class ShippedPackTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    void SetUp() override
    {
        CManagedRealDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_effectManager.emplace(Storage::CMainStorage::Instance());
        const std::vector<uint8_t> bytes = ReadStoredFile("Clock.SSS");
        ASSERT_FALSE(bytes.empty()) << "the clock's pack is not among the test's resources";
        google::protobuf::io::CodedInputStream stream(bytes.data(), static_cast<int>(bytes.size()));
        // Protobuf stops reading at the stream's byte limit, so it is set before parsing, to
        // 671,088,640 bytes, to let a large pack through.
        stream.SetTotalBytesLimit(0x28000000);
        ASSERT_TRUE(m_pack.ParseFromCodedStream(&stream));
        // The map holds pointers into m_pack, so the pack must stay unchanged while materials use
        // it. If two images share a name, the later one wins.
        for (const ScenePack::TextureImage& image : m_pack.textureimage())
            m_images[image.name()] = &image;
        m_scene = std::make_unique<CSceneTextures>(Device());
    }
    void TearDown() override
    {
        // Materials were given the scene's pointer, so they go first, then the scene, then the
        // effect manager, and the device last. Left to the members' own destruction, the manager,
        // declared last, would go first.
        m_materials.clear();
        m_scene.reset();
        m_effectManager.reset();
        ForgetTextureFormatSupport();
        CManagedRealDeviceTest::TearDown();
    }

    // Builds and updates every material of the pack; what the log got meanwhile.
    std::string BuildAll()
    {
        // The capture starts before the first material is made, so messages from constructors and
        // from Update both end up in the returned text.
        const TestSupport::LogCapture log;
        for (const ScenePack::Material& pack : m_pack.material())
        {
            m_materials.push_back(std::make_unique<Material>(pack, m_images, m_scene.get()));
            m_materials.back()->Update();
        }
        return log.Text();
    }

    // Draws the material on the whole back buffer with every coordinate set at
    // (u, v), over the background, and reads the centre pixel back.
    Colour Draw(Material& material, float u, float v)
    {
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        EXPECT_EQ(Device()->BeginScene(), D3D_OK);
        const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
        // With the same coordinates at all four corners, every pixel samples one point. The
        // gradient is zero, so sampling stays on level 0, the level TexelCopy reads.
        const ScreenVertex quad[] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, u, v, u, v},
                                     {w, 0, 0.5f, 1, 0xFFFFFFFF, u, v, u, v},
                                     {0, h, 0.5f, 1, 0xFFFFFFFF, u, v, u, v},
                                     {w, h, 0.5f, 1, 0xFFFFFFFF, u, v, u, v}};
        const int passes = material.GetPassCount();
        for (int pass = 0; pass < passes; ++pass)
        {
            // Push and pop enclose a single pass, so its states do not carry over to the next one.
            // The object states go in first, and whatever BeginPass sets comes on top of them.
            Manager().PushStates();
            ApplyObjectStates(material.GetName());
            Device()->SetFVF(kScreenFvf);
            // Cleared before BeginPass, so a pass that sets no shader runs on the fixed pipeline
            // and not on a shader left from an earlier draw.
            Device()->SetVertexShader(nullptr);
            Device()->SetPixelShader(nullptr);
            EXPECT_EQ(material.BeginPass(Device(), pass), S_OK);
            Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
            Manager().PopStates();
        }
        Device()->EndScene();
        const TestSupport::Pixels pixels = ReadBackBuffer();
        return Colour::Of(pixels.At(kWidth / 2, kHeight / 2));
    }

    // What the clock gives these nodes when it draws them: transparent parts
    // blend by alpha, glows add, shadows multiply what lies behind them twice
    // over and write no depth.
    void ApplyObjectStates(const std::string& name)
    {
        // Looks only among the materials made by BuildAll. The local material in the mix test is
        // not there, so it gets no alpha states.
        const Material* material = Find(name);
        if (material && material->HasAlphaMap())
        {
            Manager().SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            Manager().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            Manager().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            Manager().SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        }
        // Changes the destination factor alone and relies on the alpha branch above for the rest,
        // giving source * alpha + background.
        if (IsGlow(name))
            Manager().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        if (IsShadow(name))
        {
            Manager().SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            Manager().SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            // Source times destination plus destination times source is twice their product: a
            // source of 128 over 64 gives about 64, so mid grey leaves the background nearly as it
            // was. Set last, these factors replace those from the alpha branch.
            Manager().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
            Manager().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
            Manager().SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        }
    }

    // rfind with position 0 can match only at the start, so this is a prefix test; plain Cifra is
    // not a glow.
    static bool IsGlow(const std::string& name) { return name.rfind("Cifra_glow", 0) == 0; }
    static bool IsShadow(const std::string& name)
    {
        // regex_match must cover the whole name, hence the wildcards on both sides. Wheel_center02
        // is listed in full because its name does not contain the word.
        static const std::regex shadows("(.*[sS]had.*)|(Wheel_center02)");
        return std::regex_match(name, shadows);
    }

    Material* Find(const std::string& name) const
    {
        for (const auto& material : m_materials)
            if (material->GetName() == name)
                return material.get();
        return nullptr;
    }

    ScenePack::Scene m_pack;
    TextureImageMap m_images;
    std::unique_ptr<CSceneTextures> m_scene;
    std::vector<std::unique_ptr<Material>> m_materials;

private:
    std::optional<TestSupport::CScopedEffectManager> m_effectManager;
};

// Alpha is not compared, so the 255 that expected colours carry there has no effect.
void ExpectColour(const Colour& actual, const Colour& expected, int tolerance = 3)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

TEST_F(ShippedPackTest, EveryMaterialFindsItsEffectWithoutAnError)
{
    const std::string log = BuildAll();
    ASSERT_EQ(static_cast<int>(m_materials.size()), m_pack.material_size());
    EXPECT_THAT(log, Not(HasSubstr("Can't find")));
    EXPECT_THAT(log, Not(HasSubstr("FAILED")));
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_THAT(log, Not(HasSubstr("rror")));
    for (const auto& material : m_materials)
    {
        SCOPED_TRACE(material->GetName());
        EXPECT_TRUE(material->IsReady());
        EXPECT_GT(material->GetPassCount(), 0);
    }
}

TEST_F(ShippedPackTest, EachMaterialDrawsTheColourItsEffectPromises)
{
    BuildAll();
    const Colour background = Colour::Of(kBackground);
    // A texel corner near the middle: bilinear filtering averages four texels.
    const float u = 0.5f, v = 0.5f;
    for (const auto& material : m_materials)
    {
        SCOPED_TRACE(material->GetName() + " with " + material->GetEffectBinding().GetName());
        MaterialEffect& binding = material->GetEffectBinding();
        const std::string effect = binding.GetName();
        const Colour drawn = Draw(*material, u, v);
        // Plain white is expected here whatever the background, so no map is read for this effect.
        if (effect == "Basic")
        {
            ExpectColour(drawn, Colour::Of(0xFFFFFFFF));
            continue;
        }
        const TexelCopy diffuse(Device(), binding.GetDiffuseMap().GetFirstFrame());
        ASSERT_TRUE(diffuse.Valid());
        Colour source = diffuse.AtCorner(u, v);
        if (effect == "BasicDiffuseLight")
        {
            const TexelCopy light(Device(), binding.GetLightMap().GetFirstFrame());
            ASSERT_TRUE(light.Valid());
            source = source.Times(light.AtCorner(u, v));
        }
        else if (effect == "BasicDiffuseAlpha")
        {
            const TexelCopy alpha(Device(), binding.GetAlphaMap().GetFirstFrame());
            ASSERT_TRUE(alpha.Valid());
            // The alpha map's alpha takes the place of the diffuse map's own, while the colour
            // channels stay those of the diffuse map.
            source.a = alpha.AtCorner(u, v).a;
        }
        else
        {
            // An effect without a formula here stops the test instead of being compared with the
            // wrong colour.
            ASSERT_EQ(effect, "BasicDiffuse");
        }

        // The cases mirror the blend factors from ApplyObjectStates. Shadows come first because
        // their factors ignore source alpha, and an alpha below the reference leaves the
        // background. For a red of 200 with alpha 128 over 32, a glow gives 32 + 100 = 132 and a
        // plain blend gives 116.
        Colour expected = source;
        if (IsShadow(material->GetName()))
            expected = {255, std::min(255, 2 * source.r * background.r / 255),
                        std::min(255, 2 * source.g * background.g / 255),
                        std::min(255, 2 * source.b * background.b / 255)};
        else if (effect == "BasicDiffuseAlpha" && source.a < static_cast<int>(material->GetAlphaRef()))
            expected = background;
        else if (IsGlow(material->GetName()))
            expected = {255, std::min(255, background.r + source.r * source.a / 255),
                        std::min(255, background.g + source.g * source.a / 255),
                        std::min(255, background.b + source.b * source.a / 255)};
        else if (effect == "BasicDiffuseAlpha")
            expected = {255, (source.r * source.a + background.r * (255 - source.a)) / 255,
                        (source.g * source.a + background.g * (255 - source.a)) / 255,
                        (source.b * source.a + background.b * (255 - source.a)) / 255};
        // One step wider than the default, as the texel average and the blend formulas both round
        // down.
        ExpectColour(drawn, expected, 4);
    }
}
// Shipped effects no pack material uses yet: the colour mix and per-light lighting.
TEST_F(ShippedPackTest, TheMixEffectsScriptChoosesTheOperation)
{
    const ScenePack::Material* wall = nullptr;
    for (const ScenePack::Material& pack : m_pack.material())
        if (pack.name() == "Wheel02")
            wall = &pack;
    ASSERT_NE(wall, nullptr);
    const Colour white = Colour::Of(0xFFFFFFFF);
    for (const char* mode : {"MULTIPLY", "ADD"})
    {
        SCOPED_TRACE(mode);
        // Works on a copy, so the fixture's pack keeps its own metadata for the second mode.
        ScenePack::Material pack = *wall;
        // Replaces the metadata as a whole; for ADD the text reads {"diffuseMixMode": "ADD"}.
        pack.set_metadata(std::string(R"({"diffuseMixMode": ")") + mode + "\"}");
        const TestSupport::LogCapture log;
        Material material(pack, m_images, m_scene.get());
        ASSERT_EQ(material.GetPassCount(), 1);
        EXPECT_EQ(material.GetEffectBinding().GetName(), "MatDiffMixDiffuse");
        EXPECT_THAT(log.Text(), Not(HasSubstr("rror")));
        const TexelCopy diffuse(Device(), material.GetEffectBinding().GetDiffuseMap().GetFirstFrame());
        // White plus any texel saturates at white, and white times a texel is that texel, so the
        // two modes give different colours unless the texel is white itself.
        ExpectColour(Draw(material, 0.5f, 0.5f), std::string(mode) == "ADD" ? white : diffuse.AtCorner(0.5f, 0.5f));
    }
}

TEST_F(ShippedPackTest, ThePerLightEffectDrawsAnAmbientPassAndOnePerLight)
{
    const TestSupport::LogCapture log;
    BuildAll();
    Material* wheel = Find("Wheel02");
    ASSERT_NE(wheel, nullptr);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Range = 100.0f;
    light.Attenuation0 = 1.0f;
    // The light is set and switched on before the effect is chosen, so the pass count below
    // includes it: one ambient pass and one for this light.
    Manager().SetLight(0, &light);
    Manager().LightEnable(0, TRUE);
    wheel->SetEffectPattern("PerLight.*");
    EXPECT_EQ(wheel->GetPassCount(), 2);
    EXPECT_TRUE(wheel->IsAdvancedLighting());
    EXPECT_EQ(wheel->GetEffectBinding().GetAmbientEffectName(), "BasicDiffuse");
    EXPECT_EQ(wheel->GetTechnique()->GetName(), "OmniPass") << "its shader was made on this device";
    EXPECT_THAT(log.Text(), Not(HasSubstr("rror")));
    // Reached even when a check fails, since the checks after switching the light on are all
    // EXPECT and do not return.
    Manager().LightEnable(0, FALSE);
}

TEST_F(ShippedPackTest, NumeralsAreAlphaTestedAndGlowsAddUp)
{
    BuildAll();
    const Colour background = Colour::Of(kBackground);
    for (const char* name : {"Cifra", "Cifra_glow05"})
    {
        SCOPED_TRACE(name);
        Material* material = Find(name);
        ASSERT_NE(material, nullptr);
        ASSERT_EQ(material->GetEffectBinding().GetName(), "BasicDiffuseAlpha");
        MaterialEffect& binding = material->GetEffectBinding();
        const TexelCopy alpha(Device(), binding.GetAlphaMap().GetFirstFrame());
        const TexelCopy diffuse(Device(), binding.GetDiffuseMap().GetFirstFrame());
        ASSERT_TRUE(alpha.Valid() && diffuse.Valid());

        float u = 0, v = 0;
        // Four zero alphas average to exactly 0, so the material adds nothing, whether it is alpha
        // tested, blended or added, and the tolerance can be as small as 1.
        ASSERT_TRUE(alpha.FindCorner([](DWORD a) { return a == 0; }, u, v));
        ExpectColour(Draw(*material, u, v), background, 1);

        ASSERT_TRUE(alpha.FindCorner([](DWORD a) { return a >= 200; }, u, v));
        const Colour source = diffuse.AtCorner(u, v);
        const int a = alpha.AtCorner(u, v).a;
        const Colour drawn = Draw(*material, u, v);
        // The numeral's formula weakens the background by 255 - a and the glow's does not. With a
        // = 200 and a source of 100 over 32, the glow gives 110 and the numeral 85.
        if (IsGlow(name))
            ExpectColour(drawn, {255, std::min(255, background.r + source.r * a / 255),
                                 std::min(255, background.g + source.g * a / 255),
                                 std::min(255, background.b + source.b * a / 255)}, 4);
        else
            ExpectColour(drawn, {255, (source.r * a + background.r * (255 - a)) / 255,
                                 (source.g * a + background.g * (255 - a)) / 255,
                                 (source.b * a + background.b * (255 - a)) / 255}, 4);

        // The clock dims a glow through the alpha of its diffuse map.
        binding.GetDiffuseMap().SetAlpha(0);
        // The same corner showed colour a moment ago, so getting the background back is due to the
        // map's alpha alone.
        ExpectColour(Draw(*material, u, v), background, 1);
        binding.GetDiffuseMap().SetAlpha(255);
    }
}
}  // namespace
