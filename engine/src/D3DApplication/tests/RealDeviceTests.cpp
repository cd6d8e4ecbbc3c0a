// The frame on the real Direct3D 9 of the machine (Wine under the test
// harness): a window with a device that draws, presents and closes, testing
// mode with its pictures, the fade read back from the back buffer, a reset
// that fails while a resource is alive; and start-up failures that end a
// child process with a non-zero exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "AppTestSupport.h"
#include "D3DApplication/d3dapp.h"
#include "Devices/RealDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/Screenshot.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

using AppTest::AppFixture;
using AppTest::CFakeSystem;
using AppTest::CTestApp;
using testing::HasSubstr;

namespace
{
class RealDevice : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_hasDirect3D = UseRealDirect3D();
    }

    // Creates the app; skips only when the machine has no Direct3D 9 at all.
    void CreateOrSkip()
    {
        if (!m_hasDirect3D)
            GTEST_SKIP() << "NO DIRECT3D 9 ON THIS MACHINE: the real-device tests did not run";
        ASSERT_EQ(CreateApp(), S_OK) << AppTest::LogSince(m_logMark);
    }

    // The app in testing mode ("N,S,W" after the switch), its journal kept;
    // skips as CreateOrSkip does.
    void CreateTestingModeApp(const std::string& numbers)
    {
        m_app = std::make_unique<CTestApp>("Demo.exe /TESTINGMODE=" + numbers);
        m_app->journal = &m_journal;
        CreateOrSkip();
    }

    bool m_hasDirect3D = false;

    TestSupport::Pixels BackBuffer()
    {
        TestSupport::Pixels pixels;
        EXPECT_EQ(TestSupport::ReadBackBuffer(App().m_pd3dDevice, pixels), S_OK);
        return pixels;
    }
};

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(RealDevice, OpensAWindowDrawsFramesAndClosesCleanly)
{
    CreateOrSkip();
    CTestApp& app = App();
    EXPECT_THAT(AppTest::LogSince(m_logMark), HasSubstr("Using device: HAL ("));
    EXPECT_TRUE(IsWindowVisible(app.m_hWnd));
    app.closeAfterFrames = 10;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.frames, 10);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_FALSE(IsWindow(app.m_hWnd));
    EXPECT_THAT(AppTest::LogSince(m_logMark), HasSubstr("Release m_pD3D\n"));
}

TEST_F(RealDevice, TheFadeDarkensTheDrawnPicture)
{
    CreateOrSkip();
    CTestApp& app = App();
    app.fadeIn = false;
    app.clearColour = D3DCOLOR_XRGB(0x00, 0x40, 0x80);

    app.m_fFadeLevel = 0.5f;
    ASSERT_EQ(app.DrawFrame(), S_OK);
    TestSupport::Pixels faded = BackBuffer();
    ASSERT_FALSE(faded.values.empty());
    const DWORD half = faded.Rgb(100, 100);
    EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 0x20, 1);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 0x40, 1);

    app.m_fFadeLevel = 1.0f;
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_EQ(BackBuffer().Rgb(100, 100), 0x004080u);
}

TEST_F(RealDevice, AFailedResetIsNeverDrawnOverAndIsRetried)
{
    CreateOrSkip();
    CTestApp& app = App();
    CRenderStateManager* manager = CRenderStateManager::Instance();
    manager->SetSleepFunction([](DWORD) {});
    IDirect3DDevice9* device = app.m_pd3dDevice;

    // A live DEFAULT-pool texture makes the reset fail and leaves the device
    // waiting for a reset.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              S_OK);
    EXPECT_FALSE(manager->ResetDevice(&app.m_d3dpp));
    const HRESULT state = device->TestCooperativeLevel();
    EXPECT_TRUE(state == D3DERR_DEVICENOTRESET || state == D3DERR_DEVICELOST) << std::hex << state;

    const int framesBefore = app.frames;
    EXPECT_EQ(app.DrawFrame(), S_OK) << "a device waiting for its reset is not drawn";
    EXPECT_EQ(app.frames, framesBefore);
    EXPECT_GE(app.restoreCalls, state == D3DERR_DEVICENOTRESET ? 1 : 0);

    texture->Release();
    for (int attempt = 0; attempt < 3 && device->TestCooperativeLevel() != D3D_OK; ++attempt)
        app.DrawFrame();
    ASSERT_EQ(device->TestCooperativeLevel(), D3D_OK);
    app.fadeIn = false;
    app.m_fFadeLevel = 1.0f;
    ASSERT_EQ(app.DrawFrame(), S_OK);
    EXPECT_EQ(app.frames, framesBefore + 1);
    EXPECT_EQ(BackBuffer().Rgb(10, 10), app.clearColour & 0xFFFFFF);
    manager->SetSleepFunction(nullptr);
}

