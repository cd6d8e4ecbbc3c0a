#pragma once

#include <windows.h>

#include <dbghelp.h>
#include <ddraw.h>
#include <objbase.h>

#include <cstdint>

// Every library the programs load at run time and every function they look
// up in one, in one place. DynamicCalls.h turns these lists into the loader
// and one typed accessor per function; nothing else loads a library or looks
// up a function.
//
// Where a library may come from:
//   System    the system folder, by its full path: never the program's folder,
//             the current folder or PATH, where a planted copy could stand.
//   Resident  mapped into every process before any code of ours runs; taken
//             as it is, never loaded.
//   Program   the program's own folder, by its full path: the optional music
//             library, which a user puts beside the program.

// X(library, file, origin)
#define GALLOWMERE_DYNAMIC_LIBRARIES(X)                                     \
    X(Ntdll, "ntdll.dll", Resident)                                         \
    X(Kernel32, "kernel32.dll", Resident)                                   \
    X(Ole32, "ole32.dll", System)                                           \
    X(DirectDraw, "ddraw.dll", System)                                      \
    X(DbgHelp, "dbghelp.dll", System)                                       \
    X(DwmApi, "dwmapi.dll", System)                                         \
    X(Mpr, "mpr.dll", System)                                               \
    /* imported with a delayed import: D3DXRuntime.h */                     \
    X(D3DX9, "d3dx9_43.dll", System)                                        \
    /* its plug-ins (basswma, bassmidi, bassflac and bass_aac) come from */ \
    /* the same folder: Bass::CLibrary::LoadPlugin */                       \
    X(Bass, "bass.dll", Program)

// The system functions, each for the rest of the process once found.
// X(library, name, export, result, parameters): the export is the name the
// library exports or the ordinal (MAKEINTRESOURCEA) for one without a name.
#define GALLOWMERE_DYNAMIC_FUNCTIONS(X)                                                                              \
    X(Ntdll, RtlGetVersion, "RtlGetVersion", LONG, (OSVERSIONINFOEXW * version))                                  \
    X(Ntdll, RtlDllShutdownInProgress, "RtlDllShutdownInProgress", BOOLEAN, ())                                   \
    X(Kernel32, GetNativeSystemInfo, "GetNativeSystemInfo", void, (LPSYSTEM_INFO info))                           \
    X(Kernel32, IsWow64Process, "IsWow64Process", BOOL, (HANDLE process, PBOOL wow64))                            \
    X(Kernel32, GetProductInfo, "GetProductInfo", BOOL,                                                           \
      (DWORD major, DWORD minor, DWORD servicePackMajor, DWORD servicePackMinor, PDWORD product))                 \
    X(Ole32, CoSetProxyBlanket, "CoSetProxyBlanket", HRESULT,                                                     \
      (IUnknown * proxy, DWORD authentication, DWORD authorization, OLECHAR * principal, DWORD level,             \
       DWORD impersonation, RPC_AUTH_IDENTITY_HANDLE identity, DWORD capabilities))                               \
    X(DirectDraw, DirectDrawCreateEx, "DirectDrawCreateEx", HRESULT,                                              \
      (GUID * driver, void** directDraw, REFIID iid, IUnknown* outer))                                            \
    X(DirectDraw, DirectDrawEnumerateExA, "DirectDrawEnumerateExA", HRESULT,                                      \
      (LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags))                                                \
    X(DbgHelp, MiniDumpWriteDump, "MiniDumpWriteDump", BOOL,                                                      \
      (HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,                                          \
       PMINIDUMP_EXCEPTION_INFORMATION exception, PMINIDUMP_USER_STREAM_INFORMATION userStreams,                  \
       PMINIDUMP_CALLBACK_INFORMATION callback))                                                                  \
    X(DbgHelp, SymSetOptions, "SymSetOptions", DWORD, (DWORD options))                                            \
    X(DbgHelp, SymInitialize, "SymInitialize", BOOL, (HANDLE process, PCSTR searchPath, BOOL invadeProcess))      \
    /* the composition switch, exported by ordinal only on some systems */                                       \
    X(DwmApi, CompositionSwitch, MAKEINTRESOURCEA(102), HRESULT, (UINT on))                                       \
    X(Mpr, PwdChangePasswordA, "PwdChangePasswordA", DWORD,                                                       \
      (LPCSTR registryKey, HWND owner, DWORD reserved1, LPVOID reserved2))

// The music library's functions, held by Bass::CLibrary for as long as it
// holds the library. Its streams are plain 32-bit handles (0 for none) and
// its byte counts 64-bit.
namespace Bass
{
using Handle = DWORD;
using Bytes = std::uint64_t;
}

// X(member, export, result, parameters, need): a Required function missing
// makes the library unusable.
#define GALLOWMERE_BASS_FUNCTIONS(X)                                                                                 \
    X(Init, "BASS_Init", BOOL, (int device, DWORD frequency, DWORD flags, HWND window, const GUID* classId),       \
      Required)                                                                                                   \
    X(Free, "BASS_Free", BOOL, (), Required)                                                                      \
    X(GetVersion, "BASS_GetVersion", DWORD, (), Required)                                                         \
    X(ErrorGetCode, "BASS_ErrorGetCode", int, (), Optional)                                                       \
    X(PluginLoad, "BASS_PluginLoad", DWORD, (const char* file, DWORD flags), Optional)                            \
    X(StreamCreateFile, "BASS_StreamCreateFile", Bass::Handle,                                                    \
      (BOOL memory, const void* file, Bass::Bytes offset, Bass::Bytes length, DWORD flags), Required)             \
    X(StreamFree, "BASS_StreamFree", BOOL, (Bass::Handle stream), Required)                                       \
    X(ChannelFlags, "BASS_ChannelFlags", DWORD, (Bass::Handle channel, DWORD flags, DWORD mask), Required)        \
    X(ChannelPlay, "BASS_ChannelPlay", BOOL, (Bass::Handle channel, BOOL restart), Required)                       \
    X(ChannelStop, "BASS_ChannelStop", BOOL, (Bass::Handle channel), Required)                                    \
    X(ChannelIsActive, "BASS_ChannelIsActive", DWORD, (Bass::Handle channel), Required)                           \
    X(ChannelGetPosition, "BASS_ChannelGetPosition", Bass::Bytes, (Bass::Handle channel, DWORD mode), Required)   \
    X(ChannelGetLength, "BASS_ChannelGetLength", Bass::Bytes, (Bass::Handle channel, DWORD mode), Required)       \
    X(ChannelBytes2Seconds, "BASS_ChannelBytes2Seconds", float, (Bass::Handle channel, Bass::Bytes bytes),        \
      Required)                                                                                                   \
    X(SetConfig, "BASS_SetConfig", BOOL, (DWORD option, DWORD value), Required)                                   \
    X(GetConfig, "BASS_GetConfig", DWORD, (DWORD option), Required)
