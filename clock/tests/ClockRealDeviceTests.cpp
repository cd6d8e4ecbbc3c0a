// The clock over the shipped pack on a real device: the load and the binding
// as a run does them, then frames at the fixed testing time, in which the
// hands must stand at that time's angles as Camera01 shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClockRules.h"
#include "ClockTestApp.h"
#include "Devices/ManagedRealDevice.h"
#include "Effects/Loading/EffectManager.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/Images/TextureLoading.h"
#include "LogCapture.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Scene.h"
#include "ShadowObject.h"
#include "Utils/Noise.h"
#include "Utils/Timer.h"

using ClockTest::CTestClockApp;
using testing::HasSubstr;

namespace
{
constexpr UINT kPictureWidth = 640;
constexpr UINT kPictureHeight = 360;
constexpr float kDegrees = 180.0f / 3.14159265f;

bool HasErrorLine(const std::string& log)
{
    for (const char* word : {"FAILED", "ERROR", "Error"})
        if (log.find(word) != std::string::npos)
            return true;
    return false;
}

class ClockOnARealDevice : public TestSupport::CManagedRealDeviceTest
{
protected:
    ClockOnARealDevice() : CManagedRealDeviceTest(kPictureWidth, kPictureHeight) {}

    void SetUp() override
    {
        CManagedRealDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The run's testing mode: fixed steps of 0.04 s from the fixed date.
        EnableFixedStepTime();
        GetGlobalTimer()->SetTime(0.0f);
        GetGlobalTimer()->SetSpeed(0.04f);
        EffectManager::Release();
        m_app = std::make_unique<CTestClockApp>();
        m_app->AttachDevice(Device(), static_cast<float>(kPictureWidth) / kPictureHeight);
        m_app->LoadShippedSettings();
    }
    void TearDown() override
    {
        m_app.reset();
        EffectManager::Release();
        ClearCubeTextures();
        MaterialEffect::ReleaseNormalizationCubeMap();
        CManagedRealDeviceTest::TearDown();
    }

    // The clock's drawing again, with nothing moved.
    TestSupport::Pixels Redraw()
    {
        EXPECT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(Device()->BeginScene(), D3D_OK);
        m_app->RenderScene();
        EXPECT_EQ(Device()->EndScene(), D3D_OK);
        return ReadBackBuffer();
    }

    // Where the node's pixels are: the picture with it against the picture
    // without it. Each differing pixel is taken back through the current
    // camera onto the plane of the node's front (y of its world position);
    // the angle of their centre about the dial's axis, clockwise from twelve
    // (+z) towards three (+x), in degrees from 0 to 360.
    float DrawnAngle(const std::string& name, const TestSupport::Pixels& with, size_t* count)
    {
        GeomObject* node = m_app->m_pMainScene->FindGeomObject(name);
        if (!node)
        {
            ADD_FAILURE() << name;
            return -1.0f;
        }
        node->SetVisible(false, false);
        const TestSupport::Pixels without = Redraw();
        node->SetVisible(true, false);

        Camera* camera = m_app->m_pMainScene->GetCurrentCamera();
        D3DVIEWPORT9 viewport{};
        Device()->GetViewport(&viewport);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        const float planeY = node->GetWorldMatrix()._42;
        double sumX = 0.0, sumZ = 0.0;
        *count = 0;
        for (UINT y = 0; y < with.height; ++y)
            for (UINT x = 0; x < with.width; ++x)
            {
                const DWORD a = with.Rgb(x, y), b = without.Rgb(x, y);
                int difference = 0;
                for (int shift : {0, 8, 16})
                    difference += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
                if (difference < 24)
                    continue;
                D3DXVECTOR3 nearPoint, farPoint;
                const D3DXVECTOR3 screenNear(x + 0.5f, y + 0.5f, 0.0f), screenFar(x + 0.5f, y + 0.5f, 1.0f);
                D3DXVec3Unproject(&nearPoint, &screenNear, &viewport, &camera->GetProjectionMatrix(),
                                  &camera->GetViewMatrix(), &identity);
                D3DXVec3Unproject(&farPoint, &screenFar, &viewport, &camera->GetProjectionMatrix(),
                                  &camera->GetViewMatrix(), &identity);
                const float t = (planeY - nearPoint.y) / (farPoint.y - nearPoint.y);
                sumX += nearPoint.x + t * (farPoint.x - nearPoint.x);
                sumZ += nearPoint.z + t * (farPoint.z - nearPoint.z);
                ++*count;
            }
        const float angle = static_cast<float>(std::atan2(sumX, sumZ)) * kDegrees;
        return angle < 0.0f ? angle + 360.0f : angle;
    }

    std::unique_ptr<CTestClockApp> m_app;
};

float AngleBetween(float a, float b)
{
    const float difference = std::fmod(std::fabs(a - b), 360.0f);
    return difference > 180.0f ? 360.0f - difference : difference;
}
}  // namespace

