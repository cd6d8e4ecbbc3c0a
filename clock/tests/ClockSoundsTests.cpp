// The clock's sounds over the sound layer's fake DirectSound device (buffers
// play and end only when the test says so): which sounds load, their volumes
// through the fade-in and the monitor's blanking, the striking of the hour at
// the fixed testing time, and the playlist handed to the music player. One
// test plays the hour through the machine's own DirectSound.
//
// Index of this file:
//   loading
//   volumes
//   striking
//   playlist
//   the machine's own sound
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClockTestApp.h"
#include "FakeFilterGraph.h"
#include "LogCapture.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "Sound/SoundObject.h"
#include "SoundTestSupport.h"
#include "System/ScratchRegistryKey.h"
#include "System/StoredPlaylistForms.h"
#include "TestPaths.h"
#include "Utils/Registry.h"
#include "Utils/Timer.h"

using ClockTest::CTestClockApp;
using SoundTest::CFakeSecondaryBuffer;
using testing::HasSubstr;
using testing::Not;

namespace
{
// The global time at which the fixed-step clock (from 01:35:25) shows h:m:s
// (hours from 24 on are the next day's).
double GlobalTimeAt(int hour, int minute, double second)
{
    return (hour - 1) * 3600.0 + (minute - 35) * 60.0 + (second - 25.0);
}

class ClockSounds : public testing::Test
{
protected:
    void SetUp() override
    {
        EnableFixedStepTime();
        GetGlobalTimer()->SetTime(0.0f);
        m_savedLocation = ShellRegistry();
        ShellRegistry().hive = m_key.Hive();
        ShellRegistry().companyKey = m_key.Path();
        m_device = std::make_unique<SoundTest::CFakeDirectSound>();
        m_system.device = m_device.get();
        SetSoundSystem(&m_system);
    }
    void TearDown() override
    {
        m_app.reset();
        ReleaseDirectSound();
        SetSoundSystem(nullptr);
        ShellRegistry() = m_savedLocation;
    }

    // The clock with the shipped settings and any the test changes.
    CTestClockApp& App()
    {
        if (!m_app)
        {
            m_app = std::make_unique<CTestClockApp>();
            m_app->LoadShippedSettings();
        }
        return *m_app;
    }
    void Set(const char* name, int value) { App().m_Settings.GetValue(name) = NodeValue(value); }

    // The fake buffer that holds a sound; null when the sound was not loaded.
    CFakeSecondaryBuffer* Buffer(const std::unique_ptr<SoundObject>& sound)
    {
        if (!sound)
            return nullptr;
        for (CFakeSecondaryBuffer* fake : m_device->Buffers())
            if (static_cast<IDirectSoundBuffer*>(fake) == sound->GetBuffer())
                return fake;
        return nullptr;
    }

    static void SetClock(int hour, int minute, double second)
    {
        GetGlobalTimer()->SetTime(static_cast<float>(GlobalTimeAt(hour, minute, second)));
    }

    // Frames every half second from h:m:s. Each sound sounds through the
    // frame after the one that started it. The melody and the sequence's
    // strokes come out as "C" and "S"; a sound that starts while another
    // still sounds fails the test. Returns how often the tick sounded.
    int RunFrames(int hour, int minute, int second, int frames, std::string& events)
    {
        CTestClockApp& app = App();
        CFakeSecondaryBuffer* tick = Buffer(app.m_pTickingSound);
        CFakeSecondaryBuffer* chime = Buffer(app.m_pChimeSound);
        CFakeSecondaryBuffer* strike = Buffer(app.m_pStrikeSound);
        int ticks = 0;
        for (int frame = 0; frame < frames; ++frame)
        {
            SetClock(hour, minute, second + 0.5 * frame);
            const bool chimeBefore = chime && chime->IsPlaying();
            const bool strikeBefore = strike && strike->IsPlaying();
            EXPECT_EQ(app.UpdateFrame(), S_OK);
            const bool chimeStarted = chime && !chimeBefore && chime->IsPlaying();
            const bool strikeStarted = strike && !strikeBefore && strike->IsPlaying();
            EXPECT_FALSE((chimeStarted || strikeStarted) && (chimeBefore || strikeBefore)) << "frame " << frame;
            events += chimeStarted ? "C" : "";
            events += strikeStarted ? "S" : "";
            if (chimeBefore)
                chime->SetPlaying(false);
            if (strikeBefore)
                strike->SetPlaying(false);
            if (tick && tick->IsPlaying())
            {
                ++ticks;
                tick->SetPlaying(false);
            }
        }
        return ticks;
    }

