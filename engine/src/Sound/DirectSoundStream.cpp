#include "Sound/DirectSoundStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Sound/DirectSound.h"
#include "Sound/SoundSystem.h"
#include "Utils/Log.h"

DirectSoundStream::~DirectSoundStream()
{
    JoinThread();
    if (m_pSoundBuffer)
        m_pSoundBuffer->Release();
    m_pSoundBuffer = nullptr;
}

bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    m_failure.clear();
    // Without its watchdog nothing would stop the ring at the end.
    if (const char* failed = ThreadFailure())
    {
        LogPrintf(GetMainLog(), "DirectSoundStream::Create FAILED, %s returned NULL\n", failed);
        return false;
    }
    if (!RateIsPlayable(device, format.nSamplesPerSec))
        return false;
    m_format = format;
    m_desc = {};
    m_desc.dwSize = sizeof(DSBUFFERDESC);
    m_desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
    m_desc.dwBufferBytes = 3 * format.nAvgBytesPerSec;
    m_desc.lpwfxFormat = &m_format;
    m_desc.guid3DAlgorithm = GUID_NULL;
    HRESULT hr = device->CreateSoundBuffer(&m_desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr))
    {
        m_pSoundBuffer = nullptr;
        LogPrintf(GetMainLog(), "pDirectSound->CreateSoundBuffer FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_caps.dwSize = sizeof(DSBCAPS);
    hr = m_pSoundBuffer->GetCaps(&m_caps);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_state = Stopped;
    return true;
}

bool DirectSoundStream::RateIsPlayable(IDirectSound8* device, DWORD rate)
{
    // A header may claim any rate. The device may take a buffer of a rate it
    // cannot play (1 Hz, say) and then play it at that pace: a track of
    // seconds would hold the music for hours. Its caps give the range. The
    // refusal is the file's fault: its caller names the file with it.
    DSCAPS caps = {sizeof(DSCAPS)};
    DWORD lowest = DSBFREQUENCY_MIN, highest = DSBFREQUENCY_MAX;
    if (SUCCEEDED(device->GetCaps(&caps)) && caps.dwMaxSecondarySampleRate != 0)
    {
        lowest = caps.dwMinSecondarySampleRate;
        highest = caps.dwMaxSecondarySampleRate;
    }
    if (rate >= lowest && rate <= highest)
        return true;
    m_failure = "its rate of " + std::to_string(rate) + " Hz is outside the device's " + std::to_string(lowest) +
                " to " + std::to_string(highest) + " Hz";
    return false;
}

std::uint32_t DirectSoundStream::AvailableLocked()
{
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0, write = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, &write);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    return FreeUpTo(play);
}

std::uint32_t DirectSoundStream::FreeUpTo(DWORD cursor) const
{
    const std::uint32_t size = m_caps.dwBufferBytes;
    if (m_writeOffset > cursor)
        return size - m_writeOffset + cursor;
    if (m_writeOffset < cursor)
        return cursor - m_writeOffset;
    return size;
}

std::uint32_t DirectSoundStream::GetAvailableSize()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return AvailableLocked();
}

