// DirectSoundStream: the ring a stream plays through.
//
// Index:
//   - the rings of the process
//   - creation
//   - positions: the cursor, holes, silence ahead
//   - writing and the end
//   - playing and stopping
//   - volume and mute
//   - the sound device going and coming back
//   - the watchdog
#include "Sound/DirectSoundStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Sound/DirectSound.h"
#include "Sound/SoundSystem.h"
#include "Utils/Log.h"

// ---------------------------------------------------------------- the rings of the process

namespace
{
// Made once and never destroyed: a ring let go on a worker may end after the
// statics of the process.
CRecursiveLock& RingsLock()
{
    static auto* lock = new CRecursiveLock();
    return *lock;
}

std::vector<DirectSoundStream*>& Rings()
{
    static auto* rings = new std::vector<DirectSoundStream*>();
    return *rings;
}
}  // namespace

DirectSoundStream::DirectSoundStream()
{
    SetWorkerPriority(kWatchdogPriority);
    std::lock_guard<CRecursiveLock> lock(RingsLock());
    Rings().push_back(this);
}

DirectSoundStream::~DirectSoundStream()
{
    {
        std::lock_guard<CRecursiveLock> lock(RingsLock());
        auto& rings = Rings();
        rings.erase(std::remove(rings.begin(), rings.end(), this), rings.end());
    }
    JoinThread();
    ReleaseBufferLocked();
}

void DirectSoundStream::ForEachRing(const std::function<void(DirectSoundStream&)>& visit)
{
    std::lock_guard<CRecursiveLock> lock(RingsLock());
    for (DirectSoundStream* ring : Rings())
        visit(*ring);
}

// ---------------------------------------------------------------- creation

bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format, std::uint64_t deviceGeneration)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    m_failure.clear();
    m_bufferRefusal = S_OK;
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
    m_desc.guid3DAlgorithm = GUID_NULL;
    if (!MakeBufferLocked(device))
        return false;
    m_deviceGeneration = deviceGeneration;
    ForgetWrittenLocked();
    m_state = Stopped;
    return true;
}

bool DirectSoundStream::MakeBufferLocked(IDirectSound8* device)
{
    m_desc.lpwfxFormat = &m_format;
    HRESULT hr = device->CreateSoundBuffer(&m_desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr))
    {
        // Tried again and again while the device refuses: its callers say it
        // once (see GetBufferRefusal).
        m_pSoundBuffer = nullptr;
        m_bufferRefusal = hr;
        return false;
    }
    m_caps.dwSize = sizeof(DSBCAPS);
    hr = m_pSoundBuffer->GetCaps(&m_caps);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
        ReleaseBufferLocked();
        return false;
    }
    return true;
}

void DirectSoundStream::ReleaseBufferLocked()
{
    if (m_pSoundBuffer)
        m_pSoundBuffer->Release();
    m_pSoundBuffer = nullptr;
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

// ---------------------------------------------------------------- positions: the cursor, holes, silence ahead

DWORD DirectSoundStream::RingOffset(std::uint64_t position) const
{
    return static_cast<DWORD>((position - m_origin) % m_caps.dwBufferBytes);
}

BYTE DirectSoundStream::SilentByte() const
{
    // 8-bit PCM is silent at 128, 16-bit at 0.
    return m_format.wBitsPerSample == 8 ? 0x80 : 0;
}

HRESULT DirectSoundStream::TrackCursorLocked()
{
    // The clock is read before the cursor, so that the cursor has moved at
    // least as long as the clock says, however the thread is held up.
    const DWORD now = SoundSystem().TimeGetTime();
    DWORD cursor = 0, writeCursor = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&cursor, &writeCursor);
    // Modulo 2^32: right across the clock's wrap.
    const auto elapsed = static_cast<std::int64_t>(static_cast<DWORD>(now - m_lastTick)) *
                         static_cast<std::int64_t>(m_format.nAvgBytesPerSec) / 1000;
    m_lastTick = now;
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        m_played += static_cast<std::uint64_t>(elapsed);  // the clock alone, as best it can
        SkipHoleLocked();
        return hr;
    }
    const auto size = static_cast<std::int64_t>(m_caps.dwBufferBytes);
    const std::int64_t seen = (static_cast<std::int64_t>(cursor) + size - m_lastCursor) % size;
    m_lastCursor = cursor;
    m_played += static_cast<std::uint64_t>(seen + UnseenRoundsLocked(elapsed, seen) * size);
    m_lead = static_cast<std::uint32_t>((static_cast<std::int64_t>(writeCursor) + size - cursor) % size);
    SkipHoleLocked();
    NoteLookLocked(now);
    return S_OK;
}

