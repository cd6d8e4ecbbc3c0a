#pragma once

#include <windows.h>

#include <cstdint>

// The optional outside music library ("bass.dll"), loaded by name at run time
// when it is present, and the functions the music player looks up in it. Its
// streams are plain 32-bit handles (0 for none) and its byte counts 64-bit.
namespace Bass
{
using Handle = DWORD;
using Bytes = std::uint64_t;

constexpr DWORD kSampleLoop = 4;          // channel flag: loop
constexpr DWORD kActivePlaying = 1;       // channel activity: playing
constexpr DWORD kPosByte = 0;             // position mode: bytes
constexpr DWORD kConfigStreamVolume = 5;  // global stream volume, 0..10000
constexpr Bytes kInvalidBytes = ~Bytes(0);

using InitFunction = BOOL(WINAPI*)(int device, DWORD frequency, DWORD flags, HWND window, const GUID* classId);
using FreeFunction = BOOL(WINAPI*)();
using GetVersionFunction = DWORD(WINAPI*)();
using ErrorGetCodeFunction = int(WINAPI*)();
using PluginLoadFunction = DWORD(WINAPI*)(const char* file, DWORD flags);
using StreamCreateFileFunction = Handle(WINAPI*)(BOOL memory, const void* file, Bytes offset, Bytes length,
                                                 DWORD flags);
using StreamFreeFunction = BOOL(WINAPI*)(Handle stream);
using ChannelFlagsFunction = DWORD(WINAPI*)(Handle channel, DWORD flags, DWORD mask);
using ChannelPlayFunction = BOOL(WINAPI*)(Handle channel, BOOL restart);
using ChannelStopFunction = BOOL(WINAPI*)(Handle channel);
using ChannelIsActiveFunction = DWORD(WINAPI*)(Handle channel);
using ChannelGetPositionFunction = Bytes(WINAPI*)(Handle channel, DWORD mode);
using ChannelGetLengthFunction = Bytes(WINAPI*)(Handle channel, DWORD mode);
using ChannelBytes2SecondsFunction = float(WINAPI*)(Handle channel, Bytes bytes);
using SetConfigFunction = BOOL(WINAPI*)(DWORD option, DWORD value);
using GetConfigFunction = DWORD(WINAPI*)(DWORD option);

// The library and its functions; every pointer is null until Load found it.
struct CLibrary
{
    HMODULE module = nullptr;
    InitFunction Init = nullptr;
    FreeFunction Free = nullptr;
    GetVersionFunction GetVersion = nullptr;
    ErrorGetCodeFunction ErrorGetCode = nullptr;  // optional
    PluginLoadFunction PluginLoad = nullptr;      // optional
    StreamCreateFileFunction StreamCreateFile = nullptr;
    StreamFreeFunction StreamFree = nullptr;
    ChannelFlagsFunction ChannelFlags = nullptr;
    ChannelPlayFunction ChannelPlay = nullptr;
    ChannelStopFunction ChannelStop = nullptr;
    ChannelIsActiveFunction ChannelIsActive = nullptr;
    ChannelGetPositionFunction ChannelGetPosition = nullptr;
    ChannelGetLengthFunction ChannelGetLength = nullptr;
    ChannelBytes2SecondsFunction ChannelBytes2Seconds = nullptr;
    SetConfigFunction SetConfig = nullptr;
    GetConfigFunction GetConfig = nullptr;

    // Loads the module through the sound system and looks every function
    // up; false when the module is missing.
    bool Load(const char* name);
    // Every required function was found.
    bool HasRequired() const;
    // The last error code, or -1 when the library cannot tell.
    int LastError() const { return ErrorGetCode ? ErrorGetCode() : -1; }
    void Unload();
};
}
