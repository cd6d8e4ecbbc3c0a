#pragma once

// What a listener heard at each return of the sound server: the song heard
// last before it went, where it was heard to, where the music went on once
// the server was back, and how long after it answered again.
#include "Outage.h"
#include "Plays.h"

#include <vector>

namespace MusicListen
{
struct Return
{
    Outage outage;
    // The song heard last before the server went, and where in it it was
    // heard to (null when no song had been heard).
    const ListEntry* before = nullptr;
    double heardTo = 0.0;
    // The first song heard after it, from where, and when in the recording
    // (null when none was heard again).
    const ListEntry* after = nullptr;
    double wentOnFrom = 0.0;
    double wentOnAt = 0.0;
    // The first sound of any kind once the server answered (a tick, say),
    // in the recording; negative when there was none.
    double firstSoundAt = -1.0;

    bool SameSong() const { return before && before == after; }
    // The song went on this much later (a skip, > 0) or earlier (heard
    // twice, < 0) than where it was heard to.
    double Jump() const { return wentOnFrom - heardTo; }
    double MusicAfterBack() const { return wentOnAt - outage.Answered(); }
    // Whether the music sounded as the recording went on: it may then have
    // come sooner, from earlier in the song, than the recording shows.
    bool MusicAtResumption() const;
    double SoundAfterBack() const { return firstSoundAt - outage.Answered(); }
};

// `samples`: the recording as read, the clock's ticks in it.
std::vector<Return> FindReturns(const std::vector<Play>& plays, const std::vector<Outage>& outages,
                                const std::vector<float>& samples);
}
