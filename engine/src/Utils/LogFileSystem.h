#pragma once

#include <windows.h>

#include <string>

// The operating-system calls by which the log finds the system's folders,
// opens its file and writes to it, which a test must be able to answer
// itself: a folder that refuses writes and a disk that is full (which the
// test machine's file system cannot make) and system folders of the test's
// own. The program uses the real calls; a test
// installs its own object (SetLogFileSystem).
//
// Folders are UTF-8 texts with their final backslash, empty when the system
// names none.
class CLogFileSystem
{
public:
    virtual ~CLogFileSystem() = default;

    // The user's local application data folder.
    virtual std::string LocalAppDataFolder();
    // The temporary folder.
    virtual std::string TempFolder();
    // Creates or empties the file for writing, shared with readers and other
    // writers; INVALID_HANDLE_VALUE and the system's error when it cannot.
    virtual HANDLE CreateLogFile(const std::wstring& path, DWORD& error);
    // Writes the bytes at the end the file has now: ERROR_SUCCESS, or the
    // system's error (a write that stops short is a full disk).
    virtual DWORD AppendToLogFile(HANDLE file, const std::string& bytes);
};

// The calls the log uses: the ones installed, else the real ones.
CLogFileSystem& LogFileSystem();
// Installs a replacement (not owned); null puts the real calls back.
void SetLogFileSystem(CLogFileSystem* system);
