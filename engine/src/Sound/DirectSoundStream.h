#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Sound/Thread.h"

// A looping DirectSound buffer of three seconds used as a ring: a producer
// appends PCM behind the write offset while the buffer plays, and the
// stream's watchdog thread stops the buffer once everything written has been
// played. The ring's position, the totals and the buffer calls are guarded by
// one lock, so that a Stop from the main thread or the watchdog never lands
// in the middle of a write.
class DirectSoundStream : public CThreadImpl<DirectSoundStream>
{
public:
    enum State : std::int32_t
    {
        NotCreated = 0,
        Stopped = 1,
        Playing = 2,
    };

    static constexpr DWORD kWatchdogPeriodMs = 50;

    DirectSoundStream() = default;
    ~DirectSoundStream() override;

    bool Create(IDirectSound8* device, const WAVEFORMATEX& format);
    bool AddSoundData(const void* data, std::uint32_t bytes);
    // Appends 0.1 s of silence, and silences as much of the free space after
    // it, unless the ring has played out with nothing queued since.
    bool AddSilence();
    std::uint32_t GetAvailableSize();
    bool Play();
    bool Stop();
    // Empties a ring that is not playing: what is left in it (the silence
    // written after its end) must not sound at the start of the next play.
    bool Rewind();
    bool SetVolume(std::uint32_t percent);
    std::uint32_t GetVolume();
    void ToggleMute();

    bool IsPlaying() const { return m_pSoundBuffer && m_state == Playing; }
    bool HasEnded() const { return m_ended && !IsPlaying(); }
    bool IsMuted() const { return m_muted; }
    State GetState() const { return m_state; }
    bool GetFormat(WAVEFORMATEX* format);
    std::uint32_t GetBufferSize() const { return m_caps.dwBufferBytes; }
    const WAVEFORMATEX& GetStreamFormat() const { return m_format; }
    std::uint32_t GetWriteOffset();
    // Bytes written since the last start, and the watchdog's estimate of the
    // bytes played: 64-bit, so that a play of any length never wraps them.
    std::uint64_t GetTotalWritten();
    std::uint64_t GetPlayedEstimate();
    // Why Create failed, in words for the log; empty after a success.
    const std::string& GetFailure() const { return m_failure; }

    // The watchdog thread.
    DWORD Run();

private:
    // True for a rate the device plays; otherwise the failure says why.
    bool RateIsPlayable(IDirectSound8* device, DWORD rate);
    std::uint32_t AvailableLocked();
    // Writes silence into the free space after the write offset, moving
    // neither the offset nor the total written.
    void SilenceAheadLocked(const BYTE* silence, std::uint32_t bytes);
    bool StopLocked();
    // Adds the milliseconds since the last look to the time played.
    void AdvancePlayedTimeLocked();

    CRecursiveLock m_lock;
    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_caps = {sizeof(DSBCAPS)};
    DSBUFFERDESC m_desc = {};
    WAVEFORMATEX m_format = {};
    std::uint32_t m_writeOffset = 0;
    std::uint32_t m_savedVolume = 0;
    bool m_muted = false;
    std::atomic<bool> m_ended{false};
    std::uint64_t m_totalWritten = 0;
    // Time played since Play, summed from the 32-bit multimedia clock pass
    // by pass, so that neither its wrap nor a long play overflows it.
    std::uint64_t m_playedMs = 0;
    DWORD m_lastTick = 0;
    std::atomic<State> m_state{NotCreated};
    std::string m_failure;
};
