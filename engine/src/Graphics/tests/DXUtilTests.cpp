// Index of this file:
//   Fixture
//   DrawQuad
//   DrwaRect
//   DrawTunedQuad
//   Fog
//   Gamma
//   Application clock
//   Registry and strings
//   Loading through the main storage
//   On a real device
#include "Graphics/DXUtil.h"

#include "FakeGraphicsDevice.h"
#include "Graphics/D3DUtil.h"
#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Devices/ManagedRealDevice.h"
#include "Storage/Storage.h"
#include "TestPaths.h"
#include "Utils/TuningControl/TuningControl.h"
#include "System/ScratchRegistryKey.h"
#include "StateManagerAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <cstring>
#include <map>

using testing::ElementsAre;
using testing::ElementsAreArray;

// ---- Fixture -------------------------------------------------------------------------

namespace DXUtil
{
// Compares raw bytes, so floats must match bit for bit and 0.0f differs from -0.0f. The struct has
// seven 4-byte members and no padding that could hold stray bytes. It sits in the DXUtil namespace
// so that the gmock matchers find it by argument-dependent lookup.
bool operator==(const ScreenQuadVertex& a, const ScreenQuadVertex& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest finds this by argument-dependent lookup and prints readable vertices instead of a
// byte dump. The stream goes back to decimal after the colour, or later integers in the same
// message would come out in hex.
void PrintTo(const ScreenQuadVertex& v, std::ostream* out)
{
    *out << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.rhw << ", " << std::hex << v.diffuse << std::dec << ", "
         << v.u << ", " << v.v << ")";
}
}  // namespace DXUtil

namespace
{
// The fake device under the process-wide state manager, with a small texture.
class DXUtilDeviceTest : public testing::Test
{
protected:
    // The manager gets the device before a test body runs, since the drawing helpers set their
    // states through it. A failed ASSERT here makes GoogleTest skip the test body, so tests may
    // rely on m_texture being set.
    void SetUp() override
    {
        m_fake = FakeGraphicsDevice::Make(640, 480);
        Manager().SetDevice(m_fake.device.Get());
        ASSERT_EQ(m_fake.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_texture, nullptr),
                  D3D_OK);
    }
    // The state manager outlives the test, so it has to let go of the device before m_fake is
    // destroyed. The texture is released first, while its device still exists.
    void TearDown() override
    {
        m_texture.Reset();
        Manager().SetDevice(nullptr);
    }

    IDirect3DDevice9* Device() const { return m_fake.device.Get(); }
    TestSupport::CTestDevice& Test() const { return *m_fake.Test(); }

    FakeGraphicsDevice m_fake;
    Microsoft::WRL::ComPtr<IDirect3DTexture9> m_texture;
};

// ---- DrawQuad ------------------------------------------------------------------------

using DrawQuadTest = DXUtilDeviceTest;

TEST_F(DrawQuadTest, DrawsTwoTrianglesShiftedByHalfAPixel)
{
    // Argument 2 of DrawPrimitiveUP is a pointer to the caller's own vertices, which need not
    // exist after DrawQuad returns. The capture is therefore set up before the draw and takes six
    // vertices of 28 bytes, 168 bytes in all.
    ArgumentCapture vertices(m_fake.Log(), "DrawPrimitiveUP", 2, 6 * sizeof(DXUtil::ScreenQuadVertex));
    const std::size_t mark = Test().Mark();
    DXUtil::DrawQuad(Device(), RECT{0, 0, 640, 480}, m_texture.Get(), 200, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                     true, 0x80FF4020);

    const DXUtil::ScreenQuadVertex topLeft{-0.5f, -0.5f, 0, 1, 0x80FF4020, 0, 0};
    const DXUtil::ScreenQuadVertex topRight{639.5f, -0.5f, 0, 1, 0x80FF4020, 1, 0};
    const DXUtil::ScreenQuadVertex bottomRight{639.5f, 479.5f, 0, 1, 0x80FF4020, 1, 1};
    const DXUtil::ScreenQuadVertex bottomLeft{-0.5f, 479.5f, 0, 1, 0x80FF4020, 0, 1};
    ASSERT_EQ(vertices.Captures().size(), 1u);
    // Both triangles start at the top left corner and share the diagonal to the bottom right one,
    // so four corners are written out as six vertices.
    EXPECT_THAT(vertices.As<DXUtil::ScreenQuadVertex>(),
                ElementsAre(topLeft, topRight, bottomRight, topLeft, bottomRight, bottomLeft));

    // State calls are left out, because their number and order may change without harm. What
    // remains must come in exactly this order, with the draw last.
    const auto calls = Test().CallsSince(mark);
    std::vector<std::string> deviceCalls;
    for (const auto& call : calls)
        if (call.method != "SetRenderState" && call.method != "SetTextureStageState" &&
            call.method != "SetSamplerState")
            deviceCalls.push_back(call.method);
    EXPECT_THAT(deviceCalls,
                ElementsAre("SetTexture", "SetFVF", "SetVertexShader", "SetPixelShader", "DrawPrimitiveUP"));
    // 0x144 is D3DFVF_XYZRHW (0x004) with D3DFVF_DIFFUSE (0x040) and D3DFVF_TEX1 (0x100). That is
    // four floats, a colour and two texture coordinates: 16 + 4 + 8 = 28 bytes, the stride checked
    // below.
    EXPECT_EQ(Test().Calls("SetFVF").back().U(0), 0x144u);
    const auto draw = Test().Calls("DrawPrimitiveUP").back();
    EXPECT_EQ(draw.U(0), static_cast<unsigned>(D3DPT_TRIANGLELIST));
    EXPECT_EQ(draw.U(1), 2u);
    EXPECT_EQ(draw.U(3), 28u);
    EXPECT_EQ(Test().Calls("SetTexture").back().P(1), m_texture.Get());
}

TEST_F(DrawQuadTest, DrawsNothingWithoutADevice)
{
    // The manager still holds a working device here. An empty call list therefore also shows that
    // no state was set through the manager before the null check.
    const std::size_t mark = Test().Mark();
    DXUtil::DrawQuad(nullptr, RECT{0, 0, 8, 8}, m_texture.Get(), 255, D3DBLEND_ONE, D3DBLEND_ZERO, false, 0);
    EXPECT_TRUE(Test().CallsSince(mark).empty());
}

// The device's states at the moment of the draw, and afterwards.
struct QuadStates
{
    // Keyed by readable names, so a failed comparison says which state differs.
    // BlendCase::expected uses the same keys, and a misspelt one would read as 0 instead of
    // failing to compile.
    std::map<std::string, DWORD> values;

