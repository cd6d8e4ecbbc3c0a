#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

// A host process's own ear on its sound (DirectShow/DirectShowHost.h): a
// silent buffer on a DirectSound device of the host's, whose play cursor
// moves only while that device plays. Under Wine a process's DirectSound
// objects of one output share one device, the audio renderer of its graph
// included, so the probe stands exactly when the graph's sound goes nowhere:
// the device gone (the sound server ended), while the graph's clock, taken
// from the tick count, runs on as if it played.
//
// The buffer is played once, not looped, and played again from its start
// whenever a look finds it over (a cursor that cannot go round shows its
// motion however far apart the looks come); a probe that ran to its end has
// moved.
//
// A probe made anew (Make) is made on a device made anew: once nothing else
// of the process holds the old one (its graph let go), that is the device
// the default output has now, which under Wine reaches a sound server that
// came back.
//
// One thread (the host's main thread).
class CHostSoundProbe
{
public:
    // Seconds of 8-bit mono silence at a rate every device plays.
    static constexpr DWORD kProbeMs = 4000;
    static constexpr DWORD kProbeRate = 8000;
    // A cursor is taken to move for this long after a look saw it move: a
    // device's cursor moves in steps of its period, and a busy machine's
    // mixer may skip a look or two.
    static constexpr DWORD kMovesForMs = 200;

    CHostSoundProbe() = default;
    ~CHostSoundProbe();
    CHostSoundProbe(const CHostSoundProbe&) = delete;
    CHostSoundProbe& operator=(const CHostSoundProbe&) = delete;

    // Lets the probe and its device go, and makes both anew; false when
    // either cannot be made (no device: there is then no probe).
    bool Make();
    void Drop();
    bool Exists() const { return m_buffer != nullptr; }
    // Looks at the cursor (at `now`, a tick count); whether the probe's
    // sound moves: a look within kMovesForMs saw its cursor move.
    bool Moves(ULONGLONG now);
    // Whether a look saw it move since it was made.
    bool HasMoved() const { return m_movedAt != 0; }

private:
    bool Start();

    IDirectSound8* m_device = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
    DWORD m_cursor = 0;         // at the last look
    ULONGLONG m_movedAt = 0;    // the last look that saw it move, 0 for none
};
