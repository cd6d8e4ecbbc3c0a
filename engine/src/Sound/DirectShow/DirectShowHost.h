#pragma once

#include <string>

// The small process that plays one DirectShow graph for the renderer. Under
// Wine a graph can stick inside DirectShow for good, and a graph made beside
// a stuck one in the same process brought the whole process down: so each
// graph lives in a process of its own, which the renderer ends when its graph
// does not stop (DirectShowObject in host mode). The host is the renderer's
// own program started with the host switch; it reads commands on its standard
// input and answers on its standard output (DirectShow/HostMessages.h), and
// ends by itself as soon as its input breaks, which it does when the
// renderer is gone, however it went.
namespace DirectShowHost
{
// The whole switch, in any letter case.
constexpr char kHostSwitch[] = "/DIRECTSHOWHOST";

// How a host ends.
constexpr int kExitDone = 0;         // told to quit
constexpr int kExitNoPipes = 2;      // started without its pipes
constexpr int kExitParentGone = 3;   // its input broke

// Whether a program's command line (without the program's name) asks for a
// host.
bool IsHostCommandLine(const char* commandLine);
// The command line that starts this program as a host.
std::wstring HostCommandLineOfThisProgram();
// Plays graphs for the process at the other end of the standard input and
// output until told to quit or the input breaks; the exit code.
int RunHost();
}  // namespace DirectShowHost
