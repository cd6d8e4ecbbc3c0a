// A small program the crash-report tests start: it crashes with the crash
// capture installed ("crash fault|overflow|heap|two-threads"), shows the
// report in report mode, or uses a usage-statistics sender in ways only a
// separate process can. Its settings come from the environment the test sets:
//   GALLOWMERE_REPORT_SETTINGS  scratch key (under HKEY_CURRENT_USER) of the report settings,
//                               also the settings key of the report copy's once-a-day rule
//   GALLOWMERE_PRESEND_MARKER   file written when the user chose to send
//   GALLOWMERE_REPORT_LOG       the run's log file, which a crash writes its notes into and a
//                               report attaches
//   GALLOWMERE_REPORT_MARKER    file written when the program starts in report mode
//   GALLOWMERE_REPORT_COPIES    when set, report mode only adds a line to this file and ends
//   GALLOWMERE_NO_REPORT_COPY   when set, a crash starts no report copy
//   GALLOWMERE_STUCK_HANDLING   when set, the crash hook never returns and the handling of a crash
//                               may take 2 s
//   GALLOWMERE_THREADS_RUN_FIRST when set, each thread the crash path starts runs before its maker
//                               goes on
//   GALLOWMERE_RUN_BEFORE_CRASH_MS  when set, the run goes on that long before it crashes, then
//                               logs "Ran for <n> ms"
//   GALLOWMERE_LOG_FILLS_IN     when set, the log starts in this folder, whose disk is full after
//                               the first line, and moves on to the folder of GALLOWMERE_REPORT_LOG
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Report/CrashCapture.h"
#include "Report/CrashRelaunch.h"
#include "Report/CrashReport.h"
#include "Report/CrashSystem.h"
#include "Report/GoogleAnalytics4.h"
#include "Report/ReportSettings.h"
#include "Utils/Log.h"
#include "Utils/LogFileSystem.h"
#include "Utils/TextEncoding.h"

namespace
{
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void UseTestSettings()
{
    static ReportRegistryLocation location;
    const std::string settings = Environment("GALLOWMERE_REPORT_SETTINGS");
    if (!settings.empty())
    {
        location.hive = HKEY_CURRENT_USER;
        location.subkey = settings;
        SetReportRegistryLocation(&location);
    }
}

void Touch(const std::string& path)
{
    if (!path.empty())
        if (std::FILE* file = std::fopen(path.c_str(), "wb"))
            std::fclose(file);
}

void MarkPreSend()
{
    Touch(Environment("GALLOWMERE_PRESEND_MARKER"));
}

void AddLine(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, "copy\n", 5, &written, nullptr);
    CloseHandle(file);
}

[[noreturn]] void ReportMode()
{
    const std::string copies = Environment("GALLOWMERE_REPORT_COPIES");
    if (!copies.empty())
    {
        AddLine(copies);
        ExitProcess(0);
    }
    Touch(Environment("GALLOWMERE_REPORT_MARKER"));
    PreSendHook = &MarkPreSend;
    SendCrashReport({Environment("GALLOWMERE_REPORT_LOG"), MiniDumpPath()}, "Night Owl 7");
}

[[noreturn]] void Fault()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    ExitProcess(3);
}

// Deep enough for any stack; the frames keep the calls from being folded
// into a loop.
__attribute__((noinline)) unsigned Recurse(volatile const char* caller, unsigned depth)
{
    volatile char frame[512];
    frame[0] = caller ? caller[0] : 1;
    return depth == 0 ? frame[0] : Recurse(frame, depth - 1) + frame[1];
}

// Blocks of the C runtime's heap are freed and then written over, as a
// use-after-free does: their free-list links point nowhere, and the next
// allocation of the runtime faults.
void CorruptHeap()
{
    constexpr int kBlocks = 2000;
    static void* blocks[kBlocks];
    auto size = [](int i) { return static_cast<std::size_t>(16 + (i % 64) * 16); };
    for (int i = 0; i < kBlocks; ++i)
        blocks[i] = std::malloc(size(i));
    for (int i = 0; i < kBlocks; i += 2)
        std::free(blocks[i]);
    for (int i = 0; i < kBlocks; i += 2)
        std::memset(blocks[i], 0x41, size(i));
}

