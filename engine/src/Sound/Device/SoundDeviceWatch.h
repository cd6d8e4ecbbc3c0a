#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <cstdint>
#include <string>
#include <vector>

// Notices that the sound device stopped during the run and makes it anew
// once one answers, so that the clock's sounds and the music come back with
// the device (headphones plugged in again, the audio service restarted).
//
// A device that stopped shows in one of two ways: its buffer calls fail
// with DSERR_BUFFERLOST that Restore cannot mend or DSERR_NODRIVER, or,
// where every call still succeeds (Wine), the play cursor of every playing
// buffer stands still. Either way the watch says so in one line and lets
// the device go, with the buffers of the sounds and of the streams, which
// keep what they need to be made again: a device lives on while anything
// holds it, and a new one made meanwhile would be the same dead one. It
// then tries a new device on the default output every kRetryMs; one whose
// probe buffer's cursor moves answers. The sounds and the streams are made
// on it, a stream plays on from where the listener was, and one line says
// so. Nothing is retried while the device plays.
//
// A device that was never there (none at start-up) is not looked for: sound
// and music stay off for that run.
//
// Main thread only (Update once a frame); other threads only note failures
// (NoteSoundDeviceFailure).
class CSoundDeviceWatch
{
public:
    // How long every playing buffer's cursor must stand still (by the
    // sound system's clock), how often a new device is tried, and how long
    // a new device's probe may take to move.
    static constexpr DWORD kStandingBoundMs = 3000;
    static constexpr DWORD kRetryMs = 2000;
    static constexpr DWORD kProbeBoundMs = 1000;

    static CSoundDeviceWatch& Instance();

    void Update();
    // The device stopped and no new one answers yet.
    bool IsDeviceAway() const { return m_state != State::Live; }
    // Forgets the device's story (a device started or released anew).
    void Reset();

private:
    enum class State
    {
        Live,
        Away,
        Probing,
    };

    CSoundDeviceWatch() = default;

    void WatchLiveDevice(DWORD now);
    // True once the playing buffers' cursors have stood still long enough.
    bool CursorsStand(DWORD now);
    void GoAway(DWORD now, const std::string& why);
    void TryNewDevice(DWORD now);
    void LookAtProbe(DWORD now);
    void DropCandidate();
    void ComeBack();

    State m_state = State::Live;
    // The cursors of the playing buffers at the last look, by owner and play.
    struct Look
    {
        const void* owner;
        std::uint32_t play;
        DWORD cursor;
        DWORD roundMs;  // the time its buffer takes to play round
    };
    std::vector<Look> m_cursors;
    DWORD m_lastLook = 0;
    DWORD m_standingSince = 0;
    DWORD m_lastTry = 0;
    IDirectSound8* m_candidate = nullptr;
    IDirectSoundBuffer* m_probe = nullptr;
    DWORD m_probeCursor = 0;
    DWORD m_probeStart = 0;
};

// The watch, once a frame; and whether the device is away.
void WatchSoundDevice();
bool IsSoundDeviceAway();