TEST_F(ClockOnARealDevice, LoadsTheShippedPackAndBindsTheClockToIt)
{
    TestSupport::LogCapture log;
    m_app->LoadScene();
    // The scene's own lines (the sound start-up that follows may miss an
    // optional library).
    const std::string loading = log.Text().substr(0, log.Text().find("Loading scene completed"));
    EXPECT_FALSE(HasErrorLine(loading)) << loading;
    EXPECT_THAT(log.Text(), testing::Not(HasSubstr("Clock scene: no "))) << "the shipped pack has every node";
    EXPECT_EQ(m_app->m_uLoadingTotal, 176u + 13u) << "the pack's items and the sounds' steps";
    // The clock's sounds load through the test session's sound device and
    // fill the loading screen up to its total.
    EXPECT_EQ(m_app->loadingSteps, 176u + 13u);

    std::vector<std::pair<std::string, int>> hands;
    for (const ClockHand& hand : m_app->m_Hands)
        hands.push_back({hand.node->GetName(), hand.kind});
    EXPECT_EQ(hands, (std::vector<std::pair<std::string, int>>{
                         {"Arrow_hour01", 0}, {"Arrow_hour01shadow", 0}, {"Arrow_min01", 1},
                         {"Arrow_min01shadow", 1}, {"Arrow_sec01", 2}, {"Arrow_sec01shadow", 2},
                         {"Wheel_hour_shad01", 0}, {"Wheel_hourarrow01", 0}, {"Wheel_minarrow01", 1},
                         {"Wheel_minshad01", 1}, {"Wheel_secarrow01", 2}, {"Wheel_secshad01", 2}}));
    ASSERT_EQ(m_app->m_Wheels.size(), 17u);
    EXPECT_EQ(m_app->m_Wheels.front().tuningPrefix, "Globedisk01");
    EXPECT_EQ(m_app->m_Wheels.back().tuningPrefix, "WheelSmall01");
    EXPECT_EQ(m_app->m_ShadowObjects.size(), 12u);
    EXPECT_EQ(m_app->m_RemovedObjects.size(), 2u);
    ASSERT_NE(m_app->m_pMainScene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(m_app->m_pMainScene->GetCurrentCamera()->GetName(), "Camera01");
}

TEST_F(ClockOnARealDevice, DrawsTheHandsAtTheFixedTimeAsCamera01ShowsThem)
{
    m_app->LoadScene();
    // 45 frames of 0.04 s: 1.8 s after the fixed date, the step of second 26
    // settled 0.76 s ago.
    for (int frame = 0; frame < 45; ++frame)
        ASSERT_EQ(m_app->DrawOneFrame(), S_OK);
    ASSERT_EQ(m_app->m_CurrentTime.tm_hour, 1);
    ASSERT_EQ(m_app->m_CurrentTime.tm_min, 35);
    ASSERT_EQ(m_app->m_CurrentTime.tm_sec, 26);
    const TestSupport::Pixels picture = ReadBackBuffer();

    struct Hand
    {
        const char* node;
        float degrees;
    };
    const Hand hands[] = {
        {"Arrow_hour01", (1.0f + 35.0f / 60.0f) * 30.0f},           // 47.5
        {"Arrow_min01", (35.0f + 26.0f / 60.0f) * 6.0f},            // 212.6
        {"Arrow_sec01", 26.0f * 6.0f},                              // 156
    };
    for (const Hand& hand : hands)
    {
        size_t pixels = 0;
        const float drawn = DrawnAngle(hand.node, picture, &pixels);
        EXPECT_GT(pixels, 40u) << hand.node << " is not visible from Camera01";
        EXPECT_LT(AngleBetween(drawn, hand.degrees), 3.0f) << hand.node << " drawn at " << drawn << " degrees";
    }
}

TEST_F(ClockOnARealDevice, GlowingNumeralsAreDrawnByTheClockWithTheirNoiseAlpha)
{
    m_app->LoadScene();
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(m_app->DrawOneFrame(), S_OK);
    ASSERT_EQ(m_app->m_GlowDigits.size(), 12u);
    const float noiseTime = 0.8f * static_cast<float>(GetGlobalTimer()->GetTime());
    for (size_t k = 0; k < m_app->m_GlowDigits.size(); ++k)
    {
        GeomObject* glow = m_app->m_GlowDigits[k];
        EXPECT_FALSE(glow->GetVisibleFlag()) << "the scene's pass leaves " << glow->GetName() << " alone";
        const BYTE alpha = glow->GetMesh(0)->GetMaterial()->GetEffectBinding().GetDiffuseMap().GetAlpha();
        EXPECT_EQ(alpha, ClockRules::GlowAlpha(PerlinNoise(static_cast<float>(k), 0.0f, noiseTime)))
            << glow->GetName();
    }
}
