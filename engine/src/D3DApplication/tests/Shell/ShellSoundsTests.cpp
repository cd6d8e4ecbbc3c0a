#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "LogCapture.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Scene.h"
#include "ShellTestSupport.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"

namespace
{
using ShellTest::CTestShellApp;

// The shell over the fake frame of the shell tests and a fake sound device
// of the sound tests.
class ShellSounds : public ShellTest::ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        m_device = std::make_unique<SoundTest::CFakeDirectSound>();
        m_sound.device = m_device.get();
        SetSoundSystem(&m_sound);
    }
    void TearDown() override
    {
        if (m_shell)
        {
            m_shell->m_pMainScene = nullptr;  // the test's own
            m_shell->ReleaseSounds();
        }
        ReleaseDirectSound();
        SetSoundSystem(nullptr);
        COggStream::SetReaderFactory(nullptr);
        ShellFixture::TearDown();
    }

    // The shell with its settings read, its sounds not yet set up.
    CTestShellApp& ReadyShell(const std::string& commandLine = "Demo.exe")
    {
        CTestShellApp& app = Shell(commandLine);
        app.ReadSettings();
        return app;
    }

    int Setting(const std::string& name) { return Shell().Settings().GetValue(name).GetInt(); }

    std::string RegistryText(const std::string& name) { return m_key.GetText(name, "Simple 3D Screensaver"); }

    SoundTest::CTestSoundSystem m_sound;
    std::unique_ptr<SoundTest::CFakeDirectSound> m_device;
};

TEST_F(ShellSounds, SoundOffStillStartsDirectSoundForMusic)
{
    SetSetting("DisableSound", "2: 1");
    SetSetting("DisableMusic", "2: 0");
    CTestShellApp& app = ReadyShell();
    TestSupport::LogCapture log;
    app.InitSounds();
    EXPECT_FALSE(app.m_bSoundReady);
    EXPECT_TRUE(app.m_bMusicReady);
    EXPECT_NE(app.m_pMusicPlayer, nullptr);
    EXPECT_EQ(log.Text().find("Warning: DirectSound init failed!"), std::string::npos);
    EXPECT_EQ(GetDirectSound(), m_device.get());
}

// No sound device (as under Wine without ALSA): a warning for sound and one
// for music, both switched off in the settings, and the renderer runs silent.
TEST_F(ShellSounds, MissingDeviceSwitchesSoundAndMusicOff)
{
    m_sound.createResult = E_INVALIDARG;
    CTestShellApp& app = ReadyShell();
    TestSupport::LogCapture log;
    app.InitSounds();
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Warning: DirectSound init failed!"), 2);
    EXPECT_EQ(Setting("DisableSound"), 1);
    EXPECT_EQ(Setting("DisableMusic"), 1);
    EXPECT_FALSE(app.m_bSoundReady);
    EXPECT_FALSE(app.m_bMusicReady);
    ASSERT_NE(app.m_pMusicPlayer, nullptr);
    app.UpdateSounds();
    app.ReleaseSounds();
    EXPECT_EQ(app.m_pMusicPlayer, nullptr);
    EXPECT_EQ(GetSoundLoadingProgressHandler(), nullptr);
}

TEST_F(ShellSounds, SetUpRunsOncePerProcess)
{
    SetSetting("DisableMusic", "2: 1");
    CTestShellApp& app = ReadyShell();
    app.InitSounds();
    EXPECT_TRUE(app.m_bSoundReady);
    EXPECT_FALSE(app.m_bMusicReady);  // the player exists, music stays off
    CMusicPlayer* player = app.m_pMusicPlayer;
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(GetSoundLoadingProgressHandler(), &app);  // sounds loaded now step the loading screen
    m_device->Shared().ClearJournal();
    app.InitSounds();
    EXPECT_EQ(app.m_pMusicPlayer, player);
    EXPECT_TRUE(m_device->Shared().Journal().empty());
}

// The distance between the two metre markers is one metre of sound.
TEST_F(ShellSounds, MarkersSetTheDistanceFactor)
{
    CTestShellApp& app = ReadyShell();
    app.InitSounds();
    Scene scene(nullptr);
    for (auto [name, x] : {std::pair{"Dummy_meter01", 1.0f}, std::pair{"Dummy_meter02", 3.5f}})
    {
        auto* marker = new Object(name);
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, x, 2.0f, 0.0f);
        marker->SetWorldMatrix(world);
        ASSERT_TRUE(scene.AddObject(marker));
    }
    app.m_pMainScene = &scene;
    TestSupport::LogCapture log;
    app.SetListenerDistanceFromMarkers();
    EXPECT_NE(log.Text().find(" SetDistanceFactor: 0.400000\n"), std::string::npos) << log.Text();
    EXPECT_FLOAT_EQ(m_device->Primary()->Listener().flDistanceFactor, 0.4f);
}

