// Sections: the command queue; construction and exit; tracks; opening and
// letting go; failures and the watchdog; sequences; the frame. What a stop
// of the sound device does to the music is in MusicPlayerDevice.cpp; the
// open made ahead of a track's end, in MusicPlayerFollowOn.cpp.
#include "Sound/MusicPlayer.h"

#include <algorithm>
#include <cstring>

#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSound.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/MusicLines.h"
#include "Sound/OggStream.h"
#include "Sound/PlayList.h"
#include "Sound/SoundObject.h"
#include "Sound/Workers/MusicJob.h"
#include "Sound/Workers/MusicOpener.h"
#include "Sound/Workers/SoundWorker.h"
#include "Utils/Log.h"

namespace
{
// Milliseconds since the system started, whatever clock the frames run on.
std::uint32_t ReadRealMilliseconds(std::uint32_t /*period*/)
{
    return static_cast<std::uint32_t>(GetTickCount());
}

}  // namespace

using namespace MusicLines;

// ---------------------------------------------------------------- the command queue

void CMusicCommandQueue::Push(std::int32_t code, std::int32_t flag)
{
    m_commands.emplace_back(code, flag);
    if (flag != 1)
        return;
    while (!m_commands.empty() && m_commands.front().second == 0)
        m_commands.pop_front();
    m_interrupted = true;
}

std::int32_t CMusicCommandQueue::Pop()
{
    if (m_commands.empty())
    {
        m_interrupted = false;
        return Idle;
    }
    const std::int32_t code = m_commands.front().first;
    m_commands.pop_front();
    m_interrupted = !m_commands.empty() && m_commands.front().second == 1;
    return code;
}

// ---------------------------------------------------------------- construction and exit

CMusicPlayer::CMusicPlayer(CTimer* timeSource, CTimer* guardClock)
    : m_clock(timeSource ? timeSource : GetGlobalTimer()),
      m_realTime(guardClock ? nullptr : std::make_unique<CMultimediaTimer>(&ReadRealMilliseconds)),
      m_guardClock(guardClock ? guardClock : m_realTime.get()),
      m_bass(std::make_shared<Bass::CLibrary>()),
      m_fadeInTimer(m_clock),
      m_fadeOutTimer(m_clock)
{
    LoadBass();
    m_opener = std::make_shared<CMusicBackendOpener>(m_bass, m_bassUsable);
}

