#include "Report/CrashCapture.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Report/CrashSystem.h"
#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/Log.h"
#include "Utils/TextEncoding.h"

CrashHookFunction CrashHook = nullptr;
CrashHookFunction PreSendHook = nullptr;

namespace
{
using DynamicCalls::MiniDumpWriteDumpFunction;
constexpr const char* kDumpName = "minidump.dmp";
constexpr std::size_t kPathSize = MAX_PATH + 32;

std::atomic<MiniDumpWriteDumpFunction> g_writeDump{nullptr};

// Only the system's own copy: a DbgHelp beside the program or in the current
// folder could have been planted there.
//
// The process is made known to DbgHelp's symbol handler here, without its
// modules: a writer that meets an unknown process first loads the symbols of
// every module and (under Wine) copies the unwind data of every function into
// the dump, which took minutes for the renderer on a busy machine while the
// crash waited. Known this way, the dump holds the threads with their stacks,
// the exception and the module list, and is written in a few seconds.
MiniDumpWriteDumpFunction LoadWriteDump()
{
    if (MiniDumpWriteDumpFunction known = g_writeDump.load())
        return known;
    // The library is kept for the rest of the process.
    const auto write = DynamicCalls::MiniDumpWriteDump();
    const auto setOptions = DynamicCalls::SymSetOptions();
    const auto initialize = DynamicCalls::SymInitialize();
    if (write && setOptions && initialize)
    {
        setOptions(SYMOPT_DEFERRED_LOADS);
        initialize(GetCurrentProcess(), nullptr, FALSE);
    }
    g_writeDump.store(write);
    return write;
}

bool TemporaryDumpPath(char* path, std::size_t size)
{
    char folder[kPathSize];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    const bool known = length != 0 && length < MAX_PATH;
    return BuildMiniDumpPath(known ? folder : nullptr, path, size);
}

// One crash is handled per process. DbgHelp is single-threaded, and the hook
// ends the process: a second thread that crashes meanwhile waits for that
// end instead of writing into the same dump and starting a second report.
//
// A stack overflow leaves its thread too little stack to write a dump, and
// under Wine too little for the system to reach the filter at all: a
// first-chance handler hands such a crash to a thread made at start-up.
enum CrashPhase : int
{
    kNoCrash,
    kDumping,
    kHooking
};

struct CrashState
{
    std::atomic<DWORD> owner{0};
    std::atomic<int> phase{kNoCrash};
    // Made at start-up (PrepareMiniDump).
    char dumpPath[kPathSize] = {};
    bool dumpPathKnown = false;
    HANDLE wake = nullptr;
    HANDLE done = nullptr;
    DWORD crashThreadId = 0;
    // Set once a crash is claimed; the watchdog's limit runs from then.
    HANDLE claimed = nullptr;
    bool watchdogStarted = false;
    std::atomic<DWORD> handlingLimitMs{kCrashHandlingLimitMs};
    // The notes go to the file this log writes at the moment of the crash,
    // unless a file of their own was set (SetCrashNoteFile).
    std::atomic<CLogFile*> noteLog{nullptr};
    std::atomic<bool> ownNoteFile{false};
    // Opened for appending before any crash; taken by the one who uses it.
    std::atomic<HANDLE> noteFile{nullptr};
    // What the crashed thread hands over.
    EXCEPTION_POINTERS* exception = nullptr;
    DWORD faultingThreadId = 0;
    bool hookOnly = false;
};
CrashState g_crash;

bool ClaimCrash(DWORD thread)
{
    DWORD none = 0;
    if (!g_crash.owner.compare_exchange_strong(none, thread))
        return false;
    if (g_crash.claimed)
        SetEvent(g_crash.claimed);
    return true;
}

bool IsHandlingThread(DWORD thread)
{
    return g_crash.owner.load() != 0 && (thread == g_crash.owner.load() || thread == g_crash.crashThreadId);
}

[[noreturn]] void WaitForTheProcessToEnd()
{
    CrashSystem().WaitForProcessEnd();
    for (;;)
        Sleep(INFINITE);
}

[[noreturn]] void EndProcess(UINT code)
{
    CrashSystem().TerminateThisProcess(code);
    WaitForTheProcessToEnd();
}

// The notes are put together on the stack, digit by digit: the heap and
// the C runtime's formatting may be what a stuck handling waits for.
char* AppendText(char* at, const char* end, const char* text)
{
    while (*text && at < end)
        *at++ = *text++;
    return at;
}

char* AppendNumber(char* at, const char* end, unsigned long value, unsigned base, int digits)
{
    char reversed[32];
    int count = 0;
    do
    {
        reversed[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && count < 32);
    for (; count < digits && at < end; --digits)
        *at++ = '0';
    while (count > 0 && at < end)
        *at++ = reversed[--count];
    return at;
}

// "HH:MM:SS:mmmm - ", as the log stamps its lines.
char* AppendStamp(char* at, const char* end)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    at = AppendNumber(at, end, now.wHour, 10, 2);
    at = AppendText(at, end, ":");
    at = AppendNumber(at, end, now.wMinute, 10, 2);
    at = AppendText(at, end, ":");
    at = AppendNumber(at, end, now.wSecond, 10, 2);
    at = AppendText(at, end, ":");
    at = AppendNumber(at, end, now.wMilliseconds, 10, 4);
    return AppendText(at, end, " - ");
}

void WriteOwnNote(const char* line, DWORD length)
{
    // Taken while it is written: a run that hands its log over meanwhile
    // closes only a file nobody writes to.
    HANDLE file = g_crash.noteFile.exchange(nullptr);
    if (!file)
        return;
    DWORD written = 0;
    WriteFile(file, line, length, &written, nullptr);
    HANDLE none = nullptr;
    if (!g_crash.noteFile.compare_exchange_strong(none, file))
        CloseHandle(file);
}

// One stamped line at the end of the note file; `text` appends the words.
template <typename Text>
void WriteNote(Text text)
{
    char line[160];
    const char* const end = line + sizeof line - 2;
    char* at = text(AppendStamp(line, end), end);
    *at++ = '\r';
    *at++ = '\n';
    const DWORD length = static_cast<DWORD>(at - line);
    if (g_crash.ownNoteFile.load())
        WriteOwnNote(line, length);
    else if (CLogFile* log = g_crash.noteLog.load())
        log->AppendToFileWithoutLock(line, length);
}

void NoteCrash(const EXCEPTION_POINTERS* exception)
{
    WriteNote([exception](char* at, const char* end) {
        at = AppendText(at, end, "Crashed with exception 0x");
        at = AppendNumber(at, end, exception->ExceptionRecord->ExceptionCode, 16, 8);
        return AppendText(at, end, ": the process ends");
    });
}

void NoteHandlingOutOfTime()
{
    WriteNote([](char* at, const char* end) {
        at = AppendText(at, end, "The crash handling did not end within ");
        at = AppendNumber(at, end, g_crash.handlingLimitMs.load() / 1000, 10, 1);
        return AppendText(at, end, " s: exiting with code 1");
    });
}

bool WriteDumpFile(EXCEPTION_POINTERS* exception, DWORD threadId)
{
    const MiniDumpWriteDumpFunction write = LoadWriteDump();
    char fallback[kPathSize];
    const char* path = g_crash.dumpPathKnown ? g_crash.dumpPath : fallback;
    if (!write || (!g_crash.dumpPathKnown && !TemporaryDumpPath(fallback, sizeof fallback)))
        return false;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    MINIDUMP_EXCEPTION_INFORMATION information{};
    information.ThreadId = threadId;
    information.ExceptionPointers = exception;
    information.ClientPointers = FALSE;
    const bool written = write(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &information,
                               nullptr, nullptr) != FALSE;
    CloseHandle(file);
    return written;
}

void CallCrashHook()
{
    g_crash.phase.store(kHooking);
    if (CrashHook)
        CrashHook();
}

LONG DumpAndCallHook(EXCEPTION_POINTERS* exception, DWORD threadId)
{
    g_crash.phase.store(kDumping);
    NoteCrash(exception);
    const LONG result = WriteDumpFile(exception, threadId) ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
    CallCrashHook();
    return result;
}

// A fault inside the handling itself (in DbgHelp on a damaged heap, or in
// the hook): the dump is given up, the hook still gets its one chance, and
// the process ends as the crash path always does.
[[noreturn]] void FinishAfterNestedFault()
{
    if (g_crash.phase.exchange(kHooking) != kHooking && CrashHook)
        CrashHook();
    EndProcess(1);
}

// Waits for a crash to be claimed (the event it is handed), then for the
// limit; a process still there by then is stuck in its handling and ends
// here. A wait that fails ends the watch, never the process.
DWORD WINAPI CrashWatchdog(void* claimed)
{
    if (WaitForSingleObject(claimed, INFINITE) != WAIT_OBJECT_0)
        return 0;
    Sleep(g_crash.handlingLimitMs.load());
    NoteHandlingOutOfTime();
    EndProcess(1);
}

// Woken (the event it is handed) by an overflowed thread, which has handed
// over its crash first. A wait that fails handles no crash.
DWORD WINAPI CrashThread(void* wake)
{
    if (WaitForSingleObject(wake, INFINITE) != WAIT_OBJECT_0)
        return 0;
    if (g_crash.hookOnly)
        CallCrashHook();
    else
        DumpAndCallHook(g_crash.exception, g_crash.faultingThreadId);
    SetEvent(g_crash.done);
    return 0;
}

// Runs on the overflowed thread, which has about two kilobytes of stack left
// under Wine: it only signals and waits.
LONG CALLBACK CatchStackOverflow(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
        return EXCEPTION_CONTINUE_SEARCH;
    const DWORD self = GetCurrentThreadId();
    if (self == g_crash.crashThreadId)
        EndProcess(1);
    // An overflow while this thread wrote its own crash's dump: the hook
    // still runs, on the crash thread.
    const bool nested = g_crash.owner.load() == self;
    if (!nested && !ClaimCrash(self))
        WaitForTheProcessToEnd();
    if (nested && g_crash.phase.load() == kHooking)
        EndProcess(1);
    g_crash.exception = exception;
    g_crash.faultingThreadId = self;
    g_crash.hookOnly = nested;
    // For as long as the crash thread takes: a handling stuck past its limit
    // is ended by the watchdog, which has the stack to say so.
    SignalObjectAndWait(g_crash.wake, g_crash.done, INFINITE, FALSE);
    // The hook returned (there may be none): the process ends as the system
    // ends one whose crash nothing handled.
    EndProcess(exception->ExceptionRecord->ExceptionCode);
}

// Each thread is handed what it waits on, made before it starts: a thread
// may run before its maker goes on.
bool StartWatchdog()
{
    if (g_crash.watchdogStarted)
        return true;
    if (!g_crash.claimed)
        g_crash.claimed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_crash.claimed)
        return false;
    HANDLE thread = CrashSystem().StartThread(&CrashWatchdog, g_crash.claimed, nullptr);
    if (!thread)
        return false;
    CloseHandle(thread);
    g_crash.watchdogStarted = true;
    return true;
}

