#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Sound/BassLibrary.h"

class SoundObject;
class DirectShowObject;
class COggStream;

// A track's back end on its own: what opening an entry makes (away from the
// main thread) and what a closed track lets go of. At most one is set.
struct CMusicBackend
{
    CMusicBackend();
    ~CMusicBackend();
    CMusicBackend(CMusicBackend&&) noexcept;
    CMusicBackend& operator=(CMusicBackend&&) noexcept;

    bool IsEmpty() const { return !sound && !directShow && !ogg && !bassStream; }
    // Mutes, then stops, what plays on it: what a back end still holds as it
    // stops (a graph whose stop is slow in coming, what the device took of a
    // ring ahead of its cursor) is not heard. One muted already stays so.
    // Graphs and streams only hand these calls over and return, on any
    // thread; a static sound is the main thread's, and a library stream
    // goes silent as it is freed.
    void Silence();

    std::unique_ptr<SoundObject> sound;
    std::unique_ptr<DirectShowObject> directShow;
    std::unique_ptr<COggStream> ogg;
    Bass::Handle bassStream = 0;
};

// What tells a thread other than the main thread that a track's play has
// ended by itself, for as long as that thread waits: an event it owns (a
// duplicate of its back end's, signalled at the end), or else a look it
// takes now and then (a graph in its host says its end only when asked).
// Either holds what it needs, so the track may be let go meanwhile.
struct CMusicTrackEnd
{
    CMusicTrackEnd() = default;
    ~CMusicTrackEnd();
    CMusicTrackEnd(CMusicTrackEnd&& other) noexcept;
    CMusicTrackEnd& operator=(CMusicTrackEnd&& other) noexcept;
    CMusicTrackEnd(const CMusicTrackEnd&) = delete;
    CMusicTrackEnd& operator=(const CMusicTrackEnd&) = delete;

    // Neither: the back end tells its end to nobody but the main thread.
    bool IsEmpty() const { return !event && !look; }

    HANDLE event = nullptr;
    std::function<bool()> look;
};

// What a music file looked like when it last failed to open: existence (and
// why not), attributes, size and time of the last write. The player tries
// such an entry again only once this has changed (the file came back, was
// replaced, or went), so that an entry that cannot play logs its errors
// once.
struct CMusicFileStamp
{
    bool exists = false;
    DWORD error = 0;  // the system's error when the file could not be looked at
    DWORD attributes = 0;
    ULONGLONG size = 0;
    ULONGLONG written = 0;

    // The stamp of a file named in UTF-8; a name that is no file (a
    // resource, or a file that is gone) has the stamp of a missing file.
    static CMusicFileStamp Of(const std::string& name);
    bool operator==(const CMusicFileStamp& other) const = default;
};

// One track of the music player. It plays through exactly one back end: a
// stream of the outside music library, an Ogg Vorbis stream, a DirectShow
// graph or a static WAV sound. A queued track is only its entry; the player
// opens the back end when the track is about to play and closes it when the
// track has stopped, so that a playlist of any length holds one track's
// file, buffers and threads. Volume, range and mute belong to the track and
// outlive its back end.
class CMusicTrack
{
public:
    enum class Backend
    {
        None,
        StaticSound,
        DirectShow,
        OggStream,
        BassStream,
    };

    // What the track plays: a resource of the program (by id, or by name
    // when the id is 0) or a file, and the kind of back end it asks for.
    struct Entry
    {
        std::string name;
        std::uint32_t resourceId = 0;
        std::uint32_t type = 1;
    };

    // The library is shared by all tracks of a player and outlives them.
    CMusicTrack(const Bass::CLibrary* bass, Entry entry);
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    // Takes the back end made for this track elsewhere in place of its own;
    // ApplyKeptState then gives it the track's volume and mute.
    void AdoptBackend(CMusicBackend backend);
    void ApplyKeptState();
    // Takes a back end that already plays, started with the track's volume
    // and `mutedAsStarted` (CMusicJob::StartAtOnce): what changed since is
    // applied.
    void AdoptPlayingBackend(CMusicBackend backend, bool mutedAsStarted);
    Backend GetBackend() const;
    bool IsOpen() const { return GetBackend() != Backend::None; }
    // Silences the back end (CMusicBackend::Silence; the track's own mute
    // stays as it is) and hands it over, for the caller to let it go where
    // that cannot hold the main thread.
    CMusicBackend TakeBackend();