void CMusicPlayer::LoadBass()
{
    if (!m_bass->Load())
    {
        LogPrintf(GetMainLog(), "Loading bass library FAILED!\n");
        return;
    }
    if (!m_bass->HasRequired())
    {
        LogPrintf(GetMainLog(), "Can't use bass library %x\n",
                  static_cast<unsigned>(m_bass->GetVersion ? m_bass->GetVersion() : 0));
        return;
    }
    m_bassUsable = true;
    LogPrintf(GetMainLog(), "Using bass library %x\n", static_cast<unsigned>(m_bass->GetVersion()));
    if (!m_bass->Init(-1, 44100, 0, nullptr, nullptr))
    {
        LogPrintf(GetMainLog(), "Bass init FAILED with error: %d!\n", m_bass->LastError());
        m_bassUsable = false;
        return;
    }
    if (!m_bass->PluginLoad)
    {
        LogPrintf(GetMainLog(), "Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
        if (!m_bass->LoadPlugin(plugin))
            LogPrintf(GetMainLog(), "Bass: FAILED to load %s with error: %d!\n", plugin, m_bass->LastError());
}

CMusicPlayer::~CMusicPlayer()
{
    // The run is over: its last stop must not step the list on to an open
    // that the end would then wait for.
    m_going = true;
    if (m_hostRenewal)
        CSoundDeviceWatch::Instance().SetAnswerHook({});
    Stop(false);
    AbandonOpen();
    EndRoundReport();
    for (const auto& track : m_tracks)
        if (track->IsOpen())
            LetBackendGo(track->TakeBackend(), track->GetEntry().name);
    const bool allEnded = FinishJobs();
    m_tracks.clear();
    // The spare host goes with the music, once the graphs let go have
    // given theirs back and a renewal of the hosts on its way has ended.
    for (const auto& renewer : m_hostRenewers)
        renewer->Wait(kExitBound);
    if (m_keepsSpareHost)
        DirectShowObject::KeepSpareHost(false);
    // A worker left behind may still call the library: it stays loaded.
    if (!allEnded)
        return;
    if (m_bassUsable)
        m_bass->Free();
    m_bass->Unload();
}

bool CMusicPlayer::FinishJobs()
{
    for (const auto& job : m_jobs)
        job->Cancel();
    const ULONGLONG deadline = GetTickCount64() + kExitBound;
    for (;;)
    {
        ReapJobs();
        const ULONGLONG now = GetTickCount64();
        if (m_jobs.empty() || now >= deadline)
            break;
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD count = 0;
        for (const auto& job : m_jobs)
            if (count < MAXIMUM_WAIT_OBJECTS)
                handles[count++] = job->GetHandle();
        WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(deadline - now));
    }
    for (const auto& job : m_jobs)
        LogLine(EntryLine(job->OpensAnEntry() ? "opening " : "stopping ", job->GetName(),
                          " did not end within " + std::to_string(kExitBound) + " ms at exit, left behind"));
    const bool allEnded = m_jobs.empty();
    m_jobs.clear();  // their workers own what they still use
    return allEnded;
}

// ---------------------------------------------------------------- tracks

bool CMusicPlayer::AddTrack(const std::string& name, std::uint32_t resourceId, std::uint32_t type,
                            std::uint32_t rangeLow, std::uint32_t rangeHigh)
{
    // Only queued: the file is opened when the track is about to play. A
    // kind that no back end reads is refused at once.
    if (!m_bassUsable && type != WaveTrack && type != OggTrack && type != DirectShowTrack)
        return false;
    // The entry after the last one changes.
    CancelFollowOn();
    // A DirectShow track's host starts well before its turn (see
    // DirectShow/HostPool.h).
    if (type == DirectShowTrack && !m_keepsSpareHost)
    {
        m_keepsSpareHost = true;
        DirectShowObject::KeepSpareHost(true);
    }
    if (type == DirectShowTrack && m_tracks.empty() && !m_bassUsable)
        DirectShowObject::PrepareNext(name);
    auto track = std::make_unique<CMusicTrack>(m_bass.get(), CMusicTrack::Entry{name, resourceId, type});
    track->SetVolumeRange(rangeLow, rangeHigh);
    track->SetVolume(0);
    m_tracks.push_back(std::move(track));
    return true;
}

bool CMusicPlayer::AddTrack(const TrackInfo& info)
{
    return AddTrack(info.name, info.resourceId, info.type, info.rangeLow, info.rangeHigh);
}

bool CMusicPlayer::AddTracksFromPlaylistFile(const std::string& path, std::uint32_t rangeLow, std::uint32_t rangeHigh)
{
    CPlayList list;
    if (!list.LoadFromFile(path))
        return false;
    for (std::size_t i = 0; i < list.GetCount(); ++i)
    {
        const std::string entry = list.GetEntry(i);
        AddTrack(entry, 0, TrackTypeForFile(entry), rangeLow, rangeHigh);
    }
    return true;
}

std::uint32_t CMusicPlayer::TrackTypeForFile(const std::string& path)
{
    if (path.size() < 3)
        return DirectShowTrack;
    const char* ending = path.c_str() + path.size() - 3;
    return _stricmp(ending, "ogg") == 0 ? OggTrack : DirectShowTrack;
}

CMusicTrack* CMusicPlayer::GetTrack(std::size_t index) const
{
    return index < m_tracks.size() ? m_tracks[index].get() : nullptr;
}

CMusicTrack* CMusicPlayer::PlayingTrack() const
{
    return m_playingIndex >= 0 ? GetTrack(static_cast<std::size_t>(m_playingIndex)) : nullptr;
}

bool CMusicPlayer::IsTrackPlaying()
{
    CMusicTrack* track = PlayingTrack();
    return track && track->IsPlaying();
}

void CMusicPlayer::SetOpener(std::shared_ptr<CMusicOpener> opener)
{
    m_opener = opener ? std::move(opener) : std::make_shared<CMusicBackendOpener>(m_bass, m_bassUsable);
}

bool CMusicPlayer::WaitForOpen(DWORD milliseconds) const
{
    // One that waits for the playback processes' renewal has nothing to wait
    // for: it begins once the renewal has run, or a frame sends it on.
    const CMusicJob* job = m_waitingPlay.openJob.get();
    return !job || job->HasEnded() || (job->WaitsForRenewal() && !job->HasBegunOpening()) ||
           WaitForSingleObject(job->GetHandle(), milliseconds) == WAIT_OBJECT_0;
}

// ---------------------------------------------------------------- opening and letting go

void CMusicPlayer::BeginPlay(bool loop)
{
    if (m_indexWithBackend >= 0 && m_indexWithBackend != m_playingIndex)
        CloseTrack(m_indexWithBackend);
    CMusicTrack* track = PlayingTrack();
    m_waitingPlay.loop = loop;
    if (!track)
        m_state = Idle;
    else if (track->IsOpen())
        FinishPlay(true);  // plays again on the back end it has
    else
    {
        m_waitingPlay.waits = true;  // the play command stays the state until then
        AdoptFollowOn(loop);
    }
}

bool CMusicPlayer::StepOpen()
{
    if (!m_waitingPlay.openJob)
    {
        // Every entry waits, local files too: what stalls an open is as
        // often the file (a damaged one that a decoder or a graph scans for
        // minutes) as the drive it is on, and a thread in a system call
        // cannot be taken back. One of them ending ends the wait.
        if (m_going || Now() < m_retryAt || OpensLeftRunning() >= kMostOpensLeftRunning)
            return false;
        // Nothing opened now would play, and a failure would be the device's.
        if (IsSoundDeviceAway())
        {
            SayWaitingForDevice(*PlayingTrack());
            RenderOnReturnFor(m_playingIndex);
            OpenAheadOfDevice();
            return false;
        }
        // The graph before it is stopping, within its bound: no other graph
        // is made meanwhile in this process (see IsStuckGraphInTheWay). A
        // graph in a host process of its own waits for none.
        if (UsesDirectShow(*PlayingTrack()) && !DirectShowObject::PlaysInHosts() && IsGraphBeingLetGo())
            return false;
        if (IsHeldBack(m_playingIndex))
        {
            FinishPlay(false);
            return true;
        }
        if (StartOpenJob(OpenStart::Now))
            return false;  // its result is taken at a later frame
        FinishPlay(false);
        return true;
    }
    if (CMusicJob& job = *m_waitingPlay.openJob; job.WaitsForRenewal())
    {
        // What it makes before the device is taken is not taken for an open
        // off the device.
        if (IsSoundDeviceAway())
            return false;
        // Its track starts only in a playback process made ready for the
        // device that answered, whichever thread does that and however
        // late: the renewal's run lets it go, or its bound.
        if (!job.HasBegunOpening())
        {
            if (!IsHostRenewalOverdue())
                return false;
            GoOnWithoutHostRenewal(job);
        }
        // Its open's bound runs from here.
        job.LeaveRenewalWait();
        job.startedAt = Now();
        job.startFrame = 0;
    }
    if (m_waitingPlay.openJob->startFrame == m_frame)
        return false;
    if (m_waitingPlay.openJob->HasEnded())
    {
        TakeOpenResult();
        return true;
    }
    if (Now() - m_waitingPlay.openJob->startedAt > kOpenBound)
    {
        GiveUpOpen();
        return true;
    }
    return false;
}

std::size_t CMusicPlayer::OpensLeftRunning() const
{
    // A follow-on cancelled before it began to open ends at once.
    return static_cast<std::size_t>(std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& job) {
        return job->OpensAnEntry() && job->HasBegunOpening();
    }));
}

