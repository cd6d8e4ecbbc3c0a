#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "Utils/DynamicCalls/DynamicCallList.h"

// The libraries and functions of DynamicCallList.h. A listed system library
// is loaded on first use and kept for the rest of the process. The loading
// and the function look-ups use neither the heap nor a lock of the program's
// own (the system loader's aside), so the crash filter may use them.
namespace DynamicCalls
{
enum class Library
{
#define GALLOWMERE_LIBRARY_ID(library, file, origin) library,
    GALLOWMERE_DYNAMIC_LIBRARIES(GALLOWMERE_LIBRARY_ID)
#undef GALLOWMERE_LIBRARY_ID
};

enum class Origin
{
    System,
    Resident,
    Program
};

// The listed file name ("dbghelp.dll") and where it may come from.
const char* FileName(Library library);
Origin OriginOf(Library library);
// The listed library of a file name, in any case; false for one not listed.
bool FindListedLibrary(const char* file, Library& library);

// "<folder>\<file>" of the listed place into the buffer, without touching the
// heap; false when the folder cannot be had or the path does not fit. A
// resident library has the system folder's path.
bool LibraryPath(Library library, char* buffer, std::size_t size);

// The library's module for the rest of the process: loaded by its full path
// (a resident one only taken); null when it is not there.
HMODULE Module(Library library);

// A library from the program's own folder, by its full path, owned by the
// caller (FreeLibrary); null when it is not there.
HMODULE LoadProgramLibrary(const char* file);
// "<program folder>\<file>"; empty when the folder cannot be had.
std::string ProgramLibraryPath(const char* file);

// A function of a module as the generic function type, which casts to any
// other without a warning; null for a null module or a missing export.
using AnyFunction = void (*)();
AnyFunction FindExport(HMODULE module, const char* exported);

// One accessor per listed function: the function of the listed library, or
// null when the library or the export is missing.
#define GALLOWMERE_FUNCTION_ACCESSOR(library, name, exported, result, parameters)              \
    using name##Function = result(WINAPI*) parameters;                                         \
    inline name##Function name()                                                               \
    {                                                                                          \
        return reinterpret_cast<name##Function>(FindExport(Module(Library::library), exported)); \
    }
GALLOWMERE_DYNAMIC_FUNCTIONS(GALLOWMERE_FUNCTION_ACCESSOR)
#undef GALLOWMERE_FUNCTION_ACCESSOR
}  // namespace DynamicCalls
