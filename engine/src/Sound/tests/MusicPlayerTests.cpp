// The music player's sequences on fake devices: the command queue; tracks
// played in order, looped, stopped and at their volumes; track kinds; the Ogg
// back end; the outside music library (its stand-in) with the fades; what a
// long playlist holds and how bad entries are passed over; and a playlist on
// the machine's own DirectSound and DirectShow. Opening in the background,
// the waits between rounds and the bounded end are in MusicOpeningTests.
//
// Index of this file:
//   the command queue
//   order, loops, stops and volumes
//   track kinds and the Ogg back end
//   the outside music library (stand-in) and its fades
//   long playlists and bad entries
//   the machine's own DirectSound and DirectShow
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <utility>

#include "BassStandIn.h"
#include "LogCapture.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"

using namespace SoundTest;

namespace
{
// A timer the test sets by hand: the fades follow it.
class CManualTimer : public CTimer
{
public:
    double GetTime() override { return now; }
    double now = 50.0;
};

class MusicPlayerTest : public FakeSoundFixture
{
protected:
    void SetUp() override
    {
        FakeSoundFixture::SetUp();
        for (const char* name : {"one.wav", "two.wav", "three.wav"})
            TestSupport::WriteFileBytes(m_dir.File(name), MakeWave(PcmFormat(1, 8000, 16), {}, 16000));
    }

    std::unique_ptr<CMusicPlayer> PlayerWithWaveTracks(int count)
    {
        auto player = std::make_unique<CMusicPlayer>(&m_timer, &m_timer);
        const char* names[] = {"one.wav", "two.wav", "three.wav"};
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(player->AddTrack(m_dir.File(names[i]), 0, CMusicPlayer::WaveTrack, 0, 100));
        return player;
    }

    CFakeSecondaryBuffer* BufferOf(CMusicPlayer& player, std::size_t track)
    {
        IDirectSoundBuffer* buffer = player.GetTrack(track)->GetSoundObject()->GetBuffer();
        for (CFakeSecondaryBuffer* fake : m_device->Buffers())
            if (static_cast<IDirectSoundBuffer*>(fake) == buffer)
                return fake;
        return nullptr;
    }

    TestSupport::ScopedTempDir m_dir;
    CManualTimer m_timer;
};

TEST(MusicCommandQueueTest, InterruptingPushesDropWhatCameBefore)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> pushes;
        std::vector<int> remaining;
        bool interrupted;
    } cases[] = {
        {"plain", {{1, 0}, {2, 0}}, {1, 2}, false},
        {"interrupt", {{1, 0}, {2, 0}, {Idle, 1}, {4, 0}}, {Idle, 4}, true},
        {"interrupt again", {{Idle, 1}, {4, 0}, {Idle, 1}, {5, 0}}, {Idle, 4, Idle, 5}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMusicCommandQueue queue;
        for (auto [code, flag] : c.pushes)
            queue.Push(code, flag);
        EXPECT_EQ(queue.IsInterrupted(), c.interrupted);
        std::vector<int> codes;
        for (const auto& pair : queue.Commands())
            codes.push_back(pair.first);
        EXPECT_EQ(codes, c.remaining);
    }
    CMusicCommandQueue queue;
    queue.Push(Idle, 1);
    queue.Push(4, 0);
    queue.Push(Idle, 1);
    EXPECT_EQ(queue.Pop(), Idle);
    EXPECT_FALSE(queue.IsInterrupted());  // the front is now a flag-0 pair
    EXPECT_EQ(queue.Pop(), 4);
    EXPECT_TRUE(queue.IsInterrupted());
}

TEST_F(MusicPlayerTest, NoTracksNothingHappens)
{
    CMusicPlayer player(&m_timer, &m_timer);
    player.Update();
    player.Play(false, false);
    EXPECT_EQ(player.GetCurrentIndex(), -1);
    EXPECT_EQ(player.GetState(), StopTrack);
    EXPECT_FALSE(player.GetQueue().HasCommands());
}