    // Asks the fake device itself rather than the state manager, so the snapshot shows what really
    // reached the device and not what the manager remembers.
    static QuadStates Read(TestSupport::CFakeDevice& fake)
    {
        QuadStates states;
        auto render = [&](const char* name, D3DRENDERSTATETYPE state) {
            DWORD value = 0;
            fake.GetRenderState(state, &value);
            states.values[name] = value;
        };
        auto stage = [&](const char* name, DWORD unit, D3DTEXTURESTAGESTATETYPE type) {
            DWORD value = 0;
            fake.GetTextureStageState(unit, type, &value);
            states.values[name] = value;
        };
        render("ZWRITEENABLE", D3DRS_ZWRITEENABLE);
        render("ZENABLE", D3DRS_ZENABLE);
        render("FOGENABLE", D3DRS_FOGENABLE);
        render("ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE);
        render("SRCBLEND", D3DRS_SRCBLEND);
        render("DESTBLEND", D3DRS_DESTBLEND);
        render("TEXTUREFACTOR", D3DRS_TEXTUREFACTOR);
        render("DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE);
        stage("0.COLOROP", 0, D3DTSS_COLOROP);
        stage("0.COLORARG1", 0, D3DTSS_COLORARG1);
        stage("0.ALPHAOP", 0, D3DTSS_ALPHAOP);
        stage("0.ALPHAARG2", 0, D3DTSS_ALPHAARG2);
        stage("1.COLOROP", 1, D3DTSS_COLOROP);
        stage("1.COLORARG2", 1, D3DTSS_COLORARG2);
        stage("1.ALPHAOP", 1, D3DTSS_ALPHAOP);
        stage("2.COLOROP", 2, D3DTSS_COLOROP);
        DWORD address = 0;
        fake.GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
        states.values["ADDRESSU"] = address;
        return states;
    }
};

struct BlendCase
{
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits or underscores.
    const char* name;
    D3DBLEND source;
    D3DBLEND destination;
    DWORD alpha;
    // Holds just the states that matter to this blend; a state left out of the map is not checked
    // during the draw.
    std::map<std::string, DWORD> expected;
};

class DrawQuadBlendTest : public DXUtilDeviceTest, public testing::WithParamInterface<BlendCase>
{
};

// Takes three snapshots: before the call, in the middle of the draw, and after it. The middle one
// is checked against the case's expected values, and the last must equal the first.
TEST_P(DrawQuadBlendTest, SetsItsStagesForTheDrawAndPutsEveryStateBack)
{
    const BlendCase& c = GetParam();
    const QuadStates before = QuadStates::Read(*m_fake.Fake());
    const DWORD managerBlend = Manager().GetRenderState(D3DRS_SRCBLEND);
    QuadStates during;
    // The fault rule serves as a hook. It sees the method name of a call, takes the snapshot when
    // the draw arrives, and returns nullopt so that no call is made to fail.
    m_fake.Log().AddFaultRule([&](const std::string&, const std::string& method) -> std::optional<HRESULT> {
        if (method == "DrawPrimitiveUP")
            during = QuadStates::Read(*m_fake.Fake());
        return std::nullopt;
    });
    DXUtil::DrawQuad(Device(), RECT{10, 10, 20, 20}, m_texture.Get(), c.alpha, c.source, c.destination, true,
                     0xFFFFFFFF);

    // If the draw never happened, the map is empty and operator[] gives 0, so the nonzero
    // expectations still fail.
    for (const auto& [name, value] : c.expected)
        EXPECT_EQ(during.values[name], value) << name;
    EXPECT_EQ(during.values["ZENABLE"], 0u);
    EXPECT_EQ(during.values["ADDRESSU"], static_cast<DWORD>(D3DTADDRESS_CLAMP));
    // The device and the manager must both be back at their old values, and level 0 shows that
    // each push had its pop. Checking the device alone would miss a manager that remembers a wrong
    // blend.
    EXPECT_EQ(QuadStates::Read(*m_fake.Fake()).values, before.values);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_SRCBLEND), managerBlend);
    EXPECT_EQ(Manager().GetStateLevel(), 0u);
}

// The alpha goes into the top byte of the texture factor: 128 gives 0x80000000 and 0x40 gives
// 0x407F7F7F. The second blend computes source * target + target * source, twice the product, so a
// source of 0x7F (about one half) leaves the target nearly unchanged. Stage 1 therefore mixes the
// colour towards that grey as alpha falls, where the plain alpha blend needs no second stage.
INSTANTIATE_TEST_SUITE_P(
    Blends, DrawQuadBlendTest,
    testing::Values(BlendCase{"AlphaBlend",
                              D3DBLEND_SRCALPHA,
                              D3DBLEND_INVSRCALPHA,
                              128,
                              {{"TEXTUREFACTOR", 0x80000000u},
                               {"SRCBLEND", D3DBLEND_SRCALPHA},
                               {"DESTBLEND", D3DBLEND_INVSRCALPHA},
                               {"ALPHABLENDENABLE", TRUE},
                               {"0.COLOROP", D3DTOP_SELECTARG1},
                               {"0.ALPHAOP", D3DTOP_MODULATE},
                               {"0.ALPHAARG2", D3DTA_TFACTOR},
                               {"1.COLOROP", D3DTOP_DISABLE},
                               {"1.ALPHAOP", D3DTOP_DISABLE}}},
                    BlendCase{"ModulateTwice",
                              D3DBLEND_DESTCOLOR,
                              D3DBLEND_SRCCOLOR,
                              0x40,
                              {{"TEXTUREFACTOR", 0x407F7F7Fu},
                               {"0.COLOROP", D3DTOP_MODULATE},
                               {"0.ALPHAARG2", D3DTA_TFACTOR},
                               {"1.COLOROP", D3DTOP_BLENDCURRENTALPHA},
                               {"1.COLORARG2", D3DTA_TFACTOR},
                               {"2.COLOROP", D3DTOP_DISABLE},
                               {"DIFFUSEMATERIALSOURCE", D3DMCS_COLOR1}}}),
    [](const testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

// ---- DrwaRect -----------------------------------------------------------------------------

class DrwaRectTest : public DXUtilDeviceTest
{
protected:
    void SetUp() override
    {
        // Fresh pools on this device: the rectangle's buffers then join them.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        DXUtilDeviceTest::SetUp();
    }
    // The pools go while their device is still under the manager, in the reverse order of SetUp.
    // The next test then finds no pool that was filled from this test's device.
    void TearDown() override
    {
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        DXUtilDeviceTest::TearDown();
    }

    // Direct3D's common resource interface has no Lock, so the flag picks the cast and must match
    // the real kind of buffer. The offset is in bytes, the count in elements. If the lock fails,
    // the test is marked as failed and the caller gets count zeroed values, so indexing the result
    // stays valid.
    template <class T>
    std::vector<T> ReadBound(IDirect3DResource9* buffer, UINT offset, std::size_t count, bool vertex)
    {
        std::vector<T> values(count);
        void* data = nullptr;
        const UINT bytes = static_cast<UINT>(count * sizeof(T));
        const HRESULT hr = vertex ? static_cast<IDirect3DVertexBuffer9*>(buffer)->Lock(offset, bytes, &data, D3DLOCK_READONLY)
                                  : static_cast<IDirect3DIndexBuffer9*>(buffer)->Lock(offset, bytes, &data, D3DLOCK_READONLY);
        EXPECT_EQ(hr, D3D_OK);
        if (SUCCEEDED(hr))
        {
            std::memcpy(values.data(), data, bytes);
            vertex ? static_cast<IDirect3DVertexBuffer9*>(buffer)->Unlock()
                   : static_cast<IDirect3DIndexBuffer9*>(buffer)->Unlock();
        }
        return values;
    }
};

TEST_F(DrwaRectTest, DrawsFourVerticesFromPooledBuffersAndLeavesItsStatesSet)
{
    DXUtil::DrwaRect(Device(), 320, 240, m_texture.Get());

    const auto draws = Test().Calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // In order: triangle list (4), base vertex 0, lowest index 0, 4 vertices, start index 0, 2
    // triangles.
    EXPECT_EQ(draws[0].Text(), "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)");
    // D3DFVF_XYZRHW (0x004) with D3DFVF_TEX1 (0x100) and no diffuse colour: six floats, which
    // gives the 24-byte stride checked below.
    EXPECT_EQ(Test().Calls("SetFVF").back().U(0), 0x104u);
    // A superset match, because stage 0 gets the real texture and other SetTexture calls are
    // allowed. Stages 1 and 2 must be emptied so that textures left there by earlier draws stay
    // unbound.
    EXPECT_THAT(Test().Texts("SetTexture"), testing::IsSupersetOf({"SetTexture(1, null)", "SetTexture(2, null)"}));

    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 0, stride = 0;
    // GetStreamSource adds a reference to the buffer it returns, hence the Release after reading.
    // GetIndices further down works the same way.
    Device()->GetStreamSource(0, &stream, &offset, &stride);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stride, 24u);
    const auto vertices = ReadBound<DXUtil::RectVertex>(stream, offset, 4, true);
    stream->Release();
    // Each row is x, y, z, rhw, u, v. The corners run top left, top right, bottom left, bottom
    // right, with the same half-pixel shift as DrawQuad: 320 becomes 319.5.
    const float expected[4][6] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                                  {319.5f, -0.5f, 0, 1, 1, 0},
                                  {-0.5f, 239.5f, 0, 1, 0, 1},
                                  {319.5f, 239.5f, 0, 1, 1, 1}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&vertices[i], expected[i], sizeof expected[i]), 0) << "vertex " << i;

