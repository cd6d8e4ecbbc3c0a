#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Sound/Device/SoundProbe.h"

class CSoundDeviceTry;
struct PreparedSoundDevice;

// Notices that the sound device stopped during the run and makes it anew
// once one answers, so that the clock's sounds and the music come back with
// the device (headphones plugged in again, the audio service restarted).
//
// A device that stopped shows in one of two ways: its buffer calls fail
// with DSERR_BUFFERLOST that Restore cannot mend or DSERR_NODRIVER, or,
// where every call still succeeds (Wine), the play cursors of its buffers
// stand still. The watch keeps a silent probe buffer of its own playing on
// the device (CSoundProbe), so that it sees a cursor move whatever the
// process plays: an Ogg song, nothing at all, or a track whose graph plays
// in a host process. Either way the watch says so in one line and lets the
// device go, with the probe and the buffers of the sounds and of the
// streams, which keep what they need to be made again: a device lives on
// while anything holds it, and a new one made meanwhile would be the same
// dead one.
//
// It then tries a new device on the default output every kRetryMs, on a
// worker that goes on trying at that pace until one answers or refuses
// (CSoundDeviceTry): the frames only look at what came of it. One whose
// probe's cursor moves answers and is taken: the sounds are made on it from
// what they kept (no file is read), a stream plays on from where the
// listener was, and one line says what came back.
// Whatever the new device refuses (a sound's format or flags, the stream's
// buffer or start) is named once in the log, with what the device said,
// and tried again on its own, ever less often, while the rest plays.
// Nothing is retried while the device plays and everything moved.
//
// A device that was never there (none at start-up) is not looked for: sound
// and music stay off for that run.
//
// Main thread only (Update once a frame); other threads only note failures
// (NoteSoundDeviceFailure) and ask whether the device is away.
class CSoundDeviceWatch
{
public:
    // How long the probe's cursor must stand still (by the sound system's
    // clock) before the device counts as stopped.
    static constexpr DWORD kStandingBoundMs = 3000;
    // How often a new device is tried while none answers: a try costs a
    // failed call on a worker, and the music that comes back with the
    // device waits for the next one.
    static constexpr DWORD kRetryMs = 250;
    // A new device that refuses its primary buffer, and a sound or a stream
    // that the device in place refuses, are tried less and less often, down
    // to one try in this long.
    static constexpr DWORD kLongestRetryMs = 30000;
    // How long a new device's probe may take to move: one whose probe
    // stands that long does not answer, and is let go.
    static constexpr DWORD kProbeBoundMs = 1000;
    // How far a playing device's probe cursor may fall short of the time
    // between two looks: it moves as the device mixes, in steps.
    static constexpr DWORD kCursorLagMs = 100;
    // The probe's length: a look a whole probe after the last finds it over.
    static constexpr DWORD kProbeMs = CSoundProbe::kMs;
    // The probe's sample rate, one every device plays.
    static constexpr DWORD kProbeRate = CSoundProbe::kRate;

    static CSoundDeviceWatch& Instance();

    void Update();
    // The device stopped and no new one answers yet. Any thread.
    bool IsDeviceAway() const { return m_away; }
    // Seconds since the device was last heard to play: as far past the look
    // before as the probe's cursor went on by the last look that found it
    // moving (a stop came after that, before the next look). It is above 0
    // right after a look that found the probe standing, or that found it
    // had stopped going on well before the look.
    double SecondsSinceHeard() const;
    // Forgets the device's story and lets the probe and a try in progress go
    // (a device started or released anew).
    void Reset();
    // What a try runs on its worker as soon as a new device answers: work
    // that needs no device of this process (another process's sound made
    // anew) starts the sooner. The frame that takes the device does not
    // wait for it. Empty for none; held until it is set again.
    void SetAnswerHook(std::function<void()> hook) { m_answerHook = std::move(hook); }

private:
    // Reads the answer hook, for the tests that hold a try's worker before
    // it.
    friend class CSoundDeviceWatchTestAccess;

    enum class State
    {
        Live,
        Away,
        Trying,
    };
    // What a move of everything that waits for the device came to.
    struct Moves
    {
        int sounds = 0, soundsRefused = 0;
        int rings = 0, ringsRefused = 0;
        bool AnyRefused() const { return soundsRefused + ringsRefused > 0; }
    };

    CSoundDeviceWatch();
    ~CSoundDeviceWatch();

    void SetState(State state);
    void WatchLiveDevice(DWORD now);
    // A probe on the device in place, where there is none (or it is on
    // another device).
    void MakeLiveProbe(DWORD now);
    // When the probe's cursor stopped going on, by a look at `now` that
    // found it moved or over.
    DWORD HeardUntil(DWORD now) const;
    void GoAway(DWORD now, const std::string& why);
    // The probe, the sounds' and the streams' buffers and the device go.
    // `heardAt`: when the device was last heard to play.
    void LetEverythingGo(DWORD heardAt);
    void StartTry(DWORD now);
    void LookAtTry(DWORD now);
    void ComeBack(DWORD now, PreparedSoundDevice& device);
    // Every sound and stream that waits for a device, made on the one in
    // place; what the device refuses waits on for the next retry.
    Moves MoveWhatWaits();
    void RetryRefused(DWORD now);

    State m_state = State::Live;
    std::atomic<bool> m_away{false};
    CSoundProbe m_probe;
    std::uint64_t m_probeDevice = 0;  // the device generation it was made for
    DWORD m_standingSince = 0;
    DWORD m_heardAt = 0;  // when the probe's cursor last moved, as the looks tell
    DWORD m_lastLook = 0;  // the last look, or when the probe came
    // The last try of a new device, or of a probe that could not be made.
    DWORD m_lastTry = 0;
    DWORD m_retryMs = kRetryMs;  // grows while new devices refuse
    std::unique_ptr<CSoundDeviceTry> m_try;
    // Tries whose device was taken, kept until their worker has ended (it
    // may still run the answer hook): no frame waits for it.
    std::vector<std::unique_ptr<CSoundDeviceTry>> m_answered;
    std::function<void()> m_answerHook;
    // Something the device in place refused waits for its next try.
    bool m_refused = false;
    DWORD m_lastRefusedTry = 0;
    DWORD m_refusedRetryMs = kRetryMs;
    // The stream's refusal has been named since it last moved.
    bool m_ringRefusalNamed = false;
};

// The watch, once a frame; whether the device is away. The question is
// cheap and may be asked from any thread.
void WatchSoundDevice();
bool IsSoundDeviceAway();