// The listener stands where the current camera stands and looks where it
// looks: front and top are the view matrix's third and second columns; a
// camera with swapped axes hands over its top with y and z exchanged.
TEST_F(ShellSounds, ListenerFollowsTheCurrentCamera)
{
    CTestShellApp& app = ReadyShell();
    app.InitSounds();
    Scene scene(nullptr);
    auto* camera = new Camera("Camera01");
    D3DXMATRIX rotation, translation, world;
    D3DXMatrixRotationX(&rotation, 0.5f);
    D3DXMatrixTranslation(&translation, 1.0f, 2.0f, 3.0f);
    D3DXMatrixMultiply(&world, &rotation, &translation);
    camera->SetWorldMatrix(world);
    ASSERT_TRUE(scene.AddObject(camera));
    scene.SetCurrentCamera(camera);
    app.m_pMainScene = &scene;
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "swapped axes" : "plain axes");
        camera->SetSwapYZ(swap);
        app.UpdateSounds();
        const DS3DLISTENER listener = m_device->Primary()->Listener();
        const D3DXMATRIX& view = camera->GetViewMatrix();
        D3DXVECTOR3 top(view._12, view._22, view._32);
        if (swap)
            top = D3DXVECTOR3(top.x, top.z, top.y);
        // DirectSound's axes exchange y and z of every vector.
        EXPECT_FLOAT_EQ(listener.vOrientTop.x, top.x);
        EXPECT_FLOAT_EQ(listener.vOrientTop.y, top.z);
        EXPECT_FLOAT_EQ(listener.vOrientTop.z, top.y);
        EXPECT_FLOAT_EQ(listener.vOrientFront.y, view._33);
        EXPECT_FLOAT_EQ(listener.vOrientFront.z, view._23);
        const D3DXVECTOR3 position = *camera->GetPosition();
        EXPECT_FLOAT_EQ(GetListenerPosition().y, position.y);
    }
    EXPECT_NE(m_device->Primary()->Listener().vOrientTop.y, m_device->Primary()->Listener().vOrientTop.z);
}

TEST_F(ShellSounds, MonitorBlankingSilencesSoundsAndMusic)
{
    SetSetting("MusicVolumePercentage", "2: 70");
    SetSetting("SoundsVolumePercentage", "2: 60");
    CTestShellApp& app = ReadyShell();
    app.InitSounds();
    TestSupport::ScopedTempDir dir;
    const std::string wav = dir.File("beep.wav");
    TestSupport::WriteFileBytes(wav, SoundTest::MakeWave(SoundTest::PcmFormat(1, 8000, 16), {}, 1600));
    SoundObject* sound = app.AddSound(wav, false, false);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetVolume(), 60u);
    EXPECT_FALSE(app.SetMuted(nullptr, WM_USER, 1, 0));
    EXPECT_EQ(app.m_pMusicPlayer->GetFullVolume(), 0u);
    EXPECT_EQ(sound->GetVolume(), 0u);
    app.SetMuted(nullptr, WM_USER, 0, 0);
    EXPECT_EQ(app.m_pMusicPlayer->GetFullVolume(), 70u);
    EXPECT_EQ(sound->GetVolume(), 60u);
}

// Volume settings edited by hand beyond 0 to 100 play at the nearer end:
// never a wrapped unsigned volume, never one DirectSound refuses.
TEST_F(ShellSounds, OutOfRangeVolumeSettingsPlayAtTheNearerEnd)
{
    struct Case
    {
        const char* setting;
        std::uint32_t volume;
    };
    const Case cases[] = {{"2: -20", 0u}, {"2: 250", 100u}, {"2: 100", 100u}, {"2: 0", 0u}};
    TestSupport::ScopedTempDir dir;
    const std::string wav = dir.File("beep.wav");
    TestSupport::WriteFileBytes(wav, SoundTest::MakeWave(SoundTest::PcmFormat(1, 8000, 16), {}, 1600));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        SetSetting("MusicVolumePercentage", c.setting);
        SetSetting("SoundsVolumePercentage", c.setting);
        CTestShellApp& app = ReadyShell();
        app.InitSounds();
        SoundObject* sound = app.AddSound(wav, false, false);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->GetVolume(), c.volume) << "as loaded";
        app.SetMuted(nullptr, WM_USER, 1, 0);
        app.SetMuted(nullptr, WM_USER, 0, 0);
        EXPECT_EQ(sound->GetVolume(), c.volume) << "after the monitor woke";
        EXPECT_EQ(app.m_pMusicPlayer->GetFullVolume(), c.volume);
        app.ReleaseSounds();
        ReleaseDirectSound();
        m_shell.reset();
    }
}