bool DirectSoundStream::AddSoundData(const void* data, std::uint32_t bytes)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_pSoundBuffer || !data || bytes == 0)
        return false;
    if (bytes > AvailableLocked())
    {
        LogPrintf(GetMainLog(), "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    HRESULT hr = m_pSoundBuffer->Lock(m_writeOffset, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (hr == DSERR_BUFFERLOST)
    {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(m_writeOffset, bytes, &first, &firstBytes, &second, &secondBytes,
                                  DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    const auto* source = static_cast<const BYTE*>(data);
    const DWORD head = std::min<DWORD>(firstBytes, bytes);
    std::memcpy(first, source, head);
    if (second && secondBytes)
        std::memcpy(second, source + head, std::min<DWORD>(secondBytes, bytes - head));
    hr = m_pSoundBuffer->Unlock(first, firstBytes, second, secondBytes);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_totalWritten += bytes;
    m_writeOffset = (m_writeOffset + bytes) % m_caps.dwBufferBytes;
    m_silentAhead = bytes < m_silentAhead ? m_silentAhead - bytes : 0;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    // A ring that has played out and stopped takes no silence while nothing
    // waits in it: silence alone would only start it again. One refilled
    // after it ran dry is padded as any other end.
    if (m_ended && m_state != Playing && m_totalWritten == 0)
        return false;
    const auto bytes = static_cast<std::uint32_t>(static_cast<float>(m_format.nAvgBytesPerSec) * 0.1f);
    if (bytes == 0)
        return true;
    const std::vector<BYTE> silence(bytes, SilentByte());
    if (AddSoundData(silence.data(), bytes))
        m_silenceWritten += bytes;
    m_endWritten = true;
    SilenceAheadLocked(AvailableLocked());
    return true;
}

BYTE DirectSoundStream::SilentByte() const
{
    // 8-bit PCM is silent at 128, 16-bit at 0.
    return m_format.wBitsPerSample == 8 ? 0x80 : 0;
}

void DirectSoundStream::SilenceAheadLocked(std::uint32_t bytes)
{
    // The free space lies behind the cursor: audio played already. What the
    // cursor freed since the last look is silenced.
    if (!m_pSoundBuffer || bytes <= m_silentAhead)
        return;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    const DWORD offset = (m_writeOffset + m_silentAhead) % m_caps.dwBufferBytes;
    if (FAILED(m_pSoundBuffer->Lock(offset, bytes - m_silentAhead, &first, &firstBytes, &second, &secondBytes, 0)))
        return;
    std::memset(first, SilentByte(), firstBytes);
    if (second && secondBytes)
        std::memset(second, SilentByte(), secondBytes);
    m_pSoundBuffer->Unlock(first, firstBytes, second, secondBytes);
    m_silentAhead = bytes;
}

bool DirectSoundStream::Play()
{
    {
        std::lock_guard<CRecursiveLock> lock(m_lock);
        if (!m_pSoundBuffer)
        {
            LogPrintf(GetMainLog(), "DirectSoundStream == Can't play!\n");
            return false;
        }
        // Where the cursor starts, read while it stands still.
        DWORD cursor = 0;
        if (FAILED(m_pSoundBuffer->GetCurrentPosition(&cursor, nullptr)))
            cursor = 0;
        const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr))
        {
            LogPrintf(GetMainLog(), "m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
            return false;
        }
        m_ended = false;
        m_played = 0;
        m_clockLead = 0;
        m_lastCursor = cursor;
        m_lastTick = SoundSystem().TimeGetTime();
        m_state = Playing;
    }
    Wake();
    return true;
}

bool DirectSoundStream::StopLocked()
{
    if (!m_pSoundBuffer || m_state != Playing)
        return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    ForgetWrittenLocked();
    m_state = Stopped;
    return true;
}

void DirectSoundStream::ForgetWrittenLocked()
{
    m_writeOffset = 0;
    m_totalWritten = 0;
    m_silenceWritten = 0;
    m_endWritten = false;
    m_silentAhead = 0;
    m_played = 0;
}

bool DirectSoundStream::Stop()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return StopLocked();
}

bool DirectSoundStream::Rewind()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_pSoundBuffer)
        return false;
    if (m_state == Playing)
        return StopLocked();
    const HRESULT hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    ForgetWrittenLocked();
    return true;
}

bool DirectSoundStream::SetVolume(std::uint32_t percent)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_pSoundBuffer)
        return false;
    if (m_muted)
    {
        m_savedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pSoundBuffer->SetVolume(PercentToAttenuation(percent));
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

std::uint32_t DirectSoundStream::GetVolume()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_pSoundBuffer)
        return 0;
    LONG attenuation = 0;
    const HRESULT hr = m_pSoundBuffer->GetVolume(&attenuation);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->GetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    return static_cast<std::uint32_t>(AttenuationToPercent(attenuation));
}

