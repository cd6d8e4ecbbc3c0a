#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include "Sound/Device/SoundProbe.h"

// A host process's own ear on its sound (DirectShow/DirectShowHost.h): a
// silent buffer on a DirectSound device of the host's, whose play cursor
// moves only while that device plays. Under Wine a process's DirectSound
// objects of one output share one device, the audio renderer of its graph
// included, so the probe stands exactly when the graph's sound goes nowhere:
// the device gone (the sound server ended), while the graph's clock, taken
// from the tick count, runs on as if it played.
//
// The probe itself is the device watch's (Device/SoundProbe.h), on a device
// of the host's own.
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
    // A cursor is taken to move for this long after a look saw it move: a
    // device's cursor moves in steps of its period, and a busy machine's
    // mixer may skip a look or two.
    static constexpr DWORD kMovesForMs = 200;

    CHostSoundProbe() = default;
    ~CHostSoundProbe() { Drop(); }
    CHostSoundProbe(const CHostSoundProbe&) = delete;
    CHostSoundProbe& operator=(const CHostSoundProbe&) = delete;

    // Lets the probe and its device go, and makes both anew; false when
    // either cannot be made (no device: there is then no probe).
    bool Make();
    void Drop();
    bool Exists() const { return m_probe.IsMade(); }
    // Looks at the cursor (at `now`, a tick count) while the graph stands at
    // `position` (seconds into its file); whether the probe's sound moves: a
    // look within kMovesForMs saw its cursor move.
    bool Moves(ULONGLONG now, double position);
    // Whether a look saw it move since it was made, and how many looks did:
    // a look's count tells the looks after it from those before.
    bool HasMoved() const { return m_movingLooks > 0; }
    unsigned MovingLooks() const { return m_movingLooks; }
    // How far into its file the graph was heard: where it stood when the
    // probe's cursor last moved, as far as the cursor's step since the look
    // before tells (a late look on a busy machine, after the device stopped,
    // is no moment it was heard); -1 while nothing was heard of its course.
    double HeardPosition() const { return m_heard; }
    // The graph's next position starts a course of its own (a file opened,
    // a seek, a rewind): what was heard before is not where it is heard.
    void NewCourse();

private:
    IDirectSound8* m_device = nullptr;
    CSoundProbe m_probe;
    ULONGLONG m_movedAt = 0;  // the last look that saw it move, 0 for none
    unsigned m_movingLooks = 0;
    bool m_courseLooked = false;  // a look was made since the course began
    double m_lookedPosition = 0.0;  // the graph's at the last look
    double m_heard = -1.0;
};