void DirectSoundStream::NoteLookLocked(DWORD now, bool always)
{
    // Of two looks in one tick of the clock, the one whose cursor was read
    // nearer to it: the clock is read before the cursor, and a thread held
    // up between the two reads the cursor further on.
    if (!m_looks.empty() && m_looks.back().tick == now)
    {
        if (m_played < m_looks.back().played)
            m_looks.back() = {now, m_played, PlayedAudioLocked()};
        return;
    }
    if (!always && !m_looks.empty() && static_cast<DWORD>(now - m_looks.back().tick) < kLookSpacingMs)
        return;
    m_looks.push_back({now, m_played, PlayedAudioLocked()});
    while (m_looks.size() > 2 && static_cast<DWORD>(now - m_looks.front().tick) > kLookHistoryMs)
        m_looks.pop_front();
}

DirectSoundStream::Look DirectSoundStream::LookAtLocked(DWORD heardAt, DWORD now) const
{
    if (m_looks.empty())
        return {now, m_played, PlayedAudioLocked()};
    // Ages from now, so that the clock's wrap does not matter; a moment
    // after now is now.
    DWORD heardAge = now - heardAt;
    if (heardAge > 0x7fffffffu)
        heardAge = 0;
    const auto age = [now](const Look& look) { return static_cast<DWORD>(now - look.tick); };
    std::size_t after = 0;  // the first look after that moment
    while (after < m_looks.size() && age(m_looks[after]) >= heardAge)
        ++after;
    // Before the first look: the play began after it (or longer ago than
    // the history holds), and was heard from where it begins.
    if (after == 0)
        return m_looks.front();
    const Look& before = m_looks[after - 1];
    if (after == m_looks.size())
        return before;
    // Between two looks the cursor is taken to have gone on at real pace
    // from the first until it reached where the second found it, in whole
    // sample frames; holes between them are taken to come last. A device
    // that stopped between them left the cursor standing from then on:
    // spread evenly over the span, its travel would place the moment heard
    // too early by the share of the span after the stop, and a starved
    // worker looks seconds apart. The pace of the looks before is no
    // measure: the cursor moves in the mixer's steps, which a short span
    // between two looks makes seem slow or fast.
    const Look& next = m_looks[after];
    if (next.played <= before.played)
        return before;
    const DWORD into = age(before) - heardAge;
    const auto atPace = static_cast<std::uint64_t>(std::llround(m_format.nAvgBytesPerSec / 1000.0 * into));
    std::uint64_t moved = std::min(next.played - before.played, atPace);
    if (m_format.nBlockAlign)
        moved -= moved % m_format.nBlockAlign;
    return {heardAt, before.played + moved, before.audio + std::min(moved, next.audio - before.audio)};
}

std::int64_t DirectSoundStream::UnseenRoundsLocked(std::int64_t elapsed, std::int64_t seen)
{
    // The cursor shows where it stands in the ring, not how often it went
    // round. A look shorter than half a ring's time cannot hide a round of a
    // cursor up to twice real pace: what it showed is its travel, and tells
    // its pace (of the last seconds: a starved mixer moves it slowly, a null
    // device fast).
    const auto size = static_cast<std::int64_t>(m_caps.dwBufferBytes);
    if (elapsed < size / 2)
    {
        m_paceClock += elapsed;
        m_paceTravel += seen;
        if (m_paceClock >= size)
        {
            m_paceClock /= 2;
            m_paceTravel /= 2;
        }
        return 0;
    }
    // After a longer look (nobody looked: a starved process) a round went by
    // unseen only where the cursor, at its pace, had to go that far: a
    // cursor at real pace or slower goes no round in less than a ring's
    // time, and a slow cursor's short travel is no round it went unseen
    // (crediting one would skip music nobody heard, or end the song early).
    // Without a pace seen yet, real pace is the most a cursor is taken to
    // go. A cursor that did not move at all went no round: the device
    // stands. The clock is read before the cursor, so a hold-up between the
    // two shows the cursor further than the clock: a quarter of a round is
    // left for that.
    if (elapsed < size || seen == 0)
        return 0;
    const bool paceKnown = m_paceClock >= size / 6;
    const double pace = paceKnown ? static_cast<double>(m_paceTravel) / static_cast<double>(m_paceClock) : 1.0;
    const double rounds =
        std::floor((pace * static_cast<double>(elapsed) - static_cast<double>(seen)) / static_cast<double>(size) + 0.25);
    return rounds > 0.0 ? static_cast<std::int64_t>(rounds) : 0;
}

