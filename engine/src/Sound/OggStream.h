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
// thread decodes it block by block into a DirectSoundStream.
//
// Once opened, only the worker touches the reader: every read and seek of
// the file happens there, never on the caller's thread. Play and Stop (the
// main thread's calls) change the state and the ring at once and leave the
// file work to the worker: Play shows the stream playing and has the worker
// rewind the reader, queue the first blocks and start the ring; Stop
// silences and empties the ring. The ring lock that serialises them with
// the worker is never held across a read or seek of the file, so the main
// thread never waits for one. Every Play and Stop starts a new play: a block
// the worker read for an earlier one is dropped, not written.
//
// When the sound device stops, the ring goes back to where the listener last
// heard it (see DirectSoundStream::LetDeviceGo): the worker takes the reader
// back as far and writes on from there, so that the track goes on where it
// was heard, with nothing heard twice.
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
    // The worker's priority: a sound thread's, above the frames' thread, so
    // that decoding keeps ahead of the ring on a busy machine.
    static constexpr int kWorkerPriority = THREAD_PRIORITY_HIGHEST;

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

    COggStream() { SetWorkerPriority(kWorkerPriority); }
    ~COggStream() override;

    bool Init();
    // Opens the file on the caller's thread (the music player's opener runs
    // on a worker); `cancel` lets another thread end an Open in progress
    // (see COggSoundRead).
    bool Open(std::uint32_t resourceId, const std::string& name, COggSoundRead::CancelFlag cancel = {});
    // Why Init or Open failed, in words for the log.
    const std::string& GetFailure() const { return m_failure; }
    // Open failed because the sound device in place refused the ring's
    // buffer for a file that reads well: the device's refusal of the
    // stream's format (its rate and channels), no fault of the file.
    bool IsRefusedByDevice() const { return m_deviceAnswer == DeviceAnswer::RefusesFormat; }
    // Open failed because the sound device in place would not make the
    // ring's buffer for any other reason (out of memory, held by another
    // program, no driver ...): the device's failure, not the file's, and
    // none of the format's either.
    bool IsFailedByDevice() const { return m_deviceAnswer == DeviceAnswer::Fails; }
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    void Close();
    bool IsPlaying() const;
    // The length found at the open, in seconds.
    double GetDuration() const { return m_duration; }
    // How far the current play has sounded, in seconds: the audio the ring
    // has played, not what the worker has read ahead, nor the silence of a
    // hole or after the end. It stands at 0 until the ring has played some
    // of the track, moves while the ring plays (its last seconds too), and
    // keeps where it got to once a one-shot play has ended. A looped play's
    // position comes back to 0 with each pass.
    double GetPosition() const { return m_position; }

    State GetState() const { return m_state; }
    DirectSoundStream* GetStream() const { return m_stream.get(); }
    // A manual-reset event, set once a play has ended by itself (its audio
    // has all sounded, or it could not go on) and reset by the next Play or
    // Stop: a thread that waits for the end hears of it as it comes. Made
    // on the first call (null when it could not be made) and the stream's
    // own: a waiter that may outlive the stream waits on a duplicate.
    HANDLE EndEvent();

    // The worker thread.
    DWORD Run();

    // Makes the reader of each Open: a COggSoundRead, unless a test hands in
    // a stand-in (a reader that fails or waits where the test says). Null
    // puts the plain reader back.
    using ReaderFactory = std::function<std::unique_ptr<COggSoundRead>()>;
    static void SetReaderFactory(ReaderFactory factory);

private:
    // Playing once, draining or looped: the states in which the ring is fed.
    bool IsFilling() const;
    // Under the ring lock: no Play or Stop came after the play numbered so.
    bool IsCurrent(std::uint64_t play) const { return m_play == play; }
    // Starts a new play of that state under the ring lock; its number.
    std::uint64_t BeginPlayLocked(State state);
    // The worker's: takes the start a Play asked for (0 for none) and the
    // number of the play in progress.
    std::uint64_t TakeStartRequest(std::uint64_t& play);
    void StartPlay(std::uint64_t play);
    // Rewinds the reader (the worker's alone); logs a failure, false then.
    bool ResetReader();
    // Takes the reader back over the audio the ring wrote that was not
    // heard (its device stopped), and has a one-shot play that had read to
    // its end read on.
    void GoBack(std::uint64_t play, std::uint64_t unheardAudio);
    // One block into the ring for that play; false when none went in.
    bool Fill(std::uint64_t play);
    // Fill, counting a failure against the current play; false when it failed.
    bool FillCounted(std::uint64_t play);
    // Fills while there is room and audio to read; false when a fill failed.
    bool FillWhileRoom(std::uint64_t play);
    // Ends a play that can no longer fill, as a finished one.
    void EndFailedPlay();
    // Ends a play whose ring has stopped: a one-shot play at the end of its
    // audio.
    void EndPlayIfOver();
    // Under the ring lock: the current play ended by itself.
    void NoteEndLocked();
    // Under the ring lock: how far the ring has played this play.
    void PublishPositionLocked();
    // The same, once a pass of the worker, while that play is the current one.
    void PublishPosition(std::uint64_t play);

    std::unique_ptr<COggSoundRead> m_reader;
    std::unique_ptr<DirectSoundStream> m_stream;
    HLOCAL m_decodeMemory = nullptr;
    BYTE* m_decodeBuffer = nullptr;
    // Serialises the main thread's calls with the worker's writes into the
    // ring and its changes of state; never held across file work.
    CRecursiveLock m_ringLock;
    bool m_ready = false;  // Init succeeded
    std::atomic<State> m_state{NotInitialised};
    std::uint64_t m_play = 0;         // the latest Play or Stop; under the ring lock
    bool m_endedByItself = false;     // the current play; under the ring lock
    HANDLE m_endEvent = nullptr;      // under the ring lock
    std::uint64_t m_startWanted = 0;  // a play the worker has yet to start, 0 for none; under the ring lock
    bool m_looped = false;            // the current play is looped; under the ring lock
    RefillRule m_rule{kBlockBytes, kRefillThreshold};
    std::atomic<int> m_fails{0};   // of the current play (or pass)
    bool m_passDelivered = false;  // the current pass wrote audio; the worker's
    // The byte of the track's pass that the next write into the ring begins
    // with; the worker's.
    std::uint64_t m_trackWritten = 0;
    std::atomic<double> m_duration{0.0};
    std::atomic<double> m_position{0.0};
    std::string m_failure;
    // What the device answered to the ring's buffer of the last Open.
    enum class DeviceAnswer
    {
        Made,
        RefusesFormat,
        Fails,
    } m_deviceAnswer = DeviceAnswer::Made;
};
