#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Sound/DirectSoundStream.h"
#include "Sound/OggSoundRead.h"
#include "Sound/Thread.h"

// An Ogg Vorbis music track played without decoding it whole: a worker
// thread decodes it block by block into a DirectSoundStream. One lock
// serialises the worker's fills with Play and Stop from the main
// thread, and with them the reader and the decode buffer.
class COggStream : public CThreadImpl<COggStream>
{
public:
    enum State : std::int32_t
    {
        NotInitialised = 0,
        Stopped = 1,
        PlayingOnce = 2,
        Draining = 3,
        PlayingLooped = 4,
        PausedOnce = 5,
        PausedLooped = 6,
    };

    static constexpr std::uint32_t kBlockBytes = 40960;
    // The worker refills only while more than this is free, and a ring that
    // ran dry is restarted once more than this is queued again.
    static constexpr std::uint32_t kRefillThreshold = 0x14000;
    // Failed fills that end a play (each pass of a looped play that gave
    // audio counts anew).
    static constexpr int kMaxFails = 10;
    static constexpr DWORD kIdleSleepMs = 10;

    // Block size and refill threshold for a ring: the full sizes above where
    // the ring is large enough, else shares of it. A block holds whole
    // sample frames, the threshold is at least a block (so a refill it calls
    // for always fits) and at most a third of the ring (so a refilled ring
    // holds more than the threshold, and a ring that ran dry starts again).
    struct RefillRule
    {
        std::uint32_t blockBytes;
        std::uint32_t threshold;
    };
    static RefillRule RefillRuleFor(std::uint32_t ringBytes, std::uint32_t blockAlign);

    COggStream() = default;
    ~COggStream() override;

    bool Init();
    // `cancel` lets another thread end an Open in progress (see COggSoundRead).
    bool Open(std::uint32_t resourceId, const std::string& name, COggSoundRead::CancelFlag cancel = {});
    bool Fill();
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    void Close();
    bool IsPlaying() const;
    double GetDuration();
    double GetPosition();
    bool Reset();

    State GetState() const { return m_state; }
    DirectSoundStream* GetStream() const { return m_stream.get(); }

    // The worker thread.
    DWORD Run();

    // Called by the worker between its decision to restart a ring that ran
    // dry and the restart: a test lands a Stop there. Unset in the program.
    static void SetRestartHook(std::function<void()> hook);
    // Makes the reader of each Open: a COggSoundRead, unless a test hands in
    // a stand-in (a reader that fails or waits where the test says). Null
    // puts the plain reader back.
    using ReaderFactory = std::function<std::unique_ptr<COggSoundRead>()>;
    static void SetReaderFactory(ReaderFactory factory);

private:
    // Playing once, draining or looped: the states in which the ring is fed.
    bool IsFilling() const;
    // Logs a failed rewind; false then.
    bool ResetReaderLocked();
    // Fill, counting a failure against the current play; false when it failed.
    bool FillCounted();
    // Fills while there is room; false when a fill failed.
    bool FillWhileRoom();
    void RestartIfRanDry();
    // Ends a play that can no longer fill, as a finished one.
    void EndFailedPlay();

    std::unique_ptr<COggSoundRead> m_pOggStream;
    std::unique_ptr<DirectSoundStream> m_stream;
    HLOCAL m_decodeMemory = nullptr;
    BYTE* m_decodeBuffer = nullptr;
    CRecursiveLock m_lock;
    bool m_ready = false;  // Init succeeded
    std::atomic<State> m_state{NotInitialised};
    RefillRule m_rule{kBlockBytes, kRefillThreshold};
    std::atomic<int> m_fails{0};  // of the current play (or pass); changed under the lock
    bool m_passDelivered = false;  // the current pass wrote audio; under the lock
};