    IDirect3DIndexBuffer9* indices = nullptr;
    Device()->GetIndices(&indices);
    ASSERT_NE(indices, nullptr);
    // The triangles 0-1-2 and 1-3-2 share the edge between top right and bottom left, and both run
    // clockwise on screen.
    EXPECT_THAT(ReadBound<WORD>(indices, 0, 6, false), ElementsAre(0, 1, 2, 1, 3, 2));
    indices->Release();

    // No push or pop: the states stay set.
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(Manager().GetTextureStageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    EXPECT_EQ(Manager().GetTextureStageState(2, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_DISABLE));
}

// A failed creation must not be remembered: once the fault is lifted, the same call has to make
// the buffer and draw. The counts run from the start of the test, so 0 and then 1 means exactly
// the second call drew.
TEST_F(DrwaRectTest, ABufferThatCannotBeMadeSkipsTheDrawAndIsTriedAgain)
{
    Test().FailAlways("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    DXUtil::DrwaRect(Device(), 16, 16, m_texture.Get());
    EXPECT_EQ(Test().Count("DrawIndexedPrimitive"), 0u);
    Test().StopFailing("CreateVertexBuffer");
    DXUtil::DrwaRect(Device(), 16, 16, m_texture.Get());
    EXPECT_EQ(Test().Count("DrawIndexedPrimitive"), 1u);

    const std::size_t mark = Test().Mark();
    DXUtil::DrwaRect(nullptr, 16, 16, m_texture.Get());
    EXPECT_TRUE(Test().CallsSince(mark).empty());
}

// ---- DrawTunedQuad ------------------------------------------------------------------------

TEST_F(DrawQuadTest, TunedQuadIsOffUntilEnabledThenUsesItsDefaults)
{
    // Starts with no values, so each one found later was registered by DrawTunedQuad. The first
    // call has to add the Enable switch even though it draws nothing, or there would be nothing to
    // turn on.
    TuningControl tuning;
    ArgumentCapture vertices(m_fake.Log(), "DrawPrimitiveUP", 2, 6 * sizeof(DXUtil::ScreenQuadVertex));
    DXUtil::DrawTunedQuad(m_texture.Get(), tuning, "Splash");
    EXPECT_TRUE(tuning.HasValue("Splash.Enable"));
    EXPECT_EQ(Test().Count("DrawPrimitiveUP"), 0u);

    *tuning.GetValuePtr("Splash.Enable") = 1.0f;
    // The prefix now ends in a dot, while the first call had none. Both must lead to the same
    // "Splash.Enable"; otherwise the switch set above would have no effect here.
    DXUtil::DrawTunedQuad(m_texture.Get(), tuning, "Splash.");
    ASSERT_EQ(vertices.Captures().size(), 1u);
    const auto drawn = vertices.As<DXUtil::ScreenQuadVertex>();
    // The defaults can be read back from the corners: after undoing the half-pixel shift, the quad
    // starts at (200, 10). Vertex 2 is the bottom right corner, so the size is 499.5 - 199.5 = 300
    // by 309.5 - 9.5 = 300.
    EXPECT_EQ(drawn[0].x, 199.5f);
    EXPECT_EQ(drawn[0].y, 9.5f);
    EXPECT_EQ(drawn[2].x, 499.5f);
    EXPECT_EQ(drawn[2].y, 309.5f);
    EXPECT_EQ(drawn[0].diffuse, 0xFFFFFFFFu);
    for (const char* name : {"Splash.X", "Splash.Y", "Splash.Width", "Splash.Height", "Splash.Alpha"})
        EXPECT_TRUE(tuning.HasValue(name)) << name;
}

// ---- Fog ------------------------------------------------------------------------------------

TEST_F(DrawQuadTest, FogSetsRangeOrDensityByMode)
{
    // One record is used for all three calls and carries a range and a density at once; the mode
    // decides which of them is applied.
    DXUtil::FogRecord fog;
    fog.colour = 0xFF102030;
    fog.mode = D3DFOG_LINEAR;
    fog.start = 5.0f;
    fog.end = 50.0f;
    fog.density = 0.25f;
    DXUtil::ApplyTableFog(fog);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGCOLOR), 0xFF102030u);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_LINEAR));
    // Render states are DWORDs, so Direct3D takes fog distances and density as the bit pattern of
    // the float. A plain conversion would store 5 instead of the bits of 5.0f.
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGSTART), FloatBits(5.0f));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGEND), FloatBits(50.0f));

    // Exponential fog has no start or end and needs the density instead. Range-based fog is worked
    // out per vertex in Direct3D 9, so it is tested with the vertex variant.
    fog.mode = D3DFOG_EXP;
    fog.rangeFog = true;
    DXUtil::ApplyVertexFog(fog);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_EXP));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGDENSITY), FloatBits(0.25f));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_RANGEFOGENABLE), static_cast<DWORD>(TRUE));

    // Fog was on until here, so this shows that D3DFOG_NONE actively turns it off rather than
    // leaving the states alone.
    fog.mode = D3DFOG_NONE;
    DXUtil::ApplyVertexFog(fog);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
}

