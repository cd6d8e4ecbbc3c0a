// The renderer's music and sounds as a user hears them: a song of a minute
// in a screensaver run plays for as long as it lasts, and the playlist then
// begins again; and when the sound server goes and comes back, the ticks and
// the music are heard again within seconds. Only a sound device that takes
// samples at a real device's pace shows this (the Wine session's own sound
// server and its null sink); on the null ALSA device a session falls back to
// a song is read through in a quarter of its length and never ends, and
// these tests are skipped with that reason.
//
// Sections: the log; the session and its sound server; recordings; the
// fixture; a song that plays through; the sound server going and coming back.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "D3DApplication/Shell/ScreensaverApp.h"
#include "LogCapture.h"
#include "QuarterSongRecording.h"
#include "RendererProgram.h"
#include "System/ChildProcess.h"
#include "System/ScopedMachineValue.h"
#include "TestPaths.h"

namespace
{
using namespace QuarterSong;

// ---------------------------------------------------------------- the log

// The seconds since midnight in the stamp ("HH:MM:SS:mmmm - ") of each line
// of the log that holds the text, in the log's order.
std::vector<double> StampsOfLinesWith(const std::string& log, const std::string& text)
{
    std::vector<double> stamps;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        unsigned hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
        if (line.find(text) != std::string::npos &&
            std::sscanf(line.c_str(), "%2u:%2u:%2u:%4u - ", &hours, &minutes, &seconds, &milliseconds) == 4)
            stamps.push_back(hours * 3600.0 + minutes * 60.0 + seconds + milliseconds / 1000.0);
    }
    return stamps;
}

// The time from one stamp to a later one, across midnight too.
double SecondsBetween(double first, double later)
{
    return later >= first ? later - first : later + 24 * 3600.0 - first;
}

// A playlist entry that no decoder reads, so that the player names it in the
// log each time its turn comes, once its bytes have changed since.
class MarkerEntry
{
public:
    explicit MarkerEntry(std::string path) : m_path(std::move(path)) { Change(); }

    const std::string& Path() const { return m_path; }
    std::string FailureLine() const { return "Music: cannot play " + m_path + ": "; }
    // A file of another size: the player's next failure with it is named again.
    bool Change()
    {
        m_bytes += "no Ogg page here\n";
        return TestSupport::WriteFileBytes(m_path, m_bytes);
    }

private:
    std::string m_path;
    std::string m_bytes;
};

// The log lines of a song that did not play through.
const std::vector<std::string> kPlayerTroubles = {
    " stopped: its position has not moved for ",
    " ended without playing",
    " stopped by itself",
    " stopped: it played on ",
    "Music: no entry of the playlist could be played",
    " s, given up for now",
};

// The lines of the log that hold one of the texts.
std::string LinesWithAnyOf(const std::string& log, const std::vector<std::string>& texts)
{
    std::string found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        for (const std::string& text : texts)
            if (line.find(text) != std::string::npos)
            {
                found += line + "\n";
                break;
            }
    return found;
}

// ---------------------------------------------------------------- the session and its sound server

