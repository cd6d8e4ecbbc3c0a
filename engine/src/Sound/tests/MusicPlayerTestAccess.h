#pragma once

// Work the music player has stopped waiting for, which only the tests wait
// on: opens given up on (which hold their entries back while they run) and
// back ends being let go; and the open it made ahead of a track's end.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "Sound/MusicPlayer.h"
#include "Sound/Workers/MusicJob.h"

class CMusicPlayerTestAccess
{
public:
    // Waits up to `milliseconds` for all of that work to end; true when none
    // runs any more. The next Update takes what it left.
    static bool WaitForLetGoWork(const CMusicPlayer& player, DWORD milliseconds)
    {
        std::vector<HANDLE> running;
        for (const auto& job : player.m_jobs)
            if (!job->HasEnded())
                running.push_back(job->GetHandle());
        if (running.empty())
            return true;
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(running.size(), MAXIMUM_WAIT_OBJECTS));
        return WaitForMultipleObjects(count, running.data(), TRUE, milliseconds) != WAIT_TIMEOUT &&
               count == running.size();
    }

    // Whether the open of the next entry waits for the playing track's end
    // (the follow-on).
    static bool HasFollowOn(const CMusicPlayer& player) { return player.m_followOn != nullptr; }

    // Whether the waiting play's open has ended with its track started, the
    // player not having taken it yet.
    static bool OpenStartedItsTrack(const CMusicPlayer& player)
    {
        const CMusicJob* job = player.m_waitingPlay.openJob.get();
        return job && job->HasEnded() && job->PlaysAlready();
    }

    // Whether the waiting play's open waits for the playback processes to
    // be made ready for the sound device that answered, not begun yet.
    static bool OpenWaitsForRenewal(const CMusicPlayer& player)
    {
        const CMusicJob* job = player.m_waitingPlay.openJob.get();
        return job && job->WaitsForRenewal() && !job->HasBegunOpening();
    }

    // Opens given up on whose workers have not ended.
    static std::size_t OpensGivenUpStillRunning(const CMusicPlayer& player)
    {
        return static_cast<std::size_t>(std::count_if(player.m_jobs.begin(), player.m_jobs.end(), [](const auto& job) {
            return job->OpensAnEntry() && !job->HasEnded();
        }));
    }
};

namespace SoundTest
{
inline bool WaitForLetGoWork(const CMusicPlayer& player, DWORD milliseconds)
{
    return CMusicPlayerTestAccess::WaitForLetGoWork(player, milliseconds);
}
}  // namespace SoundTest