void CMusicPlayer::NoteOpensLeftRunning()
{
    const bool held = OpensLeftRunning() >= kMostOpensLeftRunning;
    if (held && !m_heldForOpensLeftRunning)
        LogPrintf(GetMainLog(), "Music: %zu opens given up on still run: no entry is opened until one has ended\n",
                  OpensLeftRunning());
    else if (!held && m_heldForOpensLeftRunning)
        LogPrintf(GetMainLog(), "Music: an open given up on has ended, entries are opened again\n");
    m_heldForOpensLeftRunning = held;
}

bool CMusicPlayer::IsHeldBack(std::int32_t index) const
{
    const CMusicTrack* track = GetTrack(static_cast<std::size_t>(index));
    if (track && track->IsPostponed(Now()))
        return true;
    if (track && IsStuckGraphInTheWay(*track))
        return true;
    // A second open of a file whose first one hangs would hang as well.
    return std::any_of(m_jobs.begin(), m_jobs.end(), [index](const auto& job) {
        return job->OpensAnEntry() && job->HasBegunOpening() && job->entryIndex == index;
    });
}

bool CMusicPlayer::UsesDirectShow(const CMusicTrack& track) const
{
    // With the outside library too: an entry it refuses goes to its type's
    // back end, a graph.
    return track.GetType() == DirectShowTrack;
}

bool CMusicPlayer::IsStuckGraphInTheWay(const CMusicTrack& track) const
{
    // Under Wine, graphs made while one was stuck inside DirectShow have
    // brought the whole process down: none is made until it has ended.
    // Other kinds of track still play.
    return UsesDirectShow(track) && DirectShowObject::GraphsLeftRunning() > 0;
}

bool CMusicPlayer::IsGraphBeingLetGo() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [](const auto& job) { return job->letsGoOfGraph && !job->HasEnded(); });
}

void CMusicPlayer::NoteStuckGraphs()
{
    const bool stuck = DirectShowObject::GraphsLeftRunning() > 0;
    if (stuck && !m_heldForStuckGraph)
        LogPrintf(GetMainLog(), "Music: DirectShow tracks wait until the graph left behind has ended\n");
    else if (!stuck && m_heldForStuckGraph)
        LogPrintf(GetMainLog(), "Music: the graph left behind has ended, DirectShow tracks play again\n");
    m_heldForStuckGraph = stuck;
}

bool CMusicPlayer::StartOpenJob(OpenStart when)
{
    const bool aheadOfDevice = when == OpenStart::AheadOfDevice;
    CMusicTrack& track = *PlayingTrack();
    // It starts as soon as it is open, as loud as the sequence makes it
    // right after its start (a fade starts low).
    CMusicJob::StartAtOnce start;
    start.loop = m_waitingPlay.loop;
    start.volume = StartVolume(track);
    start.muted = track.IsMuted();
    start.from = m_resumeEntry == m_playingIndex ? m_resumeFrom : 0.0f;
    CMusicTrackEnd renewal = HostRenewalEnd(track);
    const bool waitsForRenewal = !renewal.IsEmpty();
    if (aheadOfDevice && !waitsForRenewal)
        return false;
    std::unique_ptr<CMusicJob> job =
        waitsForRenewal
            ? CMusicJob::AfterRenewal(track.GetEntry(), track.GetFailedStamp(), m_opener, start, std::move(renewal))
            : CMusicJob::Open(track.GetEntry(), track.GetFailedStamp(), m_opener, start);
    if (!job || !job->IsStarted())
    {
        if (!aheadOfDevice)
            ReportFailure(track, nullptr, EntryLine("no thread could be made to open ", track.GetEntry().name, ""));
        return false;
    }
    job->startedAt = Now();
    job->startFrame = m_frame;
    job->entryIndex = m_playingIndex;
    job->deviceStops = m_deviceStops;
    m_waitingPlay.openJob = std::move(job);
    return true;
}

std::uint32_t CMusicPlayer::StartVolume(const CMusicTrack& track) const
{
    const bool fullNext = m_queue.HasCommands() && m_queue.Commands().front().first == FullVolume;
    return fullNext ? track.VolumeFor(m_fullVolume) : track.GetVolume();
}

