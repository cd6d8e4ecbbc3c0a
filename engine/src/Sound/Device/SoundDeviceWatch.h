#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <string>

// Notices that the sound device stopped during the run and makes it anew
// once one answers, so that the clock's sounds and the music come back with
// the device (headphones plugged in again, the audio service restarted).
//
// A device that stopped shows in one of two ways: its buffer calls fail
// with DSERR_BUFFERLOST that Restore cannot mend or DSERR_NODRIVER, or,
// where every call still succeeds (Wine), the play cursors of its buffers
// stand still. The watch keeps a silent probe buffer of its own playing on
// the device, so that it sees a cursor move whatever the process plays: an
// Ogg song, nothing at all, or a track whose graph plays in a host process.
// Either way the watch says so in one line and lets the device go, with the
// probe and the buffers of the sounds and of the streams, which keep what
// they need to be made again: a device lives on while anything holds it,
// and a new one made meanwhile would be the same dead one. It then tries a
// new device on the default output every kRetryMs; one whose probe's cursor
// moves answers. The sounds and the streams are made on it, a stream plays
// on from where the listener was, and one line says so; should the new
// device refuse any of them, everything is let go again, quietly, for the
// next try. Nothing is retried while the device plays.
//
// The probe is played once, not looped, and played again from its start
// whenever a look finds it over: a cursor that cannot go round shows its
// motion however far apart the looks come (a busy machine's frames, a
// device faster than real time), where a looped one could be found where
// it was a round before. A probe that ran to its end has moved.
//
// A device that was never there (none at start-up) is not looked for: sound
// and music stay off for that run.
//
// Main thread only (Update once a frame); other threads only note failures
// (NoteSoundDeviceFailure) and ask whether the device is away or stands.
class CSoundDeviceWatch
{
public:
    // How long the probe's cursor must stand still (by the sound system's
    // clock), how often a new device is tried, and how long a new device's
    // probe may take to move.
    static constexpr DWORD kStandingBoundMs = 3000;
    // A try costs a failed call while nothing answers; the music that comes
    // back with the device waits for the next one.
    static constexpr DWORD kRetryMs = 500;
    // A device that answers but refuses a sound or the stream (each refusal
    // a line of the sound's own in the log) is tried less and less often,
    // down to one try in this long.
    static constexpr DWORD kLongestRetryMs = 30000;
    static constexpr DWORD kProbeBoundMs = 1000;
    // The probe: seconds of 8-bit mono silence at a rate every device
    // plays (32 KB).
    static constexpr DWORD kProbeMs = 4000;
    static constexpr DWORD kProbeRate = 8000;

    static CSoundDeviceWatch& Instance();

    void Update();
    // The device stopped and no new one answers yet. Any thread.
    bool IsDeviceAway() const { return m_away; }
    // Away, or the probe's cursor stood still at the last look (the device
    // may be stopping: the watch says so once it has stood kStandingBoundMs).
    // Any thread.
    bool IsDeviceStanding() const { return m_standing; }
    // Seconds since a look last found the probe moving: when the device was
    // last heard to play (a stop came after it, before the next look).
    double SecondsSinceHeard() const;
    // Forgets the device's story and lets the probe go (a device started or
    // released anew).
    void Reset();

private:
    enum class State
    {
        Live,
        Away,
        Probing,
    };
    // What a look at the probe finds.
    enum class Look
    {
        Moved,
        Stands,
        Unknown,  // a lost probe, or a call that failed: it tells nothing
    };

    CSoundDeviceWatch() = default;

    void SetState(State state);
    void WatchLiveDevice(DWORD now);
    // A probe on the device in place, where there is none (or it is on
    // another device).
    void MakeLiveProbe(DWORD now);
    void GoAway(DWORD now, const std::string& why);
    // The probe, the sounds' and the streams' buffers and the device go.
    void LetEverythingGo();
    void TryNewDevice(DWORD now);
    void LookAtCandidate(DWORD now);
    void ComeBack(DWORD now);
    // Every sound and stream made on the device in place; false when any
    // could not be.
    bool MoveEverything();

    bool MakeProbe(IDirectSound8* device);
    bool StartProbe();
    Look LookAtProbe();
    void DropProbe();
    void DropCandidate();

    State m_state = State::Live;
    std::atomic<bool> m_away{false};
    std::atomic<bool> m_standing{false};
    IDirectSoundBuffer* m_probe = nullptr;
    std::uint64_t m_probeDevice = 0;  // the device generation it was made for
    DWORD m_probeCursor = 0;          // at the last look
    DWORD m_probeStart = 0;
    DWORD m_standingSince = 0;
    // The last try of a new device, or of a probe that could not be made.
    DWORD m_lastTry = 0;
    DWORD m_retryMs = kRetryMs;  // grows while new devices refuse
    IDirectSound8* m_candidate = nullptr;
};

// The watch, once a frame; whether the device is away, or stands (away, or
// perhaps stopping). Both questions are cheap and may be asked from any
// thread.
void WatchSoundDevice();
bool IsSoundDeviceAway();
bool IsSoundDeviceStanding();
