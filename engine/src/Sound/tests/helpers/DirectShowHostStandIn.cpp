// The DirectShow host of the renderer over a stand-in graph, for the tests of
// graphs played in processes of their own: a file whose name holds "stuck"
// plays without its position ever moving and its graph never returns from
// Stop (as Wine's graph of a random-bytes MP3 once did); any other file plays
// with a position that moves on with real time; the host of a file whose
// name holds "crash" dies as it renders it. Every graph call goes to the
// log, which the host hands to the test that started it.
#include <windows.h>

#include <string>

#include "FakeFilterGraph.h"
#include "Sound/DirectShow/DirectShowHost.h"
#include "SoundTestSupport.h"

// main rather than WinMain: the test support library linked in has a main of
// its own (the test programs'), which this one keeps out.
int main()
{
    SoundTest::CTestSoundSystem system;
    SoundTest::CFakeFilterGraph graph;
    graph.logCalls = true;
    graph.onRender = [&graph](const std::string& name) {
        if (name.find("crash") != std::string::npos)
            TerminateProcess(GetCurrentProcess(), 0xC0000005);
        if (name.find("stuck") != std::string::npos)
            graph.HoldStop();
        else
            graph.positionFollowsClock = true;
    };
    system.graphFactory = [&graph](IGraphBuilder** made) {
        graph.AddRef();
        *made = &graph;
        return S_OK;
    };
    SetSoundSystem(&system);
    return DirectShowHost::RunHost();
}
