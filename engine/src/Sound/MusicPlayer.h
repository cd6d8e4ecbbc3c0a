#pragma once

// Sections: the commands and their queue (MusicCommand, CMusicCommandQueue);
// the player (CMusicPlayer): its calls and bounds, then its steps (opening,
// the sound device, the follow-on, the watchdog, sequences) and its state.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "Sound/BassLibrary.h"
#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/MusicTrack.h"
#include "Sound/Thread.h"
#include "Utils/Timer.h"

class CHostRenewal;
class CMusicJob;
class CMusicOpener;
class CSoundWorker;

// What the music player does, as commands taken from its queue one by one.
enum MusicCommand : std::int32_t
{
    StopTrack = 0,
    PlayOnce = 1,
    PlayLooped = 2,
    WaitForInterrupt = 3,  // no sequence uses it
    LowVolume = 4,
    FullVolume = 5,
    FadeOut = 6,
    FadeIn = 7,
    NextTrack = 8,
    WaitForEnd = 9,
    WaitForFadeOutPoint = 10,
    Idle = 11,
};

// An ordered list of (command, flag) pairs. A push with flag 1 interrupts:
// everything queued before it is dropped.
class CMusicCommandQueue
{
public:
    void Push(std::int32_t code, std::int32_t flag);
    // Removes the front pair and returns its command.
    std::int32_t Pop();
    bool HasCommands() const { return !m_commands.empty(); }
    bool IsInterrupted() const { return m_interrupted; }
    const std::deque<std::pair<std::int32_t, std::int32_t>>& Commands() const { return m_commands; }

private:
    std::deque<std::pair<std::int32_t, std::int32_t>> m_commands;
    bool m_interrupted = false;
};

// The user's background music: tracks played one after the other, once or
// looped, with optional fades, driven by the command queue that Update works
// off once per frame. Tracks are queued as entries and opened one at a time,
// as each is about to play, so that a playlist of any length costs one
// track's file, buffers and threads (and the next DirectShow entry's, which
// a host process renders ahead, DirectShow/HostPool.h).
//
// Nothing here holds the main thread on a file or a decoder: a track is
// opened on a worker whose result the player takes at a later frame, and a
// stopped track's graph or stream is let go on a worker too. Nor does a
// change of track wait for a frame: while a plain one-shot play goes on,
// the next entry's open waits on a worker for that play's end and starts it
// as the end comes (MusicPlayerFollowOn.cpp).
//
// What cannot play costs little and says why. An entry that fails to open
// is named in the log with the reason, once until it plays or its file
// changes (of the failures of one round of the list, the first
// kNamedFailuresPerRound are named and the rest counted in one line), and is
// tried again only once its file changed. A failure of the sound device
// itself (none, or gone) is no failure of the file: the entry is tried again
// after a wait, or as soon as a new device answers, and the music comes back
// with the device. While the device is away (Device/SoundDeviceWatch.h) no
// entry is opened or judged: the entry whose turn it is waits for a device
// that answers, with one line, and an open that ended meanwhile counts for
// nothing. A track that plays on a device that stopped waits for the new one
// with its stream; a DirectShow track, whose graph in its host process stays
// silent on the old device, is closed and goes on from where it was last
// heard once a device answers (so does one that ended, cut short, after the
// device was last heard, however late the stop was noticed), in a host whose
// own sound, made anew, moves on the new device, every other host made
// before the return retired. Either says so in one line. A stream that the
// new device refuses waits for the device's later tries; refused for
// kRefusedStreamBound, its entry is
// passed over as one the device did not take, not as a failure of its
// file, with one line. So is an Ogg entry whose stream the device in place
// will not make when its turn comes, for a file that reads well: it waits
// as one the device did not answer, with one line an entry and device that
// names the format the device refused (DSERR_BADFORMAT), or, for any other
// answer, with the line of a device that does not answer, which names
// that answer. A position counts as heard only when
// the device was seen playing as it came (the host's own sound for a graph,
// the device watch for the rest): a graph's clock runs on when its device
// goes. A DirectShow track whose host's sound stands for kDeafHostBound
// while the renderer's device plays is named once and goes on where it was
// heard in another host, that host retired; should that one's sound stand
// as well, the attempt fails. An open that takes longer than kOpenBound is
// given up (its cancel flag set) as a failure of that attempt, not of the
// file: the entry is tried again after a
// wait of its own, growing to the longest wait, and not while that open
// still runs; while kMostOpensLeftRunning such opens still run, no entry is
// opened at all, with a line at each end of that wait. A watchdog holds for
// every back end: a track meant to be playing whose position has not moved
// for kStallBound, or that plays on well past the length it reported, is
// stopped as failed the same way, with one line, and the list moves on; so
// is a DirectShow track that ends before it played kLeastHeard seconds (or
// half its length): a file that ends far short of the length it reported
// played nothing. A track whose DirectShow host process ended unasked is played
// again from its start at once, once. A one-shot track
// whose position stands at its end for kEndBound has ended, whatever its
// back end still says. While a DirectShow graph left behind (stuck in its
// Stop) still runs, no other graph is made: DirectShow entries are passed
// over, other kinds play. A round of the list in which no entry played is
// followed by a wait, growing from kFirstRetryWait to kLongestRetryWait, so
// that a list that cannot play costs a few attempts and log lines an hour
// while the music still comes back by itself when its files do. The bounds
// and waits are real time (the guard clock), whatever the clock of the
// frames and fades does. Once the player goes nothing new is opened: it
// waits kExitBound for what it let go and leaves behind, with a log line,
// what has not ended. Every line about an entry names it in full; the log
// cuts a line too long for it, as it cuts every line.
//
// Main thread only; the workers and the Ogg and DirectShow back ends run
// threads of their own.
class CMusicPlayer
{
public:
    enum TrackType : std::uint32_t
    {
        WaveTrack = 0,
        OggTrack = 1,
        DirectShowTrack = 2,
    };

