#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Asks, on a thread of its own, whether the files of a list exist: a path on
// a drive or share that is not there may keep the system busy for as long as
// a network time-out, which a dialog's thread must never wait for. Only the
// paths that name nothing are reported, in batches: the window gets the
// message (no parameters) whenever a batch waits, and collects it with
// TakeMissing.
class CFileCheck
{
public:
    struct Missing
    {
        std::size_t id;
        // Why the path names nothing, as the system said.
        DWORD error;
    };

    // paths: each with a number of the caller's, given back with it.
    CFileCheck(HWND window, UINT message, std::vector<std::pair<std::size_t, std::string>> paths);
    // Asks the thread to stop after the path it is at; does not wait for it.
    ~CFileCheck();
    CFileCheck(const CFileCheck&) = delete;
    CFileCheck& operator=(const CFileCheck&) = delete;

    std::vector<Missing> TakeMissing();

    // What the thread and the object share; the thread may outlive the
    // object.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