    TestSupport::ScratchRegistryKey m_key;
    ShellRegistryLocation m_savedLocation;
    // DirectShow tracks hold it until the clock is gone.
    SoundTest::CFakeFilterGraph m_graph;
    SoundTest::CTestSoundSystem m_system;
    std::unique_ptr<SoundTest::CFakeDirectSound> m_device;
    std::unique_ptr<CTestClockApp> m_app;
};
}  // namespace

// ---------------------------------------------------------------- loading

TEST_F(ClockSounds, EachSwitchLoadsItsSoundsAtTheirVolumes)
{
    struct Case
    {
        int disableTicking, disableChimes;
        bool tick, chimes;
        int loadingSteps;  // -1: not checked
    };
    const Case cases[] = {
        {0, 0, true, true, 13},
        {0, 1, true, false, -1},
        {1, 0, false, true, -1},
        // Both off: sound is not started at all.
        {1, 1, false, false, 0},
    };
    for (const Case& c : cases)
    {
        CTestClockApp& app = App();
        Set("DisableTicking", c.disableTicking);
        Set("DisableChimes", c.disableChimes);
        Set("TickingVolumePercentage", 80);
        Set("ChimesVolumePercentage", 60);
        TestSupport::LogCapture log;
        app.InitSounds();
        const std::string what = std::to_string(c.disableTicking) + "/" + std::to_string(c.disableChimes);
        EXPECT_EQ(app.m_bSoundReady, c.tick || c.chimes) << what;
        // The sounds exist whether they are loaded or not.
        ASSERT_TRUE(app.m_pTickingSound && app.m_pChimeSound && app.m_pStrikeSound) << what;
        const struct
        {
            CFakeSecondaryBuffer* buffer;
            bool loaded;
            int volume;
        } sounds[] = {
            {Buffer(app.m_pTickingSound), c.tick, 80},
            {Buffer(app.m_pChimeSound), c.chimes, 60},
            {Buffer(app.m_pStrikeSound), c.chimes, 60},
        };
        for (const auto& sound : sounds)
        {
            EXPECT_EQ(sound.buffer != nullptr, sound.loaded) << what;
            if (sound.buffer)
            {
                EXPECT_EQ(sound.buffer->Volume(), PercentToAttenuation(sound.volume)) << what;
            }
        }
        if (c.loadingSteps >= 0)
        {
            EXPECT_EQ(app.loadingSteps, static_cast<unsigned>(c.loadingSteps)) << what;
        }
        EXPECT_THAT(log.Text(), Not(HasSubstr("Error in"))) << what;

        std::vector<SoundObject*> held = {app.m_pTickingSound.get(), app.m_pChimeSound.get(),
                                          app.m_pStrikeSound.get()};
        TestSupport::LogCapture deleting;
        app.DeleteSounds();
        EXPECT_THAT(deleting.Text(), HasSubstr("Delete sounds\n"));
        EXPECT_FALSE(app.m_pTickingSound || app.m_pChimeSound || app.m_pStrikeSound);
        for (SoundObject* sound : held)
            EXPECT_EQ(std::count(SoundObject::All().begin(), SoundObject::All().end(), sound), 0);
        m_app.reset();
        ReleaseDirectSound();
    }
}

// A sound that fails to load or to take its volume is logged with its own
// line, and the others load all the same.
TEST_F(ClockSounds, LoadAndVolumeFailuresAreLoggedByTheirLines)
{
    struct Case
    {
        int disableTicking, disableChimes;
        const char* failingCall;
        int failures;
        std::vector<unsigned> lines;
    };
    const Case cases[] = {
        {0, 1, "CreateSoundBuffer", 1, {488}},
        {1, 0, "CreateSoundBuffer", 2, {501, 511}},
        {0, 1, "SetVolume", 1, {484}},
        {1, 0, "SetVolume", 2, {497, 507}},
    };
    for (const Case& c : cases)
    {
        CTestClockApp& app = App();
        Set("DisableTicking", c.disableTicking);
        Set("DisableChimes", c.disableChimes);
        m_device->Shared().FailNext(c.failingCall, DSERR_GENERIC, c.failures);
        TestSupport::LogCapture log;
        app.InitSounds();
        std::vector<unsigned> lines;
        for (const std::string& line : log.Lines())
        {
            unsigned number = 0;
            if (std::sscanf(line.c_str(), "Error in src\\Gallowmere, line %u", &number) == 1)
                lines.push_back(number);
        }
        EXPECT_EQ(lines, c.lines) << c.failingCall << " x" << c.failures;
        m_device->Shared().ClearFailures();
        m_app.reset();
        ReleaseDirectSound();
    }
}

