#include "D3DApplication/FrameLimiter.h"

#include <algorithm>
#include <cmath>

CFrameLimiter::CFrameLimiter() = default;

CFrameLimiter::CFrameLimiter(CMultimediaTimer::ReadMilliseconds read, std::uint32_t period)
    : m_read(read), m_period(period)
{
}

bool CFrameLimiter::IsFrameDue(float frameRateCap)
{
    if (!m_timer)
        m_timer = m_read ? std::make_unique<CMultimediaTimer>(m_read, m_period) : std::make_unique<CMultimediaTimer>();
    const double elapsed = m_timer->GetTime();
    const double interval = 1.0 / frameRateCap;
    if (elapsed < interval)
    {
        m_secondsUntilDue = interval - elapsed;
        return false;
    }
    const double overshoot = std::fmod(elapsed, interval);
    m_timer->SetTime(static_cast<float>(overshoot));
    m_secondsUntilDue = interval - overshoot;
    return true;
}

std::uint32_t CFrameLimiter::MillisecondsUntilDue() const
{
    // The clock counts whole milliseconds: a rest a hair above a whole number
    // is rounding noise, and waiting the next millisecond for it would only
    // make the frame late.
    constexpr double kNoise = 1e-6;
    constexpr double kLongest = 4294967294.0;  // INFINITE is one more
    const double milliseconds = std::ceil(m_secondsUntilDue * 1000.0 - kNoise);
    return static_cast<std::uint32_t>(std::clamp(milliseconds, 1.0, kLongest));
}