// The machine offers only some sample counts (Wine here: not 2 or 8): a level
// it refuses starts without multisampling instead of failing every device
// creation, the fallbacks included.
TEST_F(RealDevice, EveryAntialiasingLevelGivesADeviceThatDraws)
{
    if (!m_hasDirect3D)
        GTEST_SKIP() << "NO DIRECT3D 9 ON THIS MACHINE: the real-device tests did not run";
    for (const int level : {1, 2, 3, -5, 2147483647, -2147483647 - 1})
    {
        SCOPED_TRACE(level);
        m_app = std::make_unique<CTestApp>();
        m_app->m_dwAntialiasingKind = 2;
        m_app->m_dwAntialiasingLevel = static_cast<DWORD>(level);
        const std::size_t mark = AppTest::LogMark();
        ASSERT_EQ(CreateApp(), S_OK) << AppTest::LogSince(mark);
        EXPECT_THAT(AppTest::LogSince(mark), testing::Not(HasSubstr("Failed to create device")));
        EXPECT_EQ(App().DrawFrame(), S_OK);
        EXPECT_TRUE(m_system.exitCodes.empty());
        DestroyApp();
    }
}

// ---------------------------------------------------------------- testing mode

TEST_F(RealDevice, TestingModeDrawsFixedStepsAndSavesNumberedPictures)
{
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder working(folder.Path());
    CreateTestingModeApp("3,2,1");
    CTestApp& app = App();
    const double start = GetGlobalTimer()->GetTime();

    EXPECT_EQ(app.Run(), 0);

    EXPECT_EQ(app.frames, 50 + 25 + 25);
    EXPECT_NEAR(GetGlobalTimer()->GetTime() - start, 4.0, 1e-3) << "0.04 s of animation per frame";
    for (const char* name : {"Demo01.jpg", "Demo02.jpg", "Demo03.jpg"})
        EXPECT_TRUE(FileExists(folder.File(name))) << name;
    EXPECT_FALSE(FileExists(folder.File("Demo04.jpg")));
    EXPECT_THAT(m_journal, testing::Contains("FinalCleanup"));
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    GetGlobalTimer()->SetSpeed(0.01f);
}

TEST_F(RealDevice, TestingModePicturesShowTheRenderedFrameWhereTheFrontBufferReadsBlack)
{
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder working(folder.Path());
    CreateTestingModeApp("1,1,1");
    CTestApp& app = App();
    app.fadeIn = false;
    app.m_fFadeLevel = 1.0f;
    // A probe device of our own reads the picture back.
    TestSupport::CRealDevice probe;
    ASSERT_EQ(probe.Create(16, 16), TestSupport::CRealDevice::Outcome::Created) << probe.Error();

    EXPECT_EQ(app.Run(), 0);

    TestSupport::Pixels picture;
    ASSERT_EQ(TestSupport::ReadPictureFile(probe.Device(), folder.File("Demo01.jpg"), picture), D3D_OK);
    // Near the top left corner: the frame's own pixels whatever the picture's size.
    const DWORD centre = picture.Rgb(20, 20);
    EXPECT_TRUE(TestSupport::IsNearColour(centre, 0x004080u));
    GetGlobalTimer()->SetSpeed(0.01f);
}

