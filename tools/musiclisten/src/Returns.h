#pragma once

// What a listener heard at each return of the sound server: the song heard
// last before it went, where it was heard to, where the music went on once
// the server was back, how long after it answered again, whether the music
// was as clean in the minute after as in the minute before, and whether a
// change of track from an Ogg to an MP3 was as quick after it as before.
#include "Outage.h"
#include "Plays.h"
#include "SongList.h"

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

// A change of track from an Ogg song to the MP3 song the list holds next:
// the silence before the MP3, as its play's line gives it. The MP3 plays in
// a process made ready ahead of its turn, and a return of the server renews
// that process: the first such change after a return shows whether it was
// ready again.
struct TrackChange
{
    double at = -1.0;  // the MP3's first sound in the recording; negative for none
    double silence = 0.0;
    bool Found() const { return at >= 0.0; }
};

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
    // The last Ogg to MP3 change before the server ended (but one that was
    // the first after an earlier return), and the first after it answered,
    // before the next outage; none was heard where they are not Found.
    TrackChange oggToMp3Before;
    TrackChange oggToMp3After;
    // Another outage came after this return.
    bool outageAfter = false;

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
std::vector<Return> FindReturns(const std::vector<Play>& plays, const std::vector<ListEntry>& list,
                                const std::vector<Outage>& outages, const std::vector<float>& samples);
}
