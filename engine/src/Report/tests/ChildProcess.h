#pragma once

#include <windows.h>

#include <string>
#include <thread>

namespace ReportTest
{
// The folder of the running test program, with its final backslash; the
// helper programs are built beside it.
inline std::string TestProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.rfind('\\') + 1);
}

// A program the test starts, with its standard output collected.
class CChildProcess
{
public:
    CChildProcess() = default;
    ~CChildProcess()
    {
        if (m_process)
        {
            if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_process, 99);
            CloseHandle(m_process);
        }
        if (m_reader.joinable())
            m_reader.join();
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Without capture the program's output goes nowhere, and no pipe can be
    // held open by a program it starts in turn.
    bool Start(const std::string& commandLine, const std::string& folder = std::string(), bool capture = true)
    {
        if (!capture)
            return StartWithoutCapture(commandLine, folder);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!CreatePipe(&read, &write, &inherit, 0))
            return false;
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION process{};
        std::string line = commandLine;
        const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        CloseHandle(write);
        if (!started)
        {
            CloseHandle(read);
            return false;
        }
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        m_reader = std::thread([this, read] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
                m_output.append(buffer, got);
            CloseHandle(read);
        });
        return true;
    }

    // The exit code, or -1 when the program did not end in time.
    long Wait(DWORD milliseconds)
    {
        if (!m_process || WaitForSingleObject(m_process, milliseconds) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        if (m_reader.joinable())
            m_reader.join();
        return static_cast<long>(code);
    }

    // Complete once Wait returned an exit code.
    const std::string& Output() const { return m_output; }

private:
    bool StartWithoutCapture(const std::string& commandLine, const std::string& folder)
    {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::string line = commandLine;
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup, &process))
            return false;
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        return true;
    }

    HANDLE m_process = nullptr;
    std::thread m_reader;
    std::string m_output;
};

// Sets an environment variable for the programs the test starts, and puts
// the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        char old[32768];
        const DWORD length = GetEnvironmentVariableA(name, old, sizeof old);
        m_had = length > 0 && length < sizeof old;
        if (m_had)
            m_old = old;
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableA(m_name.c_str(), m_had ? m_old.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};
}