void CMusicPlayer::RetuneOpens()
{
    // Neither is cancelled and made again: the follow-on may be opening or
    // have started its track at the end already (the listener would hear
    // that track start twice), and the open made ahead of the device's
    // return may start its track, on its worker, before any frame takes it.
    // Whether they wait, open or play, the start takes what is set now.
    if (CMusicJob* job = m_waitingPlay.openJob.get())
        if (const CMusicTrack* track = GetTrack(static_cast<std::size_t>(job->entryIndex)))
            job->Retune(StartVolume(*track), track->IsMuted());
    if (m_followOn)
        if (const CMusicTrack* track = GetTrack(static_cast<std::size_t>(m_followOn->entryIndex)))
            m_followOn->Retune(track->VolumeFor(m_fullVolume), track->IsMuted());
}

void CMusicPlayer::TakeOpenResult()
{
    const std::unique_ptr<CMusicJob> job = std::move(m_waitingPlay.openJob);
    if (TakeOpenedOffDevice(*job))
        return;
    CMusicTrack& track = *PlayingTrack();
    const CMusicTrack::Entry& entry = track.GetEntry();
    const CMusicFileStamp stamp = job->GetStamp();
    bool opened = false;
    const bool playing = job->PlaysAlready();
    switch (job->GetOutcome())
    {
    case CMusicOpener::Outcome::Opened:
        if (playing)
            track.AdoptPlayingBackend(job->TakeBackend(), job->GetStart().muted);
        else
            track.AdoptBackend(job->TakeBackend());
        opened = true;
        break;
    case CMusicOpener::Outcome::StaticSound:
    {
        // The reader type is the track type: 0 reads WAV, anything else fails.
        CMusicBackend backend;
        backend.sound = std::make_unique<SoundObject>();
        opened = SUCCEEDED(backend.sound->Load(entry.resourceId, entry.name, entry.type, false, false));
        if (opened)
            track.AdoptBackend(std::move(backend));
        else if (!CMusicBackendOpener::SoundDeviceAnswers())
            OnDeviceFailure(track, "it cannot be loaded as a sound");
        else
        {
            track.RememberFailure(stamp);
            ReportFailure(track, &stamp, EntryLine("cannot play ", entry.name, ": it cannot be loaded as a sound"));
        }
        break;
    }
    case CMusicOpener::Outcome::Failed:
        track.RememberFailure(stamp);
        NoteRecentFailure();
        ReportFailure(track, &stamp,
                      EntryLine("cannot play ", entry.name,
                                ": " + (job->GetFailure().empty() ? "it could not be opened" : job->GetFailure())));
        break;
    case CMusicOpener::Outcome::NoDevice:
        OnDeviceFailure(track, job->GetFailure());
        break;
    case CMusicOpener::Outcome::Refused:
        OnDeviceRefusal(track, job->GetFailure());
        break;
    case CMusicOpener::Outcome::Unchanged:
        break;
    }
    if (opened)
    {
        track.SetOpenedStamp(stamp);
        if (!playing)
            track.ApplyKeptState();
        m_indexWithBackend = m_playingIndex;
    }
    FinishPlay(opened, playing);
}

void CMusicPlayer::GiveUpOpen()
{
    CMusicTrack& track = *PlayingTrack();
    // A failure of this attempt, not of the file: a disk spinning up or a
    // share waking answers the next one.
    track.PostponeAttempt(Now(), kFirstRetryWait, kLongestRetryWait);
    CMusicFileStamp stamp;
    const bool stampRead = m_waitingPlay.openJob->PeekStamp(stamp);
    ReportFailure(track, stampRead ? &stamp : nullptr,
                  EntryLine("opening ", track.GetEntry().name,
                            " took longer than " + WholeSeconds(kOpenBound) + " s, given up for now"));
    AbandonOpen();
    FinishPlay(false);
}

void CMusicPlayer::AbandonOpen()
{
    if (m_waitingPlay.openJob)
    {
        m_waitingPlay.openJob->Cancel();
        m_jobs.push_back(std::move(m_waitingPlay.openJob));
    }
    m_waitingPlay.waits = false;
}

void CMusicPlayer::FinishPlay(bool opened, bool playing)
{
    const bool loop = m_waitingPlay.loop;
    m_waitingPlay.waits = false;
    m_state = Idle;
    CMusicTrack* track = PlayingTrack();
    float playsFrom = 0.0f;
    if (m_resumeEntry >= 0)
    {
        // Where it was last heard before the device went; a back end that
        // cannot go there plays from its start.
        const bool resumes = m_resumeEntry == m_playingIndex;
        DirectShowObject* graph = opened && resumes && track ? track->GetDirectShowObject() : nullptr;
        if (graph && !playing)
            graph->SetPosition(m_resumeFrom);
        playsFrom = graph ? m_resumeFrom : 0.0f;
        // Only the attempt that follows goes on from there, or the one after
        // it while the entry waits for the device: a later round plays it
        // from its start.
        if (!(resumes && !opened && track && track->IsPostponedForDevice()))
            m_resumeEntry = -1;
    }
    if (opened && track && (playing || track->Play(loop)))
    {
        // It counts as played once the watchdog sees its position move from
        // the top, where every back end starts. Its position is not read
        // here: a short track may have played through before a stalled main
        // thread got here, and would never be seen to move.
        m_watch = PlayWatch{};
        m_watch.active = true;
        m_watch.loop = loop;
        m_watch.lastPosition = 0.0f;
        m_watch.lastLook = Now();
        m_heard = HeardCourse{};
        m_playsFrom = playsFrom;
        if (!loop)
            PrepareNextEntry();
        return;
    }
    if (opened && track)
        ReportFailure(*track, &track->GetOpenedStamp(),
                      EntryLine("cannot play ", track->GetEntry().name, ": its playback did not start"));
    CountFailedEntry();
    if (loop)
        MoveOnFromLoopedPlay();
}