DWORD WINAPI FaultWhenReleased(void* release)
{
    WaitForSingleObject(release, INFINITE);
    Fault();
}

// Two threads that crash together, with the handling held so that the race
// is always lost when the crash path lets both threads through: the first
// hook waits until the other thread is either kept away or in the hook
// itself, and a hook that started its copy ends the process only when no
// other hook is still running.
namespace TwoThreads
{
HANDLE g_otherSettled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
LONG g_hooksEntered = 0;
LONG g_hooksEnded = 0;

class CHeldCrashSystem : public CCrashSystem
{
public:
    void WaitForProcessEnd() override
    {
        SetEvent(g_otherSettled);
        CCrashSystem::WaitForProcessEnd();
    }
    void TerminateThisProcess(UINT exitCode) override
    {
        if (InterlockedIncrement(&g_hooksEnded) < g_hooksEntered)
            CCrashSystem::WaitForProcessEnd();
        CCrashSystem::TerminateThisProcess(exitCode);
    }
};
CHeldCrashSystem g_system;

void Hook()
{
    if (InterlockedIncrement(&g_hooksEntered) > 1)
        SetEvent(g_otherSettled);
    WaitForSingleObject(g_otherSettled, INFINITE);
    RelaunchPreparedReportCopy();
}

void FaultTogether()
{
    SetCrashSystem(&g_system);
    if (CrashHook)
        CrashHook = &Hook;
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[2] = {CreateThread(nullptr, 0, &FaultWhenReleased, release, 0, nullptr),
                         CreateThread(nullptr, 0, &FaultWhenReleased, release, 0, nullptr)};
    SetEvent(release);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
}
}

// A loaded machine may run a new thread at once and its maker only later:
// here each thread of the crash path runs before its maker goes on.
class CThreadsRunFirst : public CCrashSystem
{
public:
    HANDLE StartThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD* id) override
    {
        Start start{routine, parameter, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
        HANDLE thread = CCrashSystem::StartThread(&Run, &start, id);
        if (thread)
            WaitForSingleObject(start.running, INFINITE);
        CloseHandle(start.running);
        return thread;
    }

private:
    struct Start
    {
        LPTHREAD_START_ROUTINE routine;
        void* parameter;
        HANDLE running;
    };

    static DWORD WINAPI Run(void* given)
    {
        // A copy: the maker's goes once it runs on.
        const Start start = *static_cast<const Start*>(given);
        SetEvent(start.running);
        return start.routine(start.parameter);
    }
};
CThreadsRunFirst g_threadsRunFirst;

// The disk of one folder, which fills when the helper says so: from then on
// every write into the log's file there finds it full.
class CFillingDisk : public CLogFileSystem
{
public:
    void Use(const std::string& folder)
    {
        m_folder = folder;
        SetLogFileSystem(this);
    }
    void Fill() { m_full = true; }

    HANDLE CreateLogFile(const std::wstring& path, DWORD& error) override
    {
        HANDLE file = CLogFileSystem::CreateLogFile(path, error);
        // A file elsewhere (which may get the same handle) is off the disk.
        m_onDisk = WideToUtf8(path).rfind(m_folder, 0) == 0 ? file : INVALID_HANDLE_VALUE;
        return file;
    }
    DWORD AppendToLogFile(HANDLE file, const std::string& bytes) override
    {
        if (file == m_onDisk && m_full)
            return ERROR_DISK_FULL;
        return CLogFileSystem::AppendToLogFile(file, bytes);
    }

private:
    std::string m_folder;
    HANDLE m_onDisk = INVALID_HANDLE_VALUE;
    bool m_full = false;
};
CFillingDisk g_fillingDisk;

// The run's log, open when it crashes: the crash notes go there. On a disk
// that fills, it starts there and moves on once the crash capture is ready.
void OpenRunLog()
{
    const std::string log = Environment("GALLOWMERE_REPORT_LOG");
    const std::string fills = Environment("GALLOWMERE_LOG_FILLS_IN");
    if (fills.empty())
    {
        GetMainLog().Open(log);
        return;
    }
    g_fillingDisk.Use(fills);
    const std::size_t slash = log.rfind('\\');
    GetMainLog().OpenInFirstUsableFolder({fills, log.substr(0, slash + 1)}, log.substr(slash + 1));
    LogPrintf(GetMainLog(), "The run starts\n");
}

