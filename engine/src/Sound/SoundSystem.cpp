/*
 * Forwards the sound layer's system calls to COM, DirectSound, DirectShow, the multimedia clock
 * and the module loader. Callers reach them through SoundSystem(), which asks the shared slot for
 * its current object each time. A replacement passed to SetSoundSystem therefore answers from the
 * next such lookup on.
 */
#include "Sound/SoundSystem.h"

#include <mmsystem.h>
#include <uuids.h>

#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/SeamSlot.h"

CSoundSystem& SoundSystem()
{
    return CSeamSlot<CSoundSystem>::Current();
}

void SetSoundSystem(CSoundSystem* system)
{
    CSeamSlot<CSoundSystem>::Install(system);
}

HRESULT CSoundSystem::CoInitialize()
{
    // The null is the reserved argument. Every successful call, S_FALSE included, needs its own
    // CoUninitialize.
    return ::CoInitialize(nullptr);
}

void CSoundSystem::CoUninitialize()
{
    ::CoUninitialize();
}

HRESULT CSoundSystem::EnumerateDevices(LPDSENUMCALLBACKA callback, void* context)
{
    return DirectSoundEnumerateA(callback, context);
}

HRESULT CSoundSystem::CreateDirectSound8(IDirectSound8** device)
{
    // The first null picks the default playback device; the last is the outer object, which must
    // be null.
    return DirectSoundCreate8(nullptr, device, nullptr);
}

HRESULT CSoundSystem::CreateFilterGraph(IGraphBuilder** graph)
{
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(graph));
}

DWORD CSoundSystem::TimeGetTime()
{
    // Sound plays in real time even when the animation runs in fixed steps.
    return timeGetTime();
}

void CSoundSystem::Sleep(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

HMODULE CSoundSystem::LoadModule(const char* name)
{
    return DynamicCalls::LoadProgramLibrary(name);
}

FARPROC CSoundSystem::FindProcedure(HMODULE module, const char* name)
{
    return GetProcAddress(module, name);
}

void CSoundSystem::ReleaseModule(HMODULE module)
{
    FreeLibrary(module);
}