// A variable of the environment the session gave the test; empty when unset.
std::string Environment(const char* name)
{
    char value[4096] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

// The Wine session's sound server, asked through the session's sound control
// (tools/wine/session-sound.sh): a command written into its folder, answered
// with the command's exit code. Only a session with a server of its own has
// one.
class CSessionSoundControl
{
public:
    CSessionSoundControl()
    {
        const std::string folder = Environment("GALLOWMERE_SOUND_CONTROL");
        if (!folder.empty())
            m_folder = TestSupport::HostPathToWindows(folder) + "\\";
    }

    bool Available() const
    {
        return !m_folder.empty() && GetFileAttributesA(m_folder.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // The command's exit code; -1 when it could not be asked or got no answer.
    int Ask(const std::string& command) const
    {
        const std::string request = m_folder + "request", reply = m_folder + "reply";
        DeleteFileA(reply.c_str());
        if (!TestSupport::WriteFileWhole(request, command + "\n"))
            return -1;
        std::string answer;
        if (!TestSupport::WaitUntil([&] { return !(answer = TestSupport::ReadTextFile(reply)).empty(); }))
            return -1;
        DeleteFileA(reply.c_str());
        return std::atoi(answer.c_str());
    }

    // What the sink played during the last "record": 16-bit stereo at 44.1 kHz.
    std::string Recording() const { return TestSupport::ReadFileBytes(m_folder + "recording.raw"); }
    // The seconds the recording that runs holds so far.
    double RecordedSeconds() const
    {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(TestSupport::Utf8Path(m_folder + "recording.raw"), error);
        return error ? 0.0 : static_cast<double>(bytes) / 176400.0;
    }
    // Seconds into the recording of the last "start-recorded" at which the
    // server began to answer the session's programs.
    double AnsweredAt() const { return std::atof(TestSupport::ReadTextFile(m_folder + "answered").c_str()) / 176400.0; }

private:
    std::string m_folder;
};

// Why the renderer's sound cannot be timed in this session, or empty.
std::string WhySoundCannotBeTimed()
{
    if (CSessionSoundControl().Available())
        return {};
    return Environment("GALLOWMERE_WINE_SESSION").empty()
               ? "not run in a Wine session with a sound server of its own (tools/wine/wine-session.sh)"
               : "the session plays through a null ALSA device, whose play position runs about 3.7 times real "
                 "time (pulseaudio could not start: the session said why as it began)";
}

// Says in the session's notes, which it prints as it ends, that a test was
// skipped and why: CTest shows nothing of a run that passed.
void NoteSkipped(const std::string& why)
{
    const std::string notes = Environment("GALLOWMERE_SESSION_NOTES");
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (notes.empty() || !test)
        return;
    const std::string path = TestSupport::HostPathToWindows(notes);
    const std::string line =
        std::string("clock_music_tests: ") + test->test_suite_name() + "." + test->name() + " skipped: " + why + "\n";
    TestSupport::WriteFileBytes(path, TestSupport::ReadFileBytes(path) + line);
}

// ---------------------------------------------------------------- recordings

// What a recording of the sink holds (16-bit stereo at 44.1 kHz, the left
// channel read): the tenths of seconds in which the test song's 440 Hz tone
// sounds, the clock's ticks, counted by their onsets, and how long anything
// sounds. A tick is a burst of bright sound lasting milliseconds, which the
// tone's gentle slope never makes; a hole in the sound (a busy machine's)
// makes one sharp step, not a burst. Ticks come a second apart: onsets
// closer than half a second are one tick.
struct HeardSound
{
    double songSeconds = 0.0;
    int ticks = 0;
    // The time anything sounds, by the 2 ms: a busy machine's holes in the
    // sound are silence (Wine's mixer, starved, leaves the device without
    // samples), and a song sounds for its length however many there are.
    double soundingSeconds = 0.0;
};

// Of the recording's first `seconds` only, when given.
HeardSound Listen(const std::string& raw, double seconds = 1e9)
{
    constexpr std::size_t kRate = 44100;
    std::vector<double> left;
    const std::size_t samples = static_cast<std::size_t>(std::max(0.0, std::min(seconds, 1e6)) * kRate);
    for (std::size_t at = 0; at + 4 <= raw.size() && left.size() < samples; at += 4)
        left.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(raw[at]) |
                                                 (static_cast<unsigned char>(raw[at + 1]) << 8)) /
                       32768.0);
    HeardSound heard;
    // The tone: its amplitude in tenths of a second, by the Goertzel sum.
    constexpr std::size_t kToneWindow = kRate / 10;
    const double coefficient = 2.0 * std::cos(2.0 * 3.14159265358979 * 440.0 / kRate);
    for (std::size_t start = 0; start + kToneWindow <= left.size(); start += kToneWindow)
    {
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t i = start; i < start + kToneWindow; ++i)
        {
            const double s0 = left[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double amplitude = 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / kToneWindow;
        if (amplitude > 0.01)
            heard.songSeconds += 0.1;
    }
    constexpr std::size_t kSoundWindow = kRate / 500;
    for (std::size_t start = 0; start + kSoundWindow <= left.size(); start += kSoundWindow)
    {
        double energy = 0.0;
        for (std::size_t i = start; i < start + kSoundWindow; ++i)
            energy += left[i] * left[i];
        if (std::sqrt(energy / kSoundWindow) > 0.02)
            heard.soundingSeconds += 1.0 / 500;
    }
    // The ticks: hundredths of a second with many steep steps.
    constexpr std::size_t kTickWindow = kRate / 100;
    std::size_t lastOnset = 0;
    bool any = false;
    for (std::size_t start = 1; start + kTickWindow <= left.size(); start += kTickWindow)
    {
        int steep = 0;
        for (std::size_t i = start; i < start + kTickWindow; ++i)
            steep += std::fabs(left[i] - left[i - 1]) > 0.01 ? 1 : 0;
        if (steep >= 20 && (!any || start - lastOnset >= kRate / 2))
        {
            ++heard.ticks;
            lastOnset = start;
            any = true;
        }
    }
    return heard;
}

// ---------------------------------------------------------------- the fixture

// The local time in seconds since midnight, as the log's stamps give it.
double LocalSeconds()
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    return now.wHour * 3600.0 + now.wMinute * 60.0 + now.wSecond + now.wMilliseconds / 1000.0;
}

// A screensaver run whose music can be timed: the session's sound control,
// the renderer's log, gone before the run, and the test song.
class RendererMusic : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = WhySoundCannotBeTimed(); !why.empty())
        {
            NoteSkipped(why);
            GTEST_SKIP() << why;
        }
        // Wine passes on none of the priorities Windows gives the sound
        // path: without the session's stand-in (where it may raise them) a
        // busy machine starves the songs as it would on no Windows.
        m_sound.Ask("priorities");
        DeleteFileA(m_logPath.c_str());
        ASSERT_NE(GetFileAttributesA(m_song.c_str()), INVALID_FILE_ATTRIBUTES) << m_song << " was not built";
    }

    std::string Log() const { return TestSupport::ReadTextFile(m_logPath); }

    // Until the clock shows (loading on a busy machine takes minutes), or the
    // renderer ended.
    void WaitForTheClock(TestSupport::CChildProcess& renderer) const
    {
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return Log().find("First frame after the fade-in shown\n") != std::string::npos || !renderer.Running();
        })) << Log();
        ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();
    }

    // The user's Escape ends the run as a normal one.
    void EndWithEscape(TestSupport::CChildProcess& renderer) const
    {
        const HWND window = renderer.FindWindow("Direct3D Window");
        ASSERT_NE(window, nullptr);
        PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u) << Log();
    }

    // The lines of a run whose sound server went and came back: one each
    // for the stop and the return, none calling a song a failure.
    static constexpr char kStoppedLine[] = "Sound: the sound device stopped (";
    static constexpr char kBackLine[] = "Sound: a sound device answers again";
    void ExpectTheDeviceStoryOnly(std::size_t outages = 1) const
    {
        std::vector<std::string> troubles = kPlayerTroubles;
        troubles.push_back("Music: cannot play ");
        const std::string played = Log();
        EXPECT_EQ(TestSupport::CountOf(played, kStoppedLine), outages) << LinesWithAnyOf(played, {"Sound: "});
        EXPECT_EQ(TestSupport::CountOf(played, kBackLine), outages) << LinesWithAnyOf(played, {"Sound: "});
        EXPECT_EQ(LinesWithAnyOf(played, troubles), "");
    }

    const CSessionSoundControl m_sound;
    const std::string m_logPath = LogFilePath("", "Gallowmere");
    const std::string m_song = TestSupport::TestProgramFolder() + "song.ogg";
};