void DirectSoundStream::ToggleMute()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_pSoundBuffer)
        return;
    HRESULT hr;
    if (m_muted)
    {
        m_muted = false;
        hr = m_pSoundBuffer->SetVolume(PercentToAttenuation(m_savedVolume));
    }
    else
    {
        m_savedVolume = GetVolume();
        hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
        m_muted = true;
    }
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
}

bool DirectSoundStream::GetFormat(WAVEFORMATEX* format)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_pSoundBuffer)
        return false;
    const HRESULT hr = m_pSoundBuffer->GetFormat(format, sizeof(WAVEFORMATEX), nullptr);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->GetFormat FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

std::uint32_t DirectSoundStream::GetWriteOffset()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_writeOffset;
}

std::uint64_t DirectSoundStream::GetTotalWritten()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_totalWritten;
}

bool DirectSoundStream::AdvancePlayedLocked()
{
    // The clock is read before the cursor, so that the cursor has moved at
    // least as long as the clock says, however the thread is held up.
    const DWORD now = SoundSystem().TimeGetTime();
    DWORD cursor = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&cursor, nullptr);
    // Modulo 2^32: right across the clock's wrap.
    const auto elapsed = static_cast<std::int64_t>(static_cast<DWORD>(now - m_lastTick)) *
                         static_cast<std::int64_t>(m_format.nAvgBytesPerSec) / 1000;
    m_lastTick = now;
    if (FAILED(hr))
    {
        m_played += static_cast<std::uint64_t>(elapsed);  // the clock alone, as best it can
        return false;
    }
    const auto size = static_cast<std::int64_t>(m_caps.dwBufferBytes);
    const std::int64_t seen = (static_cast<std::int64_t>(cursor) + size - m_lastCursor) % size;
    m_lastCursor = cursor;
    m_played += static_cast<std::uint64_t>(seen);
    // How far the clock is ahead of the cursor's travel. Half a ring or more
    // means whole rounds the cursor went unseen (the watchdog was held up):
    // the rounds that bring the two nearest are added. The clock may also be
    // behind, by up to a ring: a cursor read after a hold-up shows time that
    // the clock shows only at the next look (and a device faster than real
    // time leaves the clock behind for good). A little lead (a device a
    // little slower than the clock, a cursor that moves in steps) is
    // forgotten, so that a long play never adds it up to a round.
    m_clockLead = std::max(m_clockLead + elapsed - seen, -size);
    if (m_clockLead >= size / 2)
    {
        const std::int64_t rounds = (m_clockLead + size / 2) / size;
        m_played += static_cast<std::uint64_t>(rounds * size);
        m_clockLead -= rounds * size;
    }
    if (m_clockLead > 0 && m_clockLead <= size / 4)
        m_clockLead = 0;
    return true;
}

std::uint64_t DirectSoundStream::GetPlayedBytes()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_state == Playing)
        AdvancePlayedLocked();
    return m_played;
}

std::uint64_t DirectSoundStream::GetUnplayedAudio()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_state == Playing)
        AdvancePlayedLocked();
    const std::uint64_t audio = m_totalWritten - m_silenceWritten;
    return audio > m_played ? audio - m_played : 0;
}

DWORD DirectSoundStream::Run()
{
    if (!m_pSoundBuffer)
        return 1;
    while (!QuitRequested())
    {
        if (m_state == Playing)
        {
            std::lock_guard<CRecursiveLock> lock(m_lock);
            if (m_state == Playing && !m_ended)
            {
                const bool cursorRead = AdvancePlayedLocked();
                if (m_played >= m_totalWritten)
                {
                    m_ended = true;
                    StopLocked();
                }
                else if (m_endWritten && cursorRead)
                    SilenceAheadLocked(FreeUpTo(m_lastCursor));
            }
        }
        else if (!WaitForWake())
            break;
        if (!SleepUnlessQuit(kWatchdogPeriodMs))
            break;
    }
    return 0;
}
