#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

// The device watch's silent buffer on a sound device: whether its play
// cursor moves tells whether the device plays, whatever else plays on it.
//
// The probe is played once, not looped, and played again from its start
// whenever a look finds it over: a cursor that cannot go round shows its
// motion however far apart the looks come (a busy machine's frames, a
// device faster than real time), where a looped one could be found where
// it was a round before. A probe that ran to its end has moved.
//
// One thread at a time: the try of a new device makes it and looks at it on
// its worker, then hands it to the main thread with the device.
class CSoundProbe
{
public:
    // Seconds of 8-bit mono silence at a rate every device plays (240 KB):
    // longer than the longest frame of a busy machine, so that a look tells
    // how long after the one before the device played. One found over tells
    // only that it played at least that long.
    static constexpr DWORD kMs = 30000;
    static constexpr DWORD kRate = 8000;
    static constexpr DWORD kBytes = kRate * kMs / 1000;

    // What a look finds.
    enum class Look
    {
        Moved,
        Over,     // it played to its end, some time since the last look, and starts again
        Stands,
        Unknown,  // a lost probe, or a call that failed: it tells nothing
    };

    CSoundProbe() = default;
    ~CSoundProbe() { Drop(); }
    CSoundProbe(const CSoundProbe&) = delete;
    CSoundProbe& operator=(const CSoundProbe&) = delete;

    // A probe playing on the device, in place of the one held. False when
    // the device refused it (its failure is noted for the watch).
    bool Make(IDirectSound8* device);
    Look LookAt();
    // How much of the probe's sound the last look found played since the
    // look before (to its end for one found over), in milliseconds of it;
    // 0 for a look that found it standing or told nothing.
    DWORD LastStepMs() const { return m_stepBytes * 1000 / kRate; }
    void Drop();
    bool IsMade() const { return m_buffer != nullptr; }
    // Takes the other's probe, dropping its own.
    void TakeFrom(CSoundProbe& other);

private:
    bool Start();

    IDirectSoundBuffer* m_buffer = nullptr;
    DWORD m_cursor = 0;  // at the last look
    DWORD m_stepBytes = 0;
};
