#pragma once

#include <map>
#include <string>

namespace TestSupport
{
// The kernel handles this process holds, counted by object type ("Event",
// "Thread", "File", "Key" ...), from the system's handle table; the type of
// each handle comes from the object itself. Empty when the system does not
// answer. (GetProcessHandleCount gives 0 under Wine, and no split by type.)
std::map<std::wstring, int> CountOwnHandlesByType();
// The handles of one type; -1 when the system does not answer.
int CountOwnHandles(const std::wstring& typeName);
}