// ---------------------------------------------------------------- a song that plays through

// A song of a minute plays for a minute and the list then begins again. The
// player writes no line when a track starts, so an entry that cannot be
// played stands before the song: the player names it right before each start
// of the song, and the time between two of its lines, by the log's own
// stamps, is the song's play and the two opens. The test changes that entry
// after its first line, so that its next failure is named again. The sink
// is recorded from before the run, in one take: what is heard of the song up
// to its next start is its minute, neither cut nor in part twice. (A busy
// machine's holes in the sound lengthen the minute in real time, not what is
// heard.)

TEST_F(RendererMusic, ASongOfAMinutePlaysThroughAndThePlaylistBeginsAgain)
{
    TestSupport::ScopedTempDir music;
    MarkerEntry marker(music.File("before the song.ogg"));
    const TestSupport::ScopedMachineValue playlist(kRendererSettingsKey, "PlayList",
                                                   marker.Path() + "\n" + m_song + "\n");
    const auto Starts = [&] { return StampsOfLinesWith(Log(), marker.FailureLine()).size(); };
    std::vector<std::string> troubles = kPlayerTroubles;
    troubles.push_back("Music: cannot play " + m_song);
    const auto Trouble = [&] { return !LinesWithAnyOf(Log(), troubles).empty(); };

    ASSERT_EQ(m_sound.Ask("record-on"), 0);
    // When the recording began, by what it holds once it answers.
    const double recordingBegan = LocalSeconds() - m_sound.RecordedSeconds();
    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    // Loading on a busy machine takes minutes; the song's turn follows.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Starts() >= 1 || Trouble() || !renderer.Running(); }))
        << Log();
    ASSERT_EQ(Starts(), 1u) << Log();
    ASSERT_TRUE(marker.Change());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Starts() >= 2 || Trouble() || !renderer.Running(); }))
        << Log();
    ASSERT_EQ(m_sound.Ask("record-off"), 0);
    ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();

    const std::string played = Log();
    EXPECT_EQ(LinesWithAnyOf(played, troubles), "");
    const std::vector<double> starts = StampsOfLinesWith(played, marker.FailureLine());
    ASSERT_EQ(starts.size(), 2u) << "the playlist did not begin again:\n"
                                 << LinesWithAnyOf(played, {"Music: ", "First frame"});
    const double seconds = SecondsBetween(starts[0], starts[1]);
    EXPECT_GE(seconds, 55.0) << LinesWithAnyOf(played, {"Music: "});
    // What was heard up to the next start.
    const double heard = Listen(m_sound.Recording(), SecondsBetween(recordingBegan, starts[1])).soundingSeconds;
    EXPECT_GE(heard, 54.0) << seconds << " s from start to start";
    EXPECT_LE(heard, 61.0) << seconds << " s from start to start";

    // Keys end the run once the clock is on the screen, long before now.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Log().find("First frame after the fade-in shown\n") != std::string::npos; }))
        << Log();
    EndWithEscape(renderer);
}

