#pragma once

#include <windows.h>

#include <string>

// Folder and file paths as the programs hand them around: UTF-8 texts
// (UTF-16 for the wide calls), a folder ending in a backslash so that a name
// can follow it.

// The folder with its final backslash. An empty text names no folder (not
// the root of the current drive) and stays empty.
std::string WithFinalBackslash(const std::string& folder);
std::wstring WithFinalBackslash(const std::wstring& folder);

// The absolute form of a path (UTF-8), ".." and "/" resolved; the path as
// it is when the system cannot give one.
std::string FullPathOf(const std::string& path);

// Whether the path starts at a drive ("C:\") or a share ("\\server\..."):
// any other path means a different place for every current folder and drive.
bool IsFullPath(const std::string& path);

// The first "%NAME%" in the path that names no variable of the environment,
// such as one an expansion left as it stood; empty when there is none.
std::string UnsetVariableIn(const std::string& path);

// Whether the text can name a file at all: UTF-8, and no zero, which would
// cut it short at the system call.
bool IsReadablePathName(const std::string& path);

// 0 when the path names an existing file or folder, else why not, as the
// system says (ERROR_INVALID_NAME for a text that cannot name one). Asks the
// file system, which for a share that does not answer takes a while.
DWORD LookUpPath(const std::string& path);

// Makes the folder (a UTF-8 full path) and the parents it lacks:
// ERROR_SUCCESS once it exists as a folder, else the system's error
// (ERROR_DIRECTORY when a file stands in its place).
DWORD MakeFolderWithParents(const std::string& folder);