TEST_F(RealDevice, TestingModeWithoutPicturesTearsDownAtOnce)
{
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder working(folder.Path());
    CreateTestingModeApp("0,5,5");
    EXPECT_EQ(App().Run(), 0);
    EXPECT_EQ(App().frames, 0);
    EXPECT_THAT(m_journal, testing::Contains("FinalCleanup"));
    EXPECT_FALSE(FileExists(folder.File("Demo01.jpg")));
    GetGlobalTimer()->SetSpeed(0.01f);
}

// With no frame due before the pictures (waits of 0 s) the pictures still
// show a drawn frame: a picture of no frame at all is black.
TEST_F(RealDevice, TestingModeWithoutFramesDueStillPicturesADrawnFrame)
{
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder working(folder.Path());
    CreateTestingModeApp("2,0,0");
    CTestApp& app = App();
    app.fadeIn = false;
    app.m_fFadeLevel = 1.0f;
    TestSupport::CRealDevice probe;
    ASSERT_EQ(probe.Create(16, 16), TestSupport::CRealDevice::Outcome::Created) << probe.Error();

    EXPECT_EQ(app.Run(), 0);

    EXPECT_EQ(app.frames, 1) << "one frame, drawn before the first picture";
    for (const char* name : {"Demo01.jpg", "Demo02.jpg"})
    {
        TestSupport::Pixels picture;
        ASSERT_EQ(TestSupport::ReadPictureFile(probe.Device(), folder.File(name), picture), D3D_OK) << name;
        EXPECT_TRUE(TestSupport::IsNearColour(picture.Rgb(20, 20), 0x004080u)) << name;
    }
    GetGlobalTimer()->SetSpeed(0.01f);
}