    // The entry could not be opened while its file looked like this; it is
    // not tried again until the file changes or the track has played.
    void RememberFailure(const CMusicFileStamp& stamp);
    const CMusicFileStamp* GetFailedStamp() const { return m_failed ? &m_failedStamp : nullptr; }

    // An attempt that failed without saying anything about the file (an open
    // given up, a play the watchdog stopped): the entry waits a while of its
    // own before it is tried again, the wait doubling up to `longest`.
    void PostponeAttempt(double now, double firstWait, double longest);
    // A postponed attempt may be made again at once (its late open worked).
    void ClearPostponement();
    bool IsPostponed(double now) const { return now < m_postponedUntil; }
    // Postponed because the sound device did not answer: a device that
    // answers again ends the wait.
    void PostponeForDevice(double now, double firstWait, double longest);
    bool IsPostponedForDevice() const { return m_postponedForDevice; }

    // Whether a failure of this entry was logged since it last played, and
    // the stamp its file had then (unknown when none was read): a failure
    // is logged again only once the file has changed.
    bool IsFailureReported(const CMusicFileStamp* stamp) const;
    void SetFailureReported(const CMusicFileStamp* stamp);

    // The entry played: every failure it had is forgotten.
    void ForgetFailure();

    // The stamp its file had when the back end it plays on was opened.
    void SetOpenedStamp(const CMusicFileStamp& stamp) { m_openedStamp = stamp; }
    const CMusicFileStamp& GetOpenedStamp() const { return m_openedStamp; }

    const Entry& GetEntry() const { return m_entry; }
    std::uint32_t GetType() const { return m_entry.type; }

    bool Play(bool loop);
    bool Stop();
    // Maps the percentage into the track's range, keeps and applies it.
    bool SetVolume(std::uint32_t percent);
    // The percentage mapped into the track's range.
    std::uint32_t VolumeFor(std::uint32_t percent) const;
    std::uint32_t GetVolume() const { return m_volume; }
    void SetVolumeRange(std::uint32_t low, std::uint32_t high);
    bool IsPlaying();
    void ToggleMute();
    bool IsMuted() const { return m_muted; }
    // Seconds; a negative position when the back end cannot tell.
    float GetPosition();
    float GetDuration();

    // How another thread hears that the play now in progress ended by
    // itself: graphs and streams tell it, the other back ends do not.
    CMusicTrackEnd WatchEnd() const;

    SoundObject* GetSoundObject() const { return m_sound.get(); }
    DirectShowObject* GetDirectShowObject() const { return m_directShow.get(); }
    COggStream* GetOggStream() const { return m_ogg.get(); }
    Bass::Handle GetBassStream() const { return m_bassStream; }

private:
    void DestroyBackend();
    bool ApplyVolume();
    void ApplyMute();

    const Bass::CLibrary* m_bass;
    Entry m_entry;
    std::unique_ptr<SoundObject> m_sound;
    std::unique_ptr<DirectShowObject> m_directShow;
    std::unique_ptr<COggStream> m_ogg;
    Bass::Handle m_bassStream = 0;
    std::int32_t m_savedBassVolume = 0;
    bool m_muted = false;
    std::uint32_t m_rangeLow = 0;
    std::uint32_t m_rangeHigh = 100;
    std::uint32_t m_volume = 100;
    bool m_failed = false;
    CMusicFileStamp m_failedStamp;
    double m_postponedUntil = 0.0;
    double m_postponeWait = 0.0;  // the next postponement; 0 before the first
    bool m_postponedForDevice = false;
    bool m_failureReported = false;
    bool m_reportedStampKnown = false;
    CMusicFileStamp m_reportedStamp;
    CMusicFileStamp m_openedStamp;
};
