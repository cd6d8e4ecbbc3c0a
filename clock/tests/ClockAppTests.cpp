// The clock application over small scenes of its own nodes (no pack, a fake
// device): settings, the binding by names and what it does with a scene that
// lacks named nodes, hands, wheels and escapement at chosen times, camera
// switches, and the end of a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClockRules.h"
#include "ClockTestApp.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/Images/TexMap.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "LogCapture.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Scene.h"
#include "ShadowObject.h"
#include "Devices/TestDevice.h"
#include "Utils/Timer.h"

using ClockTest::CTestClockApp;
using ClockTest::TurnAboutY;
using testing::HasSubstr;

namespace
{
// One sixtieth of a turn, 6 degrees: what the second and minute hands cover in one step.
constexpr float kStep = ClockRules::kTwoPi / 60.0f;
// Seconds from the fixed testing date (01:35:25) to 10:29:59 the same day.
constexpr double kAt102959 = 8 * 3600 + 54 * 60 + 34;

// The angle wrapped into [-pi, pi], to compare turns.
float Wrapped(float angle)
{
    // std::remainder rounds the quotient to the nearest whole number, so 59 steps come out as
    // minus one step, not as 59.
    return std::remainder(angle, ClockRules::kTwoPi);
}

// How far apart two turns are, whole turns left out.
float Gap(float a, float b)
{
    // The difference is wrapped, not the two angles: 3.1 and -3.1 lie about 0.08 apart across the
    // half turn, where wrapping each first would give 6.2.
    return std::fabs(Wrapped(a - b));
}

// Runs the clock against a fake device with time moved by hand. A test gets its application from
// App(), binds a scene made here, sets or advances the global timer and then calls UpdateFrame,
// which reads that time. The application is made on first use, so a test that loops over cases
// resets m_app to start the next one afresh.
class ClockAppTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock reads the local time through the fixed-step clock here.
        EnableFixedStepTime();
        // The timer is global and keeps what the test before left in it; zero puts the clock back
        // at the fixed testing date.
        SetGlobalTime(0.0);
        m_device = TestSupport::CTestDevice::CreateFake();
        CRenderStateManager::Instance()->SetDevice(m_device.Get());
    }
    void TearDown() override
    {
        // The application goes first, while the state manager still has the device its teardown
        // may ask for.
        m_app.reset();
        CRenderStateManager::Instance()->SetDevice(nullptr);
    }

    static void SetGlobalTime(double seconds)
    {
        // Near 32074 seconds neighbouring floats lie about 0.002 s apart: whole seconds pass
        // exactly, fractions are rounded. Tests that need a fraction at that time use wider
        // tolerances.
        GetGlobalTimer()->SetTime(static_cast<float>(seconds));
    }
    // Moves the global timer on in steps, as frames do.
    static void Advance(float seconds)
    {
        // With fixed-step time the speed is the number of seconds one Update adds, so
        // Advance(0.1f) moves the clock on by a tenth of a second.
        GetGlobalTimer()->SetSpeed(seconds);
        GetGlobalTimer()->Update();
    }

    CTestClockApp& App(const std::string& commandLine = "Gallowmere.exe")
    {
        // The command line counts only in the call that makes the application. Later calls return
        // the existing one whatever they pass, so trying another command line takes m_app.reset()
        // first.
        if (!m_app)
        {
            m_app = std::make_unique<CTestClockApp>(commandLine);
            m_app->AttachDevice(m_device.Get(), 16.0f / 9.0f);
            m_app->LoadShippedSettings();
        }
        return *m_app;
    }

    // A scene of named nodes without meshes, each moved to its own place, so
    // that a turn shows against the rest pose.
    Scene* MakeScene(const std::vector<std::string>& geometry, const std::vector<std::string>& cameras)
    {
        auto* scene = new Scene(m_device.Get());
        // The first node rests at (1, -1, 2), the second at (2, -2, 4) and so on. A turn applied
        // to another node's rest pose, or one that loses the translation, therefore cannot pass
        // for the right one.
        float place = 1.0f;
        for (const std::string& name : geometry)
        {
            auto* node = new GeomObject(name);
            D3DXMATRIX rest;
            D3DXMatrixTranslation(&rest, place, -place, 2.0f * place);
            node->SetLocalMatrix(rest);
            place += 1.0f;
            scene->AddObject(node);
        }
        for (const std::string& name : cameras)
            scene->AddObject(new Camera(name));
        return scene;
    }

    // A scene with 42 geometry nodes: the 18 listed here and 24 numerals, Cifra01 to Cifra12 and
    // their glowing twins. Names decide what the clock binds, so changing one here changes the
    // lists expected in the binding test.
    Scene* FullScene()
    {
        std::vector<std::string> names = {"Arrow_hour01", "Arrow_min01", "Arrow_sec01", "Arrow_min01shadow",
                                          "Globedisk01",  "Globedisk01_occ", "Wheel01",  "Wheel07",
                                          "Wheel_shad02", "Wheel_small01", "Wheel_center01", "Wheel_center02",
                                          "Wheel_center_g01", "Wheel_center_g02", "Dummy01", "Dummy_wheel_center01",
                                          "Ciferblat_shad01", "Ciferblat01_occ"};
        for (int i = 1; i <= 12; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "Cifra%02d", i);
            names.push_back(name);
            std::snprintf(name, sizeof(name), "Cifra_glow%02d", i);
            names.push_back(name);
        }
        return MakeScene(names, {"Camera01", "Camera02", "Camera03"});
    }

    // A tuning value changed as the console changes it.
    void ChangeTuning(const char* name, float value)
    {
        *App().m_Tuning.GetValuePtr(name) = value;
        // The value is stored before it is announced, so a handler that reads the tuning back
        // finds the new number.
        App().OnValueChanged(name, value);
    }

    // A second of animation: the camera rises by 5.
    static Camera* GiveAnimation(Camera* camera)
    {
        D3DXMATRIX moved;
        D3DXMatrixTranslation(&moved, 0.0f, 5.0f, 0.0f);
        // Key times are in milliseconds. The first key is the pose the camera has now, so the
        // animation starts without a jump.
        camera->AddKeyframe(0, camera->GetLocalMatrix());
        camera->AddKeyframe(1000, moved);
        return camera;
    }

    // Needs a bound scene. Gives null for a node taken out of the object map, even if it still
    // hangs in the hierarchy.
    GeomObject* Geom(const std::string& name) { return App().m_pMainScene->FindGeomObject(name); }

    // Kind 0 is the hour hand, 1 the minute hand and 2 the second hand. The angle is measured from
    // the rest matrix noted at binding; the shadow is left out so that the hand itself answers.
    float HandTurn(int kind)
    {
        for (const ClockHand& hand : App().m_Hands)
            if (hand.kind == kind && hand.node->GetName().rfind("Arrow_", 0) == 0 &&
                hand.node->GetName().find("shadow") == std::string::npos)
                return TurnAboutY(hand.restMatrix, hand.node->GetLocalMatrix());
        // ADD_FAILURE lets the test go on, so a number must still be returned; the failure is
        // already recorded.
        ADD_FAILURE() << "no hand of kind " << kind;
        return 0.0f;
    }

    Microsoft::WRL::ComPtr<TestSupport::CTestDevice> m_device;
    std::unique_ptr<CTestClockApp> m_app;
};
}  // namespace