TEST_F(DrawQuadTest, RenderTargetDescriptionComesFromTargetZero)
{
    D3DSURFACE_DESC desc{};
    ASSERT_TRUE(DXUtil::GetRenderTargetDesc(Device(), &desc));
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    // With no render target to ask, the function must report false instead of claiming that the
    // description is valid.
    Test().Fail("GetRenderTarget", D3DERR_NOTFOUND);
    EXPECT_FALSE(DXUtil::GetRenderTargetDesc(Device(), &desc));
}

// ---- Gamma ------------------------------------------------------------------------------------

D3DGAMMARAMP RampOf(WORD (*entry)(int))
{
    // Gives all three channels the same curve. The entry is a plain function pointer, so the
    // lambdas passed in cannot capture anything.
    D3DGAMMARAMP ramp{};
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry(i);
    return ramp;
}

// A ramp derived from the one currently set would drift further with each call. Apply therefore
// has to keep the first ramp it reads from the device and derive every later one from that.
TEST_F(DrawQuadTest, GammaRampsAlwaysStartFromTheRampSavedFirst)
{
    // i * 257 spreads 0..255 evenly over the full 16-bit range, since 255 * 257 = 65535. It is set
    // on the fake before the first Apply, so this is the ramp that gets saved.
    const D3DGAMMARAMP identity = RampOf([](int i) { return static_cast<WORD>(i * 257); });
    m_fake.Fake()->SetGammaRamp(0, 0, &identity);
    DXUtil::CGammaRamp gamma;

    gamma.Apply(Device(), &DXUtil::GammaScale, 1.0);
    D3DGAMMARAMP set{};
    m_fake.Fake()->GetGammaRamp(0, &set);
    EXPECT_EQ(std::memcmp(&set, &identity, sizeof set), 0);

    // The second round gives the proof. Entry 2 is saved as 514 and halves to 257 both times;
    // working from the current ramp would give 128 in round two. Entry 255 is 65535 * 0.5 =
    // 32767.5, cut to 32767.
    for (int round = 0; round < 2; ++round)
    {
        gamma.Apply(Device(), &DXUtil::GammaScale, 0.5);
        m_fake.Fake()->GetGammaRamp(0, &set);
        EXPECT_EQ(set.red[0], 0);
        EXPECT_EQ(set.green[1], 257);  // entries 0 and 1 keep the saved values
        EXPECT_EQ(set.red[2], 257);
        EXPECT_EQ(set.blue[255], 32767);
    }
    EXPECT_EQ(Test().Calls("SetGammaRamp").back().U(1), static_cast<unsigned>(D3DSGR_NO_CALIBRATION));
}