    struct TrackInfo
    {
        std::string name;
        std::uint32_t resourceId = 0;
        std::uint32_t type = OggTrack;
        std::uint32_t rangeLow = 0;
        std::uint32_t rangeHigh = 100;
    };

    // Seconds of the guard clock an open may take before it is given up.
    static constexpr double kOpenBound = 15.0;
    // Opens given up on that may still run; no more start while this many
    // do, so that files that each stall an open cannot pile threads up.
    static constexpr std::size_t kMostOpensLeftRunning = 2;
    // The wait after a round of the list in which no entry played, and the
    // longest it grows to (doubling after each such round); an entry whose
    // attempt was given up or stopped waits as long, on its own.
    static constexpr double kFirstRetryWait = 5.0;
    static constexpr double kLongestRetryWait = 300.0;
    // The watchdog: seconds a playing track's position may stand still, and
    // the least time past its length a one-shot track may play on (a long
    // track gets half its length).
    static constexpr double kStallBound = 10.0;
    static constexpr double kLeastOverrun = 30.0;
    // Seconds a one-shot track's position may stand at its length before the
    // track counts as ended: longer than an Ogg stream's ring, which still
    // sounds while its decode position stands at the end.
    static constexpr double kEndBound = 5.0;
    // Seconds a DirectShow track must play (or half its length, when that
    // is shorter) to count as heard: one that ends before played nothing.
    static constexpr double kLeastHeard = 1.0;
    // Seconds since the device watch last saw the device play within which
    // it counts as playing now: the watch looks once a frame, just before
    // the music, and a look that found it standing leaves a frame's time.
    // What the music did (an end, a failure) counts as after the device was
    // last heard from as long before that: the watch's clock and the guard
    // clock are read apart, and the tick count moves in steps.
    static constexpr double kHeardSlack = 0.05;
    // Seconds a host's own sound may stand while its graph plays and the
    // renderer's device is heard before the track moves to another host.
    static constexpr double kDeafHostBound = 3.0;
    // Seconds an Ogg stream that the sound device in place refuses may wait
    // for a try of the device to take it before the entry is passed over:
    // the device's tries grow apart (SoundDeviceWatch.h), its seventh
    // comes 31.75 s after the return, a frame later on a busy machine.
    static constexpr double kRefusedStreamBound = 40.0;
    // Failures of a round of the list that are named in the log.
    static constexpr std::size_t kNamedFailuresPerRound = 10;
    // Milliseconds the player's destruction waits for its workers.
    static constexpr DWORD kExitBound = 5000;
    // Seconds from the frame that takes a device that answered within which
    // the playback processes are made ready for it (CHostRenewal); an open
    // of a graph waits for that no longer.
    static constexpr double kHostRenewalBound = 10.0;