// ---------------------------------------------------------------- settings

TEST_F(ClockAppTest, DefaultSettingsReplaceTheShellsMusicVolume)
{
    CTestClockApp& app = App();
    // A value already in place shows that the defaults overwrite it and do not just fill gaps.
    app.m_Settings.GetValue("MusicVolumePercentage") = NodeValue(100);
    app.SetDefaultSettings();
    const std::pair<const char*, int> expected[] = {
        {"HighQualityTextures", 1}, {"UseDesktopRes", 1}, {"TickingVolumePercentage", 100},
        {"ChimesVolumePercentage", 100}, {"DisableTicking", 0}, {"DisableChimes", 0},
        {"MusicVolumePercentage", 50},
    };
    for (const auto& [name, value] : expected)
    {
        // The type matters as much as the number: a switch stored as text counts as 0, as the next
        // test shows.
        EXPECT_TRUE(app.m_Settings.HasValue(name, NodeValue::TypeInt)) << name;
        EXPECT_EQ(app.m_Settings.GetValue(name).GetInt(), value) << name;
    }
}

TEST_F(ClockAppTest, SoundIsDisabledOnlyWhenTickingAndChimesBothAre)
{
    struct Case
    {
        int ticking, chimes;
        bool tickingAsText;
        int disableSound;
    };
    // The third row holds a 3 to show that a large value of one switch does not make up for the
    // other being 0.
    const Case cases[] = {
        {1, 1, false, 1},
        {1, 0, false, 0},
        {0, 3, false, 0},
        // Not an integer: counts as 0.
        {1, 1, true, 0},
    };
    for (const Case& c : cases)
    {
        CTestClockApp& app = App();
        app.m_Settings.GetValue("DisableTicking") = c.tickingAsText ? NodeValue("1") : NodeValue(c.ticking);
        app.m_Settings.GetValue("DisableChimes") = NodeValue(c.chimes);
        // DisableSound is derived on the way through the binding, so a scene without nodes is
        // enough.
        app.BindTo(MakeScene({}, {}));
        EXPECT_EQ(app.m_Settings.GetValue("DisableSound").GetInt(), c.disableSound);
        // The next case starts from the shipped settings, without the text or numbers this one
        // stored.
        m_app.reset();
    }
}

