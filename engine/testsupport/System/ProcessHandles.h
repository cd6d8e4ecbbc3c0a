#pragma once

#include <map>
#include <string>

namespace TestSupport
{
// The kernel handles this process holds, counted by object type ("Event",
// "Thread", "File", "Key" ...); the type of each handle comes from the object
// itself. Empty when the system does not answer. (GetProcessHandleCount gives
// 0 under Wine, and no split by type.) Each handle is one call to the system:
// a count takes milliseconds.
std::map<std::wstring, int> CountOwnHandlesByType();
// The handles of one type; -1 when the system does not answer.
int CountOwnHandles(const std::wstring& typeName);
}
