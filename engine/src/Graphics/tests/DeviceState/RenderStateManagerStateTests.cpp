/*
 * Checks the cache of render, texture stage and sampler states that sits in front of a Direct3D 9
 * device: its starting values, the skipping of equal sets, the refusal of bad numbers, and the
 * push/pop levels that put old values back. A test drives the manager, then compares the texts of
 * the calls recorded by a fake device with the expected ones. Those texts hold plain numbers, so
 * "SetRenderState(22, 3)" is D3DRS_CULLMODE set to D3DCULL_CCW. Tests outside the fixture build
 * their own manager, because they look at SetDevice itself or at a manager without a device. A
 * manager that was given a device is detached with SetDevice(nullptr) before its test ends.
 */
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Graphics/D3DUtil.h"
#include "Devices/TestDevice.h"
#include "LogCapture.h"
#include "Utils/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;
using TestSupport::CTestDevice;
using TestSupport::LogMark;
using TestSupport::LogSince;
using TestSupport::FakeDeviceOptions;

namespace
{
// A manager of its own over a recording fake device; the record starts empty
// after SetDevice.
class StateCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_manager->SetDevice(m_device.Get());
        // SetDevice sends some starting values itself (four render states on a default fake), so
        // the record has to be cleared after it; otherwise the checks for an empty record would
        // fail.
        m_device->ClearRecord();
    }
    void TearDown() override { m_manager->SetDevice(nullptr); }

    // Reads the record without a name filter, so an empty result speaks for render, stage and
    // sampler calls at once, and the order between the families is kept.
    std::vector<std::string> Sets() const { return m_device->Texts(); }

    Microsoft::WRL::ComPtr<CTestDevice> m_device = CTestDevice::CreateFake();
    // Declared after the device, so it is destroyed first and the fixture's device reference
    // outlives the manager.
    std::unique_ptr<CRenderStateManager> m_manager = std::make_unique<CRenderStateManager>();
};

// ---- Starting values ----------------------------------------------------------

struct StartCase
{
    // The expected value is the raw DWORD the device takes. States that are floats in Direct3D are
    // listed by their bit pattern, so 1.0f is compared as 0x3F800000 and not as the number 1.
    D3DRENDERSTATETYPE state;
    DWORD value;
};

TEST_F(StateCacheTest, RenderStatesStartAtTheirStartingValues)
{
    const StartCase cases[] = {
        {D3DRS_ZENABLE, 1},          {D3DRS_FILLMODE, 3},           {D3DRS_SHADEMODE, 2},
        {D3DRS_SRCBLEND, 2},         {D3DRS_DESTBLEND, 1},          {D3DRS_CULLMODE, 3},
        {D3DRS_ZFUNC, 4},            {D3DRS_ALPHAFUNC, 8},          {D3DRS_STENCILFUNC, 8},
        {D3DRS_COLORWRITEENABLE, 15}, {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE}, {D3DRS_FOGSTART, FloatBits(1.0f)}, {D3DRS_POINTSCALE_B, FloatBits(1.0f)},
        {D3DRS_POINTSCALE_C, FloatBits(1.0f)}, {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)}, {D3DRS_ALPHABLENDENABLE, 0},
        {D3DRS_BLENDOP, 1},          {D3DRS_LIGHTING, 1},           {D3DRS_AMBIENT, 0},
        {D3DRS_SCISSORTESTENABLE, 0},
        // Cells without a name start where a new device holds them.
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF}, {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE}, {D3DRS_COLORWRITEENABLE1, 0xF},
        {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    };
    // The number is printed beside the name because cells without a name give an empty string,
    // which would leave a failure impossible to place.
    for (const StartCase& c : cases)
        EXPECT_EQ(m_manager->GetRenderState(c.state), c.value) << CRenderStateManager::GetRenderStateName(c.state)
                                                               << " (" << c.state << ")";
}