TEST_F(ClockAppTest, LoadingFollowsTheDisplayFormatTheTextureStagesAndTheSoundSwitches)
{
    struct Case
    {
        D3DFORMAT format;
        DWORD stages;
        int disableBoth;
        float colourKeyTolerance;
        bool lightMaps;
        unsigned loadingTotal;
    };
    // The 16-bit format takes the first tolerance and the 32-bit one the second. One texture stage
    // turns light maps off, eight leave them on. With both sounds enabled the loading total is
    // 189, with both disabled 176.
    const Case cases[] = {
        {D3DFMT_R5G6B5, 1, 0, 3.0f, false, 176 + 13},
        {D3DFMT_X8R8G8B8, 8, 1, 7.0f, true, 176},
    };
    // The threshold is shared by the whole process, so it is put back at the end; otherwise later
    // tests would run with 7.
    const float savedTolerance = Map::GetColorKeyThreshold();
    for (const Case& c : cases)
    {
        // Also shared: the first case ends with light maps off, and without this line the second
        // would begin that way.
        LightMapsEnabled = true;
        CTestClockApp& app = App();
        *app.m_Tuning.GetValuePtr("ColorKeyRange16") = 3.0f;
        *app.m_Tuning.GetValuePtr("ColorKeyRange32") = 7.0f;
        app.m_d3dpp.BackBufferFormat = c.format;
        app.m_d3dCaps.MaxSimultaneousTextures = c.stages;
        app.m_Settings.GetValue("DisableTicking") = NodeValue(c.disableBoth);
        app.m_Settings.GetValue("DisableChimes") = NodeValue(c.disableBoth);
        // The default is 1, so a 0 in the member checked below shows that the setting was read.
        app.m_Settings.GetValue("HighQualityTextures") = NodeValue(0);
        app.LoadScene();
        EXPECT_FLOAT_EQ(Map::GetColorKeyThreshold(), c.colourKeyTolerance) << c.format;
        EXPECT_EQ(LightMapsEnabled, c.lightMaps) << c.stages;
        EXPECT_EQ(app.m_uLoadingTotal, c.loadingTotal);
        EXPECT_EQ(app.m_iHighQualityTextures, 0);
        m_app.reset();
    }
    LightMapsEnabled = true;
    Map::SetColorKeyThreshold(savedTolerance);
}