// What a hook stuck on a lock that a crashed thread holds does.
[[noreturn]] void NeverReturn()
{
    for (;;)
        Sleep(INFINITE);
}

[[noreturn]] void Crash(const std::string& how)
{
    // As the renderer installs its filter and its hook.
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    const bool stuck = !Environment("GALLOWMERE_STUCK_HANDLING").empty();
    if (!Environment("GALLOWMERE_THREADS_RUN_FIRST").empty())
        SetCrashSystem(&g_threadsRunFirst);
    OpenRunLog();
    PrepareMiniDump(stuck ? 2000 : kCrashHandlingLimitMs);
    if (!Environment("GALLOWMERE_LOG_FILLS_IN").empty())
    {
        g_fillingDisk.Fill();
        LogPrintf(GetMainLog(), "The disk is full now\n");
    }
    SetUnhandledExceptionFilter(&WriteMiniDump);
    if (stuck)
    {
        CrashHook = &NeverReturn;
    }
    else if (Environment("GALLOWMERE_NO_REPORT_COPY").empty())
    {
        PrepareReportRelaunch(HKEY_CURRENT_USER, Environment("GALLOWMERE_REPORT_SETTINGS"));
        CrashHook = &RelaunchPreparedReportCopy;
    }
    const std::string runFor = Environment("GALLOWMERE_RUN_BEFORE_CRASH_MS");
    if (!runFor.empty())
    {
        // A healthy run that lasts that long: nothing to wait for.
        Sleep(static_cast<DWORD>(std::stoul(runFor)));
        LogPrintf(GetMainLog(), "Ran for %s ms\n", runFor.c_str());
    }
    if (how == "overflow")
        Recurse(nullptr, ~0u);
    else if (how == "heap")
        CorruptHeap();
    else if (how == "two-threads")
        TwoThreads::FaultTogether();
    Fault();
}

// A sender kept until the process ends, as a program keeps its own.
std::shared_ptr<GoogleAnalytics4> g_heldSender;

void HoldSender(const std::string& address)
{
    UsageEndpoint endpoint;
    ParseEndpointAddress(address, endpoint);
    endpoint.measurementId = "G-HELD";
    UsageSenderOptions options;
    options.endpoint = endpoint;
    g_heldSender = std::make_shared<GoogleAnalytics4>(1, false, "HELD", std::move(options));
    g_heldSender->SendEvent("start");
}
}

int main(int argc, char** argv)
{
    UseTestSettings();
    if (std::strstr(GetCommandLineA(), "/SHOWEXCEPTION"))
        ReportMode();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "crash")
        Crash(argc > 2 ? argv[2] : "fault");
    if (mode == "report")
    {
        std::vector<std::string> files(argv + 2, argv + argc);
        SendCrashReport(files, "Night Owl 7");
    }
    if (mode == "load-by-name")
    {
        // What a program that trusts the search order would get.
        const auto write = reinterpret_cast<BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, int, void*, void*, void*)>(
            reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryA("DBGHELP.DLL"), "MiniDumpWriteDump")));
        if (!write)
            return 4;
        write(GetCurrentProcess(), GetCurrentProcessId(), INVALID_HANDLE_VALUE, 0, nullptr, nullptr, nullptr);
        return 0;
    }
    if (mode == "session-id" && argc > 2)
    {
        UsageSenderOptions options;
        options.endpoint = UsageEndpoint();
        GoogleAnalytics4 sender(1, false, "ID", std::move(options));
        std::FILE* out = std::fopen(argv[2], "wb");
        if (!out)
            return 4;
        std::fprintf(out, "%d\n", static_cast<int>(sender.GetSessionId()));
        std::fclose(out);
        return 0;
    }
    if (mode == "hold-and-return" && argc > 2)
    {
        HoldSender(argv[2]);
        return 0;
    }
    if (mode == "hold-and-exit" && argc > 2)
    {
        HoldSender(argv[2]);
        ExitProcess(0);
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