// ---------------------------------------------------------------- the sound server going and coming back

// The sound server of a screensaver run ends (the audio service stops, or
// headphones are unplugged) and, after longer than the music's watchdog lets
// a track stand still, starts again on the same socket: the renderer says
// once that the device stopped, once that one answers again, and within ten
// seconds of the server's return its ticks and its Ogg music are heard
// again, the song on from where it was; no line calls the song a failure.
TEST_F(RendererMusic, TicksAndOggMusicComeBackWithTheSoundServer)
{
    // The ticks and the song only: no chime or strike on the hour.
    const TestSupport::ScopedMachineValue playlist(kRendererSettingsKey, "PlayList", m_song + "\n");
    const TestSupport::ScopedMachineValue noChimes(kRendererSettingsKey, "DisableChimes", "2: 1");

    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    WaitForTheClock(renderer);
    if (HasFatalFailure())
        return;
    // Both are heard before (the song once its open is done): what the
    // recording shows after is worth as much.
    HeardSound before;
    for (int take = 0; take < 10 && (before.songSeconds < 1.0 || before.ticks < 2); ++take)
    {
        ASSERT_EQ(m_sound.Ask("record 4"), 0);
        before = Listen(m_sound.Recording());
    }
    ASSERT_GE(before.songSeconds, 1.0) << "the song was not heard before the server went";
    ASSERT_GE(before.ticks, 2) << "the ticks were not heard before the server went";

    ASSERT_EQ(m_sound.Ask("stop"), 0);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Log().find(kStoppedLine) != std::string::npos || !renderer.Running(); }))
        << "the renderer did not say that the device stopped";
    // Away for longer than a track may stand still before the music's
    // watchdog takes it for one that does not play.
    Sleep(12000);
    ASSERT_EQ(m_sound.Ask("start"), 0);
    ASSERT_EQ(m_sound.Ask("record 10"), 0);
    const HeardSound after = Listen(m_sound.Recording());
    EXPECT_GE(after.songSeconds, 1.0) << "the song was not heard within 10 s of the server's return\n" << Log();
    EXPECT_GE(after.ticks, 2) << "the ticks were not heard within 10 s of the server's return\n" << Log();
    ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();

    ExpectTheDeviceStoryOnly();
    EndWithEscape(renderer);
}