    // The fades run on `timeSource`, the global timer unless a caller hands
    // in its own. The guards (the open bound, the watchdog and the waits
    // between attempts) run on `guardClock`: real time unless a test hands
    // in its own, so that a fixed-step frame clock, whose seconds pass as
    // fast as frames come, neither stops a healthy track nor gives up an
    // open early.
    explicit CMusicPlayer(CTimer* timeSource = nullptr, CTimer* guardClock = nullptr);
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Queues an entry, without touching its file: the track is opened when
    // it is about to play, and one that cannot be opened then is passed
    // over. False only for a kind that no back end reads.
    bool AddTrack(const std::string& name, std::uint32_t resourceId, std::uint32_t type, std::uint32_t rangeLow,
                  std::uint32_t rangeHigh);
    bool AddTrack(const TrackInfo& info);
    bool AddTracksFromPlaylistFile(const std::string& path, std::uint32_t rangeLow, std::uint32_t rangeHigh);
    // How a music file from a playlist plays: a name ending in "ogg", in any
    // case (Windows names are), as an Ogg stream, anything else through
    // DirectShow, which cannot be counted on to decode Ogg Vorbis.
    static std::uint32_t TrackTypeForFile(const std::string& path);
    void Play(bool loop, bool fade);
    void Stop(bool fade);
    void StopNow();
    void Next(bool loop, bool fade);
    void Update();
    void SetVolume(std::uint32_t percent);
    void ToggleMute();
    // The user ended the run: the track that sounds is muted and stopped at
    // once, and nothing plays or opens after it; letting it go stays with
    // Stop and the destructor, which may take seconds. Nothing here waits: a
    // graph in a host process gets both as commands on its pipe.
    void Silence();

    void SetFadeInTime(float seconds) { m_fadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_fadeOutTime = seconds; }
    void SetCurrentIndex(std::int32_t index)
    {
        CancelFollowOn();
        m_currentIndex = index;
    }
    // A queued track; its back end exists only while it plays.
    CMusicTrack* GetTrack(std::size_t index) const;
    std::size_t GetTrackCount() const { return m_tracks.size(); }

    std::int32_t GetState() const { return m_state; }
    std::int32_t GetCurrentIndex() const { return m_currentIndex; }
    std::int32_t GetPlayingIndex() const { return m_playingIndex; }
    std::uint32_t GetFullVolume() const { return m_fullVolume; }
    const CMusicCommandQueue& GetQueue() const { return m_queue; }

    // The back ends' maker: the system's unless a test put its own in.
    std::shared_ptr<CMusicOpener> GetOpener() const { return m_opener; }
    void SetOpener(std::shared_ptr<CMusicOpener> opener);
    // A play waits for its track's open (or for the wait between rounds).
    bool IsOpening() const { return m_waitingPlay.waits; }
    // Waits up to `milliseconds` for the worker of the open in progress;
    // true when none runs any more, or the one there has not begun: it waits
    // for the playback processes to be made ready for the sound device that
    // answered (HostRenewalEnd). The next Update takes its result.
    bool WaitForOpen(DWORD milliseconds) const;

private:
    // Reads what the player let go of, for the tests.
    friend class CMusicPlayerTestAccess;

    // The play command that waits for its track's back end: for the open
    // job, or for the time an open may start.
    struct WaitingPlay
    {
        bool waits = false;
        bool loop = false;
        std::unique_ptr<CMusicJob> openJob;
    };

