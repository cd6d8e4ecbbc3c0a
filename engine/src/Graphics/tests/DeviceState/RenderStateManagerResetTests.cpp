#include "Graphics/DeviceState/DeviceObject.h"
#include "Graphics/Images/ManagedTexture.h"
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Devices/TestDevice.h"
#include "LogCapture.h"
#include "Utils/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;
using TestSupport::CTestDevice;
using TestSupport::LogMark;
using TestSupport::LogSince;

namespace
{
std::vector<DWORD> g_sleeps;

void RecordSleep(DWORD milliseconds)
{
    g_sleeps.push_back(milliseconds);
}

// Notes in a shared journal when it is told to let go, and how many device
// resets had been attempted by then.
class JournalObject : public CDeviceObject
{
public:
    JournalObject(std::string name, std::vector<std::string>& journal, const CTestDevice& device)
        : m_name(std::move(name)), m_journal(journal), m_device(device)
    {
    }
    void OnLostDevice() override
    {
        m_journal.push_back(m_name + " after " + std::to_string(m_device.Count("Reset")) + " resets");
    }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    const CTestDevice& m_device;
};

// The process-wide manager over a strict fake device (its Reset fails while
// the program holds a DEFAULT-pool resource); device objects register there.
class DeviceResetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_sleeps.clear();
        Manager().SetDevice(m_device.Get());
        Manager().SetSleepFunction(&RecordSleep);
        m_device->ClearRecord();
    }
    void TearDown() override
    {
        Manager().SetSleepFunction(nullptr);
        Manager().SetDevice(nullptr);
    }

    static CRenderStateManager& Manager() { return *CRenderStateManager::Instance(); }
    D3DPRESENT_PARAMETERS Parameters() const { return m_device->Fake()->PresentParameters(); }

    Microsoft::WRL::ComPtr<CTestDevice> m_device = CTestDevice::CreateFake();
    std::vector<std::string> m_journal;
};

TEST_F(DeviceResetTest, ObjectsLetGoInOrderOfConstructionBeforeTheReset)
{
    JournalObject a("a", m_journal, *m_device.Get());
    auto b = std::make_unique<JournalObject>("b", m_journal, *m_device.Get());
    JournalObject c("c", m_journal, *m_device.Get());
    b.reset();  // unregistered on destruction
    JournalObject d("d", m_journal, *m_device.Get());

    D3DPRESENT_PARAMETERS parameters = Parameters();
    EXPECT_TRUE(Manager().ResetDevice(&parameters));
    EXPECT_THAT(m_journal, ElementsAre("a after 0 resets", "c after 0 resets", "d after 0 resets"));
    EXPECT_EQ(m_device->Count("Reset"), 1u);
    EXPECT_THAT(g_sleeps, IsEmpty());
}

TEST_F(DeviceResetTest, ReleaseDeviceObjectsCallsEveryObject)
{
    JournalObject a("a", m_journal, *m_device.Get());
    JournalObject b("b", m_journal, *m_device.Get());
    Manager().ReleaseDeviceObjects();
    EXPECT_THAT(m_journal, ElementsAre("a after 0 resets", "b after 0 resets"));
    EXPECT_THAT(m_device->Texts(), IsEmpty());
}

TEST_F(DeviceResetTest, SuccessfulResetPutsTheStartingValuesBack)
{
    Manager().SetRenderState(D3DRS_FOGSTART, 0);
    Manager().SetSamplerState(3, D3DSAMP_MAXANISOTROPY, 4);
    Manager().LightEnable(1, TRUE);
    const D3DXMATRIX view(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    Manager().SetTransform(D3DTS_VIEW, &view);
    const std::size_t mark = m_device->Mark();

    D3DPRESENT_PARAMETERS parameters = Parameters();
    ASSERT_TRUE(Manager().ResetDevice(&parameters));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGSTART), 0x3F800000u);
    // The reset device's own anisotropy, read back rather than overwritten.
    EXPECT_EQ(Manager().GetSamplerState(3, D3DSAMP_MAXANISOTROPY), 1u);
    // The device got the values it lacks after its reset.
    DWORD onDevice = 0;
    m_device->Fake()->GetRenderState(D3DRS_FOGSTART, &onDevice);
    EXPECT_EQ(onDevice, 0x3F800000u);
    m_device->Fake()->GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &onDevice);
    EXPECT_EQ(onDevice, 1u);
    // Transforms and light records are not the reset's business.
    EXPECT_FLOAT_EQ(Manager().GetTransform(D3DTS_VIEW)->_11, 2.0f);
    EXPECT_TRUE(Manager().IsLightEnabled(1));
    const auto texts = m_device->TextsSince(mark);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().rfind("Reset(", 0), 0u);
    Manager().LightEnable(1, FALSE);
}

