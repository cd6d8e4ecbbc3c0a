/*
 * Answers each clock query from one of two sources, chosen anew at every call by IsFixedStepTime:
 * the system's clock, or the global timer's seconds turned into the form asked for. Calendar
 * readings shift the base date, while tick and counter readings use the bare millisecond count. No
 * state is kept here, so a change of mode shows at the next call.
 */
#include "Utils/Clock.h"

#include "Utils/Timer.h"

#include <mmsystem.h>

#include <ctime>

namespace
{
// FILETIME counts in units of 100 ns.
constexpr double kFileTimeUnitsPerSecond = 10000000.0;
// Has to match FixedStepMilliseconds, which supplies the counter: 2.5 s reads as 2500, and 2500 /
// 1000 gives 2.5 s back.
constexpr std::int64_t kFixedStepFrequency = 1000;

SYSTEMTIME FixedStepBaseDate()
{
    SYSTEMTIME base = {};
    base.wYear = 2022;
    base.wMonth = 8;
    base.wDayOfWeek = 1;
    base.wDay = 1;
    base.wHour = 1;
    base.wMinute = 35;
    base.wSecond = 25;
    return base;
}

double FixedStepSeconds()
{
    return GetGlobalTimer()->GetTime();
}

// Milliseconds of fixed-step time; widened so long runs cannot overflow.
std::int64_t FixedStepMilliseconds(double seconds)
{
    return static_cast<std::int64_t>(seconds * 1000.0);
}
} // namespace

SYSTEMTIME FixedStepLocalTime(double seconds)
{
    const SYSTEMTIME base = FixedStepBaseDate();
    FILETIME baseFileTime = {};
    SystemTimeToFileTime(&base, &baseFileTime);
    ULARGE_INTEGER units;
    units.LowPart = baseFileTime.dwLowDateTime;
    units.HighPart = baseFileTime.dwHighDateTime;

    // At this size (about 1.3e17) a double steps by 16 units, or 1.6 microseconds, well below the
    // millisecond a SYSTEMTIME holds. The negated test below also sends a NaN to zero.
    double shifted = static_cast<double>(units.QuadPart) + seconds * kFileTimeUnitsPerSecond;
    // A time far before the base date clamps to the start of the FILETIME range.
    if (!(shifted > 0.0))
        shifted = 0.0;
    units.QuadPart = static_cast<std::uint64_t>(shifted);

    FILETIME fileTime;
    fileTime.dwLowDateTime = units.LowPart;
    fileTime.dwHighDateTime = units.HighPart;
    // Starts as the base date, which stays the answer if the conversion refuses a time past its
    // range.
    SYSTEMTIME result = base;
    FileTimeToSystemTime(&fileTime, &result);
    return result;
}

std::int64_t FixedStepClockTime(double seconds)
{
    const SYSTEMTIME base = FixedStepBaseDate();
    std::tm date = {};
    date.tm_year = base.wYear - 1900;
    date.tm_mon = base.wMonth - 1;
    date.tm_mday = base.wDay;
    date.tm_hour = base.wHour;
    date.tm_min = base.wMinute;
    date.tm_sec = base.wSecond;
    // Standard time is stated outright, so mktime does not choose by the zone's summer time rules.
    date.tm_isdst = 0;
    const std::int64_t start = static_cast<std::int64_t>(std::mktime(&date));
    const std::int64_t milliseconds = FixedStepMilliseconds(seconds);
    // Adds in 100 ns units before dividing, so part seconds round down even before the base: -500
    // ms gives start - 1, where dividing the milliseconds alone would give start.
    return (start * 10000000 + milliseconds * 10000) / 10000000;
}

void ClockGetLocalTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    if (IsFixedStepTime())
        *time = FixedStepLocalTime(FixedStepSeconds());
    else
        GetLocalTime(time);
}

void ClockGetSystemTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    // No zone offset is applied in fixed-step mode: system and local time read the same.
    if (IsFixedStepTime())
        *time = FixedStepLocalTime(FixedStepSeconds());
    else
        GetSystemTime(time);
}

std::int64_t ClockTime()
{
    if (IsFixedStepTime())
        return FixedStepClockTime(FixedStepSeconds());
    return static_cast<std::int64_t>(std::time(nullptr));
}

DWORD ClockTimeGetTime()
{
    // The cast wraps at 2^32 ms, about 49.7 days, as timeGetTime itself does.
    if (IsFixedStepTime())
        return static_cast<DWORD>(FixedStepMilliseconds(FixedStepSeconds()));
    return timeGetTime();
}

void ClockGetSystemTimeAsFileTime(FILETIME* time)
{
    if (!time)
        return;
    if (!IsFixedStepTime())
    {
        GetSystemTimeAsFileTime(time);
        return;
    }
    // Goes through SYSTEMTIME, so the fixed-step file time moves in whole milliseconds and agrees
    // with ClockGetLocalTime.
    SYSTEMTIME local;
    ClockGetLocalTime(&local);
    SystemTimeToFileTime(&local, time);
}

BOOL ClockQueryPerformanceCounter(LARGE_INTEGER* counter)
{
    if (!IsFixedStepTime())
        return QueryPerformanceCounter(counter);
    if (!counter)
        return FALSE;
    counter->QuadPart = FixedStepMilliseconds(FixedStepSeconds());
    return TRUE;
}

BOOL ClockQueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!IsFixedStepTime())
        return QueryPerformanceFrequency(frequency);
    if (!frequency)
        return FALSE;
    frequency->QuadPart = kFixedStepFrequency;
    return TRUE;
}