TEST_F(StateCacheTest, StageAndSamplerStatesStartAtTheirStartingValues)
{
    // The starting coordinate set of a stage is its own index, so it differs from stage to stage.
    // The colour and alpha operations also depend on the stage: stage 0 is active, while the later
    // stages checked here start disabled.
    EXPECT_EQ(m_manager->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX), 5u);
    EXPECT_EQ(m_manager->GetTextureStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(m_manager->GetTextureStageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(m_manager->GetTextureStageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(m_manager->GetTextureStageState(7, D3DTSS_ALPHAOP), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(m_manager->GetTextureStageState(3, D3DTSS_COLORARG1), DWORD(D3DTA_TEXTURE));
    EXPECT_EQ(m_manager->GetTextureStageState(3, D3DTSS_RESULTARG), DWORD(D3DTA_CURRENT));
    EXPECT_EQ(m_manager->GetTextureStageState(3, D3DTSS_CONSTANT), 0u);
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        EXPECT_EQ(m_manager->GetSamplerState(sampler, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_WRAP));
        EXPECT_EQ(m_manager->GetSamplerState(sampler, D3DSAMP_MINFILTER), DWORD(D3DTEXF_POINT));
        // Zero is D3DTEXF_NONE, so mipmapping is off until someone sets a filter.
        EXPECT_EQ(m_manager->GetSamplerState(sampler, D3DSAMP_MIPFILTER), 0u);
        EXPECT_EQ(m_manager->GetSamplerState(sampler, D3DSAMP_MAXANISOTROPY), 1u);
    }
}

// The starting values a new device does not hold go to it at once, and from
// then on every cached state equals the device's.
TEST(StateCacheDevice, SetDeviceMakesCacheAndDeviceAgree)
{
    // A new Direct3D 9 device starts D3DRS_ZENABLE on or off depending on whether it was created
    // with an automatic depth buffer. The cache starts at 1 for both, so both kinds of device are
    // tried.
    for (const bool autoDepth : {true, false})
    {
        SCOPED_TRACE(autoDepth ? "with depth buffer" : "without depth buffer");
        FakeDeviceOptions options;
        options.autoDepthStencil = autoDepth;
        auto device = CTestDevice::CreateFake(options);
        CRenderStateManager manager;
        manager.SetDevice(device.Get());

        // The numbers are D3DRS_ZENABLE, D3DRS_FOGSTART, D3DRS_POINTSCALE_B and
        // D3DRS_POINTSCALE_C, and 1065353216 is the bit pattern of 1.0f. The list is the same with
        // and without a depth buffer, so ZENABLE is sent even where the device already holds 1.
        EXPECT_THAT(device->Texts("SetRenderState"),
                    ElementsAre("SetRenderState(7, 1)", "SetRenderState(36, 1065353216)",
                                "SetRenderState(159, 1065353216)", "SetRenderState(160, 1065353216)"));
        EXPECT_EQ(device->Count("SetSamplerState"), 0u);
        EXPECT_EQ(device->Count("SetTextureStageState"), 0u);

        for (DWORD state = 0; state < CRenderStateManager::kRenderStateCount; ++state)
        {
            // The fake holds 0 there; Wine's device holds the cache's
            // 0xBAADCAFE (see the real-device test).
            if (state == D3DRS_DEBUGMONITORTOKEN)
                continue;
            const auto type = static_cast<D3DRENDERSTATETYPE>(state);
            // Starts at 0 so that a number the fake does not fill in is compared with 0 and not
            // with an indeterminate value.
            DWORD onDevice = 0;
            device->Fake()->GetRenderState(type, &onDevice);
            EXPECT_EQ(manager.GetRenderState(type), onDevice) << "render state " << state;
        }
        // The types run from 1 (D3DTSS_COLOROP) to 32 (D3DTSS_CONSTANT); cell 0 belongs to no
        // Direct3D stage state and is left out.
        for (DWORD stage = 0; stage < 8; ++stage)
            for (DWORD type = D3DTSS_COLOROP; type <= D3DTSS_CONSTANT; ++type)
            {
                const auto t = static_cast<D3DTEXTURESTAGESTATETYPE>(type);
                DWORD onDevice = 0;
                device->Fake()->GetTextureStageState(stage, t, &onDevice);
                EXPECT_EQ(manager.GetTextureStageState(stage, t), onDevice) << "stage " << stage << " state " << type;
            }
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type)
            {
                const auto t = static_cast<D3DSAMPLERSTATETYPE>(type);
                DWORD onDevice = 0;
                device->Fake()->GetSamplerState(sampler, t, &onDevice);
                EXPECT_EQ(manager.GetSamplerState(sampler, t), onDevice) << "sampler " << sampler << " state " << type;
            }
        manager.SetDevice(nullptr);
    }
}

// The point-size ceiling and the anisotropy are never sent on a guess: the
// cache takes what the device holds, or what a new device holds when the
// device cannot be asked, so the first different value still reaches it.
TEST(StateCacheDevice, DeviceHeldStatesComeFromTheDevice)
{
    struct Case
    {
        const char* name;
        bool deviceAnswers;
        // What the cache must hold after SetDevice, not what is written to the device. The fake
        // gets 256.0f and 4 in both cases; when it refuses to answer, the cache must fall back to
        // 64.0f and 1.
        DWORD pointSizeMax;
        DWORD anisotropy;
    };
    const Case cases[] = {
        {"device answers", true, FloatBits(256.0f), 4},
        {"device cannot be asked", false, FloatBits(64.0f), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto device = CTestDevice::CreateFake();
        // Written straight to the fake before the manager is attached. Such writes do not enter
        // the record, which is why no SetSamplerState may be counted further down despite the
        // eight made here.
        device->Fake()->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(256.0f));
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            device->Fake()->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 4);
        if (!c.deviceAnswers)
        {
            // The failures must be in place before SetDevice, since that is when the cache asks
            // for these values.
            device->FailAlways("GetRenderState", D3DERR_INVALIDCALL);
            device->FailAlways("GetSamplerState", D3DERR_INVALIDCALL);
        }
        CRenderStateManager manager;
        manager.SetDevice(device.Get());
        EXPECT_EQ(manager.GetRenderState(D3DRS_POINTSIZE_MAX), c.pointSizeMax);
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            EXPECT_EQ(manager.GetSamplerState(sampler, D3DSAMP_MAXANISOTROPY), c.anisotropy) << "sampler " << sampler;
        // Searching backwards from position 0 matches only at the start of the text, so this means
        // "does not begin with". 166 is D3DRS_POINTSIZE_MAX, and the comma keeps the match to the
        // whole number.
        for (const std::string& set : device->Texts("SetRenderState"))
            EXPECT_NE(set.rfind("SetRenderState(166,", 0), 0u) << set;
        EXPECT_EQ(device->Count("SetSamplerState"), 0u);

        // The value 2 differs from both possible cached values, 4 and 1, so it has to be sent in
        // either case. Type 10 in the text is D3DSAMP_MAXANISOTROPY.
        manager.SetSamplerState(2, D3DSAMP_MAXANISOTROPY, 2);
        EXPECT_THAT(device->Texts("SetSamplerState"), ElementsAre("SetSamplerState(2, 10, 2)"));
        manager.SetDevice(nullptr);
    }
}

