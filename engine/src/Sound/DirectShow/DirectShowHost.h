#pragma once

#include <cstddef>
#include <string>

// The small process that plays DirectShow graphs for the renderer, one at a
// time. Under Wine a graph can stick inside DirectShow for good, and a graph
// made beside a stuck one in the same process brought the whole process
// down: so graphs live in a process of their own, which carries the next
// graph only once its last one went in order (DirectShowObject in host
// mode). The host is the renderer's own program started with the host
// switch; it reads commands on its standard input and answers on its
// standard output (DirectShow/HostMessages.h). It ends in order, with a code
// of its own: told to quit, or as soon as its input breaks, which it does
// when the renderer is gone, however it went, or has let it go. Its graph
// goes first, within its bound: under Wine a process ended while a thread
// is inside DirectShow may fall over on its way out (a segmentation fault),
// so only a graph that has not gone by then ends the host without it. With
// each status it says whether its own sound moves (DirectShow/
// HostSoundProbe.h): under Wine a graph's clock runs on when its sound goes
// nowhere, and only the renderer can tell a position heard from one that
// was not.
namespace DirectShowHost
{
// The whole switch, in any letter case.
constexpr char kHostSwitch[] = "/DIRECTSHOWHOST";

// How a host ends.
constexpr int kExitDone = 0;         // told to quit, its graph let go in order
constexpr int kExitNoPipes = 2;      // started without the renderer's pipes (by hand): did nothing
constexpr int kExitInputBroken = 3;  // its input broke (the renderer is gone, or let it go) or
                                     // carried what no renderer sends; its graph let go in order
constexpr int kExitGraphStuck = 4;   // its graph did not go within its bound: it ended without it
constexpr int kExitNoReader = 5;     // the thread that reads its input could not be made: did nothing

// How long a host gives its graph to go (as long as a file read or a stop
// under heavy load may take) unless the renderer says otherwise with its
// Init, Release or Quit, and how long a host may then take to end.
constexpr unsigned long kDefaultLetGoBound = 60000;
constexpr unsigned long kEndingBound = 1500;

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