void CMusicPlayer::PrepareNextEntry()
{
    // A graph takes a while to render its file, seconds on a busy machine:
    // the next DirectShow entry is rendered ahead, in a host of its own, and
    // starts at once when its turn comes.
    if (const std::string next = NextGraphEntryAfter(m_playingIndex); !next.empty())
        DirectShowObject::PrepareNext(next);
}

std::string CMusicPlayer::NextGraphEntryAfter(std::int32_t entry) const
{
    if (m_bassUsable || entry < 0)
        return std::string();
    for (std::size_t step = 1; step <= m_tracks.size(); ++step)
    {
        const std::size_t next = (static_cast<std::size_t>(entry) + step) % m_tracks.size();
        const CMusicTrack& track = *m_tracks[next];
        if (UsesDirectShow(track) && !track.GetFailedStamp() && !IsHeldBack(static_cast<std::int32_t>(next)))
            return track.GetEntry().name;
    }
    return std::string();
}

void CMusicPlayer::MoveOnFromLoopedPlay()
{
    // A Play or Stop queued since interrupts the queue: what follows is
    // theirs to say. Pushed behind a stop, the next track would be opened
    // by the stop itself, at the end of the run too.
    if (!m_queue.IsInterrupted())
        m_queue.Push(NextTrack, 0);
}

void CMusicPlayer::CountFailedEntry()
{
    if (++m_failedInARow < m_tracks.size())
        return;
    // A whole round without a track that played: the next waits.
    m_failedInARow = 0;
    EndRoundReport();
    LogPrintf(GetMainLog(), "Music: no entry of the playlist could be played, next try in %.0f s\n", m_retryWait);
    m_retryAt = Now() + m_retryWait;
    m_retryWait = std::min(m_retryWait * 2.0, kLongestRetryWait);
}

void CMusicPlayer::LetBackendGo(CMusicBackend backend, const std::string& name)
{
    // Sounds belong to the main thread's sound list; a library stream goes
    // at once. Graphs and streams wait for threads of their own as they go.
    backend.sound.reset();
    if (backend.bassStream && m_bass->StreamFree)
        m_bass->StreamFree(backend.bassStream);
    backend.bassStream = 0;
    if (backend.IsEmpty())
        return;
    const bool graph = backend.directShow != nullptr;
    m_jobs.push_back(CMusicJob::Release(name, std::move(backend)));
    m_jobs.back()->letsGoOfGraph = graph;
}

void CMusicPlayer::CloseTrack(std::int32_t index)
{
    // Closed before its end was seen (the watchdog, a lost host, the
    // device): what follows is not its end's.
    if (index == m_playingIndex && !m_followOnDue)
        CancelFollowOn();
    if (CMusicTrack* track = GetTrack(static_cast<std::size_t>(index)))
        LetBackendGo(track->TakeBackend(), track->GetEntry().name);
    if (m_indexWithBackend == index)
        m_indexWithBackend = -1;
    if (m_playingIndex == index)
        m_watch.active = false;
}

void CMusicPlayer::ReapJobs()
{
    std::vector<std::unique_ptr<CMusicJob>> ended;
    for (auto& job : m_jobs)
        if (job->HasEnded())
            ended.push_back(std::move(job));
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), nullptr), m_jobs.end());
    for (auto& job : ended)
    {
        if (!job->OpensAnEntry() || job->GetOutcome() != CMusicOpener::Outcome::Opened)
            continue;
        // An open given up on that worked after all: the file answers now,
        // and the entry need not wait for its turn any longer than that.
        if (CMusicTrack* track = GetTrack(static_cast<std::size_t>(job->entryIndex)))
            track->ClearPostponement();
        LetBackendGo(job->TakeBackend(), job->GetName());
    }
}

// ---------------------------------------------------------------- failures and the watchdog

void CMusicPlayer::ReportFailure(CMusicTrack& track, const CMusicFileStamp* stamp, const std::string& line)
{
    if (track.IsFailureReported(stamp))
        return;
    track.SetFailureReported(stamp);
    if (m_roundNamed < kNamedFailuresPerRound)
    {
        ++m_roundNamed;
        LogLine(line);
    }
    else
        ++m_roundUnnamed;
}

void CMusicPlayer::EndRoundReport()
{
    if (m_roundUnnamed > 0)
        LogPrintf(GetMainLog(), "Music: %zu more entries of the playlist could not be played\n", m_roundUnnamed);
    m_roundNamed = 0;
    m_roundUnnamed = 0;
}

void CMusicPlayer::OnTrackSounded(CMusicTrack& track)
{
    DirectShowObject::NoteMusicHeard();
    m_failedInARow = 0;
    m_retryWait = kFirstRetryWait;
    m_deviceFailureSaid = false;
    track.ForgetFailure();
}

void CMusicPlayer::FailPlayingTrack(CMusicTrack& track, const std::string& line, bool stop)
{
    track.PostponeAttempt(Now(), kFirstRetryWait, kLongestRetryWait);
    EndFailedPlay(track, line, stop);
}

