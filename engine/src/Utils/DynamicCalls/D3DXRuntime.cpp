#include "Utils/DynamicCalls/D3DXRuntime.h"

#include <windows.h>

#include <delayimp.h>

#include "Utils/DynamicCalls/DynamicCalls.h"

namespace
{
// The delay-load helper asks before it loads a library: a listed one is
// answered from the list. One that is not there raises what the helper
// raises for a library it cannot find, before it would search by name.
FARPROC WINAPI PlaceDelayedLibrary(unsigned notification, PDelayLoadInfo info)
{
    DynamicCalls::Library library{};
    if (notification != dliNotePreLoadLibrary || !DynamicCalls::FindListedLibrary(info->szDll, library))
        return nullptr;
    if (HMODULE module = DynamicCalls::Module(library))
        return reinterpret_cast<FARPROC>(module);
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
    return nullptr;
}
}  // namespace

// The helper's notification hook; this definition replaces the runtime's empty
// one in every program with the delayed import (cmake/DelayedD3DX.cmake links
// it there).
PfnDliHook __pfnDliNotifyHook2 = PlaceDelayedLibrary;

bool LoadD3DXRuntime()
{
    return DynamicCalls::Module(DynamicCalls::Library::D3DX9) != nullptr;
}
