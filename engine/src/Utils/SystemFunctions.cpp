/*
 * Windows helpers for estimating the processor clock, examining files and paths, loading resources
 * and stored text, starting programs, and asking about locale and administrator rights. The clock
 * estimate times two routines with the same set-up, one that spins for the whole interval and one
 * that normally stops after its first reading, and divides the difference in cycles by the
 * interval. The waits reach the counter through PerformanceCounterSource, so they run on whichever
 * source they are given. Most failures come back as false, 0 or an empty text.
 */
#include "Utils/SystemFunctions.h"

#include "Storage/Storage.h"
#include "Utils/Log.h"
#include "Utils/TextSplit.h"

#include <windows.h>
#include <shellapi.h>

#include <intrin.h>

#include <cstdio>
#include <cstring>

namespace
{
// MeasureCycles runs each routine for this many milliseconds; the cycle
// difference per microsecond of it is the clock in MHz.
constexpr uint32_t MeasuredMilliseconds = 50;
constexpr int64_t MeasuredMicroseconds = MeasuredMilliseconds * 1000;

bool SetUpWait(const PerformanceCounterSource& counter, uint32_t ms, int64_t& target, int64_t& start)
{
    int64_t frequency = 0;
    if (!counter.queryFrequency(frequency))
        return false;
    // Ticks per millisecond are rounded down first: 10,000,000 ticks a second give 10,000, and 50
    // ms make 500,000.
    target = (frequency / 1000) * int64_t(ms);
    // Read last, so that the set-up does not count as part of the wait.
    return counter.queryCounter(start);
}

bool QueryFrequency(int64_t& frequency)
{
    LARGE_INTEGER value = {};
    // A zero frequency counts as failure, since it would make every wait's target 0.
    if (!QueryPerformanceFrequency(&value) || value.QuadPart == 0)
        return false;
    frequency = value.QuadPart;
    return true;
}

bool QueryCounter(int64_t& count)
{
    LARGE_INTEGER value = {};
    if (!QueryPerformanceCounter(&value))
        return false;
    count = value.QuadPart;
    return true;
}
}

const PerformanceCounterSource& SystemPerformanceCounter()
{
    static const PerformanceCounterSource source{QueryFrequency, QueryCounter};
    return source;
}

void BusyWaitMillisecondsOn(const PerformanceCounterSource& counter, uint32_t ms)
{
    int64_t target = 0;
    int64_t start = 0;
    if (!SetUpWait(counter, ms, target, start))
        return;
    int64_t now = start;
    // Compares elapsed ticks, and ends early if the counter fails. For 0 ms the target is 0 and
    // the loop ends after one reading.
    while (counter.queryCounter(now) && now - start < target)
    {
    }
}

void BusyWaitReferenceOn(const PerformanceCounterSource& counter, uint32_t ms)
{
    int64_t target = 0;
    int64_t start = 0;
    if (!SetUpWait(counter, ms, target, start))
        return;
    int64_t now = start;
    // Same calls as the real wait, but tested for equality: just after start the elapsed ticks are
    // far from a target such as 500,000, so the loop ends at once. What remains is the overhead to
    // subtract.
    while (counter.queryCounter(now) && now - start == target)
    {
    }
}

void BusyWaitMilliseconds(uint32_t ms)
{
    BusyWaitMillisecondsOn(SystemPerformanceCounter(), ms);
}

void BusyWaitReference(uint32_t ms)
{
    BusyWaitReferenceOn(SystemPerformanceCounter(), ms);
}

uint64_t MeasureCycles(const std::function<void(uint32_t)>& routine)
{
    // The time-stamp counter runs on while the thread is switched out, so such pauses are counted
    // as well.
    const uint64_t start = __rdtsc();
    routine(MeasuredMilliseconds);
    return __rdtsc() - start;
}

int32_t CpuSpeedFromCycles(uint64_t waitCycles, uint64_t referenceCycles)
{
    // Made signed, so a reference that took longer gives a negative number, not a huge one. With
    // 150,002,000 and 2,000 cycles the difference is 150,000,000, and over 50,000 microseconds
    // that is 3000 MHz.
    const int64_t difference = static_cast<int64_t>(waitCycles - referenceCycles);
    return static_cast<int32_t>(difference / MeasuredMicroseconds);
}

void MeasureCpuSpeed(int32_t& mhz)
{
    mhz = GetCpuSpeed();
}

// Keeps the calling thread busy for about 50 ms on each call, as nothing is cached.
int32_t GetCpuSpeed()
{
    const uint64_t waitCycles = MeasureCycles(BusyWaitMilliseconds);
    const uint64_t referenceCycles = MeasureCycles(BusyWaitReference);
    return CpuSpeedFromCycles(waitCycles, referenceCycles);
}

