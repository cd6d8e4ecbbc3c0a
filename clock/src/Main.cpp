// The renderer's entry point: one clock application for the whole run.
#include <windows.h>

#include <memory>
#include <string>

#include "ClockApp.h"
#include "D3DApplication/D3DAppSystem.h"
#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShowObject.h"
#include "Sound/Workers/SoundWorker.h"
#include "Utils/DynamicCalls/D3DXRuntime.h"
#include "Utils/Log.h"

namespace
{
// A start without D3DX ends as one whose Direct3D cannot be created: the
// frame shows its box for that, which asks for the DirectX runtime.
class CSystemWithoutD3DX : public CD3DAppSystem
{
public:
    IDirect3D9* CreateDirect3D() override
    {
        LogPrintf(GetMainLog(), "Error: the D3DX library d3dx9_43.dll is not in the system folder\n");
        return nullptr;
    }
};
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    // A copy the renderer started to play one DirectShow graph: nothing of
    // the clock runs in it.
    if (DirectShowHost::IsHostCommandLine(commandLine))
        return DirectShowHost::RunHost();
    // Graphs stuck inside DirectShow (seen under Wine) stay in the host
    // processes, which are ended, never in the renderer.
    DirectShowObject::SetHostCommandLine(DirectShowHost::HostCommandLineOfThisProgram());

    // D3DX is imported with a delayed import: it must be there before any
    // code calls it.
    const bool haveD3DX = LoadD3DXRuntime();
    CSystemWithoutD3DX withoutD3DX;
    if (!haveD3DX)
        SetD3DAppSystem(&withoutD3DX);

    // Large: kept off the stack.
    auto app = std::make_unique<CClockApp>(std::string(commandLine ? commandLine : ""));
    // Without D3DX the start fails as one without Direct3D, with a code of
    // its own.
    if (!haveD3DX)
        app->NoteFailureExitCode(kExitNoD3DX);
    // Not 0 whenever a failure ended the start or the run.
    const int result = app->CreateAndRun(instance);
    // What the run's own teardown left (all of it after a failed start).
    app->FinishRun();
    app.reset();
    SetD3DAppSystem(nullptr);
    // Music work that did not end within its bound (a DirectShow graph stuck
    // in Stop) still runs: the libraries' own teardown at exit could wait for
    // it, or fall over it (under Wine the process then crashes on its way
    // out). Everything of ours is released: the process ends here.
    if (CSoundWorker::LeftRunning() > 0)
    {
        LogPrintf(GetMainLog(), "Sound work left running: the process ends without the libraries' teardown\n");
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    }
    return result;
}