void DirectSoundStream::ForgetPaceLocked()
{
    m_paceClock = 0;
    m_paceTravel = 0;
}

void DirectSoundStream::SkipHoleLocked()
{
    while (!m_holes.empty() && m_holes.front().second <= m_played)
    {
        m_holesPassed += m_holes.front().second - m_holes.front().first;
        m_holes.pop_front();
    }
    // The cursor passed the last write: it played the silence kept there, a
    // hole. The writer goes on where the device takes the ring next, so that
    // what it writes sounds now rather than a round later, after a round of
    // whatever the ring held. Past the end there is nothing more to write.
    if (m_endWritten || m_played <= m_written)
        return;
    const std::uint64_t to = m_played + m_lead;
    m_holes.emplace_back(m_written, to);
    m_skipped += to - m_written;
    m_written = to;
    m_silentTo = std::max(m_silentTo, to);
}

void DirectSoundStream::SilenceAheadLocked()
{
    // The free space runs from the last write to the cursor a round on: the
    // cursor plays all of it before anything older. Only what the cursor
    // freed since the last time is silenced.
    if (!m_pSoundBuffer)
        return;
    const std::uint64_t to = m_played + m_caps.dwBufferBytes;
    std::uint64_t from = std::max(m_written, m_silentTo);
    from = std::max(from, m_played);
    if (from >= to)
        return;
    if (WriteLocked(from, nullptr, static_cast<std::uint32_t>(to - from)))
        m_silentTo = to;
}

std::uint64_t DirectSoundStream::AudioWrittenLocked() const
{
    std::uint64_t silent = m_holesPassed;
    for (const auto& hole : m_holes)
        silent += hole.second - hole.first;
    const std::uint64_t to = m_endWritten ? m_audioEnd : m_written;
    return to > silent ? to - silent : 0;
}

std::uint64_t DirectSoundStream::PlayedAudioLocked() const
{
    std::uint64_t heard = m_played;
    if (m_endWritten)
        heard = std::min(heard, m_audioEnd);
    // Holes all lie before the end of the audio.
    std::uint64_t silent = m_holesPassed;
    for (const auto& hole : m_holes)
        if (hole.first < heard)
            silent += std::min(hole.second, heard) - hole.first;
    return heard > silent ? heard - silent : 0;
}

std::uint32_t DirectSoundStream::AvailableLocked()
{
    if (!m_pSoundBuffer)
    {
        if (!m_refillsWhileAway)
            return 0;
        const auto kept = static_cast<std::uint32_t>(m_kept.size());
        return kept >= m_caps.dwBufferBytes ? 0 : m_caps.dwBufferBytes - kept;
    }
    if (m_state == Playing)
        if (const HRESULT hr = TrackCursorLocked(); FAILED(hr))
        {
            LogPrintf(GetMainLog(), "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
            return 0;
        }
    const std::uint64_t queued = m_written > m_played ? m_written - m_played : 0;
    const std::uint32_t size = m_caps.dwBufferBytes;
    return queued >= size ? 0 : size - static_cast<std::uint32_t>(queued);
}

std::uint32_t DirectSoundStream::GetAvailableSize()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return AvailableLocked();
}

std::uint32_t DirectSoundStream::GetWriteOffset()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_caps.dwBufferBytes ? RingOffset(m_written) : 0;
}

std::uint64_t DirectSoundStream::GetTotalWritten()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_written;
}

std::uint64_t DirectSoundStream::GetPlayedBytes()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_state == Playing && m_pSoundBuffer)
        TrackCursorLocked();
    return m_played;
}

std::uint64_t DirectSoundStream::GetPlayedAudio()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_state == Playing && m_pSoundBuffer)
        TrackCursorLocked();
    if (m_ended && m_state != Playing)
        return m_audioAtEnd;
    return PlayedAudioLocked();
}