std::string FileNameComponent(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe)
    {
        // The cast matters for bytes from 128 up, which are negative as signed chars and would
        // otherwise be replaced as control characters.
        if (std::strchr("\\/:*?\"<>|", c) || static_cast<unsigned char>(c) < 32)
            c = '_';
    }
    // Also true of an empty name: "" becomes "_" and ".." becomes "_..", so the result cannot name
    // the current or parent folder.
    if (safe.find_first_not_of('.') == std::string::npos)
        safe.insert(safe.begin(), '_');
    return safe;
}

bool FileExists(const char* path)
{
    // True for a directory as well; IsDirectory tells them apart.
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int32_t GetFileLength(const char* path, bool* opened)
{
    std::FILE* file = std::fopen(path, "rb");
    // The only way to tell an empty file from one that could not be opened, as both give 0.
    if (opened)
        *opened = file != nullptr;
    if (!file)
        return 0;
    const long long position = _ftelli64(file);
    _fseeki64(file, 0, SEEK_END);
    const long long length = _ftelli64(file);
    _fseeki64(file, position, SEEK_SET);
    std::fclose(file);
    if (length < 0)
        return 0;
    // A file of 3 GB is reported as INT32_MAX, where a plain cast would turn negative.
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

void KeepDirectoryPart(char* path)
{
    // "C:\Game\run.exe" becomes "C:\Game\", backslash kept so a file name can be appended. Forward
    // slashes are not looked for.
    char* lastBackslash = std::strrchr(path, '\\');
    if (lastBackslash)
        lastBackslash[1] = '\0';
    else
        path[0] = '\0';
}

void GetExecutableDirectory(char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    const DWORD capacity = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    const DWORD length = GetModuleFileNameA(nullptr, buffer, capacity);
    // A cut-off path would yield the folder of some parent instead.
    if (length == 0 || length >= capacity)
    {
        buffer[0] = '\0';
        return;
    }
    buffer[length] = '\0';
    KeepDirectoryPart(buffer);
}

bool ReadProgramResource(int resourceId, const char* type, std::string& bytes)
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId), type);
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    // The size comes from the resource, so zero bytes in the data are kept.
    bytes.assign(static_cast<const char*>(data), SizeofResource(nullptr, resource));
    return true;
}

std::vector<std::string> SplitStorageLines(const std::string& text)
{
    // Relies on SplitText giving at least one piece. One empty piece at the end is dropped, so a
    // closing line break does not add a line.
    std::vector<std::string> pieces = SplitText(text, "\n\r");
    if (pieces.back().empty())
        pieces.pop_back();
    return pieces;
}

void ReadStorageLines(const char* fileName, std::vector<std::string>& lines)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(fileName);
    const uint32_t size = file ? file->GetSize() : 0;
    // A missing file and an empty one are treated alike: logged, with lines left as it was.
    if (size == 0)
    {
        if (file)
            storage->Close(file);
        LogPrintf(GetMainLog(), "Error: Failed to open strings file name \"%s\".\n", fileName);
        return;
    }
    std::string text(size, '\0');
    file->Read(text.data(), size);
    storage->Close(file);
    lines = SplitStorageLines(text);
}

int LaunchProgram(const char* path, const char* commandLine, bool useShell)
{
    const bool hasPath = path && *path;
    const bool hasCommandLine = commandLine && *commandLine;
    if (useShell)
    {
        const HINSTANCE result =
            ShellExecuteA(nullptr, nullptr, path, hasCommandLine ? commandLine : nullptr, nullptr, SW_SHOWNORMAL);
        // The result is no real handle: ShellExecuteA reports success by a value above 32.
        return reinterpret_cast<INT_PTR>(result) > 32 ? 1 : 0;
    }

    // Nothing to start; CreateProcessA would crash on two nulls under Wine.
    if (!hasPath && !hasCommandLine)
        return 0;
    // CreateProcessA may write into the command line.
    std::vector<char> writableCommandLine;
    if (hasCommandLine)
        writableCommandLine.assign(commandLine, commandLine + std::strlen(commandLine) + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // With a null path, CreateProcessA takes the program from the start of the command line.
    if (!CreateProcessA(hasPath ? path : nullptr, hasCommandLine ? writableCommandLine.data() : nullptr, nullptr,
                        nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0;
    // Closing the handles does not end the program; it runs on and nobody waits for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

bool IsLocale24HourTime()
{
    // Room for one digit and its zero; "1" stands for the 24-hour clock.
    char format[2] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, format, sizeof(format)) == 0)
        return false;
    return format[0] == '1';
}

bool IsUserAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // The null token means the caller's own. Under UAC an administrator's program that is not
    // elevated gets FALSE.
    const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    return checked && member;
}