void CMusicPlayer::EndFailedPlay(CMusicTrack& track, const std::string& line, bool stop)
{
    const bool loop = m_watch.loop;
    m_watch.active = false;
    NoteRecentFailure();
    ReportFailure(track, &track.GetOpenedStamp(), line);
    // Once closed, the sequence's wait for its end is over.
    if (stop)
        CloseTrack(m_playingIndex);
    CountFailedEntry();
    if (loop)
        MoveOnFromLoopedPlay();
}

void CMusicPlayer::OnLostHost(CMusicTrack& track)
{
    // Killed from outside, or a crash inside DirectShow: the music goes on
    // at once, with the same entry from its start, once; a second loss in a
    // row counts as a failure of the entry, and the list moves on.
    const std::string& name = track.GetEntry().name;
    if (m_lostHostEntry == m_playingIndex)
    {
        FailPlayingTrack(track, EntryLine("", name, " stopped: its playback process ended again"), true);
        return;
    }
    m_lostHostEntry = m_playingIndex;
    m_watch.active = false;
    LogLine(EntryLine("", name, " is played again from its start: its playback process ended"));
    CloseTrack(m_playingIndex);
    QueueSequence(m_loop, m_fade);
}

bool CMusicPlayer::StreamHasNoBuffer(const CMusicTrack& track)
{
    const COggStream* ogg = track.GetOggStream();
    DirectSoundStream* ring = ogg ? ogg->GetStream() : nullptr;
    return ring && ring->IsWaitingForDevice();
}

void CMusicPlayer::WatchPlayingTrack()
{
    CMusicTrack* track = PlayingTrack();
    if (!m_watch.active || !track || !track->IsOpen())
        return;
    WatchLook look;
    look.now = Now();
    look.step = std::clamp(look.now - m_watch.lastLook, 0.0, PlayWatch::kWatchStepCap);
    m_watch.lastLook = look.now;
    if (const DirectShowObject* graph = track->GetDirectShowObject(); graph && graph->LostItsProcess())
    {
        OnLostHost(*track);
        return;
    }
    if (FollowDevice(*track, look.now))
        return;
    look.position = track->GetPosition();
    NoteHeard(*track, look.position);
    look.moved = look.position < 0.0f || look.position != m_watch.lastPosition;
    look.before = m_watch.lastPosition;
    m_watch.lastPosition = look.position;
    look.length = track->GetDuration();
    look.graph = track->GetBackend() == CMusicTrack::Backend::DirectShow;
    NoteSounded(*track, look);
    if (!track->IsPlaying())
        JudgeEnd(*track, look);
    else
        JudgePlay(*track, look);
}

bool CMusicPlayer::FollowDevice(CMusicTrack& track, double now)
{
    // A track on a sound device that stopped waits for a new one, with its
    // stream, however long that takes: no failure of the file. So does a
    // stream that the new device refused, while a later try may take it.
    const bool away = IsSoundDeviceAway();
    const bool refused = !away && StreamHasNoBuffer(track);
    if (!refused)
        m_watch.refusedSince = -1.0;
    if (!away && !refused)
        return false;
    m_watch.stillFor = 0.0;
    m_watch.deafFor = 0.0;
    if (refused && m_watch.refusedSince < 0.0)
        m_watch.refusedSince = now;
    else if (refused && now - m_watch.refusedSince > kRefusedStreamBound)
        PassOverRefusedStream(track);
    return true;
}

void CMusicPlayer::PassOverRefusedStream(CMusicTrack& track)
{
    // The device keeps it silent, not its file: the entry waits as one the
    // device did not answer (a new device ends that wait), and the list
    // moves on to what the device plays.
    track.PostponeForDevice(Now(), kFirstRetryWait, kLongestRetryWait);
    EndFailedPlay(track,
                  EntryLine("", track.GetEntry().name,
                            " is passed over for now: the sound device has refused its stream for " +
                                WholeSeconds(kRefusedStreamBound) + " s; it is tried again later"),
                  true);
}

void CMusicPlayer::NoteHeard(const CMusicTrack& track, float position)
{
    // A back end that cannot tell its position is taken at its word. Only a
    // position heard as it came is one the track goes on from; the last of
    // them is kept however long ago it came.
    if (const float heard = HeardPosition(track, position); heard >= 0.0f)
        NoteHeardPosition(heard);
    if (IsHeardNow(track))
        m_deafHostSaid = false;
}

void CMusicPlayer::NoteSounded(CMusicTrack& track, const WatchLook& look)
{
    // A graph is heard once it played a while: one that ends far short of
    // the length it reported, at once, played nothing (DirectShow gives
    // noise named .mp3 a length and ends it so).
    const double heardAfter = look.graph ? std::min(kLeastHeard, look.length / 2.0) : 0.0;
    if (look.moved && (look.position < 0.0f || look.position >= heardAfter) && !m_watch.sounded)
    {
        m_watch.sounded = true;
        OnTrackSounded(track);
    }
}

void CMusicPlayer::JudgeEnd(CMusicTrack& track, const WatchLook& look)
{
    // How far it was heard: a graph that gave up (its device gone) may have
    // been rewound by the time it says so, and its clock may have run on,
    // unheard, before. Its position, once over, tells where it ended.
    if (look.graph && m_watch.sounded)
        m_lastEnded = EndedTrack{m_playingIndex, LastHeardPosition(), static_cast<float>(look.length), look.now};
    // Over: the sequence moves on. A looped play never ends by itself.
    const std::string& name = track.GetEntry().name;
    if (!m_watch.sounded)
        FailPlayingTrack(track,
                         EntryLine("", name,
                                   look.graph && look.position >= 0.0f && look.length > 0.0
                                       ? FormatString(" ended without playing (after %.1f s of the %.0f s it "
                                                      "reported)",
                                                      look.position, look.length)
                                       : " ended without playing"),
                         false);
    else if (m_watch.loop)
        FailPlayingTrack(track, EntryLine("", name, " stopped by itself"), false);
    m_watch.active = false;
}

