#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace TestSupport
{
// A program a test starts and watches; one still running when the object
// goes is ended (exit code 99).
class CChildProcess
{
public:
    // Starts the command line (no inherited handles); see Started.
    explicit CChildProcess(std::string commandLine);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_process.hProcess != nullptr; }
    bool Running() const;
    // The exit code, or STILL_ACTIVE when it did not end within the time.
    DWORD Exit(DWORD timeoutMs) const;
    DWORD Id() const { return m_process.dwProcessId; }
    // The first top-level window of the process with that class, or null.
    HWND FindWindow(const char* className) const;

private:
    PROCESS_INFORMATION m_process{};
};

// The whole text of a file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Polls the condition until it holds; false when the time ran out first. The
// bound only matters when something hangs.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 60000);
}  // namespace TestSupport