    // The watchdog's view of the play in progress. Its times add up the
    // player's timer frame by frame, each frame counting for at most
    // kWatchStepCap: a long frame, or a machine waking from sleep, is not
    // taken for a track that stood still.
    struct PlayWatch
    {
        static constexpr double kWatchStepCap = 1.0;

        bool active = false;
        bool loop = false;
        bool sounded = false;  // its position moved at least once
        float lastPosition = 0.0f;
        double lastLook = 0.0;
        double stillFor = 0.0;
        double playedFor = 0.0;
        double atEndFor = 0.0;  // standing at or past its length
        double deafFor = 0.0;   // its host's sound standing while it plays
        // When its stream was first seen refused by the device in place
        // (real time, not capped as the frame steps are); -1 while it is not.
        double refusedSince = -1.0;
    };

    void LoadBass();
    // Selects the first track when none is, keeps the flags and interrupts
    // the queue.
    void BeginSequence(bool loop, bool fade);
    // A play of the playing track: at once when it is open, else once its
    // open (started here or after the wait between rounds) has ended.
    void BeginPlay(bool loop);
    // Moves the waiting play on; true once the play command is over.
    bool StepOpen();
    // The open of the waiting play on a worker. An open of a graph waits
    // for the playback processes to be made ready for the sound device that
    // answered, while they are not yet (HostRenewalEnd). Ahead of the
    // device (OpenAheadOfDevice) only such an open is made: false when it
    // was not, and the frame that takes the device opens the entry.
    enum class OpenStart
    {
        Now,            // for the frame's play
        AheadOfDevice,  // while the device is away
    };
    bool StartOpenJob(OpenStart when);
    // While the device is away: the play that goes on in a playback process
    // is opened, and started, by a worker as soon as a new device answers,
    // not at the frame that takes that device, which comes up to a second
    // later on a busy machine. The host's sound is its own; the frame then
    // takes what the open made, as any open's.
    void OpenAheadOfDevice();
    // How loud an open started now starts its track: as loud as the
    // sequence makes it right after its start (a fade starts low).
    std::uint32_t StartVolume(const CMusicTrack& track) const;
    // The volume and mute set since reach the opens in flight (the follow-on
    // too), before their tracks sound or at once when they do.
    void RetuneOpens();
    void TakeOpenResult();
    void GiveUpOpen();
    // An entry passed over without an attempt: it waits after an attempt
    // that was given up or stopped, or its given-up open still runs.
    bool IsHeldBack(std::int32_t index) const;
    bool UsesDirectShow(const CMusicTrack& track) const;
    bool IsStuckGraphInTheWay(const CMusicTrack& track) const;
    bool IsGraphBeingLetGo() const;
    // Says in the log when DirectShow tracks begin and end waiting for a
    // graph stuck in DirectShow.
    void NoteStuckGraphs();
    std::size_t OpensLeftRunning() const;
    // Says in the log when every entry begins and ends waiting for one of
    // the opens given up on to end.
    void NoteOpensLeftRunning();
    // Forgets the waiting play; its open job, when it still runs, is
    // cancelled.
    void AbandonOpen();
    // Plays the opened track (unless `playing`: it started as soon as it
    // was open), or counts the entry as one that did not play.
    void FinishPlay(bool opened, bool playing = false);
    void CountFailedEntry();
    // The sound device did not answer when the entry was opened: the entry
    // waits, its file is not taken for one that cannot play, and one line
    // says so until a track plays again.
    void OnDeviceFailure(CMusicTrack& track, const std::string& why);
    // The sound device answers but refused the entry's stream (`why` names
    // its format): the entry waits the same way, and one line an entry and
    // device says so.
    void OnDeviceRefusal(CMusicTrack& track, const std::string& why);
    // A new sound device answers: entries that waited for one are tried at
    // once.
    void NoteNewDevice();
    // Follows the device watch: when the device goes, what the stop cost
    // (failures and a track cut short since the device was last heard) is
    // undone and a DirectShow track waits to go on; when one answers again,
    // the hosts made before are retired.
    void NoteDeviceAway();
    // What the device's return asks of the playback processes, handed to
    // the device watch's try, which runs it as soon as a new device answers;
    // where that try did not run it by the frame that takes the device, a
    // worker of that frame's does (whichever comes first renews the hosts).
    void ArmHostRenewal();
    void RenewHostsOnce();
    // Once it has run, or is given up on: so are the renewers that ended.
    void ForgetHostRenewal();
    // The end an open of the track started now waits for: for a graph, the
    // renewal's run, while it has not run since the device came back (empty
    // otherwise, and for every other back end). The renewed spare then
    // renders that graph's file ahead, the file asked for last.
    CMusicTrackEnd HostRenewalEnd(const CMusicTrack& track);
    // Whether kHostRenewalBound has passed since the device came back: an
    // open that waits for the renewal then goes on without it
    // (GoOnWithoutHostRenewal), with a line, and no open waits for it after:
    // one that never ends must not hold the music for good.
    bool IsHostRenewalOverdue() const;
    void GoOnWithoutHostRenewal(CMusicJob& job);
    // The file the spare renders ahead at the return, for the entry whose
    // turn it is then: that entry when it plays in a graph, else the next
    // DirectShow entry the list plays (NextGraphEntryAfter); empty for none.
    std::string FileToRenderOnReturn(std::int32_t entry) const;
    // The frame's say, while the device is away, of the entry whose turn it
    // is: the renewal renders that entry's file on return.
    void RenderOnReturnFor(std::int32_t entry);
    // The next DirectShow entry to be opened after that one (after the other
    // kinds between, that one itself last), as PrepareNextEntry hands it to
    // the spare; empty for none, or where the outside library plays them.
    std::string NextGraphEntryAfter(std::int32_t entry) const;
    // The play in progress (or a DirectShow track that ended short of its
    // length since the device was last heard) is played again from where it
    // was last heard, once a device answers.
    void ResumeAfterDevice(std::int32_t index, float from);
    // The entry's track is closed and played again from that position.
    void GoOnFrom(std::int32_t index, float from);
    // Whether the track's sound is heard now (see the class comment), and
    // whether the device watch saw the renderer's device play this frame.
    bool IsHeardNow(const CMusicTrack& track) const;
    static bool IsDeviceHeardNow();
    // How far into the track its sound was heard as this frame finds it at
    // `position`: a host that listens to its own sound says; else the
    // position, when the sound is heard now; -1 for neither.
    float HeardPosition(const CMusicTrack& track, float position) const;
    // Where the playing track was last heard, by the positions the watchdog
    // saw heard: where its play began when none was.
    float LastHeardPosition() const;
    // When the device watch last heard the device play, on the guard clock;
    // and whether a moment of the guard clock may have come after the
    // device stopped: not before that, however late the frame that notices
    // the stop comes.
    static double DeviceLastHeardAt(double now);
    static bool CameSinceDeviceWasHeard(double at, double now);
    // The playing track's host's sound has stood for kDeafHostBound.
    void OnDeafHost(CMusicTrack& track);
    // An open that ended while the device was away, or that began before it
    // went: its back end, made on the old device, is let go and the entry
    // waits for the device. False when the open counts.
    bool TakeOpenedOffDevice(CMusicJob& job);
    // The playing entry failed now (kept until the device is heard again,
    // see NoteDeviceAway).
    void NoteRecentFailure();
    // The entry waits for a sound device (and goes on from that position,
    // when given); said once an entry and stop of the device.
    void SayWaitingForDevice(const CMusicTrack& track, float goesOnFrom = -1.0f);
    // Logs the line about the entry's failure, unless one was logged since
    // it last played and its file (when the stamp is known) is unchanged;
    // beyond the round's named failures it is only counted.
    void ReportFailure(CMusicTrack& track, const CMusicFileStamp* stamp, const std::string& line);
    // The line with the count of the round's failures that were not named.
    void EndRoundReport();
    // Has the next DirectShow entry rendered ahead (DirectShow/HostPool.h).
    void PrepareNextEntry();
    // Pushes the next track of a looped sequence, which has no end to wait
    // for, unless a Play or a Stop has replaced that sequence meanwhile.
    void MoveOnFromLoopedPlay();
    // The follow-on (MusicPlayerFollowOn.cpp): while a plain one-shot play
    // goes on, the open of the entry after it is made ahead, and starts at
    // that play's end, on its worker; the frame that sees the end takes it
    // as the next play's open. Made once the play was heard, when nothing
    // holds the next entry back.
    void PrepareFollowOn();
    // Cancels it (muting and stopping what it started): the sequence
    // changed.
    void CancelFollowOn();
    // The play that begins takes the follow-on as its open when it is the
    // one the follow-on opens, right after the end was seen; a follow-on of
    // another is cancelled.
    void AdoptFollowOn(bool loop);
    // The watchdog, once a frame: it follows the sound device, notes what
    // was heard, and judges the play.
    void WatchPlayingTrack();
    // What a frame's look at the playing track found (guard time, seconds).
    struct WatchLook
    {
        double now = 0.0;
        double step = 0.0;  // since the last look, at most kWatchStepCap
        float position = 0.0f;  // negative when the back end cannot tell
        float before = 0.0f;    // at the look before
        bool moved = false;
        double length = 0.0;
        bool graph = false;  // a DirectShow back end
    };
    // While the device is away, or the track's stream has no buffer on it,
    // the track waits for it and is not judged: true then. A stream the
    // device in place refuses for kRefusedStreamBound is passed over.
    bool FollowDevice(CMusicTrack& track, double now);
    void PassOverRefusedStream(CMusicTrack& track);
    // Keeps the position when it was heard as it came.
    void NoteHeard(const CMusicTrack& track, float position);
    void NoteHeardPosition(float seen);
    // The play counts as heard once its position moved (a graph's, a while).
    void NoteSounded(CMusicTrack& track, const WatchLook& look);
    // A play that is over: where a graph ended, and a failure when it was
    // never heard or a looped play stopped.
    void JudgeEnd(CMusicTrack& track, const WatchLook& look);
    // A play that goes on: a host nobody hears, a position that stands, a
    // play standing at its end or going on past its length.
    void JudgePlay(CMusicTrack& track, const WatchLook& look);
    // The track's stream has no buffer on a device: its device went, and no
    // new one answered or the one in place refused it so far.
    static bool StreamHasNoBuffer(const CMusicTrack& track);
    // The playing track's DirectShow host ended unasked.
    void OnLostHost(CMusicTrack& track);
    // Queues the play sequence of Play, without working it off.
    void QueueSequence(bool loop, bool fade);
    void OnTrackSounded(CMusicTrack& track);
    // Ends the play in progress as a failed attempt, with the line; `stop`
    // closes a track that still plays. The entry waits before it is tried
    // again (CMusicTrack::PostponeAttempt).
    void FailPlayingTrack(CMusicTrack& track, const std::string& line, bool stop);
    // The same, for an entry postponed already.
    void EndFailedPlay(CMusicTrack& track, const std::string& line, bool stop);
    // Lets a back end go: static sounds and library streams at once, graphs
    // and streams on a worker.
    void LetBackendGo(CMusicBackend backend, const std::string& name);
    void CloseTrack(std::int32_t index);
    // Drops the jobs whose workers have ended, retiring what they made.
    void ReapJobs();
    // At exit: waits for the jobs within the bound, leaves the rest.
    bool FinishJobs();
    // The guard clock's time.
    double Now() const { return m_guardClock->GetTime(); }
    void Execute(std::int32_t code);
    bool IsTrackPlaying();
    CMusicTrack* PlayingTrack() const;
    void UpdateWaitsAndFades();

