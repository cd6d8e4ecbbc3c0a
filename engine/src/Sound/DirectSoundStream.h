#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Sound/Thread.h"

// A looping DirectSound buffer of three seconds used as a ring: a producer
// appends PCM behind the write offset while the buffer plays, and the
// stream's watchdog thread stops the buffer once the cursor has passed the
// last of the audio. The ring's positions and the buffer calls are guarded
// by one lock, so that a Stop from the main thread or the watchdog never
// lands in the middle of a write.
//
// Positions count bytes of the stream since its last start: where the next
// write goes, and how far the device's play cursor has gone. What the cursor
// finds beyond the last write is silence, never audio of a round before:
// every write and every look of the watchdog keeps the free space ahead of
// the cursor silent. A writer that falls behind (a starved process) goes on
// from where the cursor is, so that the listener hears a hole at worst,
// never a repeat. What has been played counts audio only: the silence of
// holes and after the end is no part of the track.
//
// The cursor runs at the device's pace: faster than real time on some
// devices (a null sound device here plays about 3.7 times as fast), and at
// any pace the clock cannot know. It shows where it stands in the ring, not
// how often it went round; when nobody looked for a ring's time or more (a
// starved process), the clock and the cursor's pace of late tell the rounds
// that went by unseen, never a round that a slow cursor's travel explains.
//
// A ring outlives its sound device: when the device stops, the ring keeps
// what it holds and has not played and lets its buffer go; once a new device
// answers, the ring is made there and plays on from where the listener was.
// The cursor may have gone on past what the listener heard (what the sound
// server held is lost with it, and a device may run its cursor on after it
// stopped): the ring keeps the cursor's travel of the last seconds against
// the clock, goes back to where it stood when the device was last heard, and
// has its writer write again what was not heard.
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
    // The watchdog's priority: a sound thread's, above the frames' thread.
    static constexpr int kWatchdogPriority = THREAD_PRIORITY_TIME_CRITICAL;

    DirectSoundStream();
    ~DirectSoundStream() override;

    // `deviceGeneration` names the device (SoundDeviceGeneration): a ring
    // made on a device that has been replaced is moved to the new one.
    bool Create(IDirectSound8* device, const WAVEFORMATEX& format, std::uint64_t deviceGeneration = 0);
    bool AddSoundData(const void* data, std::uint32_t bytes);
    // Marks the end of the audio, with 0.1 s of silence after it (once):
    // the ring stops once the cursor has passed the last of the audio, and
    // however far it runs on before that is noticed, it plays silence.
    bool AddSilence();
    std::uint32_t GetAvailableSize();
    bool Play();
    bool Stop();
    // Empties a ring that is not playing: what is left in it must not sound
    // at the start of the next play.
    bool Rewind();
    bool SetVolume(std::uint32_t percent);
    std::uint32_t GetVolume();
    void ToggleMute();

    // Playing, also while its device is away (it plays on once one answers).
    bool IsPlaying() const { return m_state == Playing; }
    bool HasEnded() const { return m_ended && !IsPlaying(); }
    bool IsMuted() const { return m_muted; }
    State GetState() const { return m_state; }
    bool GetFormat(WAVEFORMATEX* format);
    std::uint32_t GetBufferSize() const { return m_caps.dwBufferBytes; }
    const WAVEFORMATEX& GetStreamFormat() const { return m_format; }
    std::uint32_t GetWriteOffset();
    // Where the next write goes, and how far the cursor has gone, in bytes
    // of the stream since its last start: 64-bit, so that a play of any
    // length never wraps them.
    std::uint64_t GetTotalWritten();
    std::uint64_t GetPlayedBytes();
    // The audio of this play the listener has heard: what the cursor passed,
    // less the silence of holes and after the end. It keeps its value once
    // the ring has stopped at the end, until the next start.
    std::uint64_t GetPlayedAudio();
    // The silence the writer skipped this play because the cursor had passed
    // its write offset.
    std::uint64_t GetSkippedBytes();
    // Why Create failed, in words for the log; empty after a success.
    const std::string& GetFailure() const { return m_failure; }
    // What the device answered when it last refused to make the ring's
    // buffer since Create, or to start it on a new device (S_OK for none):
    // a word on the format, or on the device itself (out of memory, held by
    // another program ...), which another device, or this one later, may
    // well take. Neither Create nor MoveToDevice says it in the log: its
    // caller does, once, with what the ring is for.
    HRESULT GetBufferRefusal() const { return m_bufferRefusal; }

    // The sound device stopped, heard to play up to now: the ring keeps what
    // it holds and has not played, and lets its buffer go (the device goes
    // only once nothing holds on to it). A playing ring still counts as
    // playing.
    void LetDeviceGo();
    // The same, for a device last heard to play at `heardAt` (the sound
    // system's clock): what the cursor played after that was not heard. The
    // ring goes back to where its cursor stood then, counts only the audio
    // heard up to there as played, and drops what it wrote after: its writer
    // goes back as far (TakeRewind) and fills it again meanwhile, so that it
    // plays at once on the new device. A play that began after that moment
    // goes back to its start.
    void LetDeviceGo(DWORD heardAt);
    // The writer's side of a ring that went back: true once for each time,
    // with the bytes of audio it wrote that were not heard. The writer reads
    // that much again, from as far back in its source, and writes on; until
    // it has taken the rewind the ring takes no writes.
    bool TakeRewind(std::uint64_t& unheardAudio);
    bool IsRewindPending();
    // A new device answers: a ring made on another device, or waiting for
    // one, is made on it with what it kept, and plays on when it played.
    // False when it could not be made or started there: it then waits on,
    // with what it kept, for the next try.
    bool MoveToDevice(IDirectSound8* device, std::uint64_t deviceGeneration);
    bool IsWaitingForDevice();
    // Every ring of the process, under the lock that keeps them alive.
    static void ForEachRing(const std::function<void(DirectSoundStream&)>& visit);

    // The watchdog thread.
    DWORD Run();

