/*
 * Groups frame times into windows of just over a second and keeps their rates; Summarise reads the
 * closed windows and falls back on the open one only when none has closed.
 */
#include "D3DApplication/FrameRateStatistics.h"

#include <algorithm>

void CFrameRateStatistics::CountFrame(double seconds)
{
    // The frame after a pause only starts a window, so it adds no step.
    if (!m_started || seconds - m_open.end > kPauseSeconds)
    {
        m_started = true;
        m_open = Span{seconds, seconds, 0};
        return;
    }
    m_open.end = seconds;
    ++m_open.steps;
    // Exactly one second keeps the window open: frames every 0.25 s close it at 1.25 s, with 5
    // steps and a rate of 4.
    if (m_open.Seconds() <= kWindowSeconds)
        return;
    const double rate = m_open.Rate();
    const bool first = m_whole.steps == 0;
    m_lowest = first ? rate : std::min(m_lowest, rate);
    m_highest = first ? rate : std::max(m_highest, rate);
    // Only the sums matter: the span's ends stand for its length.
    m_whole.end += m_open.Seconds();
    m_whole.steps += m_open.steps;
    m_current = static_cast<float>(rate);
    m_open = Span{seconds, seconds, 0};
}

std::optional<CFrameRateStatistics::Summary> CFrameRateStatistics::Summarise() const
{
    if (m_whole.steps > 0)
        return Summary{m_whole.Rate(), m_lowest, m_highest};
    // A span of zero length would divide by zero in Rate.
    if (m_open.steps > 0 && m_open.Seconds() > 0.0)
        return Summary{m_open.Rate(), m_open.Rate(), m_open.Rate()};
    return std::nullopt;
}