bool StartCrashThread()
{
    if (g_crash.crashThreadId != 0)
        return true;
    if (!g_crash.wake)
        g_crash.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!g_crash.done)
        g_crash.done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!g_crash.wake || !g_crash.done)
        return false;
    DWORD id = 0;
    HANDLE thread = CrashSystem().StartThread(&CrashThread, g_crash.wake, &id);
    if (!thread)
        return false;
    CloseHandle(thread);
    g_crash.crashThreadId = id;
    return AddVectoredExceptionHandler(1, &CatchStackOverflow) != nullptr;
}
}

bool BuildMiniDumpPath(const char* temporaryFolder, char* buffer, std::size_t size)
{
    const char* folder = temporaryFolder ? temporaryFolder : ".\\";
    const std::size_t folderLength = std::strlen(folder);
    const std::size_t nameLength = std::strlen(kDumpName);
    if (folderLength + nameLength + 1 > size)
        return false;
    std::memcpy(buffer, folder, folderLength);
    std::memcpy(buffer + folderLength, kDumpName, nameLength + 1);
    return true;
}

std::string MiniDumpPath()
{
    char path[kPathSize];
    // The same file the crash writes through the ANSI call, named in UTF-8
    // as the report's other paths are.
    return TemporaryDumpPath(path, sizeof path) ? WideToUtf8(MultiByteToWide(path, CP_ACP)) : std::string();
}

