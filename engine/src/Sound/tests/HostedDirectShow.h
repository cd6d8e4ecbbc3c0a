#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShow/HostPool.h"
#include "Sound/DirectShow/HostSystem.h"
#include "Sound/DirectShowObject.h"
#include "SoundTestSupport.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"
#include "Utils/TextEncoding.h"

namespace SoundTest
{
// On the stand-in host's command line: it cannot make the thread that reads
// its input.
constexpr char kStandInNoReader[] = "/NOREADERTHREAD";
// On the stand-in host's command line: it never reads its input, as a host
// stuck in its own start.
constexpr char kStandInDeaf[] = "/DEAFHOST";
// On the stand-in's command line, followed by a file's path: it acts as a
// renderer, starts a deaf host and writes that host's process id into the
// file (helpers/DirectShowHostStandIn.cpp).
constexpr char kStandInRenderer[] = "/ACTASRENDERER";
// After kStandInRenderer's file: the renderer ends as soon as the host's
// process is made, before anything else is done with it, and its host reads
// its input.
constexpr char kStandInEndsAtHostStart[] = "/ENDSATHOSTSTART";
// In the stand-in host's environment: the folder of the files that make its
// own sound stand still (helpers/DirectShowHostStandIn.cpp).
constexpr char kStandInSoundFolder[] = "GALLOWMERE_STANDIN_SOUND";

// While it lives, DirectShow objects play their graphs in processes of their
// own, as the renderer's do, each a DirectShowHostStandIn built beside the
// tests (helpers/DirectShowHostStandIn.cpp) or the program named; after it,
// on threads of this process, and no spare host is kept.
class CHostedDirectShow
{
public:
    explicit CHostedDirectShow(const std::string& program = TestSupport::TestProgramFolder() +
                                                            "DirectShowHostStandIn.exe")
    {
        DirectShowObject::SetHostCommandLine(Utf8ToWide("\"" + program + "\" " + DirectShowHost::kHostSwitch));
    }
    ~CHostedDirectShow()
    {
        DirectShowObject::KeepSpareHost(false);
        DirectShowObject::SetHostCommandLine(std::wstring());
    }
    CHostedDirectShow(const CHostedDirectShow&) = delete;
    CHostedDirectShow& operator=(const CHostedDirectShow&) = delete;
};

// While it lives, stand-in hosts started from now on listen to their own
// sound on devices that stand still while the test says so (see
// helpers/DirectShowHostStandIn.cpp): every host's, or one host's by its
// process id; or while the sound server is away, when no host can make a
// device either, as under Wine.
class CStandInSound
{
public:
    explicit CStandInSound(std::string folder) : m_folder(std::move(folder))
    {
        SetEnvironmentVariableA(kStandInSoundFolder, m_folder.c_str());
    }
    ~CStandInSound()
    {
        SetEnvironmentVariableA(kStandInSoundFolder, nullptr);
        for (const std::string& gate : m_gates)
            DeleteFileA(gate.c_str());
    }
    CStandInSound(const CStandInSound&) = delete;
    CStandInSound& operator=(const CStandInSound&) = delete;