// ---- Setting ------------------------------------------------------------------

TEST_F(StateCacheTest, EqualValuesSkipTheDevice)
{
    // Each of these three equals the starting value of its cell, so the very first set after
    // SetDevice can already be skipped.
    m_manager->SetRenderState(D3DRS_FOGSTART, FloatBits(1.0f));
    m_manager->SetTextureStageState(5, D3DTSS_TEXCOORDINDEX, 5);
    m_manager->SetSamplerState(2, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    EXPECT_THAT(Sets(), IsEmpty());

    // Of the seven sets from here on, three reach the device: fog start goes from 1.0f to 0.0f
    // once, anisotropy from 1 to 4 once, and the stage 2 operation from disabled to add once. The
    // rest repeat what the cache holds.
    m_manager->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
    m_manager->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
    m_manager->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);  // what the device holds
    m_manager->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4);
    m_manager->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4);
    m_manager->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    m_manager->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    EXPECT_THAT(Sets(), ElementsAre("SetRenderState(36, 0)", "SetSamplerState(0, 10, 4)",
                                    "SetTextureStageState(2, 1, 7)"));
    EXPECT_EQ(m_manager->GetRenderState(D3DRS_FOGSTART), 0u);
    EXPECT_EQ(m_manager->GetSamplerState(0, D3DSAMP_MAXANISOTROPY), 4u);
    EXPECT_EQ(m_manager->GetTextureStageState(2, D3DTSS_COLOROP), DWORD(D3DTOP_ADD));
}

