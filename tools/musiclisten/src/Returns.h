#pragma once

// What a listener heard at each return of the sound server: the song heard
// last before it went, where it was heard to, where the music went on once
// the server was back, how long after it answered again, and whether the
// music was as clean in the minute after as in the minute before.
#include "Outage.h"
#include "Plays.h"

#include <map>
#include <string>
#include <vector>

namespace MusicListen
{
// Holes (Plays.h) in a stretch of the recording against the time plays
// were under way in it: from a play's first sound to its last, the
// silences of outages left out.
struct HoleRate
{
    std::size_t holes = 0;
    double playSeconds = 0.0;
    // 0 where no play was under way.
    double PerMinute() const;
    HoleRate& operator+=(const HoleRate& other);
};

// The holes of a stretch of the recording, by kind of song ("ogg", "mp3"):
// the kinds whose plays were under way in it.
struct HolesIn
{
    double from = 0.0;
    double to = 0.0;
    std::map<std::string, HoleRate> byKind;
    HoleRate AllKinds() const;
};

// The holes of a return are counted this long before the server ended and
// after it answered again, but never into another outage, nor past the
// recording's ends.
constexpr double kHolesAroundReturn = 60.0;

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
    // The minute before the server ended, and the minute after it answered.
    HolesIn holesBefore;
    HolesIn holesAfter;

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