private:
    // True for a rate the device plays; otherwise the failure says why.
    bool RateIsPlayable(IDirectSound8* device, DWORD rate);
    bool MakeBufferLocked(IDirectSound8* device);
    void ApplyVolumeLocked();
    std::uint32_t AvailableLocked();
    DWORD RingOffset(std::uint64_t position) const;
    BYTE SilentByte() const;
    // Writes bytes (or silence, without data) at a position of the ring.
    bool WriteLocked(std::uint64_t position, const void* data, std::uint32_t bytes);
    // Silences the free space between the last write and the cursor a round
    // on, as far as it is not known silent yet.
    void SilenceAheadLocked();
    // Reads the cursor and adds what it travelled since the last look; a
    // cursor past the last write makes a hole that the writer skips. A
    // failure when the cursor could not be read (the clock alone counted).
    HRESULT TrackCursorLocked();
    // The rounds the cursor went unseen between two looks, `elapsed` bytes
    // of the clock apart, in which it showed `seen` bytes of travel.
    std::int64_t UnseenRoundsLocked(std::int64_t elapsed, std::int64_t seen);
    void ForgetPaceLocked();
    // Where the cursor stood, and the audio it had played, at a look.
    struct Look
    {
        DWORD tick;
        std::uint64_t played;
        std::uint64_t audio;
    };
    // Keeps the look of that moment in the history of the cursor's travel
    // (`always`: however soon after the last one).
    void NoteLookLocked(DWORD now, bool always = false);
    // Where the cursor stood at `heardAt`, as the history tells it.
    Look LookAtLocked(DWORD heardAt, DWORD now) const;
    // Goes back to where the cursor stood when the device was last heard.
    void GoBackLocked(const Look& heard, DWORD heardAt, DWORD now);
    // The audio written this play: the writes, less the holes.
    std::uint64_t AudioWrittenLocked() const;
    void SkipHoleLocked();
    std::uint64_t PlayedAudioLocked() const;
    bool StopLocked();
    void StopAtTheEndLocked();
    // Empties the ring's positions and what it kept (the buffer stands still).
    void ForgetWrittenLocked();
    void ReleaseBufferLocked();

    CRecursiveLock m_lock;
    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_caps = {sizeof(DSBCAPS)};
    DSBUFFERDESC m_desc = {};
    WAVEFORMATEX m_format = {};
    std::uint64_t m_deviceGeneration = 0;
    std::uint32_t m_volume = 100;       // the last volume asked for
    std::uint32_t m_savedVolume = 100;  // to restore on unmute
    bool m_muted = false;
    std::atomic<bool> m_ended{false};
    std::uint64_t m_written = 0;   // where the next write goes
    std::uint64_t m_played = 0;    // how far the cursor has gone since Play
    std::uint64_t m_origin = 0;    // the position at offset 0 of the ring
    std::uint64_t m_silentTo = 0;  // [m_written, m_silentTo) known silent
    bool m_endWritten = false;
    std::uint64_t m_audioEnd = 0;  // the end of the audio, once written
    // Holes the writer skipped, in positions; those the cursor has passed
    // are only counted.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> m_holes;
    std::uint64_t m_holesPassed = 0;
    std::uint64_t m_skipped = 0;
    std::uint64_t m_audioAtEnd = 0;  // the audio played, kept once the ring stopped at its end
    // How far ahead of the play cursor the device has taken the ring.
    std::uint32_t m_lead = 0;
    // The cursor and the clock at the last look, and the cursor's pace of
    // late: its travel over the clock's time (in bytes) in looks too short
    // to hide a round.
    DWORD m_lastCursor = 0;
    DWORD m_lastTick = 0;
    std::int64_t m_paceClock = 0;
    std::int64_t m_paceTravel = 0;
    // What the ring held and had not played when its device went, from the
    // position where it stood.
    bool m_waitsForDevice = false;
    std::vector<BYTE> m_kept;
    // A ring that went back takes its writer's audio while it waits, into
    // what it keeps (up to a ring's worth).
    bool m_refillsWhileAway = false;
    // The writer has yet to go back this many bytes of audio.
    bool m_rewindPending = false;
    std::uint64_t m_rewindAudio = 0;
    // The cursor's travel against the clock at the looks of the last
    // seconds, spaced at least kLookSpacingMs apart: the watch notices a stop
    // seconds after the device was last heard, later on a busy machine.
    static constexpr DWORD kLookSpacingMs = 25;
    static constexpr DWORD kLookHistoryMs = 30000;
    std::deque<Look> m_looks;
    std::atomic<State> m_state{NotCreated};
    std::string m_failure;
    HRESULT m_bufferRefusal = S_OK;
};