TEST(GammaRampTest, EightBitRampsAreWidenedSixteenBitRampsKept)
{
    // Entries of 0..255 mark a ramp that uses just the low byte. They are shifted up by eight
    // bits, so 1 becomes 0x100 and 255 becomes 0xFF00.
    const D3DGAMMARAMP eightBit = RampOf([](int i) { return static_cast<WORD>(i); });
    const D3DGAMMARAMP widened = DXUtil::CGammaRamp::Widen(eightBit);
    EXPECT_EQ(widened.red[1], 0x100);
    EXPECT_EQ(widened.blue[255], 0xFF00);

    // A calibrated 16-bit ramp would lose its high byte to the shift.
    const D3DGAMMARAMP curve = RampOf([](int i) { return static_cast<WORD>(65535.0 * std::pow(i / 255.0, 0.8)); });
    const D3DGAMMARAMP kept = DXUtil::CGammaRamp::Widen(curve);
    EXPECT_EQ(std::memcmp(&kept, &curve, sizeof kept), 0);
}

TEST(GammaRampTest, DerivedEntriesStayWithinSixteenBits)
{
    const D3DGAMMARAMP identity = RampOf([](int i) { return static_cast<WORD>(i * 257); });
    const D3DGAMMARAMP brighter = DXUtil::CGammaRamp::Derive(identity, &DXUtil::GammaScale, 2.0);
    // Entry 100 is 25700 and doubles to 51400, which still fits. Entry 200 is 51400 and would
    // double to 102800; it must stop at 65535, because a plain cast to WORD would wrap it to
    // 37264, darker than entry 100.
    EXPECT_EQ(brighter.red[100], 51400);
    EXPECT_EQ(brighter.red[200], 65535);
}