// The first sound the shell loads is played once silently and stopped: the
// device has then mixed a buffer before the first sound meant to be heard.
TEST_F(ShellSounds, FirstAddedSoundIsPrimedSilently)
{
    CTestShellApp& app = ReadyShell();
    app.InitSounds();
    TestSupport::ScopedTempDir dir;
    const std::string wav = dir.File("first.WAV");
    TestSupport::WriteFileBytes(wav, SoundTest::MakeWave(SoundTest::PcmFormat(1, 8000, 16), {}, 1600));
    TestSupport::LogCapture log;
    m_device->Shared().ClearJournal();
    SoundObject* first = app.AddSound(wav, false, false);
    const auto journal = m_device->Shared().Journal();
    EXPECT_THAT(journal, testing::IsSupersetOf({"Play", "Stop"}));
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_NE(log.Text().find("Loading sound " + wav + "\n"), std::string::npos);
    m_device->Shared().ClearJournal();
    SoundObject* missing = app.AddSound(dir.File("none.ogg"), false, false);
    EXPECT_EQ(missing->GetBuffer(), nullptr);
    EXPECT_NE(log.Text().find("Error in Kestrum\\Src\\D3DApplication\\ScreensaverAppInclude, line 2844\n"),
              std::string::npos);
    EXPECT_EQ(app.m_Sounds.size(), 2u);
}

TEST_F(ShellSounds, WallpaperSwitchesTable)
{
    struct Case
    {
        const char* before;
        int after;
        const char* registry;
    } cases[] = {{"2: 3", 0, "2: 0"}, {"2: 0", 1, "2: 1"}, {"2: -2", 1, "2: 1"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before);
        SetSetting("SoundsInWallpaper", c.before);
        SetSetting("MusicInWallpaper", c.before);
        CTestShellApp& app = ReadyShell("Demo.exe /w");
        app.InitSounds();
        app.m_bActive = false;
        app.ToggleSoundsInWallpaper();
        app.ToggleMusicInWallpaper();
        EXPECT_EQ(Setting("SoundsInWallpaper"), c.after);
        EXPECT_EQ(Setting("MusicInWallpaper"), c.after);
        EXPECT_EQ(RegistryText("SoundsInWallpaper"), c.registry);
        EXPECT_EQ(RegistryText("MusicInWallpaper"), c.registry);
        // Stopped wallpaper: the next start unmutes only what is to be heard.
        EXPECT_EQ(app.m_bSoundsMutedByWallpaper, c.after == 1);
        EXPECT_EQ(app.m_bMusicMutedByWallpaper, c.after == 1);
        app.ReleaseSounds();
        ReleaseDirectSound();
        m_shell.reset();
    }
}

// While the wallpaper runs the switch applies at once.
TEST_F(ShellSounds, SoundSwitchOnARunningWallpaperMutesAtOnce)
{
    SetSetting("SoundsInWallpaper", "2: 1");
    CTestShellApp& app = ReadyShell("Demo.exe /w");
    app.InitSounds();
    SoundObject sound;
    ASSERT_EQ(sound.Load(0, "", SoundObject::OggReader, false, false), E_FAIL);  // no buffer needed
    app.m_bActive = true;
    app.ToggleSoundsInWallpaper();
    EXPECT_TRUE(sound.IsMuted());
    app.ToggleSoundsInWallpaper();
    EXPECT_FALSE(sound.IsMuted());
}