TEST_F(StateCacheTest, AFailedDeviceSetStillUpdatesTheCache)
{
    // Makes one call fail. The cache takes D3DCULL_NONE anyway, so the second set looks equal and
    // is skipped. The count of 1 is the failed call, which is recorded too; a failed state is
    // therefore not retried by setting it again.
    m_device->Fail("SetRenderState", E_FAIL);
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(m_manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(m_device->Count("SetRenderState"), 1u);
}

// The numbers sit right at the edges: 210 follows the last render state (209), 8 follows the last
// stage and sampler, and 33 and 14 follow D3DTSS_CONSTANT and D3DSAMP_DMAPOFFSET. 0xFFFFFFFF would
// pass a signed "less than" test as -1.
TEST_F(StateCacheTest, OutOfRangeNumbersAreRefused)
{
    const std::size_t logMark = LogMark();
    m_manager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 5);
    m_manager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(0xFFFFFFFF), 5);
    m_manager->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD);
    m_manager->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 1);
    m_manager->SetSamplerState(8, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_manager->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1);
    EXPECT_THAT(Sets(), IsEmpty());
    // The getters answer 0 for a number out of range, which a caller cannot tell from a state that
    // really holds 0.
    EXPECT_EQ(m_manager->GetRenderState(static_cast<D3DRENDERSTATETYPE>(210)), 0u);
    EXPECT_EQ(m_manager->GetTextureStageState(8, D3DTSS_COLOROP), 0u);
    EXPECT_EQ(m_manager->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14)), 0u);
    EXPECT_NE(LogSince(logMark).find("SetSamplerState: sampler 8, state 1 out of range"), std::string::npos);
    // Nothing was recorded for the refused calls: a push/pop round sends nothing.
    m_manager->PushStates();
    m_manager->PopStates();
    EXPECT_THAT(Sets(), IsEmpty());
}

