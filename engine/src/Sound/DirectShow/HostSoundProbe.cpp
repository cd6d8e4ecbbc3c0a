#include "Sound/DirectShow/HostSoundProbe.h"

#include "Sound/SoundSystem.h"

void CHostSoundProbe::Drop()
{
    m_probe.Drop();
    if (m_device)
        m_device->Release();
    m_device = nullptr;
    m_movedAt = 0;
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

bool CHostSoundProbe::Moves(ULONGLONG now)
{
    // A probe found over played to its end since the last look.
    const CSoundProbe::Look look = m_probe.LookAt();
    if (look == CSoundProbe::Look::Moved || look == CSoundProbe::Look::Over)
        m_movedAt = now;
    return m_movedAt != 0 && now - m_movedAt <= kMovesForMs;
}
