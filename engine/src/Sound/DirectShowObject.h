#pragma once

#include <windows.h>

#include <strmif.h>
#include <control.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Sound/Thread.h"

// One music file of any type DirectShow can render: a filter graph that is
// run, stopped and rewound from the main thread, and a completion thread that
// waits on the graph's event handle to loop the file or to stop and rewind it
// at its end. Graph control calls and the state are guarded by one lock; the
// completion thread waits on events, so it is woken for each Play and can be
// ended and joined wherever it waits.
class DirectShowObject : public CThreadImpl<DirectShowObject>
{
public:
    enum State : std::int32_t
    {
        NotInitialised = 0,
        Stopped = 1,
        Running = 2,
        Paused = 3,
    };

    // Longest file name, in wide characters with the terminator.
    static constexpr int kMaxWideName = 261;

    DirectShowObject() = default;
    ~DirectShowObject() override;

    bool Init();
    bool Open(const std::string& fileName);
    bool Play(bool loop);
    bool Stop();
    bool Rewind();
    bool SetVolume(std::uint32_t percent);
    void ToggleMute();
    bool Pause();
    bool Resume();
    float GetDuration();
    float GetPosition();
    std::uint32_t GetVolume();
    bool IsPlaying() const { return m_state == Running; }
    void Release();

    State GetState() const { return m_state; }
    bool IsMuted() const { return m_muted; }
    IMediaPosition* GetMediaPosition() const { return m_pMediaPosition; }

    // The completion thread.
    DWORD Run();

private:
    bool StopLocked();
    bool RewindLocked();
    // Handles one event of the graph; false ends the completion thread.
    bool OnGraphEvent(long code);

    std::recursive_mutex m_lock;
    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    std::uint32_t m_savedVolume = 0;
    bool m_muted = false;
    std::atomic<bool> m_loop{false};
    std::atomic<State> m_state{NotInitialised};
};