    CTimer* m_clock;
    std::unique_ptr<CTimer> m_realTime;  // the guard clock unless a test gave one
    CTimer* m_guardClock;
    // Shared with the opener, whose workers may outlive the player.
    std::shared_ptr<Bass::CLibrary> m_bass;
    bool m_bassUsable = false;
    std::shared_ptr<CMusicOpener> m_opener;
    CMusicCommandQueue m_queue;
    std::int32_t m_state = StopTrack;
    std::vector<std::unique_ptr<CMusicTrack>> m_tracks;
    std::int32_t m_currentIndex = -1;
    std::int32_t m_playingIndex = -1;
    std::int32_t m_indexWithBackend = -1;  // the one track holding a back end, -1 for none
    WaitingPlay m_waitingPlay;
    // The follow-on, and whether the end of the play before it was seen
    // (the next play of its entry takes it, in that frame).
    std::unique_ptr<CMusicJob> m_followOn;
    bool m_followOnDue = false;
    // Jobs no play waits for: opens given up on, back ends being let go.
    std::vector<std::unique_ptr<CMusicJob>> m_jobs;
    int m_updateDepth = 0;      // Update runs inside itself when a sequence starts anew
    std::uint64_t m_frame = 0;  // counts the outermost Updates
    PlayWatch m_watch;
    bool m_heldForStuckGraph = false;
    bool m_heldForOpensLeftRunning = false;
    bool m_deviceFailureSaid = false;  // since a track last played
    bool m_deviceAway = false;         // as the player last saw the device watch
    std::uint64_t m_deviceStops = 0;   // stops of the device seen so far
    // Entries that said they wait, since the device went.
    std::vector<std::int32_t> m_deviceWaitSaid;
    // Entries whose stream the device in place refused, said so.
    std::vector<std::int32_t> m_refusalSaid;
    bool m_deafHostSaid = false;  // since a position was last heard
    // The entry played again from a position once a device answers, -1 for
    // none; and the position.
    std::int32_t m_resumeEntry = -1;
    float m_resumeFrom = 0.0f;
    // Where the play in progress was heard, folded from the positions the
    // watchdog saw heard as they came (see NoteHeardPosition), however far
    // apart the frames came: the last one, the one before, and whether the
    // track fell back from that and has not moved on since.
    struct HeardCourse
    {
        bool any = false;
        float last = 0.0f;
        float previous = 0.0f;
        bool fell = false;
    } m_heard;
    // Where the play in progress began: the track's start, or where a track
    // that went on after a stop of the device was last heard.
    float m_playsFrom = 0.0f;
    // Entries that failed since the device was last heard, and when (guard
    // time, seconds): what the moments before a stop of the device was
    // noticed did is undone.
    std::deque<std::pair<std::int32_t, double>> m_recentFailures;
    // The DirectShow track that ended last: where and when.
    struct EndedTrack
    {
        std::int32_t index = -1;
        float position = 0.0f;
        float length = 0.0f;
        double at = 0.0;
    } m_lastEnded;
    std::uint64_t m_deviceGeneration = 0;  // the sound device the player saw last
    bool m_going = false;              // silenced, or the destructor runs: nothing new is opened
    bool m_keepsSpareHost = false;     // a DirectShow track was added
    // What the device's return asks of the playback processes: armed while
    // the device is away, kept until it has run; and the workers the frames
    // hand it to.
    std::shared_ptr<CHostRenewal> m_hostRenewal;
    std::vector<std::unique_ptr<CSoundWorker>> m_hostRenewers;
    double m_deviceBackAt = 0.0;  // when a frame last took a device that answered (guard time)
    std::int32_t m_lostHostEntry = -1;  // played again after its host ended, until the list moves on
    // Failures of the current round of the list named in the log, and those
    // only counted.
    std::size_t m_roundNamed = 0;
    std::size_t m_roundUnnamed = 0;
    // Entries in a row that did not play, and the wait before the next try.
    std::size_t m_failedInARow = 0;
    double m_retryWait = kFirstRetryWait;
    double m_retryAt = 0.0;
    bool m_loop = false;
    bool m_fade = false;
    CAdjustableLocalTimer m_fadeInTimer;
    CAdjustableLocalTimer m_fadeOutTimer;
    float m_fadeInTime = 1.0f;
    float m_fadeOutTime = 2.0f;
    std::uint32_t m_fullVolume = 100;
    std::uint32_t m_lowVolume = 0;
};
