/*
 * Turns the library list into a table indexed by Library and loads modules from it. Module looks
 * in the library's slot first; on a miss LoadFromListedPlace takes the mapped module or loads the
 * full path that LibraryPath builds. Paths are made in the caller's buffer, the folder first and
 * then the name through JoinPath. FindExport looks a function up afresh at each call; only modules
 * are remembered.
 */
#include "Utils/DynamicCalls/DynamicCalls.h"

#include <atomic>
#include <cstring>

#include "Utils/SystemFunctions.h"

namespace DynamicCalls
{
namespace
{
struct Entry
{
    const char* file;
    Origin origin;
};

// Expanded from the same list as the Library enum, so an enum value is its row's index;
// FindListedLibrary relies on this to cast an index back.
constexpr Entry kLibraries[] = {
#define GALLOWMERE_LIBRARY_ENTRY(library, file, origin) {file, Origin::origin},
    GALLOWMERE_DYNAMIC_LIBRARIES(GALLOWMERE_LIBRARY_ENTRY)
#undef GALLOWMERE_LIBRARY_ENTRY
};
constexpr std::size_t kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];

// Loaded modules, never released. Two threads that load at once both get the
// same module; the second load only raises its count.
std::atomic<HMODULE> g_modules[kLibraryCount];

const Entry& EntryOf(Library library)
{
    return kLibraries[static_cast<std::size_t>(library)];
}

// "<folder><file>" where folder ends with a backslash or is empty (false).
bool JoinPath(char* buffer, std::size_t size, std::size_t folderLength, const char* file)
{
    if (folderLength == 0)
        return false;
    const std::size_t fileLength = std::strlen(file);
    // The sum leaves out the terminator, hence >=: "C:\Windows\System32\" (20) with "ddraw.dll"
    // (9) needs a buffer of 30.
    if (folderLength + fileLength >= size)
        return false;
    std::memcpy(buffer + folderLength, file, fileLength + 1);
    return true;
}

bool SystemFolderPath(const char* file, char* buffer, std::size_t size)
{
    const UINT length = GetSystemDirectoryA(buffer, static_cast<UINT>(size));
    // Zero is a failure, and a result past the size is the room the call would have needed. The
    // extra one keeps space for the backslash added below.
    if (length == 0 || length + 1 >= size)
        return false;
    std::size_t end = length;
    if (buffer[end - 1] != '\\')
        buffer[end++] = '\\';
    return JoinPath(buffer, size, end, file);
}

bool ProgramFolderPath(const char* file, char* buffer, std::size_t size)
{
    GetExecutableDirectory(buffer, size);
    // An empty buffer counts as failure: JoinPath refuses a folder length of zero, so a bare file
    // name never reaches the loader.
    return JoinPath(buffer, size, std::strlen(buffer), file);
}

HMODULE LoadFromListedPlace(Library library)
{
    const Entry& entry = EntryOf(library);
    // GetModuleHandleA does not raise the module's count, so no FreeLibrary is owed for it.
    if (entry.origin == Origin::Resident)
        return GetModuleHandleA(entry.file);
    char path[MAX_PATH + 64];
    return LibraryPath(library, path, sizeof path) ? LoadLibraryA(path) : nullptr;
}
}  // namespace

const char* FileName(Library library)
{
    return EntryOf(library).file;
}

Origin OriginOf(Library library)
{
    return EntryOf(library).origin;
}

bool FindListedLibrary(const char* file, Library& library)
{
    // A null name skips the loop and counts as not listed.
    for (std::size_t i = 0; file && i < kLibraryCount; ++i)
    {
        if (lstrcmpiA(kLibraries[i].file, file) == 0)
        {
            library = static_cast<Library>(i);
            return true;
        }
    }
    return false;
}

bool LibraryPath(Library library, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return false;
    const Entry& entry = EntryOf(library);
    return entry.origin == Origin::Program ? ProgramFolderPath(entry.file, buffer, size)
                                           : SystemFolderPath(entry.file, buffer, size);
}

HMODULE Module(Library library)
{
    std::atomic<HMODULE>& slot = g_modules[static_cast<std::size_t>(library)];
    HMODULE module = slot.load();
    if (!module)
    {
        module = LoadFromListedPlace(library);
        // A failed load stores null, so the next call tries again instead of remembering the
        // failure.
        slot.store(module);
    }
    return module;
}

// Bypasses the slots: each successful call raises the module's count and needs its own
// FreeLibrary.
HMODULE LoadProgramLibrary(const char* file)
{
    char path[MAX_PATH + 64];
    return ProgramFolderPath(file, path, sizeof path) ? LoadLibraryA(path) : nullptr;
}

std::string ProgramLibraryPath(const char* file)
{
    // Only builds the path; whether the file exists is not checked.
    char path[MAX_PATH + 64];
    return ProgramFolderPath(file, path, sizeof path) ? std::string(path) : std::string();
}

AnyFunction FindExport(HMODULE module, const char* exported)
{
    // The name may be an ordinal packed into the pointer, as MAKEINTRESOURCEA(102) is, so it must
    // not be read or logged as text.
    return module ? reinterpret_cast<AnyFunction>(GetProcAddress(module, exported)) : nullptr;
}
}  // namespace DynamicCalls
