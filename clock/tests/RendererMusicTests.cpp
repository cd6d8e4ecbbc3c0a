// The renderer's music as a user hears it: a song of a minute in a
// screensaver run plays for as long as it lasts, and the playlist then
// begins again. Only a sound device that takes samples at a real device's
// pace shows this (the Wine session's null sink); on a device that runs fast
// the song is read through in a quarter of its length and never ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "D3DApplication/Shell/ScreensaverApp.h"
#include "RendererProgram.h"
#include "System/ChildProcess.h"
#include "System/ScopedMachineValue.h"
#include "TestPaths.h"

namespace
{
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

// A song of a minute plays for a minute and the list then begins again. The
// player writes no line when a track starts, so an entry that cannot be
// played stands before the song: the player names it right before each start
// of the song, and the time between two of its lines, by the log's own
// stamps, is the song's play and the two opens. The test changes that entry
// after its first line, so that its next failure is named again.
TEST(RendererMusic, ASongOfAMinutePlaysThroughAndThePlaylistBeginsAgain)
{
    const std::string log = LogFilePath("", "Gallowmere");
    DeleteFileA(log.c_str());
    const std::string song = TestSupport::TestProgramFolder() + "song.ogg";
    ASSERT_NE(GetFileAttributesA(song.c_str()), INVALID_FILE_ATTRIBUTES) << song << " was not built";
    TestSupport::ScopedTempDir music;
    MarkerEntry marker(music.File("before the song.ogg"));
    const TestSupport::ScopedMachineValue playlist(kRendererSettingsKey, "PlayList",
                                                   marker.Path() + "\n" + song + "\n");
    const auto Log = [&log] { return TestSupport::ReadTextFile(log); };
    const auto Starts = [&] { return StampsOfLinesWith(Log(), marker.FailureLine()).size(); };
    std::vector<std::string> troubles = kPlayerTroubles;
    troubles.push_back("Music: cannot play " + song);
    const auto Trouble = [&] { return !LinesWithAnyOf(Log(), troubles).empty(); };

    TestSupport::CChildProcess renderer(QuotedRenderer());
    ASSERT_TRUE(renderer.Started());
    // Loading on a busy machine takes minutes; the song's turn follows.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Starts() >= 1 || Trouble() || !renderer.Running(); }))
        << Log();
    ASSERT_EQ(Starts(), 1u) << Log();
    ASSERT_TRUE(marker.Change());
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
    EXPECT_LE(seconds, 65.0) << LinesWithAnyOf(played, {"Music: "});

    // Keys end the run once the clock is on the screen, long before now.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Log().find("First frame after the fade-in shown\n") != std::string::npos; }))
        << Log();
    const HWND window = renderer.FindWindow("Direct3D Window");
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(renderer.Exit(TestSupport::kProgramStepMs), 0u) << Log();
}
}  // namespace
