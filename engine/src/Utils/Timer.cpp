/*
 * Turns the Windows clocks into time in seconds and builds global and local timers on them. Clock
 * sources measure from a stored start reading and add an offset; local timers add the scaled
 * difference between two readings of their source, so they advance only when read. GetGlobalTimer
 * tests the shared fixed-step flag on each call, so a pointer fetched before EnableFixedStepTime
 * still leads to the real timer.
 */
#include "Utils/Timer.h"

#include "Utils/Clock.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

namespace
{
std::atomic<int> g_fixedStepTime{0};

// In fixed-step mode the clock sources read the fixed-step clock wrappers.
std::uint32_t ReadMultimediaClock(std::uint32_t period)
{
    if (IsFixedStepTime())
        return ClockTimeGetTime();
    // The resolution is raised only for the moment of the read.
    timeBeginPeriod(period);
    // The read must stay between the two period calls, and timeEndPeriod must get the same period
    // as timeBeginPeriod.
    const DWORD now = timeGetTime();
    timeEndPeriod(period);
    return now;
}

std::uint32_t MinimumTimerPeriod()
{
    TIMECAPS caps = {};
    // A failed query or a zero minimum falls back to 1 ms.
    if (timeGetDevCaps(&caps, sizeof(caps)) != MMSYSERR_NOERROR || caps.wPeriodMin == 0)
        return 1;
    return caps.wPeriodMin;
}

std::int64_t ReadPerformanceCounter()
{
    LARGE_INTEGER counter = {};
    ClockQueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

std::int64_t PerformanceFrequency()
{
    LARGE_INTEGER frequency = {};
    // The zero reaches the CQueryPerformanceTimer constructor, which then uses 0 seconds per
    // count.
    if (!ClockQueryPerformanceFrequency(&frequency))
        return 0;
    return frequency.QuadPart;
}

CTimer* CreateRealGlobalTimer()
{
    LARGE_INTEGER frequency = {};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        return new CGlobalRealTimer<CQueryPerformanceTimer>();
    return new CGlobalRealTimer<CMultimediaTimer>();
}

CTimer* CreateFixedStepGlobalTimer()
{
    return new CGlobalDebugTimer();
}
} // namespace

// ---------------------------------------------------------------- CMultimediaTimer

CMultimediaTimer::CMultimediaTimer() : CMultimediaTimer(&ReadMultimediaClock, MinimumTimerPeriod()) {}

CMultimediaTimer::CMultimediaTimer(ReadMilliseconds read, std::uint32_t period)
    : m_read(read), m_period(period), m_lastRead(read(period))
{
}

std::uint64_t CMultimediaTimer::ElapsedMilliseconds()
{
    const std::uint32_t now = m_read(m_period);
    // The 32-bit subtraction stays right across a wrap: from 4294967290 to 10 it gives 16 ms.
    m_elapsed += static_cast<std::uint32_t>(now - m_lastRead);
    m_lastRead = now;
    return m_elapsed;
}

double CMultimediaTimer::GetTime()
{
    // Speed scales only the span since the last Rebase; the offset is already in final seconds.
    return static_cast<double>(ElapsedMilliseconds()) * 0.001 * m_speed + m_offset;
}

void CMultimediaTimer::Rebase(double time)
{
    m_lastRead = m_read(m_period);
    m_elapsed = 0;
    m_offset = time;
}

void CMultimediaTimer::SetTime(float time)
{
    Rebase(time);
}

void CMultimediaTimer::SetSpeed(float speed)
{
    // Re-based at full precision, so the time runs on without a jump.
    const double now = GetTime();
    // Without the Rebase that follows, the new speed would also rescale time already passed: 2000
    // ms read as 2 s would turn into 4 s at speed 2.
    m_speed = speed;
    Rebase(now);
}

// ---------------------------------------------------------------- CQueryPerformanceTimer

CQueryPerformanceTimer::CQueryPerformanceTimer() : CQueryPerformanceTimer(PerformanceFrequency(), &ReadPerformanceCounter)
{
}

CQueryPerformanceTimer::CQueryPerformanceTimer(std::int64_t frequency, ReadCounter read)
    : m_read(read), m_start(read()),
      // Without a usable frequency the time stands still instead of turning
      // infinite.
      m_secondsPerCount(frequency > 0 ? 1.0 / static_cast<double>(frequency) : 0.0)
{
}

double CQueryPerformanceTimer::GetTime()
{
    // At 10,000,000 counts per second, a difference of 5,000,000 adds 0.5 s to the offset.
    return static_cast<double>(m_read() - m_start) * m_secondsPerCount + m_offset;
}

void CQueryPerformanceTimer::SetTime(float time)
{
    m_start = m_read();
    m_offset = time;
}

// ---------------------------------------------------------------- CLocalTimer

CLocalTimer::CLocalTimer(float speed, float startTime, CTimer* source)
    : m_speed(speed), m_time(startTime), m_lastSourceTime(source->GetTime()), m_source(source)
{
}

double CLocalTimer::GetTime()
{
    const double now = m_source->GetTime();
    m_time += (now - m_lastSourceTime) * m_speed;
    m_lastSourceTime = now;
    return m_time;
}

void CLocalTimer::SetSpeed(float speed)
{
    // Adds the span since the last read at the old speed, so the new speed counts only from here
    // on.
    GetTime();
    m_speed = speed;
}

void CLocalTimer::SetTime(float time)
{
    m_time = time;
    // Taking a new source reading keeps the span before this call from being added to the time
    // just set.
    m_lastSourceTime = m_source->GetTime();
}

double CLocalTimer::GetFrameTime()
{
    return m_source->GetFrameTime() * m_speed;
}

double CLocalTimer::GetAverageFrameTime()
{
    return m_source->GetAverageFrameTime() * m_speed;
}

// ---------------------------------------------------------------- CAdjustableLocalTimer

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer* source)
    : m_lastSourceTime(source->GetTime()), m_source(source)
{
}

double CAdjustableLocalTimer::GetTime()
{
    // The speed at the moment of reading applies to the whole span: if it went from 1 to 3 during
    // the last 2 s, this adds 6 s.
    const double now = m_source->GetTime();
    m_time += (now - m_lastSourceTime) * m_speed;
    m_lastSourceTime = now;
    return m_time;
}

void CAdjustableLocalTimer::SetTime(float time)
{
    m_time = time;
    m_lastSourceTime = m_source->GetTime();
}

double CAdjustableLocalTimer::GetFrameTime()
{
    return m_source->GetFrameTime() * m_speed;
}

// ---------------------------------------------------------------- global timer

void EnableFixedStepTime()
{
    g_fixedStepTime.store(1);
}

bool IsFixedStepTime()
{
    return g_fixedStepTime.load() == 1;
}

CTimer* GetGlobalTimer()
{
    if (IsFixedStepTime())
    {
        // Each branch has its own static, so a timer is created only when its mode is first asked
        // for, and C++ makes that initialisation happen once even with several threads.
        static CTimer* const fixedStep = CreateFixedStepGlobalTimer();
        return fixedStep;
    }
    static CTimer* const real = CreateRealGlobalTimer();
    return real;
}
