// What a stop of the sound device does to the music: what the moments
// before it was noticed cost is undone, the track that played waits and
// goes on where it was heard, entries wait instead of failing, and entries
// that waited are tried once a device answers.
#include <algorithm>
#include <memory>
#include <string>

#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/DirectShow/HostRenewal.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicLines.h"
#include "Sound/MusicPlayer.h"
#include "Sound/Workers/MusicJob.h"
#include "Sound/Workers/SoundWorker.h"

using namespace MusicLines;

void CMusicPlayer::OnDeviceFailure(CMusicTrack& track, const std::string& why)
{
    // Not held against the file: the device may come back (headphones
    // plugged in again), and the entry with it.
    track.PostponeForDevice(Now(), kFirstRetryWait, kLongestRetryWait);
    if (m_deviceFailureSaid)
        return;
    m_deviceFailureSaid = true;
    LogLine(EntryLine("cannot play ", track.GetEntry().name,
                      " for now: the sound device does not answer (" + why + "); tried again later"));
}

void CMusicPlayer::OnDeviceRefusal(CMusicTrack& track, const std::string& why)
{
    // The file reads well: the device in place would not make a buffer of
    // its format. Another device may (or this one once it plays less), so
    // nothing is held against the file.
    track.PostponeForDevice(Now(), kFirstRetryWait, kLongestRetryWait);
    if (std::find(m_refusalSaid.begin(), m_refusalSaid.end(), m_playingIndex) != m_refusalSaid.end())
        return;
    m_refusalSaid.push_back(m_playingIndex);
    LogLine(EntryLine("cannot play ", track.GetEntry().name,
                      " for now: " + why + "; it is tried again later, and on a new device"));
}

void CMusicPlayer::NoteNewDevice()
{
    const std::uint64_t generation = SoundDeviceGeneration();
    if (generation == m_deviceGeneration)
        return;
    m_deviceGeneration = generation;
    m_refusalSaid.clear();
    for (const auto& track : m_tracks)
        if (track->IsPostponedForDevice())
            track->ClearPostponement();
    m_retryAt = std::min(m_retryAt, Now());
}

void CMusicPlayer::NoteDeviceAway()
{
    const bool away = IsSoundDeviceAway();
    if (away == m_deviceAway)
        return;
    m_deviceAway = away;
    if (!away)
    {
        // Under Wine a process's sound made before the device went stays
        // silent on the one that came back: a host made before plays again
        // only once its sound made anew moves, which the spare is asked for.
        m_deviceWaitSaid.clear();
        RenewHostsOnce();
        return;
    }
    ++m_deviceStops;
    const double now = Now();
    // The stop is noticed seconds after it came, more on a busy machine
    // whose frames come late: an entry that failed since the device was
    // last heard failed for want of a device, and the list's waits start
    // afresh.
    bool forgave = false;
    for (const auto& [index, at] : m_recentFailures)
        if (CMusicTrack* track = GetTrack(static_cast<std::size_t>(index));
            track && CameSinceDeviceWasHeard(at, now))
        {
            track->ForgetFailure();
            forgave = true;
        }
    m_recentFailures.clear();
    if (forgave)
    {
        m_failedInARow = 0;
        m_retryWait = kFirstRetryWait;
        m_retryAt = 0.0;
    }
    // A DirectShow track that ended short of where it was heard to since
    // then was cut by the stop, and what began after it began without a
    // device: each goes on from where it was heard (a play that began after
    // the stop, from its start). A stream waits with its back end.
    CMusicTrack* playing = PlayingTrack();
    if (m_lastEnded.index >= 0 && CameSinceDeviceWasHeard(m_lastEnded.at, now) &&
        m_lastEnded.position < m_lastEnded.length - 1.0f)
        ResumeAfterDevice(m_lastEnded.index, m_lastEnded.position);
    else if (playing && playing->IsOpen() && m_watch.active && UsesDirectShow(*playing))
        ResumeAfterDevice(m_playingIndex, LastHeardPosition());
    else if (playing && m_watch.active && playing->GetBackend() == CMusicTrack::Backend::OggStream &&
             playing->IsPlaying())  // one whose end came was not cut: what follows it waits
        SayWaitingForDevice(*playing, LastHeardPosition());
    m_lastEnded = EndedTrack{};
    ArmHostRenewal();
}

void CMusicPlayer::ArmHostRenewal()
{
    if (!m_keepsSpareHost)
        return;
    // The device stopped again before the renewal of its last return ended:
    // what that renewal would make ready is made for a device that went, and
    // a try late to its hook would run it now. This stop's renewal is the
    // one the opens wait for, the open waiting already included.
    if (m_hostRenewal)
        m_hostRenewal->Forgo();
    if (const CMusicJob* job = m_waitingPlay.openJob.get(); job && job->WaitsForRenewal() && !job->HasBegunOpening())
    {
        AbandonOpen();
        m_waitingPlay.waits = true;
    }
    // The spare lets go of the device that went now, and makes its sound
    // anew as soon as a device answers; it renders then what will play,
    // rather than at the renewal: the music comes back the sooner. The
    // frames keep it to the entry whose turn it is, should that change
    // meanwhile. Whichever sees the device back first renews the hosts: the
    // spare, its sound moving again, or this process's try.
    m_hostRenewal = std::make_shared<CHostRenewal>();
    DirectShowObject::AwaitDevice([renewal = m_hostRenewal] { renewal->Run(); });
    m_hostRenewal->SetRenderAhead(FileToRenderOnReturn(m_resumeEntry >= 0 ? m_resumeEntry : m_playingIndex));
    CSoundDeviceWatch::Instance().SetAnswerHook([renewal = m_hostRenewal] { renewal->Run(); });
}