// ---------------------------------------------------------------- binding

TEST_F(ClockAppTest, BindsHandsWheelsShadowsAndTakesOccludersOut)
{
    CTestClockApp& app = App();
    app.BindTo(FullScene());

    std::vector<std::pair<std::string, int>> hands;
    for (const ClockHand& hand : app.m_Hands)
        hands.push_back({hand.node->GetName(), hand.kind});
    // The hands come in name order, not in the order FullScene adds them: the minute shadow stands
    // before the second hand. The motion test relies on this when it takes m_Hands[2] for the
    // shadow.
    EXPECT_EQ(hands, (std::vector<std::pair<std::string, int>>{
                         {"Arrow_hour01", 0}, {"Arrow_min01", 1}, {"Arrow_min01shadow", 1}, {"Arrow_sec01", 2}}));

    std::vector<std::pair<std::string, std::string>> wheels;
    for (const ClockWheel& wheel : app.m_Wheels)
        wheels.push_back({wheel.node->GetName(), wheel.tuningPrefix});
    // Wheel_small01 is bound twice, under two tuning prefixes, and the order of its entries
    // decides which speed wins. Wheel_shad02 takes the prefix of a Wheel02 that this scene does
    // not have.
    EXPECT_EQ(wheels, (std::vector<std::pair<std::string, std::string>>{{"Globedisk01", "Globedisk01"},
                                                                         {"Wheel01", "Wheel01"},
                                                                         {"Wheel07", "Wheel07"},
                                                                         {"Wheel_shad02", "Wheel02"},
                                                                         {"Wheel_small01", "Wheel01"},
                                                                         {"Wheel_small01", "WheelSmall01"}}));

    // Occluder meshes leave the object map but stay in the hierarchy.
    for (const char* name : {"Globedisk01_occ", "Ciferblat01_occ"})
    {
        EXPECT_EQ(Geom(name), nullptr) << name;
        bool inHierarchy = false;
        app.m_pMainScene->GetRoot()->ForEachDescendant(
            [&](Object* node) { inHierarchy = inHierarchy || node->GetName() == name; });
        EXPECT_TRUE(inHierarchy) << name;
    }

    // Each shadow is drawn by its own object, in the shadows' band.
    std::vector<std::string> shadows;
    for (const auto& shadow : app.m_ShadowObjects)
    {
        shadows.push_back(shadow->GetNode()->GetName());
        EXPECT_EQ(shadow->GetPriority(), CShadowObject::kShadowPriority);
        const auto& parts = app.m_pMainScene->GetRenderQueue().GetParts();
        // Exactly one: without its part the shadow would not be drawn, and a second one would
        // blend it twice and darken the picture too much.
        EXPECT_EQ(std::count(parts.begin(), parts.end(), shadow->GetPart(0)), 1);
        EXPECT_TRUE(shadow->GetNode()->HasAmbient());
        EXPECT_EQ(shadow->GetNode()->GetAmbient(), 0xFFFFFFFFu);
    }
    // Wheel_center02 counts as a shadow although its name does not say so.
    EXPECT_EQ(shadows, (std::vector<std::string>{"Arrow_min01shadow", "Ciferblat_shad01", "Wheel_center02",
                                                 "Wheel_shad02"}));
}

TEST_F(ClockAppTest, TheCameraFollowsTheModeAndTakesTheShellsAspect)
{
    const std::pair<const char*, const char*> cases[] = {{"Gallowmere.exe", "Camera01"},
                                                         {"Gallowmere.exe /w", "Camera02"}};
    for (const auto& [commandLine, camera] : cases)
    {
        CTestClockApp& app = App(commandLine);
        Scene* scene = FullScene();
        // Neither case expects Camera03, so a binding that left the current camera alone would
        // fail.
        scene->SetCurrentCamera(scene->FindCamera("Camera03"));
        app.BindTo(scene);
        ASSERT_NE(scene->GetCurrentCamera(), nullptr);
        EXPECT_EQ(scene->GetCurrentCamera()->GetName(), camera) << commandLine;
        EXPECT_FLOAT_EQ(scene->GetCurrentCamera()->GetAspectRatio(), 16.0f / 9.0f);
        // App() ignores the second command line while an application exists.
        m_app.reset();
    }
}

