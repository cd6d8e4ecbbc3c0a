#pragma once

#include <windows.h>

#include <dbghelp.h>

#include <cstddef>
#include <string>

// The system functions the crash report and the usage statistics load at run
// time, declared in one place. Every library comes from the system folder,
// never from the program's folder or the current one, where a planted copy
// could stand.

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                                                PMINIDUMP_EXCEPTION_INFORMATION exception,
                                                PMINIDUMP_USER_STREAM_INFORMATION userStreams,
                                                PMINIDUMP_CALLBACK_INFORMATION callback);
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW* version);
using RtlDllShutdownInProgressFunction = BOOLEAN(WINAPI*)();

// "<system folder>\<name>"; empty when the system folder cannot be had.
std::string SystemLibraryPath(const char* name);
// The same into a caller's buffer, without touching the heap (for the crash
// filter); false when it does not fit or the folder cannot be had.
bool SystemLibraryPath(const char* name, char* buffer, std::size_t size);

// Loads a library by its full path in the system folder, without touching
// the heap; null when that fails.
HMODULE LoadSystemLibrary(const char* name);

// A function of a module, through the generic function type so that the cast
// does not warn.
template <typename Function>
Function LookUpFunction(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

// True while the process is ending and its libraries are being unloaded: the
// network library may already be gone.
bool IsProcessShuttingDown();