void CMusicPlayer::RenewHostsOnce()
{
    CSoundDeviceWatch::Instance().SetAnswerHook({});
    m_deviceBackAt = Now();
    // A DirectShow track added while the device was away armed nothing.
    if (!m_hostRenewal && m_keepsSpareHost)
    {
        m_hostRenewal = std::make_shared<CHostRenewal>();
        m_hostRenewal->SetRenderAhead(FileToRenderOnReturn(m_playingIndex));
    }
    // Run already, as a rule, by the try that brought the device.
    if (!m_hostRenewal || m_hostRenewal->HasRun())
    {
        ForgetHostRenewal();
        return;
    }
    // That try runs it on its worker, maybe still, maybe late, maybe not at
    // all (it had no hook): a worker of this frame's runs it as well, and
    // the first of them renews the hosts.
    if (m_hostRenewal->HasBegun())
        return;
    auto renewer = std::make_unique<CSoundWorker>();
    if (renewer->Start([renewal = m_hostRenewal] { renewal->Run(); }))
        m_hostRenewers.push_back(std::move(renewer));
}

void CMusicPlayer::ForgetHostRenewal()
{
    m_hostRenewal.reset();
    std::erase_if(m_hostRenewers, [](const auto& renewer) { return renewer->Wait(0); });
}

CMusicTrackEnd CMusicPlayer::HostRenewalEnd(const CMusicTrack& track)
{
    CMusicTrackEnd end;
    if (!UsesDirectShow(track))
        return end;
    if (m_hostRenewal && m_hostRenewal->HasRun() && !m_deviceAway)
        ForgetHostRenewal();
    if (!m_hostRenewal || !DirectShowObject::PlaysInHosts())
        return end;
    // The open that waits for it is the newest request: the spare renders
    // its file, whatever was chosen before.
    if (!m_bassUsable)
        m_hostRenewal->SetRenderAhead(track.GetEntry().name);
    end.event = m_hostRenewal->DuplicateRunEvent();
    return end;
}

bool CMusicPlayer::IsHostRenewalOverdue() const
{
    return Now() - m_deviceBackAt >= kHostRenewalBound;
}

void CMusicPlayer::GoOnWithoutHostRenewal(CMusicJob& job)
{
    // Nor does a later open wait for it.
    ForgetHostRenewal();
    LogLine(EntryLine("", job.GetName(),
                      " goes on without its playback process made ready for the new sound device: that took "
                      "longer than " +
                          WholeSeconds(kHostRenewalBound) + " s"));
    job.GoWithoutRenewal();
}

std::string CMusicPlayer::FileToRenderOnReturn(std::int32_t entry) const
{
    const CMusicTrack* track = entry >= 0 ? GetTrack(static_cast<std::size_t>(entry)) : nullptr;
    if (!track || m_bassUsable)
        return std::string();
    return UsesDirectShow(*track) ? track->GetEntry().name : NextGraphEntryAfter(entry);
}

void CMusicPlayer::RenderOnReturnFor(std::int32_t entry)
{
    if (m_hostRenewal)
        m_hostRenewal->SetRenderAhead(FileToRenderOnReturn(entry));
}

void CMusicPlayer::OpenAheadOfDevice()
{
    // Only the track the renewed spare renders: any other would wait for a
    // host of its own to start, and what it costs is better spent after the
    // return.
    const CMusicTrack* track = PlayingTrack();
    if (!m_hostRenewal || m_waitingPlay.openJob || !track ||
        track->GetEntry().name != m_hostRenewal->RenderAhead() || m_resumeEntry != m_playingIndex ||
        !DirectShowObject::PlaysInHosts() || IsHeldBack(m_playingIndex))
        return;
    StartOpenJob(OpenStart::AheadOfDevice);
}

void CMusicPlayer::ResumeAfterDevice(std::int32_t index, float from)
{
    const CMusicTrack* track = GetTrack(static_cast<std::size_t>(index));
    if (!track)
        return;
    SayWaitingForDevice(*track, std::max(0.0f, from));
    GoOnFrom(index, from);
}

void CMusicPlayer::GoOnFrom(std::int32_t index, float from)
{
    // The entry plays again from where it was heard, not what follows it.
    CancelFollowOn();
    m_watch.active = false;
    AbandonOpen();
    if (m_indexWithBackend >= 0)
        CloseTrack(m_indexWithBackend);
    m_resumeEntry = index;
    m_resumeFrom = std::max(0.0f, from);
    m_currentIndex = index;
    QueueSequence(m_loop, m_fade);
}

