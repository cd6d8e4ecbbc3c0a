#pragma once

#include <cstddef>
#include <string>

// The small process that plays DirectShow graphs for the renderer, one at a
// time. Under Wine a graph can stick inside DirectShow for good, and a graph
// made beside a stuck one in the same process brought the whole process
// down: so graphs live in a process of their own, which the renderer ends
// when its graph does not stop (DirectShowObject in host mode), and which
// carries the next graph only once its last one went in order. The host is
// the renderer's own program started with the host switch; it reads commands
// on its standard input and answers on its standard output
// (DirectShow/HostMessages.h). It ends in order on every path, with a code
// of its own: told to quit, or as soon as its input breaks, which it does
// when the renderer is gone, however it went.
namespace DirectShowHost
{
// The whole switch, in any letter case.
constexpr char kHostSwitch[] = "/DIRECTSHOWHOST";

// How a host ends.
constexpr int kExitDone = 0;             // told to quit, its graph let go in order
constexpr int kExitNoPipes = 2;          // started without the renderer's pipes (by hand): did nothing
constexpr int kExitInputBroken = 3;      // its input broke or carried what no renderer sends
constexpr int kExitGraphStuck = 4;       // its input broke while its graph would not stop
constexpr int kExitEndedByRenderer = 5;  // ended by the renderer: its graph did not stop in time

// Commands read but not yet carried out beyond which the input counts as
// broken: the renderer sends a few a frame, and waits for their answers.
constexpr std::size_t kMostWaitingCommands = 1024;

// Whether a program's command line (without the program's name) asks for a
// host.
bool IsHostCommandLine(const char* commandLine);
// The command line that starts this program as a host.
std::wstring HostCommandLineOfThisProgram();
// Plays graphs for the process at the other end of the standard input and
// output until told to quit or the input breaks; the exit code.
int RunHost();
}  // namespace DirectShowHost