void CMusicPlayer::JudgePlay(CMusicTrack& track, const WatchLook& look)
{
    // A host whose own sound stands while its graph plays on is heard by no
    // one, though the renderer's device plays (then it is no stop of the
    // device, which the device watch tells).
    const DirectShowObject* hosted = track.GetDirectShowObject();
    const bool deaf = hosted && hosted->GetHearing() == DirectShowObject::Hearing::Stands && IsDeviceHeardNow();
    m_watch.deafFor = deaf ? m_watch.deafFor + look.step : 0.0;
    if (m_watch.deafFor >= kDeafHostBound)
    {
        OnDeafHost(track);
        return;
    }
    m_watch.stillFor = look.moved ? 0.0 : m_watch.stillFor + look.step;
    // Played time is what the position went on by, at most the frame's time:
    // the holes a busy machine leaves in the sound, which lengthen a song in
    // real time, are no playing on past its end.
    m_watch.playedFor += look.position < 0.0f
                             ? look.step
                             : std::clamp(static_cast<double>(look.position - look.before), 0.0, look.step);
    const double overrun = std::max(kLeastOverrun, look.length / 2.0);
    // A back end may miss telling its end (a graph's end met a volume or
    // mute change on its way): a one-shot track standing at its end is over.
    const bool atEnd = !m_watch.loop && !look.moved && look.length > 0.0 && look.position >= look.length;
    m_watch.atEndFor = atEnd ? m_watch.atEndFor + look.step : 0.0;
    const std::string& name = track.GetEntry().name;
    if (m_watch.atEndFor > kEndBound)
        CloseTrack(m_playingIndex);  // its sequence's wait for the end is over
    else if (m_watch.stillFor > kStallBound)
        FailPlayingTrack(
            track, EntryLine("", name, " stopped: its position has not moved for " + WholeSeconds(kStallBound) + " s"),
            true);
    else if (!m_watch.loop && look.length > 0.0 && m_watch.playedFor > look.length + overrun)
        FailPlayingTrack(track,
                         EntryLine("", name,
                                   " stopped: it played on " + WholeSeconds(overrun) + " s past its length of " +
                                       WholeSeconds(look.length) + " s"),
                         true);
}

// ---------------------------------------------------------------- sequences

void CMusicPlayer::BeginSequence(bool loop, bool fade)
{
    if (m_currentIndex == -1)
        m_currentIndex = 0;
    m_loop = loop;
    m_fade = fade;
    m_queue.Push(Idle, 1);  // drops whatever is still queued
}

void CMusicPlayer::Play(bool loop, bool fade)
{
    CancelFollowOn();
    QueueSequence(loop, fade);
    Update();
}

void CMusicPlayer::QueueSequence(bool loop, bool fade)
{
    if (!m_tracks.empty())
    {
        BeginSequence(loop, fade);
        std::vector<std::int32_t> sequence;
        if (fade && loop)
            sequence = {LowVolume, PlayLooped, FadeIn, FullVolume, WaitForFadeOutPoint};
        else if (fade)
            sequence = {LowVolume, PlayOnce, FadeIn, FullVolume, WaitForFadeOutPoint, FadeOut, LowVolume, StopTrack,
                        NextTrack};
        else if (loop)
            sequence = {LowVolume, PlayLooped, FullVolume};
        else
            sequence = {LowVolume, PlayOnce, FullVolume, WaitForEnd, StopTrack, NextTrack};
        for (std::int32_t code : sequence)
            m_queue.Push(code, 0);
    }
}

void CMusicPlayer::Stop(bool fade)
{
    CancelFollowOn();
    // A play still waiting for its track stops as well.
    if (m_state != WaitForEnd && m_state != WaitForFadeOutPoint && !m_waitingPlay.waits)
        return;
    m_queue.Push(Idle, 1);
    if (fade)
    {
        m_queue.Push(FadeOut, 0);
        m_queue.Push(LowVolume, 0);
    }
    m_queue.Push(StopTrack, 0);
    Update();
}

void CMusicPlayer::StopNow()
{
    CancelFollowOn();
    if (m_state == WaitForEnd || m_state == WaitForFadeOutPoint || m_waitingPlay.waits)
    {
        m_queue.Push(Idle, 1);
        m_queue.Push(StopTrack, 0);
        Update();
    }
    m_fadeInTimer.SetTime(0.0f);
}

void CMusicPlayer::Next(bool loop, bool fade)
{
    CancelFollowOn();
    if (!m_tracks.empty())
    {
        BeginSequence(loop, fade);
        CMusicTrack* current = GetTrack(static_cast<std::size_t>(m_currentIndex));
        if (current && current->IsPlaying())
            Stop(fade);
        m_queue.Push(NextTrack, 0);
    }
    Update();
}

// ---------------------------------------------------------------- the frame