std::uint64_t DirectSoundStream::GetSkippedBytes()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_skipped;
}

// ---------------------------------------------------------------- writing and the end

bool DirectSoundStream::WriteLocked(std::uint64_t position, const void* data, std::uint32_t bytes)
{
    if (!m_pSoundBuffer)
    {
        // Kept for the new device, after what is kept already.
        if (!m_refillsWhileAway || position != m_played + m_kept.size())
            return false;
        if (data)
            m_kept.insert(m_kept.end(), static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + bytes);
        else
            m_kept.insert(m_kept.end(), bytes, SilentByte());
        return true;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    const DWORD offset = RingOffset(position);
    HRESULT hr = m_pSoundBuffer->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (hr == DSERR_BUFFERLOST)
    {
        // Taken back from another program, it is written where the stream
        // stands (from the device's write cursor it would be out of step).
        const HRESULT restored = m_pSoundBuffer->Restore();
        if (FAILED(restored))
            NoteSoundDeviceFailure(restored);
        hr = m_pSoundBuffer->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    }
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        if (data)
            LogPrintf(GetMainLog(), "m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    const DWORD head = std::min<DWORD>(firstBytes, bytes);
    const DWORD tail = second ? std::min<DWORD>(secondBytes, bytes - head) : 0;
    if (data)
    {
        std::memcpy(first, data, head);
        if (tail)
            std::memcpy(second, static_cast<const BYTE*>(data) + head, tail);
    }
    else
    {
        std::memset(first, SilentByte(), head);
        if (tail)
            std::memset(second, SilentByte(), tail);
    }
    hr = m_pSoundBuffer->Unlock(first, firstBytes, second, secondBytes);
    if (FAILED(hr))
    {
        if (data)
            LogPrintf(GetMainLog(), "m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

bool DirectSoundStream::AddSoundData(const void* data, std::uint32_t bytes)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    // What a writer that has yet to go back read is not what comes next.
    if (m_rewindPending || (!m_pSoundBuffer && !m_refillsWhileAway) || !data || bytes == 0)
        return false;
    if (bytes > AvailableLocked())
    {
        LogPrintf(GetMainLog(), "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    if (!WriteLocked(m_written, data, bytes))
        return false;
    m_written += bytes;
    m_silentTo = std::max(m_silentTo, m_written);
    SilenceAheadLocked();
    return true;
}

bool DirectSoundStream::AddSilence()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_rewindPending)
        return false;
    if (m_endWritten)
        return true;
    if (m_state == NotCreated)
        return false;
    // Where the cursor stands first: a writer that fell behind ends where
    // the listener is.
    const std::uint32_t room = AvailableLocked();
    m_audioEnd = m_written;
    m_endWritten = true;
    const auto bytes = static_cast<std::uint32_t>(static_cast<float>(m_format.nAvgBytesPerSec) * 0.1f);
    if (bytes != 0 && bytes <= room && WriteLocked(m_written, nullptr, bytes))
    {
        m_written += bytes;
        m_silentTo = std::max(m_silentTo, m_written);
    }
    SilenceAheadLocked();
    return true;
}

// ---------------------------------------------------------------- playing and stopping

bool DirectSoundStream::Play()
{
    {
        std::lock_guard<CRecursiveLock> lock(m_lock);
        if (m_state == NotCreated)
        {
            LogPrintf(GetMainLog(), "DirectSoundStream == Can't play!\n");
            return false;
        }
        if (m_state == Playing)
            return true;
        // Without its device it starts once one answers.
        if (m_pSoundBuffer)
        {
            SilenceAheadLocked();
            // Where the cursor starts, read while it stands still.
            DWORD cursor = 0;
            if (FAILED(m_pSoundBuffer->GetCurrentPosition(&cursor, nullptr)))
                cursor = 0;
            const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
            if (FAILED(hr))
            {
                NoteSoundDeviceFailure(hr);
                LogPrintf(GetMainLog(), "m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
                return false;
            }
            m_lastCursor = cursor;
        }
        m_ended = false;
        m_audioAtEnd = 0;
        ForgetPaceLocked();
        m_lastTick = SoundSystem().TimeGetTime();
        m_state = Playing;
        NoteLookLocked(m_lastTick, true);
    }
    Wake();
    return true;
}

bool DirectSoundStream::StopLocked()
{
    if (m_state != Playing)
        return false;
    if (m_pSoundBuffer)
    {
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
    }
    ForgetWrittenLocked();
    m_state = Stopped;
    return true;
}

void DirectSoundStream::StopAtTheEndLocked()
{
    // What the play sounded stays readable once the ring is stopped.
    const std::uint64_t audio = PlayedAudioLocked();
    m_ended = true;
    if (StopLocked())
        m_audioAtEnd = audio;
}

void DirectSoundStream::ForgetWrittenLocked()
{
    m_written = 0;
    m_played = 0;
    m_origin = 0;
    m_silentTo = 0;
    m_endWritten = false;
    m_audioEnd = 0;
    m_holes.clear();
    m_holesPassed = 0;
    m_skipped = 0;
    m_lead = 0;
    m_lastCursor = 0;
    ForgetPaceLocked();
    m_kept.clear();
    m_refillsWhileAway = false;
    m_rewindPending = false;
    m_rewindAudio = 0;
    m_looks.clear();
}

bool DirectSoundStream::Stop()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return StopLocked();
}

bool DirectSoundStream::Rewind()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_state == NotCreated)
        return false;
    if (m_state == Playing && !StopLocked())
        return false;
    if (m_pSoundBuffer)
    {
        const HRESULT hr = m_pSoundBuffer->SetCurrentPosition(0);
        if (FAILED(hr))
        {
            LogPrintf(GetMainLog(), "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
            return false;
        }
    }
    ForgetWrittenLocked();
    m_ended = false;
    m_audioAtEnd = 0;
    return true;
}

// ---------------------------------------------------------------- volume and mute

bool DirectSoundStream::SetVolume(std::uint32_t percent)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    const bool kept = m_pSoundBuffer || m_waitsForDevice;
    if (m_muted)
    {
        m_savedVolume = percent;
        return kept;
    }
    if (!m_pSoundBuffer)
    {
        m_volume = percent;
        return kept;
    }
    const HRESULT hr = m_pSoundBuffer->SetVolume(PercentToAttenuation(percent));
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_volume = percent;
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
    if (m_muted)
    {
        m_muted = false;
        m_volume = m_savedVolume;
    }
    else
    {
        // The volume asked for, which a ring waiting for its device keeps too.
        m_savedVolume = m_volume;
        m_muted = true;
    }
    ApplyVolumeLocked();
}

void DirectSoundStream::ApplyVolumeLocked()
{
    if (!m_pSoundBuffer)
        return;
    const HRESULT hr = m_pSoundBuffer->SetVolume(m_muted ? DSBVOLUME_MIN : PercentToAttenuation(m_volume));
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

// ---------------------------------------------------------------- the sound device going and coming back

void DirectSoundStream::LetDeviceGo(DWORD heardAt)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_pSoundBuffer)
        return;
    if (m_state == Playing)
    {
        // Where the cursor stands now, as the last of its history.
        if (SUCCEEDED(TrackCursorLocked()))
            NoteLookLocked(m_lastTick, true);
        const DWORD now = m_lastTick;
        const Look heard = LookAtLocked(heardAt, now);
        // Only silence went unheard (a hole, or what follows the end): the
        // ring plays on from where it stands.
        if (heard.audio < PlayedAudioLocked())
        {
            GoBackLocked(heard, heardAt, now);
            ReleaseBufferLocked();
            m_waitsForDevice = true;
            return;
        }
    }
    LetDeviceGo();
}

void DirectSoundStream::GoBackLocked(const Look& heard, DWORD heardAt, DWORD now)
{
    // The writer wrote on from where the listener will be taken back to.
    const std::uint64_t written = AudioWrittenLocked();
    m_rewindAudio += written > heard.audio ? written - heard.audio : 0;
    m_rewindPending = true;
    // The stream as it was heard: what it played up to there, of which the
    // audio was heard and the rest silence, and nothing written after.
    m_played = heard.played;
    m_written = heard.played;
    m_silentTo = heard.played;
    m_holes.clear();
    m_holesPassed = heard.played - heard.audio;
    m_endWritten = false;
    m_audioEnd = 0;
    m_kept.clear();
    m_refillsWhileAway = true;
    ForgetPaceLocked();
    // Nothing was heard after that moment: the history stands still there.
    DWORD heardAge = now - heardAt;
    if (heardAge > 0x7fffffffu)
        heardAge = 0;
    while (!m_looks.empty() && static_cast<DWORD>(now - m_looks.back().tick) < heardAge)
        m_looks.pop_back();
    NoteLookLocked(now - heardAge, true);
    NoteLookLocked(now, true);
}

bool DirectSoundStream::TakeRewind(std::uint64_t& unheardAudio)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_rewindPending)
        return false;
    unheardAudio = m_rewindAudio;
    m_rewindAudio = 0;
    m_rewindPending = false;
    return true;
}