TEST_F(ClockAppTest, ASceneWithoutTheNamedNodesIsLoggedAndRunsWithoutThem)
{
    CTestClockApp& app = App();
    // One wheel, one hand and a camera that the mode does not ask for: enough to tell a skipped
    // lookup from one that failed.
    Scene* scene = MakeScene({"Wheel03", "Arrow_min01"}, {"Camera03"});
    // The pack's first camera is the scene's current one after a load.
    scene->SetCurrentCamera(scene->FindCamera("Camera03"));
    TestSupport::LogCapture log;
    app.BindTo(scene);
    // Whole frames, drawing included, so that motion code meeting an unbound node shows here and
    // not just in the binding.
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(app.DrawOneFrame(), S_OK);

    const std::string text = log.Text();
    for (const char* missing : {"camera \"Camera01\"", "hand with \"hour\"", "hand with \"sec\"",
                                "wheel \"Wheel_small01\"", "numeral \"Cifra_glow01\"", "numeral \"Cifra12\"",
                                "escapement \"Dummy_wheel_center01\"", "escapement part \"Dummy01\""})
        EXPECT_THAT(text, HasSubstr(missing)) << text;
    // The minute hand is present; this catches a binding that reports every name.
    EXPECT_THAT(text, testing::Not(HasSubstr("hand with \"min\"")));
    // What is there still moves; the pack's first camera draws at the aspect.
    EXPECT_EQ(app.m_Wheels.size(), 1u);
    EXPECT_EQ(app.m_Hands.size(), 1u);
    EXPECT_EQ(scene->GetCurrentCamera()->GetName(), "Camera03");
    EXPECT_FLOAT_EQ(scene->GetCurrentCamera()->GetAspectRatio(), 16.0f / 9.0f);
}

// ---------------------------------------------------------------- motion

TEST_F(ClockAppTest, HandsStepFrom102959To103000)
{
    SetGlobalTime(kAt102959);
    CTestClockApp& app = App();
    app.BindTo(FullScene());
    ASSERT_EQ(app.UpdateFrame(), S_OK);
    ASSERT_EQ(app.m_CurrentTime.tm_hour, 10);
    ASSERT_EQ(app.m_CurrentTime.tm_min, 29);
    ASSERT_EQ(app.m_CurrentTime.tm_sec, 59);

    // The frame before noted second 59, so this one sees the second change and begins the step to
    // 60.
    Advance(1.0f);
    ASSERT_EQ(app.UpdateFrame(), S_OK);
    ASSERT_EQ(app.m_CurrentTime.tm_sec, 0);
    EXPECT_LT(Gap(HandTurn(2), 59 * kStep), 1e-4f) << "the step starts at second 59";
    // The minute hand is at its new place in the same frame, and the hour hand stands halfway
    // between 10 and 11.
    EXPECT_LT(Gap(HandTurn(1), 30 * kStep), 1e-4f);
    EXPECT_LT(Gap(HandTurn(0), 10.5f * ClockRules::kHourStep), 1e-4f);
    // Every hand node of a kind turns alike.
    EXPECT_NEAR(TurnAboutY(app.m_Hands[2].restMatrix, app.m_Hands[2].node->GetLocalMatrix()), HandTurn(1), 1e-5f);

    Advance(0.1f);
    ASSERT_EQ(app.UpdateFrame(), S_OK);
    // Sixty steps are a whole turn, which wraps to 0.
    EXPECT_NEAR(Wrapped(HandTurn(2)), 0.0f, 1e-3f) << "reached 60 after 0.1 s";
    Advance(0.05f);
    ASSERT_EQ(app.UpdateFrame(), S_OK);
    // 0.12 of a step is about 0.7 degrees past the mark; the wide tolerance leaves room for the
    // rounded time.
    EXPECT_NEAR(Wrapped(HandTurn(2)) / kStep, 0.12f, 0.015f) << "overshoots about an eighth of a step";
    Advance(1.0f);
    ASSERT_EQ(app.UpdateFrame(), S_OK);
    // The time is now 10:30:01.15, yet the hand is still at 60: a step runs from the frame that
    // first sees the new second, not from the start of that second.
    EXPECT_LT(Gap(HandTurn(2), 60 * kStep), 1e-3f) << "the 10:30:01 step starts from 60";
}