void CMusicPlayer::Execute(std::int32_t code)
{
    CMusicTrack* playing = PlayingTrack();
    switch (code)
    {
    case StopTrack:
        // A stopped track lets go of its file, buffers and threads.
        if (m_playingIndex >= 0)
            CloseTrack(m_playingIndex);
        m_playingIndex = -1;
        m_state = Idle;
        break;
    case PlayOnce:
    case PlayLooped:
        m_playingIndex = m_currentIndex;
        BeginPlay(code == PlayLooped);
        break;
    case LowVolume:
        if (playing)
            playing->SetVolume(m_lowVolume);
        m_state = Idle;
        break;
    case FullVolume:
        if (playing)
            playing->SetVolume(m_fullVolume);
        m_state = Idle;
        break;
    case FadeOut:
        m_fadeOutTimer.SetTime(0.0f);
        break;
    case FadeIn:
        m_fadeInTimer.SetTime(0.0f);
        break;
    case NextTrack:
        m_state = Idle;
        m_lostHostEntry = -1;
        m_currentIndex = m_currentIndex + 1 >= static_cast<std::int32_t>(m_tracks.size()) ? 0 : m_currentIndex + 1;
        if (m_currentIndex == 0)
            EndRoundReport();
        if (m_followOn && m_followOn->entryIndex != m_currentIndex)
            CancelFollowOn();
        // Not Play, which would cancel the follow-on this play takes.
        if (!m_queue.HasCommands())
        {
            QueueSequence(m_loop, m_fade);
            Update();
        }
        break;
    default:  // the waits and Idle only become the state
        break;
    }
}

void CMusicPlayer::Update()
{
    if (m_updateDepth == 0)
    {
        ++m_frame;
        NoteDeviceAway();
        if (m_deviceAway)
            CancelFollowOn();
        NoteNewDevice();
        ReapJobs();
        NoteOpensLeftRunning();
        NoteStuckGraphs();
        WatchPlayingTrack();
        PrepareFollowOn();
    }
    if (m_currentIndex == -1)
        return;
    ++m_updateDepth;
    for (;;)
    {
        if (m_queue.IsInterrupted())
            AbandonOpen();  // a new sequence no longer waits for it
        else
        {
            if (m_waitingPlay.waits && !StepOpen())
                break;
            // A track that ended is followed in the same frame (a frame is
            // a tenth of a second of silence on a busy machine), once the
            // watch has judged how it ended.
            if (m_state == WaitForEnd && !IsTrackPlaying())
            {
                WatchPlayingTrack();
                m_state = Idle;
                // Its end: the next play takes the follow-on.
                m_followOnDue = m_followOn != nullptr;
            }
            if (m_state != Idle)
                break;
            if (!m_queue.HasCommands())
                break;
        }
        const std::int32_t code = m_queue.Pop();
        m_state = code;
        Execute(code);
    }
    --m_updateDepth;
    // The frame that saw the end played something else after it.
    if (m_updateDepth == 0 && m_followOnDue)
        CancelFollowOn();
    UpdateWaitsAndFades();
}

void CMusicPlayer::UpdateWaitsAndFades()
{
    CMusicTrack* playing = PlayingTrack();
    if (m_state == WaitForFadeOutPoint)
    {
        if (!IsTrackPlaying() || playing->GetPosition() > playing->GetDuration() - m_fadeOutTime)
            m_state = Idle;
    }
    else if (m_state == FadeIn && playing)
    {
        const double elapsed = m_fadeInTimer.GetTime();
        if (elapsed < m_fadeInTime)
        {
            const float t = static_cast<float>(elapsed / m_fadeInTime);
            playing->SetVolume(static_cast<std::uint32_t>((1.0f - t) * static_cast<float>(m_lowVolume) +
                                                          t * static_cast<float>(m_fullVolume)));
        }
        else
            m_state = Idle;
    }
    else if (m_state == FadeOut && playing)
    {
        const double elapsed = m_fadeOutTimer.GetTime();
        if (elapsed < m_fadeOutTime)
        {
            const float t = 1.0f - static_cast<float>(elapsed / m_fadeOutTime);
            playing->SetVolume(static_cast<std::uint32_t>(static_cast<float>(m_lowVolume) * (1.0f - t) +
                                                          static_cast<float>(m_fullVolume) * t));
        }
        else
            m_state = Idle;
    }
}

void CMusicPlayer::SetVolume(std::uint32_t percent)
{
    m_fullVolume = percent;
    if (CMusicTrack* track = PlayingTrack())
        track->SetVolume(percent);
    RetuneOpens();
}

void CMusicPlayer::ToggleMute()
{
    for (auto& track : m_tracks)
        track->ToggleMute();
    RetuneOpens();
}

void CMusicPlayer::Silence()
{
    // No frame may move the list on to a track that would sound again, nor
    // take an open's result and play it: the sequence is dropped, the open
    // given up, and the watchdog takes the stopped track for no failure.
    m_going = true;
    m_queue.Push(Idle, 1);
    CancelFollowOn();
    AbandonOpen();
    // An open that ended has started its track already (see StartOpenJob):
    // let go now, it stops at once; one still running is cancelled, and
    // does not start.
    ReapJobs();
    m_watch.active = false;
    CMusicTrack* track =
        m_indexWithBackend >= 0 ? GetTrack(static_cast<std::size_t>(m_indexWithBackend)) : nullptr;
    if (!track)
        return;
    // Muted first: what a back end still holds when it stops (a graph whose
    // stop is slow in coming) is not heard either. A track the wallpaper
    // muted stays so.
    if (!track->IsMuted())
        track->ToggleMute();
    track->Stop();
}
