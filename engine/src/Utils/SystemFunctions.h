#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Processor clock measurement and small file, process, locale and account
// helpers. Only ReadStorageLines logs.

// The performance counter the busy waits read: each call fills its argument
// and says whether it worked. Tests hand in counters of their own.
struct PerformanceCounterSource
{
    std::function<bool(int64_t& frequency)> queryFrequency;
    std::function<bool(int64_t& count)> queryCounter;
};

// QueryPerformanceFrequency and QueryPerformanceCounter.
const PerformanceCounterSource& SystemPerformanceCounter();

// Spins until ms milliseconds of the counter have passed; returns at once
// when the counter has no frequency.
void BusyWaitMilliseconds(uint32_t ms);
void BusyWaitMillisecondsOn(const PerformanceCounterSource& counter, uint32_t ms);
// The same set-up and counter calls without the wait: it leaves at the first
// reading, so it measures what the waiting costs apart from the wait itself.
void BusyWaitReference(uint32_t ms);
void BusyWaitReferenceOn(const PerformanceCounterSource& counter, uint32_t ms);

// Time-stamp-counter cycles spent in routine(50).
uint64_t MeasureCycles(const std::function<void(uint32_t)>& routine);
// MHz from the cycles of a 50 ms wait and of its reference run.
int32_t CpuSpeedFromCycles(uint64_t waitCycles, uint64_t referenceCycles);
void MeasureCpuSpeed(int32_t& mhz);
int32_t GetCpuSpeed();

// A file-name component from any text (an object name of the scene pack):
// path separators, drive colons and other characters a file name cannot
// hold become '_', and a name of dots alone gets a '_' in front, so the
// result never leaves the folder it is used in.
std::string FileNameComponent(const std::string& name);

bool FileExists(const char* path);
bool IsDirectory(const char* path);
// 0 (and opened false) when the file cannot be opened; files beyond 2 GB give
// INT32_MAX.
int32_t GetFileLength(const char* path, bool* opened = nullptr);

// The executable's folder with its final backslash. Empty when the module path
// has no backslash or does not fit the buffer; a zero size leaves it alone.
void GetExecutableDirectory(char* buffer, std::size_t size);
// Cuts a path after its last backslash; without one it becomes empty.
void KeepDirectoryPart(char* path);

// A copy of the bytes of a resource of the program's own executable; false
// when the image has no resource of that id and type.
bool ReadProgramResource(int resourceId, const char* type, std::string& bytes);

// Replaces lines with the pieces of the file, split at every "\n" and "\r", so
// a "\r\n" pair gives an empty piece between them. A missing or empty file is
// logged and leaves lines as they were.
void ReadStorageLines(const char* fileName, std::vector<std::string>& lines);
// The pieces of a text as ReadStorageLines splits it: every delimiter ends a
// piece, and a last piece without delimiter is kept when it is not empty.
std::vector<std::string> SplitStorageLines(const std::string& text);

// Starts a program through the shell or CreateProcessA; 1 when started, else
// 0. Returns without waiting for the program.
int LaunchProgram(const char* path, const char* commandLine, bool useShell);

bool IsLocale24HourTime();
bool IsUserAdministrator();