// The sound server ends for twenty seconds while an MP3 plays (a DirectShow
// track, in a playback process of its own), and again while the Ogg after it
// plays (a stream of the renderer's own), as headphones unplugged and
// plugged in again: each song is heard again once the server answers, from
// where it was heard last, none of it twice, and goes on whole; the list
// goes on with every later play whole. How soon, and the silences, are the
// listening benchmark's to measure: a busy machine delays them. The
// recordings run on across each stop, so that their last sound is what the
// listener heard last; the recording after each return begins as the server
// answers. One run holds both outages, with the clock silent and with its
// ticks.
struct DeviceOutageCase
{
    const char* name;
    bool ticks;  // the clock's ticks sound
};

class RendererDeviceOutage : public RendererMusic, public testing::WithParamInterface<DeviceOutageCase>
{
protected:
    // How much later than where it was heard a song may go on: the MP3's
    // playback process places it by its own sound's last step, and its graph
    // leaves out what comes late as it starts, on a busy machine as much as
    // its sound took to come once the server answered (measured: 0.4 s of
    // 2.5 s, 0.65 s of 3.8 s at a load of 30).
    static constexpr double kMp3Slack = 0.5, kOggSlack = 0.25;

    void TearDown() override
    {
        if (!HasFailure())
            return;
        // What was heard, for a listen (aplay -f cd) beside the messages.
        const std::string stem = TestSupport::TestProgramFolder() + "music-outage-" + GetParam().name + "-";
        Keep("Gallowmere.log", Log());
        for (const auto& [what, bytes] : m_kept)
            TestSupport::WriteFileBytes(stem + what, bytes);
        std::printf("[ kept     ] what was heard and the log: %s*\n", stem.c_str());
    }

    void Keep(const std::string& what, const std::string& bytes) { m_kept.emplace_back(what, bytes); }

