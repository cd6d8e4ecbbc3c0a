#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Sound/MusicTrack.h"
#include "Sound/Workers/MusicOpener.h"
#include "Sound/Workers/SoundWorker.h"

// One piece of the music player's work on a worker thread: opening an entry,
// or letting a track's back end go (a DirectShow graph or an Ogg stream,
// whose ends wait for threads of their own). The player looks at it from the
// main thread once a frame; what the worker made is read only after the
// worker has ended. A job the player no longer waits for is cancelled and,
// when it does not end, left to its worker, which owns what it touches.
class CMusicJob
{
public:
    // How a track opened by the job starts playing as soon as it is open,
    // on the worker: a busy main thread takes the open's result a frame or
    // more later, and the listener would hear that frame as silence between
    // two tracks. Graphs and streams only; the others start when the main
    // thread takes them.
    struct StartAtOnce
    {
        bool loop = false;
        std::uint32_t volume = 100;  // in the track's range already
        bool muted = false;
        float from = 0.0f;  // seconds into the track
    };

    // Opens the entry through the opener. With a failed stamp, an entry
    // whose file still has it is not opened (Outcome::Unchanged). The track
    // opened plays at once, as `start` says.
    static std::unique_ptr<CMusicJob> Open(const CMusicTrack::Entry& entry, const CMusicFileStamp* failedStamp,
                                           std::shared_ptr<CMusicOpener> opener, const StartAtOnce& start);
    // The open of the entry that follows a playing track, made ahead so
    // that the change of track waits for no frame: its worker first waits
    // for that track's end (`end`) or for Go, then, when it has one, for
    // the renewal of the playback processes after a return of the sound
    // device (`renewal`, DirectShow/HostRenewal.h) or for GoWithoutRenewal,
    // and only then opens the entry as Open does and starts it at once; a
    // cancel ends either wait. Null when no thread or event could be made
    // for it.
    static std::unique_ptr<CMusicJob> FollowOn(const CMusicTrack::Entry& entry, const CMusicFileStamp* failedStamp,
                                               std::shared_ptr<CMusicOpener> opener, const StartAtOnce& start,
                                               CMusicTrackEnd end, CMusicTrackEnd renewal = {});
    // An open that waits for no end, only for that renewal (or for
    // GoWithoutRenewal): a graph opened after a return of the device.
    static std::unique_ptr<CMusicJob> AfterRenewal(const CMusicTrack::Entry& entry,
                                                   const CMusicFileStamp* failedStamp,
                                                   std::shared_ptr<CMusicOpener> opener, const StartAtOnce& start,
                                                   CMusicTrackEnd renewal);
    // Mutes and stops the back end at once (CMusicBackend::Silence), then
    // lets it go on the worker; a back end no thread could be made for goes
    // at once, on the caller's thread.
    static std::unique_ptr<CMusicJob> Release(const std::string& name, CMusicBackend backend);

    ~CMusicJob();
    CMusicJob(const CMusicJob&) = delete;
    CMusicJob& operator=(const CMusicJob&) = delete;

    // Made by Open (else by Release), whether or not it still runs.
    bool OpensAnEntry() const { return m_opensAnEntry; }
    const std::string& GetName() const;
    // False when no thread could be made for it (an open job then did
    // nothing and has nothing to give).
    bool IsStarted() const { return m_worker.IsStarted(); }
    bool HasEnded() const { return !IsStarted() || m_worker.Wait(0); }
    // Signalled once the worker has ended; null when it never started.
    HANDLE GetHandle() const { return m_worker.Handle(); }
    // A follow-on open goes on now, whether or not the end it waits for came
    // (to the renewal, when it waits for one).
    void Go();
    // It waits no longer for the renewal, which took too long.
    void GoWithoutRenewal();
    // Whether the open began: one cancelled while it waited never does,
    // ends at once and holds no entry back.
    bool HasBegunOpening() const;
    // Made to wait for the renewal of the playback processes (FollowOn's
    // `renewal`), until the player has seen that wait over: the open begun
    // after the renewal ran, or sent on without it (GoWithoutRenewal).
    bool WaitsForRenewal() const { return m_waitsForRenewal; }
    // The player saw the renewal's wait over: from now on the job is an open
    // as any other, whose bound the player counts from here.
    void LeaveRenewalWait() { m_waitsForRenewal = false; }
    // Tells an open in progress that nobody waits for it any more: it starts
    // nothing from now on, and a track it started already is muted and
    // stopped. Waits for a start in progress, which only hands calls over.
    void Cancel();

    // What an ended open found and made; the back end is the caller's.
    CMusicOpener::Outcome GetOutcome() const;
    // Why an ended open failed, as the opener said.
    const std::string& GetFailure() const;
    CMusicBackend TakeBackend();
    // What the user or the shell set since the job was made (a volume, in
    // the track's range, and the mute) reaches the track it starts, or has
    // started and not handed over yet: nothing muted is heard.
    void Retune(std::uint32_t volume, bool muted);
    // Whether the back end an ended open made already plays, as it was told
    // to start; and how it was told (Retune included).
    bool PlaysAlready() const;
    const StartAtOnce& GetStart() const;
    CMusicFileStamp GetStamp() const;
    // The file's stamp while the open still runs, once the worker read it.
    bool PeekStamp(CMusicFileStamp& stamp) const;

    // The player's own notes: when and in which of its frames it started,
    // the entry it opens, whether it lets a DirectShow graph go, the sound
    // device it was started on.
    double startedAt = 0.0;
    std::uint64_t startFrame = 0;
    std::int32_t entryIndex = -1;
    bool letsGoOfGraph = false;
    std::uint64_t deviceStops = 0;  // the stops of the sound device seen when it started

private:
    // What the worker shares with the job: the worker holds it too, so that
    // a job left behind takes nothing from under it.
    struct CWorkerState;

    explicit CMusicJob(bool opensAnEntry);
    // An open job, its worker not started yet.
    static std::unique_ptr<CMusicJob> MakeOpen(const CMusicTrack::Entry& entry, const CMusicFileStamp* failedStamp,
                                               std::shared_ptr<CMusicOpener> opener, const StartAtOnce& start);

    bool m_opensAnEntry;
    bool m_waitsForRenewal = false;
    std::shared_ptr<CWorkerState> m_state;
    CSoundWorker m_worker;
};
