// What a stop of the sound device does to the music: what the moments
// before it was noticed cost is undone, the track that played waits and
// goes on where it was heard, entries wait instead of failing, and entries
// that waited are tried once a device answers.
#include <algorithm>

#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicLines.h"
#include "Sound/MusicPlayer.h"
#include "Sound/Workers/MusicJob.h"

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

void CMusicPlayer::NoteNewDevice()
{
    const std::uint64_t generation = SoundDeviceGeneration();
    if (generation == m_deviceGeneration)
        return;
    m_deviceGeneration = generation;
    for (const auto& track : m_tracks)
        if (track->WaitsForDevice())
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
        // silent on the one that came back: no graph plays in a host made
        // before, the spare that rendered ahead included.
        m_deviceWaitSaid = false;
        if (m_keepsSpareHost)
            DirectShowObject::RetireHosts();
        return;
    }
    ++m_deviceStops;
    const double now = Now();
    // The stop is noticed seconds after it came: an entry that failed in
    // them failed for want of a device, and the list's waits start afresh.
    bool forgave = false;
    for (const auto& [index, at] : m_recentFailures)
        if (CMusicTrack* track = GetTrack(static_cast<std::size_t>(index)); track && now - at <= kDeviceNoticeWindow)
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
    // A DirectShow track that ended short of its length in those seconds
    // was cut by the stop, and what began after it began without a device.
    // Where it stood when the device was last heard to play: a busy
    // machine's frames may notice the stop well after the standing bound.
    const double stoppedAt = now - CSoundDeviceWatch::Instance().SecondsSinceHeard();
    CMusicTrack* playing = PlayingTrack();
    if (m_lastEnded.index >= 0 && now - m_lastEnded.at <= kDeviceNoticeWindow &&
        m_lastEnded.position < m_lastEnded.length - 1.0f)
        ResumeAfterDevice(m_lastEnded.index, m_lastEnded.position);
    else if (playing && playing->IsOpen() && m_watch.active && UsesDirectShow(*playing))
        ResumeAfterDevice(m_playingIndex, PositionHeardAt(stoppedAt));
    m_lastEnded = EndedTrack{};
}

void CMusicPlayer::ResumeAfterDevice(std::int32_t index, float from)
{
    CMusicTrack* track = GetTrack(static_cast<std::size_t>(index));
    if (!track)
        return;
    LogLine(EntryLine("", track->GetEntry().name,
                      FormatString(" waits: the sound device does not answer; it goes on from %.1f s once one does",
                                   std::max(0.0f, from))));
    m_deviceWaitSaid = true;
    m_watch.active = false;
    AbandonOpen();
    if (m_indexWithBackend >= 0)
        CloseTrack(m_indexWithBackend);
    m_resumeEntry = index;
    m_resumeFrom = std::max(0.0f, from);
    m_currentIndex = index;
    QueueSequence(m_loop, m_fade);
}

float CMusicPlayer::PositionHeardAt(double when) const
{
    // The last position seen at or before that moment (the first one seen
    // when the play began after it). A graph whose device went may be
    // stopped and rewound while it still says it plays: a fall that does
    // not move on from where it fell is no place the track was heard.
    float heard = m_heardPositions.empty() ? 0.0f : m_heardPositions.front().second;
    float previous = heard;
    bool fell = false;
    for (const auto& [at, seen] : m_heardPositions)
    {
        if (at > when)
            break;
        if (seen < previous)
            fell = true;
        else if (seen > previous || !fell)
        {
            heard = seen;
            fell = false;
        }
        previous = seen;
    }
    return heard;
}

void CMusicPlayer::NoteRecentFailure()
{
    const double now = Now();
    m_recentFailures.emplace_back(m_playingIndex, now);
    while (now - m_recentFailures.front().second > kDeviceNoticeWindow)
        m_recentFailures.pop_front();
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

void CMusicPlayer::SayWaitingForDevice(const CMusicTrack& track)
{
    if (m_deviceWaitSaid)
        return;
    m_deviceWaitSaid = true;
    LogLine(EntryLine("", track.GetEntry().name, " waits: the sound device does not answer"));
}