// A picture that cannot be saved whole is no picture: it is removed, the log
// says why, and the run ends at once with a code that says it failed.
TEST_F(RealDevice, TestingModeEndsWithItsExitCodeWhenAPictureIsLost)
{
    struct Case
    {
        const char* name;
        // A folder of that name stands where the picture goes.
        bool folderInTheWay;
        // The writes take this much and then answer with the error.
        DWORD room;
        DWORD error;
        const char* reason;
    };
    const Case cases[] = {
        {"a folder in the way", true, 0, ERROR_SUCCESS, "could not be created."},
        {"a full disk", false, 1000, ERROR_DISK_FULL, "error 112 after 1000 of "},
        {"a refused write", false, 0, ERROR_ACCESS_DENIED, "error 5 after 0 of "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedTempDir folder;
        TestSupport::ScopedWorkingFolder working(folder.Path());
        if (c.folderInTheWay)
        {
            ASSERT_TRUE(CreateDirectoryA(folder.File("Demo01.jpg").c_str(), nullptr));
        }
        DWORD room = c.room;
        const ScopedPictureFileWriter disk(
            c.folderInTheWay ? PictureFileWriter()
                             : [&](HANDLE file, const BYTE* data, DWORD size, DWORD& written) -> DWORD {
                                   written = 0;
                                   if (room > 0 && !WriteFile(file, data, std::min(size, room), &written, nullptr))
                                       return GetLastError();
                                   room -= written;
                                   return written < size ? c.error : static_cast<DWORD>(ERROR_SUCCESS);
                               });
        m_journal.clear();
        const std::size_t mark = AppTest::LogMark();
        CreateTestingModeApp("2,1,1");

        EXPECT_EQ(App().Run(), static_cast<int>(kExitPictureLost));

        const DWORD first = GetFileAttributesA(folder.File("Demo01.jpg").c_str());
        EXPECT_TRUE(first == INVALID_FILE_ATTRIBUTES || (first & FILE_ATTRIBUTE_DIRECTORY)) << "no cut picture is left";
        EXPECT_FALSE(FileExists(folder.File("Demo02.jpg"))) << "the run ended at the lost picture";
        const std::string log = AppTest::LogSince(mark);
        EXPECT_THAT(log, HasSubstr("Testing mode: picture Demo01.jpg not saved: "));
        EXPECT_THAT(log, HasSubstr(c.reason));
        EXPECT_THAT(log, HasSubstr("Testing mode failed: exiting with code " + std::to_string(kExitPictureLost)));
        EXPECT_THAT(m_journal, testing::Contains("FinalCleanup"));
        EXPECT_EQ(App().m_pd3dDevice, nullptr);
        DestroyApp();
        GetGlobalTimer()->SetSpeed(0.01f);
    }
}

TEST_F(RealDevice, AQuitDuringTestingModeEndsItWithOneAndTheLogSaysWhy)
{
    CreateTestingModeApp("1,5,5");
    CTestApp& app = App();
    app.onFrameEnd = [](CTestApp& self) {
        if (self.frames == 3)
            PostQuitMessage(0);
    };
    EXPECT_EQ(app.Run(), 1);
    EXPECT_EQ(app.frames, 3);
    EXPECT_THAT(AppTest::LogSince(m_logMark),
                HasSubstr("Testing mode quit before picture 1 of 1: exiting with code 1\n"));
    EXPECT_THAT(m_journal, testing::Not(testing::Contains("FinalCleanup"))) << "no second teardown";
    GetGlobalTimer()->SetSpeed(0.01f);
}

// ---------------------------------------------------------------- start-up failures

const char kChildFailure[] = "GALLOWMERE_D3DAPP_CHILD_FAILURE";
const char kChildLog[] = "GALLOWMERE_D3DAPP_CHILD_LOG";

// The real process exit, with everything else of the system scripted.
class CExitingSystem : public CFakeSystem
{
public:
    void ExitProcess(UINT code) override
    {
        GetMainLog().Close();
        ::ExitProcess(code);
    }
};

// Runs only as the child process of the test below: a start-up that fails,
// with the real process exit.
TEST(StartupFailureChild, DISABLED_Run)
{
    const char* failure = std::getenv(kChildFailure);
    const char* log = std::getenv(kChildLog);
    if (!failure || !log)
        GTEST_SKIP() << "only as a child process";
    GetMainLog().Open(log);
    CExitingSystem system;
    SetD3DAppSystem(&system);
    TestSupport::FakeDirect3DOptions options;
    const std::string kind = failure;
    if (kind == "adapter")
        options.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    auto direct3D = TestSupport::CTestDirect3D::CreateFake(options);
    if (kind == "device")
        direct3D->Log().FailAlways("CreateDevice", D3DERR_OUTOFVIDEOMEMORY);
    system.direct3D = direct3D;
    CTestApp app;
    app.m_dwMinPixelShaderVersion = 20;
    app.Create(GetModuleHandleA(nullptr));
    SetD3DAppSystem(nullptr);
    FAIL() << "the start-up failure should have ended the process";
}

struct ChildCase
{
    const char* failure;
    UINT exitCode;
    const char* boxText;
};

class StartupFailure : public testing::TestWithParam<ChildCase>
{
};

TEST_P(StartupFailure, EndsTheProcessWithANonZeroCodeAndLogsTheBox)
{
    const ChildCase& c = GetParam();
    TestSupport::ScopedTempDir folder;
    const std::string logPath = folder.File("child.log");
    TestSupport::ScopedEnvironment failure(kChildFailure, c.failure);
    TestSupport::ScopedEnvironment log(kChildLog, logPath);
    TestSupport::CChildProcess child("\"" + TestSupport::TestProgramPath() +
                                     "\" --gtest_filter=StartupFailureChild.* --gtest_also_run_disabled_tests");
    ASSERT_TRUE(child.Started());
    // A bound on a child that hangs, not a pause: the wait ends when it exits.
    const DWORD exitCode = child.Exit(TestSupport::kProgramStepMs);
    ASSERT_NE(exitCode, static_cast<DWORD>(STILL_ACTIVE)) << "the child did not end";
    EXPECT_EQ(exitCode, c.exitCode);

    std::ifstream file(logPath);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_THAT(text.str(), HasSubstr(std::string("Error box: ") + c.boxText));
    EXPECT_THAT(text.str(), HasSubstr("Start-up failed: exiting with code " + std::to_string(c.exitCode)));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartupFailure,
    testing::Values(ChildCase{"adapter", kExitNoUsableAdapter, "No hardware-accelerated Direct3D devices were found."},
                    ChildCase{"device", kExitDeviceCreation, "Not enough video memory for selected mode."}));
}  // namespace