// ---------------------------------------------------------------- volumes

// The tick, the melody and the strike fade in over the first three seconds.
// The first frame at or past the end sets them to their settings, however
// few frames came during the fade (a busy machine drawing in software may
// draw one), and from then on frames leave them as they were last set.
TEST_F(ClockSounds, TheFadeInScalesTheVolumesAndEndsAtTheSettings)
{
    using Volumes = std::pair<int, int>;  // the tick's, the melody's and strike's
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, Volumes>> frames;
    };
    const Case cases[] = {
        {"frames through the fade", {{1.5, {40, 30}}, {0.75, {20, 15}}, {3.0, {80, 60}}}},
        {"one early frame", {{0.15, {4, 3}}, {7.0, {80, 60}}}},
        {"the first frame after the fade", {{5.0, {80, 60}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestClockApp& app = App();
        Set("TickingVolumePercentage", 80);
        Set("ChimesVolumePercentage", 60);
        app.InitSounds();
        const auto expectVolumes = [&](const Volumes& volumes, double time) {
            EXPECT_EQ(Buffer(app.m_pTickingSound)->Volume(), PercentToAttenuation(volumes.first)) << time;
            EXPECT_EQ(Buffer(app.m_pChimeSound)->Volume(), PercentToAttenuation(volumes.second)) << time;
            EXPECT_EQ(Buffer(app.m_pStrikeSound)->Volume(), PercentToAttenuation(volumes.second)) << time;
        };
        for (const auto& [time, volumes] : c.frames)
        {
            app.m_AppTimer.SetTime(static_cast<float>(time));
            ASSERT_EQ(app.UpdateFrame(), S_OK);
            expectVolumes(volumes, time);
        }
        // A blanked monitor silences them; a later frame leaves that be.
        app.SetMuted(nullptr, WM_USER, 1, 0);
        app.m_AppTimer.SetTime(9.0f);
        ASSERT_EQ(app.UpdateFrame(), S_OK);
        expectVolumes({0, 0}, 9.0);
        m_app.reset();
        ReleaseDirectSound();
    }
}

// The frame blanks the monitor with WM_USER 1 and wakes it with WM_USER 0:
// the tick, the melody and the strike fall silent and come back to their
// settings; the music plays on as it was.
TEST_F(ClockSounds, ABlankedMonitorSilencesTheClockButNotTheMusic)
{
    CTestClockApp& app = App();
    Set("TickingVolumePercentage", 80);
    Set("ChimesVolumePercentage", 60);
    app.InitSounds();
    ASSERT_TRUE(app.m_bMusicReady);
    ASSERT_NE(app.m_pMusicPlayer, nullptr);
    ASSERT_TRUE(app.m_pMusicPlayer->AddTrack(std::string(), 202, CMusicPlayer::OggTrack, 0, 100));
    app.m_pMusicPlayer->SetVolume(45);
    CMusicTrack* track = app.m_pMusicPlayer->GetTrack(0);
    const std::uint32_t trackVolume = track->GetVolume();

    const std::pair<WPARAM, std::pair<int, int>> messages[] = {{1, {0, 0}}, {0, {80, 60}}};
    for (const auto& [wParam, volumes] : messages)
    {
        EXPECT_TRUE(app.SetMuted(nullptr, WM_USER, wParam, 0));
        EXPECT_EQ(Buffer(app.m_pTickingSound)->Volume(), PercentToAttenuation(volumes.first)) << wParam;
        EXPECT_EQ(Buffer(app.m_pChimeSound)->Volume(), PercentToAttenuation(volumes.second)) << wParam;
        EXPECT_EQ(Buffer(app.m_pStrikeSound)->Volume(), PercentToAttenuation(volumes.second)) << wParam;
        EXPECT_EQ(app.m_pMusicPlayer->GetFullVolume(), 45u) << wParam;
        EXPECT_EQ(track->GetVolume(), trackVolume) << wParam;
    }
}

// Volume settings edited by hand beyond 0 to 100 play at the nearer end,
// through the loading, the fade-in and the monitor's waking alike.
TEST_F(ClockSounds, OutOfRangeVolumeSettingsPlayAtTheNearerEnd)
{
    struct Case
    {
        int setting;
        int volume, halfFaded, musicAtHalfFade;
    };
    // Half way through the fade the sounds are at 50 % of their setting, the
    // music at sin(pi/4) of it.
    const Case cases[] = {{-20, 0, 0, 0}, {250, 100, 50, 70}, {100, 100, 50, 70}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        CTestClockApp& app = App();
        for (const char* name : {"TickingVolumePercentage", "ChimesVolumePercentage", "MusicVolumePercentage"})
            Set(name, c.setting);
        app.InitSounds();
        ASSERT_TRUE(app.m_bSoundReady && app.m_bMusicReady);
        const auto expectVolumes = [&](int volume, const char* when) {
            for (const auto* sound : {&app.m_pTickingSound, &app.m_pChimeSound, &app.m_pStrikeSound})
                EXPECT_EQ(Buffer(*sound)->Volume(), PercentToAttenuation(volume)) << when;
        };
        expectVolumes(c.volume, "as loaded");
        // The first frame of the fade starts the music from silence.
        for (const float time : {0.75f, 1.5f})
        {
            app.m_AppTimer.SetTime(time);
            ASSERT_EQ(app.UpdateFrame(), S_OK);
        }
        expectVolumes(c.halfFaded, "half way through the fade");
        EXPECT_EQ(app.m_pMusicPlayer->GetFullVolume(), static_cast<std::uint32_t>(c.musicAtHalfFade));
        app.SetMuted(nullptr, WM_USER, 0, 0);
        expectVolumes(c.volume, "after the monitor woke");
        m_app.reset();
        ReleaseDirectSound();
    }
}

// The music fades in with the picture over the first three seconds. It
// starts once, at the first frame, from silence (at its setting when that
// frame is past the fade); a frame after that never starts it again. The
// first frame at or past three seconds sets its volume to its setting,
// however few frames came during the fade, and later frames leave it as it
// was last set. Without music nothing starts.
TEST_F(ClockSounds, TheMusicFadesInAndStartsOnceAtTheFirstFrame)
{
    struct Frame
    {
        double time;
        std::int32_t playing;  // the player's playing entry, -1: none
        std::uint32_t volume;  // the player's full volume
    };
    struct Case
    {
        int disableMusic;
        std::vector<Frame> frames;
    };
    // "MusicVolumePercentage" 80. The test stops the music after the first
    // frame: it must stay stopped.
    const Case cases[] = {
        {0, {{0.75, 0, 0}, {1.5, -1, 56}, {2.25, -1, 73}, {3.0, -1, 80}, {4.0, -1, 80}}},
        {0, {{0.1, 0, 0}, {6.0, -1, 80}}},
        {0, {{4.0, 0, 80}, {5.0, -1, 80}}},
        {1, {{0.75, -1, 100}, {1.5, -1, 100}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.disableMusic);
        CTestClockApp& app = App();
        Set("MusicVolumePercentage", 80);
        Set("DisableMusic", c.disableMusic);
        app.InitSounds();
        ASSERT_NE(app.m_pMusicPlayer, nullptr);
        ASSERT_TRUE(app.m_pMusicPlayer->AddTrack(std::string(), 202, CMusicPlayer::OggTrack, 0, 100));
        for (const Frame& frame : c.frames)
        {
            app.m_AppTimer.SetTime(static_cast<float>(frame.time));
            ASSERT_EQ(app.UpdateFrame(), S_OK);
            EXPECT_EQ(app.m_pMusicPlayer->GetPlayingIndex(), frame.playing) << frame.time;
            EXPECT_EQ(app.m_pMusicPlayer->GetFullVolume(), frame.volume) << frame.time;
            app.m_pMusicPlayer->StopNow();
        }
        m_app.reset();
        ReleaseDirectSound();
    }
}

// ---------------------------------------------------------------- striking

TEST_F(ClockSounds, TheHourIsStruckAfterItsMelodyWhileTheTickGoesOn)
{
    struct Case
    {
        int disableChimes;
        const char* events;
    };
    // Chimes off: the sounds are there but hold nothing, so the striking
    // runs its course in silence while the tick sounds.
    const Case cases[] = {{0, "CSSS"}, {1, ""}};
    for (const Case& c : cases)
    {
        CTestClockApp& app = App();
        Set("DisableChimes", c.disableChimes);
        app.InitSounds();
        std::string events;
        // 14:59:58 to 15:00:17.5.
        const int ticks = RunFrames(14, 59, 58, 40, events);
        EXPECT_EQ(events, c.events) << c.disableChimes;
        EXPECT_FALSE(app.m_Striking.IsStriking()) << "the sequence has ended";
        EXPECT_EQ(app.m_Striking.GetStrikesDue(), 3);
        // One a second over 20 s, the first frame included.
        EXPECT_EQ(ticks, 20) << c.disableChimes;
        m_app.reset();
        ReleaseDirectSound();
    }
}

TEST_F(ClockSounds, MidnightStrikesTwelveAndTheHalfHourOnce)
{
    CTestClockApp& app = App();
    app.InitSounds();
    std::string events;
    RunFrames(23, 59, 59, 60, events);
    EXPECT_EQ(events, "C" + std::string(12, 'S'));

    events.clear();
    // The next day's 00:29:58 and 00:30:58.
    RunFrames(24, 29, 58, 8, events);
    EXPECT_EQ(events, "S") << "the half hour";
    events.clear();
    RunFrames(24, 30, 58, 8, events);
    EXPECT_EQ(events, "");
}

// Striking switched off is not stepped at all: a change of the hour in the
// meantime is struck as soon as it is on again.
TEST_F(ClockSounds, StrikingSwitchedOffOverTheHourStrikesWhenSwitchedOn)
{
    CTestClockApp& app = App();
    app.InitSounds();
    std::string events;
    RunFrames(14, 59, 58, 2, events);
    Set("DisableClockStriking", 1);
    RunFrames(14, 59, 59, 20, events);
    EXPECT_EQ(events, "");
    Set("DisableClockStriking", 0);
    RunFrames(15, 0, 9, 20, events);
    EXPECT_EQ(events, "CSSS");
}

// ---------------------------------------------------------------- playlist

// "PlayList" names existing files, a comment, an empty line and a file that
// is gone: the entries are queued in order, an Ogg file (its ending in any
// case) as an Ogg stream, anything else through DirectShow.
TEST_F(ClockSounds, ThePlaylistIsQueuedByFileKind)
{
    m_system.graphFactory = [this](IGraphBuilder** out) {
        m_graph.AddRef();
        *out = &m_graph;
        return S_OK;
    };
    TestSupport::ScopedTempDir dir;
    const std::string ogg = SoundTest::ResourceBytes(200);
    ASSERT_FALSE(ogg.empty());
    for (const char* name : {"a.ogg", "B.OGG", "c.mp3"})
        ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File(name), ogg));
    const std::string text = dir.File("a.ogg") + "\n# my music\n\n" + dir.File("gone.ogg") + "\n" +
                             dir.File("B.OGG") + "\n" + dir.File("c.mp3") + "\n";
    ASSERT_TRUE(m_key.SetRaw("PlayList", REG_SZ, text, "Gallowmere"));

    CTestClockApp& app = App();
    app.InitSounds();
    ASSERT_NE(app.m_pMusicPlayer, nullptr);
    std::vector<std::uint32_t> kinds;
    for (std::size_t i = 0; i < app.m_pMusicPlayer->GetTrackCount(); ++i)
        kinds.push_back(app.m_pMusicPlayer->GetTrack(i)->GetType());
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{CMusicPlayer::OggTrack, CMusicPlayer::OggTrack,
                                                 CMusicPlayer::OggTrack, CMusicPlayer::DirectShowTrack}));
}