// Whatever ends the run for the user (a key, a click, another window taking
// the foreground, the notification-area menu's exit) silences the music and
// every sound of the process at once, ahead of the teardown that the close
// message starts, which on a busy machine takes seconds: the music's ring is
// muted and stopped, the shell's sounds and the product's own (the clock's
// ticks) stopped, while nothing of the teardown has run yet. A close from
// outside is silenced the same way as its teardown begins. The teardown then
// lets everything go as before.
TEST_F(ShellSounds, WhatEndsTheRunSilencesMusicAndSoundsBeforeTheTeardown)
{
    SetSetting("DisableSound", "2: 0");
    SetSetting("DisableMusic", "2: 0");
    TestSupport::ScopedTempDir dir;
    const std::string wav = dir.File("beep.wav");
    ASSERT_TRUE(TestSupport::WriteFileBytes(wav, SoundTest::MakeWave(SoundTest::PcmFormat(1, 8000, 16), {}, 1600)));
    // The song's file need only be there: the stream reads the test's pattern.
    const std::string song = dir.File("song.ogg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(song, "read by the test's reader"));
    COggStream::SetReaderFactory(
        [] { return std::make_unique<SoundTest::CPatternReader>(SoundTest::PcmFormat(2, 44100, 16), 3 * 40960); });
    const auto message = [](UINT id, WPARAM wParam) {
        return [id, wParam](CTestShellApp& app) { app.WindowProc(app.m_hWnd, id, wParam, 0); };
    };
    const struct
    {
        const char* name;
        std::function<void(CTestShellApp&)> end;
        bool byTheUser;  // the shell decides, and its close message waits
    } cases[] = {
        {"Escape", message(WM_KEYDOWN, VK_ESCAPE), true},
        {"a click", message(WM_LBUTTONDOWN, MK_LBUTTON), true},
        {"another window in the foreground", message(WM_ACTIVATEAPP, FALSE), true},
        {"the menu's exit", [](CTestShellApp& app) { app.Exit(); }, true},
        {"a close from outside", [](CTestShellApp& app) { PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_shell.reset();
        CTestShellApp& app = Shell();
        ASSERT_EQ(CreateShell(), S_OK);
        app.m_bFadeInShown = true;
        SoundObject* shellSound = app.AddSound(wav, false, false);
        ASSERT_EQ(shellSound->PlayBuffer(true), S_OK);
        SoundTest::CFakeSecondaryBuffer* shellBuffer = m_device->LastBuffer();
        SoundObject tick;  // one of the product's own
        ASSERT_EQ(tick.Load(0, wav, SoundObject::WaveReader, false, false), S_OK);
        ASSERT_EQ(tick.PlayBuffer(true), S_OK);
        SoundTest::CFakeSecondaryBuffer* tickBuffer = m_device->LastBuffer();
        CMusicPlayer& player = *app.m_pMusicPlayer;
        ASSERT_TRUE(player.AddTrack(song, 0, CMusicPlayer::OggTrack, 0, 100));
        player.Play(false, false);
        SoundTest::SettleOpen(player);
        COggStream* stream = player.GetTrack(0)->GetOggStream();
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(SoundTest::Eventually([&] { return stream->GetStream()->IsPlaying(); }));
        SoundTest::CFakeSecondaryBuffer* ring = m_device->LastBuffer();
        ASSERT_TRUE(ring->IsPlaying() && shellBuffer->IsPlaying() && tickBuffer->IsPlaying());
        ASSERT_NE(ring->Volume(), DSBVOLUME_MIN);

        const auto expectSilence = [&](const char* when) {
            EXPECT_FALSE(ring->IsPlaying()) << when;
            EXPECT_EQ(ring->Volume(), DSBVOLUME_MIN) << when;
            EXPECT_FALSE(shellBuffer->IsPlaying()) << when;
            EXPECT_FALSE(tickBuffer->IsPlaying()) << when;
        };
        c.end(app);
        if (c.byTheUser)
        {
            EXPECT_NE(app.GetDevice(), nullptr) << "the teardown waits for the close message";
            EXPECT_THAT(app.notes, testing::Not(testing::Contains("DeleteSounds")));
            expectSilence("before the teardown");
        }
        EXPECT_TRUE(PumpMessages()) << "the close message, then the end of the run";
        EXPECT_EQ(app.GetDevice(), nullptr);
        EXPECT_THAT(app.notes, testing::Contains("DeleteSounds"));
        EXPECT_EQ(app.m_pMusicPlayer, nullptr);
        expectSilence("after the teardown");
    }
}

TEST_F(ShellSounds, MusicSwitchWithoutAPlayerChangesNothing)
{
    SetSetting("MusicInWallpaper", "2: 1");
    CTestShellApp& app = ReadyShell("Demo.exe /w");
    app.ToggleMusicInWallpaper();
    EXPECT_EQ(Setting("MusicInWallpaper"), 1);
    EXPECT_EQ(RegistryText("MusicInWallpaper"), "2: 1");
}
}  // namespace
