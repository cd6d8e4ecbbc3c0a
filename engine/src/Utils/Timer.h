#pragma once

#include <cstdint>

// Animation time in seconds. Setters take single precision, getters return
// double precision; the base behaviour of every operation but GetTime is a
// no-op (or 0).
class CTimer
{
public:
    virtual ~CTimer() = default;

    virtual void SetSpeed(float /*speed*/) {}
    virtual double GetSpeed() { return 0.0; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float /*time*/) {}
    virtual double GetFrameTime() { return 0.0; }
    virtual double GetAverageFrameTime() { return 0.0; }
    virtual void SetFrameTime(float /*frameTime*/) {}
    virtual void Pause() {}
    virtual void Resume() {}
};

// Clock source on the Windows multimedia timer (milliseconds).
class CMultimediaTimer : public CTimer
{
public:
    // Reads the millisecond counter; the argument is the timer period to
    // raise the resolution to for the read.
    using ReadMilliseconds = std::uint32_t (*)(std::uint32_t period);

    CMultimediaTimer();
    // For a caller-supplied counter (tests, replays).
    explicit CMultimediaTimer(ReadMilliseconds read, std::uint32_t period = 1);

    void SetSpeed(float speed) override;
    double GetTime() override;
    void SetTime(float time) override;

private:
    void Rebase(double time);
    std::uint64_t ElapsedMilliseconds();

    ReadMilliseconds m_read;
    std::uint32_t m_period;
    // The counter wraps every 2^32 ms (49.7 days): elapsed time is summed from
    // unsigned differences between reads so it never jumps back.
    std::uint32_t m_lastRead;
    std::uint64_t m_elapsed = 0;
    double m_offset = 0.0;
    float m_speed = 1.0f;
};

// Clock source on the performance counter.
class CQueryPerformanceTimer : public CTimer
{
public:
    using ReadCounter = std::int64_t (*)();

    CQueryPerformanceTimer();
    // For a caller-supplied counter (tests, replays).
    CQueryPerformanceTimer(std::int64_t frequency, ReadCounter read);

    double GetTime() override;
    void SetTime(float time) override;

private:
    ReadCounter m_read;
    std::int64_t m_start;
    double m_secondsPerCount;
    double m_offset = 0.0;
};

// The fixed-step global timer: each Update advances the time by one step.
class CGlobalDebugTimer : public CTimer
{
public:
    void SetSpeed(float step) override { m_step = step; }
    void Update() override { m_time += m_step; }
    double GetTime() override { return m_time; }
    void SetTime(float time) override { m_time = time; }
    double GetFrameTime() override { return m_step; }

private:
    double m_step = 0.01f;
    double m_time = 0.0;
};

// The real global timer: advanced once per frame from its clock source.
template <class TSource>
class CGlobalRealTimer : public CTimer
{
public:
    CGlobalRealTimer() : m_lastSourceTime(m_source.GetTime()) {}

    void SetSpeed(float speed) override { m_speed = speed; }
    double GetSpeed() override { return m_speed; }

    void Update() override
    {
        if (m_paused)
            return;
        const double now = m_source.GetTime();
        ++m_frameCount;
        m_frameTime = (now - m_lastSourceTime) * m_speed;
        m_lastSourceTime = now;
        m_time += m_frameTime;
    }

    double GetTime() override { return m_time; }

    void SetTime(float time) override
    {
        m_time = time;
        m_averageBase = time;
        m_frameTime = 0.0;
        m_lastSourceTime = m_source.GetTime();
        m_frameCount = 0;
    }

    double GetFrameTime() override { return m_frameTime; }

    double GetAverageFrameTime() override
    {
        if (m_frameCount == 0)
            return 0.0;
        return (m_time - m_averageBase) / m_frameCount;
    }

    void SetFrameTime(float frameTime) override { m_frameTime = frameTime; }

    void Pause() override
    {
        m_paused = true;
        m_frameTime = 0.0;
    }

    void Resume() override
    {
        m_paused = false;
        // The paused span never enters the time.
        m_lastSourceTime = m_source.GetTime();
    }

private:
    double m_speed = 1.0;
    double m_time = 0.0;
    TSource m_source;
    double m_lastSourceTime;
    double m_frameTime = 0.0;
    bool m_paused = false;
    std::uint32_t m_frameCount = 0;
    double m_averageBase = 0.0;
};

// A timer with its own speed following another timer; it advances when read.
class CLocalTimer : public CTimer
{
public:
    CLocalTimer(float speed, float startTime, CTimer* source);

    void SetSpeed(float speed) override;
    double GetSpeed() override { return m_speed; }
    double GetTime() override;
    void SetTime(float time) override;
    double GetFrameTime() override;
    double GetAverageFrameTime() override;

private:
    float m_speed;
    double m_time;
    double m_lastSourceTime;
    CTimer* m_source; // not owned
};

// Like CLocalTimer, but a speed change also applies to the span since the
// last read, and time can be added.
class CAdjustableLocalTimer : public CTimer
{
public:
    explicit CAdjustableLocalTimer(CTimer* source);

    void SetSpeed(float speed) override { m_speed = speed; }
    double GetSpeed() override { return m_speed; }
    double GetTime() override;
    void SetTime(float time) override;
    double GetFrameTime() override;

    void AddTime(float seconds) { m_time += seconds; }

private:
    float m_speed = 1.0f;
    double m_time = 0.0;
    double m_lastSourceTime;
    CTimer* m_source; // not owned
};

// The process-wide timer that drives animation: the fixed-step timer in
// fixed-step time mode, else the real timer over the best clock source.
// Created on first use and never destroyed.
CTimer* GetGlobalTimer();

// Fixed-step time mode makes runs repeatable: the global timer advances one
// fixed step per Update and every clock source reads it. Once on, it stays on.
void EnableFixedStepTime();
bool IsFixedStepTime();