namespace
{
// The player's entries after the clock read "PlayList".
std::vector<std::string> QueuedNames(CTestClockApp& app)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < app.m_pMusicPlayer->GetTrackCount(); ++i)
        names.push_back(app.m_pMusicPlayer->GetTrack(i)->GetEntry().name);
    return names;
}
}  // namespace

// Names in any script, as the playlist dialog writes them (wide), reach the
// player whole, beside the ASCII one.
TEST_F(ClockSounds, NamesInAnyScriptAreQueued)
{
    TestSupport::ScopedTempDir dir;
    std::string text;
    std::vector<std::string> names;
    // The source is UTF-8, and so are its narrow literals.
    for (const char* name : {"ascii.ogg", "Déjà vu.ogg", "Кириллица.ogg", "日本語.ogg", "😀.mp3"})
    {
        names.push_back(dir.File(name));
        ASSERT_TRUE(TestSupport::WriteFileBytes(names.back(), "x"));
        text += names.back() + "\n";
    }
    ASSERT_EQ(WriteRegistryUtf8String(m_key.Hive(), m_key.Sub("Gallowmere").c_str(), "PlayList", text, true), S_OK);

    CTestClockApp& app = App();
    TestSupport::LogCapture log;
    app.InitSounds();
    ASSERT_NE(app.m_pMusicPlayer, nullptr);
    EXPECT_EQ(QueuedNames(app), names);
    EXPECT_THAT(log.Text(), Not(HasSubstr("PlayList entry skipped")));
}

