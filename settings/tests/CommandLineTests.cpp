// The screensaver command line: the mode and the window number Windows hands
// over, for the forms Windows and people write.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ScreensaverCommand.h"

namespace
{
struct CommandCase
{
    const char* commandLine;
    ScreensaverMode mode;
    int32_t window;
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c)
{
    return out << "'" << c.commandLine << "'";
}

class CommandLine : public testing::TestWithParam<CommandCase>
{
};

TEST_P(CommandLine, SelectsTheModeAndReadsTheWindow)
{
    const ScreensaverCommand command = ParseScreensaverCommandLine(GetParam().commandLine);
    EXPECT_EQ(command.mode, GetParam().mode);
    EXPECT_EQ(command.window, GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLine,
    testing::Values(
        // No switch: the settings without an owner.
        CommandCase{"", ScreensaverMode::Settings, 0},
        CommandCase{"Gallowmere.scr", ScreensaverMode::Settings, 0},
        CommandCase{"Gallowmere.scr ", ScreensaverMode::Settings, 0},
        CommandCase{"Gallowmere.scr some words", ScreensaverMode::Settings, 0},
        CommandCase{"\"C:\\Windows\\System32\\Gallowmere.scr\"", ScreensaverMode::Settings, 0},
        // Settings owned by a window, in the spellings seen.
        CommandCase{"Gallowmere.scr /c:1234", ScreensaverMode::Settings, 1234},
        CommandCase{"Gallowmere.scr /c 1234", ScreensaverMode::Settings, 1234},
        CommandCase{"Gallowmere.scr /c", ScreensaverMode::Settings, 0},
        CommandCase{"Gallowmere.scr -C", ScreensaverMode::Settings, 0},
        // Preview inside a window.
        CommandCase{"Gallowmere.scr /p1234", ScreensaverMode::Preview, 1234},
        CommandCase{"Gallowmere.scr /p 1234", ScreensaverMode::Preview, 1234},
        CommandCase{"Gallowmere.scr /P:65570", ScreensaverMode::Preview, 65570},
        CommandCase{"Gallowmere.scr /p", ScreensaverMode::Preview, 0},
        // Run, also for anything unknown and a switch without a letter.
        CommandCase{"Gallowmere.scr /s", ScreensaverMode::Run, 0},
        CommandCase{"Gallowmere.scr /S 1234", ScreensaverMode::Run, 0},
        CommandCase{"Gallowmere.scr /x", ScreensaverMode::Run, 0},
        CommandCase{"Gallowmere.scr /5", ScreensaverMode::Run, 0},
        CommandCase{"Gallowmere.scr /", ScreensaverMode::Run, 0},
        // Password change and nothing.
        CommandCase{"Gallowmere.scr /a 1234", ScreensaverMode::ChangePassword, 1234},
        CommandCase{"Gallowmere.scr /t", ScreensaverMode::Nothing, 0},
        CommandCase{"Gallowmere.scr /t 1234", ScreensaverMode::Nothing, 0},
        // A quoted program name is skipped whole, its '-' included; the switch
        // may follow the closing quote directly.
        CommandCase{"\"C:\\Screen-savers\\Gallowmere.scr\" /p 77", ScreensaverMode::Preview, 77},
        CommandCase{"\"C:\\Screen-savers\\Gallowmere.scr\"", ScreensaverMode::Settings, 0},
        CommandCase{"\"C:\\Screen savers\\Gallowmere.scr\"/s", ScreensaverMode::Run, 0},
        // The first '/' or '-' counts wherever it stands: "x-y" selects 'y'.
        CommandCase{"C:\\Gallowmere.scr x-y /c 5", ScreensaverMode::Run, 0},
        // A number too large for 32 bits reads as the largest one.
        CommandCase{"Gallowmere.scr /p 99999999999", ScreensaverMode::Preview, 2147483647}));

TEST(CommandLineWindow, IsTheHandleWindowsWrote)
{
    const ScreensaverCommand command = ParseScreensaverCommandLine("Gallowmere.scr /p 65570");
    EXPECT_EQ(command.Window(), reinterpret_cast<HWND>(static_cast<intptr_t>(65570)));
    EXPECT_EQ(ParseScreensaverCommandLine(nullptr).mode, ScreensaverMode::Settings);
}
}  // namespace
