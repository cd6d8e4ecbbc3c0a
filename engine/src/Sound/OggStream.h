#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Sound/DirectSoundStream.h"
#include "Sound/OggSoundRead.h"
#include "Sound/Thread.h"

// An Ogg Vorbis music track played without decoding it whole: a worker
// thread decodes it block by block into a DirectSoundStream. One critical
// section serialises the worker's fills with Play and Stop from the main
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
    static constexpr int kMaxFails = 10;
    static constexpr DWORD kIdleSleepMs = 10;

    COggStream() = default;
    ~COggStream() override;

    bool Init();
    bool Open(std::uint32_t resourceId, const std::string& name);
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

private:
    // Playing once, draining or looped: the states in which the ring is fed.
    bool IsFilling() const;
    void ResetReaderLocked();
    void FillWhileRoom(int& fails);

    std::unique_ptr<COggSoundRead> m_pOggStream;
    std::unique_ptr<DirectSoundStream> m_stream;
    HLOCAL m_decodeMemory = nullptr;
    BYTE* m_decodeBuffer = nullptr;
    CRITICAL_SECTION m_lock;
    bool m_lockReady = false;
    std::atomic<State> m_state{NotInitialised};
};
