/*
 * Turns successive local times into the sounds due in that frame, carrying the noted time and the
 * stroke count from call to call.
 */
#include "ClockStriking.h"

int CClockStriking::StrikesForHour(int hour)
{
    const int dial = hour % 12;
    return dial == 0 ? 12 : dial;
}

CClockStriking::Actions CClockStriking::Step(const std::tm& now, const std::function<bool()>& soundPlaying)
{
    if (!m_started)
    {
        m_started = true;
        m_previous = now;
    }
    Actions actions;
    if (now.tm_hour != m_previous.tm_hour)
    {
        m_striking = true;
        m_strikeCount = 0;
        m_strikesDue = StrikesForHour(now.tm_hour);
    }
    if (m_striking && !soundPlaying())
    {
        if (m_strikeCount == 0)
        {
            actions.playChime = true;
            // The melody takes count 1, so at three o'clock the strokes start at counts 1, 2 and
            // 3, and count 4 ends the sequence.
            m_strikeCount = 1;
        }
        else if (m_strikeCount > m_strikesDue)
            m_striking = false;
        else
        {
            actions.playStrike = true;
            ++m_strikeCount;
        }
    }
    actions.playHalfHour = m_previous.tm_min == 29 && now.tm_min == 30;
    m_previous = now;
    return actions;
}