TEST_F(ClockAppTest, WheelsTurnWithTheControlFilesSpeedsAndTheLaterEntryWins)
{
    CTestClockApp& app = App();
    app.BindTo(FullScene());
    // The expected turns are speed times 1.3 seconds: -0.08 a second gives -0.104 for Wheel01.
    // That is 2.6 steps of 0.04; the fraction is dropped toward zero, leaving two steps, -0.08,
    // where rounding to the nearest would give -0.12.
    SetGlobalTime(1.3);
    ASSERT_EQ(app.UpdateFrame(), S_OK);
    const auto turnOf = [&](const char* name) {
        // No early exit: of several entries for one node the last is measured. An unbound name
        // gives 0, which none of the expected turns equals.
        float turn = 0.0f;
        for (const ClockWheel& wheel : app.m_Wheels)
            if (wheel.node->GetName() == name)
                turn = TurnAboutY(wheel.restMatrix, wheel.node->GetLocalMatrix());
        return turn;
    };
    EXPECT_NEAR(turnOf("Wheel01"), -0.08f, 1e-5f) << "-0.104 stepped by 0.04";
    EXPECT_NEAR(turnOf("Wheel07"), 0.104f, 1e-5f) << "smooth: its step of 0.01 is ignored";
    EXPECT_NEAR(turnOf("Globedisk01"), 0.0351f, 1e-5f);
    EXPECT_NEAR(turnOf("Wheel_shad02"), -0.091f, 1e-5f) << "a shadow wheel turns with its wheel";
    EXPECT_NEAR(turnOf("Wheel_small01"), 0.104f, 1e-5f) << "as WheelSmall01, not as Wheel01";
}

TEST_F(ClockAppTest, TheEscapementStepsASeventhOncePerSecond)
{
    CTestClockApp& app = App();
    Scene* scene = FullScene();
    app.BindTo(scene);
    Object* escapement = scene->FindObject("Dummy_wheel_center01", ObjectTypePlain);
    // A copy taken before the first frame, since updating overwrites the node's matrix.
    const D3DXMATRIX rest = escapement->GetLocalMatrix();

    // The count is the whole seconds passed plus one: 1 at 0.5 s, still 1 at 0.9 s, 2 at 1.2 s. At
    // 7.5 s it is 8, a full turn and one seventh, though no frame fell in seconds 2 to 6.
    const std::pair<double, int> frames[] = {{0.5, 1}, {0.9, 1}, {1.2, 2}, {7.5, 1}};
    for (const auto& [time, sevenths] : frames)
    {
        SetGlobalTime(time);
        ASSERT_EQ(app.UpdateFrame(), S_OK);
        EXPECT_LT(Gap(TurnAboutY(rest, escapement->GetLocalMatrix()), sevenths * ClockRules::kTwoPi / 7), 1e-4f)
            << time;
    }
    EXPECT_EQ(app.m_iEscapementCounter, 8);
}

TEST_F(ClockAppTest, TheFadeInCoversTheFirstThreeSeconds)
{
    CTestClockApp& app = App();
    app.BindTo(FullScene());
    // The fade runs on the application's own timer, not on the global one the hands follow.
    app.m_AppTimer.SetTime(1.5f);
    ASSERT_EQ(app.UpdateFrame(), S_OK);
    // Half of the three seconds gives the sine of 45 degrees, about 0.71: the curve rises fast and
    // flattens out, where a straight line would give 0.5.
    EXPECT_FLOAT_EQ(app.m_fFadeLevel, std::sin(3.14159265f / 4.0f));
    app.m_AppTimer.SetTime(3.0f);
    ASSERT_EQ(app.UpdateFrame(), S_OK);
    EXPECT_FLOAT_EQ(app.m_fFadeLevel, 1.0f);
}