    // The recording that runs on, read until `done` holds of its plays (a
    // reading a second), or the renderer ended.
    std::vector<Reading> RecordUntil(TestSupport::CChildProcess& renderer,
                                     const std::function<bool(const std::vector<Reading>&, const std::vector<Play>&)>& done)
    {
        std::vector<Reading> readings, read;
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            Sleep(1000);
            readings = ReadQuarters(m_sound.Recording(), read);
            return done(readings, PlaysIn(readings)) || !renderer.Running();
        })) << "the list did not play on as it should: heard" << Describe(readings) << "\n"
            << LinesWithAnyOf(Log(), {"Music: ", "Sound: "});
        return readings;
    }

    // Ends the server while the recording runs on, and waits for the
    // renderer to say so: the recording holds what was heard up to the stop.
    std::vector<Reading> StopTheServer(TestSupport::CChildProcess& renderer, std::size_t stopsBefore)
    {
        EXPECT_EQ(m_sound.Ask("stop"), 0);
        const std::string recording = m_sound.Recording();
        Keep("to-stop-" + std::to_string(stopsBefore + 1) + ".raw", recording);
        std::vector<Reading> heard = ReadQuarters(recording);
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            return StampsOfLinesWith(Log(), kStoppedLine).size() > stopsBefore || !renderer.Running();
        })) << "the renderer did not say that the device stopped\n" << Log();
        return heard;
    }

    // A new server, recorded from before it answers the session.
    void StartRecorded() { ASSERT_EQ(m_sound.Ask("start-recorded"), 0); }

    // The song heard again after a return: once the server answered, and
    // from where it was heard last, none of it twice and no more than the
    // slack later (and for a graph that leaves out its late start, than
    // its sound took to come).
    void ExpectWentOn(const std::vector<Reading>& after, const Play& resumed, const Position& heardTo, double slack,
                      bool leavesOutItsLateStart) const
    {
        const Position wentOn = PositionAtStart(after, resumed);
        const double heardAfter = resumed.first * kWindowSeconds - m_sound.AnsweredAt();
        if (leavesOutItsLateStart)
            slack += std::max(0.0, heardAfter);
        // Said on a pass too: what a busy machine made of it.
        std::printf("[ heard    ] again %.2f s after the server answered (the longest silence after it %.2f s), "
                    "at %.2f-%.2f s where it was heard to %.2f-%.2f s\n",
                    heardAfter, LongestSilence(after), wentOn.earliest, wentOn.latest, heardTo.earliest,
                    heardTo.latest);
        // The first reading that holds the song may have begun before its
        // sound did, by up to a reading.
        EXPECT_GE(heardAfter, -kWindowSeconds) << "the song sounded before the server answered the session";
        EXPECT_EQ(HowItWentOn(heardTo, wentOn, slack), "")
            << "the log:\n" << LinesWithAnyOf(Log(), {"Sound: ", "Music: ", "DirectShowObject: "});
    }

private:
    std::vector<std::pair<std::string, std::string>> m_kept;
};