bool DirectSoundStream::IsRewindPending()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_rewindPending;
}

void DirectSoundStream::LetDeviceGo()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (!m_pSoundBuffer)
        return;
    if (m_state == Playing)
        TrackCursorLocked();
    // What the ring holds and has not played, from where the cursor stands.
    // A buffer that cannot be read any more keeps nothing: the writer then
    // goes on where the cursor stood.
    m_kept.clear();
    if (m_written > m_played)
    {
        const auto bytes = static_cast<DWORD>(m_written - m_played);
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        if (SUCCEEDED(m_pSoundBuffer->Lock(RingOffset(m_played), bytes, &first, &firstBytes, &second, &secondBytes, 0)))
        {
            const DWORD head = std::min(firstBytes, bytes);
            m_kept.assign(static_cast<BYTE*>(first), static_cast<BYTE*>(first) + head);
            if (second && head < bytes)
                m_kept.insert(m_kept.end(), static_cast<BYTE*>(second),
                              static_cast<BYTE*>(second) + std::min(secondBytes, bytes - head));
            m_pSoundBuffer->Unlock(first, firstBytes, second, secondBytes);
        }
    }
    ReleaseBufferLocked();
    m_waitsForDevice = true;
}

bool DirectSoundStream::MoveToDevice(IDirectSound8* device, std::uint64_t deviceGeneration)
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_state == NotCreated || (m_pSoundBuffer && m_deviceGeneration == deviceGeneration))
        return true;
    // Made on a device that has gone since.
    if (m_pSoundBuffer)
        LetDeviceGo();
    m_bufferRefusal = S_OK;
    if (!MakeBufferLocked(device))
        return false;
    // The new ring starts at the position where the listener was.
    m_origin = m_played;
    m_lastCursor = 0;
    m_silentTo = m_played;
    bool lost = false;
    if (m_written > m_played)
    {
        const auto bytes = static_cast<std::uint32_t>(m_written - m_played);
        lost = m_kept.size() != bytes || !WriteLocked(m_played, m_kept.data(), bytes);
        if (lost)
            WriteLocked(m_played, nullptr, bytes);
        m_silentTo = m_written;
    }
    SilenceAheadLocked();
    ApplyVolumeLocked();
    if (m_state == Playing)
    {
        const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr))
        {
            // It waits on, with what it kept, for the next try.
            NoteSoundDeviceFailure(hr);
            m_bufferRefusal = hr;
            ReleaseBufferLocked();
            return false;
        }
        m_lastTick = SoundSystem().TimeGetTime();
        ForgetPaceLocked();
        NoteLookLocked(m_lastTick, true);
    }
    // What was lost with the old buffer is a hole, counted once the ring
    // stands on its new device.
    if (lost)
        m_holes.emplace_back(m_played, m_written);
    m_deviceGeneration = deviceGeneration;
    m_waitsForDevice = false;
    m_refillsWhileAway = false;
    m_kept.clear();
    m_kept.shrink_to_fit();
    return true;
}

bool DirectSoundStream::IsWaitingForDevice()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_waitsForDevice;
}

// ---------------------------------------------------------------- the watchdog

DWORD DirectSoundStream::Run()
{
    while (!QuitRequested())
    {
        if (m_state == Playing)
        {
            std::lock_guard<CRecursiveLock> lock(m_lock);
            if (m_state == Playing && m_pSoundBuffer)
            {
                TrackCursorLocked();
                if (m_endWritten && m_played >= m_audioEnd)
                    StopAtTheEndLocked();
                else
                    SilenceAheadLocked();
            }
        }
        else if (!WaitForWake())
            break;
        if (!SleepUnlessQuit(kWatchdogPeriodMs))
            break;
    }
    return 0;
}