// Depth testing starts at 1 once a device is set, yet reads 0 here, so the starting values arrive
// with SetDevice and not with construction. Levels can still be opened and closed without a
// device.
TEST(StateCacheDevice, SetsWithoutADeviceAreRefused)
{
    CRenderStateManager manager;
    manager.SetRenderState(D3DRS_ZENABLE, 1);
    manager.SetTextureStageState(0, D3DTSS_COLOROP, 1);
    manager.SetSamplerState(0, D3DSAMP_MINFILTER, 2);
    EXPECT_EQ(manager.GetRenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(manager.GetSamplerState(0, D3DSAMP_MINFILTER), 0u);
    EXPECT_TRUE(manager.PushStates());
    EXPECT_TRUE(manager.PopStates());
}

// ---- Nesting ------------------------------------------------------------------

TEST_F(StateCacheTest, FirstOldValueIsRestoredWithOneCall)
{
    // The cull mode goes from 3 to 1 to 2 within one level. Only the value before the first change
    // counts, so the pop goes straight back to 3 and does not step through 1.
    m_manager->PushStates();
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // The mark leaves the two sets out of the comparison, so only what the pop sends is looked at.
    const std::size_t mark = m_device->Mark();
    m_manager->PopStates();
    EXPECT_THAT(m_device->TextsSince(mark), ElementsAre("SetRenderState(22, 3)"));
    EXPECT_EQ(m_manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
}

// A restore goes through the same comparison as a normal set. Both states are changed and back at
// their old values before the pop, so the undo records exist but have nothing left to send.
TEST_F(StateCacheTest, StateSetBackBeforePopCostsNothingOnPop)
{
    m_manager->PushStates();
    m_manager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_manager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m_manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    const std::size_t mark = m_device->Mark();
    m_manager->PopStates();
    EXPECT_THAT(m_device->TextsSince(mark), IsEmpty());
}

// Depth writing starts at 1, becomes 0 at level 1 and 1 at level 2. The inner pop must return to
// 0, the value on entry to level 2, and only the outer pop returns to 1.
TEST_F(StateCacheTest, NestedLevelsRestoreInTurn)
{
    m_manager->PushStates();
    m_manager->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    m_manager->PushStates();
    m_manager->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    EXPECT_EQ(m_manager->GetStateLevel(), 2u);
    m_manager->PopStates();
    EXPECT_EQ(m_manager->GetRenderState(D3DRS_ZWRITEENABLE), 0u);
    m_manager->PopStates();
    EXPECT_EQ(m_manager->GetStateLevel(), 0u);
    EXPECT_THAT(Sets(), ElementsAre("SetRenderState(14, 0)", "SetRenderState(14, 1)", "SetRenderState(14, 0)",
                                    "SetRenderState(14, 1)"));
}

// What a pop puts back is not a change of the level below: that level's own
// pop must not undo it again.
TEST_F(StateCacheTest, RestoredValuesAreNotRecordedBelow)
{
    m_manager->PushStates();
    m_manager->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_manager->PushStates();
    m_manager->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Turns fog from 1 back to 0 while level 1 is open. Were that noted as a change of level 1
    // with old value 1, the outer pop would switch fog on again.
    m_manager->PopStates();
    const std::size_t mark = m_device->Mark();
    m_manager->PopStates();
    EXPECT_THAT(m_device->TextsSince(mark), ElementsAre("SetRenderState(137, 1)"));
    EXPECT_EQ(m_manager->GetRenderState(D3DRS_FOGENABLE), 0u);
}

// The families are mixed on purpose. ZENABLE (7) comes back first and only once although it was
// also changed last, and sampler 1 comes before sampler 0 because it was changed first: neither
// the latest change nor the index decides the order.
TEST_F(StateCacheTest, PopRestoresRenderThenStageThenSamplerInOrderOfFirstChange)
{
    m_manager->PushStates();
    m_manager->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    m_manager->SetRenderState(D3DRS_ZENABLE, 0);
    m_manager->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_manager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_ADD);
    m_manager->SetRenderState(D3DRS_ZENABLE, 2);
    const std::size_t mark = m_device->Mark();
    m_manager->PopStates();
    EXPECT_THAT(m_device->TextsSince(mark),
                ElementsAre("SetRenderState(7, 1)", "SetRenderState(22, 3)", "SetTextureStageState(0, 1, 4)",
                            "SetTextureStageState(1, 4, 1)", "SetSamplerState(1, 5, 1)",
                            "SetSamplerState(0, 6, 1)"));
}

// No level is open when the cull mode changes, so there is nothing to return to: the later push
// and pop must neither undo it nor send it again.
TEST_F(StateCacheTest, ChangesAtLevelZeroAreNeverReplayed)
{
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_manager->PushStates();
    m_manager->PopStates();
    EXPECT_THAT(Sets(), ElementsAre("SetRenderState(22, 1)"));
    EXPECT_EQ(m_manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
}

TEST_F(StateCacheTest, PushBeyondTheLastLevelIsRefusedAndStillPaired)
{
    // Level 0 counts as one of the 11 levels, so ten pushes fill them.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m_manager->PushStates()) << i;
    EXPECT_EQ(m_manager->GetStateLevel(), 10u);
    m_manager->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);  // level 10's change

    const std::size_t logMark = LogMark();
    // A refused push opens no level but is still counted, so that code which pops once for each
    // push does not close a level belonging to its caller.
    EXPECT_FALSE(m_manager->PushStates());
    EXPECT_FALSE(m_manager->PushStates());
    EXPECT_NE(LogSince(logMark).find("PushStates: all 11 state levels are in use"), std::string::npos);
    EXPECT_EQ(m_manager->GetStateLevel(), 10u);
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);  // kept at level 10

    // The pops of the refused pushes change nothing...
    const std::size_t mark = m_device->Mark();
    // Two refused pushes are owed two pops. These return false and leave level 10 open, with its
    // changes in place.
    EXPECT_FALSE(m_manager->PopStates());
    EXPECT_FALSE(m_manager->PopStates());
    EXPECT_THAT(m_device->TextsSince(mark), IsEmpty());
    EXPECT_EQ(m_manager->GetStateLevel(), 10u);
    // ...and level 10's pop puts back everything changed above level 9.
    EXPECT_TRUE(m_manager->PopStates());
    // Includes the cull mode, set after the refused pushes: it was noted at level 10 like the fill
    // mode before it. The mark can be reused because the two refused pops sent nothing.
    EXPECT_THAT(m_device->TextsSince(mark), ElementsAre("SetRenderState(8, 3)", "SetRenderState(22, 3)"));
    // Ten levels were opened and one is closed by now, which leaves nine.
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(m_manager->PopStates());
    EXPECT_EQ(m_manager->GetStateLevel(), 0u);
}