TEST_P(RendererDeviceOutage, EachSongGoesOnWhereItWasHeardOnceTheSoundServerIsBack)
{
    const DeviceOutageCase& c = GetParam();
    const std::string folder = TestSupport::TestProgramFolder();
    const TestSupport::ScopedMachineValue playlist(kRendererSettingsKey, "PlayList",
                                                   folder + "quarter-song.mp3\n" + folder + "quarter-song.ogg\n");
    const TestSupport::ScopedMachineValue noChimes(kRendererSettingsKey, "DisableChimes", "2: 1");
    const TestSupport::ScopedMachineValue noStrikes(kRendererSettingsKey, "DisableClockStriking", "2: 1");
    const TestSupport::ScopedMachineValue ticks(kRendererSettingsKey, "DisableTicking", c.ticks ? "2: 0" : "2: 1");
    const auto WellInto = [](Song song) {
        return [song](const std::vector<Reading>& readings, const std::vector<Play>& plays) {
            return !plays.empty() && plays.back().song == song && readings[plays.back().last].quarter >= 20 &&
                   plays.back().last - plays.back().first >= 20;
        };
    };

    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    WaitForTheClock(renderer);
    if (HasFatalFailure())
        return;

    // The MP3, five seconds and more into its play, goes.
    ASSERT_EQ(m_sound.Ask("record-on"), 0);
    RecordUntil(renderer, WellInto(Song::Mp3));
    const std::vector<Reading> beforeMp3Stop = StopTheServer(renderer, 0);
    const std::vector<Play> mp3Heard = PlaysIn(beforeMp3Stop);
    ASSERT_TRUE(!mp3Heard.empty() && mp3Heard.back().song == Song::Mp3) << "the MP3 was not heard before the stop";
    const Position mp3HeardTo = PositionAtEnd(beforeMp3Stop, mp3Heard.back());
    Sleep(20000);  // the server stays away for as long

    // Back: the MP3 goes on, then the Ogg plays; five seconds and more into
    // it, the server goes again.
    ASSERT_NO_FATAL_FAILURE(StartRecorded());
    RecordUntil(renderer, [&](const std::vector<Reading>& readings, const std::vector<Play>& plays) {
        return plays.size() >= 2 && WellInto(Song::Ogg)(readings, plays);
    });
    const std::vector<Reading> afterMp3 = StopTheServer(renderer, 1);
    const std::vector<Play> firstReturn = PlaysIn(afterMp3);
    ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();
    ASSERT_EQ(firstReturn.size(), 2u) << "not the MP3 going on, then the Ogg:" << Describe(afterMp3) << "\n" << Log();
    ASSERT_EQ(firstReturn[0].song, Song::Mp3);
    ASSERT_EQ(firstReturn[1].song, Song::Ogg);
    {
        SCOPED_TRACE("the MP3's return; heard" + Describe(afterMp3));
        ExpectWentOn(afterMp3, firstReturn[0], mp3HeardTo, kMp3Slack, true);
        EXPECT_EQ(SecondsHeardPoorly(firstReturn[0], afterMp3[firstReturn[0].first].quarter + 1), "");
    }
    const Position oggHeardTo = PositionAtEnd(afterMp3, firstReturn[1]);
    Sleep(20000);

    // Back again: the Ogg goes on, and the list plays on, the MP3 and the
    // Ogg whole.
    ASSERT_NO_FATAL_FAILURE(StartRecorded());
    const std::vector<Reading> afterOgg =
        RecordUntil(renderer, [](const std::vector<Reading>& readings, const std::vector<Play>& plays) {
            return plays.size() >= 3 && plays[2].song == Song::Ogg && readings[plays[2].last].quarter >= 78;
        });
    ASSERT_EQ(m_sound.Ask("record-off"), 0);
    Keep("to-end.raw", m_sound.Recording());
    ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();
    const std::vector<Play> secondReturn = PlaysIn(afterOgg);
    ASSERT_GE(secondReturn.size(), 3u) << "the list did not play on after the Ogg's return\n" << Log();
    {
        SCOPED_TRACE("the Ogg's return; heard" + Describe(afterOgg));
        ASSERT_EQ(secondReturn[0].song, Song::Ogg);
        ExpectWentOn(afterOgg, secondReturn[0], oggHeardTo, kOggSlack, false);
        EXPECT_EQ(SecondsHeardPoorly(secondReturn[0], afterOgg[secondReturn[0].first].quarter + 1), "");
        EXPECT_EQ(secondReturn[1].song, Song::Mp3);
        EXPECT_EQ(SecondsHeardPoorly(secondReturn[1], 0), "") << "the MP3's next play";
        EXPECT_EQ(secondReturn[2].song, Song::Ogg);
        EXPECT_EQ(SecondsHeardPoorly(secondReturn[2], 0), "") << "the Ogg's next play";
    }

    ExpectTheDeviceStoryOnly(2);
    EndWithEscape(renderer);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RendererDeviceOutage,
    testing::Values(DeviceOutageCase{"TheClockSilent", false}, DeviceOutageCase{"WithTicks", true}),
    [](const testing::TestParamInfo<DeviceOutageCase>& info) { return std::string(info.param.name); });
}  // namespace