TEST_F(MusicPlayerTest, TracksPlayInOrderAndStartAgainEachInTheFrameThatSeesTheEnd)
{
    auto player = PlayerWithWaveTracks(3);
    EXPECT_EQ(player->GetTrack(0)->GetVolume(), 0u);  // queued at volume 0, not opened
    EXPECT_FALSE(player->GetTrack(0)->IsOpen());
    player->Play(false, false);
    std::vector<int> order;
    for (int step = 0; step < 4; ++step)
    {
        SettleOpen(*player);
        const int playing = player->GetPlayingIndex();
        order.push_back(playing);
        ASSERT_GE(playing, 0);
        CFakeSecondaryBuffer* buffer = BufferOf(*player, static_cast<std::size_t>(playing));
        EXPECT_TRUE(buffer->IsPlaying());
        EXPECT_EQ(buffer->Volume(), 0);
        EXPECT_EQ(player->GetState(), WaitForEnd);
        for (std::size_t other = 0; other < player->GetTrackCount(); ++other)
            EXPECT_EQ(player->GetTrack(other)->IsOpen(), static_cast<int>(other) == playing) << other;
        player->Update();
        EXPECT_EQ(player->GetPlayingIndex(), playing);  // still playing: it waits
        buffer->SetPlaying(false);
        // The frame that sees the end opens the next: a frame lost there is
        // silence a listener hears.
        player->Update();
        EXPECT_TRUE(player->IsOpening());
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(MusicPlayerTest, LoopWithoutFadeLeavesNothingQueued)
{
    auto player = PlayerWithWaveTracks(2);
    player->Play(true, false);
    SettleOpen(*player);
    CFakeSecondaryBuffer* buffer = BufferOf(*player, 0);
    EXPECT_TRUE(buffer->IsLooping());
    EXPECT_FALSE(player->GetQueue().HasCommands());
    EXPECT_EQ(player->GetState(), Idle);
    player->Stop(false);  // only a waiting sequence can be stopped
    EXPECT_TRUE(buffer->IsPlaying());
}

TEST_F(MusicPlayerTest, VolumeSetWhileIdleWaitsForTheNextFullVolume)
{
    auto player = PlayerWithWaveTracks(1);
    player->SetVolume(40);
    EXPECT_EQ(player->GetFullVolume(), 40u);
    EXPECT_EQ(player->GetTrack(0)->GetVolume(), 0u);
    player->Play(false, false);
    SettleOpen(*player);
    EXPECT_EQ(BufferOf(*player, 0)->Volume(), PercentToAttenuation(40));
    player->SetVolume(0);
    EXPECT_EQ(BufferOf(*player, 0)->Volume(), -10000);
}

TEST_F(MusicPlayerTest, StopWhileWaitingStopsTheTrack)
{
    auto player = PlayerWithWaveTracks(2);
    player->Play(false, false);
    SettleOpen(*player);
    ASSERT_EQ(player->GetState(), WaitForEnd);
    CFakeSecondaryBuffer* first = BufferOf(*player, 0);
    player->Stop(false);
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_FALSE(player->GetTrack(0)->IsOpen());  // a stopped track lets its sound go
    EXPECT_EQ(player->GetPlayingIndex(), -1);
    player->Update();
    EXPECT_FALSE(player->GetTrack(1)->IsOpen());
}

TEST_F(MusicPlayerTest, TrackRangeMapsItsVolume)
{
    auto player = PlayerWithWaveTracks(1);
    player->Play(false, false);
    SettleOpen(*player);
    CMusicTrack* track = player->GetTrack(0);
    track->SetVolumeRange(20, 80);
    struct Case
    {
        std::uint32_t asked, kept;
    } cases[] = {{50, 50}, {25, 35}, {0, 20}, {100, 80}};
    for (const Case& c : cases)
    {
        track->SetVolume(c.asked);
        EXPECT_EQ(track->GetVolume(), c.kept) << c.asked;
        EXPECT_EQ(BufferOf(*player, 0)->Volume(), PercentToAttenuation(c.kept));
    }
}

TEST_F(MusicPlayerTest, TrackKindsByType)
{
    for (const char* name : {"song.ogg", "loud.OGG", "tune.mp3"})
        TestSupport::WriteFileBytes(m_dir.File(name), ResourceBytes("TONE_MONO"));
    const std::string list = m_dir.File("list.m3u");
    TestSupport::WriteFileBytes(list, "#EXTM3U\nsong.ogg\nloud.OGG\ntune.mp3\ngone.ogg\n");
    CMusicPlayer player(&m_timer, &m_timer);
    TestSupport::LogCapture log;
    // Queued by kind: "OGG" in capitals is an Ogg stream as well, the mp3
    // asks for DirectShow.
    EXPECT_TRUE(player.AddTracksFromPlaylistFile(list, 0, 100));
    ASSERT_EQ(player.GetTrackCount(), 3u);
    const std::vector<std::uint32_t> types = {player.GetTrack(0)->GetType(), player.GetTrack(1)->GetType(),
                                              player.GetTrack(2)->GetType()};
    EXPECT_EQ(types, (std::vector<std::uint32_t>{CMusicPlayer::OggTrack, CMusicPlayer::OggTrack,
                                                 CMusicPlayer::DirectShowTrack}));
    // Each is opened on its back end when its turn comes; DirectShow, which
    // this test has not got, cannot open the mp3, which is passed over.
    player.Play(false, false);
    std::vector<int> opened;
    for (int frame = 0; frame < 20 && opened.size() < 3; ++frame)
    {
        SettleOpen(player);
        const int index = player.GetPlayingIndex();
        if (index >= 0 && player.GetTrack(static_cast<std::size_t>(index))->IsOpen())
        {
            CMusicTrack* track = player.GetTrack(static_cast<std::size_t>(index));
            EXPECT_EQ(track->GetBackend(), CMusicTrack::Backend::OggStream) << index;
            if (opened.empty() || opened.back() != index)
            {
                opened.push_back(index);
                EndAsIfPlayedThrough(player);
            }
        }
        player.Update();
    }
    EXPECT_EQ(opened, (std::vector<int>{0, 1, 0}));
    EXPECT_NE(log.Text().find("CoCreateInstance(CLSID_FilterGraph) FAILED: 80040154\n"), std::string::npos);
    EXPECT_FALSE(player.AddTrack(m_dir.File("one.wav"), 0, 5, 0, 100));  // no reader of that kind
    EXPECT_TRUE(player.AddTrack("TONE_STEREO", 0, CMusicPlayer::OggTrack, 0, 100));
    EXPECT_EQ(player.GetTrackCount(), 4u);
    EXPECT_EQ(player.GetTrack(5), nullptr);
}

TEST(MusicTrackType, OggInAnyCaseIsAStreamEverythingElseDirectShow)
{
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"C:\\Music\\song.ogg", CMusicPlayer::OggTrack}, {"LOUD.OGG", CMusicPlayer::OggTrack},
        {"mixed.Ogg", CMusicPlayer::OggTrack},           {"tune.mp3", CMusicPlayer::DirectShowTrack},
        {"og", CMusicPlayer::DirectShowTrack},           {"", CMusicPlayer::DirectShowTrack},
        {"song.ogg.wav", CMusicPlayer::DirectShowTrack},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(CMusicPlayer::TrackTypeForFile(path), type) << path;
}

// The Ogg back end: the track follows the stream's state, and the player
// moves on once a one-shot stream has played out.
TEST_F(MusicPlayerTest, OggTrackEndsAndTheNextOneStarts)
{
    CMusicPlayer player(&m_timer, &m_timer);
    ASSERT_TRUE(player.AddTrack("TONE_MONO", 0, CMusicPlayer::OggTrack, 0, 100));
    ASSERT_TRUE(player.AddTrack("TONE_STEREO", 0, CMusicPlayer::OggTrack, 0, 100));
    player.Play(false, false);
    SettleOpen(player);
    COggStream* first = player.GetTrack(0)->GetOggStream();
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    EXPECT_EQ(first->GetStream()->GetVolume(), 100u);
    // The device plays in real time and time goes by, once the worker has
    // started the ring.
    ASSERT_TRUE(Eventually([&] { return first->GetStream()->IsPlaying(); }));
    m_device->LastBuffer()->SetCursorSpeed(1.0);
    m_system.now += 10000;
    for (int i = 0; i < 500 && first->IsPlaying(); ++i)
        Sleep(10);
    ASSERT_FALSE(first->IsPlaying());
    player.Update();
    player.Update();
    SettleOpen(player);
    EXPECT_EQ(player.GetPlayingIndex(), 1);
    EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
}

TEST_F(MusicPlayerTest, MissingLibraryIsLoggedAndTheTypesDecide)
{
    TestSupport::LogCapture log;
    CMusicPlayer player(&m_timer, &m_timer);
    EXPECT_NE(log.Text().find("Loading bass library FAILED!\n"), std::string::npos);
    ASSERT_TRUE(player.AddTrack(m_dir.File("one.wav"), 0, CMusicPlayer::WaveTrack, 0, 100));
    player.Play(false, false);
    SettleOpen(player);
    EXPECT_EQ(player.GetTrack(0)->GetBackend(), CMusicTrack::Backend::StaticSound);
}

class MusicPlayerBassTest : public MusicPlayerTest
{
protected:
    void SetUp() override
    {
        MusicPlayerTest::SetUp();
        ASSERT_TRUE(m_bass.Loaded());
        m_system.bassPath = m_bass.Path();
    }

    CBassStandIn m_bass;
};

TEST_F(MusicPlayerBassTest, LibraryStartsAndTriesItsPlugIns)
{
    TestSupport::LogCapture log;
    CMusicPlayer player(&m_timer, &m_timer);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Using bass library 2041000\n"), std::string::npos);
    const std::string journal = m_bass.TakeJournal();
    for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
    {
        EXPECT_NE(text.find(std::string("Bass: FAILED to load ") + plugin + " with error: 2!\n"), std::string::npos);
        // By its full path in the program's folder, never left to a search.
        EXPECT_NE(journal.find("PluginLoad " + TestSupport::TestProgramFolder() + plugin + "\n"), std::string::npos)
            << journal;
    }
    EXPECT_EQ(journal.find("Init -1 44100 0\n"), 0u);
}

TEST_F(MusicPlayerBassTest, FailedInitFallsBackToTheTypes)
{
    m_bass.FailInit();
    TestSupport::LogCapture log;
    CMusicPlayer player(&m_timer, &m_timer);
    EXPECT_NE(log.Text().find("Bass init FAILED with error: 23!\n"), std::string::npos);
    ASSERT_TRUE(player.AddTrack(m_dir.File("one.wav"), 0, CMusicPlayer::WaveTrack, 0, 100));
    player.Play(false, false);
    SettleOpen(player);
    EXPECT_EQ(player.GetTrack(0)->GetBackend(), CMusicTrack::Backend::StaticSound);
}

TEST_F(MusicPlayerBassTest, RefusedEntryGoesToItsTypesBackEnd)
{
    m_bass.Refuse("two");
    CMusicPlayer player(&m_timer, &m_timer);
    TestSupport::LogCapture log;
    ASSERT_TRUE(player.AddTrack(m_dir.File("one.wav"), 0, CMusicPlayer::WaveTrack, 0, 100));
    ASSERT_TRUE(player.AddTrack(m_dir.File("two.wav"), 0, CMusicPlayer::WaveTrack, 0, 100));
    ASSERT_TRUE(player.AddTrack("", 202, CMusicPlayer::OggTrack, 0, 100));
    player.Play(false, false);
    SettleOpen(player);
    EXPECT_EQ(player.GetTrack(0)->GetBackend(), CMusicTrack::Backend::BassStream);
    m_bass.SetActive(player.GetTrack(0)->GetBassStream(), 0);
    player.Update();
    player.Update();
    SettleOpen(player);
    ASSERT_EQ(player.GetPlayingIndex(), 1);
    EXPECT_EQ(player.GetTrack(1)->GetBackend(), CMusicTrack::Backend::StaticSound);
    EXPECT_NE(log.Text().find("BASS_StreamCreateFile FAILED with error: 41!\n"), std::string::npos);
    // A resource is handed over from memory.
    BufferOf(player, 1)->SetPlaying(false);
    m_bass.TakeJournal();
    player.Update();
    player.Update();
    SettleOpen(player);
    ASSERT_EQ(player.GetPlayingIndex(), 2);
    EXPECT_NE(m_bass.TakeJournal().find("StreamCreateFile memory "), std::string::npos);
}

// A file name in any script reaches the library as it is: wide, as every
// other back end opens it (a narrow name loses what the code page lacks).
TEST_F(MusicPlayerBassTest, TheLibraryIsGivenNamesInAnyScript)
{
    const std::string name = m_dir.File("Кириллица 日本語.wav");
    ASSERT_TRUE(TestSupport::WriteFileBytes(name, MakeWave(PcmFormat(1, 8000, 16), {}, 16000)));
    CMusicPlayer player(&m_timer, &m_timer);
    ASSERT_TRUE(player.AddTrack(name, 0, CMusicPlayer::WaveTrack, 0, 100));
    m_bass.TakeJournal();
    player.Play(false, false);
    SettleOpen(player);
    EXPECT_EQ(player.GetTrack(0)->GetBackend(), CMusicTrack::Backend::BassStream);
    const std::string journal = m_bass.TakeJournal();
    EXPECT_NE(journal.find("StreamCreateFile " + name + "\n"), std::string::npos) << journal;
}

// One volume for all the library's streams: muting the player silences it,
// a volume set while muted waits for the unmute, and a track opened while
// muted stays silent.
TEST_F(MusicPlayerBassTest, TracksShareTheLibrarysVolume)
{
    CMusicPlayer player(&m_timer, &m_timer);
    ASSERT_TRUE(player.AddTrack(m_dir.File("one.wav"), 0, CMusicPlayer::WaveTrack, 0, 100));
    ASSERT_TRUE(player.AddTrack(m_dir.File("two.wav"), 0, CMusicPlayer::WaveTrack, 0, 100));
    player.SetVolume(70);
    player.Play(false, false);
    SettleOpen(player);
    EXPECT_EQ(m_bass.Volume(), 7000u);
    player.ToggleMute();
    EXPECT_EQ(m_bass.Volume(), 0u);
    player.SetVolume(30);
    EXPECT_EQ(m_bass.Volume(), 0u);
    m_bass.SetActive(player.GetTrack(0)->GetBassStream(), 0);
    player.Update();
    player.Update();
    SettleOpen(player);
    ASSERT_EQ(player.GetPlayingIndex(), 1);
    EXPECT_TRUE(player.GetTrack(1)->IsMuted());
    EXPECT_EQ(m_bass.Volume(), 0u);
    player.ToggleMute();
    EXPECT_EQ(m_bass.Volume(), 3000u);
}

// Fade in over 1 s, play until 2 s before the end, fade out over 2 s, stop,
// and start the next track the same way; all on the injected timer.
TEST_F(MusicPlayerBassTest, FadeTimeline)
{
    CMusicPlayer player(&m_timer, &m_timer);
    ASSERT_TRUE(player.AddTrack(m_dir.File("one.wav"), 0, CMusicPlayer::WaveTrack, 0, 100));
    ASSERT_TRUE(player.AddTrack(m_dir.File("two.wav"), 0, CMusicPlayer::WaveTrack, 0, 100));
    m_bass.TakeJournal();
    player.Play(false, true);
    SettleOpen(player);
    const DWORD first = player.GetTrack(0)->GetBassStream();
    // Low volume comes before the play, while no track plays yet: the track
    // is opened at the volume it was queued with, and the fade's first step
    // sets it again.
    const std::string one = m_dir.File("one.wav");
    EXPECT_EQ(m_bass.TakeJournal(),
              "StreamCreateFile " + one + "\nSetConfig 0\nChannelPlay " + one + " once\nSetConfig 0\n");
    EXPECT_EQ(player.GetState(), FadeIn);
    struct Step
    {
        double at;
        DWORD volume;
        int state;
    } fadeIn[] = {{0.25, 2500, FadeIn}, {0.5, 5000, FadeIn}, {0.9, 9000, FadeIn}, {1.0, 9000, Idle}};
    for (const Step& s : fadeIn)
    {
        m_timer.now = 50.0 + s.at;
        player.Update();
        EXPECT_EQ(m_bass.Volume(), s.volume) << s.at;
        EXPECT_EQ(player.GetState(), s.state) << s.at;
    }
    player.Update();
    EXPECT_EQ(m_bass.Volume(), 10000u);  // FullVolume
    EXPECT_EQ(player.GetState(), WaitForFadeOutPoint);
    m_bass.SetPosition(first, 7.9f);  // 10 s long: the fade-out point is at 8 s
    player.Update();
    EXPECT_EQ(player.GetState(), WaitForFadeOutPoint);
    m_bass.SetPosition(first, 8.1f);
    player.Update();
    EXPECT_EQ(player.GetState(), Idle);
    m_timer.now = 100.0;
    player.Update();
    EXPECT_EQ(player.GetState(), FadeOut);
    Step fadeOut[] = {{0.5, 7500, FadeOut}, {1.0, 5000, FadeOut}, {1.5, 2500, FadeOut}, {2.0, 2500, Idle}};
    for (const Step& s : fadeOut)
    {
        m_timer.now = 100.0 + s.at;
        player.Update();
        EXPECT_EQ(m_bass.Volume(), s.volume) << s.at;
        EXPECT_EQ(player.GetState(), s.state) << s.at;
    }
    m_bass.TakeJournal();
    player.Update();
    EXPECT_EQ(player.GetPlayingIndex(), 1);
    SettleOpen(player);
    const std::string journal = m_bass.TakeJournal();
    EXPECT_NE(journal.find("ChannelStop " + m_dir.File("one.wav")), std::string::npos);
    EXPECT_NE(journal.find("StreamFree " + std::to_string(first)), std::string::npos);
    EXPECT_NE(journal.find("ChannelPlay " + m_dir.File("two.wav") + " once"), std::string::npos);
    EXPECT_EQ(player.GetState(), FadeIn);
}
}