TEST(GammaFunctionTest, PowerAndScale)
{
    // The entry is scaled to 0..1 and raised to 1 / power. 16384 is about a quarter of the range,
    // its square root about a half, which gives 32767.
    EXPECT_EQ(DXUtil::GammaPower(16384, 2.0), 32767);
    // A power of 1.0 should change nothing, but going through floating point and cutting the
    // fraction can lose one step, hence the tolerance.
    for (WORD entry : {WORD(0), WORD(2), WORD(1000), WORD(32768), WORD(65535)})
        EXPECT_NEAR(DXUtil::GammaPower(entry, 1.0), entry, 1) << entry;
    // 1001 * 0.5 = 500.5, and the fraction is dropped rather than rounded.
    EXPECT_EQ(DXUtil::GammaScale(1001, 0.5), 500);
    EXPECT_EQ(DXUtil::GammaScale(65535, 1.0), 65535);
}

// ---- Application clock -------------------------------------------------------------------------

class ApplicationClockTest : public testing::Test
{
protected:
    // Builds a clock on a fake counter with 1000 counts per second, so adding 3000 to m_counts
    // lets three seconds pass. The clock reads m_counts through this fixture and must not outlive
    // it. The last function is the fallback time source, which a working counter makes
    // unnecessary.
    DXUtil::CApplicationClock CounterClock()
    {
        return DXUtil::CApplicationClock(
            [](std::int64_t& frequency) {
                frequency = 1000;
                return true;
            },
            [this](std::int64_t& count) {
                count = m_counts;
                return true;
            },
            [] { return 0.0; });
    }

    // Not zero, so that a clock returning the raw count instead of the time since its start would
    // be noticed.
    std::int64_t m_counts = 123456;
};

// Runs for 3 s, stands still for 5 s, then runs for 1 more: the application time must read 3, 3
// and finally 4. If the stopped span counted, the last value would be 9.
TEST_F(ApplicationClockTest, StoppedSpansAreLeftOut)
{
    DXUtil::CApplicationClock clock = CounterClock();
    EXPECT_EQ(clock.Command(DXUtil::TIMER_START), 0.0f);
    EXPECT_EQ(clock.Command(DXUtil::TIMER_GETAPPTIME), 0.0f);
    m_counts += 3000;
    EXPECT_FLOAT_EQ(clock.Command(DXUtil::TIMER_GETAPPTIME), 3.0f);
    EXPECT_EQ(clock.Command(DXUtil::TIMER_STOP), 0.0f);
    m_counts += 5000;
    EXPECT_FLOAT_EQ(clock.Command(DXUtil::TIMER_GETAPPTIME), 3.0f);
    clock.Command(DXUtil::TIMER_STOP);  // a second stop keeps the first stop time
    clock.Command(DXUtil::TIMER_START);
    EXPECT_FLOAT_EQ(clock.Command(DXUtil::TIMER_GETAPPTIME), 3.0f);
    m_counts += 1000;
    EXPECT_FLOAT_EQ(clock.Command(DXUtil::TIMER_GETAPPTIME), 4.0f);
}

// Starting a running clock must not set it back: the answer stays at 2 s, where a restart would
// give 0.
TEST_F(ApplicationClockTest, AStartWhileRunningDoesNotMoveTheTime)
{
    DXUtil::CApplicationClock clock = CounterClock();
    clock.Command(DXUtil::TIMER_START);
    m_counts += 2000;
    clock.Command(DXUtil::TIMER_START);
    EXPECT_FLOAT_EQ(clock.Command(DXUtil::TIMER_GETAPPTIME), 2.0f);
}