    // The sound of every host (`host` 0), or of that one, stands still; or
    // moves again.
    bool Stand(DWORD host = 0) { return Make(Gate(host)); }
    bool Move(DWORD host = 0) { return DeleteFileA(Gate(host).c_str()) != FALSE; }
    // The sound server goes: every host's sound stands still, and no device
    // can be made; or it comes back.
    bool Away() { return Make(m_folder + "\\away"); }
    bool Back() { return DeleteFileA((m_folder + "\\away").c_str()) != FALSE; }

private:
    std::string Gate(DWORD host) const
    {
        return m_folder + "\\mute" + (host ? std::to_string(host) : std::string());
    }
    bool Make(const std::string& gate)
    {
        m_gates.push_back(gate);
        HANDLE file = CreateFileA(gate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    }

    std::string m_folder;
    std::vector<std::string> m_gates;
};

// The stand-in hosts this process started that still run.
inline std::vector<DWORD> StandInHosts()
{
    std::vector<DWORD> hosts;
    for (const auto& process : TestSupport::RunningProcesses().value_or(std::vector<TestSupport::RunningProcess>()))
        if (process.parent == GetCurrentProcessId() && _stricmp(process.exe.c_str(), "DirectShowHostStandIn.exe") == 0)
            hosts.push_back(process.id);
    return hosts;
}

// A line in which a stand-in host's graph names its host ("Stand-in graph of
// host <process id>: <what> <file>", helpers/DirectShowHostStandIn.cpp),
// and where it stands in the log.
struct GraphLine
{
    std::size_t at = 0;
    DWORD host = 0;
    std::string what;  // "renders", "pauses", "runs"
    std::string file;  // the rest of the line: "at volume N" for a run's volume
};

// Those lines of the log after `from`, in its order: each host's own in the
// order they came, the hosts' in the order they were handed over (a spare's
// when it is taken, long after it rendered ahead).
inline std::vector<GraphLine> GraphLines(const std::string& log, std::size_t from = 0)
{
    const std::string mark = "Stand-in graph of host ";
    std::vector<GraphLine> lines;
    for (std::size_t at = log.find(mark, from); at != std::string::npos; at = log.find(mark, at + 1))
    {
        char* end = nullptr;
        const unsigned long host = std::strtoul(log.c_str() + at + mark.size(), &end, 10);
        const std::size_t said = static_cast<std::size_t>(end - log.c_str()) + 2;
        const std::size_t lineEnd = log.find('\n', said);
        if (log.compare(said - 2, 2, ": ") != 0 || lineEnd == std::string::npos)
            continue;
        const std::size_t space = std::min(log.find(' ', said), lineEnd);
        lines.push_back({at, static_cast<DWORD>(host), log.substr(said, space - said),
                         space < lineEnd ? log.substr(space + 1, lineEnd - space - 1) : std::string()});
    }
    return lines;
}

// The stand-in host whose graph the log names first after `from`; 0 when
// none does. By the graph's own line: every host says its thread's priority
// as it starts, and a spare's lines reach the log whenever it is read.
inline DWORD GraphHostIn(const std::string& log, std::size_t from = 0)
{
    const std::vector<GraphLine> lines = GraphLines(log, from);
    return lines.empty() ? 0 : lines.front().host;
}

// The stand-in host whose graph did `what` ("renders", "runs") with the
// file: the first time after `from`, or the last time (LastGraphHostThat);
// 0 for none. Named by the graph's own line: a spare renders ahead long
// before its graph is taken, and the hosts' lines reach the log in the order
// they are handed over, not the order they came.
inline DWORD GraphHostThat(const std::string& what, const std::string& log, std::size_t from,
                           const std::string& file)
{
    for (const GraphLine& line : GraphLines(log, from))
        if (line.what == what && line.file == file)
            return line.host;
    return 0;
}
inline DWORD LastGraphHostThat(const std::string& what, const std::string& log, const std::string& file)
{
    const std::vector<GraphLine> lines = GraphLines(log);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->what == what && line->file == file)
            return line->host;
    return 0;
}
inline DWORD RenderedIn(const std::string& log, std::size_t from, const std::string& file)
{
    return GraphHostThat("renders", log, from, file);
}
inline DWORD RunsIn(const std::string& log, std::size_t from, const std::string& file)
{
    return GraphHostThat("runs", log, from, file);
}

// While it lives, the DirectShow layer's system calls are recorded: the
// processes started and their flags, the priority classes and thread
// priorities set, the tails played out. Tails take no time unless held (HoldTails), until released.
// So are the commands written into hosts' pipes; those of one kind can be
// held inside their write (HoldWrites), as a write waits into the full pipe
// of a host slow to read.
class CRecordingHostSystem : public CHostSystem
{
public:
    CRecordingHostSystem()
        : m_tailGate(CreateEventA(nullptr, TRUE, TRUE, nullptr)),
          m_tailEntered(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_writeGate(CreateEventA(nullptr, TRUE, TRUE, nullptr)),
          m_writeEntered(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        SetHostSystem(this);
    }
    ~CRecordingHostSystem() override
    {
        SetHostSystem(nullptr);
        CloseHandle(m_tailGate);
        CloseHandle(m_tailEntered);
        CloseHandle(m_writeGate);
        CloseHandle(m_writeEntered);
    }
    CRecordingHostSystem(const CRecordingHostSystem&) = delete;
    CRecordingHostSystem& operator=(const CRecordingHostSystem&) = delete;

    BOOL StartProcess(std::wstring commandLine, DWORD creationFlags, STARTUPINFOW& startup,
                      PROCESS_INFORMATION& process) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_startFlags.push_back(creationFlags);
        }
        return CHostSystem::StartProcess(std::move(commandLine), creationFlags, startup, process);
    }
    BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_classes.push_back(priorityClass);
        }
        return CHostSystem::SetPriorityClass(process, priorityClass);
    }
    BOOL SetThreadPriority(HANDLE thread, int priority) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_priorities[GetThreadId(thread)] = priority;
        }
        return CHostSystem::SetThreadPriority(thread, priority);
    }
    bool WriteCommand(HANDLE pipe, const DirectShowHost::Message& command) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_writes.push_back(Write{pipe, command.kind, command.text});
        }
        if (command.kind == m_heldWrites)
        {
            SetEvent(m_writeEntered);
            if (WaitForSingleObject(m_writeGate, kWorkerWaitMs) == WAIT_TIMEOUT)
                m_writeHoldRanOut = true;
        }
        return CHostSystem::WriteCommand(pipe, command);
    }
    void PlayOutTail(DWORD milliseconds) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_tails.push_back(milliseconds);
        }
        SetEvent(m_tailEntered);
        WaitForSingleObject(m_tailGate, INFINITE);
    }

    // From now on a tail waits until ReleaseTails; TailEntered waits for a
    // graph thread to have entered one since.
    void HoldTails()
    {
        ResetEvent(m_tailEntered);
        ResetEvent(m_tailGate);
    }
    void ReleaseTails() { SetEvent(m_tailGate); }
    bool TailEntered(DWORD milliseconds) { return WaitForSingleObject(m_tailEntered, milliseconds) == WAIT_OBJECT_0; }

    // From now on a command of that kind waits inside its write until
    // ReleaseWrites, kWorkerWaitMs at most: a caller that waits on it then
    // shows as a failure (WriteHoldRanOut), not as a test that hangs.
    // WriteEntered waits for a write of it to have begun since.
    void HoldWrites(DirectShowHost::Kind kind)
    {
        ResetEvent(m_writeEntered);
        ResetEvent(m_writeGate);
        m_heldWrites = kind;
    }
    void ReleaseWrites() { SetEvent(m_writeGate); }
    bool WriteEntered(DWORD milliseconds)
    {
        return WaitForSingleObject(m_writeEntered, milliseconds) == WAIT_OBJECT_0;
    }
    bool WriteHoldRanOut() const { return m_writeHoldRanOut; }
    // The commands written, in their order: into which pipe, of which kind,
    // with which text.
    struct Write
    {
        HANDLE pipe;
        DirectShowHost::Kind kind;
        std::string text;
    };
    std::vector<Write> Writes()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_writes;
    }

    std::vector<DWORD> StartFlags()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_startFlags;
    }
    std::vector<DWORD> PriorityClasses()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_classes;
    }
    std::vector<DWORD> Tails()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_tails;
    }
    // The priority set for that thread, or none.
    bool PriorityOf(DWORD threadId, int& priority)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = m_priorities.find(threadId);
        if (found == m_priorities.end())
            return false;
        priority = found->second;
        return true;
    }

private:
    std::mutex m_mutex;
    std::vector<DWORD> m_startFlags;
    std::vector<DWORD> m_classes;
    std::map<DWORD, int> m_priorities;
    std::vector<DWORD> m_tails;
    std::vector<Write> m_writes;
    HANDLE m_tailGate;     // manual-reset, set while tails may end
    HANDLE m_tailEntered;  // manual-reset, set once a tail was entered
    HANDLE m_writeGate;     // manual-reset, set while held writes may go on
    HANDLE m_writeEntered;  // manual-reset, set once a held write began
    // The kind of command held inside its write (none at first: no command
    // has kind 0).
    std::atomic<DirectShowHost::Kind> m_heldWrites{static_cast<DirectShowHost::Kind>(0)};
    std::atomic<bool> m_writeHoldRanOut{false};
};
}  // namespace SoundTest
