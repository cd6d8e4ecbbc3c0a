#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>
#include <strmif.h>

// The operating-system calls of the sound layer that a test must be able to
// answer itself: COM start-up, the DirectSound device, the DirectShow graph,
// the millisecond clock, waiting and the optional music library. The program
// uses the real calls; a test installs its own object (SetSoundSystem) to
// play into recording fakes, fail on purpose, or move time by hand.
class CSoundSystem
{
public:
    virtual ~CSoundSystem() = default;

    virtual HRESULT CoInitialize();
    virtual void CoUninitialize();
    virtual HRESULT EnumerateDevices(LPDSENUMCALLBACKA callback, void* context);
    virtual HRESULT CreateDirectSound8(IDirectSound8** device);
    virtual HRESULT CreateFilterGraph(IGraphBuilder** graph);

    // Milliseconds of the multimedia clock (the played-position estimate of
    // streams and the virtual stops of distance-culled sounds read it).
    virtual DWORD TimeGetTime();
    virtual void Sleep(DWORD milliseconds);

    // The optional music library of that file name, from the program's own
    // folder only.
    virtual HMODULE LoadModule(const char* name);
    virtual FARPROC FindProcedure(HMODULE module, const char* name);
    virtual void ReleaseModule(HMODULE module);
};

// The system the sound layer uses: the one installed, else the real one.
CSoundSystem& SoundSystem();
// Installs a replacement (not owned); null puts the real system back.
void SetSoundSystem(CSoundSystem* system);
