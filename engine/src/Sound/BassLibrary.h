#pragma once

#include <windows.h>

#include "Utils/DynamicCalls/DynamicCallList.h"

// The optional outside music library ("bass.dll") and the functions the music
// player looks up in it (GALLOWMERE_BASS_FUNCTIONS). It is loaded at run time
// when it is present in the program's own folder, and so are its plug-ins.
namespace Bass
{
constexpr DWORD kSampleLoop = 4;          // channel flag: loop
constexpr DWORD kActivePlaying = 1;       // channel activity: playing
constexpr DWORD kPosByte = 0;             // position mode: bytes
constexpr DWORD kConfigStreamVolume = 5;  // global stream volume, 0..10000
constexpr Bytes kInvalidBytes = ~Bytes(0);

#define GALLOWMERE_BASS_FUNCTION_TYPE(member, exported, result, parameters, need) \
    using member##Function = result(WINAPI*) parameters;
GALLOWMERE_BASS_FUNCTIONS(GALLOWMERE_BASS_FUNCTION_TYPE)
#undef GALLOWMERE_BASS_FUNCTION_TYPE

// The library and its functions; every pointer is null until Load found it.
struct CLibrary
{
    HMODULE module = nullptr;
#define GALLOWMERE_BASS_MEMBER(member, exported, result, parameters, need) member##Function member = nullptr;
    GALLOWMERE_BASS_FUNCTIONS(GALLOWMERE_BASS_MEMBER)
#undef GALLOWMERE_BASS_MEMBER

    // Loads the module through the sound system and looks every function
    // up; false when the module is missing.
    bool Load();
    // Every required function was found.
    bool HasRequired() const;
    // The last error code, or -1 when the library cannot tell.
    int LastError() const { return ErrorGetCode ? ErrorGetCode() : -1; }
    // Loads a plug-in of that file name from the program's own folder; its
    // handle, or 0 (PluginLoad must be there).
    DWORD LoadPlugin(const char* file) const;
    void Unload();
};
}
