#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport
{
// A program a test starts and watches; one still running when the object
// goes is ended (exit code 99).
class CChildProcess
{
public:
    // What happens between a failed start and the next try (given the number
    // of the try that failed): by default a wait of a second.
    using RetryPause = std::function<void(int failedAttempt)>;

    // Starts the command line (no inherited handles) in the folder, or in
    // this process's current folder when none is given; a start that fails
    // is tried again after the pause before Started says false.
    explicit CChildProcess(std::string commandLine, const std::string& folder = std::string(),
                           const RetryPause& pause = RetryPause());
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_process.hProcess != nullptr; }
    bool Running() const;
    // The exit code, or STILL_ACTIVE when it did not end within the time.
    DWORD Exit(DWORD timeoutMs) const;
    DWORD Id() const { return m_process.dwProcessId; }
    HANDLE Handle() const { return m_process.hProcess; }
    // The first top-level window of the process with that class, or null.
    HWND FindWindow(const char* className) const;

private:
    PROCESS_INFORMATION m_process{};
};

// A process of the system as a snapshot of them all shows it.
struct RunningProcess
{
    DWORD id = 0;
    DWORD parent = 0;
    std::string exe;  // the file's name, without its folder
};

// Every process running now; none when the system gives no snapshot.
std::optional<std::vector<RunningProcess>> RunningProcesses();

// The value of an environment variable of this process; empty when unset.
std::string EnvironmentVariable(const char* name);

// Sets an environment variable for the programs a test starts, and puts the
// old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// How long a step of another program (starting, drawing, answering, ending)
// may take before a test gives up on it. Tests wait on what the program
// produces, so the bound only matters when something hangs; it is generous
// because CI shares the machine with other builds and test runs.
constexpr DWORD kProgramStepMs = 180000;

// Polls the condition until it holds; false when the time ran out first.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kProgramStepMs);
}  // namespace TestSupport