TEST_F(DeviceResetTest, FailedResetLogsWaitsAndKeepsTheCaches)
{
    JournalObject a("a", m_journal, *m_device.Get());
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->Fail("Reset", D3DERR_DEVICELOST);
    const std::size_t logMark = LogMark();

    D3DPRESENT_PARAMETERS parameters = Parameters();
    EXPECT_FALSE(Manager().ResetDevice(&parameters));
    EXPECT_THAT(m_journal, ElementsAre("a after 0 resets"));
    EXPECT_NE(LogSince(logMark).find("FAILED to reset device: D3DERR_DEVICELOST\n"), std::string::npos);
    EXPECT_THAT(g_sleeps, ElementsAre(500u));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));

    // The retry lets go again before its own reset.
    EXPECT_TRUE(Manager().ResetDevice(&parameters));
    EXPECT_THAT(m_journal, ElementsAre("a after 0 resets", "a after 1 resets"));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
}

// A DEFAULT-pool texture alive at Reset makes it fail: the manager has every
// object let go first, on each attempt, and the texture comes back on use.
TEST_F(DeviceResetTest, ManagedTextureIsReleasedAndCreatedAgainAcrossResets)
{
    CManagedTexture texture(128, 64);
    ASSERT_NE(texture.GetTexture(), nullptr);
    EXPECT_EQ(texture.GetTexture(), texture.GetTexture());
    EXPECT_EQ(m_device->Count("CreateTexture"), 1u);
    EXPECT_THAT(m_device->Texts("CreateTexture").front(), testing::StartsWith("CreateTexture(128, 64, 1, 1, 22, 0, "));

    D3DPRESENT_PARAMETERS parameters = Parameters();
    m_device->Fail("Reset", D3DERR_DEVICELOST);
    EXPECT_FALSE(Manager().ResetDevice(&parameters));
    EXPECT_THAT(m_device->Fake()->LiveDefaultPoolObjects(), IsEmpty());

    // Something uses the texture between the attempts; the retry still works.
    ASSERT_NE(texture.GetTexture(), nullptr);
    EXPECT_TRUE(Manager().ResetDevice(&parameters));
    EXPECT_THAT(m_device->Fake()->LiveDefaultPoolObjects(), IsEmpty());

    ASSERT_NE(texture.GetTexture(), nullptr);
    EXPECT_EQ(m_device->Count("CreateTexture"), 3u);
}

TEST_F(DeviceResetTest, LostDeviceIsResetOnlyOnceItCanBe)
{
    CManagedTexture texture(32, 32);
    ASSERT_NE(texture.GetTexture(), nullptr);
    m_device->Fake()->SetLossState(D3DERR_DEVICELOST);

    D3DPRESENT_PARAMETERS parameters = Parameters();
    EXPECT_FALSE(Manager().ResetDevice(&parameters));
    m_device->Fake()->SetLossState(D3DERR_DEVICENOTRESET);
    EXPECT_TRUE(Manager().ResetDevice(&parameters));
    EXPECT_EQ(m_device->Fake()->LossState(), D3D_OK);

    // Clearing or drawing on a lost device crashes some drivers: the reset
    // path does neither.
    EXPECT_EQ(m_device->Fake()->CallsWhileLost(), 0);
    for (const char* call : {"Clear", "BeginScene", "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP",
                             "DrawIndexedPrimitiveUP", "Present"})
        EXPECT_EQ(m_device->Count(call), 0u) << call;
}

TEST_F(DeviceResetTest, FailedTextureCreationIsTriedAgain)
{
    CManagedTexture texture(16, 16);
    EXPECT_EQ(texture.GetLastResult(), S_OK);
    m_device->Fail("CreateTexture", E_OUTOFMEMORY);
    EXPECT_EQ(texture.GetTexture(), nullptr);
    EXPECT_EQ(texture.GetLastResult(), E_OUTOFMEMORY);
    EXPECT_NE(texture.GetTexture(), nullptr);
    EXPECT_EQ(texture.GetLastResult(), S_OK);
    EXPECT_EQ(m_device->Count("CreateTexture"), 2u);
}

TEST_F(DeviceResetTest, ResetWithoutADeviceFails)
{
    Manager().SetDevice(nullptr);
    D3DPRESENT_PARAMETERS parameters = Parameters();
    EXPECT_FALSE(Manager().ResetDevice(&parameters));
    EXPECT_EQ(m_device->Count("Reset"), 0u);
}
}  // namespace
