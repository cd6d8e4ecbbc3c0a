#include "Sound/DirectShow/HostSoundProbe.h"

#include <algorithm>

#include "Sound/SoundSystem.h"

void CHostSoundProbe::Drop()
{
    m_probe.Drop();
    if (m_device)
        m_device->Release();
    m_device = nullptr;
    m_movedAt = 0;
    m_movingLooks = 0;
    NewCourse();
}

bool CHostSoundProbe::Make()
{
    Drop();
    if (FAILED(SoundSystem().CreateDirectSound8(&m_device)) || !m_device)
    {
        m_device = nullptr;
        return false;
    }
    // The host has no window of its own; a silent buffer needs no focus.
    if (FAILED(m_device->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL)) || !m_probe.Make(m_device))
    {
        Drop();
        return false;
    }
    return true;
}

bool CHostSoundProbe::Moves(ULONGLONG now, double position)
{
    // A probe found over played to its end since the last look.
    const CSoundProbe::Look look = m_probe.LookAt();
    if (look == CSoundProbe::Look::Moved || look == CSoundProbe::Look::Over)
    {
        m_movedAt = now;
        ++m_movingLooks;
        const double step = m_probe.LastStepMs() / 1000.0;
        // A graph that fell back (looped, rewound) or whose course began
        // since is heard where it stands; else it was heard the cursor's
        // step past where it stood at the look before, as a graph plays in
        // real time, and never past where it stands.
        if (!m_courseLooked || position < m_lookedPosition)
            m_heard = position;
        else
            m_heard = std::min(position, m_lookedPosition + step);
    }
    m_courseLooked = true;
    m_lookedPosition = position;
    return m_movedAt != 0 && now - m_movedAt <= kMovesForMs;
}

void CHostSoundProbe::NewCourse()
{
    m_courseLooked = false;
    m_heard = -1.0;
}
