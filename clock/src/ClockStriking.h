#pragma once

#include <ctime>
#include <functional>

// When the clock strikes, decided once per frame from the local time and kept
// apart from the sounds so that it can be checked on its own.
//
// On every change of the hour the chime melody sounds, then one bell stroke
// per hour of the dial (12 at noon and midnight), each sound started only once
// the one before it has ended. A change of the hour while a sequence is still
// under way (the user set the clock) starts it over for the new hour. When the
// minute turns from 29 to 30 one stroke sounds, whatever else is under way.
//
// The first step only notes the time: the hour in progress when the clock
// starts is not struck. Steps that are not taken (striking switched off) do
// not move the noted time, so a change of the hour in between is struck at
// the next step.
class CClockStriking
{
public:
    struct Actions
    {
        bool playChime = false;
        // A stroke of the hour's sequence.
        bool playStrike = false;
        // The half-hour stroke.
        bool playHalfHour = false;
    };

    // One frame at the local time `now`. `soundPlaying` answers whether the
    // chime or the strike sound still sounds; it is asked only while a
    // sequence waits for it.
    Actions Step(const std::tm& now, const std::function<bool()>& soundPlaying);

    bool IsStriking() const { return m_striking; }
    // Sounds of the current sequence started so far; 0 before the melody.
    int GetStrikeCount() const { return m_strikeCount; }
    int GetStrikesDue() const { return m_strikesDue; }

    // Strokes for an hour of the day (0 to 23): 1 to 12.
    static int StrikesForHour(int hour);

private:
    bool m_started = false;
    std::tm m_previous{};
    bool m_striking = false;
    int m_strikeCount = 0;
    int m_strikesDue = 0;
};
