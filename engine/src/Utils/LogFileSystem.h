#pragma once

#include <windows.h>

#include <string>

// The operating-system calls by which the log finds the system's folders and
// opens its file, which a test must be able to answer itself: a folder that
// refuses writes (which the test machine's file system cannot make) and
// system folders of the test's own. The program uses the real calls; a test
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
};

// The calls the log uses: the ones installed, else the real ones.
CLogFileSystem& LogFileSystem();
// Installs a replacement (not owned); null puts the real calls back.
void SetLogFileSystem(CLogFileSystem* system);