// ---------------------------------------------------------------- tuning

TEST_F(ClockAppTest, CameraNumberSwitchesToAnExistingCameraOnly)
{
    CTestClockApp& app = App();
    Scene* scene = FullScene();
    // Without an animation of its own the camera could not show that switching leaves it stopped.
    Camera* third = GiveAnimation(scene->FindCamera("Camera03"));
    app.BindTo(scene);

    ChangeTuning("CameraNo", 3.0f);
    EXPECT_EQ(scene->GetCurrentCamera(), third);
    EXPECT_FALSE(third->IsAnimationPlaying()) << "no animation without an end";

    ChangeTuning("CameraNo", 7.0f);
    EXPECT_EQ(scene->GetCurrentCamera(), third) << "no Camera07: the camera stays";

    *app.m_Tuning.GetValuePtr("CameraAnimEnd") = 1000.0f;  // read, not announced
    // Announcing the number already in use still starts the animation; the end is looked up at
    // that moment.
    ChangeTuning("CameraNo", 3.0f);
    EXPECT_TRUE(third->IsAnimationPlaying()) << "an end plays the camera's animation";

    ChangeTuning("CameraNo", 1.0f);
    EXPECT_EQ(scene->GetCurrentCamera()->GetName(), "Camera01");
}

// "CameraAnim" plays the current camera's animation from its whole
// milliseconds for 20 ms at "CameraSpeed", once: the camera jumps to that
// pose and stays there.
TEST_F(ClockAppTest, CameraAnimationPreviewJumpsTheCurrentCamera)
{
    CTestClockApp& app = App();
    Scene* scene = FullScene();
    Camera* first = GiveAnimation(scene->FindCamera("Camera01"));
    app.BindTo(scene);
    *app.m_Tuning.GetValuePtr("CameraSpeed") = 0.5f;  // read, not announced
    // The fraction shows that the start is cut to whole milliseconds: 500.7 begins at 500.
    ChangeTuning("CameraAnim", 500.7f);
    ASSERT_TRUE(first->IsAnimationPlaying());
    EXPECT_FLOAT_EQ(first->GetAnimationSpeed(), 0.5f);
    EXPECT_NEAR(first->GetAnimationTime(), 500.0f, 0.01f);

    // At half speed 30 ms of run time are 15 ms of the camera's animation.
    Advance(0.03f);
    // No frame is drawn here, so the camera has to be sampled by hand before its time is read.
    first->SampleAnimation();
    EXPECT_TRUE(first->IsAnimationPlaying());
    EXPECT_NEAR(first->GetAnimationTime(), 515.0f, 0.01f);
    // Past its 20 ms the preview has played once and stops.
    Advance(0.02f);
    // 50 ms of run time at half speed are 25 ms of animation, past the 20 ms of the preview.
    first->SampleAnimation();
    EXPECT_FALSE(first->IsAnimationPlaying());

    // Any other value changes nothing.
    app.OnValueChanged("SomethingElse", 1.0f);
    EXPECT_FALSE(first->IsAnimationPlaying());
}

// ---------------------------------------------------------------- the end of a run

TEST_F(ClockAppTest, TheEndOfARunWithNothingLeftStillLogsTheReleases)
{
    CTestClockApp& app = App();
    app.m_pd3dDevice = nullptr;
    TestSupport::LogCapture log;
    app.FinishRun();
    // The time stamps are taken off because the second line's would stand between the two texts
    // and break the match.
    EXPECT_THAT(TestSupport::WithoutTimeStamps(log.Text()), HasSubstr("Release m_pd3dDevice\nRelease m_pD3D\n"));
    // The mute message still reports success after the run has ended.
    EXPECT_TRUE(app.SetMuted(nullptr, WM_USER, 1, 0));
}
