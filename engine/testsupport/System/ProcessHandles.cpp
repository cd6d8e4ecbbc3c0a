#include "System/ProcessHandles.h"

#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <mutex>

namespace TestSupport
{
namespace
{
constexpr ULONG kObjectTypeInformation = 2;
// Handle values are multiples of four, and a new handle takes the lowest free
// one, so this process's handles lie close together: past the highest seen
// so far, a run of this many free values ends the search.
constexpr ULONG_PTR kHandleStep = 4;
constexpr ULONG_PTR kFreeRunThatEnds = 256;

using QueryObject = NTSTATUS(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

QueryObject ObjectQuery()
{
    return reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
}

// Empty for a value that names no handle.
std::wstring TypeName(QueryObject query, HANDLE handle)
{
    alignas(8) BYTE buffer[1024];
    ULONG length = 0;
    if (query(handle, kObjectTypeInformation, buffer, sizeof(buffer), &length) < 0)
        return std::wstring();
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}
}

// The system's handle table (NtQuerySystemInformation) would answer in one
// call, but Wine's server walks every process's table for it and crashes on
// the empty table of a program that has just been started from outside,
// taking every program of the session with it; the test runner starts such
// programs all the time. Only this process's handles are wanted: each value
// is asked about on its own.
std::map<std::wstring, int> CountOwnHandlesByType()
{
    static std::mutex guard;
    static ULONG_PTR highestSeen = 0;
    std::map<std::wstring, int> counts;
    const QueryObject query = ObjectQuery();
    if (!query)
        return counts;
    const std::lock_guard<std::mutex> lock(guard);
    for (ULONG_PTR value = kHandleStep, lastFound = 0;
         value <= highestSeen || value - lastFound <= kFreeRunThatEnds * kHandleStep; value += kHandleStep)
    {
        const std::wstring type = TypeName(query, reinterpret_cast<HANDLE>(value));
        if (type.empty())
            continue;
        lastFound = value;
        highestSeen = std::max(highestSeen, value);
        ++counts[type];
    }
    return counts;
}

int CountOwnHandles(const std::wstring& typeName)
{
    const std::map<std::wstring, int> counts = CountOwnHandlesByType();
    if (counts.empty())
        return -1;
    const auto found = counts.find(typeName);
    return found == counts.end() ? 0 : found->second;
}
}
