#include "System/ProcessHandles.h"

#include <windows.h>

#include <winternl.h>

#include <cstdint>
#include <vector>

namespace TestSupport
{
namespace
{
// The records of the system's handle table (SystemExtendedHandleInformation)
// and of an object's type (ObjectTypeInformation): only their first fields
// are read.
constexpr ULONG kExtendedHandleInformation = 64;
constexpr ULONG kObjectTypeInformation = 2;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

struct HandleEntry
{
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT typeIndex;
    ULONG attributes;
    ULONG reserved;
};

struct HandleTable
{
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

using QuerySystem = NTSTATUS(NTAPI*)(ULONG, void*, ULONG, ULONG*);
using QueryObject = NTSTATUS(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

template <class T>
T NtFunction(const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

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

std::map<std::wstring, int> CountOwnHandlesByType()
{
    std::map<std::wstring, int> counts;
    const auto querySystem = NtFunction<QuerySystem>("NtQuerySystemInformation");
    const auto queryObject = NtFunction<QueryObject>("NtQueryObject");
    if (!querySystem || !queryObject)
        return counts;
    std::vector<BYTE> buffer(1 << 20);
    NTSTATUS status;
    ULONG length = 0;
    while ((status = querySystem(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                                 &length)) == kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status < 0)
        return counts;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    for (ULONG_PTR i = 0; i < table->count; ++i)
    {
        const HandleEntry& entry = table->entries[i];
        if (entry.processId != self)
            continue;
        const std::wstring type = TypeName(queryObject, reinterpret_cast<HANDLE>(entry.handle));
        if (!type.empty())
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