namespace
{
// What the process holds with a player of `entries` copies of one Ogg file,
// queued, and then playing its first.
struct PlaylistHoldings
{
    ProcessHoldings queued, playing;
};

PlaylistHoldings HoldingsOfAPlaylist(const std::string& song, std::size_t entries, CTimer* timer)
{
    CMusicPlayer player(timer, timer);
    PlaylistHoldings holdings;
    for (std::size_t i = 0; i < entries; ++i)
        EXPECT_TRUE(player.AddTrack(song, 0, CMusicPlayer::OggTrack, 0, 100));
    holdings.queued = CurrentHoldings();
    player.Play(false, false);
    SettleOpen(player);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    holdings.playing = CurrentHoldings();
    return holdings;
}

// Entries are queued as names, and only the track about to play is opened:
// ten thousand entries hold no more files or threads than one, and queueing
// them opens nothing at all.
TEST_F(MusicPlayerTest, LongPlaylistHoldsNoMoreThanOneEntry)
{
    const std::string song = m_dir.File("song.ogg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(song, ResourceBytes("TONE_MONO")));
    HoldingsOfAPlaylist(song, 1, &m_timer);  // whatever the system sets up on first use
    const ProcessHoldings before = CurrentHoldings();
    const PlaylistHoldings one = HoldingsOfAPlaylist(song, 1, &m_timer);
    const PlaylistHoldings many = HoldingsOfAPlaylist(song, 10000, &m_timer);
    EXPECT_EQ(many.queued.threads, before.threads);
    EXPECT_EQ(many.queued.files, before.files);
    EXPECT_EQ(many.playing.threads, one.playing.threads);
    EXPECT_EQ(many.playing.files, one.playing.files);
}

// A track whose threads cannot be made is passed over, whether the thread
// that opens it or its stream's own is missing: the next one plays.
TEST_F(MusicPlayerTest, TrackWhoseThreadsCannotStartIsSkipped)
{
    const struct
    {
        int failThread;  // 1: the open's worker, 2: the stream's own
        const char* line;
    } cases[] = {
        {1, "Music: no thread could be made to open TONE_MONO\n"},
        {2, "m_pOggStream->Init FAILED, CreateThread returned NULL\n"
            "Music: cannot play TONE_MONO: its stream's thread could not be made (CreateThread)\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        CMusicPlayer player(&m_timer, &m_timer);
        ASSERT_TRUE(player.AddTrack("TONE_MONO", 0, CMusicPlayer::OggTrack, 0, 100));
        ASSERT_TRUE(player.AddTrack("TONE_STEREO", 0, CMusicPlayer::OggTrack, 0, 100));
        TestSupport::LogCapture log;
        {
            CFailingThreadSystem failing(c.failThread, 0);
            player.Play(false, false);
            SettleOpen(player);
        }
        EXPECT_FALSE(player.GetTrack(0)->IsOpen());
        for (int frame = 0; frame < 10 && player.GetPlayingIndex() != 1; ++frame)
            player.Update();
        SettleOpen(player);
        ASSERT_EQ(player.GetPlayingIndex(), 1);
        EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
        EXPECT_EQ(log.Text(), c.line);
    }
}

// A playlist with entries that cannot be opened, one whose play ends by ten
// failed fills, and damaged files that can still be played, plays what can
// be played in order, round after round. The first track's first play may
// end before its position moved (how far the writer got is the threads'
// affair): it then waits a while of its own, which a round of the other
// tracks outlasts, as it would on any clock.
TEST_F(MusicPlayerTest, BadEntriesArePassedOverAndGoodOnesPlayInOrder)
{
    // The guard clock's time a track plays, whatever the threads did: four
    // tracks outlast the wait of an entry whose play did not sound.
    constexpr double kSecondsATrack = CMusicPlayer::kFirstRetryWait / 2.0;
    const std::string names[] = {"long.ogg", "low.ogg", "page.ogg", "lying.ogg", "gone.ogg", "junk.ogg", "good.ogg"};
    TestSupport::WriteFileBytes(m_dir.File("long.ogg"), ResourceBytes(202));
    TestSupport::WriteFileBytes(m_dir.File("low.ogg"), ResourceBytes("TONE_8000_1"));         // 8 kHz mono
    TestSupport::WriteFileBytes(m_dir.File("page.ogg"), ResourceBytes("TONE_DAMAGED_PAGE"));  // one bad page
    TestSupport::WriteFileBytes(m_dir.File("lying.ogg"), InflateOggLength(ResourceBytes("TONE_MONO"), 4));
    TestSupport::WriteFileBytes(m_dir.File("junk.ogg"), std::string(5000, 'j'));  // no Ogg at all
    TestSupport::WriteFileBytes(m_dir.File("good.ogg"), ResourceBytes("TONE_STEREO"));
    TestSupport::LogCapture log;
    CManualTimer guard;
    CMusicPlayer player(&m_timer, &guard);
    for (const std::string& name : names)
        ASSERT_TRUE(player.AddTrack(m_dir.File(name), 0, CMusicPlayer::OggTrack, 0, 100));
    player.Play(false, false);
    std::vector<int> played;
    // Tracks open on workers: a busy machine takes longer, never more time
    // of the player's clocks, which move only as tracks take their turns.
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (played.size() < 10 && GetTickCount64() < deadline)
    {
        Sleep(2);
        player.Update();
        const int index = player.GetPlayingIndex();
        CMusicTrack* track = index >= 0 ? player.GetTrack(static_cast<std::size_t>(index)) : nullptr;
        if (!track || !track->IsPlaying() || !track->GetOggStream() || !track->GetOggStream()->GetStream()->IsPlaying())
            continue;
        if (played.empty() || played.back() != index)
        {
            played.push_back(index);
            guard.now += kSecondsATrack;
            // The first track's first play can fill no more part-way (its
            // writes fail, and so do the ring's silences, until the next
            // track plays).
            if (played.size() == 1)
                m_device->Shared().FailNext("Lock", DSERR_GENERIC, 1000000);
            else if (played.size() == 2)
                m_device->Shared().ClearFailures();
        }
        // The device keeps pace with the writer, and time goes by.
        m_device->LastBuffer()->SetPlayCursor(track->GetOggStream()->GetStream()->GetWriteOffset());
        m_system.now += 250;
    }
    EXPECT_EQ(played, (std::vector<int>{0, 1, 2, 3, 6, 0, 1, 2, 3, 6}));
    EXPECT_NE(log.Text().find("OggStream::Run NumFails >= 10\n"), std::string::npos);
    EXPECT_EQ(log.Text().find("NumFails"), log.Text().rfind("NumFails"));
}
}

namespace
{
// The machine's own DirectSound and DirectShow, on real time (see
// RealSoundFixture).
using RealMusicPlayerTest = RealSoundFixture;

// A playlist of an Ogg and a WAV file plays through with fades, one track
// after the other. Fades follow the injected timer; the ends of the tracks
// come from the real playback.
TEST_F(RealMusicPlayerTest, PlaylistOfOggAndWavePlaysThroughWithFades)
{
    TestSupport::ScopedTempDir dir;
    TestSupport::WriteFileBytes(dir.File("tone.ogg"), ResourceBytes("TONE_MONO"));
    TestSupport::WriteFileBytes(dir.File("short.wav"), MakeWave(PcmFormat(1, 22050, 16), {}, 8820));
    TestSupport::WriteFileBytes(dir.File("list.m3u"), "tone.ogg\nshort.wav\n");
    {
        CManualTimer timer;
        CMusicPlayer player(&timer, &timer);
        ASSERT_TRUE(player.AddTracksFromPlaylistFile(dir.File("list.m3u"), 0, 100));
        ASSERT_EQ(player.GetTrackCount(), 2u);
        EXPECT_EQ(player.GetTrack(0)->GetType(), CMusicPlayer::OggTrack);
        EXPECT_EQ(player.GetTrack(1)->GetType(), CMusicPlayer::DirectShowTrack);
        player.SetVolume(80);
        player.Play(false, true);
        std::vector<int> order;
        std::vector<CMusicTrack::Backend> backends;
        bool sawFullVolume = false;
        for (int frame = 0; frame < 2000 && order.size() < 3; ++frame)
        {
            // The test's clock moves only once an open has settled, as a busy
            // machine's slow open must not run into the player's bound.
            ASSERT_TRUE(player.WaitForOpen(60000));
            timer.now += 0.1;
            player.Update();
            const int index = player.GetPlayingIndex();
            if (index >= 0 && player.GetTrack(index)->IsOpen() && (order.empty() || index != order.back()))
            {
                order.push_back(index);
                backends.push_back(player.GetTrack(index)->GetBackend());
            }
            if (player.GetPlayingIndex() >= 0 && player.GetTrack(player.GetPlayingIndex())->GetVolume() == 80)
                sawFullVolume = true;
            Sleep(5);
        }
        EXPECT_EQ(order, (std::vector<int>{0, 1, 0}));
        EXPECT_EQ(backends, (std::vector<CMusicTrack::Backend>{CMusicTrack::Backend::OggStream,
                                                               CMusicTrack::Backend::DirectShow,
                                                               CMusicTrack::Backend::OggStream}));
        EXPECT_TRUE(sawFullVolume);
    }
}

// A playlist of an 8 kHz mono Ogg, an Ogg with a damaged page, a WAV whose
// header claims more than the file holds, a file that has gone and a good
// Ogg keeps playing its good entries in order.
TEST_F(RealMusicPlayerTest, BadEntriesDoNotStopThePlaylist)
{
    TestSupport::ScopedTempDir dir;
    std::string lying = MakeWave(PcmFormat(1, 22050, 16), {}, 8820);
    const std::uint32_t claimed = 8820 * 50;
    lying.replace(lying.find("data") + 4, 4, reinterpret_cast<const char*>(&claimed), 4);
    TestSupport::WriteFileBytes(dir.File("low.ogg"), ResourceBytes("TONE_8000_1"));
    TestSupport::WriteFileBytes(dir.File("damaged.ogg"), ResourceBytes("TONE_DAMAGED_PAGE"));
    TestSupport::WriteFileBytes(dir.File("lying.wav"), lying);
    TestSupport::WriteFileBytes(dir.File("good.ogg"), ResourceBytes("TONE_STEREO"));
    CManualTimer timer;
    CMusicPlayer player(&timer, &timer);
    for (const char* name : {"low.ogg", "damaged.ogg", "lying.wav", "gone.ogg", "good.ogg"})
        player.AddTrack(dir.File(name), 0, CMusicPlayer::TrackTypeForFile(name), 0, 100);
    player.SetVolume(80);
    player.Play(false, false);
    std::vector<int> played;
    auto goodPlays = [&] {
        return std::count(played.begin(), played.end(), 0) + std::count(played.begin(), played.end(), 4);
    };
    for (int frame = 0; frame < 20000 && goodPlays() < 3; ++frame)
    {
        player.Update();
        const int index = player.GetPlayingIndex();
        if (index >= 0 && player.GetTrack(static_cast<std::size_t>(index))->IsPlaying() &&
            (played.empty() || played.back() != index))
            played.push_back(index);
        Sleep(5);
    }
    // The damaged file and the lying one may sound for a while or not at
    // all; the good ones take their turns, and the list goes round.
    played.erase(std::remove_if(played.begin(), played.end(), [](int i) { return i == 1 || i == 2; }),
                 played.end());
    EXPECT_EQ(played, (std::vector<int>{0, 4, 0}));
}
}