// Every form the list may be stored in queues the entries the playlist
// dialog lists (the forms' table is the dialog's tests' too); a value that
// holds no list is named in the log.
TEST_F(ClockSounds, EveryStoredFormQueuesTheEntriesThePlaylistDialogLists)
{
    TestSupport::ScopedTempDir dir;
    for (const TestSupport::StoredPlaylistForm& form : TestSupport::StoredPlaylistForms(dir.Path()))
    {
        SCOPED_TRACE(form.label);
        ASSERT_TRUE(m_key.SetStored("PlayList", form.type, form.data, "Gallowmere"));
        TestSupport::LogCapture log;
        CTestClockApp& app = App();
        app.InitSounds();
        ASSERT_NE(app.m_pMusicPlayer, nullptr);
        EXPECT_EQ(QueuedNames(app), form.entries);
        const bool isList = form.type == REG_SZ || form.type == REG_EXPAND_SZ || form.type == REG_MULTI_SZ;
        EXPECT_EQ(log.Text().find("Setting PlayList ignored: a " + RegistryTypeName(form.type) +
                                  " value, where a text or a REG_MULTI_SZ is expected\n") != std::string::npos,
                  !isList)
            << log.Text();
        m_app.reset();
        ReleaseDirectSound();
    }
}

// Every entry is queued as the list holds it, whether its file is there or
// not: nothing is looked up while the list is read (a share that does not
// answer would hold the loading). Each that cannot play is named in the log,
// with the reason, when its turn comes.
TEST_F(ClockSounds, EntriesThatCannotPlayAreQueuedAndNamedWhenTried)
{
    TestSupport::ScopedTempDir dir;
    const std::string noVorbis = dir.File("kept.ogg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(noVorbis, "x"));
    const std::string gone = dir.File("Кириллица gone.ogg");
    const std::string badName = dir.File("what?.ogg");
    const std::string text = "# note\r\n" + gone + "\r\n" + noVorbis + "\r\n\r\n" + badName + "\r\n";
    ASSERT_EQ(WriteRegistryUtf8String(m_key.Hive(), m_key.Sub("Gallowmere").c_str(), "PlayList", text, true), S_OK);

    CTestClockApp& app = App();
    TestSupport::LogCapture log;
    app.InitSounds();
    CMusicPlayer* player = app.m_pMusicPlayer;
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(QueuedNames(app), (std::vector<std::string>{gone, noVorbis, badName}));
    player->Play(false, false);
    for (int frame = 0; frame < 30 && log.Text().find("Music: no entry") == std::string::npos; ++frame)
    {
        SoundTest::SettleOpen(*player);
        player->Update();
    }
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.find("PlayList") != std::string::npos || line.rfind("Music: cannot play", 0) == 0)
            lines.push_back(line.substr(0, line.find(": ", line.find(".ogg")) + 2));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Music: cannot play " + gone + ": ",
                         "Music: cannot play " + noVorbis + ": ",
                         "Music: cannot play " + badName + ": ",
                     }))
        << log.Text();
}

