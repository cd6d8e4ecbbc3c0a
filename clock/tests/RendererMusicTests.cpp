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
#include <sstream>
#include <string>
#include <vector>

#include "D3DApplication/Shell/ScreensaverApp.h"
#include "LogCapture.h"
#include "RendererProgram.h"
#include "System/ChildProcess.h"
#include "System/ScopedMachineValue.h"
#include "TestPaths.h"

namespace
{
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
        const std::string request = m_folder + "request", written = request + ".new", reply = m_folder + "reply";
        DeleteFileA(reply.c_str());
        if (!TestSupport::WriteFileBytes(written, command + "\n") ||
            !MoveFileExA(written.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING))
            return -1;
        std::string answer;
        if (!TestSupport::WaitUntil([&] { return !(answer = TestSupport::ReadTextFile(reply)).empty(); }))
            return -1;
        DeleteFileA(reply.c_str());
        return std::atoi(answer.c_str());
    }

    // What the sink played during the last "record": 16-bit stereo at 44.1 kHz.
    std::string Recording() const { return TestSupport::ReadFileBytes(m_folder + "recording.raw"); }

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

// What a recording holds, a tenth of a second at a time (the left channel
// read): the second of the stepped song (soundgen's stepped-song, whose
// pitch rises 25 Hz a second from 500 Hz) that sounds, kOggTone for the
// test Ogg's 440 Hz, or kNothing.
constexpr int kNothing = -1;
constexpr int kOggTone = -2;
constexpr int kSteppedSeconds = 16;

std::vector<int> ReadSongs(const std::string& raw)
{
    constexpr std::size_t kRate = 44100, kWindow = kRate / 10;
    const std::size_t samples = raw.size() / 4;
    const auto Amplitude = [&](std::size_t start, double frequency) {
        const double coefficient = 2.0 * std::cos(2.0 * 3.14159265358979 * frequency / kRate);
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t i = start; i < start + kWindow; ++i)
        {
            const double sample = static_cast<std::int16_t>(static_cast<unsigned char>(raw[i * 4]) |
                                                            (static_cast<unsigned char>(raw[i * 4 + 1]) << 8)) /
                                  32768.0;
            const double s0 = sample + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / kWindow;
    };
    std::vector<int> read;
    for (std::size_t start = 0; start + kWindow <= samples; start += kWindow)
    {
        int best = kNothing;
        double loudest = 0.05;
        for (int second = 0; second < kSteppedSeconds; ++second)
            if (const double amplitude = Amplitude(start, 500.0 + 25.0 * second); amplitude > loudest)
            {
                loudest = amplitude;
                best = second;
            }
        if (Amplitude(start, 440.0) > loudest)
            best = kOggTone;
        read.push_back(best);
    }
    // A tick is over within a tenth, and its burst may ring at a step's
    // pitch: a reading stands only beside one like it.
    const auto Alike = [](int one, int other) {
        return one == kOggTone ? other == kOggTone : other >= 0 && std::abs(one - other) <= 1;
    };
    std::vector<int> songs(read.size(), kNothing);
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i] != kNothing && ((i > 0 && Alike(read[i], read[i - 1])) ||
                                    (i + 1 < read.size() && Alike(read[i], read[i + 1]))))
            songs[i] = read[i];
    return songs;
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
    static constexpr char kBackLine[] = "Sound: a sound device answers again: sounds and music go on\n";
    void ExpectTheDeviceStoryOnly() const
    {
        std::vector<std::string> troubles = kPlayerTroubles;
        troubles.push_back("Music: cannot play ");
        const std::string played = Log();
        EXPECT_EQ(TestSupport::CountOf(played, kStoppedLine), 1u) << LinesWithAnyOf(played, {"Sound: "});
        EXPECT_EQ(TestSupport::CountOf(played, kBackLine), 1u) << LinesWithAnyOf(played, {"Sound: "});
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
// after its first line, so that its next failure is named again. Meanwhile
// the sink is recorded: what is heard of the song is its minute, neither cut
// nor in part twice. (A busy machine's holes in the sound lengthen the
// minute in real time, not what is heard.)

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

    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    // Loading on a busy machine takes minutes; the song's turn follows.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Starts() >= 1 || Trouble() || !renderer.Running(); }))
        << Log();
    ASSERT_EQ(Starts(), 1u) << Log();
    ASSERT_TRUE(marker.Change());
    // Ten seconds at a time until the song's next start, each take with the
    // time it began.
    std::vector<std::pair<double, std::string>> takes;
    for (int take = 0; take < 60 && Starts() < 2 && !Trouble() && renderer.Running(); ++take)
    {
        const double began = LocalSeconds();
        ASSERT_EQ(m_sound.Ask("record 10"), 0);
        takes.emplace_back(began, m_sound.Recording());
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Starts() >= 2 || Trouble() || !renderer.Running(); }))
        << Log();
    ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();

    const std::string played = Log();
    EXPECT_EQ(LinesWithAnyOf(played, troubles), "");
    const std::vector<double> starts = StampsOfLinesWith(played, marker.FailureLine());
    ASSERT_EQ(starts.size(), 2u) << "the playlist did not begin again:\n"
                                 << LinesWithAnyOf(played, {"Music: ", "First frame"});
    const double seconds = SecondsBetween(starts[0], starts[1]);
    EXPECT_GE(seconds, 55.0) << LinesWithAnyOf(played, {"Music: "});
    // What was heard up to the next start, the moments between two takes
    // lost.
    double heard = 0.0;
    for (const auto& [began, recording] : takes)
    {
        // A take begun after the next start (its line not read yet) holds
        // nothing of this play.
        const bool after = SecondsBetween(starts[1], began) < 600.0;
        heard += Listen(recording, after ? 0.0 : SecondsBetween(began, starts[1])).soundingSeconds;
    }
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

