#include "D3DApplication/FrameLimiter.h"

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
        return false;
    m_timer->SetTime(static_cast<float>(std::fmod(elapsed, interval)));
    return true;
}