// Text after a zero inside the text value is hidden from most readers, but
// it is what the user stored (a tool that joined its entries with zeros,
// say): it is read as further entries, and the log says so.
TEST_F(ClockSounds, TextAfterAZeroInThePlaylistIsReadAndLogged)
{
    TestSupport::ScopedTempDir dir;
    const std::string a = dir.File("a.ogg");
    const std::string b = dir.File("b.mp3");
    const struct
    {
        const char* what;
        std::string data;
        std::vector<std::string> queued;
        bool logged;
    } cases[] = {
        {"text after a zero", a + "\n" + '\0' + b + "\n", {a, b}, true},
        {"text and its terminators", a + "\n" + b + '\0' + '\0', {a, b}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_key.SetRaw("PlayList", REG_SZ, c.data, "Gallowmere"));
        TestSupport::LogCapture log;
        CTestClockApp& app = App();
        app.InitSounds();
        ASSERT_NE(app.m_pMusicPlayer, nullptr);
        EXPECT_EQ(QueuedNames(app), c.queued);
        EXPECT_EQ(log.Text().find("PlayList holds text after a zero character: read as further entries\n") !=
                      std::string::npos,
                  c.logged)
            << log.Text();
        m_app.reset();
        ReleaseDirectSound();
    }
}

TEST_F(ClockSounds, NoPlaylistOrNoMusicQueuesNothing)
{
    TestSupport::ScopedTempDir dir;
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("a.ogg"), SoundTest::ResourceBytes(200)));
    struct Case
    {
        bool playlist;
        int disableMusic;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}})
    {
        if (c.playlist)
        {
            ASSERT_TRUE(m_key.SetRaw("PlayList", REG_SZ, dir.File("a.ogg") + "\n", "Gallowmere"));
        }
        CTestClockApp& app = App();
        Set("DisableMusic", c.disableMusic);
        app.InitSounds();
        ASSERT_NE(app.m_pMusicPlayer, nullptr) << "the player exists even while music stays off";
        EXPECT_EQ(app.m_pMusicPlayer->GetTrackCount(), 0u) << c.playlist;
        m_app.reset();
        ReleaseDirectSound();
    }
}

