#pragma once

#include <optional>

// Frames per second of a run, every figure from the same frames on one
// clock: the rate of the last whole window (a little over a second) for the
// on-screen line, and at the end the run's average with its lowest and
// highest window. The average is taken over the whole windows only, so it is
// their mean weighted by length and always lies between the lowest and the
// highest. A run too short for a whole window has one figure, its own rate.
//
// A gap between two frames longer than kPauseSeconds is a pause (monitor
// off, a paused wallpaper, a lost device), not a frame rate: the window it
// interrupts is dropped and the gap counts nowhere.
class CFrameRateStatistics
{
public:
    static constexpr double kWindowSeconds = 1.0;
    static constexpr double kPauseSeconds = 5.0;

    struct Summary
    {
        double average = 0.0;
        double lowest = 0.0;
        double highest = 0.0;
    };

    // A frame drawn at that time, in seconds of a clock that never goes back.
    void CountFrame(double seconds);
    // The rate of the last whole window; 0 before one closed.
    float CurrentRate() const { return m_current; }
    // Nothing before two frames followed each other without a pause.
    std::optional<Summary> Summarise() const;

private:
    struct Span
    {
        double start = 0.0;
        double end = 0.0;
        // Frame-to-frame steps inside the span.
        unsigned long long steps = 0;

        double Seconds() const { return end - start; }
        double Rate() const { return static_cast<double>(steps) / Seconds(); }
    };

    bool m_started = false;
    // The window still open, from the frame that started it to the last one.
    Span m_open;
    // The whole windows so far, summed.
    Span m_whole;
    double m_lowest = 0.0;
    double m_highest = 0.0;
    float m_current = 0.0f;
};
