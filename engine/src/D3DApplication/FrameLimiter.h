#pragma once

#include <cstdint>
#include <memory>

#include "Utils/Timer.h"

// Paces presents to a frame-rate cap. A frame is due once 1 / cap seconds have
// passed on the limiter's clock; the clock then restarts with the overshoot
// beyond a whole interval as its offset, so the next frame comes due that much
// earlier and the average rate stays at the cap.
class CFrameLimiter
{
public:
    // Over the multimedia clock (fixed-step time in fixed-step time mode).
    CFrameLimiter();
    // Over a caller's millisecond counter.
    explicit CFrameLimiter(CMultimediaTimer::ReadMilliseconds read, std::uint32_t period = 1);

    // The clock starts at the first question.
    bool IsFrameDue(float frameRateCap);
    // Whole milliseconds, at least 1, until the next frame is due as of the
    // last question: a wait of that long ends with the frame due. 1 before
    // the first question.
    std::uint32_t MillisecondsUntilDue() const;

private:
    CMultimediaTimer::ReadMilliseconds m_read = nullptr;
    std::uint32_t m_period = 1;
    std::unique_ptr<CMultimediaTimer> m_timer;
    double m_secondsUntilDue = 0.0;
};