TEST_F(ApplicationClockTest, UnknownCommandsAnswerMinusOne)
{
    DXUtil::CApplicationClock clock = CounterClock();
    for (int command : {0, 3, 4, 6, -1})
        EXPECT_EQ(clock.Command(command), -1.0f) << command;
}

TEST(ApplicationClockFallbackTest, WithoutACounterTheMillisecondClockIsUsed)
{
    double seconds = 10.0;
    int frequencyQueries = 0;
    DXUtil::CApplicationClock clock(
        [&](std::int64_t&) {
            ++frequencyQueries;
            return false;
        },
        [](std::int64_t&) {
            ADD_FAILURE() << "no counter to read";
            return false;
        },
        [&] { return seconds; });
    clock.Command(DXUtil::TIMER_START);
    seconds = 12.5;
    EXPECT_FLOAT_EQ(clock.Command(DXUtil::TIMER_GETAPPTIME), 2.5f);
    EXPECT_EQ(frequencyQueries, 1);
}

// ---- Registry and strings ------------------------------------------------------------------------

class DXUtilRegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExA(m_scratch.Hive(), m_scratch.Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &m_key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed SetUp, so the key may still be null. It is
        // closed here, before m_scratch is destroyed.
        if (m_key)
            RegCloseKey(m_key);
    }

    TestSupport::ScratchRegistryKey m_scratch;
    HKEY m_key = nullptr;
};

TEST_F(DXUtilRegistryTest, TextsRoundTripWithTheirTerminatorAndFallBackToTheDefault)
{
    ASSERT_EQ(DXUtil::WriteRegistryText(m_key, "Name", "Clock"), S_OK);
    DWORD type = 0, size = 0;
    // With a null data pointer the registry reports just the type and size. The size is 6: five
    // letters and the terminator, which REG_SZ data should include.
    RegQueryValueExA(m_key, "Name", nullptr, &type, nullptr, &size);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 6u);

    char buffer[16];
    EXPECT_EQ(DXUtil::ReadRegistryText(m_key, "Name", buffer, sizeof buffer, "none"), S_OK);
    EXPECT_STREQ(buffer, "Clock");
    // A missing value is no error: the call still returns S_OK and the buffer holds the default
    // instead.
    EXPECT_EQ(DXUtil::ReadRegistryText(m_key, "Missing", buffer, sizeof buffer, "none"), S_OK);
    EXPECT_STREQ(buffer, "none");
    // The default obeys the buffer size as well: four bytes leave room for three characters and
    // the terminator.
    char small[4];
    DXUtil::ReadRegistryText(m_key, "Missing", small, sizeof small, "a long default");
    EXPECT_STREQ(small, "a l");

    // Data stored without its terminator still reads back terminated.
    ASSERT_TRUE(m_scratch.SetRaw("Raw", REG_SZ, "abc"));
    // Filled with 'x' so that no leftover zero can end the string by chance; the terminator after
    // "abc" has to come from the reader.
    std::memset(buffer, 'x', sizeof buffer);
    DXUtil::ReadRegistryText(m_key, "Raw", buffer, sizeof buffer, "");
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(DXUtilRegistryTest, NumbersAndGuidsRoundTripOrGiveTheirDefault)
{
    ASSERT_EQ(DXUtil::WriteRegistryNumber(m_key, "Count", 4242), S_OK);
    DWORD number = 0;
    DXUtil::ReadRegistryNumber(m_key, "Count", &number, 7);
    EXPECT_EQ(number, 4242u);
    // number still holds 4242 from the read before, so 7 shows that the default is really written.
    // The GUID check below works the same way, with the earlier GUID still in read.
    DXUtil::ReadRegistryNumber(m_key, "Missing", &number, 7);
    EXPECT_EQ(number, 7u);

    const GUID written = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID fallback = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ASSERT_EQ(DXUtil::WriteRegistryGuid(m_key, "Id", written), S_OK);
    GUID read{};
    DXUtil::ReadRegistryGuid(m_key, "Id", &read, fallback);
    EXPECT_TRUE(IsEqualGUID(read, written));
    DXUtil::ReadRegistryGuid(m_key, "Missing", &read, fallback);
    EXPECT_TRUE(IsEqualGUID(read, fallback));
}