bool CMusicPlayer::IsDeviceHeardNow()
{
    return CSoundDeviceWatch::Instance().SecondsSinceHeard() < kHeardSlack;
}

bool CMusicPlayer::IsHeardNow(const CMusicTrack& track) const
{
    // A graph in a host plays on the host's own device, which the host
    // listens to itself.
    if (const DirectShowObject* graph = track.GetDirectShowObject())
        if (const DirectShowObject::Hearing hearing = graph->GetHearing();
            hearing != DirectShowObject::Hearing::Unknown)
            return hearing == DirectShowObject::Hearing::Moves;
    return IsDeviceHeardNow();
}

float CMusicPlayer::HeardPosition(const CMusicTrack& track, float position) const
{
    // A host's ear places the moment its cursor last moved, where the flag
    // of its status stays up a while after.
    if (const DirectShowObject* graph = track.GetDirectShowObject();
        graph && graph->GetHearing() != DirectShowObject::Hearing::Unknown)
        return graph->GetHeardPosition();
    return IsHeardNow(track) ? position : -1.0f;
}

void CMusicPlayer::NoteHeardPosition(float seen)
{
    // A looped graph rewound at its end plays on from its start; a fall that
    // did not move on from where it fell (a graph stopped and rewound as its
    // device went, still saying it played) is no place it was heard. The
    // whole play counts, not the last seconds of it: a busy machine's frame
    // may come long after the fall.
    HeardCourse& heard = m_heard;
    if (!heard.any)
        heard = HeardCourse{true, seen, seen, false};
    else if (seen < heard.previous)
        heard.fell = true;
    else if (seen > heard.previous || !heard.fell)
    {
        heard.last = seen;
        heard.fell = false;
    }
    heard.previous = seen;
}

float CMusicPlayer::LastHeardPosition() const
{
    // A play not heard yet goes on from where it began: the device may go
    // again before a frame hears a track that went on from where it was
    // heard.
    return m_heard.any ? m_heard.last : m_playsFrom;
}

double CMusicPlayer::DeviceLastHeardAt(double now)
{
    return now - CSoundDeviceWatch::Instance().SecondsSinceHeard();
}

bool CMusicPlayer::CameSinceDeviceWasHeard(double at, double now)
{
    return at >= DeviceLastHeardAt(now) - kHeardSlack;
}

void CMusicPlayer::OnDeafHost(CMusicTrack& track)
{
    // Its host goes with its graph, which the open made ahead for the end
    // would take for the track's end.
    CancelFollowOn();
    const std::string& name = track.GetEntry().name;
    if (DirectShowObject* graph = track.GetDirectShowObject())
        graph->RetireHost();
    // The host it went on in is not heard either: what is wrong lies beyond
    // a host, and the list moves on rather than start host after host.
    if (m_deafHostSaid)
    {
        FailPlayingTrack(track, EntryLine("", name, " stopped: no playback process's sound is heard"), true);
        return;
    }
    m_deafHostSaid = true;
    const float from = LastHeardPosition();
    LogLine(EntryLine("", name,
                      FormatString(" is not heard: the sound of its playback process has stood still for %.0f s "
                                   "while the sound device plays; it goes on from %.1f s in another one",
                                   kDeafHostBound, from)));
    GoOnFrom(m_playingIndex, from);
}

void CMusicPlayer::NoteRecentFailure()
{
    // Only the latest failure of an entry counts, and none from before the
    // device was last heard.
    const double now = Now();
    std::erase_if(m_recentFailures, [this, now](const auto& failure) {
        return failure.first == m_playingIndex || !CameSinceDeviceWasHeard(failure.second, now);
    });
    m_recentFailures.emplace_back(m_playingIndex, now);
}

bool CMusicPlayer::TakeOpenedOffDevice(CMusicJob& job)
{
    if (!IsSoundDeviceAway() && job.deviceStops == m_deviceStops)
        return false;
    if (job.GetOutcome() == CMusicOpener::Outcome::Opened)
        LetBackendGo(job.TakeBackend(), job.GetName());
    // The play goes on waiting: a new open starts once a device answers.
    m_waitingPlay.waits = true;
    return true;
}

void CMusicPlayer::SayWaitingForDevice(const CMusicTrack& track, float goesOnFrom)
{
    const auto index = static_cast<std::int32_t>(
        std::find_if(m_tracks.begin(), m_tracks.end(), [&track](const auto& held) { return held.get() == &track; }) -
        m_tracks.begin());
    if (std::find(m_deviceWaitSaid.begin(), m_deviceWaitSaid.end(), index) != m_deviceWaitSaid.end())
        return;
    m_deviceWaitSaid.push_back(index);
    LogLine(EntryLine("", track.GetEntry().name,
                      goesOnFrom < 0.0f ? std::string(" waits: the sound device does not answer")
                                        : FormatString(" waits: the sound device does not answer; it goes on from "
                                                       "%.1f s once one does",
                                                       goesOnFrom)));
}
