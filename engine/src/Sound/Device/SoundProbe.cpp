/*
 * Plays a silent one-shot buffer on a DirectSound device and measures how far its play cursor gets
 * between looks. Make creates, fills and starts the buffer; each LookAt then compares the cursor
 * with m_cursor, which the look before or Start left behind, and keeps the distance in m_stepBytes
 * for LastStepMs. The probe owns one reference to the buffer, which Drop gives up.
 */
#include "Sound/Device/SoundProbe.h"

#include <algorithm>

#include "Sound/DirectSound.h"

bool CSoundProbe::Make(IDirectSound8* device)
{
    Drop();
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, kRate, kRate, 1, 8, 0};
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // Global focus: it plays on while the window is in the background.
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = kBytes;
    desc.lpwfxFormat = &format;
    HRESULT hr = device->CreateSoundBuffer(&desc, &m_buffer, nullptr);
    if (FAILED(hr))
        m_buffer = nullptr;
    else if (!m_buffer)
        hr = E_POINTER;
    void* bytes = nullptr;
    DWORD size = 0;
    if (SUCCEEDED(hr))
        hr = m_buffer->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        Drop();
        return false;
    }
    std::fill_n(static_cast<BYTE*>(bytes), size, BYTE{0x80});  // 8-bit silence
    m_buffer->Unlock(bytes, size, nullptr, 0);
    if (!Start())
    {
        Drop();
        return false;
    }
    return true;
}

bool CSoundProbe::Start()
{
    HRESULT hr = m_buffer->SetCurrentPosition(0);
    if (SUCCEEDED(hr))
        hr = m_buffer->Play(0, 0, 0);
    NoteSoundDeviceFailure(hr);
    m_cursor = 0;
    return SUCCEEDED(hr);
}

CSoundProbe::Look CSoundProbe::LookAt()
{
    // Cleared first, so that every return of Unknown leaves a step of 0.
    m_stepBytes = 0;
    if (!m_buffer)
        return Look::Unknown;
    DWORD status = 0;
    HRESULT hr = m_buffer->GetStatus(&status);
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        return Look::Unknown;
    }
    if (status & DSBSTATUS_BUFFERLOST)
    {
        // Taken by another program for a while: that is no device that
        // stopped (the sounds' own restores tell one that does not come
        // back).
        if (SUCCEEDED(m_buffer->Restore()))
            Start();
        return Look::Unknown;
    }
    if (!(status & DSBSTATUS_PLAYING))
    {
        // Taken before Start sets m_cursor back to 0. With the cursor last seen at 200000 of
        // 240000 bytes, the rest is 40000, or 5000 ms; the min keeps the unsigned subtraction from
        // wrapping.
        const DWORD rest = kBytes - std::min(m_cursor, kBytes);
        if (!Start())
            return Look::Unknown;
        m_stepBytes = rest;
        return Look::Over;
    }
    DWORD cursor = 0;
    hr = m_buffer->GetCurrentPosition(&cursor, nullptr);
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        return Look::Unknown;
    }
    const bool moved = cursor != m_cursor;
    // A one-shot cursor only goes forward; one seen back tells no amount.
    m_stepBytes = cursor > m_cursor ? cursor - m_cursor : 0;
    m_cursor = cursor;
    return moved ? Look::Moved : Look::Stands;
}

void CSoundProbe::Drop()
{
    if (m_buffer)
    {
        m_buffer->Stop();
        m_buffer->Release();
    }
    m_buffer = nullptr;
}

void CSoundProbe::TakeFrom(CSoundProbe& other)
{
    // Without this check, Drop would release the very buffer about to be taken.
    if (&other == this)
        return;
    Drop();
    m_buffer = other.m_buffer;
    m_cursor = other.m_cursor;
    // The reference changes hands without an AddRef, so the other must forget it or its destructor
    // would release it again.
    other.m_buffer = nullptr;
}