// The sound server ends while an MP3 plays (a DirectShow track, in a
// playback process of its own) and comes back after twenty seconds, as
// headphones unplugged and plugged in again: the stop is noticed within
// seconds whatever plays (the MP3 alone with the clock silent, or with the
// ticks), the MP3 goes on from where it was last heard soon after the return,
// and every later play of each entry is heard whole. The log names the stop
// and the return once each and calls no entry a failure.
struct DeviceOutageCase
{
    const char* name;
    bool withOgg;     // an Ogg follows the MP3 in the list
    bool ticks;       // the clock's ticks sound
    double heardBy;   // seconds from the return to the MP3 heard again
};

class RendererDeviceOutage : public RendererMusic, public testing::WithParamInterface<DeviceOutageCase>
{
};

TEST_P(RendererDeviceOutage, AnMp3GoesOnWhereItWasOnceTheSoundServerIsBack)
{
    const DeviceOutageCase& c = GetParam();
    const std::string mp3 = TestSupport::TestProgramFolder() + "stepped-song.mp3";
    const std::string ogg = TestSupport::TestProgramFolder() + "short-song.ogg";
    const TestSupport::ScopedMachineValue playlist(kRendererSettingsKey, "PlayList",
                                                   mp3 + "\n" + (c.withOgg ? ogg + "\n" : std::string()));
    const TestSupport::ScopedMachineValue noChimes(kRendererSettingsKey, "DisableChimes", "2: 1");
    const TestSupport::ScopedMachineValue noStrikes(kRendererSettingsKey, "DisableClockStriking", "2: 1");
    const TestSupport::ScopedMachineValue ticks(kRendererSettingsKey, "DisableTicking", c.ticks ? "2: 0" : "2: 1");

    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    WaitForTheClock(renderer);
    if (HasFatalFailure())
        return;
    // The server goes while the MP3 is well into its play, with seconds of
    // it still to come.
    int lastHeard = kNothing;
    for (int take = 0; take < 60 && !(lastHeard >= 5 && lastHeard <= 9); ++take)
    {
        ASSERT_EQ(m_sound.Ask("record 1"), 0);
        // The last song heard in it: a busy machine's hole may end a take.
        const std::vector<int> read = ReadSongs(m_sound.Recording());
        const auto last = std::find_if(read.rbegin(), read.rend(), [](int song) { return song != kNothing; });
        lastHeard = last == read.rend() ? kNothing : *last;
    }
    ASSERT_TRUE(lastHeard >= 5 && lastHeard <= 9) << "the MP3 was not heard in the middle of its play\n" << Log();
    const double stopAsked = LocalSeconds();
    ASSERT_EQ(m_sound.Ask("stop"), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Log().find(kStoppedLine) != std::string::npos || !renderer.Running(); }))
        << "the renderer did not say that the device stopped\n" << Log();
    const std::vector<double> stops = StampsOfLinesWith(Log(), kStoppedLine);
    ASSERT_EQ(stops.size(), 1u) << Log();
    EXPECT_LE(SecondsBetween(stopAsked, stops[0]), 5.0) << "the stop was noticed late";
    Sleep(20000);  // the server stays away for as long
    ASSERT_EQ(m_sound.Ask("start"), 0);
    // Ten seconds at a time until what follows has played: a busy machine
    // stretches it with holes in the sound, which delay the songs and take
    // nothing of them.
    std::vector<int> after;
    const auto NextPlayOver = [&after] {
        const auto ogg = std::find(after.begin(), after.end(), kOggTone);
        return std::find(ogg, after.end(), kSteppedSeconds - 1) != after.end();
    };
    for (int take = 0; take < (c.withOgg ? 12 : 3) && !(c.withOgg && NextPlayOver()); ++take)
    {
        ASSERT_EQ(m_sound.Ask("record 10"), 0);
        const std::vector<int> read = ReadSongs(m_sound.Recording());
        after.insert(after.end(), read.begin(), read.end());
    }
    ASSERT_TRUE(renderer.Running()) << "ended with 0x" << std::hex << renderer.Exit(0) << "\n" << Log();

    // Heard again soon, from where it was.
    const auto resumed = std::find_if(after.begin(), after.end(), [](int read) { return read >= 0; });
    ASSERT_NE(resumed, after.end()) << "the MP3 was not heard after the return\n" << Log();
    EXPECT_LE((resumed - after.begin()) / 10.0, c.heardBy) << Log();
    EXPECT_GE(*resumed, lastHeard - 1) << "the MP3 went on from " << *resumed << " s, heard last at " << lastHeard;
    EXPECT_LE(*resumed, lastHeard + 2) << "the MP3 went on from " << *resumed << " s, heard last at " << lastHeard;
    // What follows: the rest of the MP3, then (the Ogg and) the MP3 whole,
    // each of its seconds heard; no silence between plays longer than a
    // change of track takes.
    std::vector<int> tenths(kSteppedSeconds, 0);
    int oggTenths = 0, silence = 0, longestSilence = 0;
    bool secondPlay = false;
    int previous = *resumed;
    for (auto at = resumed; at != after.end(); ++at)
    {
        // Within the play that went on: a change of track's silence is the
        // listening benchmark's to judge.
        silence = *at == kNothing ? silence + 1 : 0;
        if (!secondPlay && previous < kSteppedSeconds - 1)
            longestSilence = std::max(longestSilence, silence);
        if (*at >= 0 && previous >= 0 && *at < previous - 1)
            secondPlay = true;  // the MP3 begins again
        if (*at >= 0 && secondPlay)
            ++tenths[static_cast<std::size_t>(*at)];
        if (*at == kOggTone)
        {
            ++oggTenths;
            secondPlay = true;  // what follows the Ogg is the MP3's next play
        }
        if (*at != kNothing)
            previous = *at;
    }
    EXPECT_LE(longestSilence / 10.0, 5.0);
    // Only the list with the Ogg is recorded until its next play is over.
    if (c.withOgg)
    {
        // A tick over a tenth, or a busy machine's hole, may hide what sounds
        // in it: each second of the song is heard, in some of its tenths.
        EXPECT_GE(oggTenths, 60) << "the Ogg (8 s) was not heard whole after the MP3";
        for (int second = 0; second + 1 < kSteppedSeconds; ++second)
            EXPECT_GE(tenths[static_cast<std::size_t>(second)], 3) << "second " << second << " of the MP3's next play";
    }

    ExpectTheDeviceStoryOnly();
    EndWithEscape(renderer);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RendererDeviceOutage,
    testing::Values(DeviceOutageCase{"AnMp3AloneTheClockSilent", false, false, 10.0},
                    DeviceOutageCase{"AnMp3ThenAnOggWithTicks", true, true, 2.0}),
    [](const testing::TestParamInfo<DeviceOutageCase>& info) { return std::string(info.param.name); });
}  // namespace