bool PrepareMiniDump(DWORD handlingLimitMs)
{
    // The seam is made now, so that a crash does not make it.
    CrashSystem();
    if (!g_crash.dumpPathKnown)
        g_crash.dumpPathKnown = TemporaryDumpPath(g_crash.dumpPath, sizeof g_crash.dumpPath);
    g_crash.handlingLimitMs.store(handlingLimitMs);
    g_crash.noteLog.store(&GetMainLog());
    StartWatchdog();
    StartCrashThread();
    return LoadWriteDump() != nullptr;
}

void SetCrashNoteFile(const std::string& path)
{
    HANDLE file = nullptr;
    if (!path.empty())
    {
        // Other writers of the file (the log itself) keep writing beside it.
        file = CreateFileW(Utf8ToWide(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            file = nullptr;
    }
    if (HANDLE old = g_crash.noteFile.exchange(file))
        CloseHandle(old);
    g_crash.ownNoteFile.store(true);
}

LONG WINAPI WriteMiniDump(EXCEPTION_POINTERS* exception)
{
    const DWORD self = GetCurrentThreadId();
    if (IsHandlingThread(self))
        FinishAfterNestedFault();
    if (!ClaimCrash(self))
        WaitForTheProcessToEnd();
    return DumpAndCallHook(exception, self);
}

LONG LogException(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    const CONTEXT* context = exception->ContextRecord;
    CLog& log = GetMainLog();
    LogPrintf(log, "Exception Address: <0x%llx>\n",
              static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(record->ExceptionAddress)));
    LogPrintf(log, "Exception Code: %lx\n", static_cast<unsigned long>(record->ExceptionCode));
    LogPrintf(log, "Stack:\n");

#if defined(_M_X64) || defined(__x86_64__)
    const ULONG_PTR stackPointer = context->Rsp;
#else
    const ULONG_PTR stackPointer = context->Esp;
#endif
    // The words above the stack pointer up to the end of the memory region
    // that holds it (the stack's base): reading past it would fault again
    // inside the handler.
    MEMORY_BASIC_INFORMATION region{};
    const bool readable = VirtualQuery(reinterpret_cast<const void*>(stackPointer), &region, sizeof region) != 0 &&
                          region.State == MEM_COMMIT &&
                          (region.Protect & (PAGE_READWRITE | PAGE_READONLY | PAGE_EXECUTE_READWRITE)) != 0 &&
                          (region.Protect & PAGE_GUARD) == 0;
    const ULONG_PTR base = reinterpret_cast<ULONG_PTR>(region.BaseAddress) + region.RegionSize;
    const bool onStack = readable;
    const auto* word = reinterpret_cast<const DWORD*>(stackPointer);
    for (int line = 0; line < 40 && onStack; ++line)
    {
        char text[16 * 10 + 2] = {};
        std::size_t used = 0;
        for (int i = 0; i < 10; ++i, ++word)
        {
            if (reinterpret_cast<ULONG_PTR>(word + 1) > base)
                break;
            used += static_cast<std::size_t>(
                std::snprintf(text + used, sizeof text - used, "0x%08lx ", static_cast<unsigned long>(*word)));
        }
        if (used == 0)
            break;
        LogPrintf(log, "%s\n", text);
    }
    LogPrintf(log, "\n");
    LogPrintf(log, "Registers: \n");
#if defined(_M_X64) || defined(__x86_64__)
    LogPrintf(log, "RAX: 0x%llx\tRBX: 0x%llx\tRCX: 0x%llx\tRDX: 0x%llx\n", context->Rax, context->Rbx, context->Rcx,
              context->Rdx);
    LogPrintf(log, "RDI: 0x%llx\tRSI: 0x%llx\tRBP: 0x%llx\tRIP: 0x%llx\tRSP: 0x%llx\n", context->Rdi, context->Rsi,
              context->Rbp, context->Rip, context->Rsp);
#else
    LogPrintf(log, "EAX: 0x%lx\tEBX: 0x%lx\tECX: 0x%lx\tEDX: 0x%lx\n", context->Eax, context->Ebx, context->Ecx,
              context->Edx);
    LogPrintf(log, "EDI: 0x%lx\tESI: 0x%lx\tEBP: 0x%lx\tEIP: 0x%lx\tESP: 0x%lx\n", context->Edi, context->Esi,
              context->Ebp, context->Eip, context->Esp);
#endif
    LogPrintf(log, "SegCS: 0x%x\tSegDS: 0x%x\tFlags: 0x%lx\n", static_cast<unsigned>(context->SegCs),
              static_cast<unsigned>(context->SegDs),
              static_cast<unsigned long>(context->EFlags));
    if (CrashHook)
        CrashHook();
    return 1;
}