// ---------------------------------------------------------------- the machine's own sound

// Through the machine's DirectSound (under Wine the test session's sound
// server, whose null sink plays at a real device's pace) the 15:00 sequence
// plays to its end. Only a real device shows that each sound ends and the
// next begins, so this test waits the sequence's real seconds rather than
// stepping a clock: the sounds' states are watched, with a generous bound on
// the waiting.
TEST(ClockSoundsOnTheSystemDevice, TheHourIsStruckToTheEnd)
{
    EnableFixedStepTime();
    SetSoundSystem(nullptr);
    HWND window =
        CreateWindowExA(0, "STATIC", "clock sounds", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    TestSupport::LogCapture log;
    {
        CTestClockApp app;
        app.LoadShippedSettings();
        app.m_Settings.GetValue("DisableMusic") = NodeValue(1);
        app.m_hWnd = window;
        app.InitSounds();
        ASSERT_TRUE(app.m_bSoundReady) << log.Text();
        ASSERT_NE(app.m_pStrikeSound->GetBuffer(), nullptr) << log.Text();

        GetGlobalTimer()->SetTime(static_cast<float>(GlobalTimeAt(14, 59, 59.5)));
        ASSERT_EQ(app.UpdateFrame(), S_OK);
        GetGlobalTimer()->SetTime(static_cast<float>(GlobalTimeAt(15, 0, 0)));
        ASSERT_EQ(app.UpdateFrame(), S_OK);
        EXPECT_TRUE(app.m_pChimeSound->IsPlaying());
        EXPECT_EQ(app.m_Striking.GetStrikeCount(), 1);

        for (int wait = 0; wait < 6000 && app.m_Striking.IsStriking(); ++wait)
        {
            Sleep(10);
            ASSERT_EQ(app.UpdateFrame(), S_OK);
        }
        EXPECT_FALSE(app.m_Striking.IsStriking());
        EXPECT_EQ(app.m_Striking.GetStrikeCount(), 4) << "the melody and three strokes";
    }
    ReleaseDirectSound();
    DestroyWindow(window);
    EXPECT_THAT(log.Text(), Not(HasSubstr("Error in src\\Gallowmere")));
}