TEST_F(StateCacheTest, PopAtLevelZeroIsRefused)
{
    // Gives the refused pop something it could wrongly undo. The last check expects this value
    // again, not the starting D3DCULL_CCW.
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const std::size_t logMark = LogMark();
    const std::size_t mark = m_device->Mark();
    EXPECT_FALSE(m_manager->PopStates());
    EXPECT_NE(LogSince(logMark).find("PopStates: no state level is open"), std::string::npos);
    EXPECT_THAT(m_device->TextsSince(mark), IsEmpty());
    EXPECT_EQ(m_manager->GetStateLevel(), 0u);
    // The nesting still works afterwards.
    m_manager->PushStates();
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    m_manager->PopStates();
    EXPECT_EQ(m_manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
}

// Every state of every family changed at one level fits its undo list.
TEST_F(StateCacheTest, EveryStateChangedAtOneLevelIsRestored)
{
    m_manager->PushStates();
    // The loops take in numbers that have no name, so whole tables are filled: 8 stages of 33
    // types make 264 stage cells, and 8 samplers of 14 types make 112. A list with less room would
    // lose records and leave 0x12345 behind.
    for (DWORD state = 0; state < CRenderStateManager::kRenderStateCount; ++state)
        m_manager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), 0x12345);
    for (DWORD stage = 0; stage < 8; ++stage)
        for (DWORD type = 0; type < 33; ++type)
            m_manager->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), 0x12345);
    for (DWORD sampler = 0; sampler < 8; ++sampler)
        for (DWORD type = 0; type < 14; ++type)
            m_manager->SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), 0x12345);
    m_manager->PopStates();
    CRenderStateManager fresh;
    // A second manager on the same device serves as the reference for the starting values. It is
    // attached after the pop, because it reads the point-size ceiling and the anisotropy from the
    // device; these agree only if the pop restored the device as well as the cache.
    fresh.SetDevice(m_device.Get());
    for (DWORD state = 0; state < CRenderStateManager::kRenderStateCount; ++state)
        EXPECT_EQ(m_manager->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state)),
                  fresh.GetRenderState(static_cast<D3DRENDERSTATETYPE>(state)));
    for (DWORD stage = 0; stage < 8; ++stage)
        for (DWORD type = 0; type < 33; ++type)
            EXPECT_EQ(m_manager->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type)),
                      fresh.GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type)));
    for (DWORD sampler = 0; sampler < 8; ++sampler)
        for (DWORD type = 0; type < 14; ++type)
            EXPECT_EQ(m_manager->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type)),
                      fresh.GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type)));
    fresh.SetDevice(nullptr);
}

// SetDevice puts the cached values back to their starting ones but does not close open levels. The
// cull mode reads 3 again while the level stays 1, so the caller's pop still has its partner.
TEST_F(StateCacheTest, SetDeviceKeepsTheLevel)
{
    m_manager->PushStates();
    m_manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_manager->SetDevice(m_device.Get());
    EXPECT_EQ(m_manager->GetStateLevel(), 1u);
    EXPECT_EQ(m_manager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    m_manager->PopStates();
    EXPECT_EQ(m_manager->GetStateLevel(), 0u);
}

// Besides finding nothing to report, the self test has to close the levels it opens, or the caller
// would be left at the wrong depth.
TEST_F(StateCacheTest, SelfTestFindsNoDifferenceOnAnHonestDevice)
{
    const std::size_t logMark = LogMark();
    EXPECT_EQ(m_manager->SelfTest(30, 200), 0u);
    EXPECT_EQ(m_manager->GetStateLevel(), 0u);
    EXPECT_EQ(LogSince(logMark).find("values not equal"), std::string::npos);
}

TEST_F(StateCacheTest, SelfTestReportsADeviceThatDropsStates)
{
    // The cache accepts a value even when the device refuses it, so a standing failure makes the
    // two drift apart, and that is the difference the self test must count and log.
    m_device->FailAlways("SetRenderState", E_FAIL);  // the device keeps its old values
    const std::size_t logMark = LogMark();
    EXPECT_GT(m_manager->SelfTest(2, 200), 0u);
    EXPECT_NE(LogSince(logMark).find("Error: RenderState values not equal(State: "), std::string::npos);
    // A standing failure does not run out after one call as Fail does, so it is lifted by hand
    // before the fixture detaches the manager.
    m_device->StopFailing("SetRenderState");
}
}  // namespace
