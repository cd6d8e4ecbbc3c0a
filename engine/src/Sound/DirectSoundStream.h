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
//
// What has been played is counted from the device's play cursor, which runs
// at the device's pace: faster than real time on some devices (a null sound
// device here plays about 3.7 times as fast), and at any pace the clock
// cannot know. The cursor shows where it stands in the ring, not how often
// it went round; when the watchdog did not look for a ring's time or more (a
// starved process), the clock tells the rounds that went by unseen.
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
    // Appends 0.1 s of silence after the last of the audio, unless the ring
    // has played out with nothing queued since. From then on the watchdog
    // keeps the free space after it silent, so that however far the cursor
    // runs past the end before the ring is stopped, it plays silence, not
    // audio of long ago.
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
    // Bytes written since the last start, and bytes played since then (read
    // from the cursor now): 64-bit, so that a play of any length never wraps
    // them.
    std::uint64_t GetTotalWritten();
    std::uint64_t GetPlayedBytes();
    // Audio written since the ring last started that it has not played yet
    // (the silence after the end is not audio).
    std::uint64_t GetUnplayedAudio();
    // Why Create failed, in words for the log; empty after a success.
    const std::string& GetFailure() const { return m_failure; }

    // The watchdog thread.
    DWORD Run();

private:
    // True for a rate the device plays; otherwise the failure says why.
    bool RateIsPlayable(IDirectSound8* device, DWORD rate);
    std::uint32_t AvailableLocked();
    // Free bytes from the write offset up to a play cursor there.
    std::uint32_t FreeUpTo(DWORD cursor) const;
    BYTE SilentByte() const;
    // Writes silence into as much of the free space after the write offset
    // as is not silent yet, moving neither the offset nor the total written.
    void SilenceAheadLocked(std::uint32_t freeBytes);
    bool StopLocked();
    // Empties the ring's counts (the buffer stands still).
    void ForgetWrittenLocked();
    // Reads the cursor and adds what it travelled since the last look;
    // false when the cursor could not be read (the clock alone counted).
    bool AdvancePlayedLocked();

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
    std::uint64_t m_silenceWritten = 0;  // of the total: the silence after the end
    bool m_endWritten = false;           // silence follows the last audio
    std::uint32_t m_silentAhead = 0;     // bytes after the write offset known silent
    std::uint64_t m_played = 0;          // since Play
    // The cursor and the clock at the last look, and how far the clock's
    // time is ahead of the cursor's travel (in bytes; behind when negative).
    DWORD m_lastCursor = 0;
    DWORD m_lastTick = 0;
    std::int64_t m_clockLead = 0;
    std::atomic<State> m_state{NotCreated};
    std::string m_failure;
};
