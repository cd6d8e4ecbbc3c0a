#include "Sound/DirectShow/HostSoundProbe.h"

#include <algorithm>

#include "Sound/SoundSystem.h"

CHostSoundProbe::~CHostSoundProbe()
{
    Drop();
}

void CHostSoundProbe::Drop()
{
    if (m_buffer)
    {
        m_buffer->Stop();
        m_buffer->Release();
    }
    if (m_device)
        m_device->Release();
    m_buffer = nullptr;
    m_device = nullptr;
    m_cursor = 0;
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
    HRESULT hr = m_device->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL);
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, kProbeRate, kProbeRate, 1, 8, 0};
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // Global focus: it plays on whatever window has the focus.
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = kProbeRate * kProbeMs / 1000;
    desc.lpwfxFormat = &format;
    if (SUCCEEDED(hr))
        hr = m_device->CreateSoundBuffer(&desc, &m_buffer, nullptr);
    if (SUCCEEDED(hr) && !m_buffer)
        hr = E_POINTER;
    void* bytes = nullptr;
    DWORD size = 0;
    if (SUCCEEDED(hr))
        hr = m_buffer->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    if (SUCCEEDED(hr))
    {
        std::fill_n(static_cast<BYTE*>(bytes), size, BYTE{0x80});  // 8-bit silence
        m_buffer->Unlock(bytes, size, nullptr, 0);
    }
    if (FAILED(hr) || !Start())
    {
        Drop();
        return false;
    }
    return true;
}

bool CHostSoundProbe::Start()
{
    m_cursor = 0;
    return SUCCEEDED(m_buffer->SetCurrentPosition(0)) && SUCCEEDED(m_buffer->Play(0, 0, 0));
}

bool CHostSoundProbe::Moves(ULONGLONG now)
{
    if (!m_buffer)
        return false;
    DWORD status = 0;
    bool moved = false;
    if (SUCCEEDED(m_buffer->GetStatus(&status)))
    {
        if (status & DSBSTATUS_BUFFERLOST)
        {
            // Taken by another program for a while: it tells nothing now.
            if (SUCCEEDED(m_buffer->Restore()))
                Start();
        }
        else if (!(status & DSBSTATUS_PLAYING))
            moved = Start();  // it played to its end
        else
        {
            DWORD cursor = 0;
            if (SUCCEEDED(m_buffer->GetCurrentPosition(&cursor, nullptr)))
            {
                moved = cursor != m_cursor;
                m_cursor = cursor;
            }
        }
    }
    if (moved)
        m_movedAt = now;
    return m_movedAt != 0 && now - m_movedAt <= kMovesForMs;
}