// The last argument counts characters, including the terminator: 4 leaves "hel", 6 leaves "clock"
// and 3 leaves "ha". Text that fits, such as "dial" in 8, is copied whole.
TEST(DXUtilStringTest, CopiesStopBeforeTheBufferEndsAndAreTerminated)
{
    wchar_t wide[4];
    DXUtil::AnsiToWide(wide, "hello", 4);
    EXPECT_STREQ(wide, L"hel");
    char narrow[8];
    DXUtil::WideToAnsi(narrow, L"clockwork", 6);
    EXPECT_STREQ(narrow, "clock");
    DXUtil::CopyAnsi(narrow, "hands", 3);
    EXPECT_STREQ(narrow, "ha");
    DXUtil::CopyAnsi(narrow, "dial", 8);
    EXPECT_STREQ(narrow, "dial");

    // No room (or no pointer): nothing is written.
    std::memset(narrow, 'x', sizeof narrow);
    DXUtil::CopyAnsi(narrow, "gear", -1);
    DXUtil::CopyAnsi(narrow, "gear", 0);
    DXUtil::WideToAnsi(narrow, nullptr, 8);
    EXPECT_EQ(narrow[0], 'x');
    // Trace hands back the HRESULT it was given, so a caller can log a failure and return it in
    // one statement.
    EXPECT_EQ(DXUtil::Trace("file.cpp", 12, E_FAIL, "message"), E_FAIL);
}

// ---- Loading through the main storage -------------------------------------------------------------

// A 2 x 1 32-bit BMP (a format the size rule counts): a red and a blue pixel.
std::string TinyBmp()
{
    // BMP stores pixels as blue, green, red and a spare byte, so 0,0,255 is red and 255,0,0 is
    // blue. One row is 8 bytes, already a multiple of four, and needs no padding. The pixels start
    // after the 14- and 40-byte headers, at offset 54, and the file ends at 62.
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    const BYTE pixels[8] = {0, 0, 255, 0, 255, 0, 0, 0};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + sizeof pixels;
    info.biSize = sizeof info;
    info.biWidth = 2;
    info.biHeight = 1;
    info.biPlanes = 1;
    info.biBitCount = 32;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    bytes.append(reinterpret_cast<const char*>(pixels), sizeof pixels);
    return bytes;
}

TEST_F(DrawQuadTest, TexturesLoadThroughTheMainStorageAndAreCounted)
{
    TestSupport::ScopedTempDir folder;
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("tiny.bmp"), TinyBmp()));
    Storage::CDiskStorage disk;
    disk.SetRoot(folder.Path().c_str());
    // The loaders take just a file name and find it through the main storage, so the temporary
    // folder must be mounted before the first load.
    Storage::CMainStorage::Instance()->Mount(&disk, true);

    // Only growth is checked, not an exact amount, because the texture's size and mip levels are
    // up to the loader.
    const DWORD before = Manager().GetTextureBytes();
    IDirect3DTexture9* texture = DXUtil::LoadTexture("tiny.bmp");
    ASSERT_NE(texture, nullptr);
    EXPECT_GT(Manager().GetTextureBytes(), before);
    texture->Release();
    EXPECT_EQ(DXUtil::LoadTexture("missing.bmp"), nullptr);

    D3DXIMAGE_INFO info{};
    texture = DXUtil::LoadTextureSized("tiny.bmp", &info);
    ASSERT_NE(texture, nullptr);
    // The image info describes the file, 2 x 1, while the texture itself is created at 512 x 256.
    // The two sizes must not be mixed up.
    EXPECT_EQ(info.Width, 2u);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    texture->Release();
    EXPECT_EQ(DXUtil::LoadCubeTexture("missing.dds"), nullptr);

    // The main storage is shared by the whole process and was given the address of a local object,
    // so it has to be unmounted before disk goes out of scope.
    Storage::CMainStorage::Instance()->Unmount(&disk);
}

// ---- On a real device ---------------------------------------------------------------------------

using DrawQuadRealDeviceTest = TestSupport::CManagedRealDeviceTest;

TEST_F(DrawQuadRealDeviceTest, AlphaOneHalfDrawsHalfOfAnOpaqueTexture)
{
    Microsoft::WRL::ComPtr<IDirect3DTexture9> white;
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(white->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are stepped by Pitch, because the driver may make them longer than the 16 bytes that
    // four pixels need.
    for (int y = 0; y < 4; ++y)
        std::fill_n(reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch), 4, 0xFFFFFFFFu);
    white->UnlockRect(0);

    // On a black target the blend leaves just the texture's share: 255 * 128 / 255 = 128 in each
    // channel. The tolerance of 1 allows for rounding in the hardware.
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Device()->BeginScene();
    DXUtil::DrawAlphaQuad(Device(), RECT{0, 0, 32, 64}, white.Get(), 128, true, 0xFFFFFFFF);
    Device()->EndScene();
    const TestSupport::Pixels pixels = ReadBackBuffer();
    const DWORD inside = pixels.Rgb(10, 10);
    EXPECT_NEAR(static_cast<int>(inside & 0xFF), 128, 1) << std::hex << inside;
    EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 128, 1) << std::hex << inside;
    // x = 50 lies to the right of the quad, which ends at 32, so the cleared black must still be
    // there.
    EXPECT_EQ(pixels.Rgb(50, 10), 0u);
}
}  // namespace
