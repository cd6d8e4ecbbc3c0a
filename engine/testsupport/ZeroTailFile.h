#pragma once

// A file that is some bytes followed by a long run of zeros: what a track
// whose open scans the whole file looks like. Header-only, over the system
// calls and WriteFileBytes.
#include <windows.h>

#include <string>

#include "TestPaths.h"

namespace TestSupport
{
// The start of `bytes` followed by zeros up to `size` bytes, the path UTF-8.
// Where the file system allows it the file is sparse: a tail of gigabytes
// costs no disk space. False when it cannot be written.
inline bool WriteFileWithZeroTail(const std::string& path, const std::string& bytes, LONGLONG size)
{
    if (!WriteFileBytes(path, bytes))
        return false;
    HANDLE file = CreateFileW(Utf8Path(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end{};
    end.QuadPart = size;
    const bool written = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return written;
}
}  // namespace TestSupport
