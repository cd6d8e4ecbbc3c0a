#pragma once

#include <windows.h>

#include <cstdint>

// Wrappers over the system clocks. In fixed-step time mode they report the
// fixed base date 2022-08-01 01:35:25.000 (read as local time) plus the global
// timer's time, so that runs are repeatable frame for frame.
void ClockGetLocalTime(SYSTEMTIME* time);
void ClockGetSystemTime(SYSTEMTIME* time);
std::int64_t ClockTime();
DWORD ClockTimeGetTime();
void ClockGetSystemTimeAsFileTime(FILETIME* time);
BOOL ClockQueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL ClockQueryPerformanceFrequency(LARGE_INTEGER* frequency);

// The fixed-step readings for a given global-timer time in seconds.
SYSTEMTIME FixedStepLocalTime(double seconds);
std::int64_t FixedStepClockTime(double seconds);
